/*
 * Tests the timeline controller, its table view and its table model against real Git repositories
 * built for each test. Most tests start from the topic-branch fixture, change the repository or
 * post a notification, and then compare row texts, the selection, status marks and emitted
 * signals. A change made through Git reaches the rows once it is delivered to the model, and timed
 * effects run on the scheduler that the tests advance by hand. Row numbers are positions in the
 * table, counted from the working-directory row at 0, so they shift when a commit is added above.
 */
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"

#include "model/Commit.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/timeline/TimelineFixtures.h"
#include "toolkit/AnimationContext.h"
#include "window/DoughMessageNotification.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Selection = TimelineViewController::Selection;

// Reads the display text of column 0 from top to bottom, so one comparison checks which rows
// exist, their order and their titles.
QStringList displayedRows(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row)
        rows.append(model.index(row, 0).data().toString());
    return rows;
}

/* A - B - C      main
        \
         D - E    topic (HEAD) */
class TimelineViewControllerTest : public RepositoryModelTest {
protected:
    // The commits must exist before the model opens, because the tests expect their rows right
    // after setup. The paused-rewrite reader goes in before the repository is set, so the
    // controller asks the fixture's flag from its first look on.
    void SetUp() override
    {
        commitTopicBranchBehindMain(repository);
        model = openModel();
        timeline = std::make_unique<TimelineViewController>(TimelineViewController::Services{notificationCenter, scheduler});
        timeline->setPausedRewriteReader([this](const VirtualizedRepository&) { return rewriteIsPaused; });
        timeline->setRepository(model);
        timeline->setup();
    }

    QUuid lineageOf(const QString& summary) const { return lineageOfSummary(*model, summary); }

    // Finds the row by its exact title and takes the first match. A missing row gives "(no row)",
    // so a test expecting an empty mark can't pass just because the commit has disappeared.
    QString statusMarkOf(const QString& summary) const
    {
        const QAbstractItemModel& table = timeline->tableModel();
        for (int row = 0; row < table.rowCount(); ++row) {
            if (table.index(row, 0).data().toString() == summary)
                return table.index(row, 0).data(TimelineTableModel::StatusMarkRole).toString();
        }
        return QStringLiteral("(no row)");
    }

    void postGitDataDidChange() { notificationCenter->post(VirtualizedRepository::gitDataDidChangeNotification, model.get()); }

    // A rewrite paused at the last refresh, then the write of a history whose commit D the user edited, as a
    // completed paused rewrite announces it; the rewrite is no longer paused.
    void completePausedRewriteEditingD()
    {
        // The order matters: the refresh has to see the rewrite as paused, then the flagged
        // history is announced, and only then does the flag drop. The caller still has to post the
        // data change that makes the timeline rebuild its rows; until then no mark is expected.
        rewriteIsPaused = true;
        timeline->refresh(false);
        VirtualHistory history = model->history();
        history.addFlag(VirtualHistory::CommitFlag::userEdited, *model->commitWithLineageID(lineageOf("D")));
        notificationCenter->post(VirtualizedRepository::willWriteHistoryNotification, model.get(),
                                 {{QStringLiteral("history"), QVariant::fromValue(history)}});
        rewriteIsPaused = false;
    }

    std::shared_ptr<VirtualizedRepository> model;
    std::unique_ptr<TimelineViewController> timeline;
    // The reader installed in SetUp looks at this on every call, so changing it takes effect at
    // the controller's next question without installing a new reader.
    bool rewriteIsPaused = false;
};

TEST_F(TimelineViewControllerTest, SetupShowsTheRowsAndSelectsTheWorkingDirectoryRow)
{
    // C has no row because it is on main only. The junction stands between D, the oldest commit of
    // topic alone, and B, the newest commit both branches share.
    EXPECT_EQ(displayedRows(timeline->tableModel()), (QStringList{"Working directory", "E", "D", "Shared with main", "B", "A"}));
    EXPECT_EQ(timeline->selection(), Selection::dough());
    EXPECT_TRUE(timeline->noCommitLabel()->isHidden());
    // Row 3 is the junction and row 4 is B. The view's section sizes are checked apart from the
    // model's size hints below, since a right hint doesn't prove that the header took it over.
    EXPECT_EQ(timeline->tableView()->verticalHeader()->sectionSize(3), TimelineTableModel::junctionRowHeight);
    EXPECT_EQ(timeline->tableView()->verticalHeader()->sectionSize(4), TimelineTableModel::commitRowHeight);
    EXPECT_EQ(timeline->tableModel().index(3, 0).data(Qt::SizeHintRole).toSize().height(), 44);
    EXPECT_EQ(timeline->tableModel().index(0, 0).data(Qt::SizeHintRole).toSize().height(), 52);
}

// An empty repository: the branch has no commit yet, only the working-directory row.
class TimelineEmptyBranchTest : public RepositoryModelTest {};

TEST_F(TimelineEmptyBranchTest, TheNoCommitTextStandsInTheTablesEmptyAreaBelowTheWorkingDirectoryRow)
{
    const std::shared_ptr<VirtualizedRepository> model = openModel();
    TimelineViewController timeline(TimelineViewController::Services{notificationCenter, scheduler});
    timeline.setRepository(model);
    timeline.setup();
    timeline.resize(320, 480);
    timeline.show();
    QApplication::processEvents();
    QLabel* label = timeline.noCommitLabel();
    ASSERT_TRUE(label->isVisibleTo(&timeline));
    QWidget* viewport = timeline.tableView()->viewport();
    // The label's rectangle is mapped into viewport coordinates, the same ones visualRect uses, so
    // both the containment check and the comparison with row 0 are valid.
    const QRect inViewport(label->mapTo(viewport, QPoint(0, 0)), label->size());
    EXPECT_TRUE(viewport->rect().contains(inViewport)) << inViewport.y() << " in " << viewport->height();
    EXPECT_GE(inViewport.top(), timeline.tableView()->visualRect(timeline.tableModel().index(0, 0)).bottom());
    // The label lies over the table, so it must let mouse events through or it would swallow
    // clicks meant for the area below it.
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(TimelineTableViewScrolling, TheScrollThumbKeepsALeastLengthOnALongHistory)
{
    TimelineTableView table;
    table.resize(320, 600);
    QScrollBar* bar = table.verticalScrollBar();
    bar->resize(14, 600);
    // A thumb in plain proportion would be far too short here: even with rows 1 pixel high, a
    // 600-pixel track gives 600 * 600 / 24,600, or about 15 pixels. Only an enforced minimum can
    // meet the 40 expected below.
    bar->setRange(0, 24'000 * TimelineTableModel::commitRowHeight);
    bar->setPageStep(600);
    QStyleOptionSlider option;
    // The option is filled by hand because QScrollBar keeps its own initStyleOption protected. The
    // style works out the thumb from these values, so they have to mirror the bar's range, page
    // step and position.
    option.initFrom(bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = option.sliderValue = 0;
    option.pageStep = bar->pageStep();
    option.singleStep = bar->singleStep();
    option.subControls = QStyle::SC_All;
    const QRect thumb = bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    // Some styles let it shrink to a few pixels: the timeline keeps it at least 40 long.
    EXPECT_GE(thumb.height(), 40);
}

TEST_F(TimelineViewControllerTest, ANewCommitIsOneInsertionAtRow1)
{
    // Checks the model's consistency at each signal and aborts on the first violation, so a wrong
    // begin/end pair shows up where it happens rather than as a wrong row list later.
    QAbstractItemModelTester tester(&timeline->tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&timeline->tableModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&timeline->tableModel(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy moved(&timeline->tableModel(), &QAbstractItemModel::rowsMoved);
    QSignalSpy reset(&timeline->tableModel(), &QAbstractItemModel::modelReset);

    repository.commitFiles("F", {{"f", "1"}});
    deliverChange(*model);

    ASSERT_EQ(inserted.count(), 1);
    // Arguments 1 and 2 of rowsInserted are the first and last new row. Both being 1 means a
    // single row directly below the working-directory row.
    EXPECT_EQ(inserted[0][1].toInt(), 1);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_EQ(removed.count() + moved.count() + reset.count(), 0);
    EXPECT_EQ(displayedRows(timeline->tableModel()),
              (QStringList{"Working directory", "F", "E", "D", "Shared with main", "B", "A"}));
    // F pushed the junction from row 3 to row 4, and its special height must move along instead of
    // staying with the row number.
    EXPECT_EQ(timeline->tableView()->verticalHeader()->sectionSize(4), TimelineTableModel::junctionRowHeight);
}

TEST_F(TimelineViewControllerTest, KeepsTheSelectedCommitsAcrossARefresh)
{
    timeline->setSelection(Selection::commits({lineageOf("E")}));
    QSignalSpy announced(timeline.get(), &TimelineViewController::selectionDidChange);

    repository.commitFiles("F", {{"f", "1"}});
    deliverChange(*model);

    EXPECT_EQ(timeline->selection(), Selection::commits({lineageOf("E")}));
    // E was at row 1 and F now takes that place, so the selected row must become 2. The selection
    // is kept by lineage, not by row number.
    EXPECT_EQ(timeline->tableView()->selectionModel()->selectedRows().value(0).row(), 2);
    // The row number changed but the selected commit didn't, so listeners hear nothing.
    EXPECT_EQ(announced.count(), 0);
}

TEST_F(TimelineViewControllerTest, SelectsTheWorkingDirectoryRowWhenTheSelectedCommitsAreGone)
{
    timeline->setSelection(Selection::commits({lineageOf("D"), lineageOf("E")}));
    QSignalSpy announced(timeline.get(), &TimelineViewController::selectionDidChange);

    // main~1 is B, so topic now ends there and both selected commits lose their rows. The fallback
    // to the working directory is a real change of selection and is announced once.
    repository.git({"reset", "-q", "--hard", "main~1"});
    deliverChange(*model);

    EXPECT_EQ(timeline->selection(), Selection::dough());
    ASSERT_EQ(announced.count(), 1);
    EXPECT_EQ(announced[0][0].value<Selection>(), Selection::dough());
}

TEST_F(TimelineViewControllerTest, ANoneSelectionStaysNone)
{
    // An empty selection made on purpose must not be mistaken for one whose commits have vanished,
    // which would fall back to the working-directory row.
    timeline->setSelection(Selection::none());
    repository.git({"reset", "-q", "--hard", "main~1"});
    deliverChange(*model);
    EXPECT_EQ(timeline->selection(), Selection::none());
}

TEST_F(TimelineViewControllerTest, SelectingLineagesWithoutRowsSelectsNothing)
{
    timeline->setSelection(Selection::commits({QUuid::createUuid()}));
    EXPECT_EQ(timeline->selection(), Selection::none());
}

TEST_F(TimelineViewControllerTest, AnnouncesEachSelectionChange)
{
    QSignalSpy announced(timeline.get(), &TimelineViewController::selectionDidChange);
    timeline->setSelection(Selection::commits({lineageOf("D")}));
    // Setting the same selection again is silent: three calls give two signals, one for D and one
    // for the working directory.
    timeline->setSelection(Selection::commits({lineageOf("D")}));
    timeline->setSelection(Selection::dough());
    ASSERT_EQ(announced.count(), 2);
    EXPECT_EQ(announced[0][0].value<Selection>(), Selection::commits({lineageOf("D")}));
    EXPECT_EQ(announced[1][0].value<Selection>(), Selection::dough());
}

struct ProposalCase {
    const char* name;
    std::vector<int> proposed;
    // The rows that remain selectable out of the proposed ones; empty means that nothing gets
    // selected.
    std::vector<int> kept;
};

class ProposedSelectionTest : public TimelineViewControllerTest, public ::testing::WithParamInterface<ProposalCase> { };

// Rows: 0 dough, 1 E, 2 D, 3 junction, 4 B, 5 A.
TEST_P(ProposedSelectionTest, KeepsCommitRowsOrElseTheWorkingDirectoryRowAlone)
{
    EXPECT_EQ(timeline->selectionIndexesForProposedSelection(GetParam().proposed), GetParam().kept);
}

// Commit rows win over row 0, so {0, 1, 2} keeps {1, 2}, while {0, 3} keeps {0} because the
// junction can't be selected. Rows past the end, such as 6 in a table of 6 rows, are dropped. The
// case name becomes part of the test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Proposals, ProposedSelectionTest,
    ::testing::Values(ProposalCase{"DoughAndCommits", {0, 1, 2}, {1, 2}}, ProposalCase{"JunctionAlone", {3}, {}},
                      ProposalCase{"DoughAlone", {0}, {0}}, ProposalCase{"DoughAndJunction", {0, 3}, {0}},
                      ProposalCase{"CommitsAroundTheJunction", {2, 3, 4}, {2, 4}},
                      ProposalCase{"OutOfRange", {6, 40}, {}}, ProposalCase{"Nothing", {}, {}}),
    [](const ::testing::TestParamInfo<ProposalCase>& info) { return std::string(info.param.name); });

TEST_F(TimelineViewControllerTest, ClicksFollowTheSelectionRulesButTheProgramsSelectionStandsAsSet)
{
    TimelineTableView& table = *timeline->tableView();
    timeline->resize(400, 500);
    timeline->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timeline.get()));
    // Near the left edge: the junction row's text in the middle belongs to the cell, not to the table.
    const auto clickRow = [&](int row, Qt::KeyboardModifiers modifiers) {
        const QRect rect = table.visualRect(table.model()->index(row, 0));
        QTest::mouseClick(table.viewport(), Qt::LeftButton, modifiers, QPoint(rect.left() + 4, rect.center().y()));
    };

    clickRow(0, {});
    EXPECT_EQ(timeline->selection(), Selection::dough());
    // Ctrl adds row 1 to the already selected row 0, and the rules then drop row 0 because a
    // commit is selected.
    clickRow(1, Qt::ControlModifier);
    EXPECT_EQ(timeline->selection(), Selection::commits({lineageOf("E")}));
    clickRow(3, {});
    EXPECT_EQ(timeline->selection(), Selection::none());
    clickRow(2, {});
    // Shift extends from row 2 to row 4 and so passes over the junction at row 3, which has to
    // drop out and leave D and B.
    clickRow(4, Qt::ShiftModifier);
    EXPECT_EQ(timeline->selection(), Selection::commits({lineageOf("D"), lineageOf("B")}));

    // Selected by the table's own means: the working-directory row wins.
    QItemSelection rows;
    // Selecting through the selection model doesn't go through the click rules, so rows 0 and 2
    // stay selected together. The controller then reports the working directory, the opposite of
    // what a click on the same rows gives.
    rows.select(table.model()->index(0, 0), table.model()->index(0, 0));
    rows.select(table.model()->index(2, 0), table.model()->index(2, 0));
    table.selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(timeline->selection(), Selection::dough());
}

// Rows: 0 dough, 1 E, 2 D, 3 junction, 4 B, 5 A.
TEST_F(TimelineViewControllerTest, HomeAndEndGoToTheFirstAndLastRow)
{
    TimelineTableView& table = *timeline->tableView();
    timeline->resize(400, 200);
    timeline->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(timeline.get()));
    table.setFocus();
    timeline->setSelection(Selection::commits({lineageOf("D")}));
    // Keyboard movement starts from the current index, so it is put on D, the row that is
    // selected.
    table.setCurrentIndex(table.model()->index(2, 0));

    QTest::keyClick(&table, Qt::Key_End);
    EXPECT_EQ(timeline->selection(), Selection::commits({lineageOf("A")}));
    EXPECT_TRUE(table.viewport()->rect().intersects(table.visualRect(table.model()->index(5, 0))));
    QTest::keyClick(&table, Qt::Key_Home);
    EXPECT_EQ(timeline->selection(), Selection::dough());
    QTest::keyClick(&table, Qt::Key_Down);
    // Down has moved from the working-directory row to E, which becomes the fixed end. Shift+End
    // extends from there to A, and the junction in between is left out.
    QTest::keyClick(&table, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(timeline->selection(), Selection::commits({lineageOf("E"), lineageOf("D"), lineageOf("B"), lineageOf("A")}));
}

TEST_F(TimelineViewControllerTest, EditedCommitsShowTheirMarkAfterTheWriteThenItFades)
{
    // The tags, read on the turn after opening, arrive before the edit, as they do for a user.
    scheduler->advance(0ms);
    completePausedRewriteEditingD();
    postGitDataDidChange();

    EXPECT_EQ(statusMarkOf("D"), "Was edited");
    EXPECT_EQ(statusMarkOf("E"), "");
    EXPECT_TRUE(timeline->hasPendingEditedMarksFade());
    // Stops 1 ms short of the delay to show that the marks last the whole time; the next
    // millisecond reaches it exactly.
    scheduler->advance(TimelineViewController::editedMarksFadeDelay - 1ms);
    EXPECT_EQ(statusMarkOf("D"), "Was edited");

    // Without animation the marks are gone as soon as the scheduler returns, so the next line can
    // check the end state.
    runWithoutAnimation([&] { scheduler->advance(1ms); });
    EXPECT_EQ(statusMarkOf("D"), "");
    // Only the cells change: the rows keep the flag until they are built again.
    EXPECT_TRUE(timeline->viewCommitForLineageID(lineageOf("D"))->hasBeenEdited);
    // This rebuilds the rows with no newly written history announced before it, so the earlier
    // edit must not bring the mark back.
    postGitDataDidChange();
    EXPECT_EQ(statusMarkOf("D"), "");
}

TEST_F(TimelineViewControllerTest, ALaterRefreshCancelsThePendingFade)
{
    completePausedRewriteEditingD();
    postGitDataDidChange();
    timeline->refresh(true);
    EXPECT_FALSE(timeline->hasPendingEditedMarksFade());
    EXPECT_EQ(statusMarkOf("D"), "");
}

TEST_F(TimelineViewControllerTest, TheSameChangeReachedByUndoShowsNoMarks)
{
    completePausedRewriteEditingD();

    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    // Grouping by event is off, so the group is opened and closed by hand and undo() can run at
    // once, without waiting for the event loop.
    undoManager->setGroupsByEvent(false);
    undoManager->beginUndoGrouping();
    // The handler runs inside undo(), so the data change arrives while the undo manager is
    // undoing. That is the only difference from the test in which D does get its mark.
    undoManager->registerUndo<VirtualizedRepository>(model, [this](VirtualizedRepository&) { postGitDataDidChange(); });
    undoManager->endUndoGrouping();
    undoManager->undo();

    EXPECT_EQ(statusMarkOf("D"), "");
    EXPECT_FALSE(timeline->hasPendingEditedMarksFade());
}

TEST_F(TimelineViewControllerTest, TheWorkingDirectoryMessageOfThisRepositoryOnlyIsTaken)
{
    const auto postMessage = [&](const void* repositoryObject, const QVariant& message) {
        notificationCenter->post(editorDoughMessageDidChangeNotification, nullptr,
                                 {{editorDoughMessageRepositoryKey, QVariant::fromValue(ObjectIdentity(repositoryObject))},
                                  {editorDoughMessageMessageKey, message}});
    };
    // Only the address counts: it serves as the identity of some repository other than the model.
    const int otherRepository = 0;
    postMessage(&otherRepository, QStringLiteral("Elsewhere"));
    // The right repository with a number instead of text: the message must be ignored and the
    // default title kept.
    postMessage(model.get(), 42);
    EXPECT_EQ(timeline->cachedDoughMessage(), "Untitled commit");

    postMessage(model.get(), QStringLiteral("Fix the parser\n\nIt read past the end."));
    EXPECT_EQ(timeline->cachedDoughMessage(), "Fix the parser\n\nIt read past the end.");
    // The cache keeps the full message, while the row shows only its first line.
    EXPECT_EQ(timeline->tableModel().doughInfo().title, "Fix the parser");
}

// The Draft row counts changed and untracked files without storing any of them.
TEST_F(TimelineViewControllerTest, TheDraftRowStoresNoObject)
{
    repository.writeFile("a", "edited\n");
    repository.writeFile("folder/new.txt", "new\n");
    repository.writeFile("folder/other.txt", "other\n");
    // Taken after the files are written but before the timeline looks at them, so any object
    // stored while counting would show up as a difference. The two files in the new folder count
    // singly, which makes 3 with the edited one.
    const QMap<QString, QString> before = repository.objectFiles();
    deliverChange(*model);
    timeline->refresh(false);
    EXPECT_EQ(timeline->tableModel().doughInfo().changeCount, 3);
    timeline->setSelection(Selection::dough());
    EXPECT_EQ(repository.objectFiles(), before);
}

// While a large working directory is read again on a thread, the Draft row keeps the count it showed instead of
// reading the files on the spot; the count follows once the look ends.
TEST_F(TimelineViewControllerTest, TheChangeCountStaysWhileTheWorkingDirectoryIsReadAgain)
{
    GCLiveRepository& live = model->liveRepository();
    repository.writeFile("one.txt", "one\n");
    deliverChange(*model);
    timeline->refresh(false);
    ASSERT_EQ(timeline->tableModel().doughInfo().changeCount, 1);

    // With the limit at 1, even this tiny directory is read on a thread, so the test needs no
    // large one.
    live.setBackgroundLookEntryCount(1);
    repository.writeFile("two.txt", "two\n");
    live.notifyWorkingDirectoryChanged();
    timeline->refresh(false);
    // No content is available while the read runs, yet the row still has to call its changes known
    // and show the earlier count of 1.
    EXPECT_FALSE(live.workingDirectoryContent().has_value());
    EXPECT_TRUE(timeline->tableModel().doughInfo().changesAreKnown);
    EXPECT_EQ(timeline->tableModel().doughInfo().changeCount, 1);

    live.flushUpdateTimer();
    QElapsedTimer waited;
    waited.start();
    // The events are processed while waiting so that the end of the read can be delivered. The
    // wait ends after 10 seconds, so a read that never finishes fails the count below instead of
    // hanging the test.
    while (live.isReadingWorkingDirectory() && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    timeline->refresh(false);
    EXPECT_EQ(timeline->tableModel().doughInfo().changeCount, 2);
}

TEST_F(TimelineViewControllerTest, OpeningAMergeAnimatesItsRowsIn)
{
    repository.git({"checkout", "-q", "main"});
    repository.git({"merge", "-q", "--no-ff", "-m", "M", "topic"});
    deliverChange(*model);
    QAbstractItemModelTester tester(&timeline->tableModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy inserted(&timeline->tableModel(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&timeline->tableModel(), &QAbstractItemModel::rowsRemoved);

    timeline->setMergeCommitsOpen({lineageOf("M")}, true);
    EXPECT_EQ(displayedRows(timeline->tableModel()), (QStringList{"Working directory", "M", "E", "D", "C", "B", "A"}));
    // E and D arrive as two separate insertions, one signal for each row; closing the merge
    // removes them in the same way.
    EXPECT_EQ(inserted.count(), 2);
    EXPECT_EQ(timeline->tableModel().index(2, 0).data(TimelineTableModel::RowKindRole).toString(), "secondaryCommit");

    timeline->setMergeCommitsOpen({lineageOf("M")}, false);
    EXPECT_EQ(displayedRows(timeline->tableModel()), (QStringList{"Working directory", "M", "C", "B", "A"}));
    EXPECT_EQ(removed.count(), 2);
}

// P - X1 - X2 - K1 - K2  main
TEST_F(RepositoryModelTest, TheTableTakesAMovedCommitAsAMove)
{
    setGitIdentity();
    for (const char* summary : {"P", "X1", "X2", "K1", "K2"})
        repository.commitFiles(summary, {{summary, "1"}});
    const std::shared_ptr<VirtualizedRepository> model = openModel();
    const auto rowsOf = [&](const VirtualHistory& history) {
        return std::make_shared<const TimelineRowModel>(TimelineRowModel::readSource(*model, history, {}, std::nullopt, {}));
    };
    TimelineTableModel table;
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto unedited = rowsOf(model->history());
    // The first fill is a model reset, so it comes before the spies are set up and isn't counted.
    table.resetRows(unedited);
    QSignalSpy moved(&table, &QAbstractItemModel::rowsMoved);
    QSignalSpy changedRows(&table, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&table, &QAbstractItemModel::modelReset);

    VirtualHistory history = model->history();
    const std::vector<AnyCommit> commits = history.projectedCommits();
    // The commits are listed newest first: K2, K1, X2, X1, P. Index 0 is K2 and index 2 is X2, so
    // K2 goes directly onto X2 and K1 ends up on top.
    history.apply(VirtualHistory::Operation::MoveCommit{commits[0], commits[2]});
    const auto edited = rowsOf(history);
    table.applyRowSteps(edited, CollectionDifference<TimelineRowModel::RowID>::between(*unedited, *edited).changeSteps(),
                        TimelineTableModel::InsertionEffect::fade);

    EXPECT_EQ(displayedRows(table), (QStringList{"Working directory", "K1", "K2", "X2", "X1", "P"}));
    // A plain difference would remove K2 and insert it again. The steps must join the two into one
    // move, which leaves the insertion and reset counts at 0.
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(changedRows.count() + reset.count(), 0);
}

}
