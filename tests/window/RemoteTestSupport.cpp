/*
 * Gives tests a window on a repository cloned from a test remote, with helpers to run commands,
 * wait for tasks and read back branches, upstreams and alerts. The clone is made on construction,
 * before a window is opened. Opening the window also hooks its task tracker, so tasks are noted as
 * they appear and can be checked after they have finished.
 */
#include "RemoteTestSupport.h"

#include "window/CommandRouter.h"

#include <algorithm>

RemoteWindowTest::RemoteWindowTest()
{
    remote.cloneInto(repository);
}

void RemoteWindowTest::openRemoteWindow()
{
    openWindow();
    const std::shared_ptr<TaskTracker> tracker = view().taskTracker();
    // The earlier callback is kept and called last, so the window still reacts to changes. The
    // tracker owns this callback, and a strong pointer inside it would keep the tracker alive for
    // good.
    tracker->onTasksDidChange = [this, tracker = std::weak_ptr<TaskTracker>(tracker), shown = tracker->onTasksDidChange] {
        if (const std::shared_ptr<TaskTracker> locked = tracker.lock()) {
            for (const TaskTracker::Task& task : locked->tasks()) {
                const QString entry = QStringLiteral("%1 (%2, %3)")
                                          .arg(task.description,
                                               task.visible ? QStringLiteral("visible") : QStringLiteral("hidden"),
                                               task.userCancellable ? QStringLiteral("cancellable")
                                                                    : QStringLiteral("not cancellable"));
                // Each description is recorded once, with the flags it had when first seen. The "
                // (" keeps "Push" from matching an entry for "Push tags".
                const bool known = std::any_of(seenTasks.begin(), seenTasks.end(), [&task](const QString& seen) {
                    return seen.startsWith(task.description + QStringLiteral(" ("));
                });
                if (!known)
                    seenTasks.append(entry);
                // Kept apart from the entries above because a task first seen hidden may become
                // visible later.
                if (task.visible && !visibleTasks.contains(task.description))
                    visibleTasks.append(task.description);
            }
        }
        if (shown)
            shown();
    };
}

bool RemoteWindowTest::perform(const char* command)
{
    return window->commandRouter()->perform(QByteArray(command));
}

bool RemoteWindowTest::waitForTasks(int timeoutMilliseconds)
{
    const std::shared_ptr<TaskTracker> tracker = view().taskTracker();
    // An idle tracker meets this condition at once, so the task has to be under way before the
    // wait begins.
    return runEventLoopUntil([&tracker] { return tracker->tasks().empty(); }, timeoutMilliseconds);
}

QString RemoteWindowTest::remoteTip(const QString& branch)
{
    const QString reference = QStringLiteral("refs/heads/") + branch;
    // Asking for the exit code first turns a missing branch into a null string. The full reference
    // name keeps a tag of the same name from matching.
    if (remote.bare().gitExitCode({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"), reference}) != 0)
        return QString();
    return remote.bare().revParse(reference);
}

QString RemoteWindowTest::upstreamOf(const QString& branch) const
{
    // A branch without an upstream makes git fail, which becomes a null string; otherwise the
    // result is a short name such as "origin/main".
    if (repository.gitExitCode({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), branch + QStringLiteral("@{upstream}")}) != 0)
        return QString();
    return repository.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), branch + QStringLiteral("@{upstream}")});
}

QStringList RemoteWindowTest::alertTexts() const
{
    QStringList texts;
    // Each alert adds two entries, message then informative text, so the second alert's message is
    // at index 2.
    for (const ScriptedAlertHost::Shown& shown : alerts.shown())
        texts << shown.alert.messageText << shown.alert.informativeText;
    return texts;
}
