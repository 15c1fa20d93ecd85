#include "runtime/SerialTaskQueue.h"

#include <QCoreApplication>
#include <QTimer>

#include <coroutine>
#include <optional>

struct SerialTaskQueue::Entry {
    Operation operation;
    MainThreadTask waiter = MainThreadTask::detached();
    bool finished = false;
    std::exception_ptr error;
    std::coroutine_handle<> continuation;
};

namespace {

// Resumes the waiting caller once its entry has finished.
struct EntryFinished {
    std::shared_ptr<SerialTaskQueue::Entry>* entry;
    bool await_ready() const noexcept;
    void await_suspend(std::coroutine_handle<> handle) const noexcept;
    void await_resume() const noexcept { }
};

} // namespace

bool EntryFinished::await_ready() const noexcept
{
    return (*entry)->finished;
}

void EntryFinished::await_suspend(std::coroutine_handle<> handle) const noexcept
{
    (*entry)->continuation = handle;
}

QCoro::Task<> SerialTaskQueue::perform(Operation operation, MainThreadTask waiter)
{
    auto entry = std::make_shared<Entry>();
    entry->operation = std::move(operation);
    entry->waiter = waiter;
    m_entries.push_back(entry);
    // The queue lives while an operation of it waits, even when its owner lets go of it.
    const std::shared_ptr<SerialTaskQueue> keepAlive = shared_from_this();
    if (!m_running)
        startNext();
    co_await EntryFinished{&entry};
    if (entry->error)
        std::rethrow_exception(entry->error);
}

void SerialTaskQueue::startNext()
{
    if (m_entries.empty()) {
        m_running = false;
        return;
    }
    m_running = true;
    const std::shared_ptr<Entry> entry = m_entries.front();
    const std::weak_ptr<SerialTaskQueue> queue = weak_from_this();
    startMainThreadTask([entry, queue](MainThreadTask) -> QCoro::Task<> {
        // A waiter cancelled while waiting takes its queued operation with it; once running, the operation sees
        // its waiter's cancellation through the handle it is given.
        if (entry->waiter.isCancelled()) {
            entry->error = std::make_exception_ptr(OperationCancelled());
        } else {
            try {
                co_await entry->operation(entry->waiter);
            } catch (...) {
                entry->error = std::current_exception();
            }
        }
        entry->finished = true;
        if (const auto strong = queue.lock()) {
            strong->m_entries.pop_front();
            strong->startNext();
        }
        if (const std::coroutine_handle<> continuation = std::exchange(entry->continuation, {}))
            continuation.resume();
    });
}
