#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"

#include "tests/repository/RepositoryTestSupport.h"
#include "tests/timeline/TimelineFixtures.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Selection = TimelineViewController::Selection;

// C0 - C1 - ... - C59  main, opened with a first read of ten commits: the rest is read on later turns. C59 is
// tagged v2.0 and C55 v1.0 (annotated); the tags too are read on a later turn.
class TimelineHistoryReadingTest : public RepositoryModelTest {
protected:
    static constexpr int firstReadLength = 10;

    void SetUp() override
    {
        setGitIdentity();
        for (int index = 0; index < 60; ++index)
            repository.commitFiles(QStringLiteral("C%1").arg(index), {{QStringLiteral("file%1").arg(index), "content"}});
        repository.git({"tag", "v2.0"});
        repository.git({"tag", "-a", "-m", "First release", "v1.0", "HEAD~4"});
        VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
        services.firstHeadChainReadLength = firstReadLength;
        model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), host, false, std::move(services));
        timeline = std::make_unique<TimelineViewController>(TimelineViewController::Services{notificationCenter, scheduler});
        tester = std::make_unique<QAbstractItemModelTester>(&timeline->tableModel(),
                                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        timeline->setRepository(model);
        timeline->setup();
        timeline->resize(320, 480);
        timeline->show();
        if (turnsAfterShowing)
            QApplication::processEvents();
    }

    // A turn of the event loop would also take the tags, read on a worker thread, if they are there already.
    bool turnsAfterShowing = true;

    /// The summaries of the commit rows, top first.
    QStringList commitRows() const
    {
        QStringList summaries;
        for (int row = 1; row < timeline->tableModel().rowCount(); ++row)
            summaries.append(timeline->tableModel().index(row, 0).data().toString());
        return summaries;
    }

    /// main's commits as git lists them, tip first.
    QStringList gitSummaries() const { return repository.git({"log", "--format=%s", "main"}).split(u'\n'); }

    QUuid lineageOf(const QString& summary) const { return lineageOfSummary(*model, summary); }

    std::shared_ptr<VirtualizedRepository> model;
    std::unique_ptr<TimelineViewController> timeline;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(TimelineHistoryReadingTest, TheFirstRowsShowAtOnceAndTheRestComesInBelowThem)
{
    ASSERT_FALSE(model->isHeadChainComplete());
    EXPECT_EQ(commitRows(), gitSummaries().mid(0, firstReadLength));
    timeline->setSelection(Selection::commits({lineageOf("C57")}));
    QScrollBar* scrollBar = timeline->tableView()->verticalScrollBar();
    scrollBar->setValue(40);
    const int rangeBefore = scrollBar->maximum();
    QSignalSpy inserted(&timeline->tableModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&timeline->tableModel(), &QAbstractItemModel::modelReset);
    QSignalSpy selectionChanges(timeline.get(), &TimelineViewController::selectionDidChange);

    scheduler->advance(0ms);
    QApplication::processEvents();
    EXPECT_TRUE(model->isHeadChainComplete());
    EXPECT_EQ(commitRows(), gitSummaries());
    // The rows shown stay where they were, with the selection and the scroll position; the range grows.
    ASSERT_GE(inserted.size(), 1);
    EXPECT_EQ(inserted.front().at(1).toInt(), 1 + firstReadLength);
    EXPECT_EQ(reset.size(), 0);
    EXPECT_EQ(timeline->selection(), Selection::commits({lineageOf("C57")}));
    EXPECT_EQ(selectionChanges.size(), 0);
    EXPECT_EQ(scrollBar->value(), 40);
    EXPECT_GT(scrollBar->maximum(), rangeBefore);
}

class TimelineTagReadingTest : public TimelineHistoryReadingTest {
protected:
    TimelineTagReadingTest() { turnsAfterShowing = false; }
};

TEST_F(TimelineTagReadingTest, TagLabelsShowOnceTheTagsAreRead)
{
    const auto tagsOfCommit = [this](std::size_t index) { return timeline->tableModel().rows().viewCommit(index).tags; };
    EXPECT_TRUE(tagsOfCommit(0).isEmpty());
    EXPECT_TRUE(tagsOfCommit(4).isEmpty());
    QSignalSpy changed(&timeline->tableModel(), &QAbstractItemModel::dataChanged);

    RepositoryModelTest::waitForTags(*model);
    EXPECT_EQ(tagsOfCommit(0), QStringList {"v2.0"});
    EXPECT_EQ(tagsOfCommit(4), QStringList {"v1.0"});
    EXPECT_TRUE(tagsOfCommit(1).isEmpty());
    EXPECT_GE(changed.size(), 1);
}

TEST_F(TimelineHistoryReadingTest, TheEndKeyGoesToTheBranchsFirstCommitWhileTheRestIsRead)
{
    TimelineTableView* table = timeline->tableView();
    const QRect row = table->visualRect(timeline->tableModel().index(rowOfSummary(*timeline, "C58"), 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_EQ(selectionText(*timeline, *model), QStringLiteral("C58"));
    ASSERT_FALSE(model->isHeadChainComplete());
    QTest::keyClick(table, Qt::Key_End);
    EXPECT_TRUE(model->isHeadChainComplete());
    EXPECT_EQ(selectionText(*timeline, *model), QStringLiteral("C0"));
}

TEST_F(TimelineHistoryReadingTest, SelectingTheLastRowReadSoFarReadsTheRestFirst)
{
    timeline->setSelection(Selection::commits({lineageOf("C50")}));
    EXPECT_TRUE(model->isHeadChainComplete());
    EXPECT_EQ(commitRows(), gitSummaries());
    EXPECT_EQ(selectionText(*timeline, *model), QStringLiteral("C50"));
}

// Moving down the second-to-last commit read so far: with only the rows read, it would look like the commit above
// the bottom and go to the bottom of the branch; the whole branch is read first, so it goes one commit down.
TEST_F(TimelineHistoryReadingTest, AnEditWhileTheRestIsReadIsMadeOnTheWholeBranch)
{
    const int second = firstReadLength - 2;
    const QString moved = gitSummaries().at(second);
    timeline->setSelection(Selection::commits({lineageOf(moved)}));
    ASSERT_FALSE(model->isHeadChainComplete());
    ASSERT_TRUE(timeline->performCommand(TimelineViewController::moveDownCommand));
    endTurn(*scheduler, *model);

    const QStringList after = gitSummaries();
    ASSERT_EQ(after.size(), 60);
    EXPECT_EQ(after.at(second + 1), moved);
    EXPECT_EQ(after.back(), QStringLiteral("C0"));
    EXPECT_EQ(commitRows(), after);
    EXPECT_EQ(selectionText(*timeline, *model), moved);
}

} // namespace
