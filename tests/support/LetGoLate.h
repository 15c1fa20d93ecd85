#pragma once

#include "gitkit/GCLiveRepository.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Lets a held look go after ten seconds unless told it is no longer needed: a step that would wait for it for ever
// then fails instead of hanging.
class LetGoLate {
public:
    explicit LetGoLate(GCLiveRepository& repository)
        : m_thread([this, &repository] {
            std::unique_lock lock(m_lock);
            if (!m_done.wait_for(lock, std::chrono::seconds(10), [this] { return m_needless; })) {
                m_letGo = true;
                repository.releaseLookAhead();
            }
        })
    {
    }
    ~LetGoLate() { stop(); }
    /// Whether it had to let the look go; stops it first.
    bool hadToLetGo()
    {
        stop();
        return m_letGo;
    }

private:
    void stop()
    {
        {
            const std::lock_guard lock(m_lock);
            m_needless = true;
        }
        m_done.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    std::mutex m_lock;
    std::condition_variable m_done;
    bool m_needless = false;
    std::atomic<bool> m_letGo {false};
    std::thread m_thread;
};
