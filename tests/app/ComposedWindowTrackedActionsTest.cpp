// The usage signals of the timeline's commands in a repository window composed as the program composes it, driven
// the way the user triggers them (the Commit menu, keys, the timeline's context menu) and read from a recording
// transport; and the signals of the application's own commands.
#include "tests/app/ComposedWindowFixture.h"

#include "app/BuildInfo.h"
#include "app/QuilvoApplication.h"
#include "tests/support/QtPrinters.h"

#include <QApplication>
#include <QEventLoop>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The two key triggers differ in their route: keyboard looks up the shortcut of the command's menu
// item and requires the item to be enabled, while key sends a literal key sequence straight to the
// timeline's table.
enum class Trigger { mainMenu, keyboard, contextMenu, key };

// The rows of the table below fill these fields by position, so a new field belongs at the end,
// with a default, or every row has to change.
struct TimelineCase {
    const char* name;
    bool withMerge;  // else a linear history
    QStringList selected;
    Trigger trigger;
    /// The command, or for a plain key its key.
    QByteArray command;
    SentUserAction expected;
    QString undoName = {};
    /// For a context menu: the message of the row clicked.
    QString clicked = {};
    /// The commits marked for editing before the command runs.
    QStringList marked = {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const TimelineCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class TimelineCommandSignalTest : public ComposedWindowTest, public testing::WithParamInterface<TimelineCase> {};

TEST_P(TimelineCommandSignalTest, SendsTheSignalOfItsCallSite)
{
    const TimelineCase& testCase = GetParam();
    if (testCase.withMerge)
        commitMergedSideBranch();
    else
        commitLinearHistory();
    openWindow();
    // Marks the commits through the model, not through the command under test. The clock is then
    // advanced and the change delivered, so that the timeline can take in the marks before the
    // selection is made and the commands are validated.
    for (const QString& message : testCase.marked) {
        for (const PhysicalCommit& commit : model->cachedPhysicalHeadCommits()) {
            if (commit.message().trimmed() == message)
                model->applyOperations({VirtualHistory::Operation::SetCommitMarkedForEditing{AnyCommit(commit), true}});
        }
        scheduler->advance(std::chrono::milliseconds(1));
        deliverChange(*model);
    }
    select(testCase.selected);
    // Drops whatever the setup recorded, so the comparisons below see only what the trigger sends.
    // It has to stay after the selection and before the switch.
    recorder.clear();

    switch (testCase.trigger) {
    case Trigger::mainMenu:
        chooseFromMainMenu(testCase.command);
        break;
    case Trigger::keyboard:
        pressShortcut(testCase.command);
        break;
    case Trigger::contextMenu:
        chooseFromContextMenu(testCase.clicked, testCase.command);
        break;
    case Trigger::key:
        // For this trigger the command field holds key text such as "Right" or "Ctrl+C", not the
        // name of a command.
        QTest::keySequence(timeline->tableView(), QKeySequence(QString::fromLatin1(testCase.command)));
        break;
    }

    // The whole list is compared, so a signal sent twice, or a second one beside the expected one,
    // fails the case just as a missing one does.
    EXPECT_EQ(recorder.userActions(), std::vector<SentUserAction>{testCase.expected});
    EXPECT_EQ(recorder.encounteredErrors(), std::vector<QString>{QStringLiteral("nil")});
    // Cases that leave the undo name empty, such as opening a merge or copying hashes, skip this
    // check.
    if (!testCase.undoName.isEmpty()) {
        EXPECT_EQ(host->undoManager()->undoActionName(), testCase.undoName);
    }
    EXPECT_TRUE(alerts.shown().isEmpty());
}

const QString timelineArea = QStringLiteral("repository.timeline");

// The expected signal of a command that counts commits. The ballpark is a coarse figure, not the
// exact count: the case that moves C and B expects "1" for two commits, and the one that deletes
// E, D, C and B expects "10" for four.
SentUserAction onCommits(const char* type, const char* affordance, const char* ballpark = "1")
{
    return {type, timelineArea, affordance, {{"commitCountBallpark", ballpark}}};
}

// In the context-menu cases the clicked row lies outside the selection. Fixup selects E and clicks
// D, yet its undo name says 1 Commit, so the two rows are not taken together. The mark and unmark
// cases use the same command; only the earlier marking of C turns the expected signal around. The
// copy cases write their signal out in full because they count items, not commits. Each name must
// be unique and usable in a test name, as the last argument passes it on unchanged.
INSTANTIATE_TEST_SUITE_P(
    TimelineArea, TimelineCommandSignalTest,
    testing::Values(
        TimelineCase{"MoveUpFromTheMenu", false, {"C", "B"}, Trigger::mainMenu, "moveSelectedCommitsUp:",
                     onCommits("moveCommits", "mainMenuItem"), "Move 2 Commits Up"},
        TimelineCase{"MoveDownByKey", false, {"D"}, Trigger::keyboard, "moveSelectedCommitsDown:",
                     onCommits("moveCommits", "keyboard"), "Move 1 Commit Down"},
        TimelineCase{"FixupFromTheContextMenu", false, {"E"}, Trigger::contextMenu, "fixupTargetCommitsWithParent:",
                     onCommits("fixupCommitsWithParent", "contextMenuItem"), "Fixup 1 Commit Into Parent", "D"},
        TimelineCase{"DeleteKeepingChangesByKey", false, {"E", "D", "C", "B"}, Trigger::keyboard,
                     "deleteTargetCommitsKeepingChanges:", onCommits("deleteCommitsKeepingChanges", "keyboard", "10"),
                     "Delete 4 Commits"},
        TimelineCase{"DeleteDiscardingChangesFromTheContextMenu", false, {"E"}, Trigger::contextMenu,
                     "deleteTargetCommitsAndDiscardChanges:",
                     onCommits("deleteCommitsDiscardingChanges", "contextMenuItem"), "Delete 1 Commit", "C"},
        TimelineCase{"MarkForEditingFromTheMenu", false, {"C"}, Trigger::mainMenu, "toggleTargetCommitsForEditing:",
                     onCommits("markCommitsForEditing", "mainMenuItem"), "Begin Editing 1 Commit"},
        TimelineCase{"UnmarkForEditingByKey", false, {"C"}, Trigger::keyboard, "toggleTargetCommitsForEditing:",
                     onCommits("unmarkCommitsForEditing", "keyboard"), "Skip Editing 1 Commit", {}, {"C"}},
        TimelineCase{"OpenMergeByRightArrow", true, {"M"}, Trigger::key, "Right",
                     onCommits("toggleMergeCommits", "keyboard")},
        TimelineCase{"CloseMergeByLeftArrow", true, {"M", "B"}, Trigger::key, "Left",
                     onCommits("toggleMergeCommits", "keyboard")},
        TimelineCase{"CopyHashesByKey", false, {"C", "B"}, Trigger::key, "Ctrl+C",
                     {"copyCommitHashes", timelineArea, "keyboard", {{"itemCountBallpark", "1"}}}},
        TimelineCase{"CopyPreviewFromTheContextMenu", false, {"E"}, Trigger::contextMenu, "copyCommitPreview:",
                     {"copyCommitPreviews", timelineArea, "contextMenuItem", {{"itemCountBallpark", "1"}}}, {}, "B"}),
    [](const testing::TestParamInfo<TimelineCase>& info) { return std::string(info.param.name); });

// The history does contain a merge, but B is selected instead of it. Both arrow keys go to the
// same table that opens and closes merges in the cases above, and neither may leave a signal.
TEST_F(ComposedWindowTest, AnArrowKeyWithoutAMergeSelectedSendsNothing)
{
    commitMergedSideBranch();
    openWindow();
    select({"B"});
    recorder.clear();
    QTest::keyClick(timeline->tableView(), Qt::Key_Left);
    QTest::keyClick(timeline->tableView(), Qt::Key_Right);
    EXPECT_TRUE(recorder.userActions().empty());
}

TEST_F(ComposedWindowTest, ARepositoryCommandFromTheWindowMenuIsTheRepositoryAreas)
{
    commitLinearHistory();
    repository.writeFile("a", "changed\n");
    openWindow();
    deliverChange(*model);
    // The other tests get this from select(); nothing is selected here, so the commands are
    // validated by hand once the changed file has been delivered.
    window->commandRouter()->validateAll();
    recorder.clear();
    chooseFromMainMenu("stageAllChanges:");
    EXPECT_EQ(recorder.userActions(), (std::vector<SentUserAction>{{"stageAllChanges", "repository", "mainMenuItem"}}));
}

TEST_F(ComposedWindowTest, UndoAndRedoOfAWriteAreTrackedInTheRepositoryArea)
{
    commitLinearHistory();
    openWindow();
    select({"C"});
    chooseFromMainMenu("moveSelectedCommitsUp:");
    scheduler->advance(std::chrono::milliseconds(1));
    // The move has sent a signal of its own, which must not count among those of the undo and the
    // redo.
    recorder.clear();
    // Driven by the program here, from a timer: outside of any input event.
    QEventLoop loop;
    // The callback runs inside loop.exec(), which returns only after quit(), so the locals it
    // captures by reference are still alive.
    QTimer::singleShot(0, window.get(), [&] {
        host->undoManager()->undo();
        host->undoManager()->redo();
        loop.quit();
    });
    loop.exec();
    // Undo and redo share one action type, so the two equal entries stand for one of each. The
    // affordance is "unknown" because no key or click led to them.
    EXPECT_EQ(recorder.userActions(), (std::vector<SentUserAction>{{"undoRedo", "repository", "unknown"},
                                                                   {"undoRedo", "repository", "unknown"}}));
    EXPECT_EQ(recorder.encounteredErrors(), (std::vector<QString>{"nil", "nil"}));
}

TEST(QuilvoApplicationHelpTest, HelpIsRecordedBeforeItsPageOpensWithTheKeyThatAskedForIt)
{
    AffordanceDetection affordances;
    UserActionRecorder recorder;
    QuilvoApplication application{std::make_shared<NotificationCenter>(), BuildInfo{std::nullopt, "7", "Quilvo"}};
    std::vector<SentUserAction> sentBeforeThePage;
    // Takes the place of opening the page and copies what has been recorded up to that moment. Had
    // the signal been sent only afterwards, the copy would be empty and the first comparison below
    // would fail.
    application.openWebPage = [&](const QUrl&) { sentBeforeThePage = recorder.userActions(); };
    QWidget window;
    // The shortcut works only through a widget that holds the actions, and only while its window
    // is active, hence the wait before the key is pressed.
    window.addActions(application.menuActions());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keySequence(&window, QKeySequence::HelpContents);
    EXPECT_EQ(sentBeforeThePage, (std::vector<SentUserAction>{{"showAppHelp", "other", "keyboard"}}));
    // Nothing more may be recorded once the page has been opened.
    EXPECT_EQ(recorder.userActions(), sentBeforeThePage);
}

} // namespace
