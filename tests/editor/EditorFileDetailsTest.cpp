/*
 * Runs the details view of the editor against real git repositories: a test commits a base,
 * changes files, calls show() with a subject and then checks the table's rows, heights, scroll
 * position, focus or the resulting diff. Rows are named by RowID and drawn by views that belong to
 * per-file controllers, which child() looks up by path. Changes made after show() reach the view
 * through deliverChanges(), and tests call settle() or endTurn() before they look at effects such
 * as focus or staging. One test drives the table alone, with a data source of its own, to check
 * its row geometry.
 */
#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileDetailsTableView.h"
#include "editor/EditorFileOverviewViewController.h"
#include "hunkview/EditorHunkGutterView.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "hunkview/GutterCheckbox.h"
#include "hunkview/LineActionsPaletteController.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <map>
#include <vector>

#include <gtest/gtest.h>

namespace {

using RowID = EditorFileDetailsViewController::RowID;
using Kind = RowID::Kind;

// ---- Rows ----

TEST_F(EditorFileDetailsTest, AnEmptySubjectHasOnlyThePaddingRow)
{
    // The commit leaves the working directory equal to its base, so the subject exists but has no
    // files. The padding row remains with its least height of 1.
    repository.commitFiles("base", {{"a.txt", "1\n"}});
    show(EditorSubjectIdentifier::dough());
    ASSERT_EQ(details().rowIDs(), std::vector<RowID> {RowID::bottomPadding()});
    EXPECT_EQ(details().heightOfRow(0), 1.0);
    EXPECT_TRUE(details().noChangesLabel()->isHidden());
}

// Showing the working directory's changes, an untracked file among them, reads every file and stores none.
TEST_F(EditorFileDetailsTest, ShowingTheWorkingDirectoryStoresNoObject)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}});
    // Packing the base and dropping the loose copies gives a settled object store before the
    // snapshot. An object written while showing would then turn up as a difference between the two
    // maps.
    repository.git({"repack", "-adq"});
    repository.git({"prune-packed"});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20}));
    repository.writeFile("folder/new.txt", "one\ntwo\n");
    // Taken after the files are written but before show(), so that only what showing does can
    // change the comparison at the end.
    const QMap<QString, QString> before = repository.objectFiles();
    show(EditorSubjectIdentifier::dough());
    settle();
    EXPECT_EQ(describe(child("a.txt").viewContent()), "hunks 2");
    EXPECT_EQ(describe(child("folder/new.txt").viewContent()), "hunks 1");
    EXPECT_EQ(repository.objectFiles(), before);
}

TEST_F(EditorFileDetailsTest, EachFileHasAHeaderAndItsHunksOrAFallback)
{
    // The length is passed because the content starts with a zero byte. Built from the literal
    // alone, the array would stop there and be empty.
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}, {"b.bin", QByteArray("\0\1", 2)}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20, 38}));
    repository.writeFile("b.bin", QByteArray("\0\2", 2));
    show(EditorSubjectIdentifier::dough());
    const auto& rows = details().rowIDs();
    // Seven rows, 0 to 6: a.txt gives a header and three hunks, b.bin a header and one fallback in
    // place of hunks, and the padding comes last.
    EXPECT_EQ(kinds(rows), (std::vector<Kind> {Kind::header, Kind::hunk, Kind::hunk, Kind::hunk, Kind::header, Kind::fallback,
                                               Kind::bottomPadding}));
    EXPECT_EQ(rows[0], RowID::header(url("a.txt")));
    EXPECT_EQ(rows[5], RowID::fallback(url("b.bin")));
    const auto& hunks = *child("a.txt").viewContent().hunks();
    // A hunk row is identified by its lineage ID, not by its index. Row 2 is the second hunk
    // because row 0 is the header, so hunk n of this first file lies in row n + 1.
    EXPECT_EQ(rows[2], RowID::hunk(url("a.txt"), hunks[1].lineageID));

    // The views of the rows come from the file's controller.
    EXPECT_EQ(details().tableView()->viewAtRow(0, true), child("a.txt").view());
    EXPECT_EQ(details().tableView()->viewAtRow(2, true), child("a.txt").hunkView(1));
    EXPECT_EQ(details().heightOfRow(0), 39.0);
    EXPECT_EQ(details().heightOfRow(5), 48.0);
    // Row 99 lies past the last row, 6. Asking for its height yields 10000 instead of failing.
    EXPECT_EQ(details().heightOfRow(99), 10000.0);
}

// Two IDs are equal only if kind, file and hunk agree. A header and a fallback of one file must
// differ because both can stand for the same URL, while the padding has neither file nor hunk, so
// its IDs are equal to each other.
TEST(RowID, EqualsByKindFileAndHunk)
{
    const QUrl a = QUrl::fromLocalFile("/r/a"), b = QUrl::fromLocalFile("/r/b");
    const QUuid one = QUuid::createUuid(), two = QUuid::createUuid();
    EXPECT_EQ(RowID::header(a), RowID::header(a));
    EXPECT_NE(RowID::header(a), RowID::header(b));
    EXPECT_NE(RowID::header(a), RowID::fallback(a));
    EXPECT_EQ(RowID::hunk(a, one), RowID::hunk(a, one));
    EXPECT_NE(RowID::hunk(a, one), RowID::hunk(a, two));
    EXPECT_EQ(RowID::bottomPadding(), RowID::bottomPadding());
}

// ---- Heights ----

class RowHeights : public EditorFileDetailsTest {
protected:
    /// One added file whose single hunk has `lineCount` lines.
    void showAddedFile(int lineCount)
    {
        // The added file's hunk also holds the empty line after the final line feed.
        repository.commitFiles("base", {{"a.txt", "1\n"}});
        // One line fewer is written than asked for: for 5000, the file has 4999 numbered lines and
        // the empty one makes up the count. The assertion below guards this, since the tests that
        // follow depend on the exact number.
        repository.writeFile("big.txt", numberedLines(lineCount - 1));
        repository.git({"add", "big.txt"});
        show(EditorSubjectIdentifier::dough());
        ASSERT_EQ(child("big.txt").viewContent().hunks()->front().hunk.lineCount(), lineCount);
    }
};

// 5000 is the largest count for this case; the next test takes 5001. The height must not be the
// flat 10000 that a row out of range gets, must allow over 10 points a line, and must equal what
// the hunk's view gives for the table's row width.
TEST_F(RowHeights, AHunkOfFiveThousandLinesIsMeasured)
{
    showAddedFile(5000);
    const qreal height = details().heightOfRow(1);
    EXPECT_NE(height, 10000.0);
    EXPECT_GT(height, 5000 * 10.0);
    EXPECT_EQ(height, child("big.txt").hunkView(0)->heightForWidth(details().tableView()->rowWidth()));
}

// Longer hunks are not laid out whole to be measured: the row takes its own view's height, which the view's lazy
// layout tells at once and corrects as it measures; the ratio plays no part in it.
TEST_F(RowHeights, AHunkOfMoreLinesTakesItsOwnViewsHeight)
{
    showAddedFile(5001);
    // Read before the ratio is touched, so it can serve as the reference for both settings. With a
    // ratio of 18 an estimate would be 5001 * 18 = 90018, and with none there would be nothing to
    // scale by.
    const qreal viewHeight = child("big.txt").hunkView(0)->heightForWidth(details().tableView()->rowWidth());
    details().setEstimatedRowHeightToLineCountRatio(std::nullopt);
    EXPECT_EQ(details().heightOfRow(1), viewHeight);
    details().setEstimatedRowHeightToLineCountRatio(18.0);
    EXPECT_EQ(details().heightOfRow(1), viewHeight);
    EXPECT_GT(viewHeight, 5001 * 10.0);
}

// Rows not laid out yet are estimated from the ratio, however long their hunk.
TEST_F(RowHeights, TheRatioScalesTheEstimate)
{
    showAddedFile(6000);
    details().setEstimatedRowHeightToLineCountRatio(18.0);
    // 6000 lines * 18 = 108000. The estimate has no upper limit at 10000 or at the 5000 lines of
    // the tests above.
    EXPECT_EQ(details().estimatedHeightOfRow(1), 108000.0);
}

// The ratio is the summed height over the summed lines, so longer hunks weigh more. Hunks of 5 and
// 15 lines that are 100 and 200 high give 300 / 20 = 15, not the mean of 20 and 13.3.
TEST_F(EditorFileDetailsTest, TheRatioIsTakenFromTheHunksOnScreen)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20}));
    show(EditorSubjectIdentifier::dough());
    const auto ratio = details().estimatedRowHeightToLineCountRatio();
    ASSERT_TRUE(ratio);
    const auto& hunks = *child("a.txt").viewContent().hunks();
    const qreal lines = hunks[0].hunk.lineCount() + hunks[1].hunk.lineCount();
    const qreal heights = child("a.txt").hunkView(0)->height() + child("a.txt").hunkView(1)->height();
    EXPECT_DOUBLE_EQ(*ratio, heights / lines);
    // The ratio holds for one table width and the padding for one viewport height. Both sizes are
    // kept beside the values they belong to.
    EXPECT_EQ(details().estimatedRowHeightIsForTableViewWidth(), details().tableView()->viewport()->width());
    EXPECT_EQ(details().bottomPaddingHeightIsForScrollViewHeight(), details().tableView()->viewport()->height());
}

// The padding fills what the last file leaves of the viewport. With a viewport of 600 and a last
// file of 39 + 60 = 99, it is 501 high, just enough for that file's header to scroll to the top
// edge.
TEST_F(EditorFileDetailsTest, ThePaddingLetsTheLastFileReachTheTop)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}, {"b.txt", "b\n"}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20}));
    repository.writeFile("b.txt", "bee\n");
    show(EditorSubjectIdentifier::dough());
    const auto& rows = details().rowIDs();
    const int padding = int(rows.size()) - 1;
    // The one-line b.txt has a single hunk, so its header and its hunk are the two rows right
    // above the padding.
    const qreal lastFile = details().heightOfRow(padding - 2) + details().heightOfRow(padding - 1);
    EXPECT_EQ(details().heightOfRow(padding), details().tableView()->viewport()->height() - lastFile);

    details().scrollToFile(url("b.txt"));
    EXPECT_EQ(details().tableView()->scrollPosition(), details().tableView()->rectOfRow(padding - 2).top());
}

// Here the last file is taller than the viewport, so viewport height minus file height would be
// negative. The padding stops at 1 instead.
TEST_F(EditorFileDetailsTest, ThePaddingShrinksToOnePointUnderATallLastFile)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 10, 20, 30, 38}));
    show(EditorSubjectIdentifier::dough(), {700, 300});
    const int padding = int(details().rowIDs().size()) - 1;
    EXPECT_EQ(details().heightOfRow(padding), 1.0);
}

// ---- Subjects ----

TEST_F(EditorFileDetailsTest, OnlyANewSubjectScrollsToTheTopAndDropsTheRatio)
{
    const QString commit = repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}, {"b.txt", fortyLinesChangedAt({})}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20, 38}));
    repository.writeFile("b.txt", fortyLinesChangedAt({2, 20, 38}));
    show(EditorSubjectIdentifier::dough(), {700, 300});
    details().scrollToFile(url("b.txt"));
    const int scrolled = details().tableView()->scrollPosition();
    // Without a real scroll offset the later checks would prove nothing, since a reset to 0 would
    // look the same as keeping the position.
    ASSERT_GT(scrolled, 0);
    const auto ratio = details().estimatedRowHeightToLineCountRatio();
    ASSERT_TRUE(ratio);

    // The same subject with one more file.
    repository.writeFile("c.txt", "c\n");
    // Delivering this change rebuilds the rows under an unchanged identifier, so the reading
    // position and the ratio must both survive.
    repository.git({"add", "c.txt"});
    deliverChanges();
    EXPECT_EQ(details().tableView()->scrollPosition(), scrolled);
    EXPECT_EQ(details().estimatedRowHeightToLineCountRatio(), ratio);

    // The file list is passed on as it is and only the identifier changes. It is therefore the
    // identifier, not the files, that makes the subject count as new.
    details().setSubject({EditorSubjectIdentifier::commits({lineageOf(commit)}), details().subject().files});
    EXPECT_EQ(details().tableView()->scrollPosition(), 0);
    EXPECT_FALSE(details().estimatedRowHeightToLineCountRatio());
}

// ---- Scrolling ----

TEST_F(EditorFileDetailsTest, ScrollingReportsTheTopFileButScrollingToAFileDoesNot)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}, {"b.txt", fortyLinesChangedAt({})}, {"c.txt", "c\n"}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20, 38}));
    repository.writeFile("b.txt", fortyLinesChangedAt({2, 20, 38}));
    repository.writeFile("c.txt", "cee\n");
    show(EditorSubjectIdentifier::dough(), {700, 300});
    std::vector<QUrl> revealed;
    // Set after show(), so nothing reported during the first layout is recorded.
    details().onRevealFile = [&revealed](const QUrl& file) { revealed.push_back(file); };

    details().scrollToFile(url("b.txt"));
    EXPECT_TRUE(revealed.empty());
    EXPECT_EQ(details().tableView()->rowAtY(details().tableView()->scrollPosition()), details().rowForID(RowID::header(url("b.txt"))));

    // Moving the scroll bar stands in for scrolling by the user. 60 points past the top of b.txt
    // is beyond its 39-point header and 21 points into its first hunk, so a hunk row at the top
    // must report its file too.
    details().tableView()->verticalScrollBar()->setValue(details().tableView()->scrollPosition() + 60);
    ASSERT_FALSE(revealed.empty());
    EXPECT_EQ(revealed.back(), url("b.txt"));
    details().tableView()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(revealed.back(), url("a.txt"));
}

TEST_F(EditorFileDetailsTest, TheEditorSelectsTheTopFileInTheOverview)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}, {"b.txt", fortyLinesChangedAt({})}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20, 38}));
    repository.writeFile("b.txt", fortyLinesChangedAt({2, 20, 38}));
    show(EditorSubjectIdentifier::dough(), {700, 300});
    // rectOfRow() counts from the top of the whole content, not of the viewport, so its top can be
    // used directly as a scroll value. Adding 10 stays within the 39-point header.
    const int bHeader = details().tableView()->rectOfRow(details().rowForID(RowID::header(url("b.txt")))).top();
    details().tableView()->verticalScrollBar()->setValue(bHeader + 10);
    const QModelIndexList selected = editor->fileOverviewViewController()->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    // The overview lists one row per file, and b.txt is the second, at index 1.
    EXPECT_EQ(selected.front().row(), 1);
}

/// Sixty files of one line, f00.txt to f59.txt, each modified in the working directory, whose changes the editor
/// shows in a window too low for all of them.
class SixtyFiles : public EditorFileDetailsTest {
protected:
    void showSixtyModifiedFiles()
    {
        QList<QPair<QString, QByteArray>> files;
        // The number is padded to two digits, as in f05.txt, so that the order of the names is
        // also the order of the numbers.
        for (int file = 0; file < 60; ++file)
            files.append({QStringLiteral("f%1.txt").arg(file, 2, 10, QLatin1Char('0')), "old\n"});
        repository.commitFiles("base", files);
        for (const auto& [path, content] : files)
            repository.writeFile(path, "new\n");
        show(EditorSubjectIdentifier::dough(), {700, 400});
    }
};

// Each file has a header and one hunk, which with the padding makes 121 rows. Fewer than 20 may
// have a view at a time, and looking up a controller must not by itself load its view.
TEST_F(SixtyFiles, OnlyRowsOnScreenGetViews)
{
    showSixtyModifiedFiles();
    int shown = 0;
    details().tableView()->enumerateAvailableRowViews([&shown](int, QWidget*) { ++shown; });
    EXPECT_GT(shown, 2);
    EXPECT_LT(shown, 20);
    EXPECT_FALSE(child("f59.txt").isViewLoaded()) << "a header far below is not even made";
}

// Every widget's paint walks the widget's own children: a controller per file must not be one of them.
TEST_F(SixtyFiles, TheFilesAddNoChildrenToTheWidgetThatPaintsThem)
{
    showSixtyModifiedFiles();
    ASSERT_EQ(details().subject().files.size(), 60u);
    // Proves that all sixty controllers exist. Otherwise the small number of children below could
    // simply mean that none had been made.
    for (size_t file = 0; file < 60; ++file)
        ASSERT_TRUE(details().childAt(file));
    EXPECT_LT(details().children().size(), 10);
}

// Where each row lies, kept up as single rows change their heights and rows come and go, is where the heights
// summed from the top put it.
TEST(FileDetailsTable, RowsLieWhereTheHeightsAboveThemSumTo)
{
    // The table's callbacks read this vector by reference. It has to hold the new state before the
    // table is told of a change, because the table asks for counts and heights through these
    // callbacks.
    std::vector<qreal> heights;
    EditorFileDetailsTableView table;
    table.dataSource = {
        .numberOfRows = [&] { return int(heights.size()); },
        .heightOfRow = [&](int row) { return heights[size_t(row)]; },
        .estimatedHeightOfRow = [&](int row) { return heights[size_t(row)]; },
        .viewForRow = [](int) { return EditorFileDetailsTableView::RowView {new QWidget, true}; },
        .prepareRows = {},
    };
    table.resize(400, 300);
    unsigned seed = 7;
    // A linear congruential generator with a fixed seed, so each run takes the same steps.
    // Unsigned overflow wraps by definition, and the shift drops the low bits, which repeat after
    // short periods. The bound must not be 0, as it is a divisor.
    const auto random = [&seed](unsigned bound) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % bound;
    };
    for (int row = 0; row < 1000; ++row)
        heights.push_back(qreal(1 + random(200)));
    table.reloadData();
    // Recomputes each row's top by plain addition and compares it with the table's answers.
    // Heights are whole numbers, which a double adds exactly, so equality needs no tolerance. The
    // middle of a row is probed because it lies inside even a row 1 high.
    const auto expectRowsInPlace = [&](int step) {
        qreal top = 0;
        for (int row = 0; row < int(heights.size()); ++row) {
            const qreal height = table.currentHeightOfRow(row);
            ASSERT_EQ(table.rectOfRow(row).top(), int(std::lround(top))) << "row " << row << " after step " << step;
            ASSERT_EQ(table.rowAtY(top + height / 2), row) << "after step " << step;
            top += height;
        }
        ASSERT_EQ(table.contentHeight(), top);
        // A row owns its top edge but not its bottom edge. The y at the very end of the content
        // therefore belongs to no row, which is reported as -1.
        ASSERT_EQ(table.rowAtY(top), -1);
    };
    expectRowsInPlace(-1);
    // The steps rotate through three kinds of change: one row gets a new height, rows are replaced
    // by as many others, or the number removed and the number inserted are drawn separately. At
    // most three rows go per step, so the vector cannot run empty.
    for (int step = 0; step < 60; ++step) {
        const int first = int(random(unsigned(heights.size())));
        if (step % 3 == 0) {
            heights[size_t(first)] = qreal(1 + random(300));
            table.noteHeightOfRowsChanged(first, first);
        } else {
            // Limited to the rows that are left: with 1000 rows, first = 998 and a draw of 3, only
            // 2 are removed. Both counts may be 0, and such an empty replacement must leave the
            // rows in place.
            const int removed = int(std::min<size_t>(random(4), heights.size() - size_t(first)));
            const int inserted = step % 3 == 1 ? removed : int(random(4));
            heights.erase(heights.begin() + first, heights.begin() + first + removed);
            for (int row = 0; row < inserted; ++row)
                heights.insert(heights.begin() + first, qreal(1 + random(300)));
            // Called after the erase and insert, with the index and counts that describe the same
            // edit. If they disagreed with the vector, the table's rows would no longer match its
            // data.
            table.replaceRows(first, removed, inserted);
        }
        // A random offset makes different rows visible at each step, so edits fall above, inside
        // and below the shown part. The bar's maximum is itself a valid value, hence the + 1.
        table.verticalScrollBar()->setValue(int(random(unsigned(table.verticalScrollBar()->maximum() + 1))));
        expectRowsInPlace(step);
    }
}

// ---- Keyboard focus ----

class FileDetailsFocus : public EditorFileDetailsTest {
protected:
    /// a.txt with three hunks, b.bin binary, c.txt with one hunk.
    void showThreeFiles()
    {
        repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}, {"b.bin", QByteArray("\0\1", 2)}, {"c.txt", fortyLinesChangedAt({})}});
        repository.writeFile("a.txt", fortyLinesChangedAt({2, 20, 38}));
        repository.writeFile("b.bin", QByteArray("\0\2", 2));
        repository.writeFile("c.txt", fortyLinesChangedAt({20}));
        show(EditorSubjectIdentifier::dough(), {800, 700});
    }

    /// The hunk view that holds the focus, as "file index".
    QString focusedHunk()
    {
        // b.bin is left out because it has a fallback and no hunk that could hold the focus.
        for (const char* path : {"a.txt", "c.txt"}) {
            EditorSingleFileDetailsViewController& file = child(path);
            for (int index = 0; index < file.hunkCount(); ++index) {
                if (file.hunkView(index)->textView()->hasFocus())
                    return QStringLiteral("%1 %2").arg(path).arg(index);
            }
        }
        return QStringLiteral("none");
    }
};

TEST_F(FileDetailsFocus, AClickDoesNotGiveTheTableTheFocus)
{
    showThreeFiles();
    // A refusal is the expected answer for the pointer. The keyboard affordance in the tests below
    // is accepted and moves the focus into a hunk.
    EXPECT_FALSE(details().becomeFirstResponder(EventAffordance::pointerOther));
    EXPECT_EQ(focusedHunk(), "none");
}

TEST_F(FileDetailsFocus, TabIntoTheTableSelectsTheFirstChangeOnScreen)
{
    showThreeFiles();
    details().tableView()->setFocus(Qt::TabFocusReason);
    settle();
    EXPECT_EQ(focusedHunk(), "a.txt 0");
    EditorHunkView* first = child("a.txt").hunkView(0);
    const auto selection = first->selectedLineRange();
    ASSERT_TRUE(selection);
    // A modified line appears as a deletion followed by an addition. The selection starts at the
    // deletion, so it covers the change and not the context line above it.
    EXPECT_EQ(first->hunk()->line(selection->first)->change, FileDeltaHunk::Line::Change::deleted);
}

TEST_F(FileDetailsFocus, TabIntoTheTableWithAChangeUnderTheTopSelectsTheNextChange)
{
    showThreeFiles();
    // The first hunk's changes at the top of what is shown.
    EditorHunkView* first = child("a.txt").hunkView(0);
    const QRectF groupRect = *first->lineGroupRect(1, true);
    // The view's y is relative to the viewport, so adding the scroll position turns it into a
    // content position, and adding the group's top reaches the change within the hunk. With y 39,
    // scroll 0 and group top 20, the table scrolls to 59.
    details().tableView()->scrollToY(int(first->y() + details().tableView()->scrollPosition() + groupRect.top()));
    settle();
    ASSERT_TRUE(details().becomeFirstResponder(EventAffordance::keyboard));
    EXPECT_EQ(focusedHunk(), "a.txt 1") << "the change after the one at the top, in the next hunk";
}

TEST_F(FileDetailsFocus, NextAndPreviousHunkCrossFilesAndPassFallbacksBy)
{
    showThreeFiles();
    ASSERT_TRUE(details().becomeFirstResponder(EventAffordance::keyboard));
    ASSERT_EQ(focusedHunk(), "a.txt 0");
    // The first argument gives the direction, true for the next hunk and false for the previous
    // one. The call goes to the controller of the file whose hunk is focused, and going past that
    // file's last or first hunk carries over to another file.
    child("a.txt").selectNeighboringHunk(true, nullptr, false, true);
    child("a.txt").selectNeighboringHunk(true, nullptr, false, true);
    EXPECT_EQ(focusedHunk(), "a.txt 2");
    child("a.txt").selectNeighboringHunk(true, nullptr, false, true);
    EXPECT_EQ(focusedHunk(), "c.txt 0") << "the binary file has no hunk to stop at";
    child("c.txt").selectNeighboringHunk(false, nullptr, false, true);
    EXPECT_EQ(focusedHunk(), "a.txt 2");
}

TEST_F(FileDetailsFocus, ArrowKeysWalkTheChangesOfAllFiles)
{
    showThreeFiles();
    ASSERT_TRUE(details().becomeFirstResponder(EventAffordance::keyboard));
    // Each hunk here has one change, so three presses go from a.txt 0 to a.txt 1, a.txt 2 and
    // c.txt 0. The focus widget is looked up again for each press because the previous press moved
    // the focus to another hunk.
    for (int press = 0; press < 3; ++press)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    settle();
    EXPECT_EQ(focusedHunk(), "c.txt 0");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(focusedHunk(), "a.txt 2");
}

TEST_F(FileDetailsFocus, WithNoHunkBelowTheTopTheLastChangeIsFocused)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}, {"c.txt", fortyLinesChangedAt({})}, {"z.bin", QByteArray("\0\1", 2)}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20, 38}));
    repository.writeFile("c.txt", fortyLinesChangedAt({2, 38}));
    repository.writeFile("z.bin", QByteArray("\0\2", 2));
    show(EditorSubjectIdentifier::dough(), {800, 300});
    // With z.bin at the top, only its header, its fallback and the padding follow. The search
    // downwards finds no change and has to turn to the rows above.
    details().scrollToFile(url("z.bin"));
    settle();
    ASSERT_TRUE(details().becomeFirstResponder(EventAffordance::keyboard));
    EXPECT_TRUE(child("c.txt").hunkView(1)->textView()->hasFocus()) << "the last change of the last file with hunks";
}

TEST_F(FileDetailsFocus, AReloadKeepsTheFocusedHunkFocused)
{
    showThreeFiles();
    child("c.txt").selectNeighboringHunk(true, nullptr, false, true);
    ASSERT_EQ(focusedHunk(), "c.txt 0");
    repository.writeFile("d.txt", "new\n");
    repository.git({"add", "d.txt"});
    deliverChanges();
    settle();
    EXPECT_EQ(focusedHunk(), "c.txt 0");
}

TEST_F(FileDetailsFocus, FocusingAHunkClearsTheOtherSelections)
{
    showThreeFiles();
    EditorHunkView* other = child("a.txt").hunkView(1);
    other->setSelectedLineRange(EditorHunkView::LineRange {0, 1});
    child("c.txt").selectNeighboringHunk(true, nullptr, false, true);
    ASSERT_EQ(focusedHunk(), "c.txt 0");
    // A cleared selection is an empty range at the end of the text, not at its start, so the
    // location equals the text's length.
    const int end = int(other->textView()->string().size());
    EXPECT_EQ(other->textView()->selectedRange().location, end);
    EXPECT_EQ(other->textView()->selectedRange().length, 0);
    EXPECT_TRUE(child("c.txt").hunkView(0)->selectedLineRange());
}

TEST_F(FileDetailsFocus, AHunkFocusedInAnotherWindowLeavesTheSelectionsAlone)
{
    showThreeFiles();
    EditorHunkView* mine = child("a.txt").hunkView(1);
    mine->setSelectedLineRange(EditorHunkView::LineRange {0, 1});
    EditorHunkView elsewhere(QUuid::createUuid());
    // Sharing the notification center lets the table hear of this view's focus although the view
    // is not one of its rows. The table must tell the two apart by more than the notification
    // arriving.
    elsewhere.textView()->setNotificationCenter(model->notificationCenter());
    elsewhere.setHunk(child("c.txt").viewContent().hunks()->front().hunk);
    elsewhere.resize(400, 200);
    elsewhere.show();
    elsewhere.activateWindow();
    // A widget gets the keyboard focus only while its window is active, so the test waits for that
    // before it sets the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    elsewhere.textView()->setFocus(Qt::OtherFocusReason);
    settle();
    ASSERT_TRUE(elsewhere.textView()->hasFocus());
    EXPECT_EQ(mine->selectedLineRange(), (EditorHunkView::LineRange {0, 1}));
}

// ---- Staging by clicking ----

TEST_F(EditorFileDetailsTest, ClickingALineCheckboxStagesThatLine)
{
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}});
    repository.writeFile("a.txt", fortyLinesChangedAt({2, 20}));
    show(EditorSubjectIdentifier::dough());
    EditorHunkView* hunk = child("a.txt").hunkView(1);
    settle();
    ASSERT_TRUE(hunk->isVisible());
    ASSERT_FALSE(hunk->lineGroupCheckboxesByLineGroupIndex().empty());
    GutterCheckbox* checkbox = hunk->lineGroupCheckboxesByLineGroupIndex().begin()->second;
    QTest::mouseClick(checkbox, Qt::LeftButton, {}, checkbox->rect().center());
    endTurn();
    settle();
    // Without context lines the diff holds just the staged changes, so an unstaged neighbour
    // cannot appear in it as context.
    const QString staged = repository.git({"diff", "--cached", "-U0"});
    EXPECT_TRUE(staged.contains("+changed 20")) << staged.toStdString();
    // The line feed in the pattern matters: "changed 2" alone would also be found in the staged
    // "changed 20".
    EXPECT_FALSE(staged.contains("changed 2\n")) << "the other hunk's change stays unstaged";
    // Staging must keep the hunk's view and not build a new one, which is why the pointers are
    // compared.
    EXPECT_EQ(child("a.txt").hunkView(1), hunk);
}


// ---- Discarding lines ----

// A hunk that a discard made shorter: its old, taller view must not stay drawn over the cards below it, whether
// the discard came from the palette or from the key while the hunk's text kept the focus.
class DiscardShrinkingAHunk : public EditorFileDetailsTest, public testing::WithParamInterface<bool> {};

TEST_P(DiscardShrinkingAHunk, EveryCardKeepsToItsRow)
{
    const bool byKey = GetParam();
    repository.commitFiles("base", {{"a.txt", fortyLinesChangedAt({})}});
    QByteArray inserted = fortyLinesChangedAt({20});
    inserted.replace("line 2\n", "line 2\nnew a\nnew b\nnew c\n");
    repository.writeFile("a.txt", inserted);
    show(EditorSubjectIdentifier::dough());
    EditorHunkView* first = child("a.txt").hunkView(0);
    ASSERT_TRUE(first->isVisible());
    const int lineCountBefore = first->hunk()->hunk().lineCount();
    // The first inserted line, selected while its text has the focus.
    first->textView()->setFocus(Qt::MouseFocusReason);
    // Line ranges count from 0 and include both ends, so {2, 2} is one line. The next assertion
    // confirms that it is a changed line and not context.
    first->setSelectedLineRange(EditorHunkView::LineRange {2, 2});
    ASSERT_EQ(first->selectedChangedLines().size(), 1u);
    // The key's way brings up a sheet that must be finished before the discard goes on, while the
    // palette's button is simply clicked.
    if (byKey) {
        QTest::keyClick(first->textView(), Qt::Key_Delete);
        alerts.finishSheet();
    } else {
        first->showLineActionsPalette();
        ASSERT_TRUE(first->lineActionsPalette());
        QTest::mouseClick(first->lineActionsPalette()->discardButton(), Qt::LeftButton);
    }
    endTurn();
    settle();
    ASSERT_FALSE(repository.readFile("a.txt").contains("new a"));

    EditorFileDetailsTableView& table = *details().tableView();
    const EditorHunkView* shrunk = child("a.txt").hunkView(0);
    ASSERT_EQ(shrunk->hunk()->hunk().lineCount(), lineCountBefore - 1);
    ASSERT_TRUE(shrunk->isVisible());
    // Every view shown in the table is the view of a row and lies in that row; no two overlap.
    std::vector<QWidget*> shown;
    // Only direct children are taken. A hunk's own gutter and text lie inside their card and would
    // otherwise count as overlapping it.
    for (QWidget* view : table.viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (view->isVisible())
            shown.push_back(view);
    }
    std::map<QWidget*, int> rows;
    table.enumerateAvailableRowViews([&](int row, QWidget* view) { rows[view] = row; });
    for (QWidget* view : shown) {
        ASSERT_TRUE(rows.count(view)) << "a shown view that belongs to no row: " << view->metaObject()->className();
        // Row rectangles are in content coordinates and view geometry is in viewport coordinates,
        // so the scroll position is subtracted: a row at 500 under a scroll of 120 must have its
        // view at 380.
        EXPECT_EQ(view->geometry(), table.rectOfRow(rows[view]).translated(0, -table.scrollPosition()));
        for (QWidget* other : shown)
            EXPECT_TRUE(view == other || !view->geometry().intersects(other->geometry()));
    }
    // The shrunk card's own line numbers and text end above its bottom edge.
    EXPECT_LE(shrunk->gutterView()->geometry().bottom(), shrunk->rect().bottom());
    EXPECT_LE(shrunk->textView()->geometry().bottom(), shrunk->rect().bottom());
    if (byKey) {
        // The key's focus goes on in the shrunk hunk, on the line that took the discarded one's place.
        EXPECT_TRUE(shrunk->textView()->hasFocus());
        // The same indexes now name another line: with "new a" gone, "new b" moved up from index 3
        // to index 2.
        EXPECT_EQ(shrunk->selectedLineRange(), (EditorHunkView::LineRange {2, 2}));
        EXPECT_EQ(shrunk->hunk()->line(2)->text, "new b\n");
    }
}

// The names returned here become the last part of the test names, so a failure tells which way of
// discarding it came from. They may contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ways, DiscardShrinkingAHunk, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "ByTheKey" : "FromThePalette"; });

} // namespace
