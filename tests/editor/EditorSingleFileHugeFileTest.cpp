#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileDetailsTableView.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "repository/WorkerThread.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

namespace {

QString noCommit() { return {}; }

/// `count` lines of `width` bytes each.
QByteArray wideLines(int count, int width)
{
    QByteArray text;
    for (int line = 0; line < count; ++line)
        text += QByteArray(width - 1, 'x') + '\n';
    return text;
}

struct HugeFileCase {
    const char* name;
    /// Changes the repository (one commit "base" with long.txt exists); answers the subject's commit, or empty for
    /// the working directory.
    std::function<QString(TemporaryRepository&)> prepare;
    QByteArray path;
    QString expected;
};

void PrintTo(const HugeFileCase& testCase, std::ostream* os) { *os << testCase.name; }

class HugeFiles : public EditorFileDetailsTest, public ::testing::WithParamInterface<HugeFileCase> {};

TEST_P(HugeFiles, AreToldTooLargeBeforeAnyHunkIsBuilt)
{
    const HugeFileCase& testCase = GetParam();
    repository.commitFiles("base", {{"long.txt", numberedLines(12'000)}});
    const QString commit = testCase.prepare(repository);
    const qint64 builtBefore = FileDeltaHunk::builtLineCount();
    if (commit.isEmpty())
        show(EditorSubjectIdentifier::dough());
    else
        showCommit(commit);
    settle();
    EXPECT_EQ(describe(child(testCase.path).viewContent()), testCase.expected);
    if (testCase.expected == "tooLarge") {
        EXPECT_EQ(FileDeltaHunk::builtLineCount(), builtBefore);
        std::unique_ptr<QWidget> fallback(child(testCase.path).fallbackView());
        EXPECT_EQ(fallback->findChild<QLabel*>("fallbackMessage")->text(), "This file is very large.");
        EXPECT_EQ(fallback->findChild<QPushButton*>()->text(), "Show Anyway");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, HugeFiles,
    ::testing::Values(
        HugeFileCase {"CommitAddsAFileOverTheByteLimit",
                      [](TemporaryRepository& r) { return r.commitFiles("huge", {{"huge.txt", wideLines(40, 120'000)}}); },
                      "huge.txt", "tooLarge"},
        HugeFileCase {"CommitAddsAFileOverTheLineLimit",
                      [](TemporaryRepository& r) { return r.commitFiles("huge", {{"huge.txt", numberedLines(20'000)}}); },
                      "huge.txt", "tooLarge"},
        HugeFileCase {"CommitRewritesALongFile",
                      [](TemporaryRepository& r) { return r.commitFiles("rewrite", {{"long.txt", numberedLines(12'000, "new ")}}); },
                      "long.txt", "tooLarge"},
        HugeFileCase {"StagedFileOverTheLineLimit",
                      [](TemporaryRepository& r) {
                          r.writeFile("huge.txt", numberedLines(20'000));
                          r.git({"add", "huge.txt"});
                          return noCommit();
                      },
                      "huge.txt", "tooLarge"},
        HugeFileCase {"WorkingDirectoryFileOverTheByteLimit",
                      [](TemporaryRepository& r) {
                          r.writeFile("long.txt", wideLines(40, 120'000));
                          return noCommit();
                      },
                      "long.txt", "tooLarge"},
        // Only the changed lines and their context are shown: a long file is not too large for a small change.
        HugeFileCase {"CommitChangesOneLineOfALongFile",
                      [](TemporaryRepository& r) {
                          return r.commitFiles("one", {{"long.txt", QByteArray(numberedLines(12'000)).replace("line 600\n", "line six hundred\n")}});
                      },
                      "long.txt", "hunks 1"}),
    [](const ::testing::TestParamInfo<HugeFileCase>& info) { return std::string(info.param.name); });

// A working directory with a long file changed every seven lines: its diff is long to make, and is made off the main
// thread, while the window goes on; the small file beside it is decided at once.
TEST_F(EditorFileDetailsTest, ALargeFilesDiffIsMadeOnAWorkerThread)
{
    repository.commitFiles("base", {{"long.txt", numberedLines(50'000)}, {"small.txt", "small\n"}});
    repository.writeFile("long.txt", numberedLinesWithEverySeventhChanged(50'000));
    repository.writeFile("small.txt", "smaller\n");
    showDoughForOneTurn();
    EditorSingleFileDetailsViewController& large = child("long.txt");
    EXPECT_FALSE(large.hasDecidedContent()) << "decided on the main thread";
    EXPECT_TRUE(large.isDecidingContent());
    EXPECT_EQ(describe(child("small.txt").viewContent()), "hunks 1");
    EXPECT_EQ(details().rowIDs()[1], EditorFileDetailsViewController::RowID::pending(url("long.txt")));

    settle();
    EXPECT_EQ(describe(large.viewContent()), "tooLarge");
    EXPECT_EQ(details().rowIDs()[1], EditorFileDetailsViewController::RowID::fallback(url("long.txt")));
}

struct LargeNeighbourCase {
    const char* name;
    /// The large file's new text.
    std::function<QByteArray()> changed;
    /// The file and hunk that end up with the focus, as "file index".
    QString focused;
};

void PrintTo(const LargeNeighbourCase& testCase, std::ostream* os) { *os << testCase.name; }

class LargeNeighbour : public EditorFileDetailsTest, public ::testing::WithParamInterface<LargeNeighbourCase> {};

// The focus moving from a small file into a large one not decided yet: the large file's diff is made on a worker
// thread while the window goes on, and the focus lands where the content says once it is there.
TEST_P(LargeNeighbour, TheFocusWaitsForItsContentFromAWorkerThread)
{
    repository.commitFiles("base", {{"a.txt", "one\ntwo\n"}, {"b.txt", numberedLines(50'000)}, {"c.txt", "one\ntwo\n"}});
    repository.writeFile("a.txt", "one\n2\n");
    repository.writeFile("b.txt", GetParam().changed());
    repository.writeFile("c.txt", "one\n2\n");
    showDoughForOneTurn();
    EditorSingleFileDetailsViewController& large = child("b.txt");
    ASSERT_FALSE(large.hasDecidedContent());
    ASSERT_TRUE(details().becomeFirstResponder(EventAffordance::keyboard));
    ASSERT_TRUE(child("a.txt").hunkView(0)->textView()->hasFocus());

    child("a.txt").selectNeighboringHunk(true, nullptr, false, true);
    EXPECT_FALSE(large.hasDecidedContent()) << "decided on the main thread";
    EXPECT_TRUE(large.isDecidingContent());

    ASSERT_TRUE(QTest::qWaitFor([&] { return large.hasDecidedContent(); }, 60'000));
    settle();
    QString focused = QStringLiteral("none");
    for (const char* path : {"a.txt", "b.txt", "c.txt"}) {
        EditorSingleFileDetailsViewController& file = child(path);
        for (int index = 0; index < file.hunkCount(); ++index) {
            if (file.hunkView(index)->textView()->hasFocus())
                focused = QStringLiteral("%1 %2").arg(path).arg(index);
        }
    }
    EXPECT_EQ(focused, GetParam().focused);
}

INSTANTIATE_TEST_SUITE_P(
    Files, LargeNeighbour,
    ::testing::Values(
        LargeNeighbourCase {"ShownFile", [] { return numberedLines(50'000).replace("line 600\n", "line six hundred\n"); }, "b.txt 0"},
        // A file too large to show has no hunk to stop at: the focus goes on to the next file.
        LargeNeighbourCase {"TooLargeFile", [] { return numberedLinesWithEverySeventhChanged(50'000); }, "c.txt 0"}),
    [](const ::testing::TestParamInfo<LargeNeighbourCase>& info) { return std::string(info.param.name); });

// A line of 200,000 characters takes a while to settle into its rows: such a file is shown only when asked for.
TEST_F(EditorFileDetailsTest, ALineTooLongToLayOutIsShownOnlyWhenAskedFor)
{
    const QByteArray line(200'000, 'x');
    repository.commitFiles("base", {{"line.txt", line}});
    const QString commit = repository.commitFiles("change", {{"line.txt", QByteArray(line).insert(100'000, "changed")}});
    showCommit(commit);
    EditorSingleFileDetailsViewController& file = child("line.txt");
    ASSERT_EQ(describe(file.viewContent()), "tooLarge");
    std::unique_ptr<QWidget> fallback(file.fallbackView());
    EXPECT_EQ(fallback->findChild<QLabel*>("fallbackMessage")->text(), "This file is very large.");
    EXPECT_EQ(fallback->findChild<QPushButton*>()->text(), "Show Anyway");

    file.forceHunkDisplay();
    settle();
    EXPECT_EQ(describe(file.viewContent()), "hunks 1");
}

TEST_F(EditorFileDetailsTest, ShowAnywayBuildsAHugeFilesHunksOnAWorkerThread)
{
    const QString commit = repository.commitFiles("huge", {{"huge.txt", numberedLines(10'001)}});
    showCommit(commit);
    EditorSingleFileDetailsViewController& huge = child("huge.txt");
    ASSERT_EQ(describe(huge.viewContent()), "tooLarge");

    huge.forceHunkDisplay();
    // The main thread goes on at once; the hunks arrive through its event loop.
    EXPECT_EQ(describe(huge.viewContent()), "tooLarge building");
    std::unique_ptr<QWidget> waiting(huge.fallbackView());
    auto* button = waiting->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Loading…");
    EXPECT_FALSE(button->isEnabled());

    EXPECT_TRUE(QTest::qWaitFor([&] { return huge.viewContent().hunks() != nullptr; }, 60'000));
    ASSERT_EQ(describe(huge.viewContent()), "hunks 1");
    const FileDeltaHunk& hunk = huge.viewContent().hunks()->front().hunk;
    EXPECT_EQ(hunk.lineCount(), 10'002) << "every line and the one after the final line feed";
    EXPECT_EQ(hunk.line(0)->text, "line 1\n");
    settle();
    EXPECT_EQ(details().rowIDs()[1], EditorFileDetailsViewController::RowID::hunk(url("huge.txt"), huge.viewContent().hunks()->front().lineageID));
}

TEST_F(EditorFileDetailsTest, HunksBuiltForAFileNoLongerShownAreLeftOut)
{
    const QString commit = repository.commitFiles("huge", {{"huge.txt", numberedLines(10'001)}, {"small.txt", "small\n"}});
    showCommit(commit);
    EditorSingleFileDetailsViewController& huge = child("huge.txt");
    const EditorViewFile small = *child("small.txt").viewFile();
    huge.forceHunkDisplay();
    ASSERT_EQ(describe(huge.viewContent()), "tooLarge building");

    huge.setViewFile(small);
    waitForAbandonableWork();
    settle();
    ASSERT_EQ(describe(huge.viewContent()), "hunks 1");
    EXPECT_EQ(huge.viewContent().hunks()->front().hunk.line(0)->text, "small\n");
}

struct LongHunkCase {
    const char* name;
    int lineCount;
};

void PrintTo(const LongHunkCase& testCase, std::ostream* os) { *os << testCase.name; }

class LongHunk : public EditorFileDetailsTest, public ::testing::WithParamInterface<LongHunkCase> {};

// A hunk too long to be laid out for its row height is laid out lazily where it is shown; its row follows the text's
// height as it settles, so the hunk can be scrolled to its last line.
TEST_P(LongHunk, ALongHunkCanBeScrolledToItsLastLine)
{
    const int lineCount = GetParam().lineCount;
    // Lines that wrap, so that the text is taller than lines counted at one row each.
    const QString commit = repository.commitFiles("long", {{"long.txt", wideLines(lineCount, 300)}});
    showCommit(commit);
    EditorSingleFileDetailsViewController& file = child("long.txt");
    ASSERT_EQ(describe(file.viewContent()), "hunks 1");
    EditorFileDetailsTableView& table = *details().tableView();
    EditorHunkView* view = file.hunkView(0);
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->textView()->isLayoutComplete()) << "laid out whole on the main thread when shown";

    table.scrollToY(int(table.contentHeight()));
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->textView()->isLayoutComplete(); }, 60'000));
    settle();
    table.scrollToY(int(table.contentHeight()));
    settle();

    EditorHunkTextView& text = *view->textView();
    const int last = text.lineCount() - 1;
    const auto info = text.lineInfo(last, true);
    ASSERT_TRUE(info.has_value());
    const QRectF lastLine = info->approximateRect.translated(text.mapTo(table.viewport(), QPoint()));
    EXPECT_TRUE(QRectF(table.viewport()->rect()).contains(lastLine))
        << "last line at " << lastLine.top() << " in a viewport of " << table.viewport()->height();
    EXPECT_EQ(view->height(), view->heightForWidth(view->width())) << "the row is as tall as its text";
}

INSTANTIATE_TEST_SUITE_P(
    Hunks, LongHunk,
    ::testing::Values(LongHunkCase {"MoreLinesThanAreLaidOutAtOnce", EditorHunkTextView::eagerlyLaidOutLineCount + 1'000},
                      // Few enough lines, but wrapped over so many rows that laying them out whole takes too long.
                      LongHunkCase {"FewerLinesOfManyRows", EditorHunkTextView::eagerlyLaidOutLineCount - 10}),
    [](const ::testing::TestParamInfo<LongHunkCase>& info) { return std::string(info.param.name); });

// A commit that rewrites every line of a file of 150,000 lines, shown, with its hunks asked for and being built
// elsewhere. libgit2's diff of the two versions cannot be stopped once begun.
class HugeFileBuildTest : public EditorFileDetailsTest {
protected:
    static constexpr int lineCount = 150'000;
    /// The rewrite's hunk: every old line deleted, every new one added.
    static constexpr int hunkLineCount = 2 * lineCount;

    EditorSingleFileDetailsViewController& startBuild()
    {
        repository.commitFiles("huge", {{"huge.txt", numberedLines(lineCount)}});
        showCommit(repository.commitFiles("rewrite", {{"huge.txt", numberedLines(lineCount, "new ")}}));
        EditorSingleFileDetailsViewController& huge = child("huge.txt");
        linesBefore = FileDeltaHunk::builtLineCount();
        huge.forceHunkDisplay();
        return huge;
    }
    qint64 linesBuilt() const { return FileDeltaHunk::builtLineCount() - linesBefore; }

    void TearDown() override
    {
        editor.reset();
        waitForAbandonableWork();
        EditorFileDetailsTest::TearDown();
    }

    qint64 linesBefore = 0;
};

// Quitting waits for the threads of the global pool: the build keeps none of them, so the program ends while libgit2
// is still diffing.
TEST_F(HugeFileBuildTest, TheBuildKeepsNoThreadThatQuittingWaitsFor)
{
    EditorSingleFileDetailsViewController& huge = startBuild();
    ASSERT_EQ(describe(huge.viewContent()), "tooLarge building");
    EXPECT_GT(abandonableWorkCount(), 0);
    // Whatever else the opening left on the global pool ends by itself; the build does not hold it.
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(10'000));
}

// The editor closed while the hunks are built: the build stops instead of running on for a window that is gone.
TEST_F(HugeFileBuildTest, ClosingTheEditorStopsTheBuild)
{
    EditorSingleFileDetailsViewController& huge = startBuild();
    ASSERT_EQ(describe(huge.viewContent()), "tooLarge building");

    editor->close();
    editor.reset();
    waitForAbandonableWork();
    settle();
    EXPECT_LT(linesBuilt(), hunkLineCount) << "the build stopped before reading every line";
}

TEST_F(HugeFileBuildTest, ABuildForAContentDroppedStopsAndTheNextOneTakesItsPlace)
{
    EditorSingleFileDetailsViewController& huge = startBuild();
    huge.forceHunkDisplay();
    ASSERT_EQ(describe(huge.viewContent()), "tooLarge building");

    EXPECT_TRUE(QTest::qWaitFor([&] { return huge.viewContent().hunks() != nullptr; }, 120'000));
    const auto& shown = huge.viewContent().hunks()->front();
    EXPECT_EQ(shown.hunk.lineCount(), hunkLineCount) << "no end-of-file line for a file this large";
    // What the view takes was made with the hunks, off the main thread.
    EXPECT_EQ(shown.text, shown.hunk.text());
    ASSERT_NE(shown.indexedHunk, nullptr);
    EXPECT_EQ(shown.indexedHunk->hunk(), shown.hunk);
    waitForAbandonableWork();
    EXPECT_LT(linesBuilt(), 2 * hunkLineCount) << "the first build stopped";
}

} // namespace
