#include "runtime/MainThreadTask.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>

struct MainThreadTask::State {
    // Read by work the task runs on other threads (a push's negotiation asks whether it was cancelled).
    std::atomic<bool> cancelled = false;
    bool finished = false;
};

void MainThreadTask::cancel() const
{
    m_state->cancelled = true;
}

bool MainThreadTask::isCancelled() const
{
    return m_state->cancelled;
}

bool MainThreadTask::isFinished() const
{
    return m_state->finished;
}

MainThreadTask MainThreadTask::detached()
{
    return MainThreadTask(std::make_shared<State>());
}

namespace {

// The operation is a parameter, so the coroutine frame owns it (and the captures of a lambda body) to the end.
QCoro::Task<> runOperation(std::function<QCoro::Task<>(MainThreadTask)> operation, MainThreadTask task,
                           std::function<void()> markFinished)
{
    try {
        co_await operation(task);
    } catch (...) {
        // Bodies handle their own errors; nothing may reach the event loop.
    }
    markFinished();
}

} // namespace

MainThreadTask startMainThreadTask(std::function<QCoro::Task<>(MainThreadTask)> operation)
{
    auto state = std::make_shared<MainThreadTask::State>();
    MainThreadTask task(state);
    QTimer::singleShot(0, QCoreApplication::instance(), [operation = std::move(operation), task, state]() mutable {
        runOperation(std::move(operation), task, [state] { state->finished = true; });
    });
    return task;
}
