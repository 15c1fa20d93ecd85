#pragma once

#include "app/AppDelegate.h"
#include "app/CrashReporter.h"
#include "runtime/NotificationCenter.h"

#include <QList>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

/// A settings file of its own in a temporary folder, so that no test reads or writes the user's.
class TemporaryDefaults {
public:
    TemporaryDefaults()
        : settings(directory.filePath(QStringLiteral("defaults.ini")), QSettings::IniFormat)
    {
    }
    QTemporaryDir directory;
    QSettings settings;
};

/// Records each crash-report offer and answers with a fixed answer.
class RecordingCrashReportPresenter : public CrashReporter::Presenter {
public:
    CrashReporter::Answer answer;
    QList<CrashReporter::Offer> offers;

    CrashReporter::Answer present(const CrashReporter::Offer& offer) override
    {
        offers.append(offer);
        return answer;
    }
};

/// Records what would be sent; sends nothing.
class RecordingCrashReportUploader : public CrashReporter::Uploader {
public:
    struct Upload {
        QUrl address;
        QString emailAddress;
        QByteArray report;
    };
    QList<Upload> uploads;

    void upload(const QUrl& address, const CrashReporter::Offer& offer, const QString& emailAddress) override
    {
        uploads.append({address, emailAddress, offer.report.contents});
    }
};

/// A delegate's surroundings for a test: its timers, centre and defaults, its crash reports in the folder.
inline AppDelegate::Environment testEnvironment(ManualScheduler& scheduler,
                                                std::shared_ptr<NotificationCenter> notificationCenter,
                                                QSettings& defaults, const BuildInfo& build,
                                                const QString& crashFolder,
                                                std::shared_ptr<CrashReporter::Presenter> presenter)
{
    AppDelegate::Environment environment;
    environment.scheduler = &scheduler;
    environment.notificationCenter = std::move(notificationCenter);
    environment.defaults = &defaults;
    environment.build = build;
    environment.crashReporting.folder = crashFolder;
    environment.crashReportPresenter = std::move(presenter);
    return environment;
}
