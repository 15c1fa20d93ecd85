#pragma once

#include "app/BuildInfo.h"
#include "app/CrashReporter.h"
#include "app/SingleInstance.h"
#include "runtime/MainThreadScheduler.h"
#include "toolkit/BoundObserver.h"

#include <QList>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

class QuilvoApplication;
class QuilvoDocumentController;

/// What happens, in which order, between the start of the process and the moment the user can work; how
/// folders handed to the running program are opened; and the delayed crash-report check.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Environment {
        MainThreadScheduler* scheduler = nullptr;
        std::shared_ptr<NotificationCenter> notificationCenter;
        QSettings* defaults = nullptr;
        BuildInfo build;
        CrashReporter::Configuration crashReporting;
        std::shared_ptr<CrashReporter::Presenter> crashReportPresenter;
        /// Used only when the crash reporting has an upload address.
        std::shared_ptr<CrashReporter::Uploader> crashReportUploader;
        /// Whether a modal window is open; Qt's answer when not set.
        std::function<bool()> hasModalWindow;
        /// The channel of later starts, when this process listens on one.
        SingleInstance* singleInstance = nullptr;
    };

    AppDelegate(QuilvoApplication& application, Environment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    /// The start-up steps, before folders given at start are opened.
    void applicationWillFinishLaunching();
    /// The steps once the folders given at start are open.
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    /// Opens the file URLs in order; other URLs are ignored.
    void openURLs(const QList<QUrl>& urls);
    /// What a start asked for, at launch or handed over by a later start: the example repository, then the
    /// folders.
    void handleRequest(const SingleInstance::Request& request);
    /// Shows the welcome window when no user window is visible; there are never untitled documents.
    bool applicationShouldOpenUntitledFile();
    /// The last step of the launch chain: offers a crash report newer than the last one seen.
    void startCrashLogCheck();

    /// The documents' controller, made by the launch.
    QuilvoDocumentController* documentController() const { return m_documentController.get(); }

    /// The steps taken so far, by name, in order.
    const QStringList& launchLog() const { return m_launchLog; }

private:
    void logStep(const QString& step);
    void startAffordanceTracking();
    void startAnalytics();
    void makeDocumentController();
    void scheduleCrashLogCheck();

    QuilvoApplication& m_application;
    Environment m_environment;
    std::unique_ptr<CrashReporter> m_crashReporter;
    std::unique_ptr<QuilvoDocumentController> m_documentController;
    QStringList m_launchLog;
    BoundObservers observers;
};
