/*
 * Keeps the list of running operations and tells its owner about changes through one callback.
 * startTask enqueues a main-thread task and adds its record; the operation can change that record
 * through its handle, and the record is removed when the operation ends, whether it returned or
 * threw.
 */
#include "window/TaskTracker.h"

#include <algorithm>

TaskTracker::SetTaskProperties::SetTaskProperties(std::weak_ptr<TaskTracker> owner, QUuid taskID, MainThreadTask task)
    : m_owner(std::move(owner))
    , m_taskID(std::move(taskID))
    , m_task(std::move(task))
{
}

void TaskTracker::SetTaskProperties::operator()(std::optional<bool> visible, std::optional<bool> userCancellable) const
{
    const std::shared_ptr<TaskTracker> owner = m_owner.lock();
    if (!owner)
        return;
    // Looked up by id at each call, since the vector may have moved or dropped its records since
    // the handle was made.
    const auto record = std::find_if(owner->m_tasks.begin(), owner->m_tasks.end(),
                                     [this](const Task& task) { return task.id == m_taskID; });
    if (record == owner->m_tasks.end())
        return;
    if (visible)
        record->visible = *visible;
    if (userCancellable)
        record->userCancellable = *userCancellable;
    owner->notifyChange();
}

// The pointer is good only until the list next changes, because adding or removing a task may move
// the records.
const TaskTracker::Task* TaskTracker::task(const QUuid& id) const
{
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&id](const Task& task) { return task.id == id; });
    return found == m_tasks.end() ? nullptr : &*found;
}

QUuid TaskTracker::startTask(const QString& description, bool hidden, bool userCancellable, Operation operation,
                             ErrorHandler onError)
{
    const QUuid id = QUuid::createUuid();
    // Only enqueued here: the record below is in place, and the owner told, before the body runs.
    const MainThreadTask started = startMainThreadTask(
        [tracker = shared_from_this(), id, operation = std::move(operation),
         onError = std::move(onError)](MainThreadTask task) -> QCoro::Task<> {
            const SetTaskProperties handle(tracker, id, task);
            std::exception_ptr error;
            try {
                co_await operation(handle);
            } catch (...) {
                // Held until the record is gone, so that `onError` sees a list without the failed
                // task.
                error = std::current_exception();
            }
            tracker->removeTask(id);
            if (error && onError)
                onError(error);
        });
    // Both callbacks hold their own copy of the task handle, so they do not depend on this call's
    // locals.
    m_tasks.push_back(Task{id, description, !hidden, userCancellable, [started] { started.cancel(); },
                           [started] { return started.isCancelled(); }});
    notifyChange();
    return id;
}

void TaskTracker::notifyChange() const
{
    if (onTasksDidChange)
        onTasksDidChange();
}

void TaskTracker::removeTask(const QUuid& id)
{
    const auto found = std::find_if(m_tasks.begin(), m_tasks.end(), [&id](const Task& task) { return task.id == id; });
    if (found != m_tasks.end())
        m_tasks.erase(found);
    notifyChange();
}
