#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileActions.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/FileButton.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTextDocumentFragment>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <new>

namespace {

using ViewContent = EditorSingleFileDetailsViewController::ViewContent;

// ---- The content decision ----

struct ContentCase {
    const char* name;
    /// Changes the repository (one commit "base" with a.txt exists); answers the subject's commit, or empty for
    /// the working directory.
    std::function<QString(TemporaryRepository&)> prepare;
    QByteArray path;
    QString expected;
};

void PrintTo(const ContentCase& testCase, std::ostream* os) { *os << testCase.name; }

class ContentDecision : public EditorFileDetailsTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ContentDecision, DecidesWhatTheFileShows)
{
    const ContentCase& testCase = GetParam();
    repository.commitFiles("base", {{"a.txt", "1\n2\n3\n"}});
    const QString commit = testCase.prepare(repository);
    if (commit.isEmpty())
        show(EditorSubjectIdentifier::dough());
    else
        showCommit(commit);
    EXPECT_EQ(describe(child(testCase.path).viewContent()), testCase.expected);
}

QString noCommit() { return {}; }

INSTANTIATE_TEST_SUITE_P(
    Files, ContentDecision,
    ::testing::Values(
        ContentCase {"DeletedInWorkdir", [](TemporaryRepository& r) { r.removeFile("a.txt"); return noCommit(); }, "a.txt", "deleted"},
        ContentCase {"DeletedAndWhollyStaged",
                     [](TemporaryRepository& r) { r.git({"rm", "-q", "a.txt"}); return noCommit(); }, "a.txt", "deleted"},
        ContentCase {"DeletedWithAStagedChange",
                     [](TemporaryRepository& r) {
                         r.writeFile("a.txt", "1\n2 staged\n3\n");
                         r.git({"add", "a.txt"});
                         r.removeFile("a.txt");
                         return noCommit();
                     },
                     "a.txt", "hunks 1"},
        ContentCase {"PbxprojInACommit",
                     [](TemporaryRepository& r) { return r.commitFiles("p", {{"App/project.pbxproj", "objects\n"}}); },
                     "App/project.pbxproj", "noise"},
        ContentCase {"PbxprojInTheWorkingDirectory",
                     [](TemporaryRepository& r) { r.writeFile("App/project.pbxproj", "objects\n"); r.git({"add", "-N", "."}); return noCommit(); },
                     "App/project.pbxproj", "hunks 1"},
        ContentCase {"PodfileLock",
                     [](TemporaryRepository& r) { r.writeFile("Podfile.lock", "pods\n"); r.git({"add", "-N", "."}); return noCommit(); },
                     "Podfile.lock", "noise"},
        ContentCase {"PackageResolved",
                     [](TemporaryRepository& r) { return r.commitFiles("p", {{"Package.resolved", "{}\n"}}); },
                     "Package.resolved", "noise"},
        ContentCase {"PackageResolvedInCapitals",
                     [](TemporaryRepository& r) { r.writeFile("PACKAGE.RESOLVED", "{}\n"); r.git({"add", "-N", "."}); return noCommit(); },
                     "PACKAGE.RESOLVED", "noise"},
        ContentCase {"AssetCatalogueContents",
                     [](TemporaryRepository& r) {
                         return r.commitFiles("icons", {{"Assets.xcassets/AppIcon.appiconset/Contents.json", "{}\n"}});
                     },
                     "Assets.xcassets/AppIcon.appiconset/Contents.json", "noise"},
        ContentCase {"ContentsJsonOutsideACatalogue",
                     [](TemporaryRepository& r) { return r.commitFiles("c", {{"config/Contents.json", "{}\n"}}); },
                     "config/Contents.json", "hunks 1"},
        ContentCase {"Binary",
                     [](TemporaryRepository& r) { return r.commitFiles("b", {{"image.bin", QByteArray("PNG\0\1\2\3", 7)}}); },
                     "image.bin", "binary"},
        ContentCase {"TenThousandLines",
                     [](TemporaryRepository& r) { return r.commitFiles("big", {{"big.txt", numberedLines(9999)}}); },
                     "big.txt", "hunks 1"},
        ContentCase {"TenThousandAndOneLines",
                     [](TemporaryRepository& r) { return r.commitFiles("big", {{"big.txt", numberedLines(10000)}}); },
                     "big.txt", "tooLarge 10001"},
        ContentCase {"ModeChangeOnly",
                     [](TemporaryRepository& r) {
                         QFile::setPermissions(r.filePath("a.txt"), QFile::permissions(r.filePath("a.txt")) | QFile::ExeOwner);
                         return noCommit();
                     },
                     "a.txt", "empty"},
        ContentCase {"UnreadableObject",
                     [](TemporaryRepository& r) {
                         const QString commit = r.commitFiles("c", {{"a.txt", "1\n2\n3\n4\n"}});
                         const QString blob = r.git({"rev-parse", commit + ":a.txt"});
                         QFile::remove(r.gitDirectory() + "/objects/" + blob.left(2) + "/" + blob.mid(2));
                         return commit;
                     },
                     "a.txt", "error"}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

// ---- Submodules ----

struct SubmoduleCase {
    const char* name;
    /// Changes the repository, whose "Submodule" commit put "sub" at the inner repository's second commit; answers
    /// the subject's commit, or empty for the working directory. In the expectation @FIRST@ and @SECOND@ name
    /// the inner repository's commits.
    std::function<QString(TemporaryRepository& outer, const QString& submoduleCommit, const QString& first)> prepare;
    QString expected;
    QString changeLabel;
};

void PrintTo(const SubmoduleCase& testCase, std::ostream* os) { *os << testCase.name; }

class SubmoduleContent : public EditorFileDetailsTest, public ::testing::WithParamInterface<SubmoduleCase> {};

// What `git diff` shows for a submodule: one line per side naming the commit it is at.
TEST_P(SubmoduleContent, ShowsTheCommitsItNamesAndSaysItIsASubmodule)
{
    const SubmoduleCase& testCase = GetParam();
    TemporaryRepository inner;
    const QString first = inner.commitFiles("Inner", {{"x.txt", "x\n"}});
    const QString second = inner.commitFiles("Next", {{"x.txt", "y\n"}});
    repository.commitFiles("base", {{"a.txt", "1\n"}});
    repository.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path(), "sub"});
    const QString submoduleCommit = repository.commitAll("Submodule");
    const QString commit = testCase.prepare(repository, submoduleCommit, first);
    if (commit.isEmpty())
        show(EditorSubjectIdentifier::dough());
    else
        showCommit(commit);

    EditorSingleFileDetailsViewController* sub = details().childForFile(url("sub"));
    ASSERT_NE(sub, nullptr);
    QString shown = describe(sub->viewContent());
    if (const auto* hunks = sub->viewContent().hunks()) {
        for (const auto& hunk : *hunks) {
            for (const auto& group : hunk.hunk.lineGroups) {
                for (const FileDeltaHunk::Line& line : group) {
                    const char* sign = line.change == FileDeltaHunk::Line::Change::deleted ? "-"
                        : line.change == FileDeltaHunk::Line::Change::added               ? "+"
                                                                                          : " ";
                    shown += QStringLiteral("\n") + sign + (line.staged ? "s " : "  ") + line.text.trimmed();
                }
            }
        }
    }
    QString expected = testCase.expected;
    expected.replace("@FIRST@", first).replace("@SECOND@", second);
    EXPECT_EQ(shown, expected);
    sub->view();
    EXPECT_EQ(sub->changeLabel()->toolTip(), testCase.changeLabel);
}

INSTANTIATE_TEST_SUITE_P(
    Submodules, SubmoduleContent,
    ::testing::Values(
        SubmoduleCase {"CheckedOutAtAnotherCommit",
                       [](TemporaryRepository& r, const QString&, const QString& first) {
                           runGit(r.filePath("sub"), {"checkout", "-q", first});
                           return QString();
                       },
                       "hunks 1\n-  Subproject commit @SECOND@\n+  Subproject commit @FIRST@", "Submodule"},
        SubmoduleCase {"StagedAtAnotherCommit",
                       [](TemporaryRepository& r, const QString&, const QString& first) {
                           runGit(r.filePath("sub"), {"checkout", "-q", first});
                           r.git({"add", "sub"});
                           return QString();
                       },
                       "hunks 1\n-s Subproject commit @SECOND@\n+s Subproject commit @FIRST@", "Submodule"},
        SubmoduleCase {"AddedInACommit",
                       [](TemporaryRepository&, const QString& submoduleCommit, const QString&) { return submoduleCommit; },
                       "hunks 1\n+s Subproject commit @SECOND@",
                       "Submodule created"},
        SubmoduleCase {"FolderDeleted",
                       [](TemporaryRepository& r, const QString&, const QString&) {
                           QDir(r.filePath("sub")).removeRecursively();
                           return QString();
                       },
                       "deleted", "Submodule deleted"}),
    [](const ::testing::TestParamInfo<SubmoduleCase>& info) { return std::string(info.param.name); });

TEST_F(EditorFileDetailsTest, TheFallbackButtonShowsTheHunksForGood)
{
    repository.commitFiles("base", {{"a.txt", "1\n"}});
    repository.writeFile("Podfile.lock", "pods\n");
    repository.git({"add", "Podfile.lock"});
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& lock = child("Podfile.lock");
    ASSERT_EQ(describe(lock.viewContent()), "noise");

    std::unique_ptr<QWidget> fallback(lock.fallbackView());
    auto* button = fallback->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Show Anyway");
    button->click();
    settle();
    EXPECT_EQ(describe(lock.viewContent()), "hunks 1");
    EXPECT_EQ(details().rowIDs()[1], EditorFileDetailsViewController::RowID::hunk(url("Podfile.lock"), lock.viewContent().hunks()->front().lineageID));

    // A later change of the file keeps it shown.
    repository.writeFile("Podfile.lock", "pods\nmore pods\n");
    deliverChanges();
    settle();
    EXPECT_TRUE(lock.forceDisplayingHunks());
    EXPECT_EQ(describe(child("Podfile.lock").viewContent()), "hunks 1");
}

TEST_F(EditorFileDetailsTest, ATooLargeFileShowsItsLineCountAndItsHunksOnRequest)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString commit = repository.commitFiles("big", {{"big.txt", numberedLines(10000)}});
    showCommit(commit);
    EditorSingleFileDetailsViewController& big = child("big.txt");
    std::unique_ptr<QWidget> fallback(big.fallbackView());
    EXPECT_EQ(fallback->findChild<QLabel*>("fallbackMessage")->text(), "This file is very large.");
    auto* button = fallback->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Show 10,001 Lines");
    EXPECT_EQ(fallback->height(), 72);
    button->click();
    settle();
    EXPECT_EQ(describe(big.viewContent()), "hunks 1");
    EXPECT_EQ(details().rowIDs().size(), 3u) << "header, the hunk and the padding";
    QLocale::setDefault(QLocale::c());
}

// ---- Huge files ----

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

// ---- Fallback messages ----

struct FallbackCase {
    const char* name;
    ViewContent::Fallback fallback;
    /// The delta of the file: "added", "renamed" or "" for a modification.
    const char* change;
    QString message;
    QString button;
    qreal height;
    bool secondary;
};

void PrintTo(const FallbackCase& testCase, std::ostream* os) { *os << testCase.name; }

class FallbackMessages : public EditorFileDetailsTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(FallbackMessages, TellWhyThereAreNoHunks)
{
    const FallbackCase& testCase = GetParam();
    repository.commitFiles("base", {{"old.txt", "same\n"}, {"keep.txt", "1\n"}});
    const QByteArray change = testCase.change;
    if (change == "added") {
        repository.writeFile("new.txt", "");
    } else if (change == "renamed") {
        repository.git({"mv", "old.txt", "new.txt"});
    } else {
        repository.commitFiles("empty", {{"new.txt", ""}});
        repository.writeFile("new.txt", "x\n");
    }
    repository.git({"add", "-A"});
    show(EditorSubjectIdentifier::dough());
    const EditorViewFile& file = *child("new.txt").viewFile();
    EXPECT_EQ(EditorSingleFileDetailsViewController::fallbackMessage(testCase.fallback, file), testCase.message);
    EXPECT_EQ(EditorSingleFileDetailsViewController::fallbackButtonTitle(testCase.fallback), testCase.button);
    EXPECT_EQ(EditorSingleFileDetailsViewController::fallbackHeight(testCase.fallback), testCase.height);
}

INSTANTIATE_TEST_SUITE_P(
    Fallbacks, FallbackMessages,
    ::testing::Values(FallbackCase {"TooLarge", ViewContent::TooLarge {12}, "", "This file is very large.", "Show 12 Lines", 72.0, false},
                      FallbackCase {"Error", ViewContent::Error {"Couldn't get diff: gone"}, "", "Couldn't get diff: gone", "", 48.0, true},
                      FallbackCase {"EmptyModified", ViewContent::Empty {}, "", "No content changes", "", 48.0, true},
                      FallbackCase {"EmptyAdded", ViewContent::Empty {}, "added", "No content", "", 48.0, true},
                      FallbackCase {"EmptyRenamed", ViewContent::Empty {}, "renamed", "No content changes", "", 48.0, true},
                      FallbackCase {"Noise", ViewContent::Noise {}, "", "This file is auto-generated.", "Show Anyway", 72.0, false},
                      FallbackCase {"Binary", ViewContent::Binary {}, "", "Binary content.", "", 48.0, false},
                      FallbackCase {"Deleted", ViewContent::Deleted {}, "", "File deleted.", "", 48.0, false}),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(EditorFileDetailsTest, ARenameWithoutContentChangeSaysSoInItsRowAndItsLabel)
{
    repository.commitFiles("base", {{"old.txt", "same\n"}});
    repository.git({"mv", "old.txt", "new.txt"});
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& renamed = child("new.txt");
    EXPECT_EQ(describe(renamed.viewContent()), "empty");
    std::unique_ptr<QWidget> fallback(renamed.fallbackView());
    auto* message = fallback->findChild<QLabel*>("fallbackMessage");
    EXPECT_EQ(message->text(), "No content changes");
    EXPECT_TRUE(message->font().italic());
    EXPECT_EQ(fallback->findChild<QPushButton*>(), nullptr);
    renamed.view();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(renamed.changeLabel()->text()).toPlainText(), "Renamed (was old.txt)");
}

// ---- The header ----

struct ChangeLabelCase {
    const char* name;
    std::function<void(TemporaryRepository&)> change;
    QByteArray path;
    QString text;
};

void PrintTo(const ChangeLabelCase& testCase, std::ostream* os) { *os << testCase.name; }

class ChangeLabels : public EditorFileDetailsTest, public ::testing::WithParamInterface<ChangeLabelCase> {};

TEST_P(ChangeLabels, TellHowTheFileChanged)
{
    const ChangeLabelCase& testCase = GetParam();
    repository.commitFiles("base", {{"a.txt", "alpha\nbeta\ngamma\ndelta\n"}, {"dir/b.txt", "one\ntwo\nthree\nfour\n"}});
    testCase.change(repository);
    repository.git({"add", "-A"});
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& file = child(testCase.path);
    EXPECT_EQ(EditorSingleFileDetailsViewController::changeDescription(*file.viewFile()).text(), testCase.text);
    file.view();
    EXPECT_EQ(QTextDocumentFragment::fromHtml(file.changeLabel()->text()).toPlainText(), testCase.text);
    EXPECT_EQ(file.changeBadgeImage()->pixmap().isNull(), testCase.text.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ChangeLabels,
    ::testing::Values(
        ChangeLabelCase {"Added", [](TemporaryRepository& r) { r.writeFile("c.txt", "new\n"); }, "c.txt", "Created"},
        ChangeLabelCase {"Deleted", [](TemporaryRepository& r) { r.removeFile("a.txt"); }, "a.txt", "Deleted"},
        ChangeLabelCase {"Modified", [](TemporaryRepository& r) { r.writeFile("a.txt", "alpha\n"); }, "a.txt", ""},
        ChangeLabelCase {"Renamed", [](TemporaryRepository& r) { r.git({"mv", "a.txt", "c.txt"}); }, "c.txt", "Renamed (was a.txt)"},
        ChangeLabelCase {"MovedOutOfTheTopFolder",
                         [](TemporaryRepository& r) { QDir(r.path()).mkpath("sub"); r.git({"mv", "a.txt", "sub/a.txt"}); },
                         "sub/a.txt", "Moved (was in /)"},
        ChangeLabelCase {"MovedFromAFolder", [](TemporaryRepository& r) { r.git({"mv", "dir/b.txt", "b.txt"}); }, "b.txt",
                         "Moved (was in /dir)"},
        ChangeLabelCase {"MovedAndRenamed",
                         [](TemporaryRepository& r) { QDir(r.path()).mkpath("sub"); r.git({"mv", "dir/b.txt", "sub/c.txt"}); },
                         "sub/c.txt", "Moved, renamed (was /dir/b.txt)"},
        ChangeLabelCase {"TypeChanged",
                         [](TemporaryRepository& r) {
                             r.removeFile("a.txt");
                             QFile::link("dir/b.txt", r.filePath("a.txt"));
                         },
                         "a.txt", "Type changed"}),
    [](const ::testing::TestParamInfo<ChangeLabelCase>& info) { return std::string(info.param.name); });

struct ConflictCase {
    GCIndexConflictStatus status;
    bool contextIsDough;
    QString description;
};

class ConflictDescriptions : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(ConflictDescriptions, NameTheSideThatLostTheFile)
{
    GCIndexConflict conflict;
    conflict.path = "f";
    conflict.status = GetParam().status;
    EXPECT_EQ(EditorSingleFileDetailsViewController::conflictDescription(EditorViewFile::StageStatus::conflicting(conflict),
                                                                         GetParam().contextIsDough),
              GetParam().description);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ConflictDescriptions,
    ::testing::Values(ConflictCase {GCIndexConflictStatus::deletedByThem, true, "Deleted in workdir, but was modified in a commit"},
                      ConflictCase {GCIndexConflictStatus::deletedByThem, false, "Deleted in this commit, but was modified in older commit"},
                      ConflictCase {GCIndexConflictStatus::deletedByUs, true, "Modified in workdir, but doesn't exist in head commit"},
                      ConflictCase {GCIndexConflictStatus::deletedByUs, false, "Modified in this commit, but doesn't exist in parent commit"},
                      ConflictCase {GCIndexConflictStatus::bothModified, true, ""},
                      ConflictCase {GCIndexConflictStatus::bothAdded, false, ""}));

TEST(ConflictDescription, IsEmptyForAFileWithoutConflict)
{
    EXPECT_EQ(EditorSingleFileDetailsViewController::conflictDescription(EditorViewFile::StageStatus::part(), true), "");
}

TEST_F(EditorFileDetailsTest, AConflictingFileShowsTheMarkAndItsDescription)
{
    commitLinearHistory();
    checkOutConflict();
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& file = child("f");
    file.view();
    EXPECT_FALSE(file.conflictImage()->isHidden());
    EXPECT_FALSE(file.conflictImage()->pixmap().isNull());
    EXPECT_EQ(file.conflictDescriptionLabel()->text(), "") << "both sides modified the file";
}

TEST_F(EditorFileDetailsTest, TheStageCheckboxStagesAPartlyStagedFileAndUnstagesAWhollyStagedOne)
{
    repository.commitFiles("base", {{"a.txt", numberedLines(30)}, {"b.txt", "b\n"}});
    QByteArray partly = numberedLines(30);
    partly.replace("line 2\n", "line two\n");
    repository.writeFile("a.txt", partly);
    repository.git({"add", "a.txt"});
    partly.replace("line 28\n", "line twenty-eight\n");
    repository.writeFile("a.txt", partly);
    repository.writeFile("b.txt", "bee\n");
    repository.git({"add", "b.txt"});
    show(EditorSubjectIdentifier::dough());

    QCheckBox* aBox = child("a.txt").stageCheckbox();
    EXPECT_EQ(aBox->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(child("b.txt").stageCheckbox()->checkState(), Qt::Checked);
    aBox->click();
    endTurn();
    settle();
    EXPECT_EQ(repository.git({"diff", "--name-only"}), "") << "a.txt is staged whole";
    child("b.txt").stageCheckbox()->click();
    endTurn();
    settle();
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "a.txt");
    EXPECT_EQ(child("a.txt").stageCheckbox()->checkState(), Qt::Checked);
}

TEST_F(EditorFileDetailsTest, ACommitHidesTheStageCheckboxes)
{
    const QString commit = repository.commitFiles("base", {{"a.txt", "a\n"}});
    showCommit(commit);
    EXPECT_TRUE(child("a.txt").stageCheckbox()->isHidden());
}

// ---- The file button ----

TEST_F(EditorFileDetailsTest, TheFileButtonShowsTheFolderSubduedAndTheName)
{
    repository.commitFiles("base", {{"top.txt", "1\n"}, {"src/lib/deep.c", "1\n"}});
    repository.writeFile("top.txt", "2\n");
    repository.writeFile("src/lib/deep.c", "2\n");
    show(EditorSubjectIdentifier::dough());
    FileButton* top = child("top.txt").fileButton();
    EXPECT_EQ(top->pathText(), "top.txt");
    EXPECT_EQ(top->folderLength(), 0);
    FileButton* deep = child("src/lib/deep.c").fileButton();
    EXPECT_EQ(deep->pathText(), "src/lib/deep.c");
    EXPECT_EQ(deep->folderLength(), QString("src/lib/").size());
    EXPECT_TRUE(deep->pathLabel()->text().contains("src/lib/</span>deep.c"));
}

TEST(FileButton, AsksForTheIconOnlyWhenTheFileChanges)
{
    FileButton button;
    int asked = 0;
    button.iconForFile = [&asked](const QUrl&) {
        ++asked;
        return QIcon();
    };
    button.fileURL = QUrl::fromLocalFile("/work/a.txt");
    button.baseURL = QUrl::fromLocalFile("/work/");
    button.updateContents();
    button.updateContents();
    EXPECT_EQ(asked, 1);
    button.fileURL = QUrl::fromLocalFile("/work/b.txt");
    button.updateContents();
    EXPECT_EQ(asked, 2);

    button.fileURL.reset();
    button.updateContents();
    EXPECT_EQ(button.pathText(), "");
    EXPECT_TRUE(button.iconImage()->pixmap().isNull());
}

TEST(FileButton, SaysItsMenuIsOpenWhileItIs)
{
    FileButton button;
    QMenu menu;
    menu.addAction("Open");
    button.setActionMenu(&menu);
    std::optional<bool> openWhileShown;
    QTimer::singleShot(0, &menu, [&] {
        openWhileShown = button.isMenuOpen();
        menu.close();
    });
    button.showActionMenu();
    EXPECT_EQ(openWhileShown, true);
    EXPECT_FALSE(button.isMenuOpen());
}

TEST(FileButton, DeletedWhileItsMenuIsOpenIsNotTouchedWhenTheMenuCloses)
{
    // The button lives in storage of the test's own, so that a write to it after its end shows.
    alignas(FileButton) std::array<unsigned char, sizeof(FileButton)> storage;
    auto* button = new (storage.data()) FileButton;
    QMenu menu;
    menu.addAction("Open");
    button->setActionMenu(&menu);
    constexpr unsigned char freed = 0xA5;
    QTimer::singleShot(0, &menu, [&] {
        // What a working-directory change that removes the file does to its button while the menu is open.
        button->~FileButton();
        storage.fill(freed);
        menu.close();
    });
    button->showActionMenu();
    EXPECT_TRUE(std::all_of(storage.begin(), storage.end(), [](unsigned char byte) { return byte == freed; }));
}

TEST_F(EditorFileDetailsTest, TheFileButtonOffersTheFileActions)
{
    repository.commitFiles("base", {{"a.txt", "1\n"}});
    repository.writeFile("a.txt", "2\n");
    show(EditorSubjectIdentifier::dough());
    QMenu* menu = child("a.txt").fileButton()->actionMenu();
    ASSERT_NE(menu, nullptr);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles, QStringList({"Open", "Diff in Difftool", "Show in File Manager", "-", "Copy Path", "-", "Discard Unstaged Changes\u2026"}));
}

TEST_F(EditorFileDetailsTest, TheHeaderMenuActsOnItsFileWhateverTheOverviewSelects)
{
    repository.commitFiles("base", {{"a.txt", "1\n"}, {"b.txt", "1\n"}});
    repository.writeFile("a.txt", "2\n");
    repository.writeFile("b.txt", "2\n");
    show(EditorSubjectIdentifier::dough());
    editor->fileOverviewViewController()->tableView()->selectAll();
    QString copied;
    editor->fileActions().desktop.setClipboardText = [&copied](const QString& text) { copied = text; };
    FileButton* button = child("b.txt").fileButton();
    QMenu* menu = button->actionMenu();
    QTimer::singleShot(0, menu, [menu] {
        for (QAction* action : menu->actions()) {
            if (action->text().startsWith("Copy Path")) {
                EXPECT_EQ(action->text(), "Copy Path") << "one file";
                action->trigger();
            }
        }
        menu->close();
    });
    button->showActionMenu();
    EXPECT_EQ(copied, url("b.txt").toLocalFile());
}

// ---- Hunk views ----

TEST_F(EditorFileDetailsTest, TheGutterWidensOnlyFromTenLinesOn)
{
    repository.commitFiles("base", {{"nine.txt", numberedLines(8)}, {"one.txt", "x\n"}, {"ten.txt", numberedLines(10)}});
    // Eight lines; the empty line after the final line feed is the ninth.
    repository.writeFile("nine.txt", numberedLines(7) + "changed\n");
    repository.writeFile("one.txt", "y\n");
    repository.writeFile("ten.txt", numberedLines(10, "row "));
    show(EditorSubjectIdentifier::dough());
    const qreal nine = child("nine.txt").computeHunkGutterWidth();
    EXPECT_EQ(child("one.txt").computeHunkGutterWidth(), nine);
    EXPECT_GT(child("ten.txt").computeHunkGutterWidth(), nine);
}

TEST_F(EditorFileDetailsTest, HunksKnowTheEdgesOfTheirFile)
{
    QByteArray text = numberedLines(40);
    repository.commitFiles("base", {{"one.txt", "a\n"}, {"three.txt", text}});
    repository.writeFile("one.txt", "b\n");
    text.replace("line 2\n", "line II\n").replace("line 20\n", "line XX\n").replace("line 38\n", "line XXXVIII\n");
    repository.writeFile("three.txt", text);
    show(EditorSubjectIdentifier::dough());
    EditorHunkView* single = child("one.txt").hunkView(0);
    EXPECT_EQ(single->fileEdges(), SequenceBoundaries::all);
    EditorSingleFileDetailsViewController& three = child("three.txt");
    ASSERT_EQ(three.hunkCount(), 3);
    EXPECT_EQ(three.hunkView(0)->fileEdges(), SequenceBoundaries::start);
    EXPECT_EQ(three.hunkView(1)->fileEdges(), SequenceBoundaries());
    EXPECT_EQ(three.hunkView(2)->fileEdges(), SequenceBoundaries::end);
    EXPECT_EQ(three.hunkView(3), nullptr);
}

TEST_F(EditorFileDetailsTest, IdenticalHunksGetTheirOwnIdentities)
{
    QByteArray text = "a\nb\nc\nd\nx\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\na\nb\nc\nd\nx\ne\nf\ng\nh\n";
    repository.commitFiles("base", {{"twice.txt", text}});
    text.replace("x\n", "y\n");
    repository.writeFile("twice.txt", text);
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& twice = child("twice.txt");
    ASSERT_EQ(twice.hunkCount(), 2);
    const auto hunks = *twice.viewContent().hunks();
    ASSERT_EQ(hunks[0].hunk.text(), hunks[1].hunk.text());
    EXPECT_NE(hunks[0].lineageID, hunks[1].lineageID);

    // Both pooled views share the text: when the content is decided again, each identity is handed out once.
    twice.hunkView(0);
    twice.hunkView(1);
    twice.forceHunkDisplay();
    settle();
    const auto& again = *twice.viewContent().hunks();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].lineageID, hunks[0].lineageID);
    EXPECT_EQ(again[1].lineageID, hunks[1].lineageID);
}

TEST_F(EditorFileDetailsTest, StagingKeepsEachHunkInItsViewAndAnEditedHunkGetsANewOne)
{
    QByteArray text = numberedLines(40);
    repository.commitFiles("base", {{"a.txt", text}});
    text.replace("line 3\n", "line three\n").replace("line 30\n", "line thirty\n");
    repository.writeFile("a.txt", text);
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& file = child("a.txt");
    ASSERT_EQ(file.hunkCount(), 2);
    QPointer<EditorHunkView> first = file.hunkView(0), second = file.hunkView(1);
    const QUuid firstID = first->lineageID(), secondID = second->lineageID();
    second->setSelectedLineRange(EditorHunkView::LineRange {1, 1});

    std::vector<FileDeltaHunk::Line> changed;
    for (const auto& lines : first->hunk()->hunk().lineGroups) {
        for (const auto& line : lines) {
            if (line.change != FileDeltaHunk::Line::Change::none)
                changed.push_back(line);
        }
    }
    first->onSetLinesStaged(changed, true);
    endTurn();
    settle();
    EXPECT_EQ(repository.git({"diff", "--cached", "--numstat"}), "1\t1\ta.txt");

    EditorSingleFileDetailsViewController& staged = child("a.txt");
    EXPECT_EQ(&staged, &file);
    ASSERT_EQ(staged.hunkCount(), 2);
    EXPECT_EQ(staged.viewContent().hunks()->at(0).lineageID, firstID);
    EXPECT_EQ(staged.viewContent().hunks()->at(1).lineageID, secondID);
    EXPECT_EQ(staged.hunkView(0), first.data()) << "the staged hunk stays in its view";
    EXPECT_TRUE(first->hunk()->hunk().lineGroups[1].front().staged);
    EXPECT_EQ(staged.hunkView(1), second.data());
    EXPECT_EQ(second->selectedLineRange(), (EditorHunkView::LineRange {1, 1})) << "and keeps its selection";

    // Editing the first hunk's text gives it a new identity and view; the second keeps its own.
    text.replace("line 4\n", "line four\n");
    repository.writeFile("a.txt", text);
    deliverChanges();
    settle();
    ASSERT_EQ(staged.hunkCount(), 2);
    EXPECT_NE(staged.viewContent().hunks()->at(0).lineageID, firstID);
    EXPECT_NE(staged.hunkView(0), first.data());
    EXPECT_EQ(staged.viewContent().hunks()->at(1).lineageID, secondID);
    EXPECT_EQ(staged.hunkView(1), second.data());
}

} // namespace
