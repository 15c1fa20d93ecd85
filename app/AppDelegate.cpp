/*
 * Takes the process from its start to a usable window and ties the parts together.
 * applicationWillFinishLaunching sets up telemetry, then the document controller, then the
 * notification observers. applicationDidFinishLaunching connects the channel of later starts,
 * shows the welcome window if no user window is visible, and begins a delayed chain that ends in
 * startCrashLogCheck. The Environment given to the constructor supplies the scheduler, settings
 * and notification center that these steps share. Callbacks that run later hold the delegate
 * through QPointer and do nothing once it is gone.
 */
#include "app/AppDelegate.h"

#include "app/RepositoryAreas.h"

#include "app/ApplicationDefaults.h"
#include "app/ExternalToolController.h"
#include "app/QuilvoApplication.h"
#include "app/QuilvoDocumentController.h"
#include "app/SingleInstance.h"
#include "app/WelcomeWindowController.h"
#include "gitkit/GCRemote.h"
#include "repository/KeyringCredentialsProvider.h"
#include "repository/RepositoryUsageContext.h"
#include "repository/SecretServiceCredentialStore.h"
#include "runtime/UserDefaults.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/CanPresentError.h"
#include "toolkit/DeferredRun.h"
#include "toolkit/EventAffordanceDetector.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "usage/Telemetry.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QPalette>
#include <QLoggingCategory>
#include <QPointer>

namespace {

// The threshold is warning, so the info lines from logStep stay silent until logging rules enable
// the category; m_launchLog records the steps either way.
Q_LOGGING_CATEGORY(launchCategory, "quilvo.launch", QtWarningMsg)

using namespace std::chrono_literals;

constexpr MainThreadScheduler::Duration firstCrashCheckDelay = 1000ms;
constexpr MainThreadScheduler::Duration secondCrashCheckDelay = 3000ms;

// Posted by the repository model after each reload.
const QString virtualizedRepositoryGitDataDidChange = QStringLiteral("virtualizedRepositoryGitDataDidChange");

/// The repository of the key window, or of the repository window whose sheet or dialog is key.
std::shared_ptr<VirtualizedRepository> keyWindowRepository(const QuilvoDocumentController& controller)
{
    const QWidget* key = QApplication::activeWindow();
    if (!key)
        return nullptr;
    const QWidget* owner = key->parentWidget() ? key->parentWidget()->window() : nullptr;
    // The active window is tried first, then the window of its parent. A dialog matches no
    // document in the first pass, and the second pass finds the document it was opened over.
    for (const QWidget* window : {key, owner}) {
        for (const auto& document : controller.documents()) {
            // owner is null when the active window has no parent; without the null test it would
            // match a document that has no window.
            if (window && document->window() == window)
                return document->repository();
        }
    }
    return nullptr;
}

} // namespace

AppDelegate::AppDelegate(QuilvoApplication& application, Environment environment, QObject* parent)
    : QObject(parent)
    , m_application(application)
    , m_environment(std::move(environment))
{
    // The scheduler and the defaults are dereferenced later without another check. Q_ASSERT
    // vanishes from release builds, so the caller has to guarantee them.
    Q_ASSERT(m_environment.scheduler && m_environment.notificationCenter && m_environment.defaults
             && m_environment.crashReportPresenter);
    // Filled in once here, so that scheduleCrashLogCheck can pass the function on without testing
    // whether it is set.
    if (!m_environment.hasModalWindow)
        m_environment.hasModalWindow = [] { return QApplication::activeModalWidget() != nullptr; };
}

AppDelegate::~AppDelegate()
{
    // The application and the usage providers hold raw pointers to the controller, so they are
    // cleared here, before the member is destroyed. If the application already has another
    // controller, neither is touched.
    if (m_documentController && m_application.documentController() == m_documentController.get()) {
        m_application.setDocumentController(nullptr);
        Usage::setRepositoryContextProviders({});
    }
}

void AppDelegate::logStep(const QString& step)
{
    m_launchLog.append(step);
    qCInfo(launchCategory).noquote() << step;
}

void AppDelegate::applicationWillFinishLaunching()
{
    // Each name is logged before its step runs, so the last entry tells which step was under way
    // if the launch stops.
    logStep(QStringLiteral("installToolbarItemViewerFix"));
    installToolbarItemViewerFix();
    logStep(QStringLiteral("startAffordanceTracking"));
    startAffordanceTracking();
    logStep(QStringLiteral("startAnalytics"));
    startAnalytics();
    logStep(QStringLiteral("makeDocumentController"));
    makeDocumentController();
    logStep(QStringLiteral("installObservers"));
    // Captures nothing and reaches the application through the delegate it is handed, so one
    // function serves both notifications below.
    const auto updateDockBadge = [](AppDelegate& delegate, const Notification&) {
        delegate.m_application.updateDockBadge();
    };
    observers = {
        BoundObserver(this, virtualizedRepositoryGitDataDidChange, BoundObserver::anyObject, {},
                      m_environment.notificationCenter, updateDockBadge),
        BoundObserver(this, NSWindowWillCloseNotification, BoundObserver::anyObject, {},
                      m_environment.notificationCenter, updateDockBadge),
    };
}

void AppDelegate::startAffordanceTracking()
{
    if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
        startObservingMenuTracking(*application);
}

void AppDelegate::startAnalytics()
{
    Usage::TelemetryEnvironment environment;
    // The palette is read at each call, so a theme switched while the program runs is noticed. A
    // window lightness of 30 under text of 230 counts as dark; 240 under 20 does not.
    environment.isDarkAppearance = [] {
        const QPalette palette = QApplication::palette();
        return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
    };
    environment.repositoryParameters = &Usage::repositoryContextParameters;
    Usage::startTelemetry(UserDefaults::standard(), m_environment.notificationCenter, std::move(environment));
}

void AppDelegate::makeDocumentController()
{
    DocumentServices services;
    services.notificationCenter = m_environment.notificationCenter;
    // The scheduler outlives the delegate and everything it makes: its holders free nothing, yet weak references to
    // it hold while any of them lives (an empty owner would leave every weak reference expired from the start).
    services.scheduler = std::shared_ptr<MainThreadScheduler>(m_environment.scheduler, [](MainThreadScheduler*) {});
    // Remote credentials live in the desktop's keyring.
    services.credentialsProvider =
        std::make_shared<KeyringCredentialsProvider>(std::make_shared<SecretServiceCredentialStore>());
    // The factory can run long after this function has returned and services has been moved away,
    // so it captures its own copies of the shared pointers. The application and the defaults are
    // captured as raw pointers and must outlive the windows made here.
    services.makeWindow = [application = &m_application, defaults = m_environment.defaults,
                           notificationCenter = services.notificationCenter,
                           scheduler = services.scheduler](RepositoryDocument& document) {
        RepositoryWindowController* window = makeRepositoryWindow(document, [&](RepositoryWindowController& made) {
            installRepositoryAreas(*made.repositoryViewController(), notificationCenter, scheduler);
        });
        // The terminal is looked up when the command is used, not when the window is made, so a
        // changed setting applies to windows already open.
        window->repositoryViewController()->services.openInTerminal = [defaults](const QUrl& folder) {
            if (!defaults)
                return;
            const ExternalToolController tools;
            tools.open(tools.terminalApp(*defaults), folder.toLocalFile());
        };
        application->installMenus(*window);
        return window;
    };
    m_documentController = std::make_unique<QuilvoDocumentController>(std::move(services), *m_environment.defaults);
    m_application.setDocumentController(m_documentController.get());
    // The usage signals describe the key window's repository among the open documents.
    Usage::setRepositoryContextProviders({
        [controller = m_documentController.get()] { return keyWindowRepository(*controller); },
        [controller = m_documentController.get()] { return int(controller->documents().size()); },
    });
    // Documents are never saved, so quitting only closes them, each in its own time. Remote operations are stopped:
    // the program never waits for a server on its way out.
    connect(qApp, &QCoreApplication::aboutToQuit, m_documentController.get(),
            [controller = m_documentController.get()] {
                // The controller is also the context object of this connection, so the connection
                // ends with it and the captured raw pointer is not used afterwards.
                GCCancelAllRemoteOperations();
                controller->closeAllDocuments();
            });
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Later starts hand their folders over here: the desktop's way in to a running program.
    logStep(QStringLiteral("acceptFoldersFromLaterStarts"));
    if (SingleInstance* channel = m_environment.singleInstance) {
        channel->setRequestHandler([delegate = QPointer<AppDelegate>(this)](const SingleInstance::Request& request) {
            if (!delegate)
                return;
            // A request with neither folders nor the example is a plain second start: it brings up
            // the welcome window, and only if no user window is visible.
            if (request.folders.isEmpty() && !request.openExample) {
                delegate->applicationShouldOpenUntitledFile();
                return;
            }
            delegate->handleRequest(request);
        });
        // The application gets a function to end the intake, not the channel itself. The captured
        // pointer is raw, so the channel must live as long as this function may be called.
        m_application.stopTakingRequests = [channel] { return channel->stopAccepting(); };
    }

    // Folders given at start are already open by now, so a window of theirs keeps the welcome
    // window away.
    if (QuilvoApplication::visibleUserWindows().isEmpty()) {
        logStep(QStringLiteral("showWelcomeWindow"));
        m_application.welcome().showWindow();
    }

    const std::optional<qint64> build = parseBuildNumber(m_environment.build.buildNumber);
    // Without a usable build number the launch ends here, and the crash check is not scheduled
    // either.
    if (!build) {
        logStep(QStringLiteral("noBuildNumber"));
        return;
    }
    logStep(QStringLiteral("recordBuildNumber"));
    // The record only rises: with 52 stored, running build 40 leaves 52 in place. A missing record
    // reads as 0, so the first positive build number is stored.
    if (mostRecentRunBuild(*m_environment.defaults) < *build)
        setMostRecentRunBuild(*m_environment.defaults, *build);

    logStep(QStringLiteral("scheduleCrashLogCheck"));
    scheduleCrashLogCheck();
}

void AppDelegate::scheduleCrashLogCheck()
{
    MainThreadScheduler& scheduler = *m_environment.scheduler;
    // The second delay starts only after modal windows are gone. With none open the check comes
    // about four seconds after launch, 1000 ms plus 3000 ms. The delegate is tested again at each
    // stage because it may be destroyed during any of the waits.
    scheduler.schedule(firstCrashCheckDelay, [delegate = QPointer<AppDelegate>(this), &scheduler] {
        if (!delegate)
            return;
        runWhenNoModalWindow(
            scheduler,
            [delegate, &scheduler] {
                scheduler.schedule(secondCrashCheckDelay, [delegate] {
                    if (delegate)
                        delegate->startCrashLogCheck();
                });
            },
            delegate->m_environment.hasModalWindow);
    });
}

void AppDelegate::applicationDidBecomeActive()
{
    // The controller does not exist until makeDocumentController has run, and the program may
    // become active before that.
    if (m_documentController)
        m_documentController->warnAboutPendingGitOperations();
}

void AppDelegate::openURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        if (url.isLocalFile())
            m_application.openFolder(url);
    }
}

void AppDelegate::handleRequest(const SingleInstance::Request& request)
{
    if (request.openExample)
        m_application.openExampleRepository();
    // The request carries plain paths; they become file URLs because openURLs passes over anything
    // else.
    QList<QUrl> urls;
    for (const QString& folder : request.folders)
        urls.append(QUrl::fromLocalFile(folder));
    openURLs(urls);
}

bool AppDelegate::applicationShouldOpenUntitledFile()
{
    if (QuilvoApplication::visibleUserWindows().isEmpty())
        m_application.welcome().showWindow();
    // False in both cases: the welcome window takes the place of an untitled document.
    return false;
}

void AppDelegate::startCrashLogCheck()
{
    logStep(QStringLiteral("startCrashLogCheck"));
    std::shared_ptr<CrashReporter::Uploader> uploader =
        m_environment.crashReporting.uploadURL ? m_environment.crashReportUploader : nullptr;
    // Held in a member so that the reporter lives on after this call; a second call replaces it.
    m_crashReporter = std::make_unique<CrashReporter>(m_environment.crashReporting, *m_environment.defaults,
                                                      m_environment.crashReportPresenter, std::move(uploader));
    const QString applicationName = m_environment.build.name.value_or(QStringLiteral("Quilvo"));
    // This runs from a scheduler callback, so a failure is shown to the user here and does not
    // escape into the scheduler.
    try {
        m_crashReporter->checkForNewCrashLog(applicationName, CrashReporter::Options{});
    } catch (...) {
        CanPresentError::presentError(std::current_exception(), CanPresentError::performActionSummary);
    }
}
