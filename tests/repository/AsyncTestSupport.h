#pragma once

// Waiting for coroutines and worker threads in tests.

#include "gitkit/BaseError.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

// A gate that worker threads wait at until the test opens it.
class Gate {
public:
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

// Turns the event loop until the condition holds or five seconds passed.
inline bool turnUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

/// Turns the event loop until the task has ended, then throws its error (QCoro's own waitFor never returns from a
/// task that throws).
inline void finish(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool ended = false;
    std::exception_ptr error;
    [](QCoro::Task<void>& task, QEventLoop& loop, bool& ended, std::exception_ptr& error) -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
        ended = true;
        loop.quit();
    }(task, loop, ended, error);
    if (!ended)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

/// What a task threw: the error's localized description, or nothing.
inline std::optional<QString> failureOf(QCoro::Task<void> task)
{
    try {
        finish(std::move(task));
    } catch (const BaseError& error) {
        return error.localizedDescription();
    }
    return std::nullopt;
}

