#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileDetailsTableView.h"
#include "editor/EditorFileOverviewViewController.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QTest>

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

namespace {

using RowID = EditorFileDetailsViewController::RowID;
using Kind = RowID::Kind;

// ---- Content decided when it is needed ----

/// Files of forty lines, each changed in two places far apart: two hunks per file.
template <int count>
class ChangedFiles : public EditorFileDetailsTest {
protected:
    static constexpr int fileCount = count;

    static QByteArray path(int file) { return QStringLiteral("f%1.txt").arg(file, 3, 10, QLatin1Char('0')).toUtf8(); }

    /// Shows the working directory's changes without running the event loop after them; the other paths are changed
    /// as the numbered files are.
    void openWithoutSettling(QSize size = {700, 400}, const QList<QByteArray>& others = {})
    {
        QList<QByteArray> paths = others;
        for (int file = 0; file < fileCount; ++file)
            paths.append(path(file));
        QList<QPair<QString, QByteArray>> files;
        for (const QByteArray& changed : paths)
            files.append({QString::fromUtf8(changed), fortyLinesChangedAt({})});
        repository.commitFiles("base", files);
        for (const QByteArray& changed : paths)
            repository.writeFile(QString::fromUtf8(changed), fortyLinesChangedAt({5, 30}));
        show(EditorSubjectIdentifier::dough(), size);
        details().setSubject({});
        settle();
        details().setSubject({EditorSubjectIdentifier::dough(), editor->fileOverviewViewController()->subject().files});
    }

    int decidedCount()
    {
        int decided = 0;
        for (size_t file = 0; file < details().subject().files.size(); ++file)
            decided += details().decidedContentOfFile(file) ? 1 : 0;
        return decided;
    }

    /// Runs the event loop until every file is decided, for at most ten seconds.
    void decideTheRest()
    {
        for (int turn = 0; turn < 10'000 && decidedCount() < int(details().subject().files.size()); ++turn)
            QTest::qWait(1);
    }

    /// The rows of the listed file at the index that have a view, its header first.
    std::vector<QWidget*> rowViewsOfFile(size_t file)
    {
        std::vector<QWidget*> views;
        const QUrl fileURL = details().subject().files[file].url();
        details().tableView()->enumerateAvailableRowViews([&](int row, QWidget* view) {
            if (details().rowIDs().at(size_t(row)).file == fileURL)
                views.push_back(view);
        });
        return views;
    }

    /// The kinds of the rows that have a view on screen.
    std::vector<Kind> kindsOnScreen()
    {
        std::vector<Kind> shown;
        EditorFileDetailsTableView* table = details().tableView();
        const int top = table->scrollPosition(), bottom = top + table->viewport()->height();
        table->enumerateAvailableRowViews([&](int row, QWidget*) {
            const QRect rect = table->rectOfRow(row);
            if (rect.bottom() >= top && rect.top() < bottom)
                shown.push_back(details().rowIDs().at(size_t(row)).kind);
        });
        return shown;
    }
};

/// Fewer files than the controllers kept made: none is dropped.
using LazyContent = ChangedFiles<80>;
/// More: those no longer in use are dropped.
using ManyChangedFiles = ChangedFiles<int(EditorFileDetailsViewController::maximumMadeChildCount) + 60>;

TEST_F(LazyContent, OnlyTheFilesOnScreenAreDecidedBeforeTheFirstPaintAndTheRestLater)
{
    openWithoutSettling();
    EXPECT_GT(decidedCount(), 0);
    EXPECT_LT(decidedCount(), 20);
    const std::vector<Kind> shown = kindsOnScreen();
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Kind::pending), 0);
    EXPECT_EQ(details().rowIDs().at(details().rowForID(RowID::header(url(path(fileCount - 1)))) + 1),
              RowID::pending(url(path(fileCount - 1))));

    decideTheRest();
    std::vector<Kind> expected;
    for (int file = 0; file < fileCount; ++file)
        expected.insert(expected.end(), {Kind::header, Kind::hunk, Kind::hunk});
    expected.push_back(Kind::bottomPadding);
    EXPECT_EQ(kinds(details().rowIDs()), expected);
    EXPECT_EQ(details().tableView()->numberOfRows(), int(expected.size()));
}

// A file of one hunk takes the place of its pending row, one row for one.
TEST_F(LazyContent, FilesOfOneHunkEachAreDecidedInPlace)
{
    QList<QPair<QString, QByteArray>> files;
    for (int file = 0; file < fileCount; ++file)
        files.append({QString::fromUtf8(path(file)), fortyLinesChangedAt({})});
    repository.commitFiles("base", files);
    for (int file = 0; file < fileCount; ++file)
        repository.writeFile(QString::fromUtf8(path(file)), fortyLinesChangedAt({20}));
    show(EditorSubjectIdentifier::dough(), {700, 400});
    decideTheRest();
    std::vector<Kind> expected;
    for (int file = 0; file < fileCount; ++file)
        expected.insert(expected.end(), {Kind::header, Kind::hunk});
    expected.push_back(Kind::bottomPadding);
    EXPECT_EQ(kinds(details().rowIDs()), expected);
    EXPECT_EQ(details().tableView()->numberOfRows(), int(expected.size()));
    EXPECT_EQ(details().rowForID(RowID::header(url(path(fileCount - 1)))), 2 * (fileCount - 1));
}

TEST_F(LazyContent, AFileScrolledToIsShownAtOnceAndStaysPutWhileTheFilesAboveAreDecided)
{
    openWithoutSettling();
    const QUrl target = url(path(60));
    details().scrollToFile(target);
    const int header = details().rowForID(RowID::header(target));
    EXPECT_EQ(details().rowIDs().at(size_t(header) + 1).kind, Kind::hunk);
    EXPECT_EQ(details().tableView()->rowAtY(details().tableView()->scrollPosition()), header);
    QWidget* headerView = details().tableView()->viewAtRow(header, false);
    ASSERT_TRUE(headerView);
    EXPECT_EQ(headerView->y(), 0);

    decideTheRest();
    const int headerNow = details().rowForID(RowID::header(target));
    EXPECT_EQ(details().tableView()->rowAtY(details().tableView()->scrollPosition()), headerNow);
    EXPECT_EQ(details().tableView()->viewAtRow(headerNow, false), headerView);
    EXPECT_EQ(headerView->y(), 0) << "the files above grew, and the table scrolled by as much";
}

TEST_F(LazyContent, MovingOnFromTheLastFileOnScreenDecidesTheNextOne)
{
    openWithoutSettling();
    const size_t count = details().subject().files.size();
    size_t last = 0;
    while (last + 1 < count && details().decidedContentOfFile(last + 1))
        ++last;
    ASSERT_LT(last + 1, count);
    EditorSingleFileDetailsViewController* next = details().childAt(last + 1);
    ASSERT_FALSE(next->hasDecidedContent());

    EditorSingleFileDetailsViewController* lastDecided = details().childAt(last);
    EditorHunkView* from = lastDecided->hunkView(lastDecided->hunkCount() - 1);
    lastDecided->selectNeighboringHunk(true, from, false, true);
    ASSERT_TRUE(next->hasDecidedContent());
    EditorHunkView* focused = next->hunkView(0);
    EXPECT_TRUE(focused->textView()->hasFocus());
    const int row = details().rowForID(RowID::hunk(next->viewFile()->url(), focused->lineageID()));
    ASSERT_GE(row, 0);
    EXPECT_EQ(details().tableView()->viewAtRow(row, false), focused);
}

// The files kept across a refresh keep their children, so their decided content and the place scrolled to stay.
TEST_F(LazyContent, ARefreshThatDropsOrAddsFilesAmongManyKeepsTheOthersAndTheScrollPosition)
{
    openWithoutSettling();
    decideTheRest();
    const EditorFileDetailsViewController::Subject full = details().subject();
    std::map<QUrl, EditorSingleFileDetailsViewController*> before;
    for (size_t file = 0; file < full.files.size(); ++file)
        before[full.files[file].url()] = details().childAt(file);
    const QUrl target = url(path(60));
    details().scrollToFile(target);
    const auto topRow = [this] { return details().tableView()->rowAtY(details().tableView()->scrollPosition()); };
    ASSERT_EQ(topRow(), details().rowForID(RowID::header(target)));
    const int position = details().tableView()->scrollPosition();

    const auto changed = [&full](const std::function<void(std::vector<EditorViewFile>&)>& change) {
        EditorFileDetailsViewController::Subject subject = full;
        std::vector<EditorViewFile> files = full.files;
        change(files);
        subject.files = std::move(files);
        return subject;
    };
    const EditorFileDetailsViewController::Subject fewer = changed([](auto& files) { files.erase(files.begin() + 70); });
    const EditorFileDetailsViewController::Subject reordered = changed([](auto& files) { std::swap(files[65], files[75]); });
    const EditorFileDetailsViewController::Subject twice
        = changed([](auto& files) { files.insert(files.begin() + 70, EditorViewFile(files[70])); });
    const std::vector<const EditorFileDetailsViewController::Subject*> subjects {&fewer, &full, &reordered, &twice, &full};
    for (const EditorFileDetailsViewController::Subject* subject : subjects) {
        details().setSubject(*subject);
        std::vector<EditorSingleFileDetailsViewController*> files;
        for (size_t file = 0; file < subject->files.size(); ++file)
            files.push_back(details().childAt(file));
        std::set<const EditorSingleFileDetailsViewController*> distinct(files.begin(), files.end());
        EXPECT_EQ(distinct.size(), files.size()) << "each listed file has a child of its own";
        int kept = 0;
        for (size_t index = 0; index < files.size(); ++index) {
            EXPECT_EQ(files[index]->viewFile(), subject->files[index]);
            kept += before[files[index]->viewFile()->url()] == files[index] && files[index]->hasDecidedContent() ? 1 : 0;
        }
        EXPECT_GE(kept, fileCount - 1) << "every file that stayed keeps its child and its content";
        EXPECT_EQ(details().tableView()->scrollPosition(), position);
        EXPECT_EQ(topRow(), details().rowForID(RowID::header(target))) << "the file at the top stays there";
        settle();
    }
    EditorSingleFileDetailsViewController* seventieth = details().childAt(70);
    EXPECT_EQ(details().childForFile(url(path(70))), seventieth);
}

TEST_F(LazyContent, RowsScrolledIntoViewShowTheirContent)
{
    openWithoutSettling();
    QScrollBar* bar = details().tableView()->verticalScrollBar();
    for (const int position : {bar->maximum() / 3, bar->maximum() / 2, bar->maximum() / 3 + 500}) {
        bar->setValue(position);
        const std::vector<Kind> shown = kindsOnScreen();
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(std::count(shown.begin(), shown.end(), Kind::pending), 0) << "at " << position;
    }
    EXPECT_LT(decidedCount(), fileCount) << "the files between are still left for later";
}

TEST_F(LazyContent, TheLastFileReachedByEndShowsItsContent)
{
    openWithoutSettling();
    QScrollBar* bar = details().tableView()->verticalScrollBar();
    bar->setFocus();
    QTest::keyClick(bar, Qt::Key_End);
    const QUrl last = url(path(fileCount - 1));
    const int header = details().rowForID(RowID::header(last));
    ASSERT_GE(header, 0);
    EXPECT_TRUE(details().childForFile(last)->hasDecidedContent());
    EXPECT_EQ(details().rowIDs().at(size_t(header) + 1).kind, Kind::hunk);
    EXPECT_TRUE(details().tableView()->viewAtRow(header + 1, false)) << "its first hunk is on screen";
    const std::vector<Kind> shown = kindsOnScreen();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), Kind::pending), 0);
}

// End in the file list goes to the last file: the details scroll there, and the rows decided and measured there
// afterwards move the scroll position on their own, which is not the user scrolling to another file.
TEST_F(LazyContent, TheFileChosenInTheListStaysChosenWhileTheDetailsDecideTheirRows)
{
    openWithoutSettling();
    QListView* list = editor->fileOverviewViewController()->tableView();
    list->setFocus();
    list->setCurrentIndex(list->model()->index(fileCount / 2, 0));
    QTest::keyClick(list, Qt::Key_End);
    decideTheRest();
    settle();
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), fileCount - 1);
}

TEST_F(LazyContent, ClosingFreesEveryChild)
{
    openWithoutSettling();
    details().scrollToFile(url(path(40)));
    int alive = 0;
    for (size_t file = 0; file < details().subject().files.size(); ++file) {
        ++alive;
        QObject::connect(details().childAt(file), &QObject::destroyed, [&alive] { --alive; });
    }
    ASSERT_EQ(alive, fileCount);
    editor.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(alive, 0);
}

// ---- Controllers made for what is shown ----

// Deciding every file makes a controller for each in turn; those whose rows are not shown go again, and the rows on
// screen keep theirs and their views.
TEST_F(ManyChangedFiles, OnlyTheFilesShownKeepTheirControllers)
{
    openWithoutSettling();
    decideTheRest();
    settle();
    ASSERT_EQ(decidedCount(), fileCount);
    EXPECT_LT(details().madeChildren().size(), 20u);
    ASSERT_TRUE(details().madeChildAt(0));
    const std::vector<QWidget*> views = rowViewsOfFile(0);
    ASSERT_EQ(views.size(), 3u) << "its header and its two hunks are on screen";
    EXPECT_EQ(views[0], details().madeChildAt(0)->view());
    EXPECT_EQ(views[1], details().madeChildAt(0)->hunkView(0));
    EXPECT_TRUE(views[1]->isVisible());
    EXPECT_FALSE(details().madeChildAt(size_t(fileCount) / 2));
}

// A file away from the screen loses its controller but not what it decided: its content, with the same hunk rows,
// and the hunks asked for in place of its fallback.
TEST_F(ManyChangedFiles, AFileWhoseControllerWentKeepsItsContentAndItsHunksAskedFor)
{
    openWithoutSettling({700, 400}, {"zz.lock"});
    decideTheRest();
    const std::optional<size_t> lock = [&]() -> std::optional<size_t> {
        for (size_t file = 0; file < details().subject().files.size(); ++file) {
            if (details().subject().files[file].url() == url("zz.lock"))
                return file;
        }
        return std::nullopt;
    }();
    ASSERT_TRUE(lock);
    details().scrollToFile(url("zz.lock"));
    settle();
    EditorSingleFileDetailsViewController* shown = details().childAt(*lock);
    ASSERT_EQ(describe(shown->viewContent()), "noise");
    shown->forceHunkDisplay();
    settle();
    ASSERT_EQ(describe(shown->viewContent()), "hunks 2");
    const QUuid lineageID = shown->viewContent().hunks()->front().lineageID;
    const int hunkRow = details().rowForID(RowID::hunk(url("zz.lock"), lineageID));
    ASSERT_GE(hunkRow, 0);

    details().scrollToFile(url(path(0)));
    for (size_t file = 0; file < details().maximumMadeChildCount + 1; ++file)
        details().childAt(file);
    settle();
    ASSERT_FALSE(details().madeChildAt(*lock)) << "its controller went";
    ASSERT_TRUE(details().decidedContentOfFile(*lock));
    EXPECT_EQ(details().rowForID(RowID::hunk(url("zz.lock"), lineageID)), hunkRow);

    details().scrollToFile(url("zz.lock"));
    settle();
    EditorSingleFileDetailsViewController* again = details().madeChildAt(*lock);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->forceDisplayingHunks());
    ASSERT_EQ(describe(again->viewContent()), "hunks 2");
    EXPECT_EQ(again->viewContent().hunks()->front().lineageID, lineageID);
    EXPECT_EQ(details().tableView()->viewAtRow(hunkRow, false), again->hunkView(0)) << "its hunk is on screen again";
}

// Lines selected in a file keep its controller, and with it its hunk views, while the details scroll elsewhere.
TEST_F(ManyChangedFiles, SelectedLinesStayWhenTheirFileIsScrolledAway)
{
    openWithoutSettling();
    decideTheRest();
    settle();
    EditorSingleFileDetailsViewController* first = details().madeChildAt(0);
    ASSERT_TRUE(first);
    EditorHunkView* hunk = first->hunkView(0);
    hunk->setSelectedLineRange(EditorHunkView::LineRange {1, 2});
    ASSERT_TRUE(hunk->selectedLineRange());

    details().scrollToFile(url(path(fileCount / 2)));
    for (size_t file = 0; file < details().maximumMadeChildCount + 1; ++file)
        details().childAt(file);
    settle();
    ASSERT_EQ(details().madeChildAt(0), first);
    ASSERT_EQ(first->hunkView(0), hunk);
    const auto selected = hunk->selectedLineRange();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->first, 1);
    EXPECT_EQ(selected->last, 2);
    EXPECT_FALSE(details().madeChildAt(1)) << "its neighbour, with nothing selected, went";
}

// A file whose controller went, changed in a refresh, has its content decided again; the others keep theirs.
TEST_F(ManyChangedFiles, ARefreshDropsTheKeptContentOfAFileThatChanged)
{
    openWithoutSettling();
    decideTheRest();
    settle();
    const size_t changedFile = size_t(fileCount) / 2;
    ASSERT_FALSE(details().madeChildAt(changedFile));
    EditorFileDetailsViewController::Subject subject = details().subject();
    std::vector<EditorViewFile> files = subject.files;
    files[changedFile].stageStatus = EditorViewFile::StageStatus::part();
    subject.files = std::move(files);
    details().setSubject(subject);
    EXPECT_FALSE(details().decidedContentOfFile(changedFile));
    EXPECT_TRUE(details().decidedContentOfFile(changedFile - 1));
    EXPECT_TRUE(details().decidedContentOfFile(changedFile + 1));
}

// A refresh of the same list keeps the heights the rows of the files that stayed had, wherever the files moved to,
// rather than estimating every row of a long list again; a file that changed is estimated anew.
TEST_F(ManyChangedFiles, ARefreshKeepsTheRowHeightsOfTheFilesThatStayed)
{
    openWithoutSettling();
    decideTheRest();
    settle();
    std::map<std::pair<QUrl, QUuid>, qreal> heights;
    const std::vector<RowID> rowsBefore = details().rowIDs();
    for (size_t row = 0; row < rowsBefore.size(); ++row) {
        if (rowsBefore[row].kind == Kind::hunk)
            heights[{rowsBefore[row].file, rowsBefore[row].lineageID}] = details().tableView()->currentHeightOfRow(int(row));
    }
    std::set<QUrl> withChild;
    for (const EditorSingleFileDetailsViewController* child : details().madeChildren())
        withChild.insert(child->viewFile()->url());
    // Any row estimated again now comes out three times as high.
    ASSERT_TRUE(details().estimatedRowHeightToLineCountRatio());
    details().setEstimatedRowHeightToLineCountRatio(*details().estimatedRowHeightToLineCountRatio() * 3);

    EditorFileDetailsViewController::Subject subject = details().subject();
    std::vector<EditorViewFile> files = subject.files;
    const QUrl changed = files[200].url();
    files[200].stageStatus = EditorViewFile::StageStatus::part();
    std::swap(files[100], files[150]);
    files.erase(files.begin() + 50);
    subject.files = std::move(files);
    details().setSubject(subject);

    int compared = 0;
    const std::vector<RowID> rowsNow = details().rowIDs();
    for (size_t row = 0; row < rowsNow.size(); ++row) {
        const RowID& id = rowsNow[row];
        if (id.file == changed) {
            EXPECT_NE(id.kind, Kind::hunk) << "its content is decided again";
        }
        if (id.kind != Kind::hunk || withChild.count(id.file))
            continue;
        EXPECT_EQ(details().tableView()->currentHeightOfRow(int(row)), heights.at({id.file, id.lineageID})) << row;
        ++compared;
    }
    EXPECT_GT(compared, 2 * (fileCount - 30));
}

// A list built after another one may say which of its files are the same as there: the details then keep those
// files' content without comparing them, but only when that other list is the one they show.
TEST_F(ManyChangedFiles, FilesMarkedTheSameKeepTheirContentOnlyAfterTheListTheyWereComparedWith)
{
    openWithoutSettling();
    decideTheRest();
    settle();
    const auto shown = std::make_shared<const std::vector<EditorViewFile>>(details().subject().files.vector());
    const std::optional<EditorSubjectIdentifier> identifier = details().subject().editorSubjectIdentifier;
    details().setSubject({identifier, EditorViewFiles(shown)});
    ASSERT_EQ(decidedCount(), fileCount);
    const size_t changedFile = 200;
    std::vector<EditorViewFile> files = *shown;
    files[changedFile].stageStatus = EditorViewFile::StageStatus::part();
    const auto changed = std::make_shared<const std::vector<EditorViewFile>>(std::move(files));
    const auto marks = [&](const std::shared_ptr<const std::vector<EditorViewFile>>& before, bool truthfully) {
        auto same = std::make_shared<EditorViewFiles::SameAsBefore>();
        same->before = before;
        same->same.assign(changed->size(), true);
        same->same[changedFile] = !truthfully;
        return same;
    };

    // Marked all the same after another list (a copy of the one shown): the marks are not taken.
    const auto copy = std::make_shared<const std::vector<EditorViewFile>>(*shown);
    details().setSubject({identifier, EditorViewFiles(changed, nullptr, marks(copy, false))});
    EXPECT_FALSE(details().decidedContentOfFile(changedFile)) << "compared, it changed";
    EXPECT_TRUE(details().decidedContentOfFile(changedFile + 1));

    decideTheRest();
    details().setSubject({identifier, EditorViewFiles(shown)});
    decideTheRest();
    ASSERT_EQ(decidedCount(), fileCount);
    details().setSubject({identifier, EditorViewFiles(changed, nullptr, marks(shown, true))});
    EXPECT_FALSE(details().decidedContentOfFile(changedFile));
    EXPECT_EQ(decidedCount(), fileCount - 1) << "the others keep theirs";
}

// The last of many files is reached by scrolling to it: its header and hunks are on screen.
TEST_F(ManyChangedFiles, TheLastFileCanBeScrolledToAndShowsItsHunks)
{
    openWithoutSettling();
    decideTheRest();
    settle();
    const QUrl last = url(path(fileCount - 1));
    details().scrollToFile(last);
    settle();
    EditorSingleFileDetailsViewController* child = details().madeChildAt(size_t(fileCount) - 1);
    ASSERT_TRUE(child);
    const int header = details().rowForID(RowID::header(last));
    ASSERT_EQ(details().tableView()->viewAtRow(header, false), child->view());
    ASSERT_EQ(child->hunkCount(), 2);
    EXPECT_EQ(details().tableView()->viewAtRow(header + 1, false), child->hunkView(0));
    EXPECT_EQ(details().tableView()->viewAtRow(header + 2, false), child->hunkView(1));
}

// ---- Rows placed a part at a time ----

/// More files than get their rows at once.
using LongFileList = ChangedFiles<int(EditorFileDetailsViewController::filesPlacedAtOnce) + 40>;

/// The headers among the rows, by file name.
std::vector<QString> headerNames(EditorFileDetailsViewController& details)
{
    std::vector<QString> names;
    for (const RowID& id : details.rowIDs()) {
        if (id.kind == Kind::header)
            names.push_back(id.file.fileName());
    }
    return names;
}

// The first files have rows at once; the others follow on the next turns, below the row on show, which stays.
TEST_F(LongFileList, TheFirstFilesHaveRowsAtOnceAndTheOthersOnTheTurnsThatFollow)
{
    openWithoutSettling();
    EXPECT_EQ(details().placedFileCount(), EditorFileDetailsViewController::filesPlacedAtOnce);
    EXPECT_EQ(headerNames(details()).size(), EditorFileDetailsViewController::filesPlacedAtOnce);
    EXPECT_EQ(details().rowIDs().back(), RowID::bottomPadding());
    details().tableView()->scrollToY(300);
    const int shownRow = details().tableView()->rowAtY(300);
    const RowID shown = details().rowID(shownRow);

    settle();
    EXPECT_EQ(details().placedFileCount(), size_t(fileCount));
    std::vector<QString> expected;
    for (int file = 0; file < fileCount; ++file)
        expected.push_back(QString::fromUtf8(path(file)));
    EXPECT_EQ(headerNames(details()), expected);
    EXPECT_EQ(details().rowIDs().back(), RowID::bottomPadding());
    EXPECT_EQ(details().rowID(details().tableView()->rowAtY(details().tableView()->scrollPosition())), shown);
    EXPECT_EQ(details().tableView()->numberOfRows(), int(details().rowIDs().size()));
}

// The rows placed later lie one under the other, after those placed at once, before any of them is decided.
TEST_F(LongFileList, TheRowsPlacedLaterLieOneUnderTheOther)
{
    openWithoutSettling();
    details().placeFiles(size_t(fileCount));
    EditorFileDetailsTableView* table = details().tableView();
    ASSERT_EQ(table->numberOfRows(), int(details().rowIDs().size()));
    for (int row = 1; row < table->numberOfRows(); ++row)
        ASSERT_EQ(table->rectOfRow(row).top(), table->rectOfRow(row - 1).top() + table->rectOfRow(row - 1).height())
            << "row " << row;
    const int last = table->numberOfRows() - 1;
    EXPECT_EQ(table->rowAtY(table->rectOfRow(last).top()), last);
}

/// How the last file is asked for before its rows are there.
enum class LastFileReached { scrolledTo, endInTheFileList, contentDecidedFirst };

void PrintTo(LastFileReached way, std::ostream* os)
{
    static const char* const names[] = {"scrolledTo", "endInTheFileList", "contentDecidedFirst"};
    *os << names[int(way)];
}

class LongFileListLastFile : public LongFileList, public testing::WithParamInterface<LastFileReached> {};

// The last file is reached however it is asked for: its header is on screen and its hunks follow it.
TEST_P(LongFileListLastFile, IsReachedBeforeTheOthersArePlaced)
{
    openWithoutSettling();
    ASSERT_LT(details().placedFileCount(), size_t(fileCount));
    const QUrl last = url(path(fileCount - 1));
    switch (GetParam()) {
    case LastFileReached::scrolledTo:
        details().scrollToFile(last);
        break;
    case LastFileReached::endInTheFileList: {
        QListView* list = editor->fileOverviewViewController()->tableView();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_End);
        break;
    }
    case LastFileReached::contentDecidedFirst:
        // Decided while it has no rows, then scrolled to once the others are placed.
        ASSERT_TRUE(details().childAt(size_t(fileCount) - 1)->viewContent().hunks());
        settle();
        details().scrollToFile(last);
        break;
    }
    settle();
    const int header = details().rowForID(RowID::header(last));
    ASSERT_GE(header, 0);
    EditorSingleFileDetailsViewController* child = details().madeChildAt(size_t(fileCount) - 1);
    ASSERT_TRUE(child);
    EXPECT_EQ(details().tableView()->viewAtRow(header, false), child->view());
    const int top = details().tableView()->scrollPosition();
    EXPECT_GE(details().tableView()->rectOfRow(header).top(), top);
    EXPECT_LT(details().tableView()->rectOfRow(header).bottom(), top + details().tableView()->viewport()->height());
    ASSERT_EQ(child->hunkCount(), 2);
    EXPECT_EQ(details().rowIDs().at(size_t(header) + 1).kind, Kind::hunk);
    EXPECT_EQ(details().rowIDs().at(size_t(header) + 2).kind, Kind::hunk);
    EXPECT_EQ(details().rowIDs().at(size_t(header) + 3), RowID::bottomPadding());
    EXPECT_EQ(headerNames(details()).size(), size_t(fileCount));
}

INSTANTIATE_TEST_SUITE_P(Ways, LongFileListLastFile,
                         testing::Values(LastFileReached::scrolledTo, LastFileReached::endInTheFileList,
                                         LastFileReached::contentDecidedFirst),
                         [](const testing::TestParamInfo<LastFileReached>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// The keyboard walks from the last file that has rows into the first that has none yet.
TEST_F(LongFileList, TheNextChangeAfterThePlacedFilesIsInTheFileAfterThem)
{
    openWithoutSettling();
    const size_t lastPlaced = details().placedFileCount() - 1;
    details().scrollToFile(details().subject().files[lastPlaced].url());
    EditorSingleFileDetailsViewController* from = details().childAt(lastPlaced);
    ASSERT_EQ(from->hunkCount(), 2);
    from->selectNeighboringHunk(true, nullptr, false, true);
    ASSERT_EQ(from->focusedHunkView(), from->hunkView(0));
    from->selectNeighboringHunk(true, nullptr, false, true);
    ASSERT_EQ(from->focusedHunkView(), from->hunkView(1));
    from->selectNeighboringHunk(true, nullptr, false, true);
    EditorSingleFileDetailsViewController* next = details().madeChildAt(lastPlaced + 1);
    ASSERT_TRUE(next);
    ASSERT_EQ(next->hunkCount(), 2);
    EXPECT_TRUE(next->hunkView(0)->textView()->hasFocus());
    const int header = details().rowForID(RowID::header(details().subject().files[lastPlaced + 1].url()));
    ASSERT_GE(header, 0);
    EXPECT_EQ(details().tableView()->viewAtRow(header + 1, false), next->hunkView(0));
}


// ---- The idle pass near the files shown ----

/// More files after the one shown than the idle pass decides.
using FilesBeyondTheIdlePass = ChangedFiles<int(EditorFileDetailsViewController::idlyDecidedFilesAround) + 60>;

// The files far below the one shown wait until they come near; scrolled to, those near them are decided in turn.
TEST_F(FilesBeyondTheIdlePass, OnlyTheFilesNearThoseShownAreDecidedWhileIdle)
{
    constexpr int around = int(EditorFileDetailsViewController::idlyDecidedFilesAround);
    openWithoutSettling();
    for (int turn = 0; turn < 10'000 && decidedCount() < around; ++turn)
        QTest::qWait(1);
    QTest::qWait(100);
    EXPECT_EQ(decidedCount(), around);
    EXPECT_TRUE(details().decidedContentOfFile(size_t(around) - 1));
    EXPECT_FALSE(details().decidedContentOfFile(size_t(around)));
    EXPECT_FALSE(details().decidedContentOfFile(size_t(fileCount) - 1));

    details().scrollToFile(url(path(fileCount - 1)));
    decideTheRest();
    EXPECT_EQ(decidedCount(), fileCount);
    const int header = details().rowForID(RowID::header(url(path(fileCount - 1))));
    ASSERT_GE(header, 0);
    EXPECT_EQ(details().rowIDs().at(size_t(header) + 1).kind, Kind::hunk);
}

} // namespace
