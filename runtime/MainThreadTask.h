#pragma once

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

/// The handle of an asynchronous task bound to the main thread: cancellation is only requested and queried, and
/// the task's own body notices it where it checks. Copies share one task.
class MainThreadTask {
public:
    /// Asks the task to stop at its next cancellation check; the task runs on until its body returns.
    void cancel() const;
    /// Safe to ask from any thread.
    bool isCancelled() const;
    /// Whether the body has returned or thrown.
    bool isFinished() const;
    /// A task whose cancellation can be requested but that runs nothing, for work started another way.
    static MainThreadTask detached();

private:
    struct State;
    friend MainThreadTask startMainThreadTask(std::function<QCoro::Task<>(MainThreadTask)> operation);
    explicit MainThreadTask(std::shared_ptr<State> state) : m_state(std::move(state)) { }
    std::shared_ptr<State> m_state;
};

/// Starts a task whose body runs on the main thread once the event loop is free; the caller goes on at once, so
/// whatever it does before returning to the event loop happens before the body's first instruction. The body gets
/// the task's own handle and must handle its errors: an error that escapes it is dropped. The body (with its
/// captures) is kept alive until it has finished.
MainThreadTask startMainThreadTask(std::function<QCoro::Task<>(MainThreadTask)> operation);
