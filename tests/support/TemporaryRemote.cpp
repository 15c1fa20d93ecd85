#include "tests/support/TemporaryRemote.h"

#include <QUrl>

TemporaryRemote::TemporaryRemote()
    : m_bare(QStringLiteral("main"), true)
{
    m_writer.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), url()});
    pushNewCommit(QStringLiteral("First"));
}

QString TemporaryRemote::url() const
{
    return QUrl::fromLocalFile(m_bare.path()).toString();
}

QString TemporaryRemote::pushNewCommit(const QString& message, const QString& branch)
{
    // A failed checkout is taken to mean that the branch is new to the writer, which then creates
    // it from its current commit.
    if (m_writer.gitExitCode({QStringLiteral("checkout"), QStringLiteral("--quiet"), branch}) != 0)
        m_writer.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-b"), branch});
    // The writer builds on what the remote has now, whoever pushed it.
    m_writer.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")});
    // A branch the remote does not have yet has nothing to reset to, so the writer's own state is
    // kept.
    if (m_writer.gitExitCode({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                              QStringLiteral("origin/") + branch}) == 0)
        m_writer.git({QStringLiteral("reset"), QStringLiteral("--quiet"), QStringLiteral("--hard"), QStringLiteral("origin/") + branch});
    // The counter gives each commit a new file name, starting with file1.txt from the constructor.
    const QString sha1 = m_writer.commitFiles(message, {{QStringLiteral("file%1.txt").arg(++m_commitCount), message.toUtf8()}});
    m_writer.git({QStringLiteral("push"), QStringLiteral("--quiet"), QStringLiteral("origin"), branch});
    return sha1;
}

void TemporaryRemote::cloneInto(TemporaryRepository& repository, const QString& remoteName) const
{
    repository.git({QStringLiteral("remote"), QStringLiteral("add"), remoteName, url()});
    repository.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), remoteName});
    // With -B an existing "main" is moved to the remote's tip instead of making the checkout fail.
    repository.git({QStringLiteral("checkout"), QStringLiteral("--quiet"), QStringLiteral("-B"), QStringLiteral("main"),
                    QStringLiteral("--track"), remoteName + QStringLiteral("/main")});
}
