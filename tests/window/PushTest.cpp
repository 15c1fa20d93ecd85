/*
 * Exercises pushing from the window against a real remote, including the undo and redo of a push,
 * which are pushes themselves. Tests prepare the clone and the remote, open the window, perform a
 * command by name and then wait for the background tasks before reading the remote's tip, the
 * alerts and the undo manager. Questions asked as sheets are answered after the command with
 * finishSheet, while modal ones take their answer from modalResponses, which has to be filled
 * before the push runs. Undo and redo are guarded: they replace the remote branch only if it still
 * stands where the earlier push left it. The last tests check the shell quoting and the wording of
 * the refusal text without a window.
 */
#include "RemoteTestSupport.h"

#include "gitkit/GCRepository.h"
#include "runtime/UndoManager.h"
#include "window/PushExecution.h"
#include "window/TaskTracker.h"

#include <gtest/gtest.h>

namespace {

const QString pushRejection = QStringLiteral("Tracked branch \u201Cmain\u201D has unique changes.\n\nIncorporate the changes "
                                             "into your local branch by pulling, or override them by force-pushing.");

class PushTest : public RemoteWindowTest {
protected:
    // The undo manager belongs to the host and not to the window, so it can still be used after
    // the window is gone.
    std::shared_ptr<UndoManager> undoManager() const { return host->undoManager(); }

    /// Runs the undo manager's undo (or redo) and waits for the push it starts.
    void undoAndWait(bool redo = false)
    {
        if (redo)
            undoManager()->redo();
        else
            undoManager()->undo();
        ASSERT_TRUE(waitForTasks());
    }

    /// Opens the window on a clone whose main went another way than the remote's, with the remote fetched, and
    /// answers the force-push offer a push brings with Cancel. Answers the remote's commit.
    //   remote:  First - Theirs   main
    //   clone:   First - Ours     main
    QString divergeAndDeclineTheForcePush()
    {
        const QString theirs = remote.pushNewCommit("Theirs");
        repository.commitFiles("Ours", {{"ours.txt", "ours\n"}});
        // Fetching moves origin/main to the other commit but leaves the local main alone, so the
        // two have really parted before the window opens.
        repository.git({"fetch", "-q", "origin"});
        openRemoteWindow();
        // The offer's buttons are "Force Push" and "Cancel", so the first response plus one is
        // Cancel. It is set now because the offer is modal and appears in the middle of the push.
        alerts.modalResponses = {Alert::firstButtonResponse + 1};
        return theirs;
    }
};

} // namespace

TEST_F(PushTest, PushUndoAndRedoMoveTheRemoteBranchAsGuardedForcePushes)
{
    //   remote:  First          main
    //   clone:   First - Ours   main
    const QString first = remoteTip();
    const QString ours = repository.commitFiles("Ours", {{"ours.txt", "ours\n"}});
    openRemoteWindow();

    ASSERT_TRUE(perform("pushBranch:"));
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(remoteTip(), ours);
    EXPECT_EQ(undoManager()->undoActionName(), "Push \u201Cmain\u201D");

    // Going from Ours back to First is not a fast-forward, so the undo has to force. Its guard
    // expects Ours on the remote, which is where the push has just put it.
    undoAndWait();
    EXPECT_EQ(remoteTip(), first);
    EXPECT_EQ(undoManager()->redoActionName(), "Push \u201Cmain\u201D");
    undoAndWait(true);
    EXPECT_EQ(remoteTip(), ours);
    EXPECT_TRUE(undoManager()->canUndo());

    // The exact list also proves the order, and that neither undo nor redo started a further task
    // such as a fetch.
    EXPECT_EQ(seenTasks, (QStringList{"Pushing \u201Cmain\u201D (visible, cancellable)",
                                      "Undoing push of \u201Cmain\u201D (visible, cancellable)",
                                      "Redoing push of \u201Cmain\u201D (visible, cancellable)"}));
    // A remote-tracking upstream is used without asking.
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(PushTest, UndoingAPushThatCreatedTheBranchDeletesItAndTheUpstream)
{
    repository.git({"checkout", "-q", "-b", "feature"});
    const QString feature = repository.commitFiles("Feature", {{"feature.txt", "feature\n"}});
    openRemoteWindow();

    ASSERT_TRUE(perform("pushBranch:"));
    // The branch has no upstream, so the command stops at a question and no push starts until the
    // sheet is answered.
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(remoteTip("feature"), feature);
    EXPECT_EQ(upstreamOf("feature"), "origin/feature");

    // The remote had no such branch before the push, so going back means deleting it, and the
    // upstream that the push configured goes with it.
    undoAndWait();
    EXPECT_EQ(remoteTip("feature"), QString());
    EXPECT_EQ(upstreamOf("feature"), QString());

    // Redo restores the branch and its upstream from what the first push settled. The alert count
    // of 1 below shows that the question is not asked again.
    undoAndWait(true);
    EXPECT_EQ(remoteTip("feature"), feature);
    EXPECT_EQ(upstreamOf("feature"), "origin/feature");
    EXPECT_EQ(alerts.shown().size(), 1);
}

namespace {

// One situation of a branch without a usable upstream, together with the exact prompt expected for
// it. The name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
struct UpstreamPromptCase {
    const char* name;
    bool remoteHasBranch;
    bool localUpstream;
    bool force;
    const char* message;
    const char* informativeText;
    const char* button;
};

// gtest finds this function through the type's namespace and prints the case's name on failure
// instead of the raw bytes of the struct.
void PrintTo(const UpstreamPromptCase& promptCase, std::ostream* out)
{
    *out << promptCase.name;
}

// PushTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UpstreamPromptTest : public PushTest, public ::testing::WithParamInterface<UpstreamPromptCase> { };

} // namespace

TEST_P(UpstreamPromptTest, AsksForTheRemoteBranchAndCancelChangesNothing)
{
    const UpstreamPromptCase& promptCase = GetParam();
    if (promptCase.remoteHasBranch) {
        remote.pushNewCommit("Theirs", "feature");
        // The fetch creates origin/feature in the clone, and that makes the prompt offer the
        // existing branch instead of a new one.
        repository.git({"fetch", "-q", "origin"});
    }
    // Starting from the local main keeps git from setting up origin/feature as the upstream by
    // itself, which would leave nothing to ask.
    repository.git({"checkout", "-q", "-b", "feature", "main"});
    // Here the upstream is set, but to another local branch. That is no place to push to, so the
    // prompt is the same as with no upstream.
    if (promptCase.localUpstream)
        repository.git({"branch", "-q", "--set-upstream-to=main"});
    repository.commitFiles("Feature", {{"feature.txt", "feature\n"}});
    // Read before the command so that it can be compared after Cancel. It is empty in the cases
    // where the remote has no such branch.
    const QString remoteFeature = remoteTip("feature");
    openRemoteWindow();

    ASSERT_TRUE(perform(promptCase.force ? "forcePushBranch:" : "pushBranch:"));
    ASSERT_EQ(alerts.shown().size(), 1);
    const ScriptedAlertHost::Shown& prompt = alerts.shown().front();
    EXPECT_TRUE(prompt.isSheet);
    EXPECT_EQ(prompt.alert.messageText, promptCase.message);
    EXPECT_EQ(prompt.alert.informativeText, promptCase.informativeText);
    EXPECT_EQ(prompt.alert.buttonTitles, (QStringList{promptCase.button, "Cancel"}));
    EXPECT_TRUE(prompt.alert.returnChoosesFirstButton);

    // The second button is Cancel: no task may have started, the remote must stand where it did,
    // and there must be nothing to undo.
    alerts.finishSheet(Alert::firstButtonResponse + 1);
    EXPECT_TRUE(view().taskTracker()->tasks().empty());
    EXPECT_EQ(remoteTip("feature"), remoteFeature);
    EXPECT_FALSE(undoManager()->canUndo());
}

// Force shows in the button only when there is a branch to override: "Track & Force Push" for an
// existing one, but plain "Create & Push" for a new one even when the force command was used.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpstreamPromptTest,
    ::testing::Values(
        UpstreamPromptCase{"TrackExisting", true, false, false, "Set \u201Corigin/feature\u201D as upstream?",
                           "Local branch \u201Cfeature\u201D doesn't have an upstream branch. Do you want to use this "
                           "existing branch on remote \u201Corigin\u201D?",
                           "Track & Push"},
        UpstreamPromptCase{"TrackExistingByForce", true, false, true, "Set \u201Corigin/feature\u201D as upstream?",
                           "Local branch \u201Cfeature\u201D doesn't have an upstream branch. Do you want to use this "
                           "existing branch on remote \u201Corigin\u201D?",
                           "Track & Force Push"},
        UpstreamPromptCase{"CreateByForce", false, false, true, "Create branch on \u201Corigin\u201D?",
                           "Local branch \u201Cfeature\u201D doesn't have an upstream branch. Do you want to create one "
                           "on remote \u201Corigin\u201D?",
                           "Create & Push"},
        UpstreamPromptCase{"LocalUpstream", false, true, false, "Create branch on \u201Corigin\u201D?",
                           "Local branch \u201Cfeature\u201D doesn't have an upstream branch. Do you want to create one "
                           "on remote \u201Corigin\u201D?",
                           "Create & Push"}),
    [](const ::testing::TestParamInfo<UpstreamPromptCase>& info) { return std::string(info.param.name); });

TEST_F(PushTest, AnUndoRefusedBecauseTheRemoteMovedFetchesAndGivesUpTheLineage)
{
    const QString first = remoteTip();
    repository.commitFiles("Ours", {{"ours.txt", "ours\n"}});
    openRemoteWindow();
    ASSERT_TRUE(perform("pushBranch:"));
    ASSERT_TRUE(waitForTasks());
    //   remote:  First - Ours - Theirs   main   (the other clone pushed on top)
    const QString theirs = remote.pushNewCommit("Theirs");

    // The undo would put First back but expects Ours on the remote, and finds Theirs. Forcing it
    // through would lose the other clone's commit, so it is refused.
    undoAndWait();
    // The refusal starts the fetch from the push's worker thread, so the window can be idle for a moment before it.
    const std::shared_ptr<TaskTracker> tracker = view().taskTracker();
    ASSERT_TRUE(runEventLoopUntil([&] { return visibleTasks.contains("Fetching \u201Corigin\u201D") && tracker->tasks().empty(); }));
    EXPECT_EQ(remoteTip(), theirs);
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't undo push of \u201Cmain\u201D.");
    // The command shown names First, the commit the undo wanted to restore, so running it by hand
    // would do what the undo was refused.
    EXPECT_EQ(alerts.shown().front().alert.informativeText,
              "Aborting: The tracked branch has changed on the remote.\n\nTo overwrite anyway, perform a force push in "
              "your terminal:\ngit push --force origin " + first + ":main");
    EXPECT_TRUE(visibleTasks.contains("Fetching \u201Corigin\u201D"));
    EXPECT_EQ(repository.revParse("origin/main"), theirs);
    // After the refusal neither direction is offered any more, since both relied on the remote
    // standing where this push left it.
    EXPECT_FALSE(undoManager()->canUndo());
    EXPECT_FALSE(undoManager()->canRedo());
}

namespace {

// Whether the clone fetched the other clone's commit before pushing: the refusal comes either way.
class NonFastForwardPushTest : public PushTest, public ::testing::WithParamInterface<bool> { };

} // namespace

TEST_P(NonFastForwardPushTest, OffersAForcePushThatOverridesTheRemote)
{
    //   remote:  First - Theirs   main
    //   clone:   First - Ours     main
    const QString theirs = remote.pushNewCommit("Theirs");
    const QString ours = repository.commitFiles("Ours", {{"ours.txt", "ours\n"}});
    const bool fetched = GetParam();
    if (fetched)
        repository.git({"fetch", "-q", "origin"});
    openRemoteWindow();
    // Chooses "Force Push" in the offer that the refused push brings up.
    alerts.modalResponses = {Alert::firstButtonResponse};

    ASSERT_TRUE(perform("pushBranch:"));
    ASSERT_TRUE(waitForTasks());
    ASSERT_GE(alerts.shown().size(), 1);
    const ScriptedAlertHost::Shown& offer = alerts.shown().front();
    // This offer is modal, unlike the upstream question, so it is answered from modalResponses and
    // not by finishSheet.
    EXPECT_FALSE(offer.isSheet);
    EXPECT_EQ(offer.alert.messageText, "Couldn't push \u201Cmain\u201D.");
    EXPECT_EQ(offer.alert.informativeText, pushRejection);
    EXPECT_EQ(offer.alert.buttonTitles, (QStringList{"Force Push", "Cancel"}));
    EXPECT_EQ(offer.alert.optionsForButton(0).keyEquivalent, "Ctrl+F");
    EXPECT_EQ(offer.alert.optionsForButton(0).toolTip, "Force push (Ctrl+F)");
    // Return belongs to Cancel, so confirming out of habit does not override the remote; forcing
    // needs its own shortcut or a click.
    EXPECT_EQ(offer.alert.optionsForButton(1).keyEquivalent, "Return");
    EXPECT_FALSE(offer.alert.returnChoosesFirstButton);
    EXPECT_TRUE(seenTasks.contains("Force pushing \u201Cmain\u201D (visible, cancellable)"));

    if (!fetched) {
        // The force push expected the remote-tracking tip, which the other clone's push had left behind: the
        // guard refuses it and fetches, so that the next force push expects the remote's real tip.
        EXPECT_EQ(remoteTip(), theirs);
        ASSERT_EQ(alerts.shown().size(), 2);
        EXPECT_EQ(alerts.shown()[1].alert.messageText, "Couldn't force push \u201Cmain\u201D.");
        EXPECT_EQ(alerts.shown()[1].alert.informativeText,
                  "Aborting: The tracked branch has changed on the remote since the last fetch.\n\nTo overwrite "
                  "anyway, perform the push again.");
        EXPECT_EQ(repository.revParse("origin/main"), theirs);
        // The refusal of the force push is closed first, then a new answer is supplied for the
        // offer that the second push brings. That makes three alerts: offer, refusal, offer.
        alerts.finishSheet();
        alerts.modalResponses = {Alert::firstButtonResponse};
        ASSERT_TRUE(perform("pushBranch:"));
        ASSERT_TRUE(waitForTasks());
        EXPECT_EQ(alerts.shown().size(), 3);
    }
    EXPECT_EQ(remoteTip(), ours);
    EXPECT_EQ(undoManager()->undoActionName(), "Force Push \u201Cmain\u201D");
    // Undoing the force push puts the other clone's commit back.
    undoAndWait();
    // The clone can push this commit back only because it has the object, either from the fetch
    // before the push or from the one the guard's refusal started.
    EXPECT_EQ(remoteTip(), theirs);
}

// Bool() yields false and then true, which the lambda turns into readable suffixes for the test
// names.
INSTANTIATE_TEST_SUITE_P(RemoteTip, NonFastForwardPushTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FetchedBefore" : "NotFetched");
                         });

TEST_F(PushTest, CancellingTheForcePushOfferChangesNothing)
{
    const QString theirs = divergeAndDeclineTheForcePush();

    ASSERT_TRUE(perform("pushBranch:"));
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(remoteTip(), theirs);
    EXPECT_FALSE(undoManager()->canUndo());
}

TEST_F(PushTest, APushAndItsImmediateUndoRunInOrder)
{
    const QString first = remoteTip();
    repository.commitFiles("Ours", {{"ours.txt", "ours\n"}});
    openRemoteWindow();

    ASSERT_TRUE(perform("pushBranch:"));
    // Called without waiting, while the push may still be running. The undo must therefore be
    // registered as soon as the command returns and must queue behind the push: the remote goes
    // from First to Ours and back to First.
    undoManager()->undo();
    ASSERT_TRUE(waitForTasks());

    // Had the undo run first, its guard would have found the remote short of the pushed tip.
    EXPECT_EQ(remoteTip(), first);
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(undoManager()->redoActionName(), "Push \u201Cmain\u201D");
}

TEST_F(PushTest, AFailedPushTakesItsQueuedUndoWithIt)
{
    const QString theirs = divergeAndDeclineTheForcePush();

    ASSERT_TRUE(perform("pushBranch:"));
    // Queued behind a push that is refused and whose force-push offer is declined. As the remote
    // never moved there is nothing to take back, and running the undo anyway would aim at a state
    // that never existed.
    undoManager()->undo();
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(remoteTip(), theirs);
    // Only the push's own failure is shown; the undo did nothing.
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.informativeText, pushRejection);
    // A failed push leaves neither an undo nor a redo entry, although the undo was already called.
    EXPECT_FALSE(undoManager()->canUndo());
    EXPECT_FALSE(undoManager()->canRedo());
}

TEST_F(PushTest, AForcePushWithoutARemoteBranchToReplaceIsNotRefused)
{
    repository.git({"checkout", "-q", "-b", "feature"});
    const QString feature = repository.commitFiles("Feature", {{"feature.txt", "feature\n"}});
    openRemoteWindow();

    // With no branch on the remote there is no earlier tip for the guard to expect, and that must
    // not count as a changed remote. The only alert is the question about creating the branch.
    ASSERT_TRUE(perform("forcePushBranch:"));
    alerts.finishSheet(Alert::firstButtonResponse);
    ASSERT_TRUE(waitForTasks());
    EXPECT_EQ(remoteTip("feature"), feature);
    EXPECT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(undoManager()->undoActionName(), "Force Push \u201Cfeature\u201D");
}

TEST_F(PushTest, AnUndoAfterTheWindowClosedDoesNothing)
{
    const QString ours = repository.commitFiles("Ours", {{"ours.txt", "ours\n"}});
    openRemoteWindow();
    ASSERT_TRUE(perform("pushBranch:"));
    ASSERT_TRUE(waitForTasks());
    // Destroys the window while the host's undo manager keeps the entry for the push, so the undo
    // below runs with no window behind it.
    window.reset();

    undoManager()->undo();
    // The condition never holds, so the event loop runs for the whole limit and a stray push would
    // have time to reach the remote.
    runEventLoopUntil([] { return false; }, 200);
    EXPECT_EQ(remoteTip(), ours);
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// Letters, digits, slash, dash, dot and underscore pass unquoted, and an empty word stays empty.
// Other words go into single quotes, where the shell expands nothing, so $(id) remains text. A
// single quote cannot stand inside such quotes: it closes them, is written as \' and opens them
// again, which turns it's into 'it'\''s'.
TEST(ShellQuotedTest, QuotesOnlyWordsWithCharactersTheShellReads)
{
    EXPECT_EQ(shellQuoted("origin"), "origin");
    EXPECT_EQ(shellQuoted("feature/x-1.2_b"), "feature/x-1.2_b");
    EXPECT_EQ(shellQuoted(""), "");
    EXPECT_EQ(shellQuoted("a b"), "'a b'");
    EXPECT_EQ(shellQuoted("x;rm -rf ~"), "'x;rm -rf ~'");
    EXPECT_EQ(shellQuoted("it's$(id)"), "'it'\\''s$(id)'");
}

TEST(ForcePushRejectionTextTest, NamesTheTerminalCommandWithQuotedNamesOnlyForUndoAndRedo)
{
    TemporaryRepository repository;
    const GCRepository gcRepository = GCRepository::open(repository.path());
    // The execution has no tip to push, and both names hold characters that need quoting. The
    // branch comes first in the constructor and the remote second, the reverse of their order in
    // the command.
    PushExecution execution{std::nullopt, RemoteBranch(gcRepository, "odd $name", "my remote")};

    EXPECT_EQ(forcePushRejectionText(execution, false),
              "Aborting: The tracked branch has changed on the remote since the last fetch.\n\nTo overwrite anyway, "
              "perform the push again.");
    // Without a tip the command deletes the branch: nothing stands before the colon.
    EXPECT_EQ(forcePushRejectionText(execution, true),
              "Aborting: The tracked branch has changed on the remote.\n\nTo overwrite anyway, perform a force push in "
              "your terminal:\ngit push --force 'my remote' :'odd $name'");
}
