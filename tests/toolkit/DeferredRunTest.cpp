/*
 * Pins down when runWhenNoModalWindow lets a body run: on a half-second tick that finds no
 * application-modal window, and then once. A ManualScheduler moves time by hand, so each test
 * reads its counter just before and just after a tick. Some tests open real dialogs for the
 * default check to find, others pass a predicate that returns false so that windows play no part.
 */
#include "toolkit/DeferredRun.h"

#include "model/QuilvoError.h"
#include "toolkit/ScriptedAlertHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>

namespace {

using namespace std::chrono_literals;

TEST(DeferredRunTest, RunsAtTheFirstTickWithoutAModalWindow)
{
    ManualScheduler scheduler;
    int runs = 0;
    runWhenNoModalWindow(scheduler, [&] { ++runs; });
    scheduler.advance(499ms);
    EXPECT_EQ(runs, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(runs, 1);
    scheduler.advance(5s);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

TEST(DeferredRunTest, WaitsWhileAModalWindowIsOpen)
{
    ManualScheduler scheduler;
    int runs = 0;
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);

    // The 3 s cover six ticks that all find the dialog. Closing it runs nothing by itself; the
    // body waits for the next tick, 500 ms later.
    runWhenNoModalWindow(scheduler, [&] { ++runs; });
    scheduler.advance(3s);
    EXPECT_EQ(runs, 0);
    dialog.close();
    scheduler.advance(499ms);
    EXPECT_EQ(runs, 0);
    scheduler.advance(1ms);
    EXPECT_EQ(runs, 1) << "the tick after the window closed runs the body";
}

TEST(DeferredRunTest, ASheetOnOneWindowDoesNotHoldIt)
{
    ManualScheduler scheduler;
    int runs = 0;
    QWidget window;
    window.show();
    QDialog sheet(&window);
    // Window modality blocks only the parent window, so this visible sheet must not count as
    // application-modal.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    ASSERT_TRUE(sheet.isVisible());
    EXPECT_FALSE(hasApplicationModalWindow());

    runWhenNoModalWindow(scheduler, [&] { ++runs; });
    scheduler.advance(500ms);
    EXPECT_EQ(runs, 1);
}

TEST(DeferredRunTest, AHiddenApplicationModalWindowDoesNotHoldIt)
{
    QDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    EXPECT_TRUE(hasApplicationModalWindow());
    dialog.hide();
    EXPECT_FALSE(hasApplicationModalWindow());
}

TEST(DeferredRunTest, ALateTickSetsUpAnotherCheck)
{
    ManualScheduler scheduler;
    int runs = 0;
    runWhenNoModalWindow(scheduler, [&] { ++runs; }, [] { return false; });
    // The first check comes 600 ms after arming and is refused, which arms a fresh one. That one
    // comes after 599 ms, measured from the new arming, and is accepted.
    scheduler.stall(600ms);
    EXPECT_EQ(runs, 0) << "0.6 s after arming is too late";
    scheduler.stall(599ms);
    EXPECT_EQ(runs, 1) << "late, but within the tolerance";
}

TEST(DeferredRunTest, AFailingBodyIsPresentedAndNeverReachesTheTimer)
{
    // The body runs from a timer of the event loop, where nothing may be thrown.
    ScriptedAlertHost host;
    AlertHost::Replacement replacement(host);
    ManualScheduler scheduler;
    runWhenNoModalWindow(scheduler, [] { throw QuilvoError::failedOperation(QStringLiteral("read the crash reports")); },
                         [] { return false; });
    EXPECT_NO_THROW(scheduler.advance(500ms));
    ASSERT_EQ(host.shown().size(), 1);
    EXPECT_EQ(host.shown().front().alert.informativeText, QStringLiteral("Failed to read the crash reports."));
    EXPECT_EQ(scheduler.pendingCount(), 0) << "a body that failed has run; it is not tried again";
}

} // namespace
