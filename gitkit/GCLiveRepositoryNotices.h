#pragma once

#include <QStringList>

#include <functional>
#include <memory>

/// Tells the live repository that something changed under the folders it watches.
/// The default one watches with inotify; tests put in their own to decide when changes arrive.
class GCChangeWatcher {
public:
    virtual ~GCChangeWatcher() = default;
    virtual void addPaths(const QStringList& paths) = 0;
    virtual void removePaths(const QStringList& paths) = 0;
    virtual QStringList watchedPaths() const = 0;
    /// Called with the folder or file that changed.
    std::function<void(const QString& path)> onChange;
};

/// A one-shot timer that gathers a burst of changes into one notice.
class GCUpdateTimer {
public:
    virtual ~GCUpdateTimer() = default;
    virtual void start(int milliseconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    std::function<void()> onTimeout;
};

std::unique_ptr<GCChangeWatcher> makeFileSystemChangeWatcher();
std::unique_ptr<GCUpdateTimer> makeSingleShotUpdateTimer();
