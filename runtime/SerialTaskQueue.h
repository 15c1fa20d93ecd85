#pragma once

#include "runtime/MainThreadTask.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <exception>
#include <functional>
#include <memory>

/// A first-in, first-out queue of asynchronous operations on the main thread: an operation starts only after every
/// operation added before it has finished, successfully or not. Main thread only.
class SerialTaskQueue : public std::enable_shared_from_this<SerialTaskQueue> {
public:
    using Operation = std::function<QCoro::Task<>(MainThreadTask)>;

    static std::shared_ptr<SerialTaskQueue> make() { return std::shared_ptr<SerialTaskQueue>(new SerialTaskQueue); }

    /// Adds the operation and waits until it has run, then returns or throws what it threw. The operation is given
    /// `waiter` as its handle, so the caller's cancellation reaches it and no other operation. When `waiter` is
    /// cancelled before the operation's turn, the operation does not start and the wait throws OperationCancelled.
    QCoro::Task<> perform(Operation operation, MainThreadTask waiter);

    /// Thrown by `perform` for an operation cancelled before its turn.
    struct OperationCancelled : std::exception {
        const char* what() const noexcept override { return "The operation was cancelled before it started."; }
    };

    /// Operations added and not yet finished, the running one included.
    qsizetype pendingCount() const { return qsizetype(m_entries.size()); }

    /// One added operation and its outcome; opaque outside the queue.
    struct Entry;

private:
    SerialTaskQueue() = default;
    void startNext();

    std::deque<std::shared_ptr<Entry>> m_entries;
    bool m_running = false;
};
