/*
 * Picks the newest crash report the user has not seen and carries it through the offer, the answer
 * and the upload. The time and digest of the last report seen are kept in the settings, which are
 * held by reference and must outlive the reporter. A check first finds a report, then records it
 * as seen, and only then uploads it quietly or asks the presenter and acts on the answer.
 */
#include "app/CrashReporter.h"

#include "app/CrashLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace {

// These are positions in the configuration's keyNames, so their order must match defaultsKeyNames
// and that of a list given instead.
enum KeyIndex { emailAddressKey, sendAutomaticallyKey, lastSeenTimeKey, lastSeenMD5Key };

// 4 << 20 is 4,194,304 bytes. Of a longer file only this much is read, so the digest covers just
// that part.
constexpr qint64 maximumReportSize = 4 << 20;

double secondsSince1970(const QDateTime& time)
{
    return double(time.toMSecsSinceEpoch()) / 1000.0;
}

} // namespace

QStringList CrashReporter::defaultsKeyNames()
{
    return {QStringLiteral("CRR_emailAddress"), QStringLiteral("CRR_sendCrashLogsAutomatically"),
            QStringLiteral("CRR_lastSeenCrashLogTimeSince1970"), QStringLiteral("CRR_lastSeenCrashLogMD5")};
}

std::optional<QUrl> configuredCrashReportUploadURL()
{
    const QUrl url(QStringLiteral(QUILVO_CRASH_REPORT_UPLOAD_URL));
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

CrashReporter::CrashReporter(Configuration configuration, QSettings& defaults, std::shared_ptr<Presenter> presenter,
                             std::shared_ptr<Uploader> uploader)
    : m_configuration(std::move(configuration))
    , m_defaults(defaults)
    , m_presenter(std::move(presenter))
    , m_uploader(std::move(uploader))
{
    Q_ASSERT(m_configuration.keyNames.size() == 4 && m_presenter);
    // An address that is not https is dropped here once, so canSend and the uploads need not look
    // at the scheme again.
    if (m_configuration.uploadURL && m_configuration.uploadURL->scheme() != QLatin1String("https"))
        m_configuration.uploadURL.reset();
}

bool CrashReporter::canSend() const
{
    return m_configuration.uploadURL && m_uploader;
}

std::optional<CrashReporter::Report> CrashReporter::newestUnseenReport() const
{
    const QStringList& keys = m_configuration.keyNames;
    const double lastSeenTime = m_defaults.value(keys[lastSeenTimeKey]).toDouble();
    const QByteArray lastSeenMD5 = m_defaults.value(keys[lastSeenMD5Key]).toByteArray();

    const QFileInfoList files = QDir(m_configuration.folder)
                                    .entryInfoList({QLatin1Char('*') + CrashLog::reportSuffix},
                                                   QDir::Files | QDir::NoSymLinks, QDir::Time);
    for (const QFileInfo& file : files) {
        const QDateTime time = file.lastModified();
        // The list is sorted newest first, so the first file that is not newer ends the search.
        // With 1000.5 stored and files at 1003.0, 1000.5 and 900.0, only the first is opened.
        if (secondsSince1970(time) <= lastSeenTime)
            break;
        QFile reportFile(file.filePath());
        if (file.size() == 0 || !reportFile.open(QIODevice::ReadOnly))
            continue;
        const QByteArray contents = reportFile.read(maximumReportSize);
        const QByteArray md5 = QCryptographicHash::hash(contents, QCryptographicHash::Md5).toHex();
        // The same contents under a newer time, as after a copy, are not news; the search goes on
        // with the next older file.
        if (md5 == lastSeenMD5)
            continue;
        return Report{file.filePath(), contents, time, md5};
    }
    return std::nullopt;
}

bool CrashReporter::checkForNewCrashLog(const QString& applicationName, const Options& options)
{
    const std::optional<Report> report = newestUnseenReport();
    if (!report)
        return false;
    const QStringList& keys = m_configuration.keyNames;
    m_defaults.setValue(keys[lastSeenTimeKey], secondsSince1970(report->time));
    // Older unseen reports are passed over for good, since their times now lie at or below the
    // stored one.
    m_defaults.setValue(keys[lastSeenMD5Key], report->md5);

    Offer offer;
    offer.applicationName = applicationName;
    offer.report = *report;
    offer.options = options;
    offer.canSend = canSend();
    offer.emailAddress = m_defaults.value(keys[emailAddressKey]).toString();
    offer.sendsAutomatically = m_defaults.value(keys[sendAutomaticallyKey]).toBool();
    offer.privacyPolicyURL = m_configuration.privacyPolicyURL;

    if (offer.canSend && offer.sendsAutomatically && !options.showsWindowWhenSendingAutomatically) {
        m_uploader->upload(*m_configuration.uploadURL, offer, offer.emailAddress);
        return true;
    }
    const Answer answer = m_presenter->present(offer);
    // The address is kept even when the user chose not to send this report.
    if (options.asksForEmailAddress)
        m_defaults.setValue(keys[emailAddressKey], answer.emailAddress);
    if (offer.canSend) {
        m_defaults.setValue(keys[sendAutomaticallyKey], answer.sendsAutomatically);
        if (answer.send)
            m_uploader->upload(*m_configuration.uploadURL, offer, options.asksForEmailAddress ? answer.emailAddress
                                                                                               : QString());
    }
    return true;
}
