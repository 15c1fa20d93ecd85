/*
 * Keeps the jobs in a shared State that one runPending loop drains, while each add call waits on
 * the future of its own Entry. The loop shares ownership of the State, so queued jobs still run
 * after the queue object is gone. A job's error returns to its add call through the Entry.
 */
#include "repository/AsyncTaskQueue.h"

#include "model/PlainError.h"

#include <QCoroFuture>
#include <QPromise>

struct AsyncTaskQueue::Entry {
    Job job;
    Cancellation cancellation;
    QPromise<void> done;
    std::exception_ptr error;
};

struct AsyncTaskQueue::State {
    std::deque<std::shared_ptr<Entry>> pending;
    bool running = false;
    qsizetype unfinished = 0;
};

AsyncTaskQueue::AsyncTaskQueue()
    : m_state(std::make_shared<State>())
{
}

qsizetype AsyncTaskQueue::count() const
{
    return m_state->unfinished;
}

QCoro::Task<void> AsyncTaskQueue::add(Job job, Cancellation cancellation)
{
    // Moved out of the parameters at once: g++ 12 may destroy a coroutine's by-value parameters twice.
    const auto entry = std::make_shared<Entry>(Entry{std::move(job), std::move(cancellation), {}, {}});
    entry->done.start();
    const QFuture<void> done = entry->done.future();
    m_state->pending.push_back(entry);
    ++m_state->unfinished;
    // A loop already running picks up the new entry, even one added from inside a job; a second
    // loop would run two jobs at once.
    if (!m_state->running)
        runPending(m_state);
    co_await done;
    if (entry->error)
        std::rethrow_exception(entry->error);
}

QCoro::Task<void> AsyncTaskQueue::runPending(std::shared_ptr<State> state)
{
    state->running = true;
    while (!state->pending.empty()) {
        const std::shared_ptr<Entry> entry = state->pending.front();
        state->pending.pop_front();
        if (entry->cancellation.isCancelled()) {
            entry->error = std::make_exception_ptr(silencedError());
        } else {
            try {
                co_await entry->job();
            } catch (...) {
                entry->error = std::current_exception();
            }
        }
        // The error and the count are settled before finish, because finish lets the waiting add
        // call go on and read them.
        --state->unfinished;
        entry->done.finish();
    }
    state->running = false;
}
