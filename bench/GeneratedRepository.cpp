/*
 * Writes git fast-import streams as text and pipes them to git, so that many commits cost one
 * import. The constructor lays down the base commit, and later commits join on through a revision
 * passed as `from`. Records share m_time, which grows by one second each, so commit dates follow
 * the order in which records are made.
 */
#include "GeneratedRepository.h"

#include "bench/BenchGit.h"

GeneratedRepository::GeneratedRepository(int fileCount)
{
    runGitIn(path(), {"init", "-q", "-b", "main"});
    runGitIn(path(), {"config", "user.name", "Bench"});
    runGitIn(path(), {"config", "user.email", "bench@example.com"});
    QByteArray stream;
    stream.reserve(fileCount * 80);
    // The data command takes an exact byte count: the 5 covers "base" and its newline.
    stream += "commit refs/heads/main\ncommitter Bench <bench@example.com> " + QByteArray::number(m_time++) + " +0000\ndata 5\nbase\n";
    for (int number = 0; number < fileCount; ++number) {
        const QByteArray content = "file " + QByteArray::number(number) + "\n";
        stream += "M 100644 inline " + filePath(number) + "\ndata " + QByteArray::number(content.size()) + "\n" + content;
    }
    stream += "\n";
    fastImport(stream);
}

QByteArray GeneratedRepository::filePath(int number)
{
    // 100 files to a b folder and 25 b folders to an a folder: 12345 gives a4/b23/file45.txt.
    return "a" + QByteArray::number(number / 2500) + "/b" + QByteArray::number((number / 100) % 25) + "/file"
        + QByteArray::number(number % 100) + ".txt";
}

QByteArray GeneratedRepository::commitRecord(const QString& branch, const QString& from, int fileNumber, const QByteArray& content,
                                             const QByteArray& message)
{
    QByteArray record = "commit refs/heads/" + branch.toUtf8() + "\ncommitter Bench <bench@example.com> " + QByteArray::number(m_time++)
        + " +0000\ndata " + QByteArray::number(message.size()) + "\n" + message + "\n";
    // Each import is a new git process, so the first record for a branch must name its parent
    // here, or it starts a new root.
    if (!from.isEmpty())
        record += "from " + from.toUtf8() + "\n";
    record += "M 100644 inline " + filePath(fileNumber) + "\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
    return record;
}

QString GeneratedRepository::commitChange(const QString& branch, const QString& from, int fileNumber, const QByteArray& content,
                                          const QString& message)
{
    fastImport(commitRecord(branch, from, fileNumber, content, message.toUtf8()));
    return revParse(branch);
}

QString GeneratedRepository::commitChain(const QString& branch, const QString& from, int count, int firstFile, int stride)
{
    QByteArray stream;
    for (int step = 0; step < count; ++step) {
        const QByteArray message = "Step " + QByteArray::number(step);
        const QByteArray content = "changed in step " + QByteArray::number(step) + "\n";
        // Only step 0 names a parent; later records follow the tip that this same stream has just
        // made.
        stream += commitRecord(branch, step == 0 ? from : QString(), firstFile + step * stride, content, message);
    }
    fastImport(stream);
    return revParse(branch);
}

QString GeneratedRepository::revParse(const QString& revision) const
{
    return QString::fromUtf8(runGitIn(path(), {"rev-parse", revision}));
}

void GeneratedRepository::fastImport(const QByteArray& stream)
{
    // With --force a branch may move to a commit that does not contain its old tip.
    runGitIn(path(), {"fast-import", "--quiet", "--force"}, stream);
}
