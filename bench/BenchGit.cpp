/*
 * Runs git as a child process and waits for it, and generates the fast-import text that such a run
 * can take as its input. The isolated environment is meant to be passed along when the command
 * commits, so that the user's own configuration does not change the result.
 */
#include "bench/BenchGit.h"

#include <QProcess>

#include <stdexcept>

QByteArray runGitIn(const QString& folder, const QStringList& arguments, const QByteArray& input,
    const QProcessEnvironment& environment)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("git"), arguments);
    if (!process.waitForStarted())
        throw std::runtime_error("could not start git");
    // write() only queues the input; it is sent while the process is waited for. Closing the
    // channel takes effect after the queued bytes and gives git the end of input, without which a
    // command reading to the end would never finish.
    process.write(input);
    process.closeWriteChannel();
    // -1 lifts the default limit of 30 seconds, which a large import could exceed.
    process.waitForFinished(-1);
    // The exit code means something only after a normal exit, so a crash is checked first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw std::runtime_error(("git failed: " + process.readAllStandardError()).toStdString());
    return process.readAllStandardOutput().trimmed();
}

QProcessEnvironment isolatedGitEnvironment()
{
    // Starts from the caller's environment because git still needs things like PATH; the entries
    // below replace any already set. A repository's own configuration still applies.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GIT_CONFIG_NOSYSTEM"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_GLOBAL"), QStringLiteral("/dev/null"));
    for (const char* variable : {"GIT_AUTHOR_NAME", "GIT_COMMITTER_NAME"})
        environment.insert(QString::fromLatin1(variable), QStringLiteral("Bench"));
    for (const char* variable : {"GIT_AUTHOR_EMAIL", "GIT_COMMITTER_EMAIL"})
        environment.insert(QString::fromLatin1(variable), QStringLiteral("bench@example.com"));
    return environment;
}

QByteArray numberedChainStream(const QByteArray& ref, int count, const std::function<QByteArray(int)>& fileName,
    const QByteArray& authorZone)
{
    QByteArray stream;
    // Only a size estimate per commit; longer names or messages make the array grow.
    stream.reserve(count * 160);
    for (int number = 1; number <= count; ++number) {
        const QByteArray message = "Commit " + QByteArray::number(number) + "\n";
        const QByteArray content = QByteArray::number(number) + "\n";
        const QByteArray time = QByteArray::number(1700000000 + number);
        stream += "commit " + ref + "\nmark :" + QByteArray::number(number) + "\n";
        // Without an author line fast-import takes the committer as the author.
        if (!authorZone.isEmpty())
            stream += "author Ada Tester <ada@example.com> " + time + " " + authorZone + "\n";
        stream += "committer Ada Tester <ada@example.com> " + time + " +0000\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message;
        // The first commit has no earlier mark to name as its parent.
        if (number > 1)
            stream += "from :" + QByteArray::number(number - 1) + "\n";
        // The file is added to the parent's tree: one fixed name gives a file rewritten by each
        // commit, a new name each time a growing tree. Commit 12 writes "12\n", announced as "data
        // 3".
        stream += "M 644 inline " + fileName(number) + "\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    return stream;
}
