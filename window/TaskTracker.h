#pragma once

#include "runtime/MainThreadTask.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// The user-visible background operations of one repository window, in the order they were started. Each runs as
/// a main-thread task; its record exists from the start until the operation has returned or thrown. Main thread
/// only. Running operations keep their tracker alive, so it is always held in a shared pointer.
class TaskTracker : public std::enable_shared_from_this<TaskTracker> {
public:
    struct Task {
        QUuid id;
        QString description;
        /// Only visible tasks are shown in the sidebar's strip.
        bool visible = true;
        /// Whether the strip offers to cancel it.
        bool userCancellable = false;
        /// Requests cancellation of the task's asynchronous task.
        std::function<void()> cancelTask;
        /// Whether cancellation has been requested.
        std::function<bool()> isTaskCancelledBlock;
    };

    /// The handle a running operation gets to change its own record later. It does nothing once the task has ended
    /// or the tracker is gone.
    class SetTaskProperties {
    public:
        SetTaskProperties(std::weak_ptr<TaskTracker> owner, QUuid taskID, MainThreadTask task);
        /// Sets the flags that are given, then tells the tracker's owner.
        void operator()(std::optional<bool> visible, std::optional<bool> userCancellable = std::nullopt) const;
        /// Whether the task has been asked to stop: the operation's cancellation check.
        bool isCancelled() const { return m_task.isCancelled(); }
        /// The task itself, to hand on to work that must see its cancellation.
        const MainThreadTask& task() const { return m_task; }
        const QUuid& taskID() const { return m_taskID; }

    private:
        std::weak_ptr<TaskTracker> m_owner;
        QUuid m_taskID;
        MainThreadTask m_task;
    };

    using Operation = std::function<QCoro::Task<>(SetTaskProperties)>;
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    static std::shared_ptr<TaskTracker> make() { return std::shared_ptr<TaskTracker>(new TaskTracker); }

    const std::vector<Task>& tasks() const { return m_tasks; }
    /// The first task with the id, or null.
    const Task* task(const QUuid& id) const;

    /// Called after every change of the list and of a task's flags.
    std::function<void()> onTasksDidChange;

    /// Records the task and tells the owner before the operation's first instruction runs, then runs the operation
    /// on the main thread. When it ends the record goes and the owner is told; an error then goes to `onError`,
    /// or is dropped without one.
    QUuid startTask(const QString& description, bool hidden, bool userCancellable, Operation operation,
                    ErrorHandler onError = {});

private:
    TaskTracker() = default;
    void notifyChange() const;
    void removeTask(const QUuid& id);

    std::vector<Task> m_tasks;
};
