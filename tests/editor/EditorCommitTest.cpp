/*
 * Exercises committing, amending, marking commits for editing and rewording through the editor,
 * and checks the outcome with git itself. A test builds a history, opens the editor, selects a
 * subject, types a message and runs an action, then ends the turn so that pending work and undo
 * steps settle. Results are read from three sides: the repository, the editor's message and amend
 * switch, and the undo manager. Alerts are scripted, so a failure shows up as a recorded alert
 * whose text the checks print.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/CommitEditorSubject.h"
#include "editor/EditorMetadataViewController.h"
#include "model/GitUpKitExtensions.h"
#include "runtime/UndoManager.h"
#include "window/DoughMessageNotification.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

// Committing, amending and edit marks from the editor, checked with git on the repository they wrote.
class EditorCommitTest : public EditorTest {
protected:
    EditorCommitTest() { setGitIdentity(); }

    UndoManager& undoManager() const { return *host->undoManager(); }

    /// Stages a change of f and shows the working-directory changes.
    void stageChangeAndShowDough()
    {
        // Staged by git and not by the editor, so the change is delivered to the model before the
        // subject is selected. It also leaves an undo step of its own.
        repository.writeFile("f", "staged\n");
        repository.git({"add", "f"});
        deliverChanges();
        editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    }
    // Reports the message as the pane would, without filling its fields. Text found in a field
    // later was therefore put there by the editor.
    void type(const EditorViewCommitMessage& message) { editor->metadataViewController()->onMessageDidChange(message); }

    // Reads main and not HEAD; the two differ while a rewrite is paused.
    QString headMessage() const { return repository.git({"log", "-1", "--format=%B", "main"}); }
    QString stagedDiff() const { return repository.git({"diff", "--cached", "--name-only"}); }
    QString alertText(int index = 0) const
    {
        // value() yields an empty record when there is no such alert, so this can be used in the
        // message of a check that expects none. The const reference keeps the returned copy alive.
        const ScriptedAlertHost::Shown& shown = alerts.shown().value(index);
        return shown.alert.messageText + " | " + shown.alert.informativeText;
    }
};

// The message as typed, whether the tip is amended, and the full message the commit must end up
// with.
struct CommitCase {
    const char* name;
    bool amend;
    EditorViewCommitMessage typed;
    const char* expectedMessage;
};

// The fixture is already a test class, so it takes just the parameter interface; TestWithParam
// would bring in a second Test base.
class EditorCommitMessageTest : public EditorCommitTest, public ::testing::WithParamInterface<CommitCase> { };

// A - B - C - D  main; f staged; the typed message, completed, becomes the commit's.
TEST_P(EditorCommitMessageTest, CommitsStageWithCompletedMessage)
{
    const CommitCase& test = GetParam();
    commitLinearHistory();
    openEditor();
    stageChangeAndShowDough();
    if (test.amend)
        editor->setShouldAmendTipCommit(true);
    type(test.typed);
    editor->commitDough();
    endTurn();

    // Comes first because a refused commit is reported by an alert, whose text explains the
    // failures that would follow.
    EXPECT_TRUE(alerts.shown().isEmpty()) << alertText().toStdString();
    EXPECT_EQ(headMessage(), test.expectedMessage);
    // An empty difference means the whole stage went into the commit.
    EXPECT_EQ(stagedDiff(), "");
    EXPECT_EQ(repository.git({"show", "main:f"}), "staged");
    // Amending replaces D on C; committing adds a commit on D.
    EXPECT_EQ(repository.revParse("main~1"), test.amend ? shaC : shaD);
    if (test.amend) {
        // The amended commit has to keep the change D made as well as take in the staged one.
        EXPECT_EQ(repository.git({"show", "main:h"}), "h");
    }
    // After a success both the message and the switch are reset, so the next commit starts afresh.
    EXPECT_EQ(editor->editedDoughMessage(), EditorViewCommitMessage());
    EXPECT_FALSE(editor->shouldAmendTipCommit());
    EXPECT_EQ(undoManager().undoActionName(), test.amend ? "Amend Commit" : "Create Commit");
    EXPECT_EQ(sentSignalNames().count(test.amend ? "userAction.amendCommit" : "userAction.createCommit"), 1);
}

// An empty title becomes "Untitled commit", or the tip's title when amending: {"", "A new body."}
// on D gives "Add h", a blank line and the body. Title and body are trimmed first, so a body of
// white space adds neither text nor blank lines.
INSTANTIATE_TEST_SUITE_P(
    , EditorCommitMessageTest,
    ::testing::Values(
        CommitCase {"EmptyMessage", false, {}, "Untitled commit"},
        CommitCase {"TitleAndBody", false, {"Stage f", "Because f changed."}, "Stage f\n\nBecause f changed."},
        CommitCase {"BodyOnly", false, {"", "Only a body."}, "Untitled commit\n\nOnly a body."},
        CommitCase {"BlankBodyDropped", false, {"Title alone", " \n\t\n"}, "Title alone"},
        CommitCase {"TrimmedTitleAndBody", false, {"  Spaced title \n", "\n  Body \n"}, "Spaced title\n\nBody"},
        CommitCase {"AmendEmptyKeepsTipMessage", true, {}, "Add h"},
        CommitCase {"AmendBodyOnlyKeepsTipTitle", true, {"", "A new body."}, "Add h\n\nA new body."},
        CommitCase {"AmendNewMessage", true, {"Add h and stage f", ""}, "Add h and stage f"}),
    [](const auto& info) { return std::string(info.param.name); });

// Committing and undoing is one step: the commit goes and the typed message comes back.
TEST_F(EditorCommitTest, UndoingCommitRestoresBranchAndTypedMessage)
{
    commitLinearHistory();
    openEditor();
    stageChangeAndShowDough();
    type({"Stage f", "Body"});
    editor->commitDough();
    endTurn();
    // Without this commit the undo checks below would be meaningless, so a failure ends the test.
    ASSERT_EQ(headMessage(), "Stage f\n\nBody");
    // The stage was changed by `git add`, outside the editor: that is a step of its own before the commit.
    EXPECT_EQ(undoManager().undoActionNames(), QStringList({"External Stage Changes", "Create Commit"}));

    // One undo takes back the commit alone. The earlier step for the stage remains, which is why f
    // is still staged.
    undo();
    EXPECT_EQ(repository.revParse("main"), shaD);
    EXPECT_EQ(stagedDiff(), "f");
    EXPECT_EQ(editor->editedDoughMessage(), (EditorViewCommitMessage {"Stage f", "Body"}));
    // The restored message must reach the visible field too, not just the editor's state.
    EXPECT_EQ(editor->metadataViewController()->titleField()->text(), "Stage f");

    redo();
    EXPECT_EQ(headMessage(), "Stage f\n\nBody");
    // Redo empties the message again, as the first commit did.
    EXPECT_EQ(editor->editedDoughMessage(), EditorViewCommitMessage());
}

// A commit that fails still empties the typed message; its undo step brings the message back.
TEST_F(EditorCommitTest, FailedCommitEmptiesMessageAndUndoBringsItBack)
{
    commitLinearHistory();
    openEditor();
    stageChangeAndShowDough();
    type({"Lost?", "Not lost."});
    // Another program moves the branch: committing on the tip the model read would drop its commit.
    repository.git({"commit", "-q", "--allow-empty", "-m", "Elsewhere"});
    // Read after the other program's commit, so the two later comparisons show that neither the
    // failed commit nor its undo moves the branch.
    const QString tip = repository.revParse("main");
    editor->commitDough();
    endTurn();

    // Ends the test unless there is exactly one alert, since the next lines index into the list.
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Couldn't perform action.");
    EXPECT_TRUE(alerts.shown()[0].alert.informativeText.contains("was changed outside Quilvo"))
        << alertText().toStdString();
    EXPECT_EQ(repository.revParse("main"), tip);
    EXPECT_EQ(editor->editedDoughMessage(), EditorViewCommitMessage());

    // The failed commit still left an undo step, which changes the message and nothing in the
    // repository.
    undo();
    EXPECT_EQ(editor->editedDoughMessage(), (EditorViewCommitMessage {"Lost?", "Not lost."}));
    EXPECT_EQ(editor->metadataViewController()->bodyField()->text(), "Not lost.");
    EXPECT_EQ(repository.revParse("main"), tip);
}

TEST_F(EditorCommitTest, FailedAmendKeepsAmending)
{
    commitLinearHistory();
    openEditor();
    stageChangeAndShowDough();
    editor->setShouldAmendTipCommit(true);
    repository.git({"commit", "-q", "--allow-empty", "-m", "Elsewhere"});
    editor->commitDough();
    endTurn();
    EXPECT_EQ(alerts.shown().size(), 1);
    // Unlike after a successful amend, the switch stays on, so the user can try again without
    // setting it anew.
    EXPECT_TRUE(editor->shouldAmendTipCommit());
    // Git ends the message it writes with a line feed, hence the trimming.
    EXPECT_EQ(headMessage().trimmed(), "Elsewhere");
}

// A new repository: the first commit of its branch leaves nothing to undo once the event loop turns.
TEST_F(EditorCommitTest, FirstCommitOfUnbornBranchLeavesNothingToUndo)
{
    // The file is staged before the editor opens, so it is part of what the model first reads and
    // needs no delivery.
    repository.writeFile("first", "1\n");
    repository.git({"add", "first"});
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    type({"First", ""});
    editor->commitDough();
    EXPECT_TRUE(alerts.shown().isEmpty()) << alertText().toStdString();
    EXPECT_EQ(headMessage(), "First");
    EXPECT_EQ(repository.git({"rev-list", "--count", "main"}), "1");
    // Checked before the event loop runs: within the same turn the step still exists.
    EXPECT_TRUE(undoManager().canUndo());
    // The undo step is dropped in a later turn, so events have to be processed before the checks
    // that expect an empty stack.
    QCoreApplication::processEvents();
    endTurn();
    EXPECT_FALSE(undoManager().canUndo());
    EXPECT_EQ(undoManager().undoCount(), 0);
}

// ---- The amend switch ----

TEST_F(EditorCommitTest, AmendSwitchBorrowsTipMessageOnlyWhileUntouched)
{
    commitLinearHistory();
    // Gives the tip a body on top of A to D, so that both parts of the message can be seen to be
    // borrowed.
    repository.commitFiles("Set f to 4\n\nWith a body.", {{"f", "4\n"}});
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());

    // The body is taken as the commit holds it, with the line feed git ended it with.
    editor->toggleShouldAmendTipCommit();
    EXPECT_TRUE(editor->shouldAmendTipCommit());
    EXPECT_EQ(editor->editedDoughMessage(), (EditorViewCommitMessage {"Set f to 4", "With a body.\n"}));
    EXPECT_EQ(editor->metadataViewController()->titleField()->text(), "Set f to 4");
    editor->toggleShouldAmendTipCommit();
    // The borrowed message was not touched, so turning the switch off takes it away again.
    EXPECT_EQ(editor->editedDoughMessage(), EditorViewCommitMessage());

    editor->toggleShouldAmendTipCommit();
    // Any edit makes the message the user's own, even with the title unchanged, so the switch no
    // longer removes it.
    type({"Set f to 4", "Edited body."});
    editor->toggleShouldAmendTipCommit();
    EXPECT_FALSE(editor->shouldAmendTipCommit());
    EXPECT_EQ(editor->editedDoughMessage(), (EditorViewCommitMessage {"Set f to 4", "Edited body."}));

    // Something typed already stays when amending starts.
    editor->toggleShouldAmendTipCommit();
    EXPECT_EQ(editor->editedDoughMessage(), (EditorViewCommitMessage {"Set f to 4", "Edited body."}));
}

TEST_F(EditorCommitTest, AmendSwitchOnUnbornBranchLeavesMessageEmpty)
{
    // No commit has been made, so there is no tip to borrow from. The switch turns on all the
    // same.
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->toggleShouldAmendTipCommit();
    EXPECT_TRUE(editor->shouldAmendTipCommit());
    EXPECT_EQ(editor->editedDoughMessage(), EditorViewCommitMessage());
}

// The switch turned off by a successful amend comes back with its undo.
TEST_F(EditorCommitTest, UndoingAmendRestoresTipAndSwitch)
{
    commitLinearHistory();
    openEditor();
    stageChangeAndShowDough();
    editor->toggleShouldAmendTipCommit();
    editor->commitDough();
    endTurn();
    // C as the parent proves that D was replaced and not built upon.
    ASSERT_EQ(repository.revParse("main~1"), shaC);
    EXPECT_FALSE(editor->shouldAmendTipCommit());

    // A single undo brings back the old tip and the switch together; f stays staged, as that was a
    // separate step.
    undo();
    EXPECT_EQ(repository.revParse("main"), shaD);
    EXPECT_EQ(stagedDiff(), "f");
    EXPECT_TRUE(editor->shouldAmendTipCommit());
}

TEST_F(EditorCommitTest, AnnouncedMessageFollowsTypingAndAmendSwitch)
{
    commitLinearHistory();
    openEditor();
    QStringList announced;
    // Listens to this editor alone. The callback writes to the local list, so the observer is
    // removed before the list goes out of scope.
    const auto token = notificationCenter->addObserver(
        editorDoughMessageDidChangeNotification, editor.get(), [&announced](const Notification& notification) {
            announced << notification.userInfo.value(editorDoughMessageMessageKey).toString();
        });
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->postDoughMessageDidChange();
    // Each switch announces once as it changes and once with the message it leaves.
    editor->toggleShouldAmendTipCommit();
    editor->toggleShouldAmendTipCommit();
    // The first entry is the explicit post. Turning on gives "Add h" twice, as an empty message
    // already completes to the tip's title before it is borrowed. Turning off gives "Add h" while
    // the borrowed text is still there, then "Untitled commit" once it is gone.
    EXPECT_EQ(announced, (QStringList {"Untitled commit", "Add h", "Add h", "Add h", "Untitled commit"}));
    type({"Typed", ""});
    // Typing just marks the message as unposted. The count stays at five until postEditedMessage
    // announces it.
    EXPECT_TRUE(editor->editedDoughMessageHasUnpostedChanges());
    EXPECT_EQ(announced.size(), 5);
    editor->postEditedMessage();
    EXPECT_EQ(announced.last(), "Typed");
    EXPECT_FALSE(editor->editedDoughMessageHasUnpostedChanges());
    notificationCenter->removeObserver(token);
}

// ---- Edit marks ----

// A - B - C - D: marking B from the editor pauses the rewrite there; undo drops the pause.
TEST_F(EditorCommitTest, MarkingShownCommitPausesRewriteAtIt)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    editor->performAction(EditorAction::markForEditing);
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << alertText().toStdString();
    ASSERT_TRUE(model->pendingRewrite());
    // While B is being edited, HEAD stands on its parent A.
    EXPECT_EQ(repository.revParse("HEAD"), shaA);
    EXPECT_EQ(subjectKind(subjectFor(commitIdentifier(shaB)).get()), "BeingEditedCommit");
    EXPECT_EQ(undoManager().undoActionName(), "Begin Editing 1 Commit");
    EXPECT_EQ(sentSignalNames().count("userAction.markCommitsForEditing"), 1);

    undo();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(repository.revParse("HEAD"), shaD);
    // symbolic-ref fails on a detached HEAD, so this shows that undo went back to the branch and
    // not merely to the same commit.
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
}

// A - B* - C - D*: paused at B; unmarking D from the editor keeps the pause at B only.
TEST_F(EditorCommitTest, UnmarkingCommitAboveThePause)
{
    commitLinearHistory();
    openEditor();
    // Both marks go into one call, so the model handles them as a single change and stops at the
    // lower commit, B.
    model->applyOperations({VirtualHistory::Operation::SetCommitMarkedForEditing {*model->commitWithLineageID(lineageOf(shaB)), true},
                            VirtualHistory::Operation::SetCommitMarkedForEditing {*model->commitWithLineageID(lineageOf(shaD)), true}});
    endTurn();
    // Named by lineage and not by hash, so the same identifier finds D again after the action.
    editor->setSubjectIdentifier(EditorSubjectIdentifier::commits({lineageOf(shaD)}));
    // release() makes the test the owner, which is why the subject is deleted by hand below.
    auto* subject = dynamic_cast<EditableCommitEditorSubject*>(subjectFor(*editor->subjectIdentifier()).release());
    ASSERT_NE(subject, nullptr);
    EXPECT_TRUE(subject->isMarkedForEditing());
    delete subject;

    editor->performAction(EditorAction::unmarkForEditing);
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << alertText().toStdString();
    // B is still marked, so taking the mark off D must not end the pause.
    ASSERT_TRUE(model->pendingRewrite());
    const std::unique_ptr<EditorSubject> after = subjectFor(EditorSubjectIdentifier::commits({lineageOf(shaD)}));
    // Checks the type first, because the static_cast on the next line does not.
    ASSERT_NE(dynamic_cast<EditableCommitEditorSubject*>(after.get()), nullptr);
    EXPECT_FALSE(static_cast<EditableCommitEditorSubject*>(after.get())->isMarkedForEditing());
    EXPECT_EQ(undoManager().undoActionName(), "Skip Editing 1 Commit");
}

// The working-directory changes are no commit: marking them runs the action with nothing to mark.
TEST_F(EditorCommitTest, MarkingDoughMarksNothing)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->markForEditing();
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << alertText().toStdString();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(repository.revParse("main"), shaD);
    // The signal is sent even though no commit was marked.
    EXPECT_EQ(sentSignalNames().count("userAction.markCommitsForEditing"), 1);
}

// ---- Rewording through the pane ----

TEST_F(EditorCommitTest, RewordIsOneUndoableRewrite)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    type({"B reworded", "New body."});
    // Nothing posts the message explicitly: selecting another subject is what makes the editor
    // write the reword.
    editor->setSubjectIdentifier(commitIdentifier(shaD));
    endTurn();
    // Main is D, main~1 is C and main~2 is B, both before and after the rewrite.
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main~2"}), "B reworded\n\nNew body.");
    // Newest first. C and D are rewritten on top of the new B but keep their titles.
    EXPECT_EQ(repository.git({"log", "--format=%s", "main"}).split('\n'),
              (QStringList {"Add h", "Set f to 3", "B reworded", "Add f and g"}));
    EXPECT_EQ(repository.git({"reflog", "-n1", "--format=%gs", "main"}), "Quilvo: rewriting main");
    // Three commits were replaced, yet there is one step to undo.
    EXPECT_EQ(undoManager().undoCount(), 1);
    EXPECT_EQ(undoManager().undoActionName(), "Edit Commit Message");

    undo();
    // Undo returns to the original commits with their old hashes, not to fresh copies with the old
    // text.
    EXPECT_EQ(repository.revParse("main"), shaD);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main~2"}).trimmed(), "Set f to 2\n\nThe second value.");
}

// A message typed again as it was writes nothing.
TEST_F(EditorCommitTest, UnchangedRewordWritesNothing)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    // Differs from the commit by a space after the title and by the line feed git put at the end.
    // Both disappear in trimming, so the message counts as unchanged.
    type({"Set f to 2 ", "The second value."});
    editor->postEditedMessage();
    endTurn();
    EXPECT_EQ(repository.revParse("main"), shaD);
    EXPECT_EQ(undoManager().undoCount(), 0);
    // With nothing to write, no signal is sent either, unlike marking with nothing to mark.
    EXPECT_EQ(sentSignalNames().count("userAction.rewordCommits"), 0);
}

} // namespace
