#include "runtime/BackgroundRelease.h"

#include "runtime/SlicedRelease.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

#include <pthread.h>

namespace {

// A process forked while the thread was busy (a test's child, killed at a moment of a write) has none of the parent's
// threads and may have a copy of a lock the thread held: the locks are taken around the fork, and the child starts
// with nothing pending and a thread of its own once it hands something over. What was pending stays the parent's.
class Releaser {
public:
    void add(std::function<void()> release)
    {
        {
            const std::lock_guard held(m_lock);
            m_queue.push_back(std::move(release));
            if (!m_started) {
                m_started = true;
                std::thread([this] { run(); }).detach();
            }
        }
        m_wake.notify_one();
    }

    void beforeFork() { m_lock.lock(); }
    void inParentAfterFork() { m_lock.unlock(); }
    void inChildAfterFork()
    {
        m_lock.unlock();
        // The parent's waiting thread is not there to wake; its queue's entries are left unfreed, as what they hold
        // is the parent's to let go of.
        new (&m_wake) std::condition_variable;
        new (&m_queue) std::deque<std::function<void()>>;
        m_started = false;
    }

private:
    void run()
    {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock held(m_lock);
                m_wake.wait(held, [this] { return !m_queue.empty(); });
                next = std::move(m_queue.front());
                m_queue.pop_front();
            }
            next();
            // What it held goes here, not under the lock.
            next = nullptr;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    bool m_started = false;
};

// The writes handed over that have not run yet.
struct PendingWrites {
    std::mutex lock;
    std::condition_variable done;
    int count = 0;

    void beforeFork() { lock.lock(); }
    void inParentAfterFork() { lock.unlock(); }
    void inChildAfterFork()
    {
        lock.unlock();
        new (&done) std::condition_variable;
        count = 0;
    }
};

struct Background {
    Releaser releaser;
    PendingWrites pendingWrites;
};

// Never destroyed: its thread may still be freeing while the program ends.
Background& background()
{
    static Background* const instance = [] {
        auto* made = new Background;
        pthread_atfork([] {
            background().pendingWrites.beforeFork();
            background().releaser.beforeFork();
        }, [] {
            background().releaser.inParentAfterFork();
            background().pendingWrites.inParentAfterFork();
        }, [] {
            background().releaser.inChildAfterFork();
            background().pendingWrites.inChildAfterFork();
        });
        return made;
    }();
    return *instance;
}

Releaser& releaser() { return background().releaser; }

PendingWrites& pendingWrites() { return background().pendingWrites; }

} // namespace

void releaseInBackground(std::function<void()> release)
{
    if (!SlicedRelease::onMainThread()) {
        release();
        return;
    }
    releaser().add(std::move(release));
}

void writeInBackground(std::function<void()> write)
{
    PendingWrites& pending = pendingWrites();
    {
        const std::lock_guard held(pending.lock);
        ++pending.count;
    }
    releaseInBackground([write = std::move(write), &pending] {
        write();
        {
            const std::lock_guard held(pending.lock);
            --pending.count;
        }
        pending.done.notify_all();
    });
}

bool waitForBackgroundWrites(std::chrono::milliseconds limit)
{
    PendingWrites& pending = pendingWrites();
    std::unique_lock held(pending.lock);
    return pending.done.wait_for(held, limit, [&pending] { return pending.count == 0; });
}

void waitForBackgroundReleases()
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    releaser().add([done] { done->set_value(); });
    ended.wait();
}
