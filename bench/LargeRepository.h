#pragma once

// Large repositories for the benchmarks, written with git fast-import in one pass.

#include "gitkit/GCLibrary.h"
#include "gitkit/GCLiveRepository.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

namespace bench {

inline QString runGit(const QString& folder, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("git"),
        QStringList {QStringLiteral("-c"), QStringLiteral("user.name=Ada Tester"), QStringLiteral("-c"),
            QStringLiteral("user.email=ada@example.com")}
            + arguments);
    if (!input.isEmpty())
        git.write(input);
    git.closeWriteChannel();
    if (!git.waitForFinished(-1) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        throw std::runtime_error(("git " + arguments.join(u' ') + ": " + QString::fromUtf8(git.readAllStandardError())).toStdString());
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

// Benchmarks run without an event loop: no watcher and no timer, the measured calls do the work themselves.
class IdleWatcher : public GCChangeWatcher {
public:
    void addPaths(const QStringList&) override { }
    void removePaths(const QStringList&) override { }
    QStringList watchedPaths() const override { return {}; }
};

class IdleTimer : public GCUpdateTimer {
public:
    void start(int) override { }
    void stop() override { }
    bool isActive() const override { return false; }
};

inline std::unique_ptr<GCLiveRepository> openLiveRepository(const QString& path)
{
    return GCLiveRepository::openExisting(path, {std::make_unique<IdleWatcher>(), std::make_unique<IdleTimer>()});
}

inline QByteArray filePath(int number)
{
    return "folder" + QByteArray::number(number / 100) + "/file" + QByteArray::number(number) + ".txt";
}

/// A repository whose branch "main" has `fileCount` files in folders of 100, and whose branch "changed" differs
/// from it in the content of `changedCount` files spread over the tree; "main" is checked out with stat data
/// that Git trusts (written out of the second in which the files were).
class LargeRepository {
public:
    explicit LargeRepository(int fileCount, int changedCount = 0)
    {
        GCSetConfigurationSearchPath(m_configuration.path());
        qputenv("GIT_CONFIG_NOSYSTEM", "1");
        qputenv("GIT_CONFIG_GLOBAL", "/dev/null");
        runGit(path(), {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
        QByteArray stream;
        stream += "commit refs/heads/main\nmark :1\ncommitter Ada Tester <ada@example.com> 1700000000 +0000\ndata 5\nBase\n";
        for (int number = 0; number < fileCount; ++number) {
            const QByteArray content = "content of file " + QByteArray::number(number) + "\n";
            stream += "M 644 inline " + filePath(number) + "\ndata " + QByteArray::number(content.size()) + "\n" + content + "\n";
        }
        if (changedCount > 0) {
            stream += "commit refs/heads/changed\ncommitter Ada Tester <ada@example.com> 1700000001 +0000\ndata 8\nChanged\n";
            stream += "from :1\n";
            const int step = fileCount / changedCount;
            for (int changed = 0; changed < changedCount; ++changed) {
                const QByteArray content = "changed content of file " + QByteArray::number(changed * step) + "\n";
                stream += "M 644 inline " + filePath(changed * step) + "\ndata " + QByteArray::number(content.size()) + "\n"
                    + content + "\n";
            }
        }
        runGit(path(), {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
        runGit(path(), {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("main")});
        settle();
    }

    QString path() const { return m_folder.path(); }

    /// Writes `count` files that Git does not track, in folders of `perFolder` beside the tracked ones.
    void addUntrackedFiles(int count, int perFolder = 100) const
    {
        for (int number = 0; number < count; ++number) {
            const QString folder = path() + QStringLiteral("/untracked") + QString::number(number / perFolder);
            if (number % perFolder == 0 && !QDir().mkpath(folder))
                throw std::runtime_error("cannot make " + folder.toStdString());
            QFile file(folder + QStringLiteral("/file") + QString::number(number) + QStringLiteral(".txt"));
            if (!file.open(QIODevice::WriteOnly) || file.write("untracked content " + QByteArray::number(number) + "\n") < 0)
                throw std::runtime_error("cannot write " + file.fileName().toStdString());
        }
        if (count > 0)
            settle();
    }

    /// Waits out the second of the last write and lets Git record trusted stat data.
    void settle() const
    {
        QProcess::execute(QStringLiteral("sleep"), {QStringLiteral("1.1")});
        runGit(path(), {QStringLiteral("update-index"), QStringLiteral("-q"), QStringLiteral("--refresh")});
    }

private:
    QTemporaryDir m_configuration;
    QTemporaryDir m_folder;
};

}
