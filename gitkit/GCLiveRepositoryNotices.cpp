/*
 * Turns inotify events into onChange calls, and puts a single-shot QTimer behind GCUpdateTimer.
 * Two hashes map paths to watch descriptors and back; adding, removing and a vanished folder
 * change both, so they stay in step. The socket notifier fires from the Qt event loop when events
 * wait; readEvents then drains them, gathers the watched paths they belong to and reports each
 * path once per drain. Callers get both objects from the factory functions at the end and set the
 * callbacks themselves.
 */
#include "gitkit/GCLiveRepositoryNotices.h"

#include "runtime/BackgroundRelease.h"

#include <QFile>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// inotify rather than QFileSystemWatcher: a folder watched by the latter does not report a file inside it being
// rewritten in place, which is how many editors save.
class FileSystemChangeWatcher final : public GCChangeWatcher {
public:
    FileSystemChangeWatcher() : m_descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // Without inotify the object stays usable but idle: addPaths returns at once and
        // watchedPaths stays empty.
        if (m_descriptor < 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readEvents(); });
    }
    ~FileSystemChangeWatcher() override
    {
        // The notifier goes first, so the event loop no longer polls the descriptor when it is
        // closed.
        m_notifier.reset();
        // Closing drops every watch, which takes the kernel ten milliseconds for a few hundred folders.
        if (m_descriptor >= 0)
            releaseInBackground([descriptor = m_descriptor] { ::close(descriptor); });
    }

    void addPaths(const QStringList& paths) override
    {
        if (m_descriptor < 0)
            return;
        constexpr uint32_t events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY
                                    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
        for (const QString& path : paths) {
            if (m_watchByPath.contains(path))
                continue;
            // Paths it cannot watch are left out; the rest still report.
            const int watch = inotify_add_watch(m_descriptor, QFile::encodeName(path).constData(), events);
            if (watch < 0)
                continue;
            m_watchByPath.insert(path, watch);
            m_pathByWatch.insert(watch, path);
        }
    }
    void removePaths(const QStringList& paths) override
    {
        for (const QString& path : paths) {
            const auto found = m_watchByPath.constFind(path);
            if (found == m_watchByPath.cend())
                continue;
            // Both uses of found come before the erase, which invalidates it.
            inotify_rm_watch(m_descriptor, found.value());
            m_pathByWatch.remove(found.value());
            m_watchByPath.erase(found);
        }
    }
    QStringList watchedPaths() const override { return m_watchByPath.keys(); }

private:
    void readEvents()
    {
        alignas(inotify_event) char buffer[16384];
        QStringList changed;
        for (;;) {
            const ssize_t length = ::read(m_descriptor, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an emptied queue makes read return -1 and ends
            // the loop.
            if (length <= 0)
                break;
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                // Advanced before the skip below, or that would loop forever. The name's padded
                // length is in len: a 16-byte header with len 16 moves offset by 32.
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const auto found = m_pathByWatch.constFind(event->wd);
                // Events queued before removePaths dropped a watch can still arrive; their
                // descriptor is no longer known.
                if (found == m_pathByWatch.cend())
                    continue;
                const QString path = found.value();
                if (event->mask & IN_IGNORED) {
                    // The folder itself is gone: its watch went with it.
                    m_watchByPath.remove(path);
                    m_pathByWatch.remove(event->wd);
                }
                if (!changed.contains(path))
                    changed.append(path);
            }
        }
        // Called once the hashes are no longer being read, so onChange may add or remove paths.
        for (const QString& path : changed) {
            if (onChange)
                onChange(path);
        }
    }

    int m_descriptor = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QHash<QString, int> m_watchByPath;
    QHash<int, QString> m_pathByWatch;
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
    // Starting while active restarts the wait: start(200) at 0 and again at 150 ms fires once,
    // near 350 ms.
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
