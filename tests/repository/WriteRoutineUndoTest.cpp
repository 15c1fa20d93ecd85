/*
 * Checks that undo and redo of a finished write give back the exact state, and that they refuse
 * when they could overwrite something. Tests that register a step end the turn after it, which
 * closes the undo group and tells the model of the change. A refusal has one of two causes:
 * another program moved the branch, or the journal of a stopped write still waits for its restore.
 * Either way the user's files and the other program's commits must stay, and the host must show an
 * error.
 */
#include "WriteRoutineTestFixture.h"

#include "tests/support/QtPrinters.h"

namespace {

// ---- Reflog, undo and redo ----

TEST_F(WriteRoutineTest, UndoAndRedoAlternateWithTheirReflogTextsAndGiveBackEveryByte)
{
    const QMap<QString, QByteArray> before = state();
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    rewriteMain(undoManager);
    endTurn();
    EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: rewriting"));
    EXPECT_FALSE(journalExists());
    // The state each redo must reproduce. The unstaged a and the untracked u carry over; gone is
    // absent because the rewritten commit deletes it.
    const QMap<QString, QByteArray> after = state();
    EXPECT_EQ(after.value("a"), before.value("a"));
    EXPECT_EQ(after.value("u"), before.value("u"));
    EXPECT_FALSE(after.contains("gone"));

    // The rounds show that undo and redo keep registering each other without drift: the reflog
    // text still names plain `rewriting` in the last round and does not nest “undoing” inside
    // “redoing”.
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(undoManager->canUndo()) << round;
        undoManager->undo();
        endTurn();
        EXPECT_EQ(state(), before) << round;
        EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: undoing: `rewriting`"));
        ASSERT_TRUE(undoManager->canRedo()) << round;
        undoManager->redo();
        endTurn();
        EXPECT_EQ(state(), after) << round;
        EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: redoing: `rewriting`"));
    }
    EXPECT_TRUE(host->presentedErrors.isEmpty());
    EXPECT_FALSE(journalExists());
    EXPECT_TRUE(fsckIsClean());
}

TEST_F(WriteRoutineTest, AWriteWithoutAssignmentsWritesNoReflogEntryAndStillMovesHead)
{
    const QString entries = repository.git({"reflog", "show", "--format=%gs", "main"});
    model->write(HeadRef::commit(commit(rewrittenSHA1)), BranchTipAssignments::none, std::nullopt, Mutation::primary(),
                 std::nullopt, QStringLiteral("detaching"), nullptr);
    EXPECT_EQ(repository.git({"reflog", "show", "--format=%gs", "main"}), entries);
    EXPECT_EQ(repository.revParse("HEAD"), rewrittenSHA1);
    // git symbolic-ref -q exits non-zero when HEAD is not a symbolic reference, which shows that
    // HEAD is detached.
    EXPECT_NE(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 0);
    EXPECT_EQ(repository.readFile("u"), QByteArray("untracked"));
}

TEST_F(WriteRoutineTest, ANewForegroundBranchIsDeletedAgainByTheUndo)
{
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    const QMap<QString, QByteArray> before = state();
    // topic does not exist yet, so the write creates it and puts HEAD on it. state() covers HEAD
    // and the branch references, so the last comparison shows that the undo deletes topic and
    // returns HEAD to main.
    model->write(onBranch("topic"), assigning("topic", rewrittenSHA1), std::nullopt, Mutation::primary(), std::nullopt,
                 QStringLiteral("creating topic"), undoManager);
    endTurn();
    EXPECT_EQ(repository.revParse("topic"), rewrittenSHA1);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), QStringLiteral("refs/heads/topic"));
    undoManager->undo();
    endTurn();
    EXPECT_EQ(state(), before);
}

// ---- Undo beside other programs ----

TEST_F(WriteRoutineTest, UndoIsRefusedWhenAnotherProgramCommittedOnTheBranchSince)
{
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    rewriteMain(undoManager);
    endTurn();
    repository.git({"commit", "-q", "-m", "Another program's commit"});
    const QString theirs = repository.revParse("main");
    // Taken after the other program's commit, so the refused undo must keep that commit as well as
    // the user's files.
    const QMap<QString, QByteArray> before = state();
    deliverChange(*model);

    expectUndoRefusedKeeping(theirs);
    EXPECT_EQ(state(), before);
}

TEST_F(WriteRoutineTest, AnUndoRefusesWhenACommitLandsAfterItsCheck)
{
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    rewriteMain(undoManager);
    endTurn();
    const QMap<QString, QByteArray> rewritten = state();
    QString theirs;
    // The callback runs when the undo's own write reaches this point, so the commit lands while
    // the undo is under way. It has the tree of the rewritten commit, so the files and the stage
    // still match.
    GCFailureInjection::arm(QStringLiteral("write.journal"), [&] {
        theirs = commitBy("another program", rewrittenSHA1);
        repository.git({"update-ref", "refs/heads/main", theirs});
    });

    // theirs is still empty here; the callback fills it during the undo. The helper takes it by
    // reference and compares it afterwards, where a copy would compare main with an empty string.
    expectUndoRefusedKeeping(theirs);
    EXPECT_EQ(withoutReferences(state()), withoutReferences(rewritten));
    EXPECT_FALSE(journalExists());
}

// While the journal of a write that stopped half way is set aside, the steps that undo what other programs did
// write nothing either: the restore puts back the state the journal has, and a branch moved meanwhile would be
// taken for another program's change.
TEST_F(WriteRoutineTest, UndoingAndRedoingExternalChangesWaitForTheRestore)
{
    const QString b = repository.revParse("main");
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    // The snapshot is taken before each outside change, so that registering can tell what changed.
    // Ending the turn in between makes two separate undo steps: topic created, then main moved.
    model->refreshExternalChangesUndoSnapshot();
    repository.git({"branch", "topic", "main"});
    deliverChange(*model);
    ASSERT_TRUE(model->registerExternalChangesUndo());
    endTurn();
    model->refreshExternalChangesUndoSnapshot();
    const QString theirs = commitBy("another program", "main");
    repository.git({"update-ref", "refs/heads/main", theirs});
    deliverChange(*model);
    ASSERT_TRUE(model->registerExternalChangesUndo());
    endTurn();
    // The second step is undone before the failure, so that it can be redone after it.
    undoManager->undo();
    endTurn();
    ASSERT_EQ(repository.revParse("main"), b);
    ASSERT_TRUE(host->presentedErrors.isEmpty());

    // A write that fails once it may have changed references keeps its journal for the restore.
    GCFailureInjection::arm(QStringLiteral("write.applyTransform"));
    // No undo manager is passed, so the failed write adds no step of its own: the move of main is
    // still there to redo and the creation of topic to undo.
    EXPECT_ANY_THROW(model->write(onBranch("main"), assigning("main", rewrittenSHA1), std::nullopt, Mutation::primary(),
                                  std::nullopt, QStringLiteral("rewriting"), nullptr));
    ASSERT_TRUE(journalExists());
    const QMap<QString, QByteArray> before = state();
    const QByteArray journalBefore = journal();

    ASSERT_TRUE(undoManager->canRedo());
    undoManager->redo();
    endTurn();
    EXPECT_EQ(state(), before);
    ASSERT_TRUE(undoManager->canUndo());
    undoManager->undo();
    endTurn();
    EXPECT_EQ(state(), before);
    // An undo that went through would have deleted topic.
    EXPECT_EQ(repository.revParse("topic"), b);
    EXPECT_EQ(journal(), journalBefore);
    ASSERT_EQ(host->presentedErrors.size(), 2);
    EXPECT_EQ(host->presentedErrors[0].summary, QStringLiteral("Couldn't redo."));
    EXPECT_EQ(host->presentedErrors[1].summary, QStringLiteral("Couldn't undo."));
    for (const TestDocumentHost::PresentedError& error : host->presentedErrors) {
        EXPECT_EQ(error.description, QStringLiteral("Changes saved by an earlier write that did not finish are still "
                                                    "set aside: reopen the repository to restore or discard them, "
                                                    "then try again."));
    }
}

} // namespace
