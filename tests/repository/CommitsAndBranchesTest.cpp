/*
 * Runs the model's commits, amends, uncommits and branch changes on a real repository and judges
 * them by what git itself reports. The fixture builds a small history with staged, unstaged and
 * untracked user changes and opens the model last. Tests take a snapshot with state(), run one
 * action through act(), compare, and often pass both snapshots to expectUndoAndRedo(). What a test
 * changes through git directly is unknown to the model until deliverChange() is called, and some
 * refusal cases depend on that gap.
 */
#include "RepositoryTestSupport.h"

#include "gitkit/BaseError.h"
#include "model/GitUpKitExtensions.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <functional>
#include <ostream>
#include <string>

namespace {

using Mutation = VirtualizedRepository::PhysicalDoughMutation;
using PendingRewrite = VirtualizedRepository::PendingRewrite;
using DoughState = VirtualizedRepository::DoughState;

/// The error's text for people, or "<no error>".
QString errorText(const std::function<void()>& operation)
{
    // Only a BaseError becomes text. An exception of another type passes through to the caller, so
    // it cannot be mistaken for an expected refusal.
    try {
        operation();
    } catch (const BaseError& error) {
        return error.localizedDescription();
    }
    return QStringLiteral("<no error>");
}

// A - B ----- M - C   main
//  \    \    /
//   \    F  /         feature
//    S -----          side
//
// Files: A has a and b, S adds s, B adds c, C changes c, F changes a. The user has staged a change to b, changed b
// again in the working directory and made an untracked file u: changes that apply on every branch.
class CommitsAndBranchesTest : public RepositoryModelTest {
public:
    using RepositoryModelTest::deliverChange;
    using RepositoryModelTest::repository;

    CommitsAndBranchesTest()
    {
        // The identity comes first because the commits below need an author. By first parents,
        // main~1 is M, main~2 is B and main~3 is A, while feature~1 is also B; the tests use these
        // names.
        setGitIdentity();
        repository.commitFiles("A", {{"a", "1\n"}, {"b", "1\n"}});
        repository.git({"checkout", "-q", "-b", "side"});
        repository.commitFiles("S", {{"s", "1\n"}});
        repository.git({"checkout", "-q", "main"});
        repository.commitFiles("B", {{"c", "1\n"}});
        repository.git({"checkout", "-q", "-b", "feature"});
        repository.commitFiles("F", {{"a", "feature\n"}});
        repository.git({"checkout", "-q", "main"});
        repository.git({"merge", "-q", "--no-ff", "-m", "M", "side"});
        repository.commitFiles("C summary\n\nC body", {{"c", "2\n"}});
        // The user changes come after the last checkout and merge, so they stay out of the
        // history. File b then has three contents: "1\n" in HEAD, "staged\n" in the stage and
        // "worked\n" on disk.
        repository.writeFile("b", "staged\n");
        repository.git({"add", "b"});
        repository.writeFile("b", "worked\n");
        repository.writeFile("u", "untracked\n");
        model = openModel();
    }

    // Branches are the refs compared. Refs that the program keeps under its own prefix may
    // therefore differ between two snapshots that count as equal.
    RepositoryState state() const { return repositoryState(repository, {QStringLiteral("refs/heads")}); }

    GCCommit commit(const QString& revision) const
    {
        // Git resolves the name and the model's live repository supplies the object, so the result
        // can be handed to model calls and compared with the model's own commits.
        return model->liveRepository().findCommitWithSHA1(repository.revParse(revision));
    }
    LocalBranch branch(const QString& name) const { return LocalBranch(model->liveRepository(), name); }
    UndoManager& undoManager() const { return *host->undoManager(); }
    bool journalExists() const { return QFile::exists(model->recoveryInfoURL().toLocalFile()); }
    QString reflogSubject(const QString& reference) const
    {
        // %gs is the reflog message, and -1 limits the output to the newest entry, the one the
        // action under test has just added.
        return repository.git({"reflog", "-1", "--format=%gs", reference});
    }

    /// HEAD is on the branch, whose content of "a" shows, and the user's changes to b and u came along.
    void expectCheckedOutWithTheUserChanges(const RepositoryState& checkedOut, const QString& branchName,
                                            const QByteArray& branchContentOfA) const
    {
        EXPECT_EQ(checkedOut.head, "refs/heads/" + branchName);
        EXPECT_EQ(checkedOut.files.value("a"), branchContentOfA);
        EXPECT_EQ(checkedOut.files.value("b"), "worked\n");
        EXPECT_EQ(checkedOut.files.value("u"), "untracked\n");
        // ":b" names the entry in the stage, not the file on disk. The blob ends in a newline,
        // which the git() helper leaves off its result.
        EXPECT_EQ(repository.git({"show", ":b"}), "staged");
    }

    /// Runs one user action as one turn of the event loop, then lets the model hear of the change.
    void act(const std::function<void()>& action)
    {
        action();
        // Advancing by zero runs the work that is due now without letting time pass. The change is
        // delivered after that, so the model hears of the repository as the finished turn left it.
        scheduler->advance(MainThreadScheduler::Duration(0));
        deliverChange(*model);
    }

    /// Undoes and redoes the last step, comparing the whole repository with the states before and after it.
    void expectUndoAndRedo(const RepositoryState& before, const RepositoryState& after)
    {
        // An ASSERT leaves this helper but not the calling test. Both steps go through act(), so
        // the model has heard of the undo before the redo starts from it. The snapshots must
        // enclose exactly one undo step, or the first comparison fails.
        ASSERT_TRUE(undoManager().canUndo());
        act([&] { undoManager().undo(); });
        EXPECT_EQ(state(), before) << "after undo";
        ASSERT_TRUE(undoManager().canRedo());
        act([&] { undoManager().redo(); });
        EXPECT_EQ(state(), after) << "after redo";
    }

    /// Pauses a rewrite of `subject` without moving HEAD, showing the tree of B in place of the user's changes.
    void pause(const QString& subject = QStringLiteral("main"))
    {
        // HEAD keeps its present reference and no branch tip is assigned, so what changes is the
        // pending rewrite and the files shown. With B's tree in place, c reads "1\n" instead of
        // C's "2\n", and the user's edit to b is set aside.
        model->write(headRef(model->liveRepository()), BranchTipAssignments::none,
                     PendingRewrite {HeadRef::branch(branch(subject)), model->history()},
                     Mutation::overlay(treeChanges(QStringLiteral("feature~1")), false), std::nullopt,
                     QStringLiteral("pausing"), nullptr);
        deliverChange(*model);
    }

    /// The working directory and stage of a commit, unchanged.
    DoughChanges treeChanges(const QString& revision) const
    {
        // The working directory and the stage both start from the base commit's own tree, so
        // neither differs from it. Callers get the plain content of that commit.
        const GCCommit base = commit(revision);
        return DoughChanges {base, inMemoryIndex(base), inMemoryIndex(base), model->liveRepository()};
    }

    /// Starts an unborn branch "fresh" that the model has seen.
    void checkOutUnbornBranch()
    {
        // An orphan checkout leaves stage and files as they were, so a commit on "fresh" still has
        // content, C's files with the staged b, although the branch has no tip yet.
        repository.git({"checkout", "-q", "--orphan", "fresh"});
        deliverChange(*model);
    }

    std::shared_ptr<VirtualizedRepository> model;
};

// ---- Commit, amend, uncommit ----

TEST_F(CommitsAndBranchesTest, CommitStageCommitsExactlyTheStageOnTheBranch)
{
    // Git computes the expected tree before the action, so the check does not rest on the
    // program's own reading of the stage.
    const QString stagedTree = repository.git({"write-tree"});
    const QString oldTip = repository.revParse("main");
    const RepositoryState before = state();

    act([&] { model->commitStage(QStringLiteral("Stage b\n\nWith a body")); });

    EXPECT_EQ(repository.revParse("main^{tree}"), stagedTree);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%P", "main"}), oldTip);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main"}), "Stage b\n\nWith a body");
    // The reflog quotes the summary, the first line of the message, and leaves the body out.
    EXPECT_EQ(reflogSubject("main"), "Quilvo: committing “Stage b”");
    // The working directory and the stage stay; the stage now equals HEAD.
    const RepositoryState after = state();
    EXPECT_EQ(after.stage, before.stage);
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.head, "refs/heads/main");
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "");
    // The cached list follows first parents, so S, which M merged as its second parent, does not
    // belong in it.
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());
    EXPECT_FALSE(journalExists());

    expectUndoAndRedo(before, after);
}

TEST_F(CommitsAndBranchesTest, CommitStageOnAnUnbornBranchMakesItsFirstCommit)
{
    checkOutUnbornBranch();
    const QString stagedTree = repository.git({"write-tree"});

    act([&] { model->commitStage(QStringLiteral("First")); });

    EXPECT_EQ(repository.revParse("fresh^{tree}"), stagedTree);
    EXPECT_EQ(repository.git({"rev-list", "--count", "fresh"}), "1");
    EXPECT_EQ(state().head, "refs/heads/fresh");
    EXPECT_EQ(model->cachedPhysicalHeadCommits().size(), 1u);
}

TEST_F(CommitsAndBranchesTest, AmendWithNothingStagedChangesTheMessageAndKeepsTheLineage)
{
    // The reset unstages b but keeps it on disk, so the stage equals HEAD. The amended commit must
    // then have the old tree and parent and differ in its message.
    repository.git({"reset", "-q"});
    deliverChange(*model);
    const PhysicalCommit head = model->cachedPhysicalHeadCommits().front();
    const RepositoryState before = state();

    act([&] { model->amendHeadWithStage(QStringLiteral("Reworded C")); });

    EXPECT_NE(repository.revParse("main"), head.sha1());
    EXPECT_EQ(repository.revParse("main^{tree}"), head.gcCommit().treeSHA1());
    EXPECT_EQ(repository.revParse("main^"), repository.revParse(head.sha1() + "^"));
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main"}), "Reworded C");
    EXPECT_EQ(reflogSubject("main"), "Quilvo: amending “Reworded C”");
    ASSERT_EQ(model->cachedPhysicalHeadCommits().front().sha1(), repository.revParse("main"));
    // The SHA-1 changes with the message, but the lineage ID has to survive it, as it is what ties
    // the amended commit to the one it replaced. It must also still match after an undo and a
    // redo.
    EXPECT_EQ(model->cachedPhysicalHeadCommits().front().lineageID(), head.lineageID());

    const RepositoryState after = state();
    expectUndoAndRedo(before, after);
    EXPECT_EQ(model->cachedPhysicalHeadCommits().front().lineageID(), head.lineageID());
}

TEST_F(CommitsAndBranchesTest, AmendWithTheStageTakesItsTreeAndKeepsTheAuthor)
{
    const QString stagedTree = repository.git({"write-tree"});
    // The format includes the author date, so an amend that kept the name but stamped the author
    // with the current time would fail.
    const QString oldAuthor = repository.git({"log", "-1", "--format=%an <%ae> %ad", "main"});
    const QString parent = repository.revParse("main^");

    act([&] { model->amendHeadWithStage(QStringLiteral("C with b")); });

    EXPECT_EQ(repository.revParse("main^{tree}"), stagedTree);
    EXPECT_EQ(repository.revParse("main^"), parent);
    EXPECT_EQ(repository.git({"log", "-1", "--format=%an <%ae> %ad", "main"}), oldAuthor);
    // Nothing of the working directory or stage is lost, and no capture commit is left on the branch.
    EXPECT_EQ(repository.readFile("b"), "worked\n");
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "");
    // M directly under the new commit shows that C was replaced: had the amend added a commit on
    // top, C would be second.
    EXPECT_EQ(repository.git({"log", "--format=%s", "main", "-2"}), "C with b\nM");
}

class UncommitTest : public CommitsAndBranchesTest, public testing::WithParamInterface<int> { };

// `git reset --soft HEAD~n` is the oracle: run it, record the state, put the branch back, then uncommit.
TEST_P(UncommitTest, LeavesTheBranchWhereASoftResetWould)
{
    const int count = GetParam();
    const QString oldTip = repository.revParse("main");
    const RepositoryState before = state();
    // A soft reset moves the branch and leaves stage and files alone. One step from C ends on M,
    // two on B and three on A, where the content of the removed commits shows up as staged
    // changes.
    repository.git({"reset", "-q", "--soft", QStringLiteral("HEAD~%1").arg(count)});
    const RepositoryState expected = state();
    // The old tip is given by its SHA-1 because HEAD~n no longer leads to it. The ASSERT then
    // proves that the trial left nothing behind, which matters since the model is not told of it
    // and must find main at the tip it knows.
    repository.git({"reset", "-q", "--soft", oldTip});
    ASSERT_EQ(state(), before);

    act([&] { model->uncommit(count); });

    EXPECT_EQ(state(), expected);
    EXPECT_EQ(reflogSubject("main"), QStringLiteral("Quilvo: uncommitting %1").arg(count));
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain());
    expectUndoAndRedo(before, expected);
}

// Counts 2 and 3 step back past the merge M by its first parent.
INSTANTIATE_TEST_SUITE_P(Counts, UncommitTest, testing::Values(1, 2, 3),
                         [](const auto& info) { return "Count" + std::to_string(info.param); });

// ---- Branches ----

TEST_F(CommitsAndBranchesTest, CreateBranchChecksItOutWithTheUserChanges)
{
    const RepositoryState before = state();

    // The last argument asks for a checkout; passing false is refused, as the
    // CreateInTheBackground case shows. The new branch starts at F, so a changes to "feature\n".
    act([&] { model->createBranch(branch("topic"), commit("feature"), true); });

    EXPECT_EQ(repository.revParse("topic"), repository.revParse("feature"));
    const RepositoryState after = state();
    expectCheckedOutWithTheUserChanges(after, "topic", "feature\n");
    EXPECT_EQ(sha1s(model->cachedPhysicalHeadCommits()), gitFirstParentChain("topic"));

    // Undo deletes the branch it created and goes back to main.
    expectUndoAndRedo(before, after);
}

TEST_F(CommitsAndBranchesTest, CreateBranchUnderAnExistingNameMovesThatBranch)
{
    // An existing name is no error: feature moves from F to A, the commit main~3 names, and is
    // checked out there.
    act([&] { model->createBranch(branch("feature"), commit("main~3"), true); });

    EXPECT_EQ(repository.revParse("feature"), repository.revParse("main~3"));
    EXPECT_EQ(state().head, "refs/heads/feature");
    EXPECT_EQ(reflogSubject("feature"), "Quilvo: creating feature");
    EXPECT_EQ(repository.readFile("b"), "worked\n");
}

TEST_F(CommitsAndBranchesTest, DeleteCurrentBranchFallsBackToTheCentralBranchWithTheUserChanges)
{
    // F is the one commit that changes a, so leaving feature for main has to bring a back from
    // "feature\n" to "1\n". The edits to b and u survive git's checkout because the two branches
    // agree on those paths.
    repository.git({"checkout", "-q", "feature"});
    deliverChange(*model);
    const RepositoryState before = state();

    act([&] { model->deleteBranch(branch("feature")); });

    const RepositoryState after = state();
    EXPECT_FALSE(after.refs.contains("refs/heads/feature"));
    expectCheckedOutWithTheUserChanges(after, "main", "1\n");

    expectUndoAndRedo(before, after);
}

// ---- Objects ----

// Opening and looking again after an edit read the changed and untracked files without storing any of them.
TEST_F(CommitsAndBranchesTest, OpeningAndLookingStoreNoObject)
{
    // The model is closed before the files are written and the objects listed, so that the
    // comparison covers the whole opening. Without -w, hash-object computes an ID and stores
    // nothing, so git's side of the check adds no object either.
    model.reset();
    repository.writeFile("b", "worked again\n");
    repository.writeFile("folder/v", "untracked too\n");
    const QMap<QString, QString> before = repository.objectFiles();
    model = openModel();
    EXPECT_EQ(model->doughChanges().workingDirectory.fileAtPath("folder/v")->SHA1, repository.git({"hash-object", "folder/v"}));
    EXPECT_EQ(repository.objectFiles(), before) << "opening";

    repository.writeFile("folder/v", "edited\n");
    // An empty action still advances the scheduler and delivers a change, which is enough to make
    // the model look at the files again.
    act([] { });
    EXPECT_EQ(model->doughChanges().workingDirectory.fileAtPath("folder/v")->SHA1, repository.git({"hash-object", "folder/v"}));
    EXPECT_EQ(repository.objectFiles(), before) << "a look after an edit";
}

// The journal of a write keeps the user's untracked files, which nothing reaches once the write is done: stored one
// file each, a few hundred of them would have git warn of too many unreachable loose objects after every commit.
TEST_F(CommitsAndBranchesTest, ACommitBesideManyUntrackedFilesLeavesNoLooseObjectForEach)
{
    for (int number = 0; number < 300; ++number)
        repository.writeFile(QStringLiteral("many/%1").arg(number), QByteArray::number(number) + '\n');
    deliverChange(*model);
    act([&] { model->commitStage(QStringLiteral("Stage b")); });
    // The output of count-objects begins with the number of loose objects, which section() cuts
    // out. The limit leaves room for the fixture's own objects and those of the commit, while one
    // object for each of the 300 files would far exceed it.
    const int loose = repository.git({"count-objects"}).section(' ', 0, 0).toInt();
    EXPECT_LT(loose, 100);
    EXPECT_EQ(repository.gitExitCode({"fsck", "--full", "--no-progress", "--no-dangling"}), 0);
    EXPECT_EQ(repository.readFile("many/299"), "299\n");
}

// Each write that records the user's changes, or carries them along, stores every object it makes reachable first.
struct RecordingAction {
    const char* name;
    // Takes the fixture as an argument because the table is built before a fixture exists. The
    // lambdas stand outside the class, so they can use just what the fixture makes public.
    std::function<void(CommitsAndBranchesTest&)> action;
};

// GoogleTest finds this by argument lookup and prints the name when a case fails, instead of the
// bytes of the struct.
void PrintTo(const RecordingAction& action, std::ostream* out) { *out << action.name; }

class RecordingWriteTest : public CommitsAndBranchesTest, public ::testing::WithParamInterface<RecordingAction> { };

TEST_P(RecordingWriteTest, LeavesARepositoryGitFindsWhole)
{
    repository.writeFile("folder/v", "untracked too\n");
    deliverChange(*model);
    act([&] { GetParam().action(*this); });
    // Unreachable objects are allowed, hence --no-dangling, but an object that something reachable
    // refers to and that is missing gives a non-zero exit code.
    EXPECT_EQ(repository.gitExitCode({"fsck", "--full", "--no-progress", "--no-dangling"}), 0);
    // The user's changes are still there, and git reads them as the program does.
    EXPECT_EQ(repository.readFile("b"), "worked\n");
    EXPECT_EQ(repository.readFile("folder/v"), "untracked too\n");
    const QString status = repository.git({"status", "--porcelain"});
    EXPECT_TRUE(status.contains("?? folder/")) << status.toStdString();
    // ls-tree -r has to read the trees below a ref, so it fails if one of them was not stored.
    // SkipEmptyParts makes the loop run zero times when there are no such refs, rather than once
    // with an empty name.
    for (const QString& reference : repository.git({"for-each-ref", "--format=%(refname)", "refs/quilvo/"}).split('\n', Qt::SkipEmptyParts))
        EXPECT_EQ(repository.gitExitCode({"ls-tree", "-r", reference}), 0) << reference.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Writes, RecordingWriteTest,
    ::testing::Values(
        RecordingAction {"commit", [](CommitsAndBranchesTest& test) { test.model->commitStage(QStringLiteral("Stage b")); }},
        RecordingAction {"amend", [](CommitsAndBranchesTest& test) { test.model->amendHeadWithStage(QStringLiteral("C with b")); }},
        RecordingAction {"uncommit", [](CommitsAndBranchesTest& test) { test.model->uncommit(1); }},
        RecordingAction {"switchBranch",
            [](CommitsAndBranchesTest& test) { test.model->switchHead(HeadRef::branch(test.branch("feature"))); }},
        RecordingAction {"createBranchBehind",
            [](CommitsAndBranchesTest& test) { test.model->createBranch(test.branch("behind"), test.commit("main~2"), true); }}),
    [](const ::testing::TestParamInfo<RecordingAction>& info) { return std::string(info.param.name); });

TEST_F(CommitsAndBranchesTest, SwitchHeadCarriesTheUserChangesAndIsNoUndoStep)
{
    const int stepsBefore = undoManager().undoCount();

    act([&] { model->switchHead(HeadRef::branch(branch("feature"))); });

    const RepositoryState after = state();
    expectCheckedOutWithTheUserChanges(after, "feature", "feature\n");
    EXPECT_EQ(undoManager().undoCount(), stepsBefore);

    // To the branch HEAD is on: nothing changes, and still no undo step.
    act([&] { model->switchHead(HeadRef::branch(branch("feature"))); });
    EXPECT_EQ(state(), after);
    EXPECT_EQ(undoManager().undoCount(), stepsBefore);

    // A commit instead of a branch detaches HEAD, so the snapshot's head is a SHA-1 and not a ref
    // name.
    act([&] { model->switchHead(HeadRef::commit(commit("main~1"))); });
    EXPECT_EQ(state().head, repository.revParse("main~1"));

    // Each switch's entry in HEAD's reflog is git's own, which `git checkout -` reads to go back.
    EXPECT_EQ(repository.git({"rev-parse", "--symbolic-full-name", "@{-1}"}), "refs/heads/feature");
    // Git counts checkout entries back from the newest: the move to M came from feature, and the
    // one before it from main. Had the repeated switch to feature written an entry, @{-2} would be
    // feature as well.
    EXPECT_EQ(repository.git({"rev-parse", "--symbolic-full-name", "@{-2}"}), "refs/heads/main");
}

TEST_F(CommitsAndBranchesTest, SwitchingOntoConflictingContentKeepsTheUserChangesToGoBack)
{
    // All three sides of a now differ: "1\n" in the commit being left, "user\n" on disk and
    // "feature\n" at the target. That forces a conflict, which ls-files -u shows as unmerged
    // entries.
    repository.writeFile("a", "user\n");
    deliverChange(*model);
    const RepositoryState before = state();

    act([&] { model->switchHead(HeadRef::branch(branch("feature"))); });

    EXPECT_EQ(state().head, "refs/heads/feature");
    EXPECT_NE(repository.git({"ls-files", "-u", "a"}), "");
    EXPECT_TRUE(std::holds_alternative<DoughState::RestoredPhysical>(model->primaryDoughState().value));

    // Untouched since, the user's own changes go back with HEAD, conflict-free.
    act([&] { model->switchHead(HeadRef::branch(branch("main"))); });
    EXPECT_EQ(state(), before);
}

TEST_F(CommitsAndBranchesTest, SetDoughChangesReplacesTheOverlayOfAPausedRewrite)
{
    pause();
    const RepositoryState paused = state();
    // Guards the set-up: main has "2\n" here, so "1\n" proves that the overlay with B's tree is in
    // place before it is replaced.
    ASSERT_EQ(paused.files.value("c"), "1\n");

    act([&] { model->setDoughChanges(treeChanges(QStringLiteral("feature"))); });

    const RepositoryState after = state();
    EXPECT_EQ(after.files.value("a"), "feature\n");
    EXPECT_EQ(after.head, paused.head);
    EXPECT_TRUE(model->pendingRewrite());
    // The user's own changes stay set aside: replacing the overlay neither restores them nor ends
    // the pending rewrite.
    EXPECT_TRUE(std::holds_alternative<DoughState::Saved>(model->primaryDoughState().value));
    expectUndoAndRedo(paused, after);
}

// ---- Refusals ----

struct RefusalCase {
    const char* name;
    // May be null for a case that starts from the plain fixture; the test checks it before the
    // call.
    std::function<void(CommitsAndBranchesTest&)> setUp;
    std::function<void(CommitsAndBranchesTest&)> operation;
    QString text;
};

void PrintTo(const RefusalCase& refusal, std::ostream* out)
{
    *out << refusal.name;
}

class RefusalTest : public CommitsAndBranchesTest, public testing::WithParamInterface<RefusalCase> { };

// Every refusal comes before anything is written: no branch, file, stage entry, journal or undo step changes.
TEST_P(RefusalTest, ChangesNothing)
{
    const RefusalCase& refusal = GetParam();
    if (refusal.setUp)
        refusal.setUp(*this);
    // Taken after the set-up, which may itself move branches or pause a rewrite. The journal and
    // the undo count are likewise compared with what the set-up left, not with fixed values.
    const RepositoryState before = state();
    const bool journalBefore = journalExists();
    const int stepsBefore = undoManager().undoCount();

    EXPECT_EQ(errorText([&] { refusal.operation(*this); }), refusal.text);

    EXPECT_EQ(state(), before);
    EXPECT_EQ(journalExists(), journalBefore);
    // Work put off to the end of the turn runs here, so an undo step registered late would still
    // be counted.
    scheduler->advance(MainThreadScheduler::Duration(0));
    EXPECT_EQ(undoManager().undoCount(), stepsBefore);
}

void pauseMain(CommitsAndBranchesTest& test)
{
    test.pause();
}

// Another program commits on main; the model has not heard of it yet.
void commitOutsideQuilvo(CommitsAndBranchesTest& test)
{
    // With no deliverChange() here, the model keeps the old tip of main in mind, and that mismatch
    // is what the write has to notice.
    test.repository.git({"commit", "-q", "--allow-empty", "-m", "Elsewhere"});
}

const QString pausedText = QStringLiteral("Unexpected state: There are unapplied changes.");
const QString changedOutsideText = QStringLiteral("Unexpected state: Branch “main” was changed outside Quilvo.");

// The uncommit texts follow from main's first-parent chain C, M, B, A, at indexes 0 to 3.
// Uncommitting n looks up index n - 1: 0 gives -1 and 5 gives 4, both outside the chain. 4 finds A
// at index 3, but nothing would remain below it, so it has a refusal of its own.
INSTANTIATE_TEST_SUITE_P(Texts, RefusalTest, testing::Values(
    RefusalCase {"SwitchWhilePaused", pauseMain,
        [](auto& test) { test.model->switchHead(HeadRef::branch(test.branch("feature"))); },
        "Unexpected state: There are pending changes."},
    RefusalCase {"SetDoughChangesWithoutOverlay", nullptr,
        [](auto& test) { test.model->setDoughChanges(test.treeChanges("feature~1")); },
        "Unexpected state: Using setDoughChanges() for non-overlay content."},
    RefusalCase {"CommitWhilePaused", pauseMain, [](auto& test) { test.model->commitStage("X"); }, pausedText},
    RefusalCase {"AmendWhilePaused", pauseMain, [](auto& test) { test.model->amendHeadWithStage("X"); }, pausedText},
    RefusalCase {"UncommitWhilePaused", pauseMain, [](auto& test) { test.model->uncommit(1); }, pausedText},
    RefusalCase {"UncommitNothing", nullptr, [](auto& test) { test.model->uncommit(0); },
        "Unexpected state: No head commit at index -1."},
    RefusalCase {"UncommitPastTheRoot", nullptr, [](auto& test) { test.model->uncommit(5); },
        "Unexpected state: No head commit at index 4."},
    RefusalCase {"UncommitTheRoot", nullptr, [](auto& test) { test.model->uncommit(4); },
        "Deleting the first commit is not currently supported."},
    RefusalCase {"CreateInTheBackground", nullptr,
        [](auto& test) { test.model->createBranch(test.branch("topic"), test.commit("main"), false); },
        "Creating a branch in the background/Creating a branch while paused is not currently supported."},
    RefusalCase {"CreateWhilePaused", pauseMain,
        [](auto& test) { test.model->createBranch(test.branch("topic"), test.commit("main"), true); },
        "Creating a branch in the background/Creating a branch while paused is not currently supported."},
    RefusalCase {"DeleteUnbornBranch", nullptr, [](auto& test) { test.model->deleteBranch(test.branch("nothing")); },
        "Unexpected state: Deleting an unborn branch."},
    RefusalCase {"DeleteOnlyBranch",
        [](auto& test) {
            // -D is needed because F is not merged into main, and -d would refuse. The change is
            // delivered so that the model knows main is the last branch.
            test.repository.git({"branch", "-q", "-D", "feature", "side"});
            test.deliverChange(*test.model);
        },
        [](auto& test) { test.model->deleteBranch(test.branch("main")); },
        "Deleting the repo's only local branch is not currently supported."},
    RefusalCase {"DeleteBackgroundBranch", nullptr, [](auto& test) { test.model->deleteBranch(test.branch("feature")); },
        "Deleting a background branch is not currently supported."},
    RefusalCase {"DeleteWhilePaused", pauseMain, [](auto& test) { test.model->deleteBranch(test.branch("main")); },
        "Deleting a branch while paused is not currently supported."},
    RefusalCase {"CommitAfterAnotherProgramCommitted", commitOutsideQuilvo,
        [](auto& test) { test.model->commitStage("X"); }, changedOutsideText},
    RefusalCase {"AmendAfterAnotherProgramCommitted", commitOutsideQuilvo,
        [](auto& test) { test.model->amendHeadWithStage("X"); }, changedOutsideText},
    RefusalCase {"UncommitAfterAnotherProgramCommitted", commitOutsideQuilvo,
        [](auto& test) { test.model->uncommit(1); }, changedOutsideText},
    RefusalCase {"CommitAfterAnotherProgramMadeTheUnbornBranch",
        [](auto& test) {
            // The model has seen "fresh" without a commit, so here the outside change is that a
            // tip exists at all, not that it moved.
            test.checkOutUnbornBranch();
            test.repository.git({"commit", "-q", "--allow-empty", "-m", "Elsewhere"});
        },
        [](auto& test) { test.model->commitStage("X"); },
        "Unexpected state: Branch “fresh” was changed outside Quilvo."},
    RefusalCase {"AmendOnAnUnbornBranch", [](auto& test) { test.checkOutUnbornBranch(); },
        [](auto& test) { test.model->amendHeadWithStage("X"); },
        "Unexpected state: There is no head commit to amend."}),
    [](const auto& info) { return std::string(info.param.name); });

}
