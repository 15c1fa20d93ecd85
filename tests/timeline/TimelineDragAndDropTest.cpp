#include "timeline/TimelineDragAndDrop.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"

#include "tests/timeline/TimelineDragFixture.h"
#include "tests/timeline/TimelineFixtures.h"
#include "timeline/TailJunctionReader.h"

#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

using Drag = TimelineDragAndDrop::Drag;
using Position = TimelineDragAndDrop::Position;

void PrintPosition(const std::optional<Position>& position, std::ostream* out)
{
    if (!position)
        *out << "refused";
    else
        *out << (position->operation == Position::Operation::on ? "on " : "above ") << position->row;
}

QStringList summaries(const std::vector<AnyCommit>& commits)
{
    QStringList words;
    for (const AnyCommit& commit : commits)
        words.append(messageSummary(commit));
    return words;
}

// ---- Validation and acceptance over the rows ----

enum class Shape {
    // A - B - C - D - E  main; rows: 0 working directory, 1 E, 2 D, 3 C, 4 B, 5 A.
    linear,
    /* A - B - C      main
            \
             D - E    topic (HEAD); rows: 0 working directory, 1 E, 2 D, 3 junction, 4 B, 5 A. */
    junction,
    // A - M - X  main, M merging S1 - S2 off A, opened; rows: 0 working directory, 1 X, 2 M, 3 +S2, 4 +S1, 5 A.
    openMerge,
    // The same rows without A: the merged-in rows are the last ones, with no commit row below them.
    openMergeAtTheBottom,
};

struct DropCase {
    const char* name;
    Shape shape;
    /// The dragged rows by their commits' summaries, "dough" for the working-directory row, "+S1" for a merged-in
    /// row; `noItems` for a drag without rows.
    QStringList dragged;
    bool fixup;
    Position proposed;
    /// Where validation lets the drop land; none for refused.
    std::optional<Position> validated;
    /// The edit of a drop at the validated row (or at `acceptRow` when validation refused): "move" or "fixup",
    /// the parent ("bottom" for none), and the projected commits after it; empty for refused.
    const char* acceptedKind = "";
    const char* parent = "";
    QStringList projectedAfter = {};
    /// Ctrl held at the drop, where validation saw none (or the other way round).
    std::optional<bool> fixupAtDrop = std::nullopt;
    /// Where the drop is accepted when validation refused it: the table never drops there, but a drag that changes
    /// on the way (Ctrl released, rows gone) may reach acceptance there. Unchecked when none.
    std::optional<int> acceptRow = std::nullopt;
    bool fromThisTable = true;
    bool noItems = false;
};

void PrintTo(const DropCase& c, std::ostream* out) { *out << c.name; }

class DropTableTest : public RepositoryModelTest, public ::testing::WithParamInterface<DropCase> {
protected:
    void makeShape(Shape shape)
    {
        switch (shape) {
        case Shape::linear:
            for (const char* name : {"A", "B", "C", "D", "E"})
                repository.commitFiles(name, {{QString::fromLatin1(name).toLower(), "1"}});
            break;
        case Shape::junction:
            commitTopicBranchBehindMain(repository);
            break;
        case Shape::openMerge:
        case Shape::openMergeAtTheBottom:
            repository.commitFiles("A", {{"a", "1"}});
            repository.git({"checkout", "-q", "-b", "side"});
            repository.commitFiles("S1", {{"s1", "1"}});
            repository.commitFiles("S2", {{"s2", "1"}});
            repository.git({"checkout", "-q", "main"});
            repository.git({"merge", "-q", "--no-ff", "-m", "M", "side"});
            repository.commitFiles("X", {{"x", "1"}});
            break;
        }
        model = openModel();
        QSet<QUuid> openMerges;
        VirtualHistory history = model->history();
        if (shape == Shape::openMerge || shape == Shape::openMergeAtTheBottom) {
            openMerges.insert(history.projectedCommits().at(1).lineageID());
            if (shape == Shape::openMergeAtTheBottom) {
                const CommitChain all = history.nonReplacedCommits();
                history = VirtualHistory(model->liveRepository(), std::vector<PhysicalCommit>(all.begin(), all.begin() + 2));
            }
        }
        TailJunctionReader readJunction;
        rows = TimelineRowModel(TimelineRowModel::readSource(
            *model, history, openMerges, std::nullopt,
            [&](const VirtualizedRepository& repository, const VirtualHistory& shown) { return readJunction(repository, shown); }));
    }

    int rowOf(const QString& word) const
    {
        if (word == "dough")
            return 0;
        for (int row = 1; row < rows.rowCount(); ++row) {
            const std::optional<AnyCommit> commit = rows.commitForRow(row);
            const bool isSecondary = std::holds_alternative<TimelineRowModel::RowID::SecondaryCommit>(rows.row(row).value);
            if (commit && (isSecondary ? "+" : "") + messageSummary(*commit) == word)
                return row;
        }
        ADD_FAILURE() << "no row " << word.toStdString();
        return -1;
    }

    Drag drag(const DropCase& c, bool fixup) const
    {
        std::optional<std::vector<int>> draggedRows;
        if (!c.noItems) {
            draggedRows.emplace();
            for (const QString& word : c.dragged)
                draggedRows->push_back(rowOf(word));
        }
        return {draggedRows, c.fromThisTable, fixup};
    }

    QStringList projectedAfter(const TimelineDragAndDrop::Edit& edit) const
    {
        VirtualHistory history = rows.source().history;
        for (const VirtualHistory::Operation& operation : edit.operations())
            history.apply(operation);
        return summaries(history.projectedCommits());
    }

    std::shared_ptr<VirtualizedRepository> model;
    TimelineRowModel rows;
};

TEST_P(DropTableTest, ValidatesWhereTheDropLandsAndAcceptsItsEdit)
{
    const DropCase& c = GetParam();
    makeShape(c.shape);

    const std::optional<Position> validated = TimelineDragAndDrop::validateDrop(rows, drag(c, c.fixup), c.proposed);
    std::ostringstream expectedText, actualText;
    PrintPosition(c.validated, &expectedText);
    PrintPosition(validated, &actualText);
    EXPECT_EQ(actualText.str(), expectedText.str());

    if (!validated && !c.acceptRow)
        return;
    const int dropRow = validated ? validated->row : *c.acceptRow;
    const std::optional<TimelineDragAndDrop::Edit> edit =
        TimelineDragAndDrop::acceptDrop(rows, drag(c, c.fixupAtDrop.value_or(c.fixup)), dropRow);
    if (qstrlen(c.acceptedKind) == 0) {
        EXPECT_FALSE(edit.has_value());
        return;
    }
    ASSERT_TRUE(edit.has_value());
    EXPECT_EQ(edit->kind == TimelineDragAndDrop::Edit::Kind::fixup ? "fixup" : "move", std::string(c.acceptedKind));
    EXPECT_EQ(edit->parent ? messageSummary(*edit->parent) : QStringLiteral("bottom"), QString::fromLatin1(c.parent));
    EXPECT_EQ(summaries(edit->draggedCommits), c.dragged);
    EXPECT_EQ(edit->draggedRowCount, std::size_t(c.dragged.size()));
    EXPECT_EQ(projectedAfter(*edit), c.projectedAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTableTest,
    ::testing::Values(
        // Moves of a block: in place is refused, one row further down moves it.
        DropCase{"BlockDirectlyAboveItself", Shape::linear, {"D", "C"}, false, Position::above(2), std::nullopt},
        DropCase{"BlockInsideItself", Shape::linear, {"D", "C"}, false, Position::above(3), std::nullopt},
        DropCase{"BlockDirectlyBelowItself", Shape::linear, {"D", "C"}, false, Position::above(4), std::nullopt},
        DropCase{"BlockOneRowFurtherDown", Shape::linear, {"D", "C"}, false, Position::above(5), Position::above(5),
                 "move", "A", {"E", "B", "D", "C", "A"}},
        DropCase{"BlockUp", Shape::linear, {"C", "B"}, false, Position::above(1), Position::above(1), "move", "E",
                 {"C", "B", "E", "D", "A"}},
        DropCase{"BelowTheLastRowGoesToTheBottom", Shape::linear, {"C"}, false, Position::above(6), Position::above(6),
                 "move", "bottom", {"E", "D", "B", "A", "C"}},
        DropCase{"AboveTheWorkingDirectoryRowLandsAboveTheNewestCommit", Shape::linear, {"C"}, false, Position::above(0),
                 Position::above(1), "move", "E", {"C", "E", "D", "B", "A"}},
        DropCase{"ApartCommitsAboveTheOneBetweenThem", Shape::linear, {"D", "B"}, false, Position::above(3),
                 Position::above(2), "move", "C", {"E", "D", "B", "C", "A"}},
        // The kind of drop follows Ctrl.
        DropCase{"OnARowWithoutCtrl", Shape::linear, {"C"}, false, Position::on(2), std::nullopt},
        DropCase{"BetweenRowsWithCtrl", Shape::linear, {"C"}, true, Position::above(2), std::nullopt},
        DropCase{"FixupIntoACommitBelow", Shape::linear, {"E", "D"}, true, Position::on(4), Position::on(4), "fixup", "B",
                 {"C", "B", "A"}},
        DropCase{"FixupIntoACommitAbove", Shape::linear, {"B"}, true, Position::on(1), Position::on(1), "fixup", "E",
                 {"E", "D", "C", "A"}},
        DropCase{"FixupIntoADraggedCommit", Shape::linear, {"D", "C"}, true, Position::on(3), std::nullopt, "", "", {},
                 std::nullopt, 3},
        DropCase{"FixupOntoTheWorkingDirectoryRow", Shape::linear, {"C"}, true, Position::on(0), std::nullopt},
        // Ctrl pressed after a gap was validated for a move: the drop folds into the commit below the gap, unless
        // there is none or it is dragged itself.
        DropCase{"CtrlAtTheDropFoldsIntoTheCommitBelowTheGap", Shape::linear, {"C"}, false, Position::above(5),
                 Position::above(5), "fixup", "A", {"E", "D", "B", "A"}, true},
        DropCase{"CtrlAtTheDropBelowTheLastRow", Shape::linear, {"C"}, false, Position::above(6), Position::above(6), "",
                 "", {}, true},
        DropCase{"CtrlAtTheDropAboveADraggedCommit", Shape::linear, {"D", "B"}, false, Position::above(3),
                 Position::above(2), "", "", {}, true},
        // What the timeline does not read.
        DropCase{"FromAnotherTable", Shape::linear, {"C"}, false, Position::above(5), std::nullopt, "", "", {}, std::nullopt,
                 5, false},
        DropCase{"WithoutItems", Shape::linear, {}, false, Position::above(5), std::nullopt, "", "", {}, std::nullopt, 5,
                 true, true},
        DropCase{"WithAnEmptyList", Shape::linear, {}, false, Position::above(5), std::nullopt, "", "", {}, std::nullopt, 5},
        DropCase{"OfTheWorkingDirectoryRowAlone", Shape::linear, {"dough"}, false, Position::above(5), std::nullopt, "", "",
                 {}, std::nullopt, 5},
        DropCase{"OfAMergedInCommitAlone", Shape::openMerge, {"+S1"}, true, Position::on(5), std::nullopt, "", "", {},
                 std::nullopt, 5},
        // The junction and merged-in rows.
        DropCase{"AboveTheCommitBelowTheJunctionShowsAboveTheJunction", Shape::junction, {"E"}, false, Position::above(4),
                 Position::above(3), "move", "B", {"D", "E", "B", "A"}},
        DropCase{"FixupIntoTheCommitBelowTheJunction", Shape::junction, {"E"}, true, Position::on(4), Position::on(4),
                 "fixup", "B", {"D", "B", "A"}},
        DropCase{"OnTheJunctionRow", Shape::junction, {"E"}, true, Position::on(3), std::nullopt},
        DropCase{"AmongMergedInRowsLandsBelowThem", Shape::openMerge, {"X"}, false, Position::above(4), Position::above(5),
                 "move", "A", {"M", "X", "A"}},
        DropCase{"BelowTheBottomMostMergesMergedInRows", Shape::openMergeAtTheBottom, {"M"}, false, Position::above(4),
                 std::nullopt, "", "", {}, std::nullopt, 4},
        DropCase{"BelowTheLastMergedInRow", Shape::openMergeAtTheBottom, {"X"}, false, Position::above(5),
                 Position::above(5), "move", "bottom", {"M", "X"}}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

// ---- What a drag carries ----

class TimelineDragContentTest : public TimelineDragTest { };

/* A - B - C      main
        \
         D - E    topic (HEAD); rows: 0 working directory, 1 E, 2 D, 3 junction, 4 B, 5 A. */
TEST_F(TimelineDragContentTest, OnlyTheBranchsCommitRowsCanBeDragged)
{
    commitTopicBranchBehindMain(repository);
    open();
    EXPECT_EQ(timeline->pasteboardTypeHandler().pasteboardType(), "thulen.vesko.Quilvo.tableViewRow.TimelineViewController");
    std::vector<bool> draggable;
    std::vector<bool> dragEnabled;
    for (int row = 0; row <= timeline->rows().rowCount(); ++row) {
        draggable.push_back(timeline->canDragRow(row));
        dragEnabled.push_back(timeline->tableModel().index(row, 0).flags().testFlag(Qt::ItemIsDragEnabled));
    }
    EXPECT_EQ(draggable, (std::vector<bool>{false, true, true, false, true, true, false}));
    EXPECT_EQ(dragEnabled, draggable);

    EXPECT_EQ(timeline->mimeDataForDraggedRows({0, 3}), nullptr);
    const std::unique_ptr<QMimeData> mimeData(timeline->mimeDataForDraggedRows({0, 2, 3, 5}));
    ASSERT_NE(mimeData, nullptr);
    EXPECT_EQ(mimeData->formats(), QStringList{timeline->pasteboardTypeHandler().pasteboardType()});
    EXPECT_EQ(timeline->draggedRows(mimeData.get()), (std::vector<int>{2, 5}));
}

TEST_F(TimelineDragContentTest, AnItemWithoutARowNumberSpoilsTheWholeDrag)
{
    commitLinearHistory();
    open();
    const QString type = timeline->pasteboardTypeHandler().pasteboardType();
    const auto rowsOf = [&](const QString& format, const QByteArray& data) {
        QMimeData mimeData;
        mimeData.setData(format, data);
        return timeline->draggedRows(&mimeData);
    };
    EXPECT_EQ(rowsOf(type, "[3,1]"), (std::vector<int>{3, 1}));
    EXPECT_EQ(rowsOf(type, "[3,1,3,1,3]"), (std::vector<int>{3, 1}));
    EXPECT_EQ(rowsOf(type, "[3,1.5]"), std::nullopt);
    EXPECT_EQ(rowsOf(type, "[3,\"4\"]"), std::nullopt);
    EXPECT_EQ(rowsOf(type, "[]"), std::nullopt);
    EXPECT_EQ(rowsOf(type, "3"), std::nullopt);
    EXPECT_EQ(rowsOf(type, "not a list"), std::nullopt);
    EXPECT_EQ(rowsOf("thulen.vesko.Quilvo.tableViewRow.Other", "[3]"), std::nullopt);
    EXPECT_EQ(timeline->draggedRows(nullptr), std::nullopt);
}

// ---- Drops as the table receives them ----

class TimelineDropEventTest : public TimelineDragTest {
protected:
    void SetUp() override
    {
        commitLinearHistory();
        open();
    }

    /// Sends a drag of the rows over the point and drops it there, as a drag from outside this table arrives.
    bool dropFromOutside(const std::vector<int>& rows, QPoint point, Qt::KeyboardModifiers modifiers)
    {
        QWidget* viewport = timeline->tableView()->viewport();
        const std::unique_ptr<QMimeData> mimeData(timeline->mimeDataForDraggedRows(rows));
        QDragEnterEvent enter(point, Qt::MoveAction, mimeData.get(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(point, Qt::MoveAction, mimeData.get(), Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport, &move);
        shownDuringDrag = timeline->tableView()->dropPosition();
        QDropEvent drop(point, Qt::MoveAction, mimeData.get(), Qt::LeftButton, modifiers);
        runWithoutAnimation([&] { QApplication::sendEvent(viewport, &drop); });
        endTurn();
        return drop.isAccepted();
    }

    std::optional<Position> shownDuringDrag;
};

TEST_F(TimelineDropEventTest, RowsFromADragThisTableDidNotStartAreRefused)
{
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        EXPECT_FALSE(dropFromOutside({rowOf("D")}, pointInRow(rowOf("B"), 0.1), modifiers));
        EXPECT_FALSE(shownDuringDrag.has_value());
        EXPECT_FALSE(dropFromOutside({rowOf("D")}, pointInRow(rowOf("B")), modifiers));
    }
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(TimelineDropEventTest, AFailedFixupOfSelectedCommitsIsShownAndStillSelectsItsTarget)
{
    select({"E", "D"});
    const std::optional<TimelineDragAndDrop::Edit> edit =
        TimelineDragAndDrop::acceptDrop(timeline->rows(), {std::vector<int>{rowOf("E"), rowOf("D")}, true, true}, rowOf("B"));
    ASSERT_TRUE(edit.has_value());
    // The branch changes outside the program before the drop: the dragged commits are gone.
    repository.git({"reset", "-q", "--hard", "HEAD~2"});
    runWithoutAnimation([&] { timeline->performDropEdit(*edit); });
    endTurn();

    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't perform action.");
    EXPECT_EQ(messages(), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(selectionText(), "B");
    // The only step is the change made outside.
    EXPECT_NE(host->undoManager()->undoActionName(), "Fixup 2 Commits");
}

TEST_F(TimelineDropEventTest, AMoveNamesItsUndoStepAfterTheDraggedRowsAndKeepsTheSelection)
{
    select({"A"});
    const std::optional<TimelineDragAndDrop::Edit> edit =
        TimelineDragAndDrop::acceptDrop(timeline->rows(), {std::vector<int>{rowOf("E"), rowOf("C")}, true, false}, rowOf("A"));
    ASSERT_TRUE(edit.has_value());
    runWithoutAnimation([&] { timeline->performDropEdit(*edit); });
    endTurn();
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(messages(), (QStringList{"D", "B", "E", "C", "A"}));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Move 2 Commits");
    EXPECT_EQ(selectionText(), "A");
}

} // namespace
