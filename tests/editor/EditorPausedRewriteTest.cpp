/*
 * Tests how the editor finishes a history rewrite that has stopped, either at a commit marked for
 * editing or at a conflict. The fixture builds the commits A, B, C and D on main, opens the editor
 * and lets the model run an operation until it pauses. Tests then change files or the stage,
 * trigger an editor action and call endTurn before they check the outcome through git, the
 * recorded alerts, the sent signals and the undo manager. Actions that ask first open a sheet,
 * which the test answers with finishSheet.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/CommitEditorSubject.h"
#include "editor/EditorMetadataViewController.h"
#include "model/GitUpKitExtensions.h"
#include "runtime/UndoManager.h"

#include <gtest/gtest.h>

namespace {

using Operation = VirtualHistory::Operation;

// The second button of an alert, which is Cancel in both questions asked here; the first button
// confirms.
constexpr int cancelResponse = Alert::firstButtonResponse + 1;

// Rewrites paused for real by the model, finished from the editor; checked with git.
class EditorPausedRewriteTest : public EditorTest {
protected:
    // The identity comes first because the commits need it, and the history has to exist before
    // the editor opens on it.
    EditorPausedRewriteTest()
    {
        setGitIdentity();
        commitLinearHistory();
        openEditor();
    }

    void apply(const std::vector<Operation>& operations)
    {
        model->applyOperations(operations);
        endTurn();
        ASSERT_TRUE(model->pendingRewrite());
    }
    // Looks the commit up by lineage, which a rewritten commit keeps although its SHA-1 changes.
    // The lookup is dereferenced unchecked, so sha1 must belong to a commit in the model's
    // history.
    AnyCommit historyCommit(const QString& sha1) const { return *model->commitWithLineageID(lineageOf(sha1)); }

    /// A - B* - C - D: the rewrite waits at B, whose content is in the working directory and stage.
    void pauseAtB()
    {
        apply({Operation::SetCommitMarkedForEditing {historyCommit(shaB), true}});
        editor->setSubjectIdentifier(commitIdentifier(shaB));
        // Stops here if the editor would treat B as an ordinary commit, since the tests that
        // follow would then exercise another path.
        ASSERT_EQ(subjectKind(subjectFor(commitIdentifier(shaB)).get()), "BeingEditedCommit");
    }
    /// A - C - D with B removed: C's change of f (2 to 3) conflicts on A (f is 1).
    void pauseOnConflictOfC()
    {
        apply({Operation::RemoveCommit {historyCommit(shaB)}});
        editor->setSubjectIdentifier(commitIdentifier(shaC));
        ASSERT_EQ(subjectKind(subjectFor(commitIdentifier(shaC)).get()), "ConflictingCommit");
    }
    // Writes and stages the file with git itself, then delivers the change so that the model sees
    // the new stage before an action runs.
    void stage(const QString& path, const QByteArray& content)
    {
        repository.writeFile(path, content);
        repository.git({"add", path});
        deliverChanges();
    }

    RepositoryState state() const { return repositoryState(repository); }
    QString lastShownMessage() const { return alerts.shown().isEmpty() ? QString() : alerts.shown().last().alert.messageText; }
    // Commit subjects from newest to oldest, joined by " | ", so one comparison checks the number,
    // order and titles of the commits.
    QString subjects(const QString& revision = QStringLiteral("main")) const
    {
        return repository.git({"log", "--format=%s", revision}).replace('\n', " | ");
    }
};

// ---- Apply Edit and Skip Edit ----

struct ApplyEditCase {
    const char* name;
    bool stageChange;
    bool unstagedChange;
    bool asks;
};

class ApplyEditDecisionTest : public EditorPausedRewriteTest, public ::testing::WithParamInterface<ApplyEditCase> { };

// Covers the four combinations of staged and unstaged changes; the question comes just when there
// are unstaged changes and nothing is staged.
TEST_P(ApplyEditDecisionTest, AsksOnlyWhenUnstagedChangesWouldBeLeftOut)
{
    const ApplyEditCase& test = GetParam();
    pauseAtB();
    if (test.stageChange)
        stage("x", "new in B\n");
    if (test.unstagedChange) {
        repository.writeFile("f", "unstaged\n");
        deliverChanges();
    }
    editor->applyEdit();
    // Matches the text of the first alert, because the model's refusal of unstaged changes can
    // show an alert too, which does not count as the question.
    const bool asked = !alerts.shown().isEmpty() && alerts.shown().first().alert.messageText == "Insert new commit?";
    EXPECT_EQ(asked, test.asks);
    // Without the question the edit goes straight to the model (which refuses unstaged changes).
    EXPECT_EQ(sentSignalNames().count("userAction.submitCommitEdit"), test.asks ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(, ApplyEditDecisionTest,
                         ::testing::Values(ApplyEditCase {"StagedChange", true, false, false},
                                           ApplyEditCase {"NoChange", false, false, false},
                                           ApplyEditCase {"UnstagedOnly", false, true, true},
                                           ApplyEditCase {"StagedAndUnstaged", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A - B* - C - D: x staged while B is edited goes into B.
TEST_F(EditorPausedRewriteTest, ApplyEditWithStagedChangesRewritesCommit)
{
    pauseAtB();
    stage("x", "new in B\n");
    editor->performAction(EditorAction::applyEdit);
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << lastShownMessage().toStdString();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(subjects(), "Add h | Set f to 3 | Set f to 2 | Add f and g");
    // Counting back from main, D is main, C is main~1 and B is main~2, so the staged file has to
    // be in the rewritten B.
    EXPECT_EQ(repository.git({"show", "main~2:x"}), "new in B");
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main~2"}).trimmed(), "Set f to 2\n\nThe second value.");
    // HEAD has to be attached to the branch again, not left on a single commit.
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(host->undoManager()->undoActionName(), "Apply Edit");
    EXPECT_EQ(sentSignalNames().count("userAction.submitCommitEdit"), 1);

    undo();
    EXPECT_TRUE(model->pendingRewrite());
    // Undo returns to the pause with the stage as it was: f is B's own change and x the file
    // staged during the edit.
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only", "HEAD"}), "f\nx");
}

// The same action with nothing staged skips the edit. No commit is rewritten, so main still has
// the SHA-1 of the original D, and the undo step is named accordingly.
TEST_F(EditorPausedRewriteTest, SkipEditKeepsBranch)
{
    pauseAtB();
    editor->applyEdit();
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << lastShownMessage().toStdString();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(repository.revParse("main"), shaD);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(host->undoManager()->undoActionName(), "Skip Edit");
}

// A message typed for the commit being edited is written first, then the edit continues with it.
TEST_F(EditorPausedRewriteTest, ApplyEditWritesPendingMessageFirst)
{
    pauseAtB();
    // Calls the callback as typing in the message pane would. The new message is still pending
    // when applyEdit runs, and it has to end up on B with the later commits replayed on top.
    editor->metadataViewController()->onMessageDidChange({"B reworded while editing", ""});
    editor->applyEdit();
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << lastShownMessage().toStdString();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(subjects(), "Add h | Set f to 3 | B reworded while editing | Add f and g");
}

TEST_F(EditorPausedRewriteTest, CancellingInsertNewCommitChangesNothing)
{
    pauseAtB();
    repository.writeFile("f", "unstaged\n");
    deliverChanges();
    const RepositoryState before = state();
    editor->applyEdit();
    ASSERT_EQ(alerts.openSheetCount(), 1);
    const Alert alert = alerts.shown().last().alert;
    EXPECT_EQ(alert.informativeText, "The current commit will not be modified because you haven't staged any change.");
    EXPECT_EQ(alert.buttonTitles, (QStringList {"Insert Commit", "Cancel"}));
    EXPECT_EQ(alert.optionsForButton(0).keyEquivalent, "Ctrl+I");
    EXPECT_EQ(alert.optionsForButton(0).toolTip, "Insert commit (Ctrl+I)");
    EXPECT_TRUE(alerts.shown().last().isSheet);

    // The signal is sent only after the question is confirmed, so cancelling leaves the count at 0
    // and the repository as it was.
    alerts.finishSheet(cancelResponse);
    endTurn();
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(model->pendingRewrite());
    EXPECT_EQ(sentSignalNames().count("userAction.submitCommitEdit"), 0);
    // The one step is the operation that caused the pause; the cancelled action adds none.
    EXPECT_EQ(host->undoManager()->undoCount(), 1);
}

// Confirming hands the edit on; the model cannot split the commit, refuses, and nothing changes.
TEST_F(EditorPausedRewriteTest, ConfirmedInsertCommitReachesModel)
{
    pauseAtB();
    repository.writeFile("f", "unstaged\n");
    deliverChanges();
    const RepositoryState before = state();
    editor->applyEdit();
    alerts.finishSheet(Alert::firstButtonResponse);
    endTurn();
    // The signal records that the edit was submitted, so it is counted even though the model then
    // refuses.
    EXPECT_EQ(sentSignalNames().count("userAction.submitCommitEdit"), 1);
    EXPECT_EQ(lastShownMessage(), "Couldn't perform action.");
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(model->pendingRewrite());
}

// ---- Revert Stage ----

TEST_F(EditorPausedRewriteTest, RevertStagePutsEditedCommitBackAndUndoes)
{
    pauseAtB();
    // release() passes ownership of the subject to the test, which copies the SHA-1 out and then
    // deletes it.
    const auto* edited = dynamic_cast<BeingEditedCommitEditorSubject*>(subjectFor(commitIdentifier(shaB)).release());
    ASSERT_NE(edited, nullptr);
    const QString generated = edited->generatedCommit().SHA1();
    delete edited;
    stage("x", "new in B\n");
    stage("f", "changed in B\n");
    editor->performAction(EditorAction::revertStageToInitialState);
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << lastShownMessage().toStdString();
    // An empty diff against the generated commit means the stage equals what it held when the edit
    // began.
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only", generated}), "");
    // The files are left alone.
    EXPECT_EQ(repository.readFile("x"), "new in B\n");
    EXPECT_EQ(repository.readFile("f"), "changed in B\n");
    EXPECT_EQ(host->undoManager()->undoActionName(), "Revert Stage");
    EXPECT_EQ(sentSignalNames().count("userAction.revertStage"), 1);

    undo();
    // After undo, both files staged during the edit differ from the generated commit again.
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only", generated}), "f\nx");
    EXPECT_EQ(sentSignalNames().count("userAction.undoRedo"), 1);
}

// ---- Conflicts ----

TEST_F(EditorPausedRewriteTest, ApplyResolutionContinuesRewrite)
{
    pauseOnConflictOfC();
    stage("f", "resolved\n");
    editor->performAction(EditorAction::applyConflictResolution);
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty()) << lastShownMessage().toStdString();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(subjects(), "Add h | Set f to 3 | Add f and g");
    // With B removed, main is the new D and main~1 the new C, which has to carry the resolved
    // content.
    EXPECT_EQ(repository.git({"show", "main~1:f"}), "resolved");
    EXPECT_EQ(host->undoManager()->undoActionName(), "Resolve Conflict");
    EXPECT_EQ(sentSignalNames().count("userAction.submitConflictResolution"), 1);
}

TEST_F(EditorPausedRewriteTest, AfterTheResolutionTheEditorShowsTheCommitItMade)
{
    pauseOnConflictOfC();
    // Taken before the rewrite. The identifier rests on the lineage, so it still finds the commit
    // once the resolution has given C another SHA-1.
    const EditorSubjectIdentifier shown = commitIdentifier(shaC);
    stage("f", "resolved\n");
    editor->performAction(EditorAction::applyConflictResolution);
    endTurn();
    ASSERT_FALSE(model->pendingRewrite());

    const QString resolved = repository.revParse("main~1");
    ASSERT_EQ(repository.git({"show", "-s", "--format=%s", resolved}), "Set f to 3");
    EXPECT_EQ(model->lineageIDForSHA1(resolved), shown.lineageIDs()->front());
    EXPECT_EQ(subjectKind(subjectFor(shown).get()), "EditableCommit");
    // The pane has to show the hash of the new commit without being given a new subject by the
    // test.
    EXPECT_EQ(editor->metadataViewController()->subject().hash, resolved);
}

TEST_F(EditorPausedRewriteTest, ApplyResolutionWithoutConflictIsReported)
{
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    // No rewrite is paused here. The request is still sent and counted, but it ends in an error
    // alert and main stays at D.
    editor->applyConflictResolution();
    endTurn();
    EXPECT_EQ(lastShownMessage(), "Couldn't perform action.");
    EXPECT_EQ(repository.revParse("main"), shaD);
    EXPECT_EQ(sentSignalNames().count("userAction.submitConflictResolution"), 1);
}

TEST_F(EditorPausedRewriteTest, RevertChangesRestoresConflictState)
{
    pauseOnConflictOfC();
    const RepositoryState conflict = state();
    // Git lists unmerged entries with -u, so output here proves that the snapshot holds a real
    // conflict.
    ASSERT_NE(repository.git({"ls-files", "-u"}), "");
    stage("f", "resolved\n");
    // An unstaged change to a second file makes sure the revert covers the working directory as
    // well as the stage.
    repository.writeFile("g", "unstaged\n");
    deliverChanges();

    editor->revertDoughToInitialState();
    ASSERT_EQ(alerts.openSheetCount(), 1);
    const Alert alert = alerts.shown().last().alert;
    EXPECT_EQ(alert.messageText, "Revert changes?");
    EXPECT_EQ(alert.informativeText, "The working directory and stage will be reverted to the initial conflict state.");
    EXPECT_EQ(alert.buttonTitles, (QStringList {"Revert", "Cancel"}));
    EXPECT_EQ(alert.optionsForButton(0).keyEquivalent, "Ctrl+R");
    EXPECT_EQ(alert.optionsForButton(0).toolTip, "Revert changes (Ctrl+R)");
    alerts.finishSheet(cancelResponse);
    endTurn();
    EXPECT_EQ(repository.readFile("f"), "resolved\n");
    EXPECT_EQ(sentSignalNames().count("userAction.revertDough"), 0);

    editor->revertDoughToInitialState();
    alerts.finishSheet(Alert::firstButtonResponse);
    endTurn();
    // The two alerts are the cancelled question and the confirmed one; a third would be an error.
    EXPECT_EQ(alerts.shown().size(), 2) << lastShownMessage().toStdString();
    EXPECT_EQ(state(), conflict);
    EXPECT_TRUE(model->pendingRewrite());
    EXPECT_EQ(host->undoManager()->undoActionName(), "Revert Conflict Changes");
    EXPECT_EQ(sentSignalNames().count("userAction.revertDough"), 1);
}

// The question comes whatever is shown; only a conflicting commit is reverted.
TEST_F(EditorPausedRewriteTest, RevertChangesOnOtherSubjectAsksAndDoesNothing)
{
    // B is being edited and not in conflict, so even a confirmed revert must leave the staged x
    // alone and send no signal.
    pauseAtB();
    stage("x", "new in B\n");
    const RepositoryState before = state();
    editor->revertDoughToInitialState();
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet(Alert::firstButtonResponse);
    endTurn();
    EXPECT_EQ(state(), before);
    EXPECT_EQ(sentSignalNames().count("userAction.revertDough"), 0);
}

} // namespace
