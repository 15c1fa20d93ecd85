/*
 * Creates and drives real repositories by running the git command in a controlled environment.
 * Every command of a repository goes through runGit() or runGitBytes(), which take their
 * environment from gitEnvironment(). isolateGitConfiguration() has to run first, because it fills
 * in the folder that serves as home directory for all of them. The commit clock is shared by the
 * whole process, so commit times depend on how many commands ran before.
 */
#include "tests/support/TemporaryRepository.h"

#include "gitkit/GCLibrary.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <stdexcept>

namespace {

// Empty until isolateGitConfiguration() sets it; gitEnvironment() reads it for every command.
QString& emptyConfigurationFolder()
{
    static QString folder;
    return folder;
}

// Every commit gets the next second, so that commit order and SHA-1s are repeatable.
std::atomic<qint64> nextCommitTime{1700000000};

QProcessEnvironment gitEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString home = emptyConfigurationFolder();
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home);
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    environment.insert(QStringLiteral("GIT_AUTHOR_NAME"), QStringLiteral("Ada Tester"));
    environment.insert(QStringLiteral("GIT_AUTHOR_EMAIL"), QStringLiteral("ada@example.com"));
    environment.insert(QStringLiteral("GIT_COMMITTER_NAME"), QStringLiteral("Ada Tester"));
    environment.insert(QStringLiteral("GIT_COMMITTER_EMAIL"), QStringLiteral("ada@example.com"));
    // Each call takes a second, also for commands that commit nothing: the first run gets
    // @1700000000, the second @1700000001. Adding a git call to a test therefore changes the
    // SHA-1s of later commits.
    const QString time = QStringLiteral("@%1 +0100").arg(nextCommitTime++);
    environment.insert(QStringLiteral("GIT_AUTHOR_DATE"), time);
    environment.insert(QStringLiteral("GIT_COMMITTER_DATE"), time);
    // Keeps git's messages untranslated, whatever the language of the machine.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    // Inherited values, as inside a Git hook, would point the command at another repository than
    // the one in its working directory.
    environment.remove(QStringLiteral("GIT_DIR"));
    environment.remove(QStringLiteral("GIT_WORK_TREE"));
    environment.remove(QStringLiteral("GIT_INDEX_FILE"));
    return environment;
}

}

void isolateGitConfiguration()
{
    // Static, so the folder lasts until the program ends; the paths handed out below refer to it
    // all that time.
    static QTemporaryDir folder;
    emptyConfigurationFolder() = folder.path();
    GCSetConfigurationSearchPath(folder.path());
    // Set for the process itself as well, so child processes started without gitEnvironment()
    // inherit the same isolation.
    qputenv("HOME", folder.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", folder.path().toUtf8());
    qputenv("GIT_CONFIG_NOSYSTEM", "1");
    // Like the configuration, the machine's choice of certificate authorities is left out: a test names its own.
    qunsetenv("GIT_SSL_CAINFO");
    qunsetenv("GIT_SSL_CAPATH");
}

QString runGit(const QString& folder, const QStringList& arguments, const QByteArray& input, int* exitCode)
{
    QString output = QString::fromUtf8(runGitBytes(folder, arguments, input, exitCode));
    // Takes off one line feed and no more: "a\n\n" becomes "a\n".
    if (output.endsWith(u'\n'))
        output.chop(1);
    return output;
}

QByteArray runGitBytes(const QString& folder, const QStringList& arguments, const QByteArray& input, int* exitCode)
{
    QProcess process;
    process.setProcessEnvironment(gitEnvironment());
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("git"), arguments);
    // A git that cannot be started throws even when the caller asked for the exit code.
    if (!process.waitForStarted())
        throw std::runtime_error("could not start git");
    if (!input.isEmpty())
        process.write(input);
    // Commands that read standard input wait for its end, so it is closed even when there is no
    // input.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    const QByteArray output = process.readAllStandardOutput();
    // A crash has no exit code of its own and is reported as -1.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Asking for the exit code turns failure into a result: nothing is thrown and the error output
    // is dropped.
    if (exitCode) {
        *exitCode = code;
        return output;
    }
    if (code != 0) {
        throw std::runtime_error(("git " + arguments.join(u' ') + " failed: " + QString::fromUtf8(process.readAllStandardError()))
                                     .toStdString());
    }
    return output;
}

TemporaryRepository::TemporaryRepository(const QString& initialBranch, bool bare)
{
    if (!m_directory.isValid())
        throw std::runtime_error("could not create a temporary folder");
    // Naming the branch makes the result independent of the default that the installed git would
    // choose.
    QStringList arguments{QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--initial-branch=") + initialBranch};
    if (bare)
        arguments << QStringLiteral("--bare");
    runGit(path(), arguments);
}

QMap<QString, QString> TemporaryRepository::objectFiles() const
{
    const QDir objects(QDir(gitDirectory()).filePath(QStringLiteral("objects")));
    QMap<QString, QString> files;
    QDirIterator entries(objects.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        QFile file(path);
        const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QFileInfo info(path);
        // Relative keys keep the maps free of the temporary folder's name, and the modification
        // time shows a rewrite with the same bytes.
        files.insert(objects.relativeFilePath(path),
            QStringLiteral("%1 %2 %3").arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch())
                .arg(QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())));
    }
    return files;
}

QString TemporaryRepository::gitDirectory() const
{
    // git answers ".git" for an ordinary repository and "." for a bare one, relative to the
    // folder; filePath() leaves an absolute answer as it is.
    return QDir(path()).filePath(git({QStringLiteral("rev-parse"), QStringLiteral("--git-dir")}));
}

QString TemporaryRepository::filePath(const QString& relativePath) const
{
    return QDir(path()).filePath(relativePath);
}

void TemporaryRepository::writeFile(const QString& relativePath, const QByteArray& content)
{
    const QString target = filePath(relativePath);
    // Missing parent folders are made first, so "a/b/c.txt" works in an empty repository.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error(("could not write " + target).toStdString());
}

// Touches only the working directory; the next commitAll() stages the deletion. A file that is not
// there is passed over silently.
void TemporaryRepository::removeFile(const QString& relativePath)
{
    QFile::remove(filePath(relativePath));
}

QByteArray TemporaryRepository::readFile(const QString& relativePath) const
{
    QFile file(filePath(relativePath));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("could not read " + relativePath).toStdString());
    return file.readAll();
}

QString TemporaryRepository::commitAll(const QString& message)
{
    git({QStringLiteral("add"), QStringLiteral("--all")});
    git({QStringLiteral("commit"), QStringLiteral("--quiet"), QStringLiteral("--allow-empty"), QStringLiteral("-m"), message});
    return revParse(QStringLiteral("HEAD"));
}

QString TemporaryRepository::commitFiles(const QString& message, const QList<QPair<QString, QByteArray>>& files)
{
    // Files not named here stay as they are, but any other pending change goes into the same
    // commit, since commitAll() stages everything.
    for (const auto& [relativePath, content] : files)
        writeFile(relativePath, content);
    return commitAll(message);
}

QString TemporaryRepository::git(const QStringList& arguments, const QByteArray& input) const
{
    return runGit(path(), arguments, input);
}

QByteArray TemporaryRepository::gitBytes(const QStringList& arguments) const
{
    return runGitBytes(path(), arguments);
}

int TemporaryRepository::gitExitCode(const QStringList& arguments) const
{
    // Passing the address is what keeps a failing command from throwing.
    int code = 0;
    runGit(path(), arguments, {}, &code);
    return code;
}

// Both commits start from the same parent and rewrite the same file, so the merge cannot combine
// them. The repository is left in the middle of the merge, on "main". It works once per
// repository, because creating "other" a second time fails and throws.
bool TemporaryRepository::stopMergeOnConflict(const QString& relativePath)
{
    git({"checkout", "-q", "-b", "other"});
    commitFiles("Theirs", {{relativePath, "theirs\n"}});
    git({"checkout", "-q", "main"});
    commitFiles("Ours", {{relativePath, "ours\n"}});
    return gitExitCode({"merge", "-q", "other"}) != 0;
}
