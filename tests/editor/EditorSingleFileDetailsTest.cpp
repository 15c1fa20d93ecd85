/*
 * Checks what the details show for a single file: its hunks, or a message in their place, and
 * which identities and views survive a change. A test shapes a temporary repository, shows a
 * commit or the working directory, fetches the file's controller with child() and compares short
 * descriptions such as "hunks 1" or "tooLarge 10001". The tables carry a function that changes the
 * repository and answers a commit, where an empty answer selects the working directory. After a
 * click, a staging or an edit on disk, the tests let the editor settle before they read the
 * content again.
 */
#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextDocumentFragment>

#include <gtest/gtest.h>

#include <functional>

namespace {

using ViewContent = EditorSingleFileDetailsViewController::ViewContent;

// ---- The content decision ----

struct ContentCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    /// Changes the repository (one commit "base" with a.txt exists); answers the subject's commit, or empty for
    /// the working directory.
    std::function<QString(TemporaryRepository&)> prepare;
    QByteArray path;
    // Written as describe() puts it: the kind of content, followed for hunks and oversized files
    // by a count.
    QString expected;
};

// GoogleTest finds this through the argument's type and prints the name in failures; otherwise it
// would print the raw bytes of the structure.
void PrintTo(const ContentCase& testCase, std::ostream* os) { *os << testCase.name; }

class ContentDecision : public EditorFileDetailsTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ContentDecision, DecidesWhatTheFileShows)
{
    const ContentCase& testCase = GetParam();
    // Committed before the case runs, so a.txt can be modified or deleted and a case's own commit
    // has a parent to be compared with.
    repository.commitFiles("base", {{"a.txt", "1\n2\n3\n"}});
    const QString commit = testCase.prepare(repository);
    if (commit.isEmpty())
        show(EditorSubjectIdentifier::dough());
    else
        showCommit(commit);
    EXPECT_EQ(describe(child(testCase.path).viewContent()), testCase.expected);
}

// Gives the lambdas below a QString to return; a bare {} would not let the compiler deduce their
// return type.
QString noCommit() { return {}; }

// Several cases stand in pairs on either side of a rule. A project.pbxproj is noise in a commit
// but shows its hunks in the working directory, while Podfile.lock is noise there too. A file of
// 9999 lines counts as 10000 with the empty line after its last line feed and is still shown; one
// line more gives 10001 and is too large. "git add -N" makes a new file part of the diff without
// staging its content.
INSTANTIATE_TEST_SUITE_P(
    Files, ContentDecision,
    ::testing::Values(
        ContentCase {"DeletedInWorkdir", [](TemporaryRepository& r) { r.removeFile("a.txt"); return noCommit(); }, "a.txt", "deleted"},
        ContentCase {"DeletedAndWhollyStaged",
                     [](TemporaryRepository& r) { r.git({"rm", "-q", "a.txt"}); return noCommit(); }, "a.txt", "deleted"},
        ContentCase {"DeletedWithAStagedChange",
                     [](TemporaryRepository& r) {
                         // The index now differs from both HEAD and the disk. With a staged change
                         // to show, the missing file gives a hunk, unlike the two deletions above.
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
                         // The catalogue folder decides: Contents.json is noise below
                         // Assets.xcassets, while the next case has the same file name under
                         // config and shows a hunk.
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
                         // Adds the executable bit to the existing permissions and leaves the text
                         // alone, so there is a change but no hunk.
                         QFile::setPermissions(r.filePath("a.txt"), QFile::permissions(r.filePath("a.txt")) | QFile::ExeOwner);
                         return noCommit();
                     },
                     "a.txt", "empty"},
        ContentCase {"UnreadableObject",
                     [](TemporaryRepository& r) {
                         const QString commit = r.commitFiles("c", {{"a.txt", "1\n2\n3\n4\n"}});
                         const QString blob = r.git({"rev-parse", commit + ":a.txt"});
                         // For a blob named "ab12..." this removes objects/ab/12... from the
                         // repository. The base version stays readable, so it is the new side
                         // alone that fails.
                         QFile::remove(r.gitDirectory() + "/objects/" + blob.left(2) + "/" + blob.mid(2));
                         // The commit itself still exists and can be shown; the error appears when
                         // the content of a.txt is needed.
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
    // The first line is describe()'s answer. A line follows for each line of the hunks: its sign,
    // then "s" if staged or a space if not, then a space and the text.
    QString expected;
    // Compared with the tool tip of the change label, not with its text.
    QString changeLabel;
};

void PrintTo(const SubmoduleCase& testCase, std::ostream* os) { *os << testCase.name; }

class SubmoduleContent : public EditorFileDetailsTest, public ::testing::WithParamInterface<SubmoduleCase> {};

// What `git diff` shows for a submodule: one line per side naming the commit it is at.
TEST_P(SubmoduleContent, ShowsTheCommitsItNamesAndSaysItIsASubmodule)
{
    const SubmoduleCase& testCase = GetParam();
    // Two commits are needed: the submodule is added at the second, which leaves the first as
    // another place to move it to.
    TemporaryRepository inner;
    const QString first = inner.commitFiles("Inner", {{"x.txt", "x\n"}});
    const QString second = inner.commitFiles("Next", {{"x.txt", "y\n"}});
    repository.commitFiles("base", {{"a.txt", "1\n"}});
    // Git by default refuses to clone a submodule from a local path, so the file protocol is
    // allowed for this one command.
    repository.git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.path(), "sub"});
    const QString submoduleCommit = repository.commitAll("Submodule");
    const QString commit = testCase.prepare(repository, submoduleCommit, first);
    if (commit.isEmpty())
        show(EditorSubjectIdentifier::dough());
    else
        showCommit(commit);

    // The path of the submodule itself names the row; the files inside it have none of their own
    // here.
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
                    // The text is trimmed because a diff line may carry its line feed, which would
                    // break the comparison with the expected lines.
                    shown += QStringLiteral("\n") + sign + (line.staged ? "s " : "  ") + line.text.trimmed();
                }
            }
        }
    }
    QString expected = testCase.expected;
    // The commit names are known only after the inner repository has been built, so the table
    // holds placeholders that are filled in here.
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
                           // Moves only the inner checkout. The outer index still names the second
                           // commit, so the hunk goes from second to first and neither line is
                           // staged.
                           runGit(r.filePath("sub"), {"checkout", "-q", first});
                           return QString();
                       },
                       "hunks 1\n-  Subproject commit @SECOND@\n+  Subproject commit @FIRST@", "Submodule"},
        SubmoduleCase {"StagedAtAnotherCommit",
                       [](TemporaryRepository& r, const QString&, const QString& first) {
                           runGit(r.filePath("sub"), {"checkout", "-q", first});
                           // Adding the path records the commit that the submodule is now at, not
                           // its files. The same two lines as in the case above come back marked
                           // "s".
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
                           // Removes the checkout alone; the index still lists the submodule, so
                           // it counts as deleted in the working directory and shows no commit
                           // lines.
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

    // The test owns the view it is given, and the pointer deletes it at the end.
    std::unique_ptr<QWidget> fallback(lock.fallbackView());
    auto* button = fallback->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Show Anyway");
    button->click();
    // The content is read only after the click has been worked off.
    settle();
    EXPECT_EQ(describe(lock.viewContent()), "hunks 1");
    // Row 0 is the file's header, so its first hunk is row 1. The row must carry the hunk's own
    // lineage identity.
    EXPECT_EQ(details().rowIDs()[1], EditorFileDetailsViewController::RowID::hunk(url("Podfile.lock"), lock.viewContent().hunks()->front().lineageID));

    // A later change of the file keeps it shown.
    repository.writeFile("Podfile.lock", "pods\nmore pods\n");
    // The first line is staged and the second is only on disk, yet both belong to one hunk. The
    // name alone would make the file noise again, so this shows that the request outlives a new
    // diff.
    deliverChanges();
    settle();
    EXPECT_TRUE(lock.forceDisplayingHunks());
    EXPECT_EQ(describe(child("Podfile.lock").viewContent()), "hunks 1");
}

TEST_F(EditorFileDetailsTest, ATooLargeFileShowsItsLineCountAndItsHunksOnRequest)
{
    // The button groups digits by the default locale; fixing it makes "10,001" certain on any
    // machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Ten thousand lines and the empty one after the final line feed make the 10,001 on the
    // button.
    const QString commit = repository.commitFiles("big", {{"big.txt", numberedLines(10000)}});
    showCommit(commit);
    EditorSingleFileDetailsViewController& big = child("big.txt");
    std::unique_ptr<QWidget> fallback(big.fallbackView());
    EXPECT_EQ(fallback->findChild<QLabel*>("fallbackMessage")->text(), "This file is very large.");
    auto* button = fallback->findChild<QPushButton*>();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Show 10,001 Lines");
    // Must agree with the height that fallbackHeight() gives for this kind, which the table of
    // fallback messages checks.
    EXPECT_EQ(fallback->height(), 72);
    button->click();
    settle();
    EXPECT_EQ(describe(big.viewContent()), "hunks 1");
    EXPECT_EQ(details().rowIDs().size(), 3u) << "header, the hunk and the padding";
    // The default locale belongs to the whole process, so American English must not stay in force
    // for the tests that follow.
    QLocale::setDefault(QLocale::c());
}

// ---- Fallback messages ----

struct FallbackCase {
    const char* name;
    // Some kinds carry data that ends up in the text: the line count goes into the button's title,
    // and an error's text is the whole message.
    ViewContent::Fallback fallback;
    /// The delta of the file: "added", "renamed" or "" for a modification.
    const char* change;
    QString message;
    // Empty where the kind offers no button.
    QString button;
    // In the table, 72 goes with a button below the message and 48 with a message alone.
    qreal height;
    bool secondary;
};

void PrintTo(const FallbackCase& testCase, std::ostream* os) { *os << testCase.name; }

class FallbackMessages : public EditorFileDetailsTest, public ::testing::WithParamInterface<FallbackCase> {};

// The fallback comes from the table, not from the file's actual content. The file only supplies
// the kind of change, which matters for empty content: an added file says "No content", a modified
// or renamed one "No content changes".
TEST_P(FallbackMessages, TellWhyThereAreNoHunks)
{
    const FallbackCase& testCase = GetParam();
    repository.commitFiles("base", {{"old.txt", "same\n"}, {"keep.txt", "1\n"}});
    const QByteArray change = testCase.change;
    if (change == "added") {
        // An empty file that HEAD does not have, so staging it below makes it an addition.
        repository.writeFile("new.txt", "");
    } else if (change == "renamed") {
        // The content stays the same, which lets Git recognise old.txt and new.txt as one renamed
        // file.
        repository.git({"mv", "old.txt", "new.txt"});
    } else {
        // A modification needs the file in HEAD first, so it is committed empty and then given a
        // line.
        repository.commitFiles("empty", {{"new.txt", ""}});
        repository.writeFile("new.txt", "x\n");
    }
    // Stages new files as well, so that new.txt is listed in all three variants.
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
    // Nothing but the name changes, which is why the content below is "empty" although the file is
    // listed.
    repository.git({"mv", "old.txt", "new.txt"});
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& renamed = child("new.txt");
    EXPECT_EQ(describe(renamed.viewContent()), "empty");
    std::unique_ptr<QWidget> fallback(renamed.fallbackView());
    auto* message = fallback->findChild<QLabel*>("fallbackMessage");
    EXPECT_EQ(message->text(), "No content changes");
    EXPECT_TRUE(message->font().italic());
    // There are no hunks that could be shown on request, so no button is offered.
    EXPECT_EQ(fallback->findChild<QPushButton*>(), nullptr);
    renamed.view();
    // The label holds rich text; turning it into plain text compares the words without depending
    // on their formatting.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(renamed.changeLabel()->text()).toPlainText(), "Renamed (was old.txt)");
}

// ---- Hunk views ----

TEST_F(EditorFileDetailsTest, TheGutterWidensOnlyFromTenLinesOn)
{
    // The highest line number sets the width: 1 and 9 both need a single digit, while ten.txt
    // reaches two. Eight lines come with the empty one after them, so nine.txt sits just below the
    // border.
    repository.commitFiles("base", {{"nine.txt", numberedLines(8)}, {"one.txt", "x\n"}, {"ten.txt", numberedLines(10)}});
    // Eight lines; the empty line after the final line feed is the ninth.
    repository.writeFile("nine.txt", numberedLines(7) + "changed\n");
    repository.writeFile("one.txt", "y\n");
    repository.writeFile("ten.txt", numberedLines(10, "row "));
    show(EditorSubjectIdentifier::dough());
    const qreal nine = child("nine.txt").computeHunkGutterWidth();
    // The widths are compared with each other and not with fixed numbers, since they depend on the
    // font in use.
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
    // The only hunk of a one-line file touches the top and the end at once.
    EXPECT_EQ(single->fileEdges(), SequenceBoundaries::all);
    EditorSingleFileDetailsViewController& three = child("three.txt");
    ASSERT_EQ(three.hunkCount(), 3);
    EXPECT_EQ(three.hunkView(0)->fileEdges(), SequenceBoundaries::start);
    EXPECT_EQ(three.hunkView(1)->fileEdges(), SequenceBoundaries());
    EXPECT_EQ(three.hunkView(2)->fileEdges(), SequenceBoundaries::end);
    // Three hunks have the indexes 0 to 2; one past the last answers null.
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
    // A copy, because the content is decided anew below and the old identities are still needed
    // for comparison.
    const auto hunks = *twice.viewContent().hunks();
    // Makes sure the hunks really are equal; otherwise their different identities would prove
    // nothing.
    ASSERT_EQ(hunks[0].hunk.text(), hunks[1].hunk.text());
    EXPECT_NE(hunks[0].lineageID, hunks[1].lineageID);

    // Both pooled views share the text: when the content is decided again, each identity is handed out once.
    twice.hunkView(0);
    twice.hunkView(1);
    // Has the content decided again although the text is unchanged, so the new hunks must be
    // matched with the old ones. Matching by text alone could give both the same identity.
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
    // These pointers turn null if a view is deleted, so a view replaced by a new one cannot pass
    // for the old one.
    QPointer<EditorHunkView> first = file.hunkView(0), second = file.hunkView(1);
    const QUuid firstID = first->lineageID(), secondID = second->lineageID();
    // The selection is state of the view. If it is still there after the staging, the view was
    // kept and not filled afresh.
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
    // One line added and one removed in the index: the first hunk is staged and the second is not.
    EXPECT_EQ(repository.git({"diff", "--cached", "--numstat"}), "1\t1\ta.txt");

    EditorSingleFileDetailsViewController& staged = child("a.txt");
    // The file's controller is the same object, so references taken before the staging still hold.
    EXPECT_EQ(&staged, &file);
    ASSERT_EQ(staged.hunkCount(), 2);
    // Staging changes the lines' staged marks but not their text, so the hunk counts as the same
    // one.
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
    // A change of text ends the old identity, and the view goes with the identity, not with the
    // position in the file.
    EXPECT_NE(staged.hunkView(0), first.data());
    EXPECT_EQ(staged.viewContent().hunks()->at(1).lineageID, secondID);
    EXPECT_EQ(staged.hunkView(1), second.data());
}

} // namespace
