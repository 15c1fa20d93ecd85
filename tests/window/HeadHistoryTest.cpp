/*
 * Drives a repository window over a real git repository and checks which heads it remembers and
 * how it switches between them. A test moves HEAD from outside with git, or through the window by
 * command, segmented control or pop-up, and then delivers the change so that the window records
 * the move. The two history stacks keep stale entries, while the navigable lists leave out the
 * current head and deleted branches. With a rewrite paused, a switch that would leave its branch
 * first asks a question, and the answer decides whether it goes on. Switches finish in the event
 * loop, so tests wait for them.
 */
#include "WindowTestSupport.h"

#include "model/GitUpKitExtensions.h"
#include "runtime/UndoManager.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/CommandRouter.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

// Opening the window is left to the tests and derived fixtures, which first prepare the
// repository: the head at that moment is the first one the history can leave.
class HeadHistoryTest : public WindowTest {
protected:
    /// Moves HEAD as another program does, and lets the window hear of it.
    void checkOutOutside(const QString& revision)
    {
        repository.git({"checkout", "-q", revision});
        deliverChange(*model);
    }

    /// HEAD's branch, or its short SHA-1 when detached.
    QString head() const { return headRef(model->liveRepository()).shortName(); }

    /// Waits until the window's switch has moved HEAD there, then lets the window hear of it.
    bool waitForHead(const QString& name)
    {
        // The result is taken before the change is delivered, and the delivery happens even after
        // a timeout, so the return value tells only whether HEAD got there in time.
        const bool arrived = runEventLoopUntil([&] { return head() == name; });
        deliverChange(*model);
        return arrived;
    }

    /// Lets started tasks run as far as they can.
    static void settle() { runEventLoopUntil([] { return false; }, 50); }

    // Keeps the order of the stack, whose last entry is the nearest step: a back stack given as
    // main, feature leads to feature first. A detached head appears as its short SHA-1.
    static QStringList names(const std::vector<HeadRef>& heads)
    {
        QStringList names;
        for (const HeadRef& head : heads)
            names.append(head.shortName());
        return names;
    }

    bool segmentEnabled(int segment) const { return window->navigationSegmentedControl()->isEnabled(segment); }

    /// Picks the pop-up's item with the title, as the user does.
    void pick(const QString& title)
    {
        AlwaysLargePopupButton& popup = *window->branchList();
        const int index = popup.findText(title);
        // A failed assertion leaves this helper only, so with a missing title the calling test
        // runs on although no switch was started.
        ASSERT_GE(index, 0) << title.toStdString();
        popup.setCurrentIndex(index);
        // Qt emits activated for a user's choice but not for setCurrentIndex, so the signal has to
        // be sent by hand for the window to take this as a pick.
        emit popup.activated(index);
    }

    QString abortQuestionReason(qsizetype index = 0) const
    {
        const auto& shown = alerts.shown();
        // An index past the last alert and an alert with another title both give a null string, so
        // the caller's comparison fails instead of reading out of range.
        if (index >= shown.size() || shown[index].alert.messageText != QStringLiteral("Abort rewrite?"))
            return {};
        return shown[index].alert.informativeText;
    }
};

// A  main, feature, topic (one commit, three names)
class ThreeBranchesTest : public HeadHistoryTest {
protected:
    void SetUp() override
    {
        repository.commitAll("A");
        // The names share one commit, so switching changes no file, and entries can be told apart
        // by branch name only.
        repository.git({"branch", "feature"});
        repository.git({"branch", "topic"});
        openWindow();
    }
};

} // namespace

TEST_F(ThreeBranchesTest, GoesBackAndForwardThroughTheVisitedBranches)
{
    // The head the window opened on is no history yet; an entry is made when HEAD leaves it.
    EXPECT_FALSE(segmentEnabled(RepositoryWindowController::navigationSegmentBack));
    EXPECT_FALSE(validation("navigateBack:").enabled);
    checkOutOutside("feature");
    checkOutOutside("main");
    EXPECT_TRUE(segmentEnabled(RepositoryWindowController::navigationSegmentBack));
    EXPECT_FALSE(segmentEnabled(RepositoryWindowController::navigationSegmentForward));
    EXPECT_TRUE(validation("navigateBack:").enabled);
    EXPECT_FALSE(validation("navigateForward:").enabled);
    // "main" is on the stack too, but it is where HEAD is.
    EXPECT_EQ(names(window->navigableBackHeads()), QStringList{"feature"});

    // HEAD is on main and the back stack holds main, feature. Going back takes feature off it and
    // puts main on the forward stack, so main is then reachable in both directions.
    ASSERT_TRUE(window->commandRouter()->perform("navigateBack:"));
    ASSERT_TRUE(waitForHead("feature"));
    EXPECT_TRUE(segmentEnabled(RepositoryWindowController::navigationSegmentForward));
    EXPECT_EQ(names(window->navigableForwardHeads()), QStringList{"main"});
    EXPECT_EQ(names(window->navigableBackHeads()), QStringList{"main"});

    // The way forward reverses this: main comes off the forward stack, and feature, the head being
    // left, returns to the back stack.
    window->navigationSegmentedControl()->performClick(RepositoryWindowController::navigationSegmentForward);
    ASSERT_TRUE(waitForHead("main"));
    EXPECT_TRUE(window->navigableForwardHeads().empty());
    EXPECT_EQ(names(window->navigableBackHeads()), QStringList{"feature"});

    // Going back and then elsewhere forgets the way forward.
    window->navigateBack();
    ASSERT_TRUE(waitForHead("feature"));
    ASSERT_FALSE(window->navigableForwardHeads().empty());
    checkOutOutside("topic");
    EXPECT_TRUE(window->headHistoryForwardStack().empty());
    EXPECT_FALSE(segmentEnabled(RepositoryWindowController::navigationSegmentForward));
    // At feature the back stack held main alone; leaving for topic added feature after it.
    EXPECT_EQ(names(window->navigableBackHeads()), (QStringList{"main", "feature"}));
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(ThreeBranchesTest, SkipsADeletedBranchAndMovesItForwardOnTheWay)
{
    checkOutOutside("feature");
    checkOutOutside("topic");
    repository.git({"branch", "-q", "-D", "feature"});
    deliverChange(*model);
    // The back stack still holds main, feature. Only the navigable list drops the deleted branch,
    // which is why the entry can come back into use later.
    EXPECT_EQ(names(window->navigableBackHeads()), QStringList{"main"});

    window->navigateBack();
    ASSERT_TRUE(waitForHead("main"));
    EXPECT_TRUE(window->headHistoryBackStack().empty());
    // The head being left goes over first and the skipped entry after it, giving topic, feature.
    // That keeps feature the nearer step, as it was in the order of visits.
    EXPECT_EQ(names(window->headHistoryForwardStack()), (QStringList{"topic", "feature"}));
    EXPECT_EQ(names(window->navigableForwardHeads()), QStringList{"topic"});

    // Made again, the branch is a place to go once more.
    repository.git({"branch", "feature"});
    deliverChange(*model);
    window->navigateForward();
    ASSERT_TRUE(waitForHead("feature"));
    // The step forward takes the last entry, feature, and leaves topic for the next one.
    EXPECT_EQ(names(window->headHistoryForwardStack()), QStringList{"topic"});
}

TEST_F(ThreeBranchesTest, EntriesEqualToTheHeadOrStaleLeaveNothingToGoBackTo)
{
    checkOutOutside("feature");
    checkOutOutside("main");
    repository.git({"branch", "-q", "-D", "feature"});
    deliverChange(*model);
    // Both entries are unusable for different reasons: main is the current head, and feature no
    // longer exists.
    EXPECT_EQ(names(window->headHistoryBackStack()), (QStringList{"main", "feature"}));
    EXPECT_TRUE(window->navigableBackHeads().empty());
    EXPECT_FALSE(segmentEnabled(RepositoryWindowController::navigationSegmentBack));
    EXPECT_FALSE(window->commandRouter()->perform("navigateBack:"));
    window->navigationSegmentedControl()->performClick(RepositoryWindowController::navigationSegmentBack);
    // Nothing is expected to happen, so there is no condition to wait for. Running the loop for a
    // while gives a wrongly started switch the chance to show itself in the check that follows.
    settle();
    EXPECT_EQ(head(), "main");
}

TEST_F(HeadHistoryTest, GoesBackToADetachedCommit)
{
    // A - B  main
    const QString a = repository.commitAll("A");
    repository.commitAll("B");
    openWindow();
    checkOutOutside(a);
    checkOutOutside("main");
    // A detached head is remembered as a commit, so leaving it for main puts the commit itself on
    // the back stack, listed by the first seven digits of its SHA-1.
    ASSERT_EQ(names(window->navigableBackHeads()), QStringList{a.left(7)});

    window->navigateBack();
    ASSERT_TRUE(waitForHead(a.left(7)));
    EXPECT_EQ(repository.revParse("HEAD"), a);
    // With -q, symbolic-ref exits with 1 when HEAD is not a symbolic ref. This tells a detached
    // HEAD from a branch that happens to point to the same commit.
    EXPECT_EQ(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 1);
}

TEST_F(ThreeBranchesTest, PickingABranchSwitchesToItAndPickingTheHeadOrDetachedHeadDoesNothing)
{
    pick("feature");
    ASSERT_TRUE(waitForHead("feature"));
    EXPECT_EQ(window->branchList()->currentText(), "feature");
    EXPECT_EQ(names(window->navigableBackHeads()), QStringList{"main"});

    pick("feature");
    settle();
    // A second entry here would mean that picking the current branch had been recorded as a move.
    EXPECT_EQ(names(window->headHistoryBackStack()), QStringList{"main"});

    // The helper hands its text to git checkout as it is, so this option detaches HEAD at the
    // current commit.
    checkOutOutside("--detach");
    pick(BranchListContent::detachedHeadBranchListTitle);
    settle();
    // Had the pick switched to a branch, HEAD would be symbolic again and the exit code 0.
    EXPECT_EQ(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 1);
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(HeadHistoryTest, PickingARemoteBranchCreatesATrackingBranchInOneStepThatUndoes)
{
    TemporaryRepository origin(QStringLiteral("main"), true);
    makeBranchesWithRemote(repository, origin);
    openWindow();
    // Read before the pick, so the new branch is compared with where the remote branch stood when
    // the user chose it.
    const QString remoteTip = repository.revParse("origin/extra");

    pick("origin/extra");
    ASSERT_TRUE(waitForHead("extra"));
    EXPECT_EQ(repository.revParse("extra"), remoteTip);
    EXPECT_EQ(repository.git({"rev-parse", "--abbrev-ref", "extra@{upstream}"}), "origin/extra");
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    EXPECT_EQ(undoManager->undoActionName(), "Create \u201Cextra\u201D");
    // Tracked now, the remote branch leaves the pop-up.
    EXPECT_EQ(window->branchList()->findText("origin/extra"), -1);
    EXPECT_TRUE(alerts.shown().isEmpty());

    undoManager->undo();
    deliverChange(*model);
    // A single undo has to reverse both halves of the pick: HEAD returns to main and the new
    // branch is gone. That canUndo is false afterwards shows that they formed one step.
    EXPECT_EQ(head(), "main");
    EXPECT_NE(repository.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/extra"}), 0);
    EXPECT_FALSE(undoManager->canUndo());
    EXPECT_GE(window->branchList()->findText("origin/extra"), 0);
}

TEST_F(HeadHistoryTest, SwitchFailureIsShownAndThePopUpShowsTheHeadAgain)
{
    repository.commitAll("A");
    repository.git({"branch", "feature"});
    openWindow();
    // Another program holds the index.
    repository.writeFile(".git/index.lock", "");

    pick("feature");
    // The limit is set explicitly because the failure is reported only once the attempt to write
    // has given up on the lock.
    ASSERT_TRUE(runEventLoopUntil([&] { return !alerts.shown().isEmpty(); }, 10000));
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't switch branches.");
    EXPECT_EQ(head(), "main");
    // The pick had already changed the pop-up's text to feature, so after the failure it must be
    // set back to agree with HEAD.
    EXPECT_EQ(window->branchList()->currentText(), "main");
}

// Switching branches without a name set asks for it before anything moves, then switches; a cancelled prompt
// switches nothing and shows no error.
TEST_F(HeadHistoryTest, SwitchingWithoutANameAsksForItFirstThenSwitches)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.git({"branch", "feature"});
    // Both branches have the same a.txt, so this uncommitted change does not stand in the way of
    // the switch.
    repository.writeFile("a.txt", "changed\n");
    // The name is removed only after the commit, which needs one.
    repository.git({"config", "--unset", "user.name"});
    openWindow();

    // An empty optional stands for a cancelled prompt. The prompt is still counted in
    // identityAlerts, which is why the second attempt brings the count to 2.
    host->identityAnswers = {std::nullopt};
    pick("feature");
    settle();
    EXPECT_EQ(head(), "main");
    EXPECT_EQ(window->branchList()->currentText(), "main");
    EXPECT_EQ(host->identityAlerts.size(), 1);
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_TRUE(window->headHistoryBackStack().empty());

    host->identityAnswers = {QStringLiteral("Ann")};
    pick("feature");
    ASSERT_TRUE(waitForHead("feature"));
    EXPECT_EQ(host->identityAlerts.size(), 2);
    EXPECT_EQ(host->identityAlerts.back().message, "Username not set");
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_TRUE(host->presentedErrors.isEmpty());
    // The answer is written to git's configuration, not just used for this one switch.
    EXPECT_EQ(repository.git({"config", "user.name"}).trimmed(), "Ann");
}

// A - B - C  main, B paused for editing
//  \_ feature
class PausedRewriteSwitchTest : public HeadHistoryTest {
protected:
    void SetUp() override
    {
        repository.commitFiles("A", {{"a.txt", "a\n"}});
        // Made between A and B, so feature stays at A and lies outside the commits being
        // rewritten.
        repository.git({"branch", "feature"});
        repository.commitFiles("B", {{"b.txt", "b\n"}});
        repository.commitFiles("C", {{"c.txt", "c\n"}});
        openWindow();
        // Pausing comes last because it works on the model that the open window uses. HEAD's
        // branch is still main while B is being edited.
        pauseForEditing("B");
    }
};

TEST_F(PausedRewriteSwitchTest, DecliningTheAbortQuestionKeepsTheRewriteAndThePopUpOnItsHead)
{
    pick("feature");
    ASSERT_TRUE(runEventLoopUntil([&] { return alerts.openSheetCount() == 1; }));
    EXPECT_EQ(abortQuestionReason(), "you switch to another branch");
    // While the question is open the pop-up shows the pick, not HEAD; declining has to set it
    // back.
    EXPECT_EQ(window->branchList()->currentText(), "feature");

    // The first button's response accepts the abort, and the next value up stands for the other
    // button, which declines.
    alerts.finishSheet(Alert::firstButtonResponse + 1);
    settle();
    EXPECT_TRUE(model->pendingRewrite());
    EXPECT_EQ(window->branchList()->currentText(), "main");
    EXPECT_EQ(alerts.shown().size(), 1);
}

TEST_F(PausedRewriteSwitchTest, AcceptingAbortsTheRewriteAsAnUndoableStepThenSwitches)
{
    // The pause has not moved main, so this is still the tip from before the rewrite, and aborting
    // must leave it there.
    const QString tip = repository.revParse("main");
    pick("feature");
    ASSERT_TRUE(runEventLoopUntil([&] { return alerts.openSheetCount() == 1; }));
    alerts.finishSheet(Alert::firstButtonResponse);
    ASSERT_TRUE(waitForHead("feature"));
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(repository.revParse("main"), tip);
    // The switch adds no undo step of its own on top, so undoing now would concern the abort.
    EXPECT_EQ(host->undoManager()->undoActionName(), "Abort Rewrite");
    EXPECT_EQ(alerts.shown().size(), 1);
}

TEST_F(PausedRewriteSwitchTest, PickingAnUntrackedRemoteBranchAsksFirstAndAbortsInTheSameStep)
{
    TemporaryRepository origin(QStringLiteral("main"), true);
    repository.git({"remote", "add", "origin", origin.path()});
    // The push also records origin/extra in this repository, but sets no upstream and makes no
    // local extra. The pop-up can therefore offer it as an untracked remote branch.
    repository.git({"push", "-q", "origin", "feature:extra"});
    deliverChange(*model);

    pick("origin/extra");
    ASSERT_TRUE(runEventLoopUntil([&] { return alerts.openSheetCount() == 1; }));
    EXPECT_EQ(abortQuestionReason(), "you switch to another branch");
    alerts.finishSheet(Alert::firstButtonResponse);
    ASSERT_TRUE(waitForHead("extra"));
    EXPECT_FALSE(model->pendingRewrite());
    // Unlike a switch to an existing branch, this leaves the creation as the top undo step, under
    // its name rather than that of the abort.
    EXPECT_EQ(host->undoManager()->undoActionName(), "Create \u201Cextra\u201D");
}

TEST_F(PausedRewriteSwitchTest, SeveralSwitchesWaitForTheirOwnAnswers)
{
    pick("feature");
    ASSERT_TRUE(runEventLoopUntil([&] { return alerts.openSheetCount() == 1; }));
    window->commandRouter()->perform("checkoutHomeBranch:");
    settle();
    // "main" is the paused rewrite's own branch: the home-branch command has nowhere to go.
    EXPECT_EQ(alerts.openSheetCount(), 1);
    pick("feature");
    // A second pick opens a question of its own although the first is unanswered. Declining one
    // must neither answer nor cancel the other, whose acceptance then still switches.
    ASSERT_TRUE(runEventLoopUntil([&] { return alerts.openSheetCount() == 2; }));

    alerts.finishSheet(Alert::firstButtonResponse + 1);
    settle();
    EXPECT_TRUE(model->pendingRewrite());
    alerts.finishSheet(Alert::firstButtonResponse);
    ASSERT_TRUE(waitForHead("feature"));
    EXPECT_FALSE(model->pendingRewrite());
}

TEST_F(PausedRewriteSwitchTest, ClosingTheWindowWhileTheQuestionIsOpenLeavesEverythingAsItWas)
{
    pick("feature");
    ASSERT_TRUE(runEventLoopUntil([&] { return alerts.openSheetCount() == 1; }));
    window->close();
    // The window is destroyed before the answer arrives, so the waiting switch has to end without
    // touching it. The model is also held by the test and can still be asked afterwards.
    window.reset();
    alerts.finishSheet(Alert::firstButtonResponse);
    settle();
    EXPECT_TRUE(model->pendingRewrite());
    EXPECT_EQ(alerts.shown().size(), 1);
}

// A - B - C  main
//  \_ feature, topic
TEST_F(HeadHistoryTest, AChangeWhileTheAbortQuestionIsOpenEmptiesTheForwardStackAndTheShiftStops)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.git({"branch", "feature"});
    repository.git({"branch", "topic"});
    repository.commitFiles("B", {{"b.txt", "b\n"}});
    repository.commitFiles("C", {{"c.txt", "c\n"}});
    openWindow();
    checkOutOutside("topic");
    window->navigateBack();
    ASSERT_TRUE(waitForHead("main"));
    ASSERT_EQ(names(window->navigableForwardHeads()), QStringList{"topic"});
    pauseForEditing("B");

    window->navigateForward();
    ASSERT_TRUE(runEventLoopUntil([&] { return alerts.openSheetCount() == 1; }));
    // Meanwhile the rewrite ends and HEAD moves elsewhere: the recording forgets the way forward.
    model->abortRewrite();
    // The back stack was emptied by going back to main, so this outside move leaves it with main
    // alone.
    checkOutOutside("feature");
    EXPECT_TRUE(window->headHistoryForwardStack().empty());

    // The answer concerns a rewrite that has already ended, yet the switch to topic still goes
    // ahead.
    alerts.finishSheet(Alert::firstButtonResponse);
    ASSERT_TRUE(waitForHead("topic"));
    // With the forward entry gone there is nothing to shift, so the arrival at topic is recorded
    // as an ordinary move: feature, the head just left, is added after main.
    EXPECT_EQ(names(window->headHistoryBackStack()), (QStringList{"main", "feature"}));
    EXPECT_EQ(alerts.shown().size(), 1);
}

TEST_F(HeadHistoryTest, HomeBranchCommandIsNamedAfterTheCentralBranchAndSwitchesToIt)
{
    repository.commitAll("A");
    repository.git({"branch", "feature"});
    openWindow();
    CommandValidation home = validation("checkoutHomeBranch:");
    EXPECT_TRUE(home.enabled);
    EXPECT_EQ(home.title, "Switch to \u201Cmain\u201D");
    // Validation alone returns the title; this pass is what carries it over to the action shown in
    // the menu.
    window->commandRouter()->validateAll();
    EXPECT_EQ(window->commandRouter()->action("checkoutHomeBranch:")->text(), "Switch to \u201Cmain\u201D");

    // Already there: nothing to do.
    window->checkoutHomeBranch();
    settle();
    EXPECT_TRUE(window->headHistoryBackStack().empty());

    checkOutOutside("feature");
    ASSERT_TRUE(window->commandRouter()->perform("checkoutHomeBranch:"));
    ASSERT_TRUE(waitForHead("main"));
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(HeadHistoryTest, HomeBranchCommandIsDisabledWithoutACentralBranch)
{
    // Switching before the first commit leaves main without a commit, so it never comes to exist
    // and work is the only branch.
    repository.git({"checkout", "-q", "-b", "work"});
    repository.commitAll("A");
    openWindow();
    const CommandValidation home = validation("checkoutHomeBranch:");
    EXPECT_FALSE(home.enabled);
    EXPECT_EQ(home.title, "Switch to Home Branch");
    EXPECT_TRUE(validation("focusBranchList:").enabled);
}
