/*
 * Checks the strip at the bottom of the sidebar that shows a running task, first alone and then
 * driven by a repository view. The first group passes ready-made task records to setTrackedTask
 * and looks at position, animation, text and cancel button. The second starts real tasks on the
 * view's tracker, whose change callback updates the sidebar. Those operations run on the event
 * loop until the test sets their released flag, and a test should let them end before it returns.
 */
#include "WindowTestSupport.h"

#include "window/SidebarViewController.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Builds a visible task record that no tracker knows. Cancelling it does nothing, and its
// cancelled state is fixed by the argument, so the button's states can be tested without running
// anything.
TaskTracker::Task task(const QString& description, bool userCancellable, bool cancelled = false)
{
    return TaskTracker::Task{QUuid::createUuid(), description, true, userCancellable, [] {},
                             [cancelled] { return cancelled; }};
}

/// A task that runs until the test lets it end.
struct HeldTask {
    bool released = false;
    // The returned lambda captures this, so the HeldTask must outlive the operation. It ignores
    // cancellation and ends when released is set.
    TaskTracker::Operation operation()
    {
        return [this](TaskTracker::SetTaskProperties) -> QCoro::Task<> {
            while (!released)
                co_await QCoro::sleepFor(2ms);
        };
    }
};

class SidebarTaskStripTest : public ::testing::Test {
protected:
    // A fixed size gives the strip a known place to slide in from.
    SidebarTaskStripTest() { sidebar.resize(300, 500); }
    SidebarViewController sidebar;
};

} // namespace

TEST_F(SidebarTaskStripTest, SlidesInOnItsCurveAndOutLinearlyKeepingItsText)
{
    sidebar.setTrackedTask(std::nullopt, false);
    // The constant is the strip's distance from the sidebar's bottom edge, negative when below it.
    // For a strip 40 high it is -40 and the top lies at 500, just out of sight; at 0 the strip
    // spans 460 to 499.
    const qreal hidden = -qreal(sidebar.taskView()->height());
    EXPECT_EQ(sidebar.taskBottomConstant(), hidden);
    EXPECT_EQ(sidebar.taskView()->geometry().top(), sidebar.height());

    sidebar.setTrackedTask(task(QStringLiteral("Fetching from remotes"), false), true);
    ASSERT_TRUE(sidebar.taskAnimation());
    EXPECT_EQ(sidebar.taskAnimation()->duration(), 250);
    EXPECT_EQ(sidebar.taskAnimation()->easingCurve(), SidebarViewController::showTimingFunction());
    // An ease-out: halfway through the time, about 73 percent of the distance is covered.
    EXPECT_NEAR(SidebarViewController::showTimingFunction().valueForProgress(0.5), 0.734, 0.005);
    EXPECT_EQ(sidebar.taskAnimation()->endValue().toReal(), 0.0);
    ASSERT_TRUE(runEventLoopUntil([&] { return sidebar.taskBottomConstant() == 0.0; }));
    // QRect::bottom() is the last row inside the rectangle, hence the - 1.
    EXPECT_EQ(sidebar.taskView()->geometry().bottom(), sidebar.height() - 1);

    sidebar.setTrackedTask(std::nullopt, true);
    ASSERT_TRUE(sidebar.taskAnimation());
    EXPECT_EQ(sidebar.taskAnimation()->duration(), 150);
    EXPECT_EQ(sidebar.taskAnimation()->easingCurve().type(), QEasingCurve::Linear);
    // The tracked task is already gone, but the text must stay while the strip slides out, or it
    // would leave the screen blank.
    EXPECT_EQ(sidebar.taskDescriptionLabel()->text(), "Fetching from remotes");
    ASSERT_TRUE(runEventLoopUntil([&] { return sidebar.taskBottomConstant() == hidden; }));
    EXPECT_EQ(sidebar.taskDescriptionLabel()->text(), "Fetching from remotes");
    EXPECT_TRUE(sidebar.taskProgressIndicator()->isAnimating());
}

TEST_F(SidebarTaskStripTest, CancelButtonIsEnabledOnlyForACancellableTaskNotYetCancelled)
{
    sidebar.setTrackedTask(task(QStringLiteral("Fetching from remotes"), false), false);
    EXPECT_FALSE(sidebar.taskCancelButton()->isEnabled());
    sidebar.setTrackedTask(task(QStringLiteral("Pushing “main”"), true), false);
    EXPECT_TRUE(sidebar.taskCancelButton()->isEnabled());
    // Cancellable but already cancelled: a second request would have no effect, so the button is
    // off.
    sidebar.setTrackedTask(task(QStringLiteral("Pushing “main”"), true, true), false);
    EXPECT_FALSE(sidebar.taskCancelButton()->isEnabled());
}

TEST_F(SidebarTaskStripTest, CancelButtonAsksTheOwnerToCancelTheShownTask)
{
    std::optional<QUuid> cancelled;
    // The sidebar does not cancel anything itself; it passes the id of the shown task to this
    // callback.
    sidebar.onCancelTrackedTask = [&](const QUuid& id) { cancelled = id; };
    const TaskTracker::Task shown = task(QStringLiteral("Pushing “main”"), true);
    sidebar.setTrackedTask(shown, false);
    sidebar.taskCancelButton()->click();
    EXPECT_EQ(cancelled, shown.id);
}

// The strip as the repository view drives it from its tracker.
class TaskDisplayTest : public ::testing::Test {
protected:
    // sidebar is a reference into this view, so the view has to be declared first.
    RepositoryViewController view;
    SidebarViewController& sidebar = *view.sidebarViewController();
    HeldTask held;
};

TEST_F(TaskDisplayTest, HiddenTaskIsShownOnlyOnceItAsksAndNeverWhenItEndsFirst)
{
    bool endedHidden = false;
    // The first flag starts the task hidden, the second makes it cancellable by the user. This one
    // ends without asking to be shown, so the strip must never take up its text.
    view.taskTracker()->startTask(QStringLiteral("Pulling “main”"), true, true,
                                  [&endedHidden](TaskTracker::SetTaskProperties) -> QCoro::Task<> {
                                      co_await QCoro::sleepFor(1ms);
                                      endedHidden = true;
                                  });
    EXPECT_FALSE(sidebar.trackedTask());
    ASSERT_TRUE(runEventLoopUntil([&] { return endedHidden && view.taskTracker()->tasks().empty(); }));
    EXPECT_FALSE(sidebar.trackedTask());
    EXPECT_TRUE(sidebar.taskDescriptionLabel()->text().isEmpty());

    bool shown = false;
    view.taskTracker()->startTask(QStringLiteral("Pulling “develop”"), true, true,
                                  [this, &shown](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
                                      handle(true);
                                      shown = true;
                                      // The lambda from operation() is a temporary, but it lives
                                      // until the whole co_await expression is done, so it is
                                      // still there while the task is suspended.
                                      co_await held.operation()(handle);
                                  });
    ASSERT_TRUE(runEventLoopUntil([&] { return shown; }));
    ASSERT_TRUE(sidebar.trackedTask());
    EXPECT_EQ(sidebar.taskDescriptionLabel()->text(), "Pulling “develop”");
    held.released = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return !sidebar.trackedTask(); }));
}

TEST_F(TaskDisplayTest, SecondVisibleTaskFollowsTheFirstWithoutHidingInBetween)
{
    HeldTask second;
    view.taskTracker()->startTask(QStringLiteral("Fetching from remotes"), false, false, held.operation());
    view.taskTracker()->startTask(QStringLiteral("Pushing “main”"), false, true, second.operation());
    // The task that started first keeps the strip although a second visible one is running.
    EXPECT_EQ(sidebar.taskDescriptionLabel()->text(), "Fetching from remotes");

    int hides = 0;
    // The view's own callback is wrapped and called first, because it is what updates the sidebar.
    // The count then sees the strip's state after each change.
    view.taskTracker()->onTasksDidChange = [&, previous = view.taskTracker()->onTasksDidChange] {
        previous();
        hides += sidebar.trackedTask() ? 0 : 1;
    };
    held.released = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return view.taskTracker()->tasks().size() == 1; }));
    // The end of the first task moves the strip straight on to the second, so no change left it
    // without a task. The end of the second makes the count 1.
    EXPECT_EQ(hides, 0);
    EXPECT_EQ(sidebar.taskDescriptionLabel()->text(), "Pushing “main”");
    second.released = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return view.taskTracker()->tasks().empty(); }));
    EXPECT_EQ(hides, 1);
}

TEST_F(TaskDisplayTest, CancelFromTheStripDisablesTheButtonAndKeepsTheTextUntilTheTaskEnds)
{
    const QUuid id = view.taskTracker()->startTask(QStringLiteral("Pushing “main”"), false, true, held.operation());
    EXPECT_TRUE(sidebar.taskCancelButton()->isEnabled());
    sidebar.taskCancelButton()->click();

    // The held operation ignores the request, so the record remains, marked as cancelled, and the
    // strip goes on showing it.
    EXPECT_TRUE(view.taskTracker()->task(id)->isTaskCancelledBlock());
    EXPECT_FALSE(sidebar.taskCancelButton()->isEnabled());
    EXPECT_EQ(sidebar.taskDescriptionLabel()->text(), "Pushing “main”");
    held.released = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return view.taskTracker()->tasks().empty(); }));
}

TEST_F(TaskDisplayTest, CancelFromTheStripIgnoresTheCancellableFlag)
{
    const QUuid id = view.taskTracker()->startTask(QStringLiteral("Fetching from remotes"), false, false,
                                                   held.operation());
    // The button is disabled for this task, so the callback is called directly. The flag governs
    // the button, not the tracker's ability to cancel.
    sidebar.onCancelTrackedTask(id);
    EXPECT_TRUE(view.taskTracker()->task(id)->isTaskCancelledBlock());
    held.released = true;
    ASSERT_TRUE(runEventLoopUntil([&] { return view.taskTracker()->tasks().empty(); }));
}
