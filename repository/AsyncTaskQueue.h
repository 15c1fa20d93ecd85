#pragma once

#include <QCoroTask>

#include <atomic>
#include <deque>
#include <exception>
#include <functional>
#include <memory>

/// Runs asynchronous jobs one at a time, in the order they were added: a job starts once every job added before it
/// has ended, successfully or not. Lives on the main thread; the jobs it runs may be awaited after it is gone.
class AsyncTaskQueue {
public:
    using Job = std::function<QCoro::Task<void>()>;

    /// Cancels a job that has not started yet; a job already running is not affected.
    class Cancellation {
    public:
        Cancellation()
            : m_cancelled(std::make_shared<std::atomic<bool>>(false))
        {
        }
        void cancel() { m_cancelled->store(true); }
        bool isCancelled() const { return m_cancelled->load(); }

    private:
        std::shared_ptr<std::atomic<bool>> m_cancelled;
    };

    AsyncTaskQueue();

    /// Adds a job; the task ends when the job has ended and throws the job's error. A job cancelled before its
    /// turn never starts, and its task throws the silenced error.
    QCoro::Task<void> add(Job job, Cancellation cancellation = {});

    /// Jobs added and not yet ended, the running one included.
    qsizetype count() const;

private:
    struct Entry;
    struct State;
    static QCoro::Task<void> runPending(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
