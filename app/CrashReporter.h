#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

/// The reading half of crash reports: finds a report newer than the last one seen and offers it to the user,
/// who may send it with an e-mail address, or choose to send future reports without being asked. Nothing is
/// sent unless the build was given an upload address (an https URL).
class CrashReporter {
public:
    /// The defaults keys the reporter reads and writes, in this order: the reporter's e-mail address, whether to
    /// send reports without asking, the time and the MD5 digest of the newest report already seen.
    static QStringList defaultsKeyNames();

    struct Report {
        QString path;
        QByteArray contents;
        QDateTime time;
        QByteArray md5;
    };

    struct Options {
        /// The e-mail address is asked for and sent with the report.
        bool asksForEmailAddress = true;
        /// The window is shown even when the user chose to send reports without asking.
        bool showsWindowWhenSendingAutomatically = false;
        /// The window is application-modal.
        bool runsModally = true;
    };

    /// What the window offers and what it starts with.
    struct Offer {
        QString applicationName;
        Report report;
        Options options;
        bool canSend = false;
        QString emailAddress;
        bool sendsAutomatically = false;
        QUrl privacyPolicyURL;
    };
    struct Answer {
        bool send = false;
        QString emailAddress;
        bool sendsAutomatically = false;
    };

    /// Shows the offer; the program's shows the crash report window.
    class Presenter {
    public:
        virtual ~Presenter() = default;
        virtual Answer present(const Offer& offer) = 0;
    };
    /// Sends one report; the program's posts it to the upload address.
    class Uploader {
    public:
        virtual ~Uploader() = default;
        virtual void upload(const QUrl& address, const Offer& offer, const QString& emailAddress) = 0;
    };

    struct Configuration {
        QString folder;
        /// Nothing is ever sent without one; only an https address counts.
        std::optional<QUrl> uploadURL;
        QUrl privacyPolicyURL;
        QStringList keyNames = defaultsKeyNames();
    };

    CrashReporter(Configuration configuration, QSettings& defaults, std::shared_ptr<Presenter> presenter,
                  std::shared_ptr<Uploader> uploader);

    /// The newest report that is newer than the last one seen (by time, and not the same digest).
    std::optional<Report> newestUnseenReport() const;

    /// Offers the newest unseen report, if any, and marks it seen first, so that it is offered once; answers
    /// whether one was found.
    bool checkForNewCrashLog(const QString& applicationName, const Options& options);

    bool canSend() const;

private:
    Configuration m_configuration;
    QSettings& m_defaults;
    std::shared_ptr<Presenter> m_presenter;
    std::shared_ptr<Uploader> m_uploader;
};

/// The upload address this build was given, when it is an https URL.
std::optional<QUrl> configuredCrashReportUploadURL();
