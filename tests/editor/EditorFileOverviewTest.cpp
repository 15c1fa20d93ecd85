/*
 * Tests the editor's list of changed files on a real repository: which rows get cell widgets, and
 * whether selection, scrolling and stage checkboxes stay tied to the right file as the list
 * changes. The fixture commits files, rewrites them on disk and shows the working directory; tests
 * then drive the list view and read results from the controller, the selection model or git. After
 * a later change on disk they call deliverChanges and settle before looking at the list again. One
 * test feeds lists to a controller of its own, and the last watches the pane sizes while commits
 * are switched.
 */
#include "tests/editor/EditorFileDetailsTestSupport.h"

#include "editor/EditorFileOverviewViewController.h"
#include "editor/RelativePathField.h"

#include <QCheckBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace {

/// The working directory's changes in many files, listed in the editor's file overview.
class FileOverview : public EditorFileDetailsTest {
protected:
    // Commits count files and then overwrites each one, so each becomes a row. Names are padded to
    // four digits, f0000.txt to f0399.txt for 400 files, so that name order equals number order
    // and row n shows file n. Tests count on this when they derive a path from a row.
    void showFiles(int count, QSize size = {900, 600})
    {
        QList<QPair<QString, QByteArray>> files;
        for (int file = 0; file < count; ++file)
            files.append({QStringLiteral("f%1.txt").arg(file, 4, 10, QLatin1Char('0')), "old\n"});
        repository.commitFiles("base", files);
        for (const auto& [path, content] : files)
            repository.writeFile(path, "new\n");
        show(EditorSubjectIdentifier::dough(), size);
    }
    EditorFileOverviewViewController& overview() const { return *editor->fileOverviewViewController(); }
    QListView& list() const { return *overview().tableView(); }
    int rows() const { return list().model()->rowCount(); }
    QModelIndex index(int row) const { return list().model()->index(row, 0); }
    // Adds the row to the selection without clearing it and without moving the current index, so a
    // test that needs an exact set calls clearSelection first.
    void select(int row) const { list().selectionModel()->select(index(row), QItemSelectionModel::Select); }
    bool isSelected(int row) const { return list().selectionModel()->isRowSelected(row); }
    QList<int> selectedRows() const
    {
        QList<int> selected;
        for (const QModelIndex& index : list().selectionModel()->selectedRows())
            selected.append(index.row());
        // The selection model returns rows in the order of its ranges, so they are sorted to
        // compare with a fixed list.
        std::sort(selected.begin(), selected.end());
        return selected;
    }
    /// The path of the file the row's cell shows.
    QString shownPath(int row) const
    {
        // cellAtRow makes the cell if the row has none, so a test of whether scrolling brought the
        // cell has to ask loadedCellAtRow before it calls this.
        EditorFileOverviewFileCellView* cell = overview().cellAtRow(row);
        return cell && cell->viewFile() ? QString::fromUtf8(cell->viewFile()->path) : QString();
    }
};

TEST_F(FileOverview, OnlyTheRowsInViewHaveCellsAndScrollingBringsTheirs)
{
    showFiles(400);
    ASSERT_EQ(rows(), 400);
    EXPECT_GT(overview().loadedCellCount(), 0);
    // The window is 600 pixels high, so a bound of 100 leaves room for cells kept near the view,
    // yet fails if each of the 400 rows gets one.
    EXPECT_LT(overview().loadedCellCount(), 100);
    ASSERT_TRUE(overview().loadedCellAtRow(0));
    EXPECT_FALSE(overview().loadedCellAtRow(399));

    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum());
    EXPECT_TRUE(overview().loadedCellAtRow(399));
    EXPECT_FALSE(overview().loadedCellAtRow(0)) << "cells far out of view go";
    EXPECT_LT(overview().loadedCellCount(), 100);
    // Each cell sits on its row, also after the list changes its size.
    for (const QSize size : {QSize(900, 600), QSize(1200, 500)}) {
        editor->resize(size);
        settle();
        // Probes four pixels in from the left and bottom edges of the viewport, which hits the
        // last row in view. The row seven above it is in view too, so both need a cell.
        const int bottom = list().indexAt(QPoint(4, list().viewport()->height() - 4)).row();
        for (const int row : {bottom, bottom - 7}) {
            ASSERT_TRUE(overview().loadedCellAtRow(row)) << row;
            // A cell that kept its place or width from before the resize would differ from the
            // row's rectangle here.
            EXPECT_EQ(overview().loadedCellAtRow(row)->geometry(), list().visualRect(index(row))) << row;
            EXPECT_TRUE(overview().loadedCellAtRow(row)->isVisible());
        }
    }

    // A row asked for gets its cell wherever it is.
    EditorFileOverviewFileCellView* cell = overview().cellAtRow(0);
    ASSERT_TRUE(cell);
    ASSERT_TRUE(cell->viewFile());
    EXPECT_TRUE(cell->viewFile()->url().toLocalFile().endsWith("f0000.txt"));
}

// A cell shows its file's path from the working directory, its folder part first; a longer path is cut off at the
// row's end, and the row stays one line high.
TEST_F(FileOverview, ACellShowsThePathFromTheWorkingDirectory)
{
    repository.commitFiles("base", {{"a.txt", "old\n"}});
    const QString deep = QStringLiteral("src/") + QString(200, u'x') + QStringLiteral("/b.txt");
    repository.writeFile("src/c.txt", "new\n");
    repository.writeFile(deep, "new\n");
    repository.writeFile("a.txt", "new\n");
    show(EditorSubjectIdentifier::dough(), {900, 600});
    ASSERT_EQ(rows(), 3);
    std::map<QString, EditorFileOverviewFileCellView*> cells;
    // Cells are keyed by the text of their path field, so the lookups below also prove that the
    // field holds the whole path even where it is cut off on screen.
    for (int row = 0; row < rows(); ++row)
        cells[overview().cellAtRow(row)->filePathField()->text()] = overview().cellAtRow(row);
    ASSERT_EQ(cells.size(), 3u);
    ASSERT_TRUE(cells.count("a.txt") && cells.count("src/c.txt") && cells.count(deep));
    for (const auto& [path, cell] : cells) {
        EXPECT_EQ(cell->filePathField()->toolTip(), path);
        // The key was asserted above; without it, operator[] would add a null cell here. The short
        // path gives the reference height, so a long path that wrapped to a second line would
        // fail.
        EXPECT_EQ(cell->height(), cells["a.txt"]->height()) << path.toStdString();
        EXPECT_LE(cell->filePathField()->geometry().right(), cell->width()) << path.toStdString();
        EXPECT_GT(cell->filePathField()->height(), 0);
    }
}

TEST_F(FileOverview, ARefreshKeepsThePlaceTheSelectionAndTheCells)
{
    showFiles(400);
    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum() / 2);
    const int position = list().verticalScrollBar()->value();
    // The top row may be partly scrolled out, so the next one is taken. Half way through 400 rows
    // its number is under 300, which keeps {shown, 300} in ascending order for the comparison with
    // selectedRows.
    const int shown = list().indexAt(QPoint(4, 4)).row() + 1;
    ASSERT_GT(shown, 100);
    list().clearSelection();
    select(shown);
    select(300);
    // Looks for a loaded cell first, since cellAtRow alone would make one and hide that none was
    // there.
    EditorFileOverviewFileCellView* cell = overview().loadedCellAtRow(shown) ? overview().cellAtRow(shown) : nullptr;
    ASSERT_TRUE(cell);

    overview().refresh();
    EXPECT_EQ(list().verticalScrollBar()->value(), position);
    EXPECT_EQ(selectedRows(), QList<int>({shown, 300}));
    EXPECT_EQ(overview().cellAtRow(shown), cell) << "a row whose file is unchanged keeps its cell";
}

TEST_F(FileOverview, ACheckboxTheStageDidNotFollowShowsTheFileAgainAfterARefresh)
{
    showFiles(3);
    // The handler stages nothing and just refreshes, so the click ticks the box while the file
    // stays unstaged. The refresh has to set the box from the file again although the file is
    // unchanged; reusing the cell as it stands would leave the tick.
    overview().onSetFilesStaged = [this](const QList<QUrl>&, bool) { overview().refresh(); };
    QCheckBox* box = overview().cellAtRow(1)->stageCheckbox();
    ASSERT_EQ(box->checkState(), Qt::Unchecked);
    box->click();
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
}

TEST_F(FileOverview, ASelectedRowShowsItsCellOnlyAndNotTheTextBeneath)
{
    showFiles(3);
    ASSERT_EQ(list().model()->index(0, 0).data().toString(), QStringLiteral("f0000.txt")) << "the text type-select reads";
    list().clearSelection();
    select(0);
    select(1);
    // With the cells hidden, the grab captures what the view paints under them. Both rows are
    // selected, so their backgrounds match, and text drawn from the model would show as a
    // difference between f0000.txt and f0001.txt.
    overview().cellAtRow(0)->hide();
    overview().cellAtRow(1)->hide();
    settle();
    // Two files of other names: beneath their cells, the rows look alike.
    const QImage first = list().viewport()->grab(list().visualRect(index(0))).toImage();
    const QImage second = list().viewport()->grab(list().visualRect(index(1))).toImage();
    EXPECT_EQ(first, second);
}

TEST_F(FileOverview, SelectingAFileByItsLocationPicksItsRowAmongNearNamesAndAfterTheListChanged)
{
    // The names differ from f0100.txt by an extra digit, a suffix, letter case, a missing letter,
    // a folder or a space, so matching by prefix, by file name alone or without regard to case
    // would pick a wrong row.
    const QStringList names {"f0100.txt", "f01000.txt", "f0100.txt~", "f0100.TXT", "f0100.tx", "f0100.txt.orig",
                             "a/f0100.txt", "f0100 .txt", "g.txt"};
    QList<QPair<QString, QByteArray>> files;
    for (const QString& name : names)
        files.append({name, "old\n"});
    for (int file = 0; file < 300; ++file)
        files.append({QStringLiteral("m/f%1.txt").arg(file, 4, 10, QLatin1Char('0')), "old\n"});
    repository.commitFiles("base", files);
    for (const auto& [path, content] : files)
        repository.writeFile(path, "new\n");
    show(EditorSubjectIdentifier::dough());
    const auto listedPaths = [this] {
        QStringList paths;
        for (const EditorViewFile& file : overview().subject().files)
            paths.append(QString::fromUtf8(file.path));
        return paths;
    };
    const auto selectByLocation = [&](const QString& path) {
        overview().selectFile(url(path.toUtf8()));
        const QModelIndex current = list().currentIndex();
        EXPECT_EQ(selectedRows(), QList<int>({current.row()})) << path.toStdString();
        // value() gives an empty string for row -1, so a location that set no current row fails
        // here and does not index out of range.
        EXPECT_EQ(listedPaths().value(current.row()), path);
        EXPECT_TRUE(list().viewport()->rect().intersects(list().visualRect(current))) << path.toStdString();
    };
    for (const QString& name : names + QStringList {"m/f0299.txt", "m/f0150.txt"})
        selectByLocation(name);

    // A file before the others leaves the list: the files after it move up a row.
    repository.writeFile("f01000.txt", "old\n");
    deliverChanges();
    settle();
    ASSERT_FALSE(listedPaths().contains("f01000.txt"));
    for (const QString& name : {QStringLiteral("m/f0299.txt"), QStringLiteral("g.txt"), QStringLiteral("f0100.txt~")})
        selectByLocation(name);
    // A file no longer listed selects nothing else.
    const QList<int> before = selectedRows();
    overview().selectFile(url("f01000.txt"));
    EXPECT_EQ(selectedRows(), before);
}

TEST_F(FileOverview, EndAfterAClickSelectsTheLastRowAlone)
{
    showFiles(400);
    list().setFocus(Qt::OtherFocusReason);
    // The click makes row 3 the current row and the start of the selection; End then has to
    // replace that selection, not extend it.
    QTest::mouseClick(list().viewport(), Qt::LeftButton, {}, list().visualRect(index(3)).center());
    ASSERT_EQ(selectedRows(), QList<int>({3}));
    QTest::keyClick(&list(), Qt::Key_End);
    settle();
    EXPECT_EQ(list().currentIndex().row(), 399);
    EXPECT_EQ(selectedRows(), QList<int>({399}));
    EXPECT_TRUE(list().viewport()->rect().contains(list().visualRect(index(399)).bottomLeft()));
    EXPECT_TRUE(overview().loadedCellAtRow(399)) << "the last row in view has its cell";
    EXPECT_EQ(shownPath(399), QStringLiteral("f0399.txt"));
}

TEST_F(FileOverview, TheCheckboxOfARowScrolledIntoViewStagesTheFileThatRowShows)
{
    showFiles(400);
    // The first file leaves the list, so every row shows the file that was below it.
    repository.writeFile("f0000.txt", "old\n");
    deliverChanges();
    settle();
    ASSERT_EQ(rows(), 399);
    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum());
    settle();
    const int row = list().indexAt(QPoint(4, list().viewport()->height() - 4)).row();
    ASSERT_GT(row, 300);
    auto* cell = overview().loadedCellAtRow(row);
    ASSERT_TRUE(cell);
    // One file is gone from the front, so a row shows the file numbered one higher: the last row,
    // 398, shows f0399.txt. A cell that kept its file from before the change would give f0398.txt.
    const QString path = QStringLiteral("f%1.txt").arg(row + 1, 4, 10, QLatin1Char('0'));
    ASSERT_EQ(shownPath(row), path);

    cell->stageCheckbox()->click();
    deliverChanges();
    settle();
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}).trimmed(), path);
    EXPECT_EQ(overview().cellAtRow(row)->stageCheckbox()->checkState(), Qt::Checked);
    EXPECT_EQ(overview().cellAtRow(row - 1)->stageCheckbox()->checkState(), Qt::Unchecked);
}

// The overview alone, given lists as the editor hands them: the selected files stay selected wherever they go.
TEST_F(FileOverview, TheSelectedFilesStaySelectedWhenFilesComeOrGoAroundThem)
{
    struct Case {
        const char* change;
        std::function<void(std::vector<EditorViewFile>&)> apply;
        QList<int> selectedRows;
    };
    const auto fileNamed = [](const std::vector<EditorViewFile>& files, const QByteArray& path) {
        EditorViewFile file = files.front();
        file.path = path;
        return file;
    };
    // Rows 200, 201 and 205 are selected before each change.
    const QList<Case> cases {
        {"a file before them leaves", [](auto& files) { files.erase(files.begin() + 10); }, {199, 200, 204}},
        {"a file before them comes", [&](auto& files) { files.insert(files.begin() + 10, fileNamed(files, "b.txt")); },
         {201, 202, 206}},
        {"a file between them leaves", [](auto& files) { files.erase(files.begin() + 202); }, {200, 201, 204}},
        {"a selected file leaves", [](auto& files) { files.erase(files.begin() + 201); }, {200, 204}},
        {"a file after them leaves", [](auto& files) { files.pop_back(); }, {200, 201, 205}},
        {"a file comes last", [&](auto& files) { files.push_back(fileNamed(files, "z.txt")); }, {200, 201, 205}},
        {"three files come first", [&](auto& files) {
             // Each path goes in at the front, so they end up as a3, a2, a1, and the selected rows
             // move by three: 200 becomes 203 and 205 becomes 208.
             for (const char* path : {"a1.txt", "a2.txt", "a3.txt"})
                 files.insert(files.begin(), fileNamed(files, path));
         }, {203, 204, 208}},
        {"the same files again", [](auto&) {}, {200, 201, 205}},
    };
    showFiles(400);
    // This local controller hides the fixture's overview(), hence the this-> below. Its list
    // changes through setSubject, without the editor taking part.
    EditorFileOverviewViewController overview;
    overview.resize(400, 300);
    overview.show();
    overview.setSubject(this->overview().subject());
    QListView& list = *overview.tableView();
    // The cases run in sequence on one controller, each building on the list the previous one
    // left: 400 files become 399, then 400 again, and 401 at the end. Rows 200, 201 and 205
    // therefore exist in each case.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.change);
        list.clearSelection();
        QList<QByteArray> paths;
        for (int row : {200, 201, 205}) {
            list.selectionModel()->select(list.model()->index(row, 0), QItemSelectionModel::Select);
            paths.append(overview.subject().files[size_t(row)].path);
        }
        EditorFileOverviewViewController::Subject subject = overview.subject();
        std::vector<EditorViewFile> files = subject.files;
        testCase.apply(files);
        subject.files = std::move(files);
        overview.setSubject(std::move(subject));

        ASSERT_EQ(list.model()->rowCount(), int(overview.subject().files.size()));
        QList<int> selectedRows;
        QList<QByteArray> selectedPaths;
        for (const QModelIndex& index : list.selectionModel()->selectedRows())
            selectedRows.append(index.row());
        std::sort(selectedRows.begin(), selectedRows.end());
        for (int row : selectedRows)
            selectedPaths.append(overview.subject().files[size_t(row)].path);
        EXPECT_EQ(selectedRows, testCase.selectedRows);
        // Fewer than three rows are expected just in the case that erases the file at row 201,
        // whose path is the second one remembered.
        if (testCase.selectedRows.size() < 3)
            paths.removeAt(1);
        EXPECT_EQ(selectedPaths, paths);
    }
}

} // namespace

namespace {

/// The divider between the message and file list and the file details.
QSplitter* panesSplitter(QWidget& editor)
{
    for (QSplitter* splitter : editor.findChildren<QSplitter*>()) {
        if (splitter->orientation() == Qt::Horizontal)
            return splitter;
    }
    return nullptr;
}

TEST_F(FileOverview, AWideSignatureNeverPushesTheFileDetailsAside)
{
    repository.commitFiles("Short", {{"a.txt", "a\n"}});
    // The -c option sets the name for this one command, so the commit before it keeps the
    // ordinary, narrow signature.
    repository.git({"-c", "user.name=" + QString(200, QLatin1Char('W')), "commit", "-q", "--allow-empty", "-m", "Wide"});
    const QString wide = repository.git({"rev-parse", "HEAD"}).trimmed();
    const QString narrow = repository.git({"rev-parse", "HEAD~"}).trimmed();
    showCommit(wide, {1000, 700});
    QSplitter* splitter = panesSplitter(*editor);
    ASSERT_TRUE(splitter);
    const QList<int> before = splitter->sizes();
    ASSERT_EQ(before.size(), 2);
    EXPECT_GT(before[1], before[0]) << "the file details keep the larger share";

    // The sizes were taken with the wide signature shown. Going to the narrow one and back would
    // change them if the splitter followed the width of its contents.
    editor->setSubjectIdentifier(commitIdentifier(narrow));
    settle();
    editor->setSubjectIdentifier(commitIdentifier(wide));
    settle();
    EXPECT_EQ(splitter->sizes(), before);
}

} // namespace
