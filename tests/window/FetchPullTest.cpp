#include "RemoteTestSupport.h"

#include "runtime/UndoManager.h"
#include "tests/repository/SmartHTTPServer.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

class FetchPullTest : public RemoteWindowTest {
protected:
    std::shared_ptr<UndoManager> undoManager() const { return host->undoManager(); }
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

    EXPECT_EQ(seenTasks, QStringList{"Fetching from remotes (visible, not cancellable)"});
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
