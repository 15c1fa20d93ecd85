/*
 * Tests both schedulers: one whose clock moves only when a test moves it, and one driven by Qt's
 * event loop. The first is checked for the order and moment at which bodies run. The second is
 * checked for running bodies later than the call, and for dropping them when it is destroyed.
 */
#include "runtime/MainThreadScheduler.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(ManualSchedulerTest, FiresInDueOrderAtTheDueMoment)
{
    ManualScheduler scheduler;
    QStringList fired;
    // The label is copied because the body runs after the call that made it; the list and the
    // scheduler outlive the bodies and are held by reference.
    const auto record = [&](const QString& label) {
        return [&, label] { fired << QStringLiteral("%1@%2").arg(label).arg(scheduler.now().count()); };
    };
    scheduler.schedule(300ms, record("c"));
    scheduler.schedule(100ms, record("a"));
    scheduler.schedule(100ms, record("b"));
    // Runs with the clock at 0, so the nested body is due at 50ms and still fires within the same
    // advance, ahead of those due at 100ms.
    scheduler.schedule(0ms, [&] {
        fired << "zero";
        scheduler.schedule(50ms, record("nested"));
    });
    scheduler.advance(200ms);
    EXPECT_EQ(fired, QStringList({"zero", "nested@50", "a@100", "b@100"}));
    EXPECT_EQ(scheduler.now(), 200ms);
    EXPECT_EQ(scheduler.pendingCount(), 1);

    fired.clear();
    // The clock jumps from 200ms to 700ms before anything runs, so the body due at 300ms sees 700.
    scheduler.stall(500ms);
    EXPECT_EQ(fired, QStringList({"c@700"})) << "a stalled clock fires late";
}

TEST(EventLoopSchedulerTest, FiresOnTheEventLoopAndDropsPendingTimersWithTheScheduler)
{
    int fired = 0;
    {
        EventLoopScheduler dropped;
        // Adds 100 so that a wrongly surviving timer would show in the final count of 1.
        dropped.schedule(0ms, [&] { fired += 100; });
    }
    EventLoopScheduler scheduler;
    scheduler.schedule(10ms, [&] { ++fired; });
    EXPECT_EQ(fired, 0) << "never during the call";
    QElapsedTimer waited;
    waited.start();
    while (fired == 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(fired, 1);
    EXPECT_GE(scheduler.now(), 10ms);
}

// What a pending body holds goes with the scheduler, before its timer would have fired.
TEST(EventLoopSchedulerTest, DestroysPendingBodiesWithTheScheduler)
{
    const auto held = std::make_shared<int>(0);
    {
        EventLoopScheduler scheduler;
        scheduler.schedule(0ms, [held] {});
        scheduler.schedule(10ms, [held] {});
        EXPECT_EQ(held.use_count(), 3);
    }
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace
