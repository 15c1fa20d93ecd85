#include "gitkit/GCLiveRepositoryNotices.h"

#include <QFileSystemWatcher>
#include <QTimer>

namespace {

class FileSystemChangeWatcher final : public GCChangeWatcher {
public:
    FileSystemChangeWatcher()
    {
        auto forward = [this](const QString& path) {
            if (onChange)
                onChange(path);
        };
        QObject::connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_watcher, forward);
        QObject::connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_watcher, forward);
    }

    void addPaths(const QStringList& paths) override
    {
        if (!paths.isEmpty())
            m_watcher.addPaths(paths);  // paths it cannot watch are left out; the rest still report
    }
    void removePaths(const QStringList& paths) override
    {
        if (!paths.isEmpty())
            m_watcher.removePaths(paths);
    }
    QStringList watchedPaths() const override { return m_watcher.directories() + m_watcher.files(); }

private:
    QFileSystemWatcher m_watcher;
};

class SingleShotUpdateTimer final : public GCUpdateTimer {
public:
    SingleShotUpdateTimer()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
            if (onTimeout)
                onTimeout();
        });
    }
    void start(int milliseconds) override { m_timer.start(milliseconds); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

}

std::unique_ptr<GCChangeWatcher> makeFileSystemChangeWatcher()
{
    return std::make_unique<FileSystemChangeWatcher>();
}

std::unique_ptr<GCUpdateTimer> makeSingleShotUpdateTimer()
{
    return std::make_unique<SingleShotUpdateTimer>();
}
