/*
 * Checks what the header above a single file's details tells and does: its change label and badge,
 * conflict text, stage checkbox and file button with its menu. The fixture-based tests follow one
 * path: arrange a real git repository, show the working directory or a commit in the editor, then
 * fetch a file's controller by path and read its widgets. Clicks reach git later, so those tests
 * end the turn and settle before asking git for the result. The button tests without a fixture
 * drive a bare FileButton, and menu tests act from a zero timer because showing the menu holds the
 * caller until it closes.
 */
#include "tests/editor/EditorFileDetailsTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileActions.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/FileButton.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTextDocumentFragment>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <new>

namespace {

// ---- The header ----

struct ChangeLabelCase {
    const char* name;
    // Runs after the base commit and before everything is staged, so it may leave its edits
    // unstaged.
    std::function<void(TemporaryRepository&)> change;
    // Where the file is found after the change: the new path for a move, the old one for a
    // deletion.
    QByteArray path;
    QString text;
};

// GoogleTest finds this by its name and prints the case's name on failure instead of the raw bytes
// of the struct.
void PrintTo(const ChangeLabelCase& testCase, std::ostream* os) { *os << testCase.name; }

// Each case gets a fixture object of its own, so one case's change is not seen by the next.
class ChangeLabels : public EditorFileDetailsTest, public ::testing::WithParamInterface<ChangeLabelCase> {};

TEST_P(ChangeLabels, TellHowTheFileChanged)
{
    const ChangeLabelCase& testCase = GetParam();
    // The two files have different text, so a moved file matches only one old path.
    repository.commitFiles("base", {{"a.txt", "alpha\nbeta\ngamma\ndelta\n"}, {"dir/b.txt", "one\ntwo\nthree\nfour\n"}});
    testCase.change(repository);
    // Cases that only write or remove files reach the index here; git mv has already staged its
    // own.
    repository.git({"add", "-A"});
    show(EditorSubjectIdentifier::dough());
    EditorSingleFileDetailsViewController& file = child(testCase.path);
    EXPECT_EQ(EditorSingleFileDetailsViewController::changeDescription(*file.viewFile()).text(), testCase.text);
    file.view();
    // The label holds rich text, so its markup is dropped before comparing with the plain
    // description.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(file.changeLabel()->text()).toPlainText(), testCase.text);
    // Badge and text go together: a plain modification has an empty text and no badge.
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
                             // The link cannot be created while a file of that name exists, so the
                             // file goes first. The path then stays the same while its type turns
                             // from regular file to symbolic link.
                             r.removeFile("a.txt");
                             QFile::link("dir/b.txt", r.filePath("a.txt"));
                         },
                         "a.txt", "Type changed"}),
    [](const ::testing::TestParamInfo<ChangeLabelCase>& info) { return std::string(info.param.name); });

struct ConflictCase {
    GCIndexConflictStatus status;
    // Picks the wording: for deletedByThem, true gives "Deleted in workdir…" and false gives
    // "Deleted in this commit…".
    bool contextIsDough;
    QString description;
};

class ConflictDescriptions : public ::testing::TestWithParam<ConflictCase> {};

// Only the two deleted-by statuses yield a text here; when both sides modified or added the file,
// the description is empty.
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

// The mark does not depend on the text: a conflict with an empty description still shows its
// image.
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
    // Compares the working directory with the index, so an empty answer means nothing is left
    // unstaged in either file.
    EXPECT_EQ(repository.git({"diff", "--name-only"}), "") << "a.txt is staged whole";
    child("b.txt").stageCheckbox()->click();
    endTurn();
    settle();
    // b.txt was wholly staged, so its click took it out of the index, and a.txt alone remains.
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
    // The folder part counts its trailing slash: 8 characters for "src/lib/". A file at the top
    // has length 0.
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
    // Setting the URLs alone is not enough; updateContents applies them. The second call sees the
    // same file and must not ask for the icon again.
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
    // Stays empty if the timer never runs, which the comparison with true then reports as a
    // failure.
    std::optional<bool> openWhileShown;
    // Fires inside the menu's own event loop. Closing the menu there is what lets showActionMenu
    // return.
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
    // Built in place, so it is ended by an explicit destructor call and never by delete.
    auto* button = new (storage.data()) FileButton;
    QMenu menu;
    menu.addAction("Open");
    button->setActionMenu(&menu);
    constexpr unsigned char freed = 0xA5;
    // Runs while showActionMenu is still on the stack, so whatever that method does after the menu
    // closes happens with its button already gone.
    QTimer::singleShot(0, &menu, [&] {
        // What a working-directory change that removes the file does to its button while the menu is open.
        button->~FileButton();
        storage.fill(freed);
        menu.close();
    });
    button->showActionMenu();
    // One byte that differs from the fill means something wrote to the button after its
    // destruction.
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
    // Separators become "-", so the comparison covers the grouping as well as the order of the
    // titles.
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
    // With both files selected, an action that followed the overview's selection would concern two
    // files instead of one.
    editor->fileOverviewViewController()->tableView()->selectAll();
    QString copied;
    // Takes the place of the clipboard, so the copied text lands in a local variable.
    editor->fileActions().desktop.setClipboardText = [&copied](const QString& text) { copied = text; };
    FileButton* button = child("b.txt").fileButton();
    QMenu* menu = button->actionMenu();
    QTimer::singleShot(0, menu, [menu] {
        for (QAction* action : menu->actions()) {
            // Matching by prefix also finds a longer title, which the exact comparison below then
            // rejects.
            if (action->text().startsWith("Copy Path")) {
                EXPECT_EQ(action->text(), "Copy Path") << "one file";
                action->trigger();
            }
        }
        menu->close();
    });
    button->showActionMenu();
    // Only b.txt's path may arrive, and copied stays empty if the action was never found.
    EXPECT_EQ(copied, url("b.txt").toLocalFile());
}

} // namespace
