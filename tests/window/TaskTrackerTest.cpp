/*
 * Checks how the tracker keeps its task records, reports changes to its owner and treats
 * cancellation, errors and late use of a task's handle. Starting a task adds the record and calls
 * onTasksDidChange at once, while the body runs later on the event loop. The record goes when the
 * operation ends, not when it is cancelled. Gates hold operations open, so a test can look at the
 * tracker in between and then release them.
 */
#include "tests/window/EventLoopSupport.h"

#include "window/TaskTracker.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

using namespace std::chrono_literals;

namespace {

/// An operation that waits until the test releases it.
struct Gate {
    // Polled by wait() on the same thread, so a plain bool is enough. Operations hold the gate
    // through a shared pointer or, for a local one, must not outlive it.
    bool open = false;
    QCoro::Task<> wait() const
    {
        while (!open)
            co_await QCoro::sleepFor(5ms);
    }
};

// Keeps the tracker's own order, so a comparison also checks the order in which the records are
// stored.
QStringList descriptions(const TaskTracker& tracker)
{
    QStringList result;
    for (const TaskTracker::Task& task : tracker.tasks())
        result.append(task.description);
    return result;
}

} // namespace

TEST(TaskTrackerTest, RecordsTasksInStartOrderAndTellsTheOwnerBeforeTheBodyRuns)
{
    const auto tracker = TaskTracker::make();
    QStringList events;
    // Notes the number of records at the moment of the call: "changed 1" after the first start
    // shows that the record is already in place when the owner is told.
    tracker->onTasksDidChange = [&] { events.append(QStringLiteral("changed %1").arg(tracker->tasks().size())); };
    auto gate = std::make_shared<Gate>();
    const auto operation = [&events, gate](const QString& name) {
        // name is copied into the inner lambda, because the outer parameter is gone by the time
        // the body runs.
        return [&events, gate, name](TaskTracker::SetTaskProperties) -> QCoro::Task<> {
            events.append(QStringLiteral("body ") + name);
            co_await gate->wait();
        };
    };
    const QUuid first = tracker->startTask(QStringLiteral("Fetching from remotes"), false, false, operation("fetch"));
    const QUuid second = tracker->startTask(QStringLiteral("Pushing “main”"), false, true, operation("push"));

    EXPECT_NE(first, second);
    EXPECT_EQ(descriptions(*tracker), (QStringList{"Fetching from remotes", "Pushing “main”"}));
    // Both records and both change calls come before either body starts.
    EXPECT_EQ(events, (QStringList{"changed 1", "changed 2"}));
    // Two change calls plus two bodies make four events. The closed gate keeps both tasks from
    // ending and adding more.
    ASSERT_TRUE(runEventLoopUntil([&] { return events.size() == 4; }));
    EXPECT_EQ(events.mid(2), (QStringList{"body fetch", "body push"}));

    gate->open = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return tracker->tasks().empty(); }));
    // Both tasks end through the same gate, yet their records go one by one, with a call after
    // each removal: 2 to 1, then 1 to 0.
    EXPECT_EQ(events.mid(4), (QStringList{"changed 1", "changed 0"}));
}

TEST(TaskTrackerTest, CancelledTaskKeepsItsRecordUntilItsOperationEnds)
{
    const auto tracker = TaskTracker::make();
    auto gate = std::make_shared<Gate>();
    bool sawCancellation = false;
    const QUuid id = tracker->startTask(QStringLiteral("Pulling “main”"), true, true,
                                        [gate, &sawCancellation](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
                                            // Waits for the gate without looking at cancellation,
                                            // so the task goes on after cancelTask() until the
                                            // gate opens.
                                            co_await gate->wait();
                                            sawCancellation = handle.isCancelled();
                                        });
    const TaskTracker::Task* task = tracker->task(id);
    ASSERT_TRUE(task);
    EXPECT_FALSE(task->isTaskCancelledBlock());
    task->cancelTask();
    // The condition is never met, so this just runs the event loop for 50 ms. A tracker that
    // dropped cancelled records early would have time to do so here.
    runEventLoopUntil([] { return false; }, 50);

    ASSERT_TRUE(tracker->task(id));
    // The record is looked up again after the event loop ran, instead of relying on the pointer
    // taken before.
    EXPECT_TRUE(tracker->task(id)->isTaskCancelledBlock());
    gate->open = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return tracker->tasks().empty(); }));
    EXPECT_TRUE(sawCancellation);
}

TEST(TaskTrackerTest, ErrorsGoToTheHandlerOrAreDroppedAndTheRecordGoesEitherWay)
{
    const auto tracker = TaskTracker::make();
    QStringList handled;
    const auto failing = [](TaskTracker::SetTaskProperties) -> QCoro::Task<> {
        // The sleep makes the operation fail after it has been suspended, so the error comes out
        // of the event loop and not out of startTask.
        co_await QCoro::sleepFor(1ms);
        throw std::runtime_error("remote hung up");
    };
    tracker->startTask(QStringLiteral("with handler"), false, false, failing, [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& exception) {
            handled.append(QString::fromUtf8(exception.what()));
        }
    });
    // Started without a handler: its error must neither escape nor keep the record from being
    // removed.
    tracker->startTask(QStringLiteral("without handler"), false, false, failing);

    ASSERT_TRUE(runEventLoopUntil([&] { return tracker->tasks().empty(); }));
    // One entry for two failures, since just the first task had a handler.
    EXPECT_EQ(handled, QStringList{"remote hung up"});
}

TEST(TaskTrackerTest, HandleChangesItsOwnRecordOnlyWhileTheTaskRuns)
{
    const auto tracker = TaskTracker::make();
    int changes = 0;
    tracker->onTasksDidChange = [&] { ++changes; };
    auto gate = std::make_shared<Gate>();
    // Carries the handle out of the operation, so the test can use it both during the task and
    // after its end.
    std::optional<TaskTracker::SetTaskProperties> kept;
    const QUuid id = tracker->startTask(QStringLiteral("Pulling “main”"), true, true,
                                        [gate, &kept](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
                                            kept = handle;
                                            handle(true);
                                            co_await gate->wait();
                                        });
    ASSERT_TRUE(runEventLoopUntil([&] { return kept.has_value(); }));
    EXPECT_TRUE(tracker->task(id)->visible);
    EXPECT_TRUE(tracker->task(id)->userCancellable);
    (*kept)(std::nullopt, false);
    // The arguments are visibility and user cancellability. An empty optional leaves its property
    // alone, so visible is still true below.
    EXPECT_FALSE(tracker->task(id)->userCancellable);
    EXPECT_TRUE(tracker->task(id)->visible);

    gate->open = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return tracker->tasks().empty(); }));
    // Taken after the record is gone, so the difference shows whether the late call still reaches
    // the owner.
    const int changesAtEnd = changes;
    (*kept)(false, true);
    EXPECT_EQ(changes, changesAtEnd);
}

// The handle of an operation that ended, once its owner let the tracker go: invoking it neither keeps nor brings
// back the tracker, and tells the former owner nothing.
TEST(TaskTrackerTest, HandleOfAGoneTrackerDoesNothing)
{
    auto tracker = TaskTracker::make();
    // Shared with the callback, so the count stays valid for whichever of the two lives longer.
    const auto changes = std::make_shared<int>(0);
    tracker->onTasksDidChange = [changes] { ++*changes; };
    std::optional<TaskTracker::SetTaskProperties> handle;
    auto gate = std::make_shared<Gate>();
    tracker->startTask(QStringLiteral("Pulling"), true, true,
                       [&handle, gate](TaskTracker::SetTaskProperties properties) -> QCoro::Task<> {
                           handle.emplace(properties);
                           co_await gate->wait();
                       });
    ASSERT_TRUE(runEventLoopUntil([&] { return handle.has_value(); }));
    gate->open = true;
    // A running operation keeps its tracker alive, so it has to end before the reset below can
    // show whether the handle does too.
    ASSERT_TRUE(runEventLoopUntil([&] { return tracker->tasks().empty(); }));
    // Watches the tracker without owning it; expired() turns true when the last owner is gone.
    const std::weak_ptr<TaskTracker> gone = tracker;
    tracker.reset();
    ASSERT_TRUE(runEventLoopUntil([&] { return gone.expired(); })) << "the handle keeps its tracker alive";

    const int changesBefore = *changes;
    (*handle)(true, true);
    EXPECT_EQ(*changes, changesBefore) << "the former owner was told of a change";
    EXPECT_TRUE(gone.expired()) << "the handle brought its tracker back";
}

TEST(TaskTrackerTest, RunningOperationKeepsItsTrackerAlive)
{
    auto tracker = TaskTracker::make();
    const std::weak_ptr<TaskTracker> watched = tracker;
    auto gate = std::make_shared<Gate>();
    tracker->startTask(QStringLiteral("Fetching from remotes"), false, false,
                       [gate](TaskTracker::SetTaskProperties) -> QCoro::Task<> { co_await gate->wait(); });
    // Gives up the test's own reference while the gate is closed. The tracker is still there on
    // the next line because the operation holds it.
    tracker.reset();
    EXPECT_FALSE(watched.expired());
    gate->open = true;
    // Once the operation ends, its hold goes as well and the tracker is destroyed, so no cycle
    // keeps it alive.
    ASSERT_TRUE(runEventLoopUntil([&] { return watched.expired(); }));
}
