#include "RepositoryTestSupport.h"

#include "model/ErrorWithDetails.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>

#include <ostream>

namespace {

using Operation = VirtualHistory::Operation;
using Outcome = VirtualHistory::RealizationOutcome;

template <typename Error>
QString textOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.userInfo().value(NSLocalizedRecoverySuggestionErrorKey).toString();
    }
    ADD_FAILURE() << "no error thrown";
    return {};
}

// The user's own changes in every scenario: a tracked file changed, a new file staged, a file Git does not track.
class HistoryEditsTest : public RepositoryModelTest {
protected:
    HistoryEditsTest() { setGitIdentity(); }

    void addUserChanges()
    {
        repository.writeFile("notes", "the user's notes\n");
        repository.writeFile("staged", "staged by the user\n");
        repository.git({"add", "staged"});
        repository.writeFile("scratch", "not tracked\n");
    }

    void expectUserChanges() const
    {
        EXPECT_EQ(repository.readFile("notes"), "the user's notes\n");
        EXPECT_EQ(repository.readFile("staged"), "staged by the user\n");
        EXPECT_EQ(repository.readFile("scratch"), "not tracked\n");
        EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "staged");
        EXPECT_EQ(repository.git({"diff", "--name-only"}), "notes");
    }

    RepositoryState state() const { return repositoryState(repository); }

    /// Ends the turn of the event loop: the undo step closes and the model hears of its write.
    void endTurn()
    {
        scheduler->advance(std::chrono::milliseconds(1));
        model->liveRepository().flushUpdateTimer();
    }

    void undo()
    {
        host->undoManager()->undo();
        endTurn();
    }

    void redo()
    {
        host->undoManager()->redo();
        endTurn();
    }

    /// Undoes the `steps` newest steps and redoes them, comparing the whole state at both ends.
    void expectUndoAndRedo(int steps, const RepositoryState& before)
    {
        const RepositoryState after = state();
        for (int step = 0; step < steps; ++step)
            undo();
        EXPECT_EQ(state(), before);
        EXPECT_FALSE(model->pendingRewrite());
        EXPECT_FALSE(QFile::exists(model->recoveryInfoURL().toLocalFile()));
        for (int step = 0; step < steps; ++step)
            redo();
        EXPECT_EQ(state(), after);
    }

    PhysicalCommit commit(const QString& message) const { return withMessage(model->cachedPhysicalHeadCommits().toVector(), message); }

    /// The commit as the current history shows it, also while a rewrite is paused.
    AnyCommit projected(const QString& message) const { return withMessage(model->history().projectedCommits(), message); }

    template <typename Commit>
    static Commit withMessage(const std::vector<Commit>& commits, const QString& message)
    {
        for (const Commit& commit : commits) {
            if (commit.message().trimmed() == message)
                return commit;
        }
        ADD_FAILURE() << "no commit " << message.toStdString();
        return commits.front();
    }

    /// Commits each commit's files in order on the branch checked out, adds the user's changes, opens the model.
    void commitAndOpen(const QList<QPair<QString, QList<QPair<QString, QByteArray>>>>& commits)
    {
        for (const auto& [message, files] : commits)
            repository.commitFiles(message, files);
        addUserChanges();
        model = openModel();
    }

    /// The messages of HEAD's branch as `git` lists them, newest first.
    QStringList messages(const QString& revision = QStringLiteral("main")) const
    {
        return repository.git({"log", "--format=%s", revision}).split('\n');
    }

    QString reflog(const QString& reference = QStringLiteral("main")) const
    {
        return repository.git({"reflog", "show", "-n1", "--format=%gs", reference});
    }

    void apply(const std::vector<Operation>& operations)
    {
        model->applyOperations(operations);
        endTurn();
    }

    std::optional<Outcome::PreventedByConflict> conflictOutcome() const
    {
        const Outcome outcome = model->history().realize();
        if (const auto* prevented = std::get_if<Outcome::PreventedByConflict>(&outcome.value))
            return *prevented;
        return std::nullopt;
    }

    std::shared_ptr<VirtualizedRepository> model;
};

// ---- Completed rewrites ----

// A - B - C - D  main
class LinearHistoryTest : public HistoryEditsTest {
protected:
    LinearHistoryTest()
    {
        commitAndOpen({{"A", {{"notes", "notes\n"}, {"a", "a\n"}}}, {"B", {{"b", "b\n"}}}, {"C", {{"c", "c\n"}}},
                       {"D", {{"d", "d\n"}}}});
    }
};

TEST_F(LinearHistoryTest, MoveRewritesTheBranchKeepsIdentitiesAndUndoes)
{
    const RepositoryState before = state();
    const QUuid movedLineage = commit("D").lineageID();
    const QUuid bLineage = commit("B").lineageID();

    apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}});

    EXPECT_EQ(messages(), (QStringList {"C", "D", "B", "A"}));
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(reflog(), "Quilvo: rewriting main");
    EXPECT_EQ(commit("D").lineageID(), movedLineage);
    EXPECT_EQ(commit("B").lineageID(), bLineage);
    EXPECT_EQ(commit("B").sha1(), repository.revParse("main~2"));
    EXPECT_FALSE(model->pendingRewrite());
    expectUserChanges();

    expectUndoAndRedo(1, before);
    EXPECT_EQ(reflog(), "Quilvo: redoing: `rewriting main`");
    expectUserChanges();
}

// A move keeps the tip's tree: the stage and the working directory stay as they are, down to the index file, so
// that Git sees the user's changes exactly as before, racily clean entries included.
TEST_F(LinearHistoryTest, AMoveThatKeepsTheTreeLeavesTheIndexFileAndStatusAsTheyWere)
{
    repository.git({"update-index", "-q", "--refresh"});
    const QString status = repository.git({"status", "--porcelain"});
    const QByteArray index = repository.readFile(".git/index");

    apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}});

    EXPECT_EQ(messages(), (QStringList {"C", "D", "B", "A"}));
    EXPECT_EQ(repository.readFile(".git/index"), index);
    EXPECT_EQ(repository.git({"status", "--porcelain"}), status);
    expectUserChanges();
    undo();
    EXPECT_EQ(repository.git({"status", "--porcelain"}), status);
    expectUserChanges();
}

TEST_F(LinearHistoryTest, AnEditThatReproducesTheHistoryStillWritesTheBranch)
{
    const QString tip = repository.revParse("main");
    apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("C"))}});
    EXPECT_EQ(repository.revParse("main"), tip);
    // Written all the same: one undo step.
    EXPECT_TRUE(host->undoManager()->canUndo());
}

TEST_F(LinearHistoryTest, AFailingOperationChangesNothing)
{
    const RepositoryState before = state();
    const PhysicalCommit stranger(QUuid::createUuid(), commit("B").gcCommit(), std::vector<GCCommit> {});
    EXPECT_THROW(model->applyOperations({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))},
                                         Operation::RemoveCommit {stranger}}),
                 QuilvoError);
    EXPECT_EQ(state(), before);
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(LinearHistoryTest, ADuplicateLineageInTheProjectedHistoryIsRefused)
{
    const std::vector<PhysicalCommit> chain = model->cachedPhysicalHeadCommits().toVector();
    VirtualHistory::CommitInsertion copy {VirtualHistory::CommitInsertion::CherryPick {chain[0]}, chain[2].lineageID(),
                                          {}, false, {}};
    const VirtualHistory duplicated(std::optional<GCRepository>(model->liveRepository()), chain, chain[0], {copy}, {});
    EXPECT_EQ(textOf<QuilvoError>([&] { model->rewriteHistory(duplicated); }),
              "Unexpected state: Projected history contains duplicate lineageIDs.");
}

TEST_F(LinearHistoryTest, TheNotificationCarriesTheHistoryOncePerRewrite)
{
    QList<VirtualHistory> posted;
    notificationCenter->addObserver(VirtualizedRepository::willWriteHistoryNotification, model.get(),
                                    [&](const Notification& notification) {
                                        const auto history =
                                            VirtualizedRepository::historyInUserInfo(notification.userInfo);
                                        ASSERT_TRUE(history);
                                        posted.append(*history);
                                    });
    VirtualHistory moved = model->history();
    moved.apply(Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))});
    model->rewriteHistory(moved);
    ASSERT_EQ(posted.size(), 1);
    EXPECT_TRUE(posted.front() == moved);
}

TEST_F(LinearHistoryTest, TheNotificationIsPostedAlsoWhenTheRewriteThenFails)
{
    int posted = 0;
    notificationCenter->addObserver(VirtualizedRepository::willWriteHistoryNotification, model.get(),
                                    [&](const Notification&) { ++posted; });
    repository.commitFiles("E outside", {{"e", "e\n"}});
    EXPECT_THROW(model->applyOperations({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}}), QuilvoError);
    EXPECT_EQ(posted, 1);
}

// Another program commits on the branch after the model read it: writing the rewrite would drop that commit.
TEST_F(LinearHistoryTest, ABranchMovedByAnotherProgramIsNotRewritten)
{
    repository.commitFiles("E outside", {{"e", "e\n"}});
    const RepositoryState before = state();
    EXPECT_EQ(textOf<QuilvoError>([&] { apply({Operation::MoveCommit {commit("D"), AnyCommit(commit("B"))}}); }),
              "Unexpected state: Branch “main” was changed outside Quilvo.");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(messages().front(), "E outside");
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(LinearHistoryTest, DeletingAllCommitsOfADetachedHeadIsRefused)
{
    repository.git({"checkout", "-q", "--detach", "main"});
    deliverChange(*model);
    std::vector<Operation> removals;
    for (const PhysicalCommit& commit : model->cachedPhysicalHeadCommits())
        removals.push_back(Operation::RemoveCommit {commit});
    const RepositoryState before = state();
    EXPECT_EQ(textOf<QuilvoError>([&] { model->applyOperations(removals); }),
              "Deleting all commits on a detached head is not currently supported.");
    EXPECT_EQ(state(), before);
}

TEST_F(LinearHistoryTest, ADetachedHeadIsRewrittenInPlace)
{
    repository.git({"checkout", "-q", "--detach", "main"});
    deliverChange(*model);
    const QString mainTip = repository.revParse("main");
    apply({Operation::RemoveCommit {commit("C")}});
    EXPECT_EQ(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 1);
    EXPECT_EQ(messages("HEAD"), (QStringList {"D", "B", "A"}));
    EXPECT_EQ(repository.revParse("main"), mainTip);
}

// ---- Pausing for editing ----

TEST_F(LinearHistoryTest, MarkForEditingChangeFilesAndApply)
{
    const RepositoryState before = state();
    const QString tip = repository.revParse("main");
    const QString reflogBefore = reflog();
    const QUuid cLineage = commit("C").lineageID();
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});

    // Paused: HEAD detached on B, C's content staged, the user's changes set aside in the journal.
    ASSERT_TRUE(model->pendingRewrite());
    EXPECT_EQ(model->pendingRewrite()->subject, HeadRef::branch(LocalBranch(model->liveRepository(), "main")));
    EXPECT_EQ(repository.revParse("HEAD"), repository.revParse("main~2"));
    EXPECT_EQ(repository.gitExitCode({"symbolic-ref", "-q", "HEAD"}), 1);
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-status"}), "A\tc");
    EXPECT_EQ(repository.readFile("notes"), "notes\n");
    EXPECT_FALSE(QFile::exists(repository.filePath("scratch")));
    EXPECT_TRUE(QFile::exists(model->recoveryInfoURL().toLocalFile()));
    // A pause moves no branch, so the branch's reflog has nothing new.
    EXPECT_EQ(reflog(), reflogBefore);
    EXPECT_EQ(repository.revParse("main"), tip);

    repository.writeFile("c", "c edited\n");
    repository.writeFile("c2", "new in C\n");
    repository.git({"add", "c", "c2"});
    deliverChange(*model);
    model->applyEdits("C edited");
    endTurn();

    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(messages(), (QStringList {"D", "C edited", "B", "A"}));
    EXPECT_EQ(repository.git({"show", "main~1:c"}), "c edited");
    EXPECT_EQ(repository.git({"show", "main~1:c2"}), "new in C");
    EXPECT_EQ(commit("C edited").lineageID(), cLineage);
    EXPECT_EQ(reflog(), "Quilvo: rewriting main");
    EXPECT_FALSE(QFile::exists(model->recoveryInfoURL().toLocalFile()));
    expectUserChanges();

    expectUndoAndRedo(2, before);
    expectUserChanges();
}

TEST_F(LinearHistoryTest, ApplyingWithUnstagedChangesIsRefusedUntilTheyAreStaged)
{
    const RepositoryState before = state();
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});
    repository.writeFile("c", "c edited\n");
    deliverChange(*model);
    const RepositoryState paused = state();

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

    repository.git({"add", "c"});
    deliverChange(*model);
    model->applyEdits("C");
    endTurn();
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(repository.git({"show", "main~1:c"}), "c edited");
    expectUserChanges();
    expectUndoAndRedo(2, before);
}

TEST_F(LinearHistoryTest, ApplyingWithoutAChangeKeepsTheGeneratedCommit)
{
    const QString tip = repository.revParse("main");
    apply({Operation::SetCommitMarkedForEditing {commit("C"), true}});
    const Outcome outcome = model->history().realize();
    const GCCommit generated = std::get<Outcome::PausedForEditing>(outcome.value).generatedCommit;
    model->applyEdits(generated.message());
    endTurn();
    // Realisation reused C and D in place: nothing changed, so nothing new was made.
    EXPECT_EQ(repository.revParse("main~1"), generated.SHA1());
    EXPECT_EQ(repository.revParse("main"), tip);
}

TEST_F(LinearHistoryTest, MarkingTheRootForEditingPausesOnAnEmptyParent)
{
    apply({Operation::SetCommitMarkedForEditing {commit("A"), true}});
    EXPECT_EQ(repository.git({"log", "--format=%s", "HEAD"}), "[Quilvo] Empty parent for editing");
    EXPECT_EQ(repository.git({"ls-tree", "HEAD"}), "");
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-status", "HEAD"}), "A\ta\nA\tnotes");
    EXPECT_FALSE(model->overlayInitialChanges()->baseCommit);

    model->applyEdits("A again");
    endTurn();
    EXPECT_EQ(messages(), (QStringList {"D", "C", "B", "A again"}));
    EXPECT_EQ(repository.git({"rev-list", "--count", "main"}), "4");
    expectUserChanges();
}

struct MisplacedContinuation {
    const char* name;
    bool pausedForEditing;
    bool continueAfterConflict;
    const char* text;
};

class MisplacedContinuationTest : public LinearHistoryTest,
                                  public ::testing::WithParamInterface<MisplacedContinuation> { };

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
    expectUndoAndRedo(2, before);
}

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

void PrintTo(const InTheWayCase& way, std::ostream* out) { *out << way.name; }

class UntrackedFileInTheWayTest : public LinearHistoryTest, public ::testing::WithParamInterface<InTheWayCase> { };

TEST_P(UntrackedFileInTheWayTest, IsKeptAndTheErrorSaysWhatToDo)
{
    const RepositoryState before = state();
    apply({Operation::SetCommitMarkedForEditing {commit("B"), true}});
    repository.writeFile("d", "the user's own d\n");
    deliverChange(*model);
    const auto leave = [&] {
        if (!GetParam().throughTheJournal) {
            model->abortRewrite();
            return;
        }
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
        text = error.localizedDescription();
    }
    EXPECT_EQ(text, "The untracked file \u201Cd\u201D is in the way: move or delete it, then try again.");
    EXPECT_EQ(repository.readFile("d"), "the user's own d\n");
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
    const QString outside = runGit(repository.path(), {"commit-tree", "-p", repository.revParse("main"), "-m",
                                                       "E outside", repository.revParse("main^{tree}")});
    repository.git({"update-ref", "refs/heads/main", outside});
    const RepositoryState paused = state();

    EXPECT_EQ(textOf<QuilvoError>([&] { model->applyEdits("C"); }),
              "Unexpected state: Branch “main” was changed outside Quilvo.");
    EXPECT_EQ(state(), paused);
    EXPECT_TRUE(model->pendingRewrite());

    model->abortRewrite();
    endTurn();
    EXPECT_EQ(repository.revParse("main"), outside);
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    expectUserChanges();
}

// ---- Conflicts ----

// A - P - Q - R  main; P and Q change the same line of "shared", R touches another file.
class RewriteConflictTest : public HistoryEditsTest {
protected:
    RewriteConflictTest()
    {
        commitAndOpen({{"A", {{"notes", "notes\n"}, {"shared", "1\n2\n3\n"}}}, {"P", {{"shared", "1\np\n3\n"}}},
                       {"Q", {{"shared", "1\nq\n3\n"}}}, {"R", {{"r", "r\n"}}}});
    }

    /// Moves Q below P: picking Q onto A conflicts.
    void swapPAndQ() { apply({Operation::MoveCommit {commit("Q"), AnyCommit(commit("A"))}}); }

    void resolve(const QByteArray& content)
    {
        repository.writeFile("shared", content);
        repository.git({"add", "shared"});
        deliverChange(*model);
    }

    QUuid conflictingLineage() const
    {
        const std::optional<Outcome::PreventedByConflict> conflict = conflictOutcome();
        return conflict ? conflict->conflict.conflictingCommitLineageID() : QUuid();
    }
};

TEST_F(RewriteConflictTest, AConflictResolvedAndContinued)
{
    const RepositoryState before = state();
    const QUuid pLineage = commit("P").lineageID();
    const QUuid qLineage = commit("Q").lineageID();
    swapPAndQ();

    // Paused on Q: HEAD on A, the conflicted file in the stage, the user's changes set aside.
    EXPECT_EQ(conflictingLineage(), qLineage);
    EXPECT_EQ(repository.revParse("HEAD"), repository.revParse("main~3"));
    EXPECT_EQ(repository.git({"diff", "--name-only", "--diff-filter=U"}), "shared");
    EXPECT_TRUE(repository.readFile("shared").contains("<<<<<<<"));
    EXPECT_FALSE(QFile::exists(repository.filePath("scratch")));

    resolve("1\nq\n3\n");
    model->continueAfterConflictResolution();
    endTurn();
    // Then P meets Q's line.
    EXPECT_EQ(conflictingLineage(), pLineage);
    resolve("1\np\n3\n");
    model->continueAfterConflictResolution();
    endTurn();

    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(messages(), (QStringList {"R", "P", "Q", "A"}));
    EXPECT_EQ(repository.git({"show", "main~2:shared"}), "1\nq\n3");
    EXPECT_EQ(repository.git({"show", "main:shared"}), "1\np\n3");
    EXPECT_EQ(commit("Q").lineageID(), qLineage);
    EXPECT_EQ(commit("P").lineageID(), pLineage);
    expectUserChanges();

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

    apply({Operation::MutateCommit {projected("R"), VirtualHistory::CommitMutation::setMessage("R reworded")}});
    EXPECT_EQ(conflictingLineage(), pLineage);
    EXPECT_EQ(model->history().conflictResolutions().size(), 1u);

    resolve("1\np\n3\n");
    model->continueAfterConflictResolution();
    endTurn();
    EXPECT_EQ(messages(), (QStringList {"R reworded", "P", "Q", "A"}));
    EXPECT_EQ(repository.git({"show", "main~2:shared"}), "1\nq\n3");
    expectUserChanges();
    expectUndoAndRedo(4, before);
}

TEST_F(RewriteConflictTest, ContinuingWithUnresolvedChangesInTheWorkingTreeIsRefused)
{
    swapPAndQ();
    repository.writeFile("shared", "1\nq\n3\n");
    deliverChange(*model);
    const RepositoryState paused = state();
    EXPECT_THROW(model->continueAfterConflictResolution(), ErrorWithDetails);
    EXPECT_EQ(state(), paused);
}

TEST_F(RewriteConflictTest, ApplyEditsWhilePausedOnAConflictIsRefused)
{
    swapPAndQ();
    EXPECT_EQ(textOf<QuilvoError>([&] { model->applyEdits("Q"); }), "Unexpected state: No commit is being edited.");
}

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
    apply({Operation::MoveCommit {commit("Q"), std::nullopt}});
    ASSERT_TRUE(conflictOutcome());
    EXPECT_FALSE(conflictOutcome()->conflict.baseCommit());
    EXPECT_EQ(repository.git({"log", "--format=%s", "HEAD"}), "[Quilvo] Empty parent for resolving conflicts");
    EXPECT_FALSE(model->overlayInitialChanges()->baseCommit);
    model->abortRewrite();
    endTurn();
    expectUserChanges();
}

// ---- Background branches ----

struct BackgroundCase {
    const char* name;
    bool markForEditing;
};

// A - P - Q - R  main;  A - P - Q - R - T  topic (not checked out)
class BackgroundRewriteTest : public RewriteConflictTest, public ::testing::WithParamInterface<BackgroundCase> { };

TEST_P(BackgroundRewriteTest, AnEditThatWouldPauseIsRefusedWithTheBranchUntouched)
{
    repository.git({"branch", "topic"});
    const GCLocalBranch topic = model->liveRepository().findLocalBranchWithName("topic");
    const RepositoryState before = state();
    const PhysicalCommit q = commit("Q");
    const std::vector<Operation> operations = GetParam().markForEditing
        ? std::vector<Operation> {Operation::SetCommitMarkedForEditing {q, true}}
        : std::vector<Operation> {Operation::MoveCommit {q, AnyCommit(commit("A"))}};
    EXPECT_THROW(model->rewriteBackgroundBranch(operations, topic), VirtualizedRepository::RealizationImpossibleError);
    EXPECT_EQ(state(), before);
}

INSTANTIATE_TEST_SUITE_P(, BackgroundRewriteTest,
                         ::testing::Values(BackgroundCase {"Conflict", false}, BackgroundCase {"MarkedForEditing", true}),
                         [](const auto& info) { return std::string(info.param.name); });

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
    const RepositoryState before = state();
    EXPECT_ANY_THROW(model->rewriteBackgroundBranch({Operation::RemoveCommit {commit("R")}}, topic));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(messages("topic"), (QStringList {"R", "Q", "P", "A"}));
}

// ---- Commits the edit did not empty ----

//   Base - Target - Empty - Merge - Top   main   (Empty changes nothing; Merge takes side2 with `-s ours`)
//      `- Side ----------------'          side2
// An edit below them makes Empty and Merge anew, each still with its first parent's tree, and both stay.
struct EditBelowEmptyCommits {
    const char* name;
    std::function<std::vector<Operation>(const std::function<PhysicalCommit(const QString&)>&)> operations;
    QStringList firstParentMessages;
};

void PrintTo(const EditBelowEmptyCommits& edit, std::ostream* out)
{
    *out << edit.name;
}

class EmptyCommitsAboveAnEditTest : public HistoryEditsTest, public ::testing::WithParamInterface<EditBelowEmptyCommits> { };

TEST_P(EmptyCommitsAboveAnEditTest, StayWithTheirMergedBranch)
{
    repository.commitFiles("Base", {{"notes", "notes\n"}, {"base", "base\n"}});
    repository.git({"checkout", "-q", "-b", "side2"});
    repository.commitFiles("Side", {{"side", "side\n"}});
    const QString side = repository.revParse("side2");
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("Target", {{"target", "target\n"}});
    repository.git({"commit", "-q", "--allow-empty", "-m", "Empty"});
    repository.git({"merge", "-q", "-s", "ours", "-m", "Merge", "side2"});
    repository.commitFiles("Top", {{"top", "top\n"}});
    addUserChanges();
    model = openModel();
    const QUuid emptyLineage = commit("Empty").lineageID();
    const QUuid mergeLineage = commit("Merge").lineageID();
    const RepositoryState before = state();

    apply(GetParam().operations([this](const QString& message) { return commit(message); }));

    EXPECT_EQ(repository.git({"log", "--first-parent", "--format=%s", "main"}).split('\n'), GetParam().firstParentMessages);
    EXPECT_EQ(repository.revParse("main~1^2"), side);
    EXPECT_EQ(repository.gitExitCode({"merge-base", "--is-ancestor", "side2", "main"}), 0);
    EXPECT_EQ(repository.revParse("main~1^{tree}"), repository.revParse("main~2^{tree}"));
    EXPECT_EQ(repository.revParse("main~2^{tree}"), repository.revParse("main~3^{tree}"));
    EXPECT_EQ(commit("Empty").lineageID(), emptyLineage);
    EXPECT_EQ(commit("Merge").lineageID(), mergeLineage);
    EXPECT_EQ(repository.readFile("top"), "top\n");
    EXPECT_FALSE(QFile::exists(repository.filePath("side")));
    expectUserChanges();
    expectUndoAndRedo(1, before);
}

INSTANTIATE_TEST_SUITE_P(Edits, EmptyCommitsAboveAnEditTest,
    ::testing::Values(
        EditBelowEmptyCommits{"RewordTarget",
            [](const auto& commit) {
                return std::vector<Operation>{Operation::MutateCommit{AnyCommit(commit("Target")),
                    VirtualHistory::CommitMutation::setMessage("Target reworded")}};
            },
            {"Top", "Merge", "Empty", "Target reworded", "Base"}},
        EditBelowEmptyCommits{"MoveTargetBelowBase",
            [](const auto& commit) { return std::vector<Operation>{Operation::MoveCommit{AnyCommit(commit("Target")), std::nullopt}}; },
            {"Top", "Merge", "Empty", "Base", "Target"}},
        EditBelowEmptyCommits{"FixupTargetIntoBase",
            [](const auto& commit) {
                return std::vector<Operation>{Operation::MutateCommit{AnyCommit(commit("Target")),
                    VirtualHistory::CommitMutation::fixupIntoParent()}};
            },
            {"Top", "Merge", "Empty", "Base"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A - Early - C   main, Early dated before 1970 by an author whose name is not UTF-8. Rewording A makes Early anew
// with its author line as it was, byte for byte.
TEST_F(HistoryEditsTest, ACommitMadeAnewKeepsItsAuthorLineByteForByte)
{
    repository.commitFiles("A", {{"notes", "notes\n"}, {"a", "a\n"}});
    repository.writeFile("early", "early\n");
    repository.git({"add", "early"});
    const QByteArray text = "tree " + repository.git({"write-tree"}).toLatin1() + "\nparent " + repository.revParse("main").toLatin1()
        + "\nauthor Early \xed\xa0\x80 \xff Author <early@example.com> -100 +0000"
          "\ncommitter Early \xed\xa0\x80 \xff Author <early@example.com> -100 +0000\n\nEarly\n";
    const QString early = repository.git({"hash-object", "-t", "commit", "-w", "--stdin", "--literally"}, text);
    repository.git({"update-ref", "refs/heads/main", early});
    repository.git({"reset", "-q", "--hard"});
    repository.commitFiles("C", {{"c", "c\n"}});
    addUserChanges();
    model = openModel();
    const auto authorLine = [this](const QString& revision) {
        const QByteArray commitText = repository.gitBytes({"cat-file", "commit", repository.revParse(revision)});
        return commitText.split('\n').at(2);
    };
    const QByteArray before = authorLine("main~1");
    ASSERT_TRUE(before.startsWith("author "));

    apply({Operation::MutateCommit{AnyCommit(commit("A")), VirtualHistory::CommitMutation::setMessage("A reworded")}});

    EXPECT_EQ(messages(), (QStringList{"C", "Early", "A reworded"}));
    EXPECT_NE(repository.revParse("main~1"), early);
    EXPECT_EQ(authorLine("main~1"), before);
    // git takes any date before 1970 for an overflow, in the original as in the copy; nothing else may be wrong.
    EXPECT_EQ(repository.gitExitCode({"-c", "fsck.badDateOverflow=ignore", "fsck", "--strict", "--no-dangling"}), 0);
    expectUserChanges();
}

// ---- Deleting every commit ----

// A - B  main;  A - B - F  feature (checked out)
TEST_F(HistoryEditsTest, DeletingEveryCommitOfTheBranchSwitchesToTheFallbackBranch)
{
    repository.commitFiles("A", {{"notes", "notes\n"}});
    repository.commitFiles("B", {{"b", "b\n"}});
    repository.git({"checkout", "-q", "-b", "feature"});
    repository.commitFiles("F", {{"f", "f\n"}});
    addUserChanges();
    model = openModel();
    const RepositoryState before = state();

    std::vector<Operation> removals;
    for (const PhysicalCommit& commit : model->cachedPhysicalHeadCommits())
        removals.push_back(Operation::RemoveCommit {commit});
    apply(removals);

    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(repository.gitExitCode({"rev-parse", "-q", "--verify", "refs/heads/feature"}), 1);
    EXPECT_FALSE(QFile::exists(repository.filePath("f")));
    expectUserChanges();
    expectUndoAndRedo(1, before);
}

}
