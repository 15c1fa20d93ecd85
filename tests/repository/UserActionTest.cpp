/*
 * Checks which undo steps form when the model's own actions are mixed with changes another program
 * makes to the same repository. The base fixture holds a small repository and an open model; its
 * helpers run git, hand the change to the model and end the turn, after which a test compares the
 * undo names with what git reports. Time moves when a test advances the scheduler, so the tests of
 * quick successive actions can leave an update pending on purpose. A derived fixture adds
 * uncommitted files and window activation, and compares the model's view of the working directory
 * with git's.
 */
#include "RepositoryTestSupport.h"

#include "model/PlainError.h"
#include "tests/support/QtPrinters.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

#include <stdexcept>

namespace {

// A - B  main
// Each test changes the repository with `git` between the model's actions, as another program would.
class UserActionTest : public RepositoryModelTest {
protected:
    UserActionTest()
    {
        // Comes first because performUserAction throws a PlainError when the identity is
        // incomplete.
        setGitIdentity();
        repository.commitFiles("A", {{"file", "one\n"}});
        repository.commitFiles("B", {{"file", "two\n"}});
        // Opened after both commits, so A and B belong to its starting state and give no external
        // step.
        model = openModel();
    }

    UndoManager& undoManager() const { return *host->undoManager(); }
    QStringList undoNames() const { return undoManager().undoActionNames(); }

    /// Ends the turn of the event loop: the undo step closes and the model hears of its writes.
    void endTurn()
    {
        // One millisecond closes the step but is too short for the update timer, which in the
        // quick-action tests has not fired even after ten, so the timer is flushed by hand.
        scheduler->advance(std::chrono::milliseconds(1));
        model->liveRepository().flushUpdateTimer();
    }

    /// Another program changed the repository and the watcher reported it.
    void outsideGit(const QStringList& arguments)
    {
        repository.git(arguments);
        deliverChange(*model);
        endTurn();
    }

    /// Stages a change of "file" and commits it, all inside one action.
    void commitInQuilvo(const QString& message)
    {
        // The message doubles as the file's content, so a new message gives the commit something
        // to hold. Repeating the last one would leave the file as it was.
        repository.writeFile("file", message.toUtf8() + "\n");
        model->performUserAction(QStringLiteral("Create Commit"), [&] {
            // Staged inside the action, so the write belongs to it. Staged beforehand, it could be
            // taken for another program's change, as in stageOutsideThenCommit.
            repository.git({"add", "file"});
            model->commitStage(message);
        });
        endTurn();
    }

    /// Another program stages "new", then the user commits: the outside stage is a step of its own. The commit
    /// took it along; undoing the commit gives that stage back, then the saved one.
    void stageOutsideThenCommit()
    {
        repository.writeFile("new", "from another program\n");
        outsideGit({"add", "new"});
        commitInQuilvo("C");
        EXPECT_EQ(undoNames(), QStringList({"External Stage Changes", "Create Commit"}));
        undo();
        // "file" is staged too, because the undone commit contained it.
        EXPECT_EQ(stagedNames(), "file\nnew");
        undo();
        EXPECT_EQ(stagedNames(), "");
    }

    // Ends the turn as well, so what the undo wrote is known to the model before the next step. A
    // test that needs the update still pending calls the manager directly.
    void undo()
    {
        undoManager().undo();
        endTurn();
    }
    void redo()
    {
        undoManager().redo();
        endTurn();
    }

    // Gives one path per line, so two staged files read as "file\nnew" and an empty stage as an
    // empty string.
    QString stagedNames() const { return repository.git({"diff", "--cached", "--name-only"}); }

    std::shared_ptr<VirtualizedRepository> model;
};

// topic is made on A while main is at B. The commit finds that change and puts a step for it below
// its own, so the first undo takes main from C back to B and leaves topic, and the second removes
// topic. The redos run in the opposite order.
TEST_F(UserActionTest, OutsideBranchMoveBecomesItsOwnStepBeforeTheAction)
{
    const QString b = repository.revParse("HEAD");
    outsideGit({"branch", "topic", "HEAD~1"});
    commitInQuilvo("C");
    EXPECT_EQ(undoNames(), QStringList({"External Changes", "Create Commit"}));

    undo();
    EXPECT_EQ(repository.revParse("main"), b);
    // git puts two characters before the name, both spaces for a branch that is not checked out.
    EXPECT_EQ(repository.git({"branch", "--list", "topic"}), "  topic");
    EXPECT_EQ(undoNames(), QStringList({"External Changes"}));
    undo();
    EXPECT_EQ(repository.git({"branch", "--list", "topic"}), "");
    EXPECT_EQ(repository.revParse("main"), b);
    EXPECT_TRUE(host->presentedErrors.isEmpty());

    redo();
    EXPECT_EQ(repository.git({"branch", "--list", "topic"}), "  topic");
    redo();
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s", "main"}), "C");
    EXPECT_EQ(undoNames(), QStringList({"External Changes", "Create Commit"}));
}

// Three commits and two outside changes give five steps: branch "one" before C, nothing before D,
// tag "v1" before E. D gets no external step because the snapshot already includes what C wrote.
TEST_F(UserActionTest, EachActionAfterOutsideChangesGetsItsOwnExternalStep)
{
    outsideGit({"branch", "one"});
    commitInQuilvo("C");
    commitInQuilvo("D");
    outsideGit({"tag", "v1", "HEAD~1"});
    commitInQuilvo("E");
    EXPECT_EQ(undoNames(),
              QStringList({"External Changes", "Create Commit", "Create Commit", "External Changes", "Create Commit"}));
    EXPECT_TRUE(model->refExternalChangesUndoSnapshotIsUpToDate());
}

TEST_F(UserActionTest, OutsideStageChangeAloneIsExternalStageChanges)
{
    stageOutsideThenCommit();
    EXPECT_EQ(repository.git({"ls-files", "new"}), "");
    // Puts back the stage that the second undo replaced, which held "file" from the undone commit
    // as well as "new".
    redo();
    EXPECT_EQ(stagedNames(), "file\nnew");
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

// As the window opens, the stage is read beside the first look rather than at once: what another program stages
// after the opening, before the window acts, is still a step of its own.
TEST_F(UserActionTest, AStageChangedOutsideJustAfterOpeningIsItsOwnStep)
{
    VirtualizedRepository::Services services {notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
    services.readsWorkingDirectoryAhead = true;
    // Takes the place of the fixture's model, so that the helpers work on the one that reads
    // ahead.
    model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), host, false, std::move(services));
    // Waits at most 500 times 10 ms, about five seconds. The assertion below stops the test if the
    // read is still running, since the outside change has to come after it.
    for (int wait = 0; wait < 500 && model->isReadingStageAtOpening(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(model->isReadingStageAtOpening());
    stageOutsideThenCommit();
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

// Another program commits "new" and then stages "later", yet both fall between two snapshots and
// so share one step. The first undo takes back the branch "feature", the second returns main to B
// and empties the stage.
TEST_F(UserActionTest, OutsideRefAndStageChangesAreOneExternalStep)
{
    const QString b = repository.revParse("HEAD");
    repository.writeFile("new", "committed elsewhere\n");
    outsideGit({"add", "new"});
    outsideGit({"commit", "-m", "outside"});
    repository.writeFile("later", "staged elsewhere\n");
    outsideGit({"add", "later"});
    model->performUserAction(QStringLiteral("Create Branch"), [&] {
        model->createBranch(LocalBranch(model->liveRepository(), "feature"), *model->headCommit(), true);
    });
    endTurn();
    EXPECT_EQ(undoNames(), QStringList({"External Changes", "Create Branch"}));
    undo();
    undo();
    EXPECT_EQ(repository.revParse("main"), b);
    EXPECT_EQ(repository.git({"branch", "--show-current"}), "main");
    EXPECT_EQ(stagedNames(), "");
    EXPECT_EQ(repository.git({"ls-files", "new", "later"}), "");
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

TEST_F(UserActionTest, ActionWhileTheWindowIsMainRegistersAndRefreshesNothing)
{
    // Set before the outside change: performUserAction then neither registers that change nor
    // refreshes the snapshot, unlike in the tests above, where the window is not key.
    model->setIsKey(true);
    outsideGit({"branch", "topic"});
    // Compared with the list after the commit, this shows that the action added its own step and
    // no external one, although topic is new.
    const QStringList before = undoNames();
    commitInQuilvo("C");
    EXPECT_EQ(undoNames(), before + QStringList({"Create Commit"}));
    EXPECT_TRUE(model->isKey());
    // The write made the reference snapshot stale, and only the window's resignation refreshes it.
    EXPECT_FALSE(model->refExternalChangesUndoSnapshotIsUpToDate());
    EXPECT_TRUE(model->stageExternalChangesUndoSnapshot().has_value());
}

// The window is active and the update timer has not fired since the first write (10 ms later, say): the second
// action still starts from what the first one wrote.
struct QuickSecondAction {
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores.
    const char* name;
    std::function<void(VirtualizedRepository&)> action;
    // The subjects on main after the second action, newest first and one per line.
    const char* expectedLog;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter by name.
void PrintTo(const QuickSecondAction& action, std::ostream* out) { *out << action.name; }

class QuickSecondActionTest : public UserActionTest, public ::testing::WithParamInterface<QuickSecondAction> { };

TEST_P(QuickSecondActionTest, IsNeverTakenForAnotherProgramsChange)
{
    model->setIsKey(true);
    repository.writeFile("file", "C\n");
    model->performUserAction(QStringLiteral("Create Commit"), [&] {
        repository.git({"add", "file"});
        model->commitStage(QStringLiteral("C"));
    });
    // Used instead of endTurn, which would flush the timer and remove the case under test.
    scheduler->advance(std::chrono::milliseconds(10));

    repository.writeFile("file", "D\n");
    repository.git({"add", "file"});
    // main is at C and D is staged. A commit puts D on top of C, an amend replaces C with C2, and
    // an uncommit drops C. A stale starting point would show here as an exception or below as a
    // wrong log.
    EXPECT_NO_THROW(model->performUserAction(QStringLiteral("Second"), [&] { GetParam().action(*model); }));
    EXPECT_EQ(repository.git({"log", "--format=%s", "main"}), QString::fromLatin1(GetParam().expectedLog));
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Actions, QuickSecondActionTest,
    ::testing::Values(
        QuickSecondAction {"Commit", [](VirtualizedRepository& model) { model.commitStage(QStringLiteral("D")); },
                           "D\nC\nB\nA"},
        QuickSecondAction {"Amend", [](VirtualizedRepository& model) { model.amendHeadWithStage(QStringLiteral("C2")); },
                           "C2\nB\nA"},
        QuickSecondAction {"Uncommit", [](VirtualizedRepository& model) { model.uncommit(1); }, "B\nA"}),
    [](const ::testing::TestParamInfo<QuickSecondAction>& info) { return std::string(info.param.name); });

TEST_F(UserActionTest, ACommitRightAfterAnUndoStartsFromTheUndoneState)
{
    model->setIsKey(true);
    commitInQuilvo("C");
    // Calls the manager itself, as the undo helper would flush the update timer. main is back at B
    // when D is committed, so C must be missing from the log.
    undoManager().undo();
    scheduler->advance(std::chrono::milliseconds(10));
    repository.writeFile("file", "D\n");
    EXPECT_NO_THROW(model->performUserAction(QStringLiteral("Create Commit"), [&] {
        repository.git({"add", "file"});
        model->commitStage(QStringLiteral("D"));
    }));
    EXPECT_EQ(repository.git({"log", "--format=%s", "main"}), QStringLiteral("D\nB\nA"));
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

// A registration uses up the snapshot: "topic" is registered, "other" is not because no refresh
// came between, and "third" is again after the refresh. Three outside branches therefore leave two
// steps.
TEST_F(UserActionTest, SecondRegistrationBeforeARefreshRegistersNothing)
{
    outsideGit({"branch", "topic"});
    EXPECT_TRUE(model->registerExternalChangesUndo());
    endTurn();
    outsideGit({"branch", "other"});
    EXPECT_FALSE(model->registerExternalChangesUndo());
    endTurn();
    EXPECT_EQ(undoNames(), QStringList({"External Changes"}));
    model->refreshExternalChangesUndoSnapshot();
    outsideGit({"branch", "third"});
    EXPECT_TRUE(model->registerExternalChangesUndo());
    endTurn();
    EXPECT_EQ(undoNames(), QStringList({"External Changes", "External Changes"}));
}

// Without user.email the action throws before its body runs. The name, the count of expected
// registrations, the key state and the undo group must then be at rest.
TEST_F(UserActionTest, MissingIdentityLeavesEveryCounterAsItWas)
{
    repository.git({"config", "--unset", "user.email"});
    bool ran = false;
    EXPECT_THROW(model->performUserAction(QStringLiteral("Create Commit"), [&] { ran = true; }), PlainError);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(model->currentActionName());
    EXPECT_EQ(model->isExpectingUndoRegistration(), 0);
    EXPECT_FALSE(model->isKey());
    EXPECT_EQ(undoManager().groupingLevel(), 0);
}

// The count goes 1, 2, 1, 0 as the actions nest, but the name is not stacked: the end of the inner
// action clears it and does not bring "Outer" back.
TEST_F(UserActionTest, NestedActionClearsTheNameAndCountsItself)
{
    std::optional<QString> outerAfterInner;
    qint64 insideInner = 0;
    model->performUserAction(QStringLiteral("Outer"), [&] {
        model->performUserAction(QStringLiteral("Inner"), [&] {
            insideInner = model->isExpectingUndoRegistration();
            EXPECT_EQ(model->currentActionName(), QStringLiteral("Inner"));
        });
        outerAfterInner = model->currentActionName();
        EXPECT_EQ(model->isExpectingUndoRegistration(), 1);
        // The inner action's end must not drop the key state, which the outer one still needs.
        EXPECT_TRUE(model->isKey());
    });
    EXPECT_EQ(insideInner, 2);
    EXPECT_FALSE(outerAfterInner);
    EXPECT_FALSE(model->isKey());
    EXPECT_EQ(model->isExpectingUndoRegistration(), 0);
}

TEST_F(UserActionTest, FailingActionRestoresTheBookkeepingAndKeepsItsSteps)
{
    const GCIndex stage = model->readIndex();
    EXPECT_THROW(model->performUserAction(QStringLiteral("Stage 1 Files"), [&] {
        // Registered before the throw, so the step survives under the action's name. The exception
        // resets the bookkeeping, not what was registered.
        model->registerRevertStageForUndo(stage);
        throw std::runtime_error("failed half way");
    }), std::runtime_error);
    endTurn();
    EXPECT_FALSE(model->currentActionName());
    EXPECT_EQ(model->isExpectingUndoRegistration(), 0);
    EXPECT_FALSE(model->isKey());
    EXPECT_EQ(undoNames(), QStringList({"Stage 1 Files"}));
}

TEST_F(UserActionTest, StageUndoThatCannotWriteShowsCouldNotUndo)
{
    const GCIndex saved = model->readIndex();
    repository.writeFile("file", "staged\n");
    repository.git({"add", "file"});
    model->performUserAction(QStringLiteral("Stage 1 Files"), [&] { model->registerRevertStageForUndo(saved); });
    endTurn();
    // Git's index lock: while a file of this name exists, the index cannot be rewritten, so the
    // undo's write fails.
    QFile lock(repository.gitDirectory() + "/index.lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    undo();
    ASSERT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(host->presentedErrors.front().summary, "Couldn't undo.");
    EXPECT_EQ(stagedNames(), "file");
    // The redo registered before the failing write stays.
    EXPECT_TRUE(undoManager().canRedo());
}

TEST_F(UserActionTest, OutsideStepThatFindsTheBranchMovedAgainRefusesAndShowsIt)
{
    outsideGit({"branch", "topic"});
    commitInQuilvo("C");
    undo();
    // HEAD is at B after the undo, so this moves topic from B to A. The external step knew topic
    // at B; undoing it now would discard a move it knows nothing of, hence the refusal.
    outsideGit({"branch", "-f", "topic", "HEAD~1"});
    const QString movedTopic = repository.revParse("topic");
    undo();
    ASSERT_EQ(host->presentedErrors.size(), 1);
    EXPECT_EQ(host->presentedErrors.front().summary, "Couldn't undo.");
    EXPECT_EQ(repository.revParse("topic"), movedTopic);
}

// ---- The working directory after outside changes are undone and redone ----

// A - B  main; "file" changed and not committed, "loose" not tracked. The user creates topic, leaves the window,
// commits the change on topic with git, and comes back.
class OutsideCommitUndoTest : public UserActionTest {
protected:
    OutsideCommitUndoTest()
    {
        repository.writeFile("file", "two\nthree\nfour\nfive\n");
        repository.writeFile("loose", "not tracked\n");
        deliverChange(*model);
        activateWindow();
        model->performUserAction(QStringLiteral("Create Branch"), [&] {
            model->createBranch(LocalBranch(model->liveRepository(), "topic"), *model->headCommit(), true);
        });
        endTurn();
        // The branch step is closed and the snapshot refreshed before git commits, so the commit
        // becomes a step of its own when the window returns.
        deactivateWindow();
        // The -a option takes in tracked files and leaves "loose" alone. topic is checked out, so
        // main stays at B.
        outsideGit({"commit", "-qam", "Topic commit"});
        activateWindow();
    }

    /// What the document does when its window becomes the active one, and when it stops being it.
    void activateWindow()
    {
        model->setIsKey(true);
        // Flushed before registering, so that the comparison uses the repository's present state.
        // endTurn then closes the step.
        model->liveRepository().flushUpdateTimer();
        model->registerExternalChangesUndo();
        endTurn();
    }
    void deactivateWindow()
    {
        model->setIsKey(false);
        // What is there now becomes the baseline for the next activation to compare with.
        model->refreshExternalChangesUndoSnapshot();
    }

    /// The model's working-directory changes as `git` sees the repository: the paths the working-directory row
    /// counts are those `git status` lists, and the staged ones those `git diff --cached` lists.
    void expectDraftAsGitSeesIt(const char* step)
    {
        SCOPED_TRACE(step);
        const DoughChanges dough = model->doughChanges();
        // Compares an index with the draft's base commit, so it serves the working directory and
        // the stage alike. Sorting makes the list independent of the diff's order.
        const auto paths = [&](const GCIndex& index) {
            QStringList found;
            const GCDiff diff = DoughChanges::baseToIndexDiff(GCDiffOptionFindRenames | GCDiffOptionFindTypeChanges,
                                                              0, 0, dough.baseCommit, index, dough.repository);
            for (const GCDiffDelta& delta : diff.deltas())
                found.append(QString::fromUtf8(delta.canonicalPath()));
            found.sort();
            return found;
        };
        QStringList statusPaths;
        for (const QString& line : repository.git({"status", "--porcelain", "-uall"}).split('\n', Qt::SkipEmptyParts))
            statusPaths.append(line.mid(3));
        statusPaths.sort();
        EXPECT_EQ(paths(dough.workingDirectory), statusPaths);
        EXPECT_EQ(paths(dough.stage), repository.git({"diff", "--cached", "--name-only"}).split('\n', Qt::SkipEmptyParts));
    }

    /// HEAD, the stage, the changes and the files as `git` shows them.
    static QString gitView(const QString& folder)
    {
        // Takes the folder as a parameter because the same view is needed of a copied repository.
        // Files are compared by mode, object name and diff, not by their times.
        return runGit(folder, {"symbolic-ref", "HEAD"}) + "\n" + runGit(folder, {"rev-parse", "HEAD"}) + "\n"
            + runGit(folder, {"status", "--porcelain", "-uall"}) + "\n" + runGit(folder, {"diff", "HEAD", "--binary"})
            + "\n" + runGit(folder, {"ls-files", "--stage"});
    }
};

TEST_F(OutsideCommitUndoTest, TheDraftIsWhatGitSeesAfterEachUndoAndRedo)
{
    ASSERT_EQ(undoNames().last(), "External Changes");
    expectDraftAsGitSeesIt("after the outside commit");
    undo();
    ASSERT_EQ(repository.revParse("topic"), repository.revParse("main"));
    expectDraftAsGitSeesIt("after the undo");
    redo();
    ASSERT_EQ(repository.git({"log", "-1", "--format=%s", "topic"}), "Topic commit");
    expectDraftAsGitSeesIt("after the redo");
    // Undone once more because the redo wrote to the repository again, and the draft has to follow
    // that too.
    undo();
    expectDraftAsGitSeesIt("after the second undo");
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

// The switch back to main, after the undo and redo or without them, leaves what `git checkout main` leaves.
class OutsideCommitSwitchTest : public OutsideCommitUndoTest, public ::testing::WithParamInterface<bool> { };

TEST_P(OutsideCommitSwitchTest, SwitchingToMainLeavesWhatGitCheckoutLeaves)
{
    // Both cases begin the switch on topic with its commit in place; one has been through an undo
    // and a redo first.
    if (GetParam()) {
        undo();
        redo();
    }
    const QTemporaryDir oracle;
    // The trailing "/." copies the folder's contents, .git included, into the existing directory.
    // The copy is taken before the model switches, so git starts from the same state.
    ASSERT_EQ(QProcess::execute("cp", {"-a", repository.path() + "/.", oracle.path()}), 0);
    runGit(oracle.path(), {"checkout", "-q", "main"});

    model->performUserAction(QStringLiteral("Switch"), [&] {
        model->switchHead(HeadRef::branch(LocalBranch(model->liveRepository(), "main")));
    });
    endTurn();
    EXPECT_EQ(gitView(repository.path()), gitView(oracle.path()));
    // The edit of "file" is committed on topic, so main's version returns without a difference.
    // "loose" is in neither commit and stays untracked.
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "?? loose");
    expectDraftAsGitSeesIt("after the switch");
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(UndoneAndRedone, OutsideCommitSwitchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the cases readable names in place of GoogleTest's default
                             // index numbers.
                             return std::string(info.param ? "AfterUndoAndRedo" : "Directly");
                         });

} // namespace
