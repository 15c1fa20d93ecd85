/*
 * Tests rewrites that stop because a picked commit does not fit its new parent, and rewrites of a
 * branch that is not HEAD. An edit starts the rewrite, a conflict leaves it pending in the model,
 * and the test resolves the file and continues, edits again, or aborts. What comes out is read
 * back through git and compared with a state taken before. A background branch has no working tree
 * to pause in, so an edit that would pause there has to fail before it moves a ref.
 */
#include "HistoryEditsTestFixture.h"

#include "model/ErrorWithDetails.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

namespace {

// ---- Conflicts ----

TEST_F(RewriteConflictTest, AConflictResolvedAndContinued)
{
    // Taken before the swap, since the undo check at the end has to come back to exactly this.
    const RepositoryState before = state();
    const QUuid pLineage = commit("P").lineageID();
    const QUuid qLineage = commit("Q").lineageID();
    swapPAndQ();

    // Paused on Q: HEAD on A, the conflicted file in the stage, the user's changes set aside.
    EXPECT_EQ(conflictingLineage(), qLineage);
    // The branch has not moved during the pause, so main is still R - Q - P - A from the tip and
    // main~3 is A, the new parent of Q.
    EXPECT_EQ(repository.revParse("HEAD"), repository.revParse("main~3"));
    EXPECT_EQ(repository.git({"diff", "--name-only", "--diff-filter=U"}), "shared");
    EXPECT_TRUE(repository.readFile("shared").contains("<<<<<<<"));
    EXPECT_FALSE(QFile::exists(repository.filePath("scratch")));

    // Q now sits directly on A, so the resolution carries Q's line without P's.
    resolve("1\nq\n3\n");
    model->continueAfterConflictResolution();
    endTurn();
    // Then P meets Q's line.
    EXPECT_EQ(conflictingLineage(), pLineage);
    // P is picked onto the Q just resolved, and its line has to win for the final file to hold p.
    resolve("1\np\n3\n");
    model->continueAfterConflictResolution();
    endTurn();

    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(messages(), (QStringList {"R", "P", "Q", "A"}));
    // After the swap main~2 is Q and main~3 is A, so this reads the first resolution. The tip
    // shows the second one, which R inherits from P.
    EXPECT_EQ(repository.git({"show", "main~2:shared"}), "1\nq\n3");
    EXPECT_EQ(repository.git({"show", "main:shared"}), "1\np\n3");
    EXPECT_EQ(commit("Q").lineageID(), qLineage);
    EXPECT_EQ(commit("P").lineageID(), pLineage);
    expectUserChanges();

    // Three undo steps: the swap and the two continuations.
    expectUndoAndRedo(3, before);
    expectUserChanges();
}

// While paused on the second conflict the user edits the history again: realisation starts over, meets the
// first conflict again and takes the stored resolution instead of stopping there.
TEST_F(RewriteConflictTest, ALaterEditMeetingTheSameConflictUsesTheStoredResolution)
{
    const RepositoryState before = state();
    const QUuid pLineage = commit("P").lineageID();
    swapPAndQ();
    resolve("1\nq\n3\n");
    model->continueAfterConflictResolution();
    endTurn();
    ASSERT_EQ(conflictingLineage(), pLineage);

    // Rewording R touches neither conflicting commit, so the replay reaches Q's conflict with the
    // same content as before and can reuse its resolution.
    apply({Operation::MutateCommit {projected("R"), VirtualHistory::CommitMutation::setMessage("R reworded")}});
    EXPECT_EQ(conflictingLineage(), pLineage);
    // Q's resolution is the one stored. P's conflict is open again and adds nothing until it is
    // resolved.
    EXPECT_EQ(model->history().conflictResolutions().size(), 1u);

    resolve("1\np\n3\n");
    model->continueAfterConflictResolution();
    endTurn();
    EXPECT_EQ(messages(), (QStringList {"R reworded", "P", "Q", "A"}));
    EXPECT_EQ(repository.git({"show", "main~2:shared"}), "1\nq\n3");
    expectUserChanges();
    // Four undo steps: the swap, the first continuation, the reword and the second continuation.
    expectUndoAndRedo(4, before);
}

// Writing the resolved text to the file is not enough. Without staging it, continuing throws and
// the pause stays as it was.
TEST_F(RewriteConflictTest, ContinuingWithUnresolvedChangesInTheWorkingTreeIsRefused)
{
    swapPAndQ();
    repository.writeFile("shared", "1\nq\n3\n");
    deliverChange(*model);
    const RepositoryState paused = state();
    EXPECT_THROW(model->continueAfterConflictResolution(), ErrorWithDetails);
    EXPECT_EQ(state(), paused);
}

// The two kinds of pause have their own ways on: applying edits needs a commit paused for editing,
// and a conflict on Q does not count as one.
TEST_F(RewriteConflictTest, ApplyEditsWhilePausedOnAConflictIsRefused)
{
    swapPAndQ();
    EXPECT_EQ(textOf<QuilvoError>([&] { model->applyEdits("Q"); }), "Unexpected state: No commit is being edited.");
}

// Aborting gives back the branch, HEAD, and the user's changes that were set aside when the
// conflict stopped the rewrite.
TEST_F(RewriteConflictTest, AbortOnAConflictRestoresEverything)
{
    const RepositoryState before = state();
    swapPAndQ();
    model->abortRewrite();
    endTurn();
    EXPECT_EQ(state(), before);
    expectUserChanges();
}

// Moving Q to the bottom picks its change of "shared" onto nothing: the conflict has no base commit.
TEST_F(RewriteConflictTest, AConflictWithoutABasePausesOnAnEmptyParent)
{
    // No destination commit means the very bottom, below A, so Q becomes the root.
    apply({Operation::MoveCommit {commit("Q"), std::nullopt}});
    ASSERT_TRUE(conflictOutcome());
    EXPECT_FALSE(conflictOutcome()->conflict.baseCommit());
    // HEAD needs some commit to stand on, so a placeholder takes the place of the missing parent.
    // The log has one entry, which shows that it is a root itself.
    EXPECT_EQ(repository.git({"log", "--format=%s", "HEAD"}), "[Quilvo] Empty parent for resolving conflicts");
    // The placeholder is not passed off as a real base.
    EXPECT_FALSE(model->overlayInitialChanges()->baseCommit);
    model->abortRewrite();
    endTurn();
    expectUserChanges();
}

// ---- Background branches ----

struct BackgroundCase {
    const char* name;
    // Chooses which reason to pause the rewrite would have: true marks Q for editing, false moves
    // Q directly onto A, where it conflicts.
    bool markForEditing;
};

// A - P - Q - R  main;  A - P - Q - R - T  topic (not checked out)
class BackgroundRewriteTest : public RewriteConflictTest, public ::testing::WithParamInterface<BackgroundCase> { };

// Both reasons to pause give the same error type, and the comparison covers refs and the working
// tree alike.
TEST_P(BackgroundRewriteTest, AnEditThatWouldPauseIsRefusedWithTheBranchUntouched)
{
    repository.git({"branch", "topic"});
    // topic starts at main's tip, so commits looked up on main belong to topic's chain too.
    const GCLocalBranch topic = model->liveRepository().findLocalBranchWithName("topic");
    const RepositoryState before = state();
    const PhysicalCommit q = commit("Q");
    const std::vector<Operation> operations = GetParam().markForEditing
        ? std::vector<Operation> {Operation::SetCommitMarkedForEditing {q, true}}
        : std::vector<Operation> {Operation::MoveCommit {q, AnyCommit(commit("A"))}};
    EXPECT_THROW(model->rewriteBackgroundBranch(operations, topic), VirtualizedRepository::RealizationImpossibleError);
    EXPECT_EQ(state(), before);
}

// The suite has no prefix, and the case names become the test names, so they have to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, BackgroundRewriteTest,
                         ::testing::Values(BackgroundCase {"Conflict", false}, BackgroundCase {"MarkedForEditing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Both branches start at the same commit. Removing R from topic leaves main, which is checked out,
// with R in place, and one undo takes topic back.
TEST_F(RewriteConflictTest, ABackgroundRewriteMovesOnlyThatBranchAndUndoes)
{
    repository.git({"branch", "topic"});
    const GCLocalBranch topic = model->liveRepository().findLocalBranchWithName("topic");
    const RepositoryState before = state();
    model->rewriteBackgroundBranch({Operation::RemoveCommit {commit("R")}}, topic);
    endTurn();
    EXPECT_EQ(messages("topic"), (QStringList {"Q", "P", "A"}));
    EXPECT_EQ(messages("main"), (QStringList {"R", "Q", "P", "A"}));
    EXPECT_EQ(reflog("topic"), "Quilvo: rewriting topic");
    expectUserChanges();
    expectUndoAndRedo(1, before);
}

// A branch checked out in a linked worktree is that worktree's HEAD: moving it would change the other
// checkout's history under its files.
TEST_F(RewriteConflictTest, ABranchCheckedOutInALinkedWorktreeIsNotRewritten)
{
    repository.git({"branch", "topic"});
    QTemporaryDir linkedParent;
    repository.git({"worktree", "add", "-q", linkedParent.filePath("linked"), "topic"});
    const GCLocalBranch topic = model->liveRepository().findLocalBranchWithName("topic");
    // Taken once the worktree exists, so that a difference can come from the refused rewrite
    // alone.
    const RepositoryState before = state();
    EXPECT_ANY_THROW(model->rewriteBackgroundBranch({Operation::RemoveCommit {commit("R")}}, topic));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(messages("topic"), (QStringList {"R", "Q", "P", "A"}));
}

} // namespace
