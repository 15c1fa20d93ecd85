/*
 * Creates, recognizes and removes a symbolic link to the program. install and uninstall both rely
 * on isInstalled to tell this link from a foreign file, which they refuse to touch, and on
 * needsPrivilege to choose between a direct file operation and a run of the privilege program.
 * Failures reach the caller as thrown QuilvoError values.
 */
#include "app/CLIToolController.h"

#include "model/QuilvoError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

// The launcher beside the program, which starts it as people do; the program itself when there is none.
QString launcherOrProgram()
{
    const QString program = QCoreApplication::applicationFilePath();
    const QString launcher = QFileInfo(program).dir().filePath(QStringLiteral("quilvo"));
    return QFileInfo(launcher).isExecutable() ? launcher : program;
}

} // namespace

CLIToolController::CLIToolController()
    : CLIToolController(launcherOrProgram(), QDir::home().filePath(QStringLiteral(".local/bin/")) + linkName)
{
}

CLIToolController::CLIToolController(QString toolPath, QString symlinkPath)
    : m_toolPath(std::move(toolPath))
    , m_symlinkPath(std::move(symlinkPath))
{
}

bool CLIToolController::isInstalled() const
{
    const QFileInfo link(m_symlinkPath);
    if (!link.isSymLink())
        return false;
    const QString target = link.canonicalFilePath();
    // Canonical paths resolve every link on the way, so a link that reaches the program through
    // other links counts as well. A dangling link gives an empty path, which must not equal the
    // empty path of a missing program.
    return !target.isEmpty() && target == QFileInfo(m_toolPath).canonicalFilePath();
}

void CLIToolController::refuseForeignFile() const
{
    throw QuilvoError::informative(
        QStringLiteral("\u201C%1\u201D is already there and is not Quilvo\u2019s link; it was left as it is.")
            .arg(m_symlinkPath));
}

bool CLIToolController::needsPrivilege() const
{
    if (privileged)
        return *privileged;
    // The nearest existing folder decides: the link's own, or the one its folder would be made in.
    QFileInfo folder(QFileInfo(m_symlinkPath).absolutePath());
    // For ~/.local/bin/quilvo without a ~/.local folder, the climb stops at the home folder. The
    // root test ends the loop when nothing below it exists.
    while (!folder.exists() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    return !folder.isWritable();
}

void CLIToolController::install() const
{
    if (isInstalled())
        return;
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too; a
    // dangling link also occupies the place.
    if (QFileInfo(m_symlinkPath).exists() || QFileInfo(m_symlinkPath).isSymLink())
        refuseForeignFile();
    const QString folder = QFileInfo(m_symlinkPath).absolutePath();
    if (needsPrivilege()) {
        // Skipped when the folder is there, since each privileged run may ask for the password
        // again. The "--" ends the options, so a path beginning with a dash is still taken as a
        // path.
        if (!QFileInfo(folder).isDir())
            runPrivileged({QStringLiteral("/bin/mkdir"), QStringLiteral("-p"), QStringLiteral("--"), folder});
        // Without -f: a file that appeared meanwhile makes ln fail instead of being replaced.
        runPrivileged({QStringLiteral("/bin/ln"), QStringLiteral("-s"), QStringLiteral("--"), m_toolPath,
                       m_symlinkPath});
        return;
    }
    if (!QDir().mkpath(folder))
        throw QuilvoError::failedOperation(QStringLiteral("create the folder \u201C%1\u201D").arg(folder));
    if (!QFile::link(m_toolPath, m_symlinkPath))
        throw QuilvoError::failedOperation(QStringLiteral("create the link \u201C%1\u201D").arg(m_symlinkPath));
}

void CLIToolController::uninstall() const
{
    const QFileInfo link(m_symlinkPath);
    if (!link.exists() && !link.isSymLink())
        return;
    if (!isInstalled())
        refuseForeignFile();
    if (needsPrivilege()) {
        runPrivileged({QStringLiteral("/bin/rm"), QStringLiteral("-f"), QStringLiteral("--"), m_symlinkPath});
        return;
    }
    if (!QFile::remove(m_symlinkPath))
        throw QuilvoError::failedOperation(QStringLiteral("remove the link \u201C%1\u201D").arg(m_symlinkPath));
}

void CLIToolController::runPrivileged(const QStringList& command) const
{
    QProcess process;
    // Error text joins the normal output, so the exception thrown below carries what the command
    // complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // A command that reads its input meets the end of it at once and does not wait for more.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(privilegeProgram, command);
    // The password prompt waits for the user, as long as it takes.
    process.waitForFinished(-1);
    const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
    // Tested first because a program that never started has no exit code; -1 is reported in its
    // place.
    if (process.error() == QProcess::FailedToStart)
        throw QuilvoError::externalProcessExecutionFailed(QUrl::fromLocalFile(privilegeProgram), command, -1,
                                                          process.errorString());
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw QuilvoError::externalProcessExecutionFailed(QUrl::fromLocalFile(privilegeProgram), command,
                                                          process.exitCode(), output);
}
