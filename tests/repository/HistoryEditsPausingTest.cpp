/*
 * Tests a rewrite that stops to let the user edit a commit, and the ways out of that stop:
 * applying the edits, aborting, or restoring from the journal after the model is gone. Marking a
 * commit detaches HEAD on its parent, stages the commit's content and sets the user's own changes
 * aside. The branch keeps its old tip until the edits are applied. Whichever way the pause ends,
 * the user's changes must come back, and a refused step must leave the paused state as it was.
 */
#include "HistoryEditsTestFixture.h"

#include "model/ErrorWithDetails.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>

namespace {

// ---- Pausing for editing ----

TEST_F(LinearHistoryTest, MarkForEditingChangeFilesAndApply)
{
    const RepositoryState before = state();
    const QString tip = repository.revParse("main");
    // The reflog and the tip are kept to show later that pausing wrote neither.
    const QString reflogBefore = reflog();
    // Kept from before the edit, because the commit gets a new hash and message and can be
    // recognised afterwards by its lineage identifier.
    const QUuid cLineage = commit("C").lineageID();
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});

    // Paused: HEAD detached on B, C's content staged, the user's changes set aside in the journal.
    ASSERT_TRUE(model->pendingRewrite());
    // HEAD is detached for the pause, yet the rewrite remembers that it is for main.
    EXPECT_EQ(model->pendingRewrite()->subject, HeadRef::branch(LocalBranch(model->liveRepository(), "main")));
    // main still ends in D, so main~2 is B, the parent of the commit being edited.
    EXPECT_EQ(repository.revParse("HEAD"), repository.revParse("main~2"));
    // git symbolic-ref -q exits with 1 when HEAD is detached.
    EXPECT_EQ(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 1);
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-status"}), "A\tc");
    // This is the committed text: the user's own edit of notes is out of the way during the pause.
    EXPECT_EQ(repository.readFile("notes"), "notes\n");
    EXPECT_FALSE(QFile::exists(repository.filePath("scratch")));
    EXPECT_TRUE(QFile::exists(model->recoveryInfoURL().toLocalFile()));
    // A pause moves no branch, so the branch's reflog has nothing new.
    EXPECT_EQ(reflog(), reflogBefore);
    EXPECT_EQ(repository.revParse("main"), tip);

    // One file C already has and one it lacks, so that both a change and an addition must end up
    // in the rewritten commit.
    repository.writeFile("c", "c edited\n");
    repository.writeFile("c2", "new in C\n");
    repository.git({"add", "c", "c2"});
    // The files and the stage were changed behind the model's back, so it has to hear of it before
    // the edits are applied.
    deliverChange(*model);
    model->applyEdits("C edited");
    endTurn();

    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(messages(), (QStringList {"D", "C edited", "B", "A"}));
    EXPECT_EQ(repository.git({"show", "main~1:c"}), "c edited");
    EXPECT_EQ(repository.git({"show", "main~1:c2"}), "new in C");
    // Neither the new message nor the new content breaks the commit's identity.
    EXPECT_EQ(commit("C edited").lineageID(), cLineage);
    EXPECT_EQ(reflog(), "Quilvo: rewriting main");
    // The journal lasts as long as the pause. One left behind would offer to restore changes that
    // are already back.
    EXPECT_FALSE(QFile::exists(model->recoveryInfoURL().toLocalFile()));
    expectUserChanges();

    // Two undo steps: marking C and applying the edits.
    expectUndoAndRedo(2, before);
    expectUserChanges();
}

// The edited file is first left unstaged, which applying refuses, and then staged, which lets the
// same call go through.
TEST_F(LinearHistoryTest, ApplyingWithUnstagedChangesIsRefusedUntilTheyAreStaged)
{
    const RepositoryState before = state();
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});
    repository.writeFile("c", "c edited\n");
    deliverChange(*model);
    const RepositoryState paused = state();

    // Caught by hand instead of with EXPECT_THROW, since the details and the wrapped error's
    // suggestion are checked too.
    try {
        model->applyEdits("C");
        FAIL() << "applied with unstaged changes";
    } catch (const ErrorWithDetails& error) {
        EXPECT_EQ(error.details(), "Please stage, stash or discard your unstaged changes before applying.");
        EXPECT_EQ(error.wrappedError()->userInfo().value(NSLocalizedRecoverySuggestionErrorKey).toString(),
                  "Splitting a commit (leaving unstaged changes before continuing) is not currently supported.");
    }
    EXPECT_EQ(state(), paused);
    EXPECT_TRUE(model->pendingRewrite());

    // The same edit, now in the stage, is all that was missing.
    repository.git({"add", "c"});
    deliverChange(*model);
    model->applyEdits("C");
    endTurn();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(repository.git({"show", "main~1:c"}), "c edited");
    expectUserChanges();
    // Still two undo steps: the refused attempt added none.
    expectUndoAndRedo(2, before);
}

TEST_F(LinearHistoryTest, ApplyingWithoutAChangeKeepsTheGeneratedCommit)
{
    const QString tip = repository.revParse("main");
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});
    const Outcome outcome = model->history().realize();
    // The commit made for the pause. std::get throws if the history does not realise to a pause
    // for editing.
    const GCCommit generated = std::get<Outcome::PausedForEditing>(outcome.value).generatedCommit;
    // Same message and an untouched stage: there is nothing to record in a new commit.
    model->applyEdits(generated.message());
    endTurn();
    // Realisation reused C and D in place: nothing changed, so nothing new was made.
    EXPECT_EQ(repository.revParse("main~1"), generated.SHA1());
    EXPECT_EQ(repository.revParse("main"), tip);
}

// The root has no parent to detach HEAD on, so an empty commit stands in for it during the pause.
TEST_F(LinearHistoryTest, MarkingTheRootForEditingPausesOnAnEmptyParent)
{
    apply({Operation::SetCommitMarkedForEditing {commit("A"), true}});
    EXPECT_EQ(repository.git({"log", "--format=%s", "HEAD"}), "[Quilvo] Empty parent for editing");
    EXPECT_EQ(repository.git({"ls-tree", "HEAD"}), "");
    // Against the empty parent the whole tree of A counts as added.
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-status", "HEAD"}), "A\ta\nA\tnotes");
    EXPECT_FALSE(model->overlayInitialChanges()->baseCommit);

    model->applyEdits("A again");
    endTurn();
    EXPECT_EQ(messages(), (QStringList {"D", "C", "B", "A again"}));
    // Counts everything reachable from main, so the placeholder parent would show up as a fifth
    // commit if A had been left on it.
    EXPECT_EQ(repository.git({"rev-list", "--count", "main"}), "4");
    expectUserChanges();
}

// A call that does not fit the current state, and the error text it must give.
struct MisplacedContinuation {
    const char* name;
    bool pausedForEditing;
    // True calls continueAfterConflictResolution, false calls applyEdits.
    bool continueAfterConflict;
    const char* text;
};

class MisplacedContinuationTest : public LinearHistoryTest,
                                  public ::testing::WithParamInterface<MisplacedContinuation> { };

// The state is taken after the optional pause, so a refusal has to leave an ongoing pause in place
// too.
TEST_P(MisplacedContinuationTest, IsRefusedWithNothingChanged)
{
    if (GetParam().pausedForEditing)
        apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});
    const RepositoryState before = state();
    const QString text = textOf<QuilvoError>([&] {
        if (GetParam().continueAfterConflict)
            model->continueAfterConflictResolution();
        else
            model->applyEdits("message");
    });
    EXPECT_EQ(text, GetParam().text);
    EXPECT_EQ(state(), before);
}

// The fourth combination, applying edits while paused for editing, is the valid one and so is
// missing here.
INSTANTIATE_TEST_SUITE_P(
    , MisplacedContinuationTest,
    ::testing::Values(
        MisplacedContinuation {"ApplyEditsWithoutPause", false, false, "Unexpected state: No commit is being edited."},
        MisplacedContinuation {"ContinueWithoutPause", false, true, "Unexpected state: There is no current conflict."},
        MisplacedContinuation {"ContinueWhilePausedForEditing", true, true,
                               "Unexpected state: There is no current conflict."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Abort ----

TEST_F(LinearHistoryTest, AbortRestoresTheWorkingTreeAndStageByteForByte)
{
    // Taken before the pause. The edit of b made and staged during it has to vanish with the
    // abort.
    const RepositoryState before = state();
    apply({Operation::SetCommitMarkedForEditing {commit("B"), true}});
    repository.writeFile("b", "edited while paused\n");
    repository.git({"add", "b"});
    deliverChange(*model);
    model->abortRewrite();
    endTurn();

    EXPECT_EQ(state(), before);
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_FALSE(QFile::exists(model->recoveryInfoURL().toLocalFile()));
    expectUserChanges();
    // Aborting is an undo step of its own, after the one for marking B.
    expectUndoAndRedo(2, before);
}

// With nothing to abort the call still counts as a write: no content changes, but an undo step is
// added.
TEST_F(LinearHistoryTest, AbortWithoutAPauseWritesHeadOntoItself)
{
    const RepositoryState before = state();
    model->abortRewrite();
    endTurn();
    EXPECT_EQ(state(), before);
    EXPECT_TRUE(host->undoManager()->canUndo());
}

// While the rewrite is paused the user makes a file Git does not track where the branch has one. Leaving the pause
// must not destroy it, and says how to go on; once it is moved away, leaving works.
struct InTheWayCase {
    const char* name;
    bool throughTheJournal;  // a new model restoring, as after a crash, instead of "Abort Rewrite"
};

// GoogleTest finds this by its signature and prints the case's name instead of its raw bytes.
void PrintTo(const InTheWayCase& way, std::ostream* out) { *out << way.name; }

class UntrackedFileInTheWayTest : public LinearHistoryTest, public ::testing::WithParamInterface<InTheWayCase> { };

TEST_P(UntrackedFileInTheWayTest, IsKeptAndTheErrorSaysWhatToDo)
{
    const RepositoryState before = state();
    apply({Operation::SetCommitMarkedForEditing {commit("B"), true}});
    // Paused on B, HEAD stands on A, where d does not exist yet. The user's d is therefore
    // untracked, while main's tip has a d that must be written back.
    repository.writeFile("d", "the user's own d\n");
    deliverChange(*model);
    // Called twice: once with the file in the way and once after it is gone, so the first failure
    // must leave everything the second try needs.
    const auto leave = [&] {
        if (!GetParam().throughTheJournal) {
            model->abortRewrite();
            return;
        }
        // Replaces the paused model with a fresh one, which knows of the pause from the journal
        // alone.
        model = openModel();
        const std::optional<VirtualizedRepository::RecoveryInfo> info = model->readRecoveryInfo();
        ASSERT_TRUE(info);
        model->restoreSavedChanges(*info);
    };

    QString text;
    try {
        leave();
        ADD_FAILURE() << "the untracked file was overwritten";
    } catch (const BaseError& error) {
        // BaseError is caught so that both ways out are held to the same text.
        text = error.localizedDescription();
    }
    EXPECT_EQ(text, "The untracked file \u201Cd\u201D is in the way: move or delete it, then try again.");
    EXPECT_EQ(repository.readFile("d"), "the user's own d\n");
    // Without the journal after the failed try, the user's set-aside changes could not be restored
    // by a later one.
    EXPECT_TRUE(QFile::exists(model->recoveryInfoURL().toLocalFile()));

    QFile::remove(repository.filePath("d"));
    deliverChange(*model);
    leave();
    endTurn();
    EXPECT_EQ(state(), before);
    expectUserChanges();
}

INSTANTIATE_TEST_SUITE_P(Ways, UntrackedFileInTheWayTest,
                         ::testing::Values(InTheWayCase {"AbortRewrite", false}, InTheWayCase {"JournalRestore", true}),
                         [](const ::testing::TestParamInfo<InTheWayCase>& info) { return std::string(info.param.name); });

// ---- The user's changes while paused ----

// The program stops while the rewrite is paused: a new model on the folder finds the journal and restores the
// branch and the user's changes as they were before the pause.
TEST_F(LinearHistoryTest, AModelMadeAfterACrashWhilePausedRestoresTheUserChanges)
{
    const RepositoryState before = state();
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});
    // Dropped with neither an apply nor an abort, so the detached HEAD and the journal stay on
    // disk as a crash would leave them.
    model.reset();

    model = openModel();
    const std::optional<VirtualizedRepository::RecoveryInfo> info = model->readRecoveryInfo();
    ASSERT_TRUE(info);
    model->restoreSavedChanges(*info);
    EXPECT_EQ(state(), before);
    expectUserChanges();
}

// Another program moves the branch while the rewrite is paused: continuing must not drop its commit, and
// aborting keeps it as well as the user's changes.
TEST_F(LinearHistoryTest, ContinuingAfterTheBranchMovedOutsideIsRefused)
{
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});
    // commit-tree makes a commit on top of main with main's own tree and touches neither HEAD nor
    // the working directory, so the pause itself is undisturbed.
    const QString outside = runGit(repository.path(), {"commit-tree", "-p", repository.revParse("main"), "-m",
                                                       "E outside", repository.revParse("main^{tree}")});
    repository.git({"update-ref", "refs/heads/main", outside});
    const RepositoryState paused = state();

    // The model is not told of the move. It has to notice that main no longer has the tip the
    // rewrite started from.
    EXPECT_EQ(textOf<QuilvoError>([&] { model->applyEdits("C"); }),
              "Unexpected state: Branch “main” was changed outside Quilvo.");
    EXPECT_EQ(state(), paused);
    EXPECT_TRUE(model->pendingRewrite());

    model->abortRewrite();
    endTurn();
    // Aborting puts HEAD back on main but leaves main at the other program's commit, not at the
    // tip from before the pause.
    EXPECT_EQ(repository.revParse("main"), outside);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    expectUserChanges();
}

} // namespace
