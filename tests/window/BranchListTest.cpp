/*
 * Checks the branches a repository window offers, both as the computed content and as the rows of
 * its pop-up. A test shapes a repository with git commands, opens the window and compares the list
 * as text. Changes made after opening happen outside the window, so they are followed by
 * deliverChange before the pop-up is examined. The last tests check that updating in place equals
 * building afresh, and that keys and the wheel on the closed pop-up leave the checked-out branch
 * alone.
 */
#include "WindowTestSupport.h"

#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/BranchList.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

/// The items as text: titles, "---" for separators, "(disabled)" and the symbol's name where there is one.
QStringList describe(const BranchListContent& content)
{
    QStringList lines;
    for (const BranchListItem& item : content.items) {
        // A separator is described by its kind alone, so it skips the title and the marks.
        if (item.kind == BranchListItem::Kind::separator) {
            lines.append(QStringLiteral("---"));
            continue;
        }
        QString line = item.title;
        if (!item.enabled)
            line += QStringLiteral(" (disabled)");
        if (!item.symbolName.isEmpty())
            line += QStringLiteral(" [") + item.symbolName + QStringLiteral("]");
        lines.append(line);
    }
    return lines;
}

class BranchListTest : public WindowTest {
protected:
    // A second repository that serves as the remote; as a member it lives as long as the test
    // does.
    TemporaryRepository origin{QStringLiteral("main"), true};

    void branchesWithRemote() { makeBranchesWithRemote(repository, origin); }
};

} // namespace

TEST_F(BranchListTest, ListsWellKnownBranchesThenOtherBranchesThenUntrackedRemoteBranches)
{
    branchesWithRemote();
    openWindow();
    const BranchListContent& content = window->branchListContent();
    // The groups are divided by three separators that stay even when a group is empty. The place
    // between the first two belongs to the detached head, so on a branch they stand side by side.
    // origin/feature is disabled because a local "feature" exists that does not track it.
    EXPECT_EQ(describe(content), (QStringList{"main", "develop", "---", "---", "feature", "---",
                                              "origin/extra [plus.circle.fill]",
                                              "origin/feature (disabled) [plus.circle.fill]"}));
    ASSERT_TRUE(content.selectedIndex);
    EXPECT_EQ(content.items[*content.selectedIndex].title, "main");
    EXPECT_TRUE(content.toolTip.isEmpty());
    // Counting separators, index 6 is origin/extra: main 0, develop 1, two separators, feature 4,
    // a separator, then this one.
    const BranchListItem& remote = content.items[6];
    ASSERT_TRUE(remote.remoteBranch);
    EXPECT_EQ(remote.remoteBranch->name, "extra");
    EXPECT_EQ(remote.remoteBranch->remoteName, "origin");

    // The pop-up shows the same, with the head selected and the taken name disabled.
    AlwaysLargePopupButton& popup = *window->branchList();
    EXPECT_EQ(popup.currentText(), "main");
    // Separators take up rows too, so a row number in the pop-up equals the item's index in the
    // content.
    EXPECT_EQ(popup.count(), 8);
    const auto* model = qobject_cast<QStandardItemModel*>(popup.model());
    ASSERT_TRUE(model);
    EXPECT_FALSE(model->item(7)->isEnabled());
    EXPECT_TRUE(model->item(6)->isEnabled());
}

TEST_F(BranchListTest, RemoteBranchTrackedByALocalBranchIsNotListed)
{
    branchesWithRemote();
    // With the upstream set, origin/feature disappears from the list instead of being shown
    // disabled.
    repository.git({"branch", "-q", "--set-upstream-to=origin/feature", "feature"});
    openWindow();
    EXPECT_EQ(describe(window->branchListContent()),
              (QStringList{"main", "develop", "---", "---", "feature", "---", "origin/extra [plus.circle.fill]"}));
}

TEST_F(BranchListTest, CentralBranchComesFirstWhateverTheListOrder)
{
    // Git can't create the further branches until there is a commit for them to point at.
    repository.commitAll("A");
    repository.git({"branch", "dev"});
    repository.git({"branch", "gh-pages"});
    repository.git({"branch", "master"});
    openWindow();
    // By name, dev and gh-pages would come before main; main is still first, and the others keep
    // their order behind it.
    EXPECT_EQ(describe(window->branchListContent()),
              (QStringList{"main", "dev", "gh-pages", "master", "---", "---", "---"}));
}

TEST_F(BranchListTest, DetachedHeadHasItsOwnSelectedItemAndAWarningToolTip)
{
    repository.commitAll("A");
    repository.git({"branch", "feature"});
    repository.git({"checkout", "-q", "--detach"});
    openWindow();
    const BranchListContent& content = window->branchListContent();
    EXPECT_EQ(describe(content), (QStringList{"main", "---", "Detached head [text.slash]", "---", "feature", "---"}));
    ASSERT_TRUE(content.selectedIndex);
    // main is 0 and the first separator 1, so the detached head sits at 2, in the place that is
    // empty while a branch is checked out.
    EXPECT_EQ(*content.selectedIndex, 2u);
    EXPECT_FALSE(content.items[2].localBranch);
    EXPECT_EQ(content.toolTip, "You are not on any branch.\nCommit creations and edits will be discarded once you "
                               "switch to another head.");
    EXPECT_EQ(window->branchList()->toolTip(), content.toolTip);
    EXPECT_EQ(window->branchList()->currentText(), "Detached head");
}

TEST_F(BranchListTest, UnbornBranchIsTheOnlyBranchItem)
{
    // With no commit yet, this only changes the name HEAD points to; no branch reference exists
    // that a listing could find.
    repository.git({"checkout", "-q", "-b", "first"});
    openWindow();
    const BranchListContent& content = window->branchListContent();
    EXPECT_EQ(describe(content), (QStringList{"---", "---", "---", "first"}));
    EXPECT_EQ(content.selectedIndex, 3u);
    EXPECT_EQ(window->branchList()->currentText(), "first");
}

TEST_F(BranchListTest, FollowsHEADWhenTheRepositoryChanges)
{
    repository.commitAll("A");
    repository.git({"branch", "feature"});
    openWindow();
    repository.git({"checkout", "-q", "feature"});
    deliverChange(*model);
    EXPECT_EQ(window->branchList()->currentText(), "feature");
}

namespace {

/// Each row of the pop-up: its text, whether it is enabled, has a symbol, and which item it stands for.
QStringList rowsOf(AlwaysLargePopupButton& popup)
{
    // Whether a single row is enabled is known to the item model, not to the combo box, hence the
    // cast.
    const auto* model = qobject_cast<QStandardItemModel*>(popup.model());
    QStringList rows;
    for (int row = 0; row < popup.count(); ++row) {
        // The call with several arguments replaces all places in one pass, so a percent sign in a
        // branch name is not taken for a placeholder.
        rows.append(QStringLiteral("%1|%2|%3|%4")
                        .arg(popup.itemText(row), model && model->item(row)->isEnabled() ? "enabled" : "disabled",
                             popup.itemIcon(row).isNull() ? "" : "symbol", popup.itemData(row).toString()));
    }
    rows.append(QStringLiteral("current: ") + popup.currentText());
    return rows;
}

} // namespace

// The pop-up is updated where its items changed: after each change it shows what a window opened afresh shows.
TEST_F(BranchListTest, PopUpUpdatedInPlaceShowsWhatAFreshWindowShows)
{
    repository.commitFiles("one", {{"file", "1"}});
    repository.commitFiles("two", {{"file", "2"}});
    repository.commitFiles("three", {{"file", "3"}});
    branchesWithRemote();
    openWindow();
    // The fresh window shares the model but builds its rows from nothing, which makes it the
    // reference for the updated one. The trace names the step in a failure, as all steps fail on
    // the same lines.
    const auto expectAsFresh = [&](const char* step) {
        SCOPED_TRACE(step);
        RepositoryWindowController fresh;
        fresh.repositoryViewController()->setTimelineArea(new FakeTimelineArea);
        fresh.setDocument({QUrl::fromLocalFile(repository.path()), model, {}});
        EXPECT_EQ(rowsOf(*window->branchList()), rowsOf(*fresh.branchList()));
        EXPECT_EQ(window->branchList()->toolTip(), fresh.branchList()->toolTip());
    };
    expectAsFresh("opened");

    // Each step continues from the rows the previous one left, so the order matters: an upstream
    // must be set before it can be unset.
    pauseOnConflict("three", "one");
    expectAsFresh("paused");
    model->abortRewrite();
    deliverChange(*model);
    expectAsFresh("aborted");
    // The titles stay the same while the branch's target changes. Git refuses to force a branch
    // that is checked out, so this has to come before the checkout of feature.
    repository.git({"branch", "-f", "feature", "HEAD~1"});
    deliverChange(*model);
    expectAsFresh("branch moved");
    repository.git({"branch", "-q", "--set-upstream-to=origin/feature", "feature"});
    deliverChange(*model);
    expectAsFresh("upstream set");
    repository.git({"branch", "-q", "--unset-upstream", "feature"});
    deliverChange(*model);
    expectAsFresh("upstream unset");
    repository.git({"checkout", "-q", "feature"});
    deliverChange(*model);
    expectAsFresh("other branch checked out");
    repository.git({"checkout", "-q", "--detach"});
    deliverChange(*model);
    expectAsFresh("detached");
    repository.git({"checkout", "-q", "main"});
    repository.git({"branch", "-q", "-D", "develop"});
    deliverChange(*model);
    expectAsFresh("branch deleted");
}

// The window opens with the timeline focused, and no key pressed on the closed branch pop-up switches branches:
// the arrows open its list, the other keys and the wheel do nothing.
TEST_F(BranchListTest, TheWindowOpensWithTheTimelineFocusedAndNoKeyOnTheClosedPopUpSwitchesBranches)
{
    branchesWithRemote();
    openWindow();
    window->show();
    window->activateWindow();
    // Without an active window there is no focus widget, and the next check would fail for the
    // wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    EXPECT_EQ(QApplication::focusWidget(), timeline);

    AlwaysLargePopupButton* popup = window->branchList();
    popup->setFocus(Qt::TabFocusReason);
    // A plain combo box changes its selection on such keys even when closed; D would jump to
    // "develop".
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_End, Qt::Key_PageDown, Qt::Key_D}) {
        QTest::keyClick(popup, key);
        // The arrows open the list, so it is closed again to let the next key also meet a closed
        // pop-up. Running the event loop gives a delayed switch time to show itself.
        popup->hidePopup();
        runEventLoopFor(50);
    }
    const QPointF centre = QRectF(popup->rect()).center();
    // An angle delta of -120 is one notch downwards, which on a plain combo box selects the next
    // entry.
    QWheelEvent wheel(centre, popup->mapToGlobal(centre), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(popup, &wheel);
    runEventLoopFor(50);
    // Both are checked, since the pop-up's text and the repository's HEAD could change separately.
    EXPECT_EQ(popup->currentText(), "main");
    EXPECT_EQ(repository.git({"rev-parse", "--abbrev-ref", "HEAD"}).trimmed(), "main");
}
