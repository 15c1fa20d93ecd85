/*
 * Tests the editor's commands on files: their titles and enabled states, the files they act on,
 * and what they ask of the desktop, of alerts and of git. The shared fixture builds a git
 * repository, opens the editor on it and replaces the desktop's callables with recorders; a test
 * then selects rows, runs a command and compares the record. The order matters: history and
 * configuration come before the editor is opened, the recorders after it, and rows are selected
 * once the subject is set. One test leaves process starting real, to see that a tool runs
 * detached.
 */
#include "tests/editor/EditorTestSupport.h"

#include "editor/EditorFileActions.h"
#include "editor/EditorFileOverviewViewController.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/QtPrinters.h"
#include "toolkit/ValidatableObject.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

const QByteArray openCommand = EditorFileActions::openCommand;
const QByteArray diffTargetFilesCommand = EditorFileActions::diffTargetFilesCommand;
const QByteArray diffSubjectCommand = EditorFileActions::diffSubjectCommand;
const QByteArray revealCommand = EditorFileActions::revealCommand;
const QByteArray copyPathsCommand = EditorFileActions::copyPathsCommand;
const QByteArray discardCommand = EditorFileActions::discardCommand;

/// What the file commands asked of the desktop.
struct DesktopRecord {
    // One call of startDetached, with the arguments kept as a list so that tests can check each of
    // them and their order.
    struct Start {
        QString program;
        QStringList arguments;
        QString workingDirectory;
    };
    QList<QUrl> opened;
    // One inner list for each call, so revealing two files together can be told from revealing
    // them one after the other.
    QList<QList<QUrl>> revealed;
    std::vector<Start> started;
    // One entry for each write to the clipboard; comparing the whole list therefore also checks
    // that the text was set just once.
    QStringList clipboard;
    int beeps = 0;
    /// The application for each file name; files not listed have none.
    std::map<QString, DesktopApplication> applications;
    /// Whether opening succeeds.
    bool openSucceeds = true;
};

/// The number of files in the repository's object database: loose objects and packs.
int objectFileCount(const QString& gitDirectory)
{
    int count = 0;
    // Loose objects lie in subdirectories of objects and packs in objects/pack, hence the descent.
    // Every file found counts, pack indexes too, so the number is of use for comparing two
    // moments, not as a count of objects.
    QDirIterator files(gitDirectory + QStringLiteral("/objects"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        ++count;
    }
    return count;
}

} // namespace

class EditorFileActionsTest : public EditorTest {
protected:
    /// A - B - C - D  main, the files changed in the working directory and the configuration set; then the editor
    /// shows the working directory, with the desktop recorded.
    void openWithChanges(std::initializer_list<const char*> changedFiles,
                         std::initializer_list<std::pair<const char*, const char*>> configuration = {})
    {
        // The history is committed before the files are written, so the writes stay uncommitted: a
        // tracked name such as f shows as modified, a name like new as untracked.
        commitLinearHistory();
        for (const char* file : changedFiles)
            repository.writeFile(QString::fromUtf8(file), "changed\n");
        for (const auto& [variable, value] : configuration)
            repository.git({QStringLiteral("config"), QString::fromUtf8(variable), QString::fromUtf8(value)});
        // The configuration is already in place here, so the editor sees the tools from its first
        // look at the repository.
        openEditor();
        recordDesktop();
        showDough();
    }

    // Puts recorders in place of the real desktop. It reaches through editor, so it has to run
    // after openEditor and before the first command whose effects a test checks.
    void recordDesktop()
    {
        EditorFileActions::Desktop& desktop = editor->fileActions().desktop;
        // The URL is recorded before the result is given, so attempts that are made to fail also
        // appear in opened.
        desktop.openURL = [this](const QUrl& file) {
            record.opened.append(file);
            return record.openSucceeds;
        };
        desktop.revealURLs = [this](const QList<QUrl>& files) { record.revealed.append(files); };
        // Looks the application up by file name alone, without the folder. A name that is not in
        // the map yields nullopt, meaning that no application opens the file.
        desktop.applicationForURL = [this](const QUrl& file) -> std::optional<DesktopApplication> {
            const auto found = record.applications.find(file.fileName());
            return found == record.applications.end() ? std::nullopt : std::optional(found->second);
        };
        desktop.startDetached = [this](const QString& program, const QStringList& arguments, const QString& folder) {
            record.started.push_back({program, arguments, folder});
        };
        desktop.setClipboardText = [this](const QString& text) { record.clipboard.append(text); };
        desktop.beep = [this] { ++record.beeps; };
    }

    void showDough()
    {
        editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
        deliverChanges();
    }

    /// Selects exactly these rows of the file overview.
    void selectRows(std::initializer_list<int> rows)
    {
        // Rows count from 0 in the order of the overview: with f and g listed, row 1 is g. The old
        // selection is cleared first because the Select flag adds to what is already selected.
        QListView* table = editor->fileOverviewViewController()->tableView();
        table->clearSelection();
        for (const int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0), QItemSelectionModel::Select);
    }

    QStringList overviewPaths() const
    {
        QStringList paths;
        for (const EditorViewFile& file : editor->fileOverviewViewController()->subject().files)
            paths.append(QString::fromUtf8(file.path));
        return paths;
    }

    // The files a command would act on at this moment. They can be fewer than overviewPaths gives,
    // since the selection or the file of the details menu narrows them.
    QStringList targetPaths() const
    {
        QStringList paths;
        for (const EditorViewFile& file : editor->fileActions().targetFiles())
            paths.append(QString::fromUtf8(file.path));
        return paths;
    }

    /// The file menu's items as they show when it opens: each title, marked when disabled, then the subject-wide
    /// diff command's state.
    QString menuState()
    {
        QMenu* menu = editor->fileActionMenu(editor.get());
        // The menu is never popped up here, so the validation that sets its titles and states is
        // called by hand before they are read.
        editor->fileActions().validateMenu(*menu);
        QStringList items;
        for (const QAction* action : menu->actions()) {
            // Separators carry no title and would show up as empty items between the bars.
            if (!action->isSeparator())
                items.append(action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)")));
        }
        // The subject-wide diff is validated through the editor instead of being read from the
        // menu, and its state is added as the last item.
        items.append(editor->validateUserInterfaceItem(ValidatableObject(diffSubjectCommand))
                         ? QStringLiteral("subject diff")
                         : QStringLiteral("subject diff (off)"));
        // The titles have been copied into items by now, so the menu can be deleted before they
        // are joined.
        delete menu;
        return items.join(QStringLiteral(" | "));
    }

    QString absolutePath(const QString& relativePath) const { return repository.filePath(relativePath); }

    // GoogleTest makes a new fixture object for each test, so each one starts with an empty
    // record.
    DesktopRecord record;
};

// ---- Titles and enabled states ----

struct MenuStateCase {
    // Becomes the last part of the test's name, so it must be unique among the cases and made of
    // letters and digits.
    const char* name;
    // True keeps the working directory on show; false switches to commit C after the editor has
    // opened.
    bool workingDirectory;
    // The value for diff.tool, or null to leave the variable unset.
    const char* diffTool;
    // The complete text menuState returns, including the state of the subject-wide diff at its
    // end.
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MenuStateCase. Without it, a failure would show the struct's bytes instead of the case's name.
void PrintTo(const MenuStateCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

// The fixture already derives from the GoogleTest base class, so the parameter is mixed in with
// WithParamInterface; TestWithParam would bring that base in a second time.
class EditorFileMenuStateTest : public EditorFileActionsTest, public ::testing::WithParamInterface<MenuStateCase> { };

// A - B - C - D  main; the working directory changes f. The working directory shows f; commit C shows f.
TEST_P(EditorFileMenuStateTest, TitlesAndEnabledStates)
{
    const MenuStateCase& testCase = GetParam();
    // A null tool takes the branch without configuration, since passing it on would run git config
    // with an empty value instead of leaving diff.tool unset.
    if (testCase.diffTool)
        openWithChanges({"f"}, {{"diff.tool", testCase.diffTool}});
    else
        openWithChanges({"f"});
    if (!testCase.workingDirectory)
        editor->setSubjectIdentifier(commitIdentifier(shaC));
    // Checked before selecting, so that row 0 is known to be f for both subjects.
    ASSERT_EQ(overviewPaths(), QStringList {QStringLiteral("f")});
    selectRows({0});

    EXPECT_EQ(menuState(), QString::fromUtf8(testCase.expected));
}

// The cases cross the two subjects with a tool set or unset. A commit changes the titles to speak
// of the workdir version and turns discarding off; a missing tool turns off the file diff and
// leaves its title general. The subject diff stays on in all four, because without a tool it tells
// the user what to set.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditorFileMenuStateTest,
    ::testing::Values(
        MenuStateCase {"WorkingDirectoryWithoutDifftool", true, nullptr,
                       "Open | Diff in Difftool (off) | Show in File Manager | Copy Path | Discard Unstaged Changes\u2026 | "
                       "subject diff"},
        MenuStateCase {"WorkingDirectoryWithDifftool", true, "meld",
                       "Open | Diff in meld | Show in File Manager | Copy Path | Discard Unstaged Changes\u2026 | subject diff"},
        MenuStateCase {"CommitWithoutDifftool", false, nullptr,
                       "Open Workdir Version | Diff in Difftool (off) | Show Workdir Version in File Manager | Copy Path | "
                       "Discard Unstaged Changes\u2026 (off) | subject diff"},
        MenuStateCase {"CommitWithDifftool", false, "kdiff3",
                       "Open Workdir Version | Diff in kdiff3 | Show Workdir Version in File Manager | Copy Path | "
                       "Discard Unstaged Changes\u2026 (off) | subject diff"}),
    [](const ::testing::TestParamInfo<MenuStateCase>& info) { return std::string(info.param.name); });

// A - B - C - D - E  main: D adds h, E deletes it again.
TEST_F(EditorFileActionsTest, CommitFileGoneFromWorkingDirectoryCannotBeOpenedOrShown)
{
    // D adds h and the extra commit removes it, so D still lists the file while the working
    // directory has none.
    commitLinearHistory();
    repository.removeFile(QStringLiteral("h"));
    repository.commitAll(QStringLiteral("Remove h"));
    openEditor();
    recordDesktop();
    editor->setSubjectIdentifier(commitIdentifier(shaD));
    selectRows({0});

    // Copying the path stays enabled: it needs the file's name and not the file itself.
    EXPECT_EQ(menuState(), QStringLiteral("Open Workdir Version (off) | Diff in Difftool (off) | Show Workdir Version in "
                                          "File Manager (off) | Copy Path | Discard Unstaged Changes\u2026 (off) | subject diff"));
    editor->performAction(openCommand);
    EXPECT_TRUE(record.opened.isEmpty());
    EXPECT_EQ(record.beeps, 1) << "a disabled command only beeps";
}

TEST_F(EditorFileActionsTest, OpenTitleNamesTheApplicationOnlyWhenAllFilesShareIt)
{
    openWithChanges({"f", "g"});
    ASSERT_EQ(overviewPaths(), (QStringList {QStringLiteral("f"), QStringLiteral("g")}));
    selectRows({0, 1});
    // Validates anew at each call, so a change to record.applications shows in the very next
    // title.
    const auto openTitle = [this] { return *editor->fileActions().validateCommand(openCommand).title; };

    EXPECT_EQ(openTitle(), QStringLiteral("Open")) << "no application is known";
    record.applications[QStringLiteral("f")] = {QStringLiteral("editor.desktop"), QStringLiteral("Text Editor")};
    EXPECT_EQ(openTitle(), QStringLiteral("Open")) << "g has no application";
    record.applications[QStringLiteral("g")] = {QStringLiteral("editor.desktop"), QStringLiteral("Text Editor")};
    EXPECT_EQ(openTitle(), QStringLiteral("Open in Text Editor"));
    // Applications are compared by identifier: editor.desktop and viewer.desktop differ although
    // both are called Text Editor, so neither is named in the title.
    record.applications[QStringLiteral("g")] = {QStringLiteral("viewer.desktop"), QStringLiteral("Text Editor")};
    EXPECT_EQ(openTitle(), QStringLiteral("Open")) << "two applications of the same name are two applications";
    // Both files get the same identifier again, this time without a name, so the missing name is
    // the one reason left for the plain title.
    record.applications[QStringLiteral("g")] = {QStringLiteral("editor.desktop"), std::nullopt};
    record.applications[QStringLiteral("f")] = {QStringLiteral("editor.desktop"), std::nullopt};
    EXPECT_EQ(openTitle(), QStringLiteral("Open")) << "an application without a name";
}

// ---- Targets ----

TEST_F(EditorFileActionsTest, FileOfDetailsMenuIsTheOnlyTargetWhateverTheOverviewSelects)
{
    openWithChanges({"f", "g"});
    selectRows({0, 1});
    ASSERT_EQ(targetPaths(), (QStringList {QStringLiteral("f"), QStringLiteral("g")}));

    // Copied out of the subject and then captured by value, so the callback below does not depend
    // on the overview's list staying as it is.
    const EditorViewFile g = editor->fileOverviewViewController()->subject().files.at(1);
    editor->fileActions().detailsTargetFile = [g] { return std::optional(g); };
    EXPECT_EQ(targetPaths(), QStringList {QStringLiteral("g")});
    // Two rows are still selected in the overview; the singular title shows that validation counts
    // the targets and not the selected rows.
    EXPECT_EQ(*editor->fileActions().validateCommand(copyPathsCommand).title, QStringLiteral("Copy Path"));
    editor->performAction(copyPathsCommand);
    EXPECT_EQ(record.clipboard, QStringList {absolutePath(QStringLiteral("g"))});

    // Without a file there, the overview decides again.
    editor->fileActions().detailsTargetFile = [] { return std::optional<EditorViewFile>(); };
    EXPECT_EQ(targetPaths(), (QStringList {QStringLiteral("f"), QStringLiteral("g")}));
}

struct RightClickCase {
    const char* name;
    // The rows selected before the click, in ascending order, as they are later compared with
    // rowsTargetedByAction.
    std::vector<int> selectedRows;
    // The row under the pointer, or -1 for a click below the last row.
    int clickedRow;
    // The names of the files the command should act on, separated by spaces and in row order.
    const char* expectedFiles;
};

void PrintTo(const RightClickCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class EditorFileRightClickTest : public EditorFileActionsTest, public ::testing::WithParamInterface<RightClickCase> { };

// The working directory changes f, g and h; a command chosen from the overview's menu copies the targets' paths.
TEST_P(EditorFileRightClickTest, MenuCommandAppliesToClickedRowOrSelection)
{
    const RightClickCase& testCase = GetParam();
    openWithChanges({"f", "g", "h"});
    EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
    QListView* table = overview->tableView();
    // The selection is made by hand because selectRows takes an initializer list, and the case
    // holds a vector.
    table->clearSelection();
    for (const int row : testCase.selectedRows)
        table->selectionModel()->select(table->model()->index(row, 0), QItemSelectionModel::Select);

    QMenu* menu = overview->fileActionMenu();
    ASSERT_NE(menu, nullptr);
    QString titleWhileOpen;
    // Queued before the menu is shown, so that it fires from the event loop while
    // showFileActionMenu is still running. The checks after that call rely on the action having
    // been triggered by then, and the captured titleWhileOpen must still be alive.
    QTimer::singleShot(0, menu, [menu, &titleWhileOpen] {
        for (QAction* action : menu->actions()) {
            // The prefix matches both "Copy Path" and "Copy Paths", so the same search works for
            // one target and for several.
            if (action->text().startsWith(QLatin1String("Copy Path"))) {
                titleWhileOpen = action->text();
                action->trigger();
            }
        }
        // Closing the menu lets showFileActionMenu come to its end and the test go on.
        menu->close();
    });
    // The clicked row is passed on its own; the point merely places the menu and need not lie on
    // that row.
    overview->showFileActionMenu(testCase.clickedRow, table->viewport()->mapToGlobal(QPoint(5, 5)));

    QStringList expected;
    for (const QString& name : QString::fromUtf8(testCase.expectedFiles).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        expected.append(absolutePath(name));
    // For "f h" this is a single clipboard entry with two absolute paths and one newline between
    // them.
    EXPECT_EQ(record.clipboard, QStringList {expected.join(QLatin1Char('\n'))});
    EXPECT_EQ(titleWhileOpen, expected.size() == 1 ? QStringLiteral("Copy Path") : QStringLiteral("Copy Paths"));
    EXPECT_EQ(overview->rowsTargetedByAction(), QList<int>(testCase.selectedRows.begin(), testCase.selectedRows.end()))
        << "after the menu closed the selection is the target again";
}

// With f, g and h in rows 0, 1 and 2: a click on row 2 while 0 and 1 are selected acts on h alone;
// a click on row 2 while 0 and 2 are selected acts on both; a click on no row, with row 1
// selected, acts on g.
INSTANTIATE_TEST_SUITE_P(Cases, EditorFileRightClickTest,
                         ::testing::Values(RightClickCase {"UnselectedRowAlone", {0, 1}, 2, "h"},
                                           RightClickCase {"SelectedRowTakesSelection", {0, 2}, 2, "f h"},
                                           RightClickCase {"BelowTheRowsTakesSelection", {1}, -1, "g"}),
                         [](const ::testing::TestParamInfo<RightClickCase>& info) { return std::string(info.param.name); });

// ---- Open, reveal, copy, discard ----

TEST_F(EditorFileActionsTest, OpenHandsEachFileToTheDesktopAndBeepsWhenAllAreMissing)
{
    // The setup is spelled out because openWithChanges can only write files, and this test needs g
    // deleted.
    commitLinearHistory();
    repository.writeFile(QStringLiteral("f"), "changed\n");
    repository.removeFile(QStringLiteral("g"));
    openEditor();
    recordDesktop();
    showDough();
    ASSERT_EQ(overviewPaths(), (QStringList {QStringLiteral("f"), QStringLiteral("g")}));
    selectRows({0, 1});

    editor->performAction(openCommand);
    // Compared before the next command runs, since opened keeps growing. The deleted g is handed
    // over too: files are not filtered by whether they exist.
    EXPECT_EQ(record.opened, (QList<QUrl> {QUrl::fromLocalFile(absolutePath(QStringLiteral("f"))),
                                           QUrl::fromLocalFile(absolutePath(QStringLiteral("g")))}));
    EXPECT_EQ(record.beeps, 0);

    // Opening fails for both, but f is there: no beep. With only the deleted g, the failure beeps.
    record.openSucceeds = false;
    editor->performAction(openCommand);
    EXPECT_EQ(record.beeps, 0);
    selectRows({1});
    // Called directly, because performAction also beeps for a disabled command; this way the beep
    // can only come from the opening itself.
    editor->fileActions().openTargetFilesInDefaultApp();
    EXPECT_EQ(record.beeps, 1);
    // Two commands and one direct call make three, so the signal is sent for failed attempts as
    // well.
    EXPECT_EQ(sentSignalNames().count(QStringLiteral("userAction.openFiles")), 3);
}

TEST_F(EditorFileActionsTest, OpenWithoutTargetsOnlyBeeps)
{
    // No file is changed, so the overview of the working directory is empty and there is nothing
    // to target.
    openWithChanges({});
    ASSERT_TRUE(overviewPaths().isEmpty());
    editor->fileActions().openTargetFilesInDefaultApp();
    EXPECT_TRUE(record.opened.isEmpty());
    EXPECT_EQ(record.beeps, 1);
}

TEST_F(EditorFileActionsTest, RevealAndCopyTakeTheTargetsInOrder)
{
    openWithChanges({"f", "g"});
    selectRows({0, 1});

    EXPECT_EQ(*editor->fileActions().validateCommand(copyPathsCommand).title, QStringLiteral("Copy Paths"));
    editor->performAction(copyPathsCommand);
    editor->performAction(revealCommand);

    const QString f = absolutePath(QStringLiteral("f"));
    const QString g = absolutePath(QStringLiteral("g"));
    EXPECT_EQ(record.clipboard, QStringList {f + QLatin1Char('\n') + g}) << "one newline between, none after";
    // One call with both files, in the order of the rows, rather than one call for each file.
    EXPECT_EQ(record.revealed, (QList<QList<QUrl>> {{QUrl::fromLocalFile(f), QUrl::fromLocalFile(g)}}));
    EXPECT_EQ(sentSignalNames().count(QStringLiteral("userAction.copyFilePaths")), 1);
    EXPECT_EQ(sentSignalNames().count(QStringLiteral("userAction.revealFilesInFileBrowser")), 1);
}

TEST_F(EditorFileActionsTest, DiscardFromTheMenuAsksFirstInTheWorkingDirectoryOnly)
{
    openWithChanges({"f"});
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    selectRows({0});
    // On a commit the command is disabled: it beeps, and no question is asked.
    editor->performAction(discardCommand);
    EXPECT_EQ(alerts.shown().size(), 0);
    EXPECT_EQ(record.beeps, 1);

    showDough();
    // The rows now belong to another subject, so the file has to be selected again.
    selectRows({0});
    editor->performAction(discardCommand);
    // The question has to be open before it can be answered; the file is read only after the sheet
    // is finished and the turn has ended.
    ASSERT_EQ(alerts.openSheetCount(), 1);
    alerts.finishSheet();
    endTurn();
    // openWithChanges had written "changed" into f, so finding 3 shows that the content from the
    // history is back.
    EXPECT_EQ(repository.readFile(QStringLiteral("f")), QByteArray("3\n"));
}

// ---- Difftool and mergetool ----

TEST_F(EditorFileActionsTest, DifftoolOfACommitComparesItWithItsParent)
{
    openWithChanges({}, {{"diff.tool", "meld"}});
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    selectRows({0});

    editor->performAction(diffTargetFilesCommand);
    ASSERT_EQ(record.started.size(), 1u);
    EXPECT_EQ(record.started[0].program, QStringLiteral("/usr/bin/git"));
    // The parent comes first and the commit second, so the tool shows the change forwards. The -y
    // stops git from asking before it starts the tool, as nobody could answer a detached process,
    // and the -- keeps paths from being read as revisions.
    EXPECT_EQ(record.started[0].arguments, (QStringList {QStringLiteral("difftool"), QStringLiteral("-y"), shaC + u'^',
                                                         shaC, QStringLiteral("--"), absolutePath(QStringLiteral("f"))}));
    // Compared as QDir, so that a different spelling of the same folder, such as a trailing slash,
    // does not count as a difference.
    EXPECT_EQ(QDir(record.started[0].workingDirectory), QDir(repository.path()));
    EXPECT_EQ(sentSignalNames().count(QStringLiteral("userAction.openFilesInDifftool")), 1);

    // The root commit has no parent: the empty tree stands in.
    editor->setSubjectIdentifier(commitIdentifier(shaA));
    // Takes all files of the subject whatever is selected: A adds f and g, and both are passed. A^
    // would name no commit, so git could not resolve it.
    editor->performAction(diffSubjectCommand);
    ASSERT_EQ(record.started.size(), 2u);
    EXPECT_EQ(record.started[1].arguments,
              (QStringList {QStringLiteral("difftool"), QStringLiteral("-y"), EditorSubject::emptyTreeSHA1, shaA,
                            QStringLiteral("--"), absolutePath(QStringLiteral("f")), absolutePath(QStringLiteral("g"))}));
}

// A configuration that cannot be read only takes the difftool button away; every later change is still shown.
TEST_F(EditorFileActionsTest, AnUnreadableConfigurationOnlyDisablesTheDifftoolButton)
{
    openWithChanges({"f"}, {{"diff.tool", "meld"}});
    EditorFileOverviewViewController& overview = *editor->fileOverviewViewController();
    QPushButton* button = overview.openDifftoolButton();
    // Makes sure the button starts out enabled; otherwise finding it disabled later would prove
    // nothing.
    ASSERT_TRUE(button->isEnabled());

    // Edited as a plain file. The section header lacks its closing bracket, so git can no longer
    // parse the file, although the diff.tool line before it is intact.
    QFile config(QDir(repository.path()).filePath(QStringLiteral(".git/config")));
    ASSERT_TRUE(config.open(QIODevice::Append));
    config.write("[broken\n");
    // Closing writes out the buffered text, so the refresh that follows reads the broken file.
    config.close();
    const MessageCapture log;
    // The overview is the first to read the configuration since it broke.
    EXPECT_NO_THROW(overview.refresh());
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->text(), QStringLiteral("Open Difftool"));

    // From here on the test writes files and runs no git command of its own, since git would stop
    // at the broken configuration.
    repository.writeFile(QStringLiteral("g"), "changed\n");
    EXPECT_NO_THROW(deliverChanges());
    EXPECT_EQ(overviewPaths(), (QStringList {QStringLiteral("f"), QStringLiteral("g")}));
    EXPECT_EQ(overview.tableView()->model()->rowCount(), 2);
    repository.writeFile(QStringLiteral("h"), "changed\n");
    EXPECT_NO_THROW(deliverChanges());
    EXPECT_EQ(overview.tableView()->model()->rowCount(), 3);
    // None of the refreshes since the capture began may have logged a complaint that mentions the
    // configuration.
    EXPECT_EQ(MessageCapture::containing(QStringLiteral("config")), QStringList {});
}

TEST_F(EditorFileActionsTest, DifftoolOfTheWorkingDirectoryComparesASnapshotWithHead)
{
    // The snapshot is written as a commit, and git needs an identity for that.
    setGitIdentity();
    openWithChanges({"f", "new"}, {{"diff.tool", "meld"}});
    ASSERT_EQ(overviewPaths(), (QStringList {QStringLiteral("f"), QStringLiteral("new")}));
    selectRows({1});

    editor->performAction(diffTargetFilesCommand);
    ASSERT_EQ(record.started.size(), 1u);
    const QStringList arguments = record.started[0].arguments;
    // Stops the test if the count is off, so that reading index 3 below stays in range.
    ASSERT_EQ(arguments.size(), 6);
    // The snapshot's hash cannot be known beforehand, so it is taken from the arguments: difftool,
    // -y, the parent, then the snapshot itself at index 3. What it holds is checked afterwards.
    const QString snapshot = arguments[3];
    EXPECT_EQ(arguments, (QStringList {QStringLiteral("difftool"), QStringLiteral("-y"), snapshot + u'^', snapshot,
                                       QStringLiteral("--"), absolutePath(QStringLiteral("new"))}));
    EXPECT_EQ(repository.revParse(snapshot + u'^'), shaD);
    // The snapshot covers the whole working directory, including f, which was not selected, and
    // the untracked new; the path argument alone narrows the diff to the target.
    EXPECT_EQ(repository.git({QStringLiteral("show"), snapshot + QStringLiteral(":f")}), QStringLiteral("changed"));
    EXPECT_EQ(repository.git({QStringLiteral("show"), snapshot + QStringLiteral(":new")}), QStringLiteral("changed"));
}

struct ToolChoiceCase {
    const char* name;
    bool mergeToolSet;
    bool conflicted;
    // The git subcommand the subject-wide diff should start; the expected text of the button
    // follows from it.
    const char* subjectTool;
};

void PrintTo(const ToolChoiceCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

class EditorToolChoiceTest : public EditorFileActionsTest, public ::testing::WithParamInterface<ToolChoiceCase> { };

// A - B - C - D  main; the working directory either changes f or holds the conflict of C picked onto A.
TEST_P(EditorToolChoiceTest, SubjectDiffOpensMergetoolOnlyForConflictsWithMergeToolSet)
{
    const ToolChoiceCase& testCase = GetParam();
    commitLinearHistory();
    setGitIdentity();
    repository.git({QStringLiteral("config"), QStringLiteral("diff.tool"), QStringLiteral("meld")});
    if (testCase.mergeToolSet)
        repository.git({QStringLiteral("config"), QStringLiteral("merge.tool"), QStringLiteral("meld")});
    if (testCase.conflicted)
        checkOutConflict();
    else
        repository.writeFile(QStringLiteral("f"), "4\n");
    openEditor();
    recordDesktop();
    showDough();
    // Both setups leave f as the one listed file, so row 0 means the same in every case.
    ASSERT_EQ(overviewPaths(), QStringList {QStringLiteral("f")});
    selectRows({0});

    const bool mergetool = QString::fromUtf8(testCase.subjectTool) == u"mergetool";
    // The prediction, the button's text and the command actually started are checked against one
    // expectation, so they cannot drift apart.
    EXPECT_EQ(editor->fileActions().diffActionWillOpenMergetool(), mergetool);
    EXPECT_EQ(editor->fileOverviewViewController()->openDifftoolButton()->text(),
              mergetool ? QStringLiteral("Open Mergetool") : QStringLiteral("Open Difftool"));

    // The button starts the subject-wide diff and the command after it the file diff, so
    // started[0] and started[1] belong to them in this order.
    editor->fileOverviewViewController()->openDifftoolButton()->click();
    editor->performAction(diffTargetFilesCommand);
    ASSERT_EQ(record.started.size(), 2u);
    EXPECT_EQ(record.started[0].arguments.first(), QString::fromUtf8(testCase.subjectTool));
    EXPECT_EQ(record.started[0].arguments.last(), absolutePath(QStringLiteral("f")));
    EXPECT_EQ(record.started[1].arguments.first(), QStringLiteral("difftool")) << "the file command always diffs";
}

// Mergetool needs both a conflict and merge.tool; each of the other two cases takes away one of
// these conditions.
INSTANTIATE_TEST_SUITE_P(Cases, EditorToolChoiceTest,
                         ::testing::Values(ToolChoiceCase {"ConflictWithMergeTool", true, true, "mergetool"},
                                           ToolChoiceCase {"ConflictWithoutMergeTool", false, true, "difftool"},
                                           ToolChoiceCase {"ChangesWithMergeTool", true, false, "difftool"}),
                         [](const ::testing::TestParamInfo<ToolChoiceCase>& info) { return std::string(info.param.name); });

// The real desktop: git starts a stub tool found on PATH, and the editor does not wait for it.
TEST_F(EditorFileActionsTest, DifftoolRunsDetachedWithTheConfiguredTool)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    // The stub looks for this file up to 200 times, 0.05 seconds apart, so it goes on by itself
    // after about ten seconds. If the command waited for the tool, the record would already exist
    // when it returned, and the check after the command would fail.
    const QString go = tools.filePath(QStringLiteral("go"));
    // The stub fills a .part file and then renames it, so a file under this name is complete as
    // soon as it exists and can be read at once.
    const QString recordFile = tools.filePath(QStringLiteral("record"));
    QFile stub(tools.filePath(QStringLiteral("quilvo-stub-difftool")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    // It waits for the test's word, so that a window that waited for it would hang here.
    stub.write(QStringLiteral("#!/bin/sh\n"
                              "for i in $(seq 1 200); do [ -e '%1' ] && break; sleep 0.05; done\n"
                              "{ printf '%s\\n' \"$#\" \"$3\"; cat \"$1\" \"$2\"; } > '%2.part'\n"
                              "mv '%2.part' '%2'\n")
                   .arg(go, recordFile)
                   .toUtf8());
    // Closed before it is run: the script must be fully written, and a file still open for writing
    // may not be executable.
    stub.close();
    stub.setPermissions(stub.permissions() | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // The folder goes in front of the old value, and git and the tool it starts inherit it, so the
    // stub is found by its bare name.
    qputenv("PATH", tools.path().toUtf8() + ':' + path);
    // Restores PATH on every way out, including a failed ASSERT, which returns early. It is
    // declared after path, so it runs while that copy still exists.
    const auto restorePath = qScopeGuard([&path] { qputenv("PATH", path); });

    commitLinearHistory();
    repository.git({QStringLiteral("config"), QStringLiteral("diff.tool"), QStringLiteral("stub")});
    // Git runs this command in a shell with LOCAL and REMOTE naming the two versions and MERGED
    // the path of the file, which become the stub's three arguments.
    repository.git({QStringLiteral("config"), QStringLiteral("difftool.stub.cmd"),
                    QStringLiteral("quilvo-stub-difftool \"$LOCAL\" \"$REMOTE\" \"$MERGED\"")});
    openEditor();
    // Just the beep is silenced. recordDesktop is not called here because it would record the
    // start of the tool instead of running it.
    editor->fileActions().desktop.beep = [] { };
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    selectRows({0});

    editor->performAction(diffTargetFilesCommand);
    EXPECT_FALSE(QFile::exists(recordFile)) << "the command returned only after the tool had finished";
    // Opening for writing creates the empty file, and the temporary closes it at once; its
    // existence is the signal the stub waits for.
    QFile(go).open(QIODevice::WriteOnly);
    // The limit of 20 seconds is longer than the stub's own ten, so even a missed signal would
    // still produce a record.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(recordFile); }, 20000));
    QFile result(recordFile);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), QByteArray("3\nf\n2\n3\n")) << "three arguments: C's parent's f, C's f, and f";
}

// Without a difftool of the user's choice, Git would guess one (often a terminal program that shows nothing): the
// subject-wide diff, which stays enabled, says what to set instead and starts nothing.
TEST_F(EditorFileActionsTest, SubjectDiffWithoutADifftoolSaysWhatToSet)
{
    openWithChanges({"f"});
    ASSERT_TRUE(editor->validateUserInterfaceItem(ValidatableObject(diffSubjectCommand)));
    editor->performAction(diffSubjectCommand);
    EXPECT_TRUE(record.started.empty());
    ASSERT_EQ(alerts.shown().size(), 1);
    const Alert& shown = alerts.shown().first().alert;
    EXPECT_EQ(shown.messageText, "Couldn't open the difftool.");
    EXPECT_TRUE(shown.informativeText.contains("git config --global diff.tool")) << shown.informativeText.toStdString();
    // The signal stands for a tool that was opened, so the failed attempt does not send it.
    EXPECT_EQ(sentSignalNames().count(QStringLiteral("userAction.openFilesInDifftool")), 0);
}

// ---- Validation writes nothing ----

TEST_F(EditorFileActionsTest, ValidatingAHundredTimesWritesNoObject)
{
    setGitIdentity();
    openWithChanges({"f", "new"}, {{"diff.tool", "meld"}, {"merge.tool", "meld"}});
    selectRows({0, 1});
    QMenu* menu = editor->fileActionMenu(editor.get());
    // Counted after the editor has opened and shown the changes, so objects written up to that
    // point do not matter.
    const int before = objectFileCount(repository.gitDirectory());

    for (int round = 0; round < 100; ++round) {
        // Even rounds show the working directory and odd ones commit C, so each round validates
        // against a newly set subject; f is in both, which keeps row 0 valid.
        editor->setSubjectIdentifier(round % 2 ? commitIdentifier(shaC) : EditorSubjectIdentifier::dough());
        selectRows({0});
        editor->fileActions().validateMenu(*menu);
        // Goes through the whole list of commands, so those without an item in the menu are
        // validated too.
        for (const QByteArray& command : EditorFileActions::commands())
            editor->validateUserInterfaceItem(ValidatableObject(command));
    }
    EXPECT_EQ(objectFileCount(repository.gitDirectory()), before);

    // Starting the tool is what writes the snapshot of the working directory.
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->performAction(diffSubjectCommand);
    ASSERT_EQ(record.started.size(), 1u);
    // Also proves the counter: it does notice new objects, so the unchanged number after the loop
    // means that none were written.
    EXPECT_GT(objectFileCount(repository.gitDirectory()), before);
}
