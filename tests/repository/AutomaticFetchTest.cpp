/*
 * Checks when an automatic fetch runs and what it leaves behind. Most tests replace the remote
 * work with a counter and move the clock by hand, so that `now`, FETCH_HEAD's modification time
 * and the controller's last attempt decide whether fetchIfNeeded() fetches. The last two tests
 * fetch from a temporary remote instead: one sees the new commits and the change notice arrive,
 * the other closes the document while the fetch is still running.
 */
#include "gitkit/GCError.h"
#include "repository/AutomaticFetchController.h"
#include "repository/WorkerThread.h"
#include "tests/repository/AsyncTestSupport.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/TemporaryRemote.h"

#include <QDir>
#include <QFile>

namespace {

const QDateTime startOfTest = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// A model and its automatic fetch, on a clock the test moves; the remote work only counts (and may fail).
class AutomaticFetchTest : public RepositoryModelTest {
protected:
    AutomaticFetchTest()
    {
        repository.commitAll(QStringLiteral("First"));
        model = openModel();
        controller.repository = model;
    }

    void setFetchHeadAge(qint64 seconds)
    {
        // Opening for writing creates FETCH_HEAD if there is none and leaves it empty, as these
        // tests need just its modification time. The age counts back from `now` as it stands at
        // the call: 61 seconds before startOfTest is 11:58:59.
        QFile fetchHead(QDir(model->liveRepository().repositoryPath()).filePath(QStringLiteral("FETCH_HEAD")));
        ASSERT_TRUE(fetchHead.open(QIODevice::WriteOnly));
        ASSERT_TRUE(fetchHead.setFileTime(now.addSecs(-seconds), QFileDevice::FileModificationTime));
    }

    QDateTime now = startOfTest;
    int fetches = 0;
    bool fetchesFail = false;
    std::shared_ptr<VirtualizedRepository> model;
    AutomaticFetchController controller{[this] { return now; }, [this](GCRepository) -> QCoro::Task<void> {
        // Counted before the throw, so a failed fetch counts too. The flag is read at call time,
        // which lets a test turn failure on after the controller is built.
        ++fetches;
        if (fetchesFail)
            throw GCError(-1, QStringLiteral("could not resolve host"));
        co_return;
    }};
};

struct IntervalCase {
    const char* name;
    // How long ago another tool fetched; none when there is no FETCH_HEAD.
    std::optional<qint64> fetchHeadAgeSeconds;
    // How long ago this controller's last fetch failed; none when it never fetched.
    std::optional<qint64> failedAttemptAgeSeconds;
    bool fetches;
};

class AutomaticFetchIntervalTest : public AutomaticFetchTest, public ::testing::WithParamInterface<IntervalCase> { };

} // namespace

TEST_P(AutomaticFetchIntervalTest, FetchesOnlyWhenTheLastFetchIsMoreThanAMinuteAgo)
{
    const IntervalCase& interval = GetParam();
    if (interval.fetchHeadAgeSeconds)
        setFetchHeadAge(*interval.fetchHeadAgeSeconds);
    if (interval.failedAttemptAgeSeconds) {
        // The earlier failure comes from a real call with the clock set back, to 11:59:50 for 10
        // seconds. The counter then restarts so that the second call alone is judged. fetchesFail
        // stays on, so a fetch that is due fails as well and must still record its date.
        fetchesFail = true;
        now = startOfTest.addSecs(-*interval.failedAttemptAgeSeconds);
        finish(controller.fetchIfNeeded());
        ASSERT_EQ(fetches, 1);
        fetches = 0;
        now = startOfTest;
    }

    finish(controller.fetchIfNeeded());

    EXPECT_EQ(fetches, interval.fetches ? 1 : 0);
    if (interval.fetches)
        EXPECT_EQ(controller.lastFetchAttemptDate, now);
}

INSTANTIATE_TEST_SUITE_P(Intervals, AutomaticFetchIntervalTest,
                         ::testing::Values(IntervalCase{"OtherToolFetched30SecondsAgo", 30, std::nullopt, false},
                                           IntervalCase{"OtherToolFetched61SecondsAgo", 61, std::nullopt, true},
                                           IntervalCase{"OtherToolFetchedExactly60SecondsAgo", 60, std::nullopt, false},
                                           IntervalCase{"FailedFetch10SecondsAgo", std::nullopt, 10, false},
                                           IntervalCase{"FailedFetch61SecondsAgo", std::nullopt, 61, true},
                                           IntervalCase{"NoFetchHead", std::nullopt, std::nullopt, true}),
                         [](const ::testing::TestParamInfo<IntervalCase>& info) { return std::string(info.param.name); });

TEST_F(AutomaticFetchTest, TheLastFetchDateIsTheLaterOfTheAttemptAndFetchHead)
{
    EXPECT_EQ(controller.lastFetchDate(), std::nullopt);
    setFetchHeadAge(100);
    EXPECT_EQ(controller.lastFetchDate(), now.addSecs(-100));
    // The later date wins whichever source it comes from: 5 seconds ago beats FETCH_HEAD's 100,
    // and 100 beats an attempt 200 seconds ago.
    controller.lastFetchAttemptDate = now.addSecs(-5);
    EXPECT_EQ(controller.lastFetchDate(), now.addSecs(-5));
    controller.lastFetchAttemptDate = now.addSecs(-200);
    EXPECT_EQ(controller.lastFetchDate(), now.addSecs(-100));
}

TEST_F(AutomaticFetchTest, WithoutAModelNothingIsFetched)
{
    controller.repository.reset();
    finish(controller.fetchIfNeeded());
    EXPECT_EQ(fetches, 0);
    EXPECT_FALSE(controller.lastFetchAttemptDate);
}

TEST_F(AutomaticFetchTest, AFetchBringsTheRemotesCommitsAndTellsTheLiveRepository)
{
    TemporaryRemote remote;
    repository.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote.url()});
    const QString tip = remote.pushNewCommit(QStringLiteral("Second"));
    AutomaticFetchController fetching([this] { return now; });
    fetching.repository = model;

    finish(fetching.fetchIfNeeded());

    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), tip);
    // The fetch has already moved origin/main, but the model's notice waits for the live
    // repository's update timer, so the count goes from 0 to 1 at the flush.
    EXPECT_EQ(gitDataChangeCount(*model), 0);
    model->liveRepository().flushUpdateTimer();
    EXPECT_EQ(gitDataChangeCount(*model), 1);
}

TEST_F(AutomaticFetchTest, AFetchThatOutlivesItsDocumentEndsQuietly)
{
    TemporaryRemote remote;
    repository.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"), remote.url()});
    const QString tip = remote.pushNewCommit(QStringLiteral("Second"));
    Gate documentClosed;
    auto fetching = std::make_unique<AutomaticFetchController>([this] { return now; },
        [&](GCRepository temporary) -> QCoro::Task<void> {
            // Waiting on a worker thread keeps the main thread free to close the document while
            // the fetch is under way.
            co_await runOnWorkerThread([&] { documentClosed.wait(); });
            co_await VirtualizedRepository::fetchFromAllRemotes(temporary);
        });
    fetching->repository = model;
    QCoro::Task<void> task = fetching->fetchIfNeeded();

    // The document closes: its controller, the document itself and its hold on the model go.
    const std::weak_ptr<VirtualizedRepository> weakModel = model;
    fetching.reset();
    host.reset();
    model.reset();
    // The unfinished fetch still holds the model here, after the fixture has dropped its own
    // reference. The gate must open after this check, or the fetch could end first.
    EXPECT_FALSE(weakModel.expired());
    documentClosed.open();
    finish(std::move(task));

    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), tip);
    EXPECT_TRUE(weakModel.expired());
}
