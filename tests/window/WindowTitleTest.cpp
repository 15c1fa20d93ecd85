/*
 * Checks the window's title, its toolbar and the handing of the repository to the view's areas.
 * The title is the folder's name, followed by the number of changed files while the window is open
 * but not active. Most tests prepare the repository before openWindow, so the first title already
 * reflects it; a later change has to go through deliverChange. Only the tests about focus show the
 * window.
 */
#include "WindowTestSupport.h"

#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/SidebarViewController.h"

#include <QApplication>
#include <QFileInfo>
#include <QToolBar>

#include <gtest/gtest.h>

namespace {

class WindowTitleTest : public WindowTest {
protected:
    QString folderName() const { return QFileInfo(repository.path()).fileName(); }
    /// The title as the window shows it: the edited mark's place filled in or left out.
    QString shownTitle() const
    {
        // windowTitle() returns the text with Qt's "[*]" placeholder still in it, so a plain
        // comparison with the folder's name would fail.
        QString title = window->windowTitle();
        return title.replace(QStringLiteral("[*]"), window->isWindowModified() ? QStringLiteral("*") : QString());
    }
};

} // namespace

TEST_F(WindowTitleTest, BackgroundWindowCountsTheChangedFilesAndTheKeyWindowDoesNot)
{
    // One file is modified, one deleted and one untracked, and each counts once: 1 + 1 + 1 = 3.
    repository.commitFiles("A", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.removeFile("b.txt");
    repository.writeFile("c.txt", "new\n");
    openWindow();
    // The window has not been shown yet, so it counts as a background window.
    EXPECT_EQ(shownTitle(), folderName() + QStringLiteral(" \u2014 3 changed"));

    window->show();
    QApplication::setActiveWindow(window.get());
    // Activation arrives through the event loop, so the title is read only once the window reports
    // itself active.
    ASSERT_TRUE(runEventLoopUntil([&] { return window->isActiveWindow(); }));
    EXPECT_EQ(shownTitle(), folderName());
}

// The key window, closed, loses the focus as it goes: its title, seen no more, does not count the changed files.
TEST_F(WindowTitleTest, AClosedWindowDoesNotCountTheChangedFilesAsItLosesTheFocus)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.writeFile("a.txt", "changed\n");
    openWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(runEventLoopUntil([&] { return window->isActiveWindow(); }));

    window->close();
    // The window object outlives close(), so its title can still be read after the focus has gone.
    // A count here would read "1 changed".
    ASSERT_TRUE(runEventLoopUntil([&] { return !window->isActiveWindow(); }));
    EXPECT_EQ(shownTitle(), folderName());
}

// The window is inactive here, so a count would show: zero changes must leave out the suffix, not
// give "0 changed".
TEST_F(WindowTitleTest, CleanRepositoryHasNoSuffix)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    openWindow();
    EXPECT_EQ(shownTitle(), folderName());
}

TEST_F(WindowTitleTest, TitleFollowsChangesOfTheRepository)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    openWindow();
    // Written after the window opened on a clean repository, so the 1 can only come from an
    // update.
    repository.writeFile("a.txt", "changed\n");
    deliverChange(*model);
    EXPECT_EQ(shownTitle(), folderName() + QStringLiteral(" \u2014 1 changed"));
}

TEST_F(WindowTitleTest, ToolbarHoldsTheNavigationAndTheBranchPopUpAtLargeSize)
{
    repository.commitAll("A");
    openWindow();
    EXPECT_EQ(RepositoryWindowController::toolbarDefaultItemIdentifiers(),
              (QStringList{"navigate", "branchList", "sidebarTrackingSeparator", "pullPush"}));
    // Only direct children are listed, in child order, so the comparison below checks the order as
    // well. The filter drops widgets that the toolbar adds for itself.
    const QList<QWidget*> items = window->toolbar()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    QStringList names;
    for (QWidget* item : items) {
        if (RepositoryWindowController::toolbarDefaultItemIdentifiers().contains(item->objectName()))
            names.append(item->objectName());
    }
    // "pullPush" is among the default identifiers but is not expected as a direct child here.
    EXPECT_EQ(names, (QStringList{"navigate", "branchList", "sidebarTrackingSeparator"}));
    // The request for a small control must have no effect: the pop-up stays large.
    window->branchList()->setControlSize(ControlSize::small);
    EXPECT_EQ(window->branchList()->controlSize(), ControlSize::large);
    // Nothing has been visited yet, so there is nowhere to go back to.
    EXPECT_FALSE(window->navigationSegmentedControl()->isEnabled(RepositoryWindowController::navigationSegmentBack));
}

TEST_F(WindowTitleTest, TheViewHandsTheRepositoryToItsAreas)
{
    repository.commitAll("A");
    openWindow();
    // Locking the weak pointer and comparing shows that the timeline got this very model, not
    // another one on the same folder.
    EXPECT_EQ(timeline->repository.lock(), model);
    EXPECT_EQ(view().sidebarViewController()->timelineView(), timeline);
    EXPECT_EQ(view().widget(0), view().sidebarViewController());
    // A timeline installed later still gets the repository.
    auto* later = new FakeTimelineArea;
    view().setTimelineArea(later);
    EXPECT_EQ(later->repository.lock(), model);
    EXPECT_EQ(view().timelineViewController(), later);
}
