/*
 * Builds the texts of a feedback mail and hands them to the desktop by one of two routes.
 * composeFeedbackEmail makes the mail link first, then asks the services for a compose program. If
 * there is one, it is started with the text and, where possible, a picture of the window; if not,
 * the link is opened. The program runs asynchronously, and its failure leads back to the same
 * link.
 */
#include "app/FeedbackEmail.h"

#include "app/ProductLinks.h"

#include <QDesktopServices>
#include <QDir>
#include <QPixmap>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryFile>
#include <QWidget>

namespace {

const QString unknownValue = QStringLiteral("?");
const QString emDashSeparator = QStringLiteral("\n\n\u2014\n\n");
const QString pictureSeparator =
    QStringLiteral("\nFeel free to delete the screenshot below, or to annotate it.\n\n\u2014\n\n");

class DesktopFeedbackMailServices final : public FeedbackMailServices {
public:
    std::optional<QString> composeProgram() override
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
        return program.isEmpty() ? std::nullopt : std::optional(program);
    }

    std::optional<QString> keepAttachment(const QImage& picture) override
    {
        // The mail program reads the file after we return, so it must outlive this call.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/Quilvo window XXXXXX.png"));
        file.setAutoRemove(false);
        // Opening creates the file and replaces the X's with a unique part, so the name is final
        // only from here on. The destructor closes the file on return, before the caller can pass
        // its name on.
        if (!file.open() || !picture.save(&file, "PNG"))
            return std::nullopt;
        return file.fileName();
    }

    void startComposeProgram(const QString& program, const QStringList& arguments,
                             std::function<void(bool)> finished) override
    {
        // It has no parent; the handler that ends the run deletes it, with deleteLater because the
        // process is still emitting its signal at that moment.
        auto* process = new QProcess;
        process->setProgram(program);
        process->setArguments(arguments);
        QObject::connect(process, &QProcess::finished, process,
                         [process, finished](int exitCode, QProcess::ExitStatus status) {
                             process->deleteLater();
                             finished(status == QProcess::NormalExit && exitCode == 0);
                         });
        // A program that cannot start emits no finished signal, so that case is reported here. A
        // crash emits both signals and is left to the handler above, which keeps it to one report
        // per run.
        QObject::connect(process, &QProcess::errorOccurred, process, [process, finished](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            process->deleteLater();
            finished(false);
        });
        process->start();
    }

    void openURL(const QUrl& url) override { QDesktopServices::openUrl(url); }
};

} // namespace

QString FeedbackEmail::versionBlock(const BuildInfo& build, const QString& systemVersion)
{
    return QStringLiteral("Linux: ") + systemVersion + QStringLiteral("\nQuilvo: Version ")
        + build.shortVersion.value_or(unknownValue) + QStringLiteral(" (Build ")
        + build.buildNumber.value_or(unknownValue) + QStringLiteral(")");
}

QString FeedbackEmail::plainText(const QString& body, const QString& versionBlock)
{
    return body + emDashSeparator + versionBlock;
}

QString FeedbackEmail::pictureText(const QString& body, const QString& versionBlock)
{
    return body + pictureSeparator + versionBlock + QStringLiteral("\n");
}

// The body is encoded before the link is put together: "a&b" becomes "a%26b" and a newline "%0A".
// fromEncoded then takes the percent signs as they are instead of encoding them again.
QUrl FeedbackEmail::mailtoURL(const QString& address, const QString& plainText)
{
    const QByteArray encoded = QStringLiteral("mailto:").toUtf8() + QUrl::toPercentEncoding(address, "@")
        + "?body=" + QUrl::toPercentEncoding(plainText);
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QString FeedbackEmail::currentSystemVersion()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
}

FeedbackMailServices& FeedbackMailServices::desktop()
{
    static DesktopFeedbackMailServices services;
    return services;
}

void composeFeedbackEmail(const QString& body, QWidget* window, const BuildInfo& build,
                          FeedbackMailServices& services)
{
    const QString block = FeedbackEmail::versionBlock(build, FeedbackEmail::currentSystemVersion());
    const QString plain = FeedbackEmail::plainText(body, block);
    const QUrl fallback = FeedbackEmail::mailtoURL(supportEmailAddress, plain);

    const std::optional<QString> program = services.composeProgram();
    if (!program) {
        services.openURL(fallback);
        return;
    }
    QStringList arguments;
    std::optional<QString> attachment;
    if (window) {
        const QImage picture = window->grab().toImage();
        // Without a usable picture, or when it cannot be kept, the attachment stays empty and the
        // plain text is used.
        if (!picture.isNull())
            attachment = services.keepAttachment(picture);
    }
    if (attachment)
        arguments << QStringLiteral("--body") << FeedbackEmail::pictureText(body, block) << QStringLiteral("--attach")
                  << *attachment;
    else
        arguments << QStringLiteral("--body") << plain;
    arguments << supportEmailAddress;
    // The callback can run after this function has returned: the link is captured by value, but
    // the services only by reference, so they must outlive the process. desktop() meets this with
    // a static object.
    services.startComposeProgram(*program, arguments, [&services, fallback](bool succeeded) {
        if (!succeeded)
            services.openURL(fallback);
    });
}
