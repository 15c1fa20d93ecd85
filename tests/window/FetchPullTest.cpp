#include "RemoteTestSupport.h"

#include "repository/AutomaticFetchController.h"
#include "runtime/UndoManager.h"
#include "tests/repository/SmartHTTPServer.h"
#include "tests/support/TemporarySSHServer.h"
#include "window/SidebarViewController.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QPushButton>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

class FetchPullTest : public RemoteWindowTest {
protected:
    std::shared_ptr<UndoManager> undoManager() const { return host->undoManager(); }

    /// What `git pull --rebase` of the remote's main makes of `branch` in a clone of the repository as it is now:
    /// its first-parent chain, each commit as its subject and tree.
    QString gitPullRebaseOracle(const QString& branch) const
    {
        QTemporaryDir oracle;
        runGit(oracle.path(), {"clone", "-q", "-b", branch, repository.path(), "."});
        runGit(oracle.path(), {"pull", "-q", "--rebase", remote.url(), "main"});
        return runGit(oracle.path(), {"log", "--first-parent", "--format=%s %T", "HEAD"});
    }
    QString subjectsAndTrees(const QString& branch) const
    {
        return repository.git({"log", "--first-parent", "--format=%s %T", branch});
    }

    /// The remote's main gets "Base", then the writer makes "B" (the change of line 4 that the clone's B makes,
    /// picked) and "M" (line 4 changed again), which the clone has not fetched. The clone's main is at "Base".
    void remotePickingBAndChangingItsLine()
    {
        repository.commitFiles("Base", {{"f", withLine4("l4")}});
        repository.git({"push", "-q", "origin", "main"});
        TemporaryRepository& writer = remote.writer();
        writer.git({"fetch", "-q", "origin"});
        writer.git({"checkout", "-q", "main"});
        writer.git({"reset", "-q", "--hard", "origin/main"});
        writer.commitFiles("B", {{"f", withLine4("l4-B")}});
        writer.commitFiles("M", {{"f", withLine4("l4-M")}});
        writer.git({"push", "-q", "origin", "main"});
    }
    /// A, B (line 4 to "l4-B") and C on the checked-out branch.
    void commitABC()
    {
        repository.commitFiles("A", {{"a", "a\n"}});
        repository.commitFiles("B", {{"f", withLine4("l4-B")}});
        repository.commitFiles("C", {{"c", "c\n"}});
    }
    static QByteArray withLine4(const QByteArray& line) { return "l1\nl2\nl3\n" + line + "\nl5\nl6\n"; }
};

} // namespace

TEST_F(FetchPullTest, FetchAllIsAVisibleTaskThatBringsEveryRemote)
{
    TemporaryRemote other;
    repository.git({"remote", "add", "other", other.url()});
    const QString second = remote.pushNewCommit("Second");
    const QString otherSecond = other.pushNewCommit("Other");
    openRemoteWindow();

    ASSERT_TRUE(perform("fetchAll:"));
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(seenTasks, QStringList{"Fetching from remotes (visible, cancellable)"});
    EXPECT_EQ(repository.revParse("origin/main"), second);
    EXPECT_EQ(repository.revParse("other/main"), otherSecond);
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_FALSE(undoManager()->canUndo());
}

TEST_F(FetchPullTest, AFailingFetchIsShownOnTheWindow)
{
    repository.git({"remote", "set-url", "origin", remote.url() + "-gone"});
    openRemoteWindow();

    ASSERT_TRUE(perform("fetchAll:"));
    ASSERT_TRUE(waitForTasks());
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_TRUE(alerts.shown().front().isSheet);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't fetch.");
}

// A server that never answers holds the fetch until the strip's cancel button ends it and its connection.
TEST_F(FetchPullTest, FetchAllOnAServerThatNeverAnswersEndsAtTheCancelButton)
{
    const StalledServer stalled;
    repository.git({"remote", "set-url", "origin", QStringLiteral("http://127.0.0.1:%1/project.git").arg(stalled.port())});
    openRemoteWindow();

    ASSERT_TRUE(perform("fetchAll:"));
    ASSERT_TRUE(runEventLoopUntil([&stalled] { return stalled.acceptedCount() == 1; }, 10000));
    QPushButton* cancel = view().sidebarViewController()->taskCancelButton();
    EXPECT_TRUE(cancel->isEnabled());
    cancel->click();

    EXPECT_TRUE(waitForTasks());
    EXPECT_TRUE(runEventLoopUntil([&stalled] { return stalled.closedByPeerCount() == 1; }, 5000));
    EXPECT_EQ(seenTasks, QStringList{"Fetching from remotes (visible, cancellable)"});
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// Pull ------------------------------------------------------------------------------------------------------------

TEST_F(FetchPullTest, APullIsOneUndoStepThatShowsItselfOnceItFetches)
{
    //   remote:  First - Second - Third   main
    //   clone:   First                    main
    const QString first = repository.revParse("main");
    remote.pushNewCommit("Second");
    const QString third = remote.pushNewCommit("Third");
    openRemoteWindow();

    ASSERT_TRUE(perform("pullBranch:"));
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(seenTasks, QStringList{"Pulling \u201Cmain\u201D (hidden, cancellable)"});
    EXPECT_EQ(visibleTasks, QStringList{"Pulling \u201Cmain\u201D"});
    EXPECT_EQ(repository.git({"log", "--format=%s", "main"}), "Third\nSecond\nFirst");
    EXPECT_EQ(repository.git({"diff", "main", third}), QString());
    EXPECT_TRUE(alerts.shown().isEmpty());
    // The fetch's own reference changes may come before it as a step of their own; the pull is one step.
    EXPECT_EQ(undoManager()->undoActionName(), "Pull \u201Cmain\u201D");

    undoManager()->undo();
    EXPECT_EQ(repository.revParse("main"), first);
    EXPECT_NE(undoManager()->undoActionName(), "Pull \u201Cmain\u201D");
}

// The automatic fetch hangs on a server that never answers; the remote then moves to a working URL. A pull does not
// wait behind the automatic fetch: it ends it (and its connection) and pulls.
TEST_F(FetchPullTest, APullWhileTheAutomaticFetchHangsEndsItRatherThanWaitingBehindIt)
{
    const StalledServer stalled;
    repository.git({"remote", "set-url", "origin", QStringLiteral("http://127.0.0.1:%1/project.git").arg(stalled.port())});
    const QString second = remote.pushNewCommit("Second");
    openRemoteWindow();
    // An hour on, so that the clone's own fetch is long past.
    AutomaticFetchController automaticFetch{[] { return QDateTime::currentDateTimeUtc().addSecs(3600); }};
    automaticFetch.repository = model;
    bool automaticFetchEnded = false;
    automaticFetch.fetchIfNeeded().then([&automaticFetchEnded] { automaticFetchEnded = true; });
    ASSERT_TRUE(runEventLoopUntil([&stalled] { return stalled.acceptedCount() == 1; }, 10000));
    repository.git({"remote", "set-url", "origin", remote.url()});

    ASSERT_TRUE(perform("pullBranch:"));
    EXPECT_TRUE(waitForTasks());

    EXPECT_EQ(repository.revParse("main"), second);
    EXPECT_TRUE(runEventLoopUntil([&] { return automaticFetchEnded && stalled.closedByPeerCount() == 1; }, 5000));
    EXPECT_EQ(stalled.acceptedCount(), 1);
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(FetchPullTest, APullCancelledBeforeItsEditLeavesTheBranch)
{
    const QString first = repository.revParse("main");
    const QString second = remote.pushNewCommit("Second");
    openRemoteWindow();

    ASSERT_TRUE(perform("pullBranch:"));
    ASSERT_TRUE(view().pullTaskInfo().has_value());
    view().sidebarViewController()->onCancelTrackedTask(view().pullTaskInfo()->id);
    ASSERT_TRUE(waitForTasks());

    // The fetch ran; the edit did not.
    EXPECT_EQ(repository.revParse("origin/main"), second);
    EXPECT_EQ(repository.revParse("main"), first);
    EXPECT_FALSE(undoManager()->canUndo());
    EXPECT_TRUE(alerts.shown().isEmpty());
}

//   remote:  First - Base - B - M   main: B picked, then its line changed again
//   clone:   First - Base - A - B - C   main
TEST_F(FetchPullTest, APullSkipsACommitTheUpstreamPickedAsGitPullRebaseDoes)
{
    remotePickingBAndChangingItsLine();
    commitABC();
    const QString oracle = gitPullRebaseOracle("main");
    openRemoteWindow();

    ASSERT_TRUE(perform("pullBranch:"));
    ASSERT_TRUE(waitForTasks());

    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(subjectsAndTrees("main"), oracle);
    EXPECT_EQ(repository.git({"log", "--format=%s", "main"}), "C\nA\nM\nB\nBase\nFirst");
}

//   remote:  First - Base - B - M   main: B picked, then its line changed again
//   clone:   First - Base           main
//                       \_ A - B - C  feature (checked out)
TEST_F(FetchPullTest, PullingTheParentSkipsACommitItPickedAsGitPullRebaseDoes)
{
    remotePickingBAndChangingItsLine();
    repository.git({"checkout", "-q", "-b", "feature"});
    commitABC();
    const QString oracle = gitPullRebaseOracle("feature");
    openRemoteWindow();

    ASSERT_TRUE(perform("pullParentBranchAndRebase:"));
    ASSERT_TRUE(waitForTasks());

    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_EQ(subjectsAndTrees("feature"), oracle);
    EXPECT_EQ(repository.git({"log", "--format=%s", "feature"}), "C\nA\nM\nB\nBase\nFirst");
    EXPECT_EQ(repository.revParse("main"), repository.revParse("origin/main"));
}

TEST_F(FetchPullTest, APullFromALocalUpstreamFetchesNothingAndStaysHidden)
{
    //   First - Main2   main
    //   First           feature, tracking main
    remote.pushNewCommit("Second");
    repository.git({"branch", "-q", "feature"});
    repository.git({"branch", "-q", "--set-upstream-to=main", "feature"});
    const QString main2 = repository.commitFiles("Main2", {{"main2.txt", "main2\n"}});
    repository.git({"checkout", "-q", "feature"});
    const QString first = repository.revParse("origin/main");
    openRemoteWindow();

    ASSERT_TRUE(perform("pullBranch:"));
    ASSERT_TRUE(waitForTasks());

    EXPECT_TRUE(visibleTasks.isEmpty());
    EXPECT_EQ(repository.revParse("origin/main"), first);
    EXPECT_EQ(repository.git({"log", "--format=%s", "feature"}), "Main2\nFirst");
    EXPECT_EQ(undoManager()->undoActionNames(), QStringList{"Pull \u201Cfeature\u201D"});
}

TEST_F(FetchPullTest, PullingAParentWithoutUpstreamOnlyRebases)
{
    /*   First - Parent2   main, no upstream
            \
             Feature       feature */
    remote.pushNewCommit("Second");
    repository.git({"branch", "-q", "--unset-upstream", "main"});
    repository.git({"checkout", "-q", "-b", "feature"});
    repository.commitFiles("Feature", {{"feature.txt", "feature\n"}});
    repository.git({"checkout", "-q", "main"});
    const QString parent2 = repository.commitFiles("Parent2", {{"parent.txt", "parent\n"}});
    repository.git({"checkout", "-q", "feature"});
    const QString first = repository.revParse("origin/main");
    openRemoteWindow();
    EXPECT_EQ(validation("pullParentBranchAndRebase:").title, "Pull \u201Cmain\u201D And Rebase");

    ASSERT_TRUE(perform("pullParentBranchAndRebase:"));
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(seenTasks, QStringList{"Pulling \u201Cmain\u201D (then rebasing \u201Cfeature\u201D) (hidden, cancellable)"});
    EXPECT_TRUE(visibleTasks.isEmpty());
    EXPECT_EQ(repository.revParse("origin/main"), first);
    EXPECT_EQ(repository.revParse("main"), parent2);
    EXPECT_EQ(repository.git({"log", "--format=%s", "feature"}), "Feature\nParent2\nFirst");
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(undoManager()->undoActionNames(), QStringList{"Pull \u201Cmain\u201D And Rebase"});
}

TEST_F(FetchPullTest, PullingAParentFetchesItUpdatesItAndRebasesAsOneStep)
{
    /*   remote:  First - Second   main
         clone:   First            main
                     \
                      Feature      feature */
    const QString second = remote.pushNewCommit("Second");
    repository.git({"checkout", "-q", "-b", "feature"});
    const QString feature = repository.commitFiles("Feature", {{"feature.txt", "feature\n"}});
    const QString first = repository.revParse("main");
    openRemoteWindow();

    ASSERT_TRUE(perform("pullParentBranchAndRebase:"));
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(visibleTasks, QStringList{"Pulling \u201Cmain\u201D (then rebasing \u201Cfeature\u201D)"});
    EXPECT_EQ(repository.git({"log", "--format=%s", "main"}), "Second\nFirst");
    EXPECT_EQ(repository.git({"log", "--format=%s", "feature"}), "Feature\nSecond\nFirst");
    EXPECT_EQ(undoManager()->undoActionName(), "Pull \u201Cmain\u201D And Rebase");

    undoManager()->undo();
    EXPECT_EQ(repository.revParse("main"), first);
    EXPECT_EQ(repository.revParse("feature"), feature);
    EXPECT_EQ(repository.revParse("origin/main"), second);
}

TEST_F(FetchPullTest, AParentThatConflictsWithItsUpstreamGetsTheSheetAndEarlierStepsStay)
{
    /*   remote:  First - Theirs   main   (c.txt "theirs")
         clone:   First - Ours     main   (c.txt "ours")
                            \
                             Feature  feature */
    const QString theirs = remote.writer().commitFiles("Theirs c", {{"c.txt", "theirs\n"}});
    remote.writer().git({"push", "-q", "origin", "main"});
    const QString ours = repository.commitFiles("Ours c", {{"c.txt", "ours\n"}});
    repository.git({"checkout", "-q", "-b", "feature"});
    const QString feature = repository.commitFiles("Feature", {{"feature.txt", "feature\n"}});
    repository.writeFile("staged.txt", "staged\n");
    openRemoteWindow();
    ASSERT_TRUE(perform("stageAllChanges:"));
    // The turn of the event loop ends, and with it the step being built.
    scheduler->advance(MainThreadScheduler::Duration(0));
    const QStringList stepsBefore = undoManager()->undoActionNames();
    ASSERT_EQ(stepsBefore.back(), "Stage All");
    std::optional<HeadRef> switchedTo;
    view().onSwitchToHead = [&switchedTo](const HeadRef& head) { switchedTo = head; };

    ASSERT_TRUE(perform("pullParentBranchAndRebase:"));
    ASSERT_TRUE(waitForTasks());

    ASSERT_EQ(alerts.openSheetCount(), 1);
    const Alert& sheet = alerts.shown().back().alert;
    EXPECT_EQ(sheet.messageText, "Can't Pull \u201Cmain\u201D");
    EXPECT_EQ(sheet.informativeText, "Parent branch \u201Cmain\u201D conflicts with its tracked branch.\n\nTo allow "
                                     "rebasing \u201Cfeature\u201D, you need to switch to the parent branch and "
                                     "manually pull.");
    EXPECT_EQ(sheet.buttonTitles, (QStringList{"Switch to Parent", "Not Now"}));
    EXPECT_EQ(sheet.optionsForButton(1).keyEquivalent, "Esc");
    EXPECT_EQ(repository.revParse("main"), ours);
    EXPECT_EQ(repository.revParse("feature"), feature);
    EXPECT_EQ(repository.revParse("origin/main"), theirs);
    // The fetch's reference changes may follow as a step of their own; nothing is taken back.
    const QStringList stepsAfter = undoManager()->undoActionNames();
    EXPECT_EQ(stepsAfter.mid(0, stepsBefore.size()), stepsBefore);
    EXPECT_FALSE(stepsAfter.contains("Pull \u201Cmain\u201D And Rebase"));
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "staged.txt");

    alerts.finishSheet(Alert::firstButtonResponse);
    ASSERT_TRUE(runEventLoopUntil([&switchedTo] { return switchedTo.has_value(); }));
    ASSERT_NE(switchedTo->localBranch(), nullptr);
    EXPECT_EQ(switchedTo->localBranch()->name, "main");
}

// Closing the window while a remote operation runs -----------------------------------------------------------------

namespace {

enum class RunningOperation { fetch, push };

// The clone's origin is served over HTTP with slow answers, so that the window can close while the operation
// waits for the remote. Both operations fail once the remote answers: the fetch finds no repository, the push is not
// a fast-forward. Either failure would be shown while the window is open.
class ClosingMidOperationTest : public FetchPullTest, public ::testing::WithParamInterface<RunningOperation> {
protected:
    ClosingMidOperationTest()
    {
        const QString name = GetParam() == RunningOperation::fetch ? QStringLiteral("missing.git")
                                                                    : QFileInfo(remote.path()).fileName();
        repository.git({"remote", "set-url", "origin", server.url(name)});
    }

    SmartHTTPServer server{QFileInfo(remote.path()).absolutePath()};
};

} // namespace

TEST_P(ClosingMidOperationTest, PresentsNothingAndDoesNotCrash)
{
    if (GetParam() == RunningOperation::push) {
        remote.pushNewCommit("Theirs");
        repository.commitFiles("Ours", {{"ours.txt", "ours\n"}});
    }
    openRemoteWindow();
    server.setDelay(300ms);

    ASSERT_TRUE(perform(GetParam() == RunningOperation::fetch ? "fetchAll:" : "pushBranch:"));
    ASSERT_TRUE(runEventLoopUntil([this] { return server.requestCount() > 0; }));
    const std::shared_ptr<TaskTracker> tracker = view().taskTracker();
    ASSERT_FALSE(tracker->tasks().empty());
    window.reset();

    ASSERT_TRUE(runEventLoopUntil([&tracker] { return tracker->tasks().empty(); }, 20000));
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Operations, ClosingMidOperationTest,
                         ::testing::Values(RunningOperation::fetch, RunningOperation::push),
                         [](const ::testing::TestParamInfo<RunningOperation>& info) {
                             return std::string(info.param == RunningOperation::fetch ? "Fetch" : "Push");
                         });
