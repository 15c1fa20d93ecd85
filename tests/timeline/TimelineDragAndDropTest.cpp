#include "timeline/TimelineDragAndDrop.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"

#include "model/Commit.h"
#include "runtime/UndoManager.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/timeline/TimelineFixtures.h"
#include "timeline/TailJunctionReader.h"
#include "toolkit/AnimationContext.h"
#include "toolkit/ScriptedAlertHost.h"

#include <QApplication>
#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTest>
#include <QTimer>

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
    // A - B - C      main
    //      \
    //       D - E    topic (HEAD); rows: 0 working directory, 1 E, 2 D, 3 junction, 4 B, 5 A.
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
                const std::span<const PhysicalCommit> all = history.nonReplacedCommits();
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

} // namespace
