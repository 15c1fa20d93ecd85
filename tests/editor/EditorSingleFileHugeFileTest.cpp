#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/support/QtPrinters.h"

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
    QThreadPool::globalInstance()->waitForDone();
    settle();
    ASSERT_EQ(describe(huge.viewContent()), "hunks 1");
    EXPECT_EQ(huge.viewContent().hunks()->front().hunk.line(0)->text, "small\n");
}

// A commit that adds a file of 300,000 lines, shown, with its hunks asked for and being built elsewhere.
class HugeFileBuildTest : public EditorFileDetailsTest {
protected:
    static constexpr int lineCount = 300'000;

    EditorSingleFileDetailsViewController& startBuild()
    {
        showCommit(repository.commitFiles("huge", {{"huge.txt", numberedLines(lineCount)}}));
        EditorSingleFileDetailsViewController& huge = child("huge.txt");
        linesBefore = FileDeltaHunk::builtLineCount();
        huge.forceHunkDisplay();
        return huge;
    }
    qint64 linesBuilt() const { return FileDeltaHunk::builtLineCount() - linesBefore; }

    qint64 linesBefore = 0;
};

// The editor closed while the hunks are built: the build stops instead of running on for a window that is gone, so
// quitting, which waits for the worker threads, waits for nothing.
TEST_F(HugeFileBuildTest, ClosingTheEditorStopsTheBuild)
{
    EditorSingleFileDetailsViewController& huge = startBuild();
    ASSERT_EQ(describe(huge.viewContent()), "tooLarge building");

    editor->close();
    editor.reset();
    QThreadPool::globalInstance()->waitForDone();
    settle();
    EXPECT_LT(linesBuilt(), lineCount) << "the build stopped before reading every line";
}

TEST_F(HugeFileBuildTest, ABuildForAContentDroppedStopsAndTheNextOneTakesItsPlace)
{
    EditorSingleFileDetailsViewController& huge = startBuild();
    huge.forceHunkDisplay();
    ASSERT_EQ(describe(huge.viewContent()), "tooLarge building");

    EXPECT_TRUE(QTest::qWaitFor([&] { return huge.viewContent().hunks() != nullptr; }, 120'000));
    const auto& shown = huge.viewContent().hunks()->front();
    EXPECT_EQ(shown.hunk.lineCount(), lineCount) << "no end-of-file line for a file this large";
    // What the view takes was made with the hunks, off the main thread.
    EXPECT_EQ(shown.text, shown.hunk.text());
    ASSERT_NE(shown.indexedHunk, nullptr);
    EXPECT_EQ(shown.indexedHunk->hunk(), shown.hunk);
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_LT(linesBuilt(), 2 * lineCount) << "the first build stopped";
}

} // namespace
