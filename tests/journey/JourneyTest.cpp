// The whole program under a real X display, driven as a person drives it: pointer drags and clicks and key presses
// go through the X server (xdotool) to the real `quilvo` executable, and after every step the repository is read
// back with the git command. A change of the person's own that no step touches must survive every step, byte for
// byte. Pictures of the screen after each step are kept in the build tree.

#include "ProgramDriver.h"
#include "tests/support/TemporaryRepository.h"
#include "tests/support/TemporarySSHServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

const QString timeline = QStringLiteral("timelineTable");
const QString workingDirectoryRow = QStringLiteral("Working directory");
// Carriage returns, no final line feed and non-ASCII text: any rewrite of this file would show.
const QByteArray unrelatedChange =
    "keep me\r\nmy own work \xE2\x80\x94 \xC3\xBCn\xC3\xAF\x63ode\r\nno newline at the end";

QString screenshotFolder;
constexpr int stillInterval = 200;

/// What the steps compare: the branch, each commit's message and tree, the stage and the unstaged changes.
struct RepositoryState {
    QString head;
    QString history;
    QString stage;
    QString unstagedChanges;
    friend bool operator==(const RepositoryState&, const RepositoryState&) = default;
};

void PrintTo(const RepositoryState& state, std::ostream* stream)
{
    *stream << "HEAD " << state.head.toStdString() << "\n" << state.history.toStdString() << "\nstage:\n"
            << state.stage.toStdString() << "\nunstaged:\n" << state.unstagedChanges.toStdString();
}

struct UndoableAction {
    RepositoryState before;
    /// The undo item's title right after the action.
    QString title;
};

/// One run of the program on one repository, shared by the steps in order.
struct Journey {
    TemporaryRepository repository;
    ProgramDriver program;
    bool started = false;
    /// Each action the program recorded as an undo step, in order.
    std::vector<UndoableAction> undoableActions;
    int screenshotCount = 0;
};

Journey* journey = nullptr;

QString git(const QStringList& arguments, int* exitCode = nullptr)
{
    // Reading must not refresh the stage: that would take the lock the program writes under.
    return runGit(journey->repository.path(), QStringList{QStringLiteral("--no-optional-locks")} + arguments, {},
                  exitCode);
}

RepositoryState readState()
{
    int detached = 0;
    const QString branch =
        git({QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("--short"), QStringLiteral("HEAD")},
            &detached);
    return {detached ? QStringLiteral("(detached)") : branch,
            git({QStringLiteral("log"), QStringLiteral("--format=%s %T")}),
            git({QStringLiteral("ls-files"), QStringLiteral("--stage")}), git({QStringLiteral("diff")})};
}

QStringList subjects()
{
    return git({QStringLiteral("log"), QStringLiteral("--format=%s")}).split(QLatin1Char('\n'));
}

QString fileAt(const QString& revision, const QString& path)
{
    int failed = 0;
    const QString content = git({QStringLiteral("show"), revision + QLatin1Char(':') + path}, &failed);
    return failed ? QStringLiteral("(missing)") : content;
}

/// Writes a new file beside the old one and renames it over, as editors save.
void saveAsAnEditorDoes(const QString& relativePath, const QByteArray& content)
{
    QSaveFile file(journey->repository.filePath(relativePath));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
    ASSERT_TRUE(file.commit());
}

bool isOnBranch()
{
    return readState().head == QLatin1String("main");
}

/// The state once two readings a moment apart agree, so that a write in progress is not taken for its result.
RepositoryState stillState()
{
    RepositoryState state = readState();
    ProgramDriver::waitUntil([&state] {
        QThread::msleep(stillInterval);
        return std::exchange(state, readState()) == state;
    });
    return state;
}

QByteArray blob(const QString& object)
{
    QProcess git;
    git.setWorkingDirectory(journey->repository.path());
    git.start(QStringLiteral("git"), {QStringLiteral("cat-file"), QStringLiteral("blob"), object});
    git.waitForFinished(10000);
    return git.exitCode() == 0 ? git.readAllStandardOutput() : QByteArray();
}

/// On a branch the person's change is on disk; while a rewrite is paused, in the captured working directory.
void expectUnrelatedChangeKept()
{
    if (isOnBranch()) {
        EXPECT_EQ(journey->repository.readFile(QStringLiteral("unrelated.txt")), unrelatedChange)
            << "The person's unrelated change is not on disk.";
        return;
    }
    const QStringList captures = git({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)"),
                                      QStringLiteral("refs/quilvo/captures")}).split(QLatin1Char('\n'));
    EXPECT_TRUE(std::any_of(captures.begin(), captures.end(), [](const QString& capture) {
        return blob(capture + QStringLiteral(":unrelated.txt")) == unrelatedChange;
    })) << "The paused rewrite keeps no copy of the person's unrelated change.";
}

class UserJourney : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite()
    {
        delete journey;
        journey = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(journey->started) << "The program did not show its window.\n"
                                      << journey->program.diagnostics().toStdString();
    }

    void TearDown() override
    {
        const QString path = QDir(screenshotFolder).filePath(
            QStringLiteral("%1-%2.png")
                .arg(++journey->screenshotCount, 2, 10, QLatin1Char('0'))
                .arg(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())));
        EXPECT_TRUE(ProgramDriver::screenshot(path)) << path.toStdString();
        expectUnrelatedChangeKept();
    }

    ProgramDriver& program() { return journey->program; }

    /// Waits until the timeline shows the working directory and these commits, newest first.
    void expectTimeline(const QStringList& commits)
    {
        const QStringList rows = QStringList{workingDirectoryRow} + commits;
        EXPECT_TRUE(program().waitForScreen(
            [&rows](const ScreenReport& screen) { return screen.rowTexts(timeline) == rows; }))
            << "The timeline shows " << program().screen().rowTexts(timeline).join(QStringLiteral(", ")).toStdString();
    }

    /// Waits until git shows these commits on the branch, newest first.
    void expectSubjects(const QStringList& expected)
    {
        EXPECT_TRUE(ProgramDriver::waitUntil([&expected] { return isOnBranch() && subjects() == expected; }))
            << "The branch has " << subjects().join(QStringLiteral(", ")).toStdString();
    }

    /// Waits until `find` places something on screen; a failure names `what`.
    QRect placeOf(const QString& what, const std::function<std::optional<QRect>(const ScreenReport&)>& find)
    {
        std::optional<QRect> place;
        program().waitForScreen([&](const ScreenReport& screen) { return bool(place = find(screen)); });
        if (!place)
            ADD_FAILURE() << "Not on screen: " << what.toStdString();
        return place.value_or(QRect());
    }

    QRect rowOf(const QString& text)
    {
        return placeOf(QStringLiteral("the timeline row ") + text,
                       [&text](const ScreenReport& screen) { return screen.row(timeline, text); });
    }

    QRect buttonOf(const QString& text)
    {
        return placeOf(QStringLiteral("the enabled button ") + text,
                       [&text](const ScreenReport& screen) { return screen.enabledButton(text); });
    }

    /// Where the enabled button of the titled window is once it has stayed put over a few of the program's reports:
    /// a window manager may still be placing a window just shown, and a click at its first place would miss it.
    QRect settledButtonOf(const QString& windowTitle, const QString& text)
    {
        QRect last;
        QElapsedTimer unchanged;
        unchanged.start();
        const bool settled = ProgramDriver::waitUntil([&] {
            const QRect now = program().window(windowTitle).enabledButton(text).value_or(QRect());
            if (now != last) {
                last = now;
                unchanged.restart();
            }
            return !last.isEmpty() && unchanged.elapsed() >= 400;
        });
        return settled ? last : QRect();
    }

    /// Clicks the commit's row and waits until it is the one selected.
    void selectCommit(const QString& text)
    {
        program().click(rowOf(text));
        ASSERT_TRUE(program().waitForScreen([&text](const ScreenReport& screen) {
            return screen.selectedRowTexts(timeline) == QStringList{text};
        })) << "\"" << text.toStdString() << "\" was not selected.";
    }

    /// Marks the start of an action that the program records as one undo step.
    void beginUndoableAction() { m_stateBefore = stillState(); }

    /// Keeps the states around the action once the undo item names it.
    void endUndoableAction()
    {
        QString undoTitle;
        const QString previous = journey->undoableActions.empty() ? QString() : journey->undoableActions.back().title;
        EXPECT_TRUE(program().waitForScreen([&](const ScreenReport& screen) {
            undoTitle = screen.enabledActionText(QStringLiteral("Ctrl+Z")).value_or(QString());
            return !undoTitle.isEmpty() && undoTitle != previous;
        })) << "The undo item still reads " << previous.toStdString();
        journey->undoableActions.push_back({m_stateBefore, undoTitle});
    }

private:
    RepositoryState m_stateBefore;
};

void UserJourney::SetUpTestSuite()
{
    journey = new Journey;
    TemporaryRepository& repository = journey->repository;
    repository.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Ada Tester")});
    repository.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("ada@example.com")});
    // Add readme - Add greeting - Add farewell - Fix greeting typo - Add list   main
    repository.commitFiles(QStringLiteral("Add readme"), {{QStringLiteral("README.md"), "Readme\n"},
                                                          {QStringLiteral("unrelated.txt"), "keep me\n"}});
    repository.commitFiles(QStringLiteral("Add greeting"), {{QStringLiteral("greeting.txt"), "Helo\n"}});
    repository.commitFiles(QStringLiteral("Add farewell"), {{QStringLiteral("farewell.txt"), "Bye\n"}});
    repository.commitFiles(QStringLiteral("Fix greeting typo"), {{QStringLiteral("greeting.txt"), "Hello\n"}});
    repository.commitFiles(QStringLiteral("Add list"), {{QStringLiteral("list.txt"), "apples\nbread\ncheese\n"}});
    // Uncommitted: two added lines in the list, and the person's own change that nothing here touches.
    repository.writeFile(QStringLiteral("list.txt"), "apples\nbread\nbutter\ncheese\ndates\n");
    repository.writeFile(QStringLiteral("unrelated.txt"), unrelatedChange);

    journey->started = journey->program.start(QStringLiteral(QUILVO_EXECUTABLE), repository.path(),
                                              QFileInfo(repository.path()).fileName());
}

} // namespace

TEST_F(UserJourney, MovesACommitByDraggingIt)
{
    expectTimeline({"Add list", "Fix greeting typo", "Add farewell", "Add greeting", "Add readme"});
    selectCommit(QStringLiteral("Add farewell"));
    const QRect dragged = rowOf(QStringLiteral("Add farewell"));
    const QRect target = rowOf(QStringLiteral("Add list"));
    // Dropped on the upper edge of the newest commit: the farewell becomes the newest.
    beginUndoableAction();
    program().drag(dragged.center(), QPoint(target.center().x(), target.top() + 3));

    expectSubjects({"Add farewell", "Add list", "Fix greeting typo", "Add greeting", "Add readme"});
    EXPECT_EQ(fileAt(QStringLiteral("HEAD"), QStringLiteral("farewell.txt")), "Bye");
    EXPECT_EQ(fileAt(QStringLiteral("HEAD~1"), QStringLiteral("farewell.txt")), "(missing)");
    expectTimeline({"Add farewell", "Add list", "Fix greeting typo", "Add greeting", "Add readme"});
    endUndoableAction();
}

TEST_F(UserJourney, FixesACommitUpByDraggingItWithControl)
{
    selectCommit(QStringLiteral("Fix greeting typo"));
    const QRect dragged = rowOf(QStringLiteral("Fix greeting typo"));
    const QRect target = rowOf(QStringLiteral("Add greeting"));
    beginUndoableAction();
    program().drag(dragged.center(), target.center(), QStringLiteral("ctrl"));

    expectSubjects({"Add farewell", "Add list", "Add greeting", "Add readme"});
    EXPECT_EQ(fileAt(QStringLiteral("HEAD~2"), QStringLiteral("greeting.txt")), "Hello");
    EXPECT_EQ(git({QStringLiteral("diff-tree"), QStringLiteral("--no-commit-id"), QStringLiteral("--name-only"),
                   QStringLiteral("-r"), QStringLiteral("HEAD~2")}),
              "greeting.txt");
    expectTimeline({"Add farewell", "Add list", "Add greeting", "Add readme"});
    endUndoableAction();
}

TEST_F(UserJourney, RewordsACommit)
{
    const QStringList before = subjects();
    const QString treesBefore = git({QStringLiteral("log"), QStringLiteral("--format=%T")});
    selectCommit(QStringLiteral("Add list"));
    program().key(QStringLiteral("ctrl+e"));
    ASSERT_TRUE(program().waitForScreen(
        [](const ScreenReport& screen) { return screen.focusedWidget() == QLatin1String("titleField"); }))
        << "Reword did not put the caret in the message.";
    program().key(QStringLiteral("ctrl+a"));
    program().type(QStringLiteral("Add shopping list"));
    beginUndoableAction();
    // Leaving the message ends the editing, as a click elsewhere does.
    program().click(rowOf(QStringLiteral("Add readme")));

    QStringList expected = before;
    expected.replace(expected.indexOf(QStringLiteral("Add list")), QStringLiteral("Add shopping list"));
    expectSubjects(expected);
    EXPECT_EQ(git({QStringLiteral("log"), QStringLiteral("--format=%T")}), treesBefore);
    endUndoableAction();
}

TEST_F(UserJourney, EditsACommitAndAppliesTheEdit)
{
    const QStringList before = subjects();
    selectCommit(QStringLiteral("Add farewell"));
    beginUndoableAction();
    program().key(QStringLiteral("ctrl+alt+e"));
    ASSERT_TRUE(ProgramDriver::waitUntil([] { return readState().head == QLatin1String("(detached)"); }))
        << "The rewrite did not pause for editing.";
    EXPECT_EQ(journey->repository.readFile(QStringLiteral("farewell.txt")), "Bye\n");
    endUndoableAction();

    saveAsAnEditorDoes(QStringLiteral("farewell.txt"), "Bye\nSee you soon\n");
    const QRect stageAll = buttonOf(QStringLiteral("Stage All"));
    beginUndoableAction();
    program().click(stageAll);
    endUndoableAction();
    const QRect apply = buttonOf(QStringLiteral("Apply Changes"));
    beginUndoableAction();
    program().click(apply);

    expectSubjects(before);
    const int edited = int(before.indexOf(QStringLiteral("Add farewell")));
    const QString editedCommit = QStringLiteral("HEAD~%1").arg(edited);
    EXPECT_EQ(fileAt(editedCommit, QStringLiteral("farewell.txt")), "Bye\nSee you soon");
    EXPECT_EQ(fileAt(QStringLiteral("HEAD"), QStringLiteral("farewell.txt")), "Bye\nSee you soon");
    EXPECT_EQ(journey->repository.readFile(QStringLiteral("list.txt")), "apples\nbread\nbutter\ncheese\ndates\n")
        << "The uncommitted list did not come back after the edit.";
    endUndoableAction();
}

TEST_F(UserJourney, StagesOneLineAndCommitsIt)
{
    program().click(rowOf(workingDirectoryRow));
    // A click selects the line of the hunk; the space bar stages what is selected.
    program().click(placeOf(QStringLiteral("the hunk line butter"),
                            [](const ScreenReport& screen) { return screen.hunkLine(QStringLiteral("butter")); }));
    beginUndoableAction();
    program().key(QStringLiteral("space"));
    EXPECT_TRUE(ProgramDriver::waitUntil(
        [] { return fileAt(QString(), QStringLiteral("list.txt")) == QLatin1String("apples\nbread\nbutter\ncheese"); }))
        << "The stage holds " << fileAt(QString(), QStringLiteral("list.txt")).toStdString();
    endUndoableAction();

    const QStringList before = subjects();
    program().click(placeOf(QStringLiteral("the message's title field"),
                            [](const ScreenReport& screen) { return screen.widget(QStringLiteral("titleField")); }));
    program().type(QStringLiteral("Buy butter"));
    beginUndoableAction();
    program().key(QStringLiteral("ctrl+Return"));
    expectSubjects(QStringList{QStringLiteral("Buy butter")} + before);
    EXPECT_EQ(fileAt(QStringLiteral("HEAD"), QStringLiteral("list.txt")), "apples\nbread\nbutter\ncheese");
    EXPECT_EQ(journey->repository.readFile(QStringLiteral("list.txt")), "apples\nbread\nbutter\ncheese\ndates\n")
        << "The line left unstaged is gone from the working directory.";
    endUndoableAction();
}

TEST_F(UserJourney, UndoesThreeTimesAndRedoesOnce)
{
    const std::vector<UndoableAction>& actions = journey->undoableActions;
    ASSERT_GE(actions.size(), 3u) << "Fewer than three undoable actions were taken.";
    // A text field with the focus keeps the undo keys for its own typing: the keys go to the timeline.
    program().click(rowOf(workingDirectoryRow));
    auto action = actions.end();
    RepositoryState beforeLastUndo;
    for (int undo = 0; undo < 3; ++undo) {
        --action;
        beforeLastUndo = stillState();
        ASSERT_TRUE(program().waitForScreen([&](const ScreenReport& screen) {
            return screen.enabledActionText(QStringLiteral("Ctrl+Z")) == action->title;
        })) << "The undo item does not read " << action->title.toStdString();
        program().key(QStringLiteral("ctrl+z"));
        EXPECT_TRUE(ProgramDriver::waitUntil([&] { return readState() == action->before; }))
            << action->title.toStdString() << " did not bring back the state before the action:\n"
            << ::testing::PrintToString(readState()) << "\nexpected\n" << ::testing::PrintToString(action->before);
        expectUnrelatedChangeKept();
    }
    program().key(QStringLiteral("ctrl+shift+z"));
    // Redo gives back what the last undo took, the person's own changes made in between included.
    EXPECT_TRUE(ProgramDriver::waitUntil([&] { return readState() == beforeLastUndo; }))
        << "Redo did not bring back the state before the last undo:\n" << ::testing::PrintToString(readState())
        << "\nexpected\n" << ::testing::PrintToString(beforeLastUndo);
    EXPECT_TRUE(program().waitForScreen([&](const ScreenReport& screen) {
        return screen.enabledActionText(QStringLiteral("Ctrl+Z")) == action->title;
    })) << "After redo the undo item does not read " << action->title.toStdString();
    if (isOnBranch())
        expectTimeline(subjects());
    EXPECT_EQ(stillState(), beforeLastUndo);
}

// The application's menus are in the repository window's menu bar: File first, Help last.
TEST_F(UserJourney, ShowsTheFileAndHelpMenusInTheWindow)
{
    const QRect bar = placeOf(QStringLiteral("the menu bar"),
                              [](const ScreenReport& screen) { return screen.widget(QStringLiteral("menuBar")); });
    program().click(QPoint(bar.left() + 16, bar.center().y()));
    EXPECT_TRUE(ProgramDriver::waitUntil([this] { return program().openMenu() == QLatin1String("File"); }))
        << "The open menu is \"" << program().openMenu().toStdString() << "\"";
    QThread::msleep(300);
    EXPECT_TRUE(ProgramDriver::screenshot(QDir(screenshotFolder).filePath(QStringLiteral("file-menu.png"))));
    // From the first menu, Left goes round to the last.
    program().key(QStringLiteral("Left"));
    EXPECT_TRUE(ProgramDriver::waitUntil([this] { return program().openMenu() == QLatin1String("Help"); }))
        << "The open menu is \"" << program().openMenu().toStdString() << "\"";
    QThread::msleep(300);
    EXPECT_TRUE(ProgramDriver::screenshot(QDir(screenshotFolder).filePath(QStringLiteral("help-menu.png"))));
    program().key(QStringLiteral("Escape"));
    program().key(QStringLiteral("Escape"));
    EXPECT_TRUE(ProgramDriver::waitUntil([this] { return program().openMenu().isEmpty(); }));
}

// Quit with a paused rewrite in a second window asks there; Cancel keeps every window, also the first one, which
// has nothing to ask. Closing the second window then asks again, and Abort closes it.
TEST_F(UserJourney, QuittingWithAPausedRewriteAndCancellingKeepsEveryWindow)
{
    const QString title = QFileInfo(journey->repository.path()).fileName();
    TemporaryRepository other;
    other.git({QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Ada Tester")});
    other.git({QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("ada@example.com")});
    other.commitFiles(QStringLiteral("Plant tree"), {{QStringLiteral("tree.txt"), "oak\n"}});
    other.commitFiles(QStringLiteral("Water tree"), {{QStringLiteral("water.txt"), "daily\n"}});
    const QString otherName = QFileInfo(other.path()).fileName();
    const auto otherTitle = [this, &otherName] {
        for (const QString& shown : program().windowTitles()) {
            if (shown.startsWith(otherName))
                return shown;
        }
        return QString();
    };
    QString output;
    ASSERT_EQ(program().runAnotherStart(QStringLiteral(QUILVO_EXECUTABLE), other.path(), 20000, &output), 0)
        << output.toStdString();
    ASSERT_TRUE(ProgramDriver::waitUntil([&] { return !otherTitle().isEmpty(); }))
        << program().windowTitles().join(QStringLiteral(", ")).toStdString();

    QRect planted;
    ASSERT_TRUE(ProgramDriver::waitUntil([&] {
        planted = program().window(otherTitle()).row(timeline, QStringLiteral("Plant tree")).value_or(QRect());
        return !planted.isEmpty();
    })) << "The second window does not list its commits.";
    EXPECT_TRUE(ProgramDriver::waitUntil([&] {
        ProgramDriver::activate(otherTitle());
        return program().window(otherTitle()).isActive();
    })) << "The second window did not become the active one.";
    planted = program().window(otherTitle()).row(timeline, QStringLiteral("Plant tree")).value_or(planted);
    program().click(planted);
    program().key(QStringLiteral("ctrl+alt+e"));
    int detached = 0;
    ASSERT_TRUE(ProgramDriver::waitUntil([&] {
        runGit(other.path(), {QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("HEAD")}, {}, &detached);
        return detached != 0;
    })) << "The rewrite in the second window did not pause for editing.";

    program().key(QStringLiteral("ctrl+q"));
    const QString alertTitle = QStringLiteral("Quilvo");
    const QRect cancel = settledButtonOf(alertTitle, QStringLiteral("Cancel"));
    ASSERT_FALSE(cancel.isEmpty()) << "Quit did not ask about the paused rewrite: "
                                   << program().windowTitles().join(QStringLiteral(", ")).toStdString();
    const auto firstShown = [this, &title] {
        const QStringList shown = program().windowTitles();
        return std::any_of(shown.begin(), shown.end(), [&title](const QString& each) { return each.startsWith(title); });
    };
    EXPECT_TRUE(firstShown()) << "The first window closed before the question was answered.";
    EXPECT_TRUE(ProgramDriver::screenshot(QDir(screenshotFolder).filePath(QStringLiteral("quit-asks.png"))));
    program().click(cancel);
    EXPECT_TRUE(ProgramDriver::waitUntil([&] { return !program().windowTitles().contains(alertTitle); }));
    QThread::msleep(1000);
    const QStringList shown = program().windowTitles();
    EXPECT_TRUE(firstShown()) << shown.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(otherTitle().isEmpty()) << shown.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(program().waitForExit(0).has_value()) << "The program ended.";
    runGit(other.path(), {QStringLiteral("symbolic-ref"), QStringLiteral("-q"), QStringLiteral("HEAD")}, {}, &detached);
    EXPECT_NE(detached, 0) << "Cancel aborted the paused rewrite.";
    EXPECT_TRUE(ProgramDriver::screenshot(QDir(screenshotFolder).filePath(QStringLiteral("quit-cancelled.png"))));

    // The second window goes, its rewrite aborted, and the journey goes on in the first.
    ASSERT_TRUE(ProgramDriver::closeWindowAsTheWindowManagerDoes(otherTitle()));
    const QRect abort = settledButtonOf(alertTitle, QStringLiteral("Abort"));
    ASSERT_FALSE(abort.isEmpty()) << "Closing the paused window did not ask.";
    program().click(abort);
    ASSERT_TRUE(ProgramDriver::waitUntil([&] { return otherTitle().isEmpty(); }))
        << program().windowTitles().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(other.git({QStringLiteral("symbolic-ref"), QStringLiteral("--short"), QStringLiteral("HEAD")}),
              QStringLiteral("main"));
    // The first window is the key one again, as when the journey came here.
    ProgramDriver::activate(program().screen().title());
    program().click(rowOf(workingDirectoryRow));
    EXPECT_TRUE(program().waitForScreen([&title](const ScreenReport& screen) { return screen.title() == title; }))
        << program().windowTitles().join(QStringLiteral(", ")).toStdString();
}

// The window manager's close takes the repository window away; the program goes on with the welcome window, which
// opens the repository again from its recent list.
TEST_F(UserJourney, ClosingTheWindowBringsTheWelcomeWindowWhichReopensTheRepository)
{
    const QString title = QFileInfo(journey->repository.path()).fileName();
    const QStringList before = subjects();
    ASSERT_TRUE(ProgramDriver::closeWindowAsTheWindowManagerDoes(title)) << "No window is titled " << title.toStdString();
    const QString welcome = QStringLiteral("Welcome to Quilvo");
    ASSERT_TRUE(ProgramDriver::waitUntil([&] { return program().windowTitles() == QStringList{welcome}; }))
        << "The program shows " << program().windowTitles().join(QStringLiteral(", ")).toStdString() << "\n"
        << program().diagnostics().toStdString();
    EXPECT_TRUE(program().screen().isEmpty()) << "A repository window is left.";
    EXPECT_EQ(subjects(), before);
    EXPECT_TRUE(ProgramDriver::screenshot(QDir(screenshotFolder).filePath(QStringLiteral("welcome-window.png"))));

    QRect recent;
    ASSERT_TRUE(ProgramDriver::waitUntil([&] {
        recent = program().window(welcome).row(QStringLiteral("recentRepositoriesTableView"), title).value_or(QRect());
        return !recent.isEmpty();
    })) << "The recent list does not show " << title.toStdString();
    program().click(recent);
    program().key(QStringLiteral("Return"));
    ASSERT_TRUE(program().waitForScreen([&title](const ScreenReport& screen) { return screen.title() == title; }))
        << "The repository did not open again from the recent list.";
    EXPECT_FALSE(program().windowTitles().contains(welcome)) << "The welcome window stays.";
    expectTimeline(subjects());
}

// Quit ends the program cleanly: exit status 0 and no crash report.
TEST_F(UserJourney, QuitsWithControlQ)
{
    program().click(rowOf(workingDirectoryRow));
    program().key(QStringLiteral("ctrl+q"));
    const std::optional<int> exitCode = program().waitForExit(20000);
    ASSERT_TRUE(exitCode.has_value()) << "The program did not end, or it crashed.\n"
                                      << program().diagnostics().toStdString();
    EXPECT_EQ(*exitCode, 0) << program().diagnostics().toStdString();
    EXPECT_EQ(program().crashReports(), QStringList());
}

namespace {

/// A repository of many commits, written with git fast-import: each commit changes one of a few hundred files.
void generateLargeHistory(const TemporaryRepository& repository, int commits)
{
    constexpr int files = 400;
    QByteArray stream;
    stream.reserve(commits * 160);
    for (int index = 1; index <= commits; ++index) {
        const QByteArray message = "Change " + QByteArray::number(index) + "\n";
        const QByteArray content = "version " + QByteArray::number(index) + "\n";
        stream += "commit refs/heads/main\nmark :" + QByteArray::number(index) + "\ncommitter Ada Tester <ada@example.com> "
            + QByteArray::number(1700000000 + index) + " +0000\ndata " + QByteArray::number(message.size()) + "\n"
            + message;
        if (index > 1)
            stream += "from :" + QByteArray::number(index - 1) + "\n";
        stream += "M 100644 inline file" + QByteArray::number(index % files) + ".txt\ndata "
            + QByteArray::number(content.size()) + "\n" + content + "\n";
    }
    repository.git({QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
    repository.git({QStringLiteral("reset"), QStringLiteral("-q"), QStringLiteral("--hard"), QStringLiteral("main")});
}

} // namespace

// A second start while the first is still starting and loading a large repository hands the folder over and ends
// at once; the repository is open once, in one window of the first.
TEST(SecondStart, WhileTheFirstLoadsALargeRepositoryHandsItOverAndEnds)
{
    TemporaryRepository large;
    generateLargeHistory(large, 60000);
    const QString title = QFileInfo(large.path()).fileName();
    ProgramDriver first;
    ASSERT_TRUE(first.launch(QStringLiteral(QUILVO_EXECUTABLE), large.path()));
    // The first is the instance once it holds the lock; from then on it is busy starting and loading.
    ASSERT_TRUE(ProgramDriver::waitUntil([&first] { return QFileInfo::exists(first.home() + "/quilvo.socket.lock"); }))
        << first.diagnostics().toStdString();

    // The premise: the hand-over is tried while the first has not shown the repository yet.
    EXPECT_TRUE(first.windowTitles().isEmpty()) << "The first had finished loading before the second start was made.";
    QString output;
    const std::optional<int> exitCode =
        first.runAnotherStart(QStringLiteral(QUILVO_EXECUTABLE), large.path(), 20000, &output);
    EXPECT_EQ(exitCode, 0) << "The second start did not hand over and end:\n" << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("installToolbarItemViewerFix"))) << output.toStdString();

    ASSERT_TRUE(first.waitForScreen([&title](const ScreenReport& screen) { return screen.title() == title; }, 60000))
        << first.diagnostics().toStdString();
    // Whatever the handed-over folder would do, it has done once the first is free again.
    QThread::msleep(2000);
    EXPECT_EQ(first.windowTitles().count(title), 1) << first.windowTitles().join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(first.windowTitles().size(), 1) << first.windowTitles().join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(ProgramDriver::screenshot(QDir(screenshotFolder).filePath(QStringLiteral("second-start.png"))));

    first.key(QStringLiteral("ctrl+q"));
    EXPECT_EQ(first.waitForExit(20000), 0) << first.diagnostics().toStdString();
    EXPECT_EQ(first.crashReports(), QStringList());
}

// Started without a folder the program shows the welcome window; closing it with nothing else open ends the
// program with status 0, whether the window manager closes it or the person presses Ctrl+W.
TEST(WelcomeWindow, ClosingItWithNothingElseOpenEndsTheProgram)
{
    const QString welcome = QStringLiteral("Welcome to Quilvo");
    for (const bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "Ctrl+W" : "the window manager's close");
        ProgramDriver program;
        ASSERT_TRUE(program.launch(QStringLiteral(QUILVO_EXECUTABLE), QString()));
        ASSERT_TRUE(ProgramDriver::waitUntil([&] { return program.windowTitles() == QStringList{welcome}; }, 30000))
            << program.diagnostics().toStdString();
        EXPECT_TRUE(ProgramDriver::screenshot(
            QDir(screenshotFolder).filePath(QStringLiteral("welcome-before-closing-%1.png").arg(byKey ? "key" : "wm"))));
        if (byKey) {
            // The welcome window takes the keys as it shows.
            ASSERT_TRUE(ProgramDriver::waitUntil([&] { return program.window(welcome).isActive(); }))
                << program.diagnostics().toStdString();
            program.key(QStringLiteral("ctrl+w"));
        } else {
            ASSERT_TRUE(ProgramDriver::closeWindowAsTheWindowManagerDoes(welcome));
        }
        const std::optional<int> exitCode = program.waitForExit(20000);
        ASSERT_TRUE(exitCode.has_value()) << "The program went on without a window.\n"
                                          << program.diagnostics().toStdString();
        EXPECT_EQ(*exitCode, 0) << program.diagnostics().toStdString();
        EXPECT_EQ(program.crashReports(), QStringList());
    }
}

// Quit while the automatic fetch waits for a server that accepted the connection and never answers: the program
// ends at once, letting go of the connection, instead of waiting until the server gives up. The server would
// hold it for a minute; the watchdog is half that.
TEST(StalledFetch, QuitDuringAFetchFromAServerThatNeverAnswersEndsTheProgram)
{
    for (const char* scheme : {"http", "ssh"}) {
        SCOPED_TRACE(scheme);
        const StalledServer server;
        TemporaryRepository repository;
        repository.commitFiles(QStringLiteral("Add readme"), {{QStringLiteral("README.md"), "Readme\n"}});
        repository.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("origin"),
                        QStringLiteral("%1://127.0.0.1:%2/srv/project.git").arg(QLatin1String(scheme)).arg(server.port())});
        ProgramDriver program;
        ASSERT_TRUE(program.start(QStringLiteral(QUILVO_EXECUTABLE), repository.path(), QFileInfo(repository.path()).fileName()))
            << program.diagnostics().toStdString();
        // The window became main, so the automatic fetch started; it now waits for the server.
        ASSERT_TRUE(ProgramDriver::waitUntil([&server] { return server.acceptedCount() > 0; }))
            << program.diagnostics().toStdString();

        program.key(QStringLiteral("ctrl+q"));
        const std::optional<int> exitCode = program.waitForExit(30000);
        ASSERT_TRUE(exitCode.has_value()) << "The program waited for the stalled server.\n"
                                          << program.diagnostics().toStdString();
        EXPECT_EQ(*exitCode, 0) << program.diagnostics().toStdString();
        EXPECT_EQ(program.crashReports(), QStringList());
        EXPECT_TRUE(ProgramDriver::waitUntil([&server] { return server.closedByPeerCount() == server.acceptedCount(); }));
    }
}

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    isolateGitConfiguration();
    testing::InitGoogleTest(&argc, argv);
    screenshotFolder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(screenshotFolder);
    return RUN_ALL_TESTS();
}
