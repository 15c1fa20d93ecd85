// The usage signal of each repository-window command, driven the way the user triggers it (the menu bar, a key,
// the branch pop-up in the toolbar) and read from a recording transport.
#include "RemoteTestSupport.h"

#include "runtime/UndoManager.h"
#include "tests/support/UserActionRecorder.h"
#include "tests/support/UserInput.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/CommandRouter.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

enum class Trigger { mainMenu, keyboard };

/// How the repository looks when the window opens; the clone of a remote whose "main" has "First" either way.
enum class Shape {
    changed,         // a.txt changed in the working directory
    staged,          // a.txt changed and staged
    topic,           // "topic" checked out, one commit ahead of main
    pausedForEditing,  // "Second" on main, paused for editing
    ahead,           // one commit on main that the remote lacks
    behind,          // the remote has a commit main lacks
};

struct CommandCase {
    const char* name;
    Shape shape;
    const char* command;
    Trigger trigger;
    /// Whether the command asks for confirmation, which the user gives with a click.
    bool confirms;
    SentUserAction expected;
    /// The undo menu's name afterwards; empty when the command leaves no step of its own.
    QString undoName = {};
};

void PrintTo(const CommandCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class WindowTrackedActionsTest : public RemoteWindowTest {
protected:
    void prepare(Shape shape)
    {
        switch (shape) {
        case Shape::changed:
            repository.commitFiles("Second", {{"a.txt", "a\n"}});
            repository.writeFile("a.txt", "changed\n");
            break;
        case Shape::staged:
            repository.commitFiles("Second", {{"a.txt", "a\n"}});
            repository.writeFile("a.txt", "changed\n");
            repository.git({"add", "a.txt"});
            break;
        case Shape::topic:
            repository.git({"checkout", "-q", "-b", "topic"});
            repository.commitFiles("Topic", {{"t.txt", "t\n"}});
            break;
        case Shape::pausedForEditing:
        case Shape::ahead:
            repository.commitFiles("Second", {{"a.txt", "a\n"}});
            break;
        case Shape::behind:
            remote.pushNewCommit(QStringLiteral("Theirs"));
            break;
        }
        openRemoteWindow();
        if (shape == Shape::pausedForEditing)
            pauseForEditing(QStringLiteral("Second"));
        view().services.openFolder = [this](const QUrl& folder) { openedFolders.append(folder); };
        view().services.openInTerminal = [this](const QUrl& folder) { openedFolders.append(folder); };
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->commandRouter()->validateAll();
    }

    /// Chooses the command's item in the menu bar with the pointer, as the user does.
    void chooseFromMainMenu(const char* command) { chooseFromMenuBar(*window, window->commandRouter()->action(command)); }

    /// Presses the command's key.
    void pressKey(const char* command)
    {
        QAction* action = window->commandRouter()->action(command);
        ASSERT_TRUE(action);
        ASSERT_FALSE(action->shortcut().isEmpty()) << command;
        ASSERT_TRUE(action->isEnabled()) << command;
        QTest::keySequence(window.get(), action->shortcut());
    }

    void trigger(const char* command, Trigger how)
    {
        if (how == Trigger::mainMenu)
            chooseFromMainMenu(command);
        else
            pressKey(command);
    }

    /// Picks the item with the title in the toolbar's branch pop-up with the pointer.
    void pickFromBranchPopUp(const QString& title)
    {
        AlwaysLargePopupButton& popup = *window->branchList();
        const int index = popup.findText(title);
        ASSERT_GE(index, 0) << title.toStdString();
        popup.showPopup();
        QAbstractItemView* list = popup.view();
        ASSERT_TRUE(list->isVisible());
        // The list ignores a release that comes right after it opened.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QPoint place = list->visualRect(popup.model()->index(index, 0)).center();
        QTest::mouseMove(list->viewport(), place);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, place);
    }

    AffordanceDetection affordances;
    UserActionRecorder recorder;
    QList<QUrl> openedFolders;
};

class WindowCommandSignalTest : public WindowTrackedActionsTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(WindowCommandSignalTest, SendsTheSignalOfItsCallSite)
{
    const CommandCase& testCase = GetParam();
    prepare(testCase.shape);
    recorder.clear();

    trigger(testCase.command, testCase.trigger);
    if (testCase.confirms) {
        ASSERT_TRUE(recorder.userActions().empty()) << "nothing is sent before the confirmation";
        ASSERT_EQ(alerts.openSheetCount(), 1);
        const EventAffordance confirmation = confirmSheetWithAClick(alerts, window.get());
        // The click that confirms is not how the command was triggered.
        EXPECT_EQ(confirmation, EventAffordance::pointerOther);
    }
    // Some commands record only once their work has ended.
    ASSERT_TRUE(runEventLoopUntil([&] { return !recorder.userActions().empty(); }));
    ASSERT_TRUE(waitForTasks());

    EXPECT_EQ(recorder.userActions(), std::vector<SentUserAction>{testCase.expected});
    EXPECT_EQ(recorder.encounteredErrors(), std::vector<QString>{QStringLiteral("nil")});
    if (!testCase.undoName.isEmpty()) {
        EXPECT_EQ(host->undoManager()->undoActionName(), testCase.undoName);
    }
}

const QString repositoryArea = QStringLiteral("repository");

INSTANTIATE_TEST_SUITE_P(
    RepositoryArea, WindowCommandSignalTest,
    testing::Values(
        CommandCase{"DeleteBranchFromTheMenuTakesTheMenuBeforeItsConfirmation", Shape::topic, "deleteCurrentBranch:",
                    Trigger::mainMenu, true, {"deleteBranch", repositoryArea, "mainMenuItem"},
                    QStringLiteral("Delete \u201Ctopic\u201D")},
        CommandCase{"AbortRewrite", Shape::pausedForEditing, "clearPendingHistoryChanges:", Trigger::mainMenu, false,
                    {"discardPendingRewrite", repositoryArea, "mainMenuItem"}, QStringLiteral("Abort Rewrite")},
        CommandCase{"StageAll", Shape::changed, "stageAllChanges:", Trigger::keyboard, false,
                    {"stageAllChanges", repositoryArea, "keyboard"}, QStringLiteral("Stage All")},
        CommandCase{"UnstageAll", Shape::staged, "unstageAllChanges:", Trigger::mainMenu, false,
                    {"unstageAllChanges", repositoryArea, "mainMenuItem"}, QStringLiteral("Unstage All")},
        CommandCase{"DiscardAllFromTheMenuTakesTheMenuBeforeItsConfirmation", Shape::changed, "discardAllChanges:",
                    Trigger::mainMenu, true, {"discardAllChanges", repositoryArea, "mainMenuItem"}},
        CommandCase{"DiscardAllByKeyTakesTheKeyBeforeItsConfirmation", Shape::changed, "discardAllChanges:",
                    Trigger::keyboard, true, {"discardAllChanges", repositoryArea, "keyboard"}},
        CommandCase{"OpenInFileManager", Shape::changed, "openRepositoryInFileBrowser:", Trigger::keyboard, false,
                    {"openWorkdirInFileBrowser", repositoryArea, "keyboard"}},
        CommandCase{"OpenInTerminal", Shape::changed, "openRepositoryInTerminal:", Trigger::mainMenu, false,
                    {"openWorkdirInTerminal", repositoryArea, "mainMenuItem"}},
        CommandCase{"FetchAll", Shape::behind, "fetchAll:", Trigger::keyboard, false,
                    {"fetchAll", repositoryArea, "keyboard"}},
        CommandCase{"Pull", Shape::behind, "pullBranch:", Trigger::mainMenu, false,
                    {"pullBranch", repositoryArea, "mainMenuItem"}},
        CommandCase{"PullParentAndRebase", Shape::topic, "pullParentBranchAndRebase:", Trigger::mainMenu, false,
                    {"pullParentBranchAndRebase", repositoryArea, "mainMenuItem"}},
        CommandCase{"Push", Shape::ahead, "pushBranch:", Trigger::keyboard, false,
                    {"pushBranch", repositoryArea, "keyboard", {{"force", "false"}}}},
        CommandCase{"ForcePush", Shape::ahead, "forcePushBranch:", Trigger::mainMenu, false,
                    {"pushBranch", repositoryArea, "mainMenuItem", {{"force", "true"}}}},
        CommandCase{"SwitchToTheHomeBranch", Shape::topic, "checkoutHomeBranch:", Trigger::keyboard, false,
                    {"checkoutRef", repositoryArea, "keyboard", {{"autodetectedTarget", "true"}}}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

TEST_F(WindowTrackedActionsTest, ARejectedPushThatTheUserForcesSendsASecondForcedPush)
{
    //   remote:  First - Theirs   main
    //   clone:   First - Ours     main
    remote.pushNewCommit(QStringLiteral("Theirs"));
    prepare(Shape::ahead);
    recorder.clear();

    pressKey("pushBranch:");
    // The rejection asks whether to force; the scripted answer is its first button, "Force Push".
    ASSERT_TRUE(runEventLoopUntil([&] { return recorder.userActions().size() == 2; }, 15000));
    ASSERT_TRUE(waitForTasks());

    const std::vector<SentUserAction> sent = recorder.userActions();
    EXPECT_EQ(sent[0], (SentUserAction{"pushBranch", repositoryArea, "keyboard", {{"force", "false"}}}));
    // Chosen in an alert long after the key was handled: no input event is being handled then.
    EXPECT_EQ(sent[1], (SentUserAction{"pushBranch", repositoryArea, "unknown", {{"force", "true"}}}));
}

TEST_F(WindowTrackedActionsTest, ACancelledConfirmationSendsNothing)
{
    prepare(Shape::changed);
    recorder.clear();
    chooseFromMainMenu("discardAllChanges:");
    alerts.finishSheet(Alert::firstButtonResponse + 1);
    EXPECT_TRUE(recorder.userActions().empty());
    EXPECT_EQ(repository.readFile("a.txt"), "changed\n");
}

TEST_F(WindowTrackedActionsTest, PickingALocalBranchInThePopUpRecordsTheCheckoutAsItsMenuChoice)
{
    prepare(Shape::topic);
    recorder.clear();
    pickFromBranchPopUp(QStringLiteral("main"));
    ASSERT_TRUE(runEventLoopUntil([&] { return !recorder.userActions().empty(); }));
    deliverChange(*model);
    EXPECT_EQ(recorder.userActions(),
              (std::vector<SentUserAction>{{"checkoutRef", repositoryArea, "otherMenuItem", {{"autodetectedTarget", "false"}}}}));
    EXPECT_EQ(repository.git({"symbolic-ref", "--short", "HEAD"}), "main");
}

TEST_F(WindowTrackedActionsTest, PickingAnUntrackedRemoteBranchCreatesItAsATrackedAction)
{
    repository.git({"push", "-q", "origin", "main:extra"});
    prepare(Shape::topic);
    recorder.clear();
    pickFromBranchPopUp(QStringLiteral("origin/extra"));
    ASSERT_TRUE(runEventLoopUntil([&] { return !recorder.userActions().empty(); }));
    deliverChange(*model);
    EXPECT_EQ(recorder.userActions(), (std::vector<SentUserAction>{{"createBranch", repositoryArea, "otherMenuItem"}}));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Create \u201Cextra\u201D");
    EXPECT_EQ(repository.git({"symbolic-ref", "--short", "HEAD"}), "extra");
}

TEST_F(WindowTrackedActionsTest, AFailedActionSendsItsErrorAndTheCallerShowsIt)
{
    prepare(Shape::staged);
    // A stage that cannot be written: the lock file of another Git process is in the way.
    repository.writeFile(".git/index.lock", "");
    recorder.clear();
    pressKey("unstageAllChanges:");
    const std::vector<SentUserAction> sent = recorder.userActions();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, "unstageAllChanges");
    EXPECT_NE(recorder.encounteredErrors().front(), "nil");
    ASSERT_EQ(alerts.shown().size(), 1);
}

} // namespace
