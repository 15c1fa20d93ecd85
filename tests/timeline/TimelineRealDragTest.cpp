// Drags in a shown timeline with pointer events through the window system, on a display: the table starts the
// drag itself, and the drops arrive as the platform delivers them.
#include "tests/timeline/TimelineDragFixture.h"

#include <gtest/gtest.h>

namespace {

using Position = TimelineDragAndDrop::Position;

// The commits are made before the timeline opens, so its first rows already list the linear
// branch. Tests name rows by commit through rowOf, whose numbers hold until a drop reorders the
// branch.
class TimelineRealDragTest : public TimelineDragTest {
protected:
    void SetUp() override
    {
        commitLinearHistory();
        open();
    }

    // Where the table shows the drop landing, or empty when it offers none. Tests sample it from
    // the callback that drag runs before the release, because it is empty again once the drop is
    // done.
    std::optional<Position> shownDrop() const { return timeline->tableView()->dropPosition(); }
};

// A - B - C - D - E  main; rows: 0 working directory, 1 E, 2 D, 3 C, 4 B, 5 A.
TEST_F(TimelineRealDragTest, ADropBetweenRowsMovesTheCommitThereAndUndoRestoresTheBranch)
{
    select({"D"});
    std::optional<Position> shown;
    // A tenth of the way down A's row counts as the gap above A, not as A itself, so the drop
    // lands between B and A.
    drag(rowOf("D"), pointInRow(rowOf("A"), 0.1), Qt::NoModifier, [&] { shown = shownDrop(); });

    EXPECT_EQ(shown, Position::above(rowOf("A")));
    EXPECT_FALSE(shownDrop().has_value());
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(messages(), (QStringList{"E", "C", "B", "D", "A"}));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Move 1 Commit");
    EXPECT_EQ(selectionText(), "D");

    undo();
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    // D now arrives in a different order, but after undo the tip must still hold the files of the
    // five commits.
    EXPECT_EQ(filesOf("HEAD"), "a b c d e");
    EXPECT_EQ(selectionText(), "D");
}

TEST_F(TimelineRealDragTest, ACtrlDropOntoACommitFoldsTheSelectedCommitsIntoItAndSelectsIt)
{
    // The hash is kept because matching messages would not prove that undo brought back the very
    // same commits.
    const QString branchBefore = repository.git({"rev-parse", "main"});
    select({"E", "D"});
    std::optional<Position> shown;
    drag(rowOf("E"), pointInRow(rowOf("B")), Qt::ControlModifier, [&] { shown = shownDrop(); });

    // B is at row 4 during the drag; the fold later removes two rows above it, so the number is
    // written out instead of looked up.
    EXPECT_EQ(shown, Position::on(4));
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(messages(), (QStringList{"C", "B", "A"}));
    // HEAD~1 is B after the fold. It gains d and e but not c, since C stays above it as its own
    // commit.
    EXPECT_EQ(filesOf("HEAD~1"), "a b d e");
    EXPECT_EQ(filesOf("HEAD"), "a b c d e");
    EXPECT_EQ(host->undoManager()->undoActionName(), "Fixup 2 Commits");
    EXPECT_EQ(selectionText(), "B");

    undo();
    EXPECT_EQ(repository.git({"rev-parse", "main"}), branchBefore);
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    EXPECT_EQ(selectionText(), "E D");
}

TEST_F(TimelineRealDragTest, ADropWhereTheBlockAlreadyLiesShowsNoLineAndChangesNothing)
{
    select({"D", "C"});
    // Starts with a value so that an empty result proves the callback ran and found no drop
    // position.
    std::optional<Position> shown = Position::on(0);
    // D and C fill rows 2 and 3, and the gap above B at row 4 is directly under them, so the move
    // would leave the order as it was.
    drag(rowOf("D"), pointInRow(rowOf("B"), 0.1), Qt::NoModifier, [&] { shown = shownDrop(); });
    EXPECT_FALSE(shown.has_value());
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(TimelineRealDragTest, TheWorkingDirectoryRowIsNotDragged)
{
    timeline->setSelection(TimelineViewController::Selection::dough());
    drag(0, pointInRow(rowOf("B"), 0.1), Qt::NoModifier);
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(TimelineRealDragTest, RowsDraggedFromAnotherWindowsTimelineAreRefused)
{
    // A second window on the same branch: its row numbers would name commits here too.
    auto* other = new TimelineViewController(TimelineViewController::Services{notificationCenter, scheduler});
    QMainWindow otherWindow;
    // The window takes ownership of the timeline here, so the plain new needs no matching delete.
    otherWindow.setCentralWidget(other);
    otherWindow.resize(400, 500);
    otherWindow.move(window->frameGeometry().right() + 40, window->y());
    other->setRepository(model);
    other->setup();
    otherWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&otherWindow));
    other->setSelection(TimelineViewController::Selection::commits({lineageOf("D")}));

    // rowOf asks the first window's timeline, which fits here because both show the same model and
    // so have equal row numbers.
    const QRect rowRect = other->tableView()->visualRect(other->tableModel().index(rowOf("D"), 0));
    std::optional<Position> shown = Position::on(0);
    runWithoutAnimation([&] {
        dragWithPointer({&otherWindow, other->tableView()->viewport(), rowRect.center()}, place(pointInRow(rowOf("A"), 0.1)),
                        Qt::NoModifier, [&] { shown = shownDrop(); });
    });
    endTurn();

    EXPECT_FALSE(shown.has_value());
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    EXPECT_FALSE(host->undoManager()->canUndo());
}

} // namespace
