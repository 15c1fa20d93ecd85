#include "runtime/BackgroundRelease.h"

#include "runtime/SlicedRelease.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace {

class Releaser {
public:
    Releaser() { std::thread([this] { run(); }).detach(); }

    void add(std::function<void()> release)
    {
        {
            const std::lock_guard held(m_lock);
            m_queue.push_back(std::move(release));
        }
        m_wake.notify_one();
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
};

// Never destroyed: its thread may still be freeing while the program ends.
Releaser& releaser()
{
    static Releaser* const instance = new Releaser;
    return *instance;
}

// The writes handed over that have not run yet.
struct PendingWrites {
    std::mutex lock;
    std::condition_variable done;
    int count = 0;
};

PendingWrites& pendingWrites()
{
    static PendingWrites* const instance = new PendingWrites;
    return *instance;
}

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
