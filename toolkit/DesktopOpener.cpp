/*
 * Hands a URL to xdg-open without waiting for it, and words a failure for the user. Each call to
 * openWithDesktop starts its own child process; the signal handlers share one error buffer, and
 * either the end of the process or a failed start settles the outcome and frees the process
 * object. A caller can pass the reason it gets to desktopOpeningFailureText for the full message.
 */
#include "toolkit/DesktopOpener.h"

#include "toolkit/ProcessRunner.h"

#include <QApplication>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <memory>

namespace {

// Bytes kept from the end of the error output. Only the last line is read, so a program that runs
// on and keeps writing cannot grow the buffer without limit.
constexpr qsizetype keptErrorOutput = 4096;

/// The last line the opener wrote to its error output, else its status.
QString reasonFrom(const QByteArray& errorOutput, int exitCode)
{
    const QStringList lines = QString::fromLocal8Bit(errorOutput).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Searched from the end; lines of blanks alone survive the split and are passed over, so "not
    // found\n  \n" gives "not found".
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (!line->trimmed().isEmpty())
            return line->trimmed();
    }
    return QStringLiteral("xdg-open ended with status %1.").arg(exitCode);
}

} // namespace

void openWithDesktop(const QUrl& url, std::function<void(const QString& reason)> onFailure)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Qt knows other ways on some desktops; it cannot tell whether the program it started then succeeded.
        if (!QDesktopServices::openUrl(url) && onFailure)
            onFailure(QStringLiteral("The desktop has no program to open it."));
        return;
    }
    // Owned by the application: a program that stays in the foreground (a browser) may run on after Quilvo ends.
    auto* process = new QProcess(qApp);
    process->setProgram(opener);
    // Passed as one argument without a shell, so spaces in a path need no quoting.
    process->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
    process->setProcessEnvironment(childProcessEnvironment(QProcessEnvironment::systemEnvironment()));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto errorOutput = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errorOutput] {
        *errorOutput += process->readAllStandardError();
        // With 5000 bytes collected, the oldest 904 go.
        if (errorOutput->size() > keptErrorOutput)
            errorOutput->remove(0, errorOutput->size() - keptErrorOutput);
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, errorOutput, onFailure](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         *errorOutput += process->readAllStandardError();
                         // A crash counts as a failure whatever its exit code.
                         if (status == QProcess::NormalExit && exitCode == 0)
                             return;
                         if (onFailure)
                             onFailure(reasonFrom(*errorOutput, exitCode));
                     });
    // A crash also emits finished, which reports it; only a failed start never gets there.
    // Handling other errors here would call onFailure twice.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, onFailure](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (onFailure)
            onFailure(QStringLiteral("xdg-open could not be started."));
    });
    process->start();
}

QString desktopOpeningFailureText(const QUrl& url, const QString& reason)
{
    const bool isFolder = url.isLocalFile();
    const QString place = isFolder ? url.toLocalFile() : url.toString();
    const QString instead = isFolder
        ? QStringLiteral("Set a default file manager in your desktop's settings, or open \u201C%1\u201D in a file manager "
                         "yourself.")
        : QStringLiteral("Set a default web browser in your desktop's settings, or open %1 in a browser yourself.");
    QString text = reason.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text + QStringLiteral("\n\n") + instead.arg(place);
}
