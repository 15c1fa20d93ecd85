#include "toolkit/ProcessRunner.h"

#include "model/PlainError.h"
#include "model/QuilvoError.h"

#include <QProcess>

namespace {

const QString searchPathKey = QStringLiteral("PATH");
const QString searchPathSuffix = QStringLiteral("/usr/local/bin/");

} // namespace

QProcessEnvironment childProcessEnvironment(QProcessEnvironment environment)
{
    // An empty element of PATH means the current folder, so an unset or empty PATH gets no leading colon.
    const QString path = environment.value(searchPathKey);
    environment.insert(searchPathKey, path.isEmpty() ? searchPathSuffix : path + QLatin1Char(':') + searchPathSuffix);
    return environment;
}

QString runProcess(const QUrl& executableURL, const QStringList& arguments, const std::optional<QUrl>& workingFolder)
{
    QProcess process;
    process.setProgram(executableURL.toLocalFile());
    process.setArguments(arguments);
    if (workingFolder)
        process.setWorkingDirectory(workingFolder->toLocalFile());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessEnvironment(childProcessEnvironment(QProcessEnvironment::systemEnvironment()));

    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(-1)) {
        throw PlainError(QStringLiteral("QProcess"), int(process.error()),
                         {{NSLocalizedDescriptionKey, process.errorString()}});
    }
    // QProcess drains both pipes into its buffers while it waits, so a child that fills one of them
    // never stalls; and it waits for the child's exit, not just for its output to close.
    while (process.state() != QProcess::NotRunning)
        process.waitForFinished(-1);

    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QString errorOutput = QString::fromUtf8(process.readAllStandardError());
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return output;
    throw QuilvoError::externalProcessExecutionFailed(executableURL, arguments, process.exitCode(), errorOutput);
}

const QUrl& gitExecutableURL()
{
    static const QUrl url = QUrl::fromLocalFile(QStringLiteral("/usr/bin/git"));
    return url;
}
