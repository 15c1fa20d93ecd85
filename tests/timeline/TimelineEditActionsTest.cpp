/*
 * Drives the timeline's commit commands against a real git repository and checks the outcome in
 * git's own output as well as in the selection, the rows, the undo manager, the recorded alerts
 * and the clipboard. A test builds its history first and then calls open(), which creates the
 * model, the controller and a host window around that repository. Commands go in through
 * performCommand(), mostly by way of perform(), which turns animation off and ends the event loop
 * turn so that the results have settled before they are checked. Context clicks are bracketed by
 * prepareContextMenu() and contextMenuDidClose(), and between the two the clicked row decides what
 * a command acts on. Tables of cases cover edits, context clicks and validation, while derived
 * fixtures add a shown window, merges or a junction.
 */
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"

#include "model/Commit.h"
#include "model/GitUpKitExtensions.h"
#include "runtime/UndoManager.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/timeline/TimelineFixtures.h"
#include "timeline/CommitCellView.h"
#include "timeline/JunctionCellView.h"
#include "timeline/MissingCommitListController.h"
#include "timeline/TimelineRowAnimation.h"
#include "toolkit/AnimationContext.h"
#include "toolkit/ScriptedAlertHost.h"
#include "window/RepositoryCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Selection = TimelineViewController::Selection;
using Command = QByteArray;

/// The timeline in a window whose main menu has the commit commands, as the repository window makes it.
class TimelineHostWindow : public QMainWindow {
public:
    // Builds the main menu that the timeline's context menu is copied from. The menu is marked by
    // the object name of its menu action, and each item carries its command in its own object
    // name, so a changed or missing name cuts the link between the two menus.
    explicit TimelineHostWindow(TimelineViewController* timeline)
    {
        // The main window takes ownership of its central widget, so from here on the timeline is
        // deleted together with the window.
        setCentralWidget(timeline);
        QMenu* commit = menuBar()->addMenu(QStringLiteral("Commit"));
        commit->menuAction()->setObjectName(TimelineViewController::commitMenuIdentifier);
        const auto add = [commit](const RepositoryCommands::Command& command) {
            commit->addAction(QString::fromUtf8(command.title))->setObjectName(QString::fromLatin1(command.name));
        };
        // Just one of the view commands belongs in this menu, and it is added before the commit
        // commands.
        for (const RepositoryCommands::Command& command : RepositoryCommands::viewCommands) {
            if (qstrcmp(command.name, "rewordSelectedCommit:") == 0)
                add(command);
        }
        for (const RepositoryCommands::Command& command : RepositoryCommands::commitCommands) {
            // Separators go in front of the move commands and the delete commands. The context
            // menu test expects the moves to be left out without two separators ending up next to
            // each other.
            if (qstrcmp(command.name, "moveSelectedCommitsUp:") == 0 || qstrcmp(command.name, "deleteTargetCommitsKeepingChanges:") == 0)
                commit->addSeparator();
            add(command);
        }
        // Items the timeline does not answer stay out of its context menu.
        commit->addAction(QStringLiteral("Not a timeline command"))->setObjectName(QStringLiteral("stageAllChanges:"));
        // This item has no object name and so no command to look up. The context menu test expects
        // it to be left out too.
        commit->addAction(QStringLiteral("No command"));
    }
};

/// A timeline on a real repository whose edits are written, undone and redone, with alerts recorded.
class TimelineActionsTest : public RepositoryModelTest {
protected:
    // Done in the constructor, which GoogleTest runs before SetUp() and the test body, so it comes
    // before the first commit of any derived fixture.
    TimelineActionsTest() { setGitIdentity(); }

    // Call this once the history is in place. A commit made with git afterwards has to be
    // announced with deliverChange(), as the test of a new commit fading in does. The window is
    // created but not shown, so tests that depend on what is on screen show it themselves.
    void open()
    {
        model = openModel();
        timeline = new TimelineViewController(TimelineViewController::Services{notificationCenter, scheduler});
        window = std::make_unique<TimelineHostWindow>(timeline);
        timeline->setRepository(model);
        timeline->setup();
        // Commands the timeline passes on are recorded and reported as handled, but nothing
        // carries them out. A test can therefore check what was asked for without the window's
        // side of it.
        timeline->sendAction = [this](const QByteArray& command) {
            sentActions.append(command);
            return true;
        };
        // Counts requests, so a test can tell one request from none or from several.
        timeline->onFocusEditor = [this] { ++focusEditorRequests; };
    }

    // A - B - C - D - E  main
    void commitLinearHistory()
    {
        // Each commit adds one file of its own: "A" adds `a` holding "A" and a newline. As no two
        // commits touch the same file, they can be reordered or dropped without conflicts, and the
        // list of files shows which commits are still present.
        for (const char* name : {"A", "B", "C", "D", "E"})
            repository.commitFiles(name, {{QString::fromLatin1(name).toLower(), QByteArray(name) + "\n"}});
        // Opened after the last commit, so the model starts with all five.
        open();
    }

    // Subjects come newest first, so the linear history reads E, D, C, B, A. They are read from
    // git and not from the model, which proves that the branch itself was rewritten.
    QStringList messages() const { return repository.git({"log", "--format=%s", "HEAD"}).split('\n'); }
    /// The files of HEAD's tree.
    QString headFiles() const { return repository.git({"ls-tree", "--name-only", "HEAD"}).split('\n').join(' '); }

    // Commits are found by their summary, so a history used with these helpers needs a different
    // message for each commit.
    QUuid lineageOf(const QString& summary) const { return lineageOfSummary(*model, summary); }
    // Looked up afresh on each call, because an edit can move a commit to another row.
    int rowOf(const QString& summary) const { return rowOfSummary(*timeline, summary); }
    // The leading `::` reaches the free function; without it the name would find this member and
    // the call would not compile.
    QString selectionText() const { return ::selectionText(*timeline, *model); }

    // Takes commit summaries, or "dough" on its own for the working directory, the same word that
    // selectionText() returns for it. Together with other entries "dough" would be looked up as a
    // commit summary.
    void select(const QStringList& summaries)
    {
        if (summaries == QStringList{"dough"}) {
            timeline->setSelection(Selection::dough());
            return;
        }
        std::vector<QUuid> lineageIDs;
        for (const QString& summary : summaries)
            lineageIDs.push_back(lineageOf(summary));
        timeline->setSelection(Selection::commits(lineageIDs));
    }

    /// Runs a command as a key equivalent does, then lets the turn of the event loop end.
    bool perform(const Command& command)
    {
        // The command runs inside a callback, so its result is carried out through this variable.
        bool ran = false;
        runWithoutAnimation([&] { ran = timeline->performCommand(command); });
        endTurn();
        // True means that the command was accepted, not that the edit succeeded: an edit that
        // fails with an alert still returns true. A command that does not apply returns false.
        return ran;
    }

    // Calls the free function of the same name with this fixture's scheduler and model. Helpers
    // that change the repository call it last, so tests see the state after the turn.
    void endTurn() { ::endTurn(*scheduler, *model); }

    // Goes straight to the undo manager, without animation, and ends the turn so that the checks
    // that follow see the restored history and selection.
    void undo()
    {
        runWithoutAnimation([&] { host->undoManager()->undo(); });
        endTurn();
    }

    // Has an effect only after undo(), since a new edit in between clears what could be redone.
    void redo()
    {
        runWithoutAnimation([&] { host->undoManager()->redo(); });
        endTurn();
    }

    // The clipboard belongs to the whole application and keeps its text between tests, so compare
    // it only after a copy made in the same test.
    QString clipboardText() const { return QApplication::clipboard()->text(); }

    std::shared_ptr<VirtualizedRepository> model;
    // Not owned here: the window deletes it, so it must not be used once the window is gone.
    TimelineViewController* timeline = nullptr;
    // Declared after `model` and therefore destroyed before it, so the timeline goes away while
    // this fixture still holds the model.
    std::unique_ptr<TimelineHostWindow> window;
    ScriptedAlertHost alerts;
    // Has to stay below `alerts`, which it is built from: members are constructed in the order of
    // declaration and destroyed in reverse.
    AlertHost::Replacement alertReplacement{alerts};
    QList<QByteArray> sentActions;
    int focusEditorRequests = 0;
};

// ---- Each edit against git, with its undo and redo ----

struct EditCase {
    // Becomes the last part of the test's name, so it must be unique in the table and use only
    // letters, digits and underscores.
    const char* name;
    // Listed newest first, the order in which selectionText() returns them.
    QStringList selected;
    Command command;
    QStringList messagesAfter;
    // Summaries joined by spaces, or "dough" when the working directory ends up selected.
    const char* selectionAfter;
    const char* undoName;
};

class EditActionTest : public TimelineActionsTest, public ::testing::WithParamInterface<EditCase> { };

// A - B - C - D - E  main; rows: 0 working directory, 1 E, 2 D, 3 C, 4 B, 5 A.
TEST_P(EditActionTest, RewritesTheBranchAndUndoAndRedoRestoreTheSelection)
{
    const EditCase& c = GetParam();
    commitLinearHistory();
    select(c.selected);
    // Taken from the timeline before the edit, so that undo is compared with what was really
    // selected, in the same text form.
    const QString selectedBefore = selectionText();

    ASSERT_TRUE(perform(c.command));

    // A failed edit also makes perform() return true, so the absence of alerts is what shows that
    // this one went through.
    EXPECT_TRUE(alerts.shown().isEmpty());
    EXPECT_EQ(messages(), c.messagesAfter);
    EXPECT_EQ(selectionText(), QString::fromUtf8(c.selectionAfter));
    EXPECT_EQ(host->undoManager()->undoActionName(), QString::fromUtf8(c.undoName));
    // The mark for an edit in progress must be gone once the turn has ended.
    EXPECT_FALSE(timeline->isPerformingTimelineUserAction());
    // The rows follow the write at once.
    EXPECT_EQ(timeline->rows().viewCommitCount(), std::size_t(c.messagesAfter.size()));

    undo();
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    EXPECT_EQ(selectionText(), selectedBefore);
    // Every file of every commit is back.
    EXPECT_EQ(headFiles(), "a b c d e");

    // Redo has to bring back the selection the edit made, not the one that undo restored.
    redo();
    EXPECT_EQ(messages(), c.messagesAfter);
    EXPECT_EQ(selectionText(), QString::fromUtf8(c.selectionAfter));
}

// A move shifts the selected block past one neighbour: with C and B selected, E D C B A becomes E
// C B D A, as D drops below both. Moving B down passes A and makes B the root commit. Deleting
// with changes kept selects the working directory; discarding selects the commit below, so D and C
// give way to B, or the new bottom commit when nothing is below, so A also gives way to B. The
// undo name counts the selected commits and uses the singular for one.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditActionTest,
    ::testing::Values(
        EditCase{"MoveUpKeepsTheBlocksOrder", {"C", "B"}, "moveSelectedCommitsUp:", {"E", "C", "B", "D", "A"}, "C B",
                 "Move 2 Commits Up"},
        EditCase{"MoveDown", {"D"}, "moveSelectedCommitsDown:", {"E", "C", "D", "B", "A"}, "D", "Move 1 Commit Down"},
        EditCase{"MoveDownAboveTheBottomGoesToTheBottom", {"B"}, "moveSelectedCommitsDown:", {"E", "D", "C", "A", "B"}, "B",
                 "Move 1 Commit Down"},
        EditCase{"DeleteKeepingChangesSelectsTheWorkingDirectory", {"E", "D"}, "deleteTargetCommitsKeepingChanges:",
                 {"C", "B", "A"}, "dough", "Delete 2 Commits"},
        EditCase{"DeleteDiscardingSelectsTheCommitBelow", {"D", "C"}, "deleteTargetCommitsAndDiscardChanges:",
                 {"E", "B", "A"}, "B", "Delete 2 Commits"},
        EditCase{"DeleteDiscardingTheBottomSelectsTheNewBottom", {"A"}, "deleteTargetCommitsAndDiscardChanges:",
                 {"E", "D", "C", "B"}, "B", "Delete 1 Commit"},
        EditCase{"FixupSelectsTheParent", {"E", "D"}, "fixupTargetCommitsWithParent:", {"C", "B", "A"}, "C",
                 "Fixup 2 Commits Into Parent"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(TimelineActionsTest, DeletingKeepingChangesLeavesTheirContentInTheWorkingDirectory)
{
    commitLinearHistory();
    select({"E", "D"});
    ASSERT_TRUE(perform("deleteTargetCommitsKeepingChanges:"));
    EXPECT_EQ(headFiles(), "a b c");
    // HEAD's tree has lost `d` and `e`, so finding them here with their contents shows that only
    // the commits went away.
    EXPECT_EQ(repository.readFile("d"), "D\n");
    EXPECT_EQ(repository.readFile("e"), "E\n");
}

TEST_F(TimelineActionsTest, AFixupFoldsTheChangesIntoTheParentAndKeepsItsMessage)
{
    commitLinearHistory();
    select({"D"});
    ASSERT_TRUE(perform("fixupTargetCommitsWithParent:"));
    EXPECT_EQ(messages(), (QStringList{"E", "C", "B", "A"}));
    // After the fixup the history is E, C, B, A, so HEAD~1 is C. Its tree now holds `d`, which D
    // had added, and the next check shows that C's message was kept.
    EXPECT_EQ(repository.git({"ls-tree", "--name-only", "HEAD~1"}).split('\n').join(' '), "a b c d");
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s", "HEAD~1"}), "C");
}

struct ContextClickCase {
    const char* name;
    QStringList selected;
    // Must be a commit outside `selected`; a click inside the selection would act on the whole
    // selection instead.
    const char* clicked;
    Command command;
    QStringList messagesAfter;
};

class ContextClickTest : public TimelineActionsTest, public ::testing::WithParamInterface<ContextClickCase> { };

// A context click on an unselected row acts on that row alone and leaves the selection as it was.
TEST_P(ContextClickTest, ActsOnTheClickedRowAndKeepsTheSelection)
{
    const ContextClickCase& c = GetParam();
    commitLinearHistory();
    select(c.selected);
    // Makes the clicked row the target of the commands that follow, until contextMenuDidClose().
    timeline->prepareContextMenu(rowOf(QString::fromLatin1(c.clicked)));
    // Calls performCommand() directly instead of perform(), because the menu has to close before
    // the turn ends.
    runWithoutAnimation([&] { EXPECT_TRUE(timeline->performCommand(c.command)); });
    timeline->contextMenuDidClose();
    endTurn();
    EXPECT_EQ(messages(), c.messagesAfter);
    // Holds even for deletes and fixups, which pick a new selection when they act on the selected
    // commits. With C selected and E deleted by a click, C stays selected.
    EXPECT_EQ(selectionText(), c.selected.join(' '));
}

// The clicked commit alone is affected: the fixup folds C into B and leaves E D B A, although E is
// the selected commit.
INSTANTIATE_TEST_SUITE_P(
    Commands, ContextClickTest,
    ::testing::Values(ContextClickCase{"DeleteDiscarding", {"E", "D"}, "B", "deleteTargetCommitsAndDiscardChanges:",
                                       {"E", "D", "C", "A"}},
                      ContextClickCase{"DeleteKeeping", {"C"}, "E", "deleteTargetCommitsKeepingChanges:", {"D", "C", "B", "A"}},
                      ContextClickCase{"Fixup", {"E"}, "C", "fixupTargetCommitsWithParent:", {"E", "D", "B", "A"}}),
    [](const ::testing::TestParamInfo<ContextClickCase>& info) { return std::string(info.param.name); });

TEST_F(TimelineActionsTest, MarkingMarksAllUnlessAllAreMarkedThenUnmarks)
{
    commitLinearHistory();
    select({"C"});
    ASSERT_TRUE(perform("toggleTargetCommitsForEditing:"));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Begin Editing 1 Commit");
    // Marking a commit starts a rewrite that stays pending, and that is how the pause shows in the
    // model.
    ASSERT_TRUE(model->pendingRewrite());
    EXPECT_TRUE(timeline->viewCommitForLineageID(lineageOf("C"))->isMarkedForEditing);
    EXPECT_EQ(selectionText(), "C");

    // C is already marked and D is not, so the toggle marks instead of unmarking. The undo name
    // counts both commits, including the one that was marked before.
    select({"D", "C"});
    ASSERT_TRUE(perform("toggleTargetCommitsForEditing:"));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Begin Editing 2 Commits");
    EXPECT_TRUE(timeline->viewCommitForLineageID(lineageOf("D"))->isMarkedForEditing);
    EXPECT_TRUE(timeline->viewCommitForLineageID(lineageOf("C"))->isMarkedForEditing);

    // Now both are marked, so the same command removes the marks. With no mark left the pending
    // rewrite ends too, and the history is as it was at the start.
    ASSERT_TRUE(perform("toggleTargetCommitsForEditing:"));
    EXPECT_EQ(host->undoManager()->undoActionName(), "Skip Editing 2 Commits");
    EXPECT_FALSE(model->pendingRewrite());
    EXPECT_FALSE(timeline->viewCommitForLineageID(lineageOf("D"))->isMarkedForEditing);
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
}

TEST_F(TimelineActionsTest, RevealingThePausingCommitSelectsItAndFocusesTheEditor)
{
    commitLinearHistory();
    select({"C"});
    ASSERT_TRUE(perform("toggleTargetCommitsForEditing:"));
    // Moves the selection away from C first, so that finding C selected afterwards can only come
    // from the reveal.
    select({"dough"});
    timeline->revealPausingCommit();
    EXPECT_EQ(selectionText(), "C");
    EXPECT_EQ(focusEditorRequests, 1);
}

// ---- Rows moving to their new places ----

class TimelineRowAnimationTest : public TimelineActionsTest {
protected:
    // commitLinearHistory() also opens the timeline, so the window exists by the time it is
    // resized and shown. If the window is not exposed, the fatal failure here keeps the test body
    // from running.
    void SetUp() override
    {
        commitLinearHistory();
        window->resize(360, 720);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    /// Runs a command from the menu, with the animation the timeline chooses for it.
    void performAnimated(const Command& command)
    {
        // Skips runWithoutAnimation(), which is the difference from perform(). A failed assertion
        // returns from this helper alone, so the tests check the messages again before they look
        // at the animation.
        ASSERT_TRUE(timeline->performCommand(command));
        endTurn();
    }

    const TimelineRowAnimation& animation() const { return timeline->rowAnimation(); }

    /// Where the animation starts the row of the commit.
    std::optional<TimelineRowAnimation::Start> startOf(const QString& summary) const
    {
        // Starts are keyed by the row a commit has after the change. A row that stays in place has
        // no entry, which gives an empty result.
        const auto found = animation().rows().find(rowOf(summary));
        return found == animation().rows().end() ? std::nullopt : std::optional(found->second);
    }

    // Waits at most 200 times 10 ms, about two seconds, with events processed so that the
    // animation can advance. Running out of time is not reported here, so the caller checks
    // isRunning() afterwards.
    void waitForTheEnd() const
    {
        for (int wait = 0; wait < 200 && animation().isRunning(); ++wait)
            QTest::qWait(10);
    }
};

TEST_F(TimelineRowAnimationTest, AMovedCommitTravelsToItsPlaceAndTheOnePassedMovesTheOtherWay)
{
    select({"C"});
    performAnimated("moveSelectedCommitsUp:");
    ASSERT_EQ(messages(), (QStringList{"E", "C", "D", "B", "A"}));
    ASSERT_TRUE(animation().isRunning());
    const int height = TimelineTableModel::commitRowHeight;
    // A start is an offset from the new place and an opacity. C goes from row 3 to row 2, so it
    // starts one row height lower, at +height; D goes from row 2 to row 3 and starts at -height. E
    // keeps row 1 and has no start.
    EXPECT_EQ(startOf("C"), (TimelineRowAnimation::Start{height, 1.0}));
    EXPECT_EQ(startOf("D"), (TimelineRowAnimation::Start{-height, 1.0}));
    EXPECT_EQ(startOf("E"), std::nullopt);
    EXPECT_EQ(animation().offset(rowOf("C")), height);

    waitForTheEnd();
    EXPECT_FALSE(animation().isRunning());
    // At the end each row must be drawn in its own place and fully opaque.
    EXPECT_EQ(animation().offset(rowOf("C")), 0);
    EXPECT_EQ(animation().opacity(rowOf("C")), 1.0);
}

TEST_F(TimelineRowAnimationTest, ADeletedCommitFadesWhereItStoodAndTheRowsBelowMoveUp)
{
    select({"D"});
    performAnimated("deleteTargetCommitsAndDiscardChanges:");
    ASSERT_EQ(messages(), (QStringList{"E", "C", "B", "A"}));
    ASSERT_TRUE(animation().isRunning());
    // The deleted commit no longer has a row, so it fades as a picture with the rectangle it had.
    // C moves from row 3 to row 2 and therefore starts one row height lower.
    ASSERT_EQ(animation().leaving().size(), 1u);
    EXPECT_EQ(animation().leaving().front().rect.height(), TimelineTableModel::commitRowHeight);
    EXPECT_FALSE(animation().leaving().front().picture.isNull());
    EXPECT_EQ(startOf("C"), (TimelineRowAnimation::Start{TimelineTableModel::commitRowHeight, 1.0}));
    EXPECT_EQ(startOf("E"), std::nullopt);
}

TEST_F(TimelineRowAnimationTest, ANewCommitFadesIn)
{
    // Committed with git behind the model's back; deliverChange() is what makes the model take
    // notice.
    repository.commitFiles("F", {{"f", "F\n"}});
    deliverChange(*model);
    endTurn();
    ASSERT_TRUE(animation().isRunning());
    // A new row starts in its final place, fully transparent. E is pushed from row 1 to row 2, so
    // it starts one row height higher and stays opaque.
    EXPECT_EQ(startOf("F"), (TimelineRowAnimation::Start{0, 0.0}));
    EXPECT_EQ(startOf("E"), (TimelineRowAnimation::Start{-TimelineTableModel::commitRowHeight, 1.0}));
}

TEST_F(TimelineRowAnimationTest, NothingMovesWhenTheChangeIsToBeImmediate)
{
    select({"C"});
    // The same move as in the first animation test, but through perform(), which asks for no
    // animation. The commits must change places with no starts left behind.
    perform("moveSelectedCommitsUp:");
    ASSERT_EQ(messages(), (QStringList{"E", "C", "D", "B", "A"}));
    EXPECT_FALSE(animation().isRunning());
    EXPECT_TRUE(animation().rows().empty());
    EXPECT_EQ(animation().offset(rowOf("C")), 0);
}

// A rewrite of main paused at C detaches HEAD; the history shown is still main's, which has no junction with itself.
TEST_F(TimelineActionsTest, APausedRewriteOfMainShowsNoJunction)
{
    commitLinearHistory();
    ASSERT_FALSE(timeline->rows().junction());
    select({"C"});
    ASSERT_TRUE(perform("toggleTargetCommitsForEditing:"));
    ASSERT_TRUE(model->pendingRewrite());
    // Git prints "HEAD" instead of a branch name when HEAD is detached, so this confirms the state
    // the test is about.
    ASSERT_EQ(repository.git({"rev-parse", "--abbrev-ref", "HEAD"}), "HEAD");
    EXPECT_FALSE(timeline->rows().junction());
    EXPECT_FALSE(timeline->rows().junctionRow());
}

// A - B  main = origin/main
//     `- (topic, just made)
TEST_F(TimelineActionsTest, ABranchJustMadeFromAnUpToDateMainMissesNothing)
{
    repository.commitFiles("A", {{"a", "A\n"}});
    repository.commitFiles("B", {{"b", "B\n"}});
    // The repository serves as its own remote and nothing is fetched from it. The remote has to be
    // configured because git takes origin/main as an upstream only when a remote tracks it.
    repository.git({"remote", "add", "origin", repository.path()});
    // Writes the tracking branch directly at main's commit, which makes main level with its
    // upstream without a fetch or a push.
    repository.git({"update-ref", "refs/remotes/origin/main", "main"});
    repository.git({"branch", "--set-upstream-to=origin/main", "main"});
    // Checked out last, so HEAD is on a branch that has no commit of its own.
    repository.git({"checkout", "-q", "-b", "topic"});
    open();
    ASSERT_TRUE(timeline->rows().junction());
    EXPECT_EQ(timeline->rows().junction()->missingCommitCount, 0u);
    // An unknown count is accepted as well as zero; in both cases the junction must not mention
    // missing commits.
    EXPECT_EQ(timeline->parentBranchMissingCommitCount().value_or(0), 0);
    EXPECT_FALSE(JunctionCellView::update(timeline->rows().junction(), timeline->parentBranchMissingCommitCount())
                     .showsMissingInfo);
}

TEST_F(TimelineActionsTest, AFailedEditIsShownAndChangesNothing)
{
    commitLinearHistory();
    select({"E", "D", "C", "B", "A"});
    // The oldest commit has no parent to move the branch to.
    EXPECT_TRUE(perform("deleteTargetCommitsKeepingChanges:"));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Couldn't perform action.");
    EXPECT_FALSE(timeline->isPerformingTimelineUserAction());
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
    EXPECT_EQ(timeline->rows().viewCommitCount(), 5u);
    EXPECT_EQ(selectionText(), "E D C B A");
    // A failed edit must leave no undo step, or the next undo would seem to do nothing.
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(TimelineActionsTest, RewordSelectsTheTargetAndAsksTheWindowToReword)
{
    commitLinearHistory();
    select({"E", "D", "C"});
    timeline->prepareContextMenu(rowOf("B"));
    EXPECT_TRUE(timeline->performCommand("rewordTargetCommit:"));
    timeline->contextMenuDidClose();
    // Unlike the other commands run by a context click, this one moves the selection to the
    // clicked commit. The rewording itself is left to the window, so nothing has been written and
    // there is nothing to undo.
    EXPECT_EQ(selectionText(), "B");
    EXPECT_EQ(sentActions, (QList<QByteArray>{"rewordSelectedCommit:"}));
    EXPECT_FALSE(host->undoManager()->canUndo());
}

// ---- Validation ----

struct ValidationCase {
    const char* name;
    QStringList selected;
    /// The commit whose row was context-clicked; empty for none.
    const char* clicked;
    Command command;
    bool enabled;
};

class ValidationTest : public TimelineActionsTest, public ::testing::WithParamInterface<ValidationCase> { };

// A - B - C - D - E  main; view-commit indices: E 0, D 1, C 2, B 3, A 4.
TEST_P(ValidationTest, OffersACommandOnlyWhenTheCommitsItNeedsExist)
{
    const ValidationCase& c = GetParam();
    commitLinearHistory();
    select(c.selected);
    // The menu is left open, so validation sees the clicked row as the target.
    if (qstrlen(c.clicked) > 0)
        timeline->prepareContextMenu(rowOf(QString::fromLatin1(c.clicked)));
    EXPECT_EQ(timeline->validateUserInterfaceItem(c.command), c.enabled);
}

// Moves, fixups and deletes that keep changes need neighbouring commits: D and B, indices 1 and 3,
// fail because C lies between them. Moving up also needs a commit above the block, moving down and
// fixup need one below it, and deleting with changes kept must start at index 0. Moves look at the
// selection even when a row was clicked. For the others a click outside the selection targets that
// row alone, while a click inside it targets the whole selection, so rewording is off with E, D
// and C selected and D clicked.
INSTANTIATE_TEST_SUITE_P(
    Commands, ValidationTest,
    ::testing::Values(
        ValidationCase{"CopyCommit", {"D"}, "", "copy:", true},
        ValidationCase{"CopyWorkingDirectory", {"dough"}, "", "copy:", false},
        ValidationCase{"PreviewWorkingDirectory", {"dough"}, "", "copyCommitPreview:", false},
        ValidationCase{"MoveUp", {"D", "C"}, "", "moveSelectedCommitsUp:", true},
        ValidationCase{"MoveUpTheNewest", {"E"}, "", "moveSelectedCommitsUp:", false},
        ValidationCase{"MoveUpApart", {"D", "B"}, "", "moveSelectedCommitsUp:", false},
        ValidationCase{"MoveUpNothing", {"dough"}, "", "moveSelectedCommitsUp:", false},
        ValidationCase{"MoveUpIgnoresTheClickedRow", {"E"}, "C", "moveSelectedCommitsUp:", false},
        ValidationCase{"MoveDownAboveTheBottom", {"B"}, "", "moveSelectedCommitsDown:", true},
        ValidationCase{"MoveDownTheBottom", {"B", "A"}, "", "moveSelectedCommitsDown:", false},
        ValidationCase{"MoveDownApart", {"E", "C"}, "", "moveSelectedCommitsDown:", false},
        ValidationCase{"DeleteKeepingTheNewest", {"E", "D"}, "", "deleteTargetCommitsKeepingChanges:", true},
        ValidationCase{"DeleteKeepingBelowTheNewest", {"D"}, "", "deleteTargetCommitsKeepingChanges:", false},
        ValidationCase{"DeleteKeepingApart", {"E", "C"}, "", "deleteTargetCommitsKeepingChanges:", false},
        ValidationCase{"DeleteKeepingClickedNewest", {"C"}, "E", "deleteTargetCommitsKeepingChanges:", true},
        ValidationCase{"DeleteDiscardingTheBottom", {"A"}, "", "deleteTargetCommitsAndDiscardChanges:", true},
        ValidationCase{"DeleteDiscardingNothing", {"dough"}, "", "deleteTargetCommitsAndDiscardChanges:", false},
        ValidationCase{"FixupAboveTheBottom", {"C", "B"}, "", "fixupTargetCommitsWithParent:", true},
        ValidationCase{"FixupTheBottom", {"B", "A"}, "", "fixupTargetCommitsWithParent:", false},
        ValidationCase{"FixupApart", {"E", "C"}, "", "fixupTargetCommitsWithParent:", false},
        ValidationCase{"ToggleEditing", {"E", "A"}, "", "toggleTargetCommitsForEditing:", true},
        ValidationCase{"ToggleEditingNothing", {"dough"}, "", "toggleTargetCommitsForEditing:", false},
        ValidationCase{"RewordOne", {"C"}, "", "rewordTargetCommit:", true},
        ValidationCase{"RewordTwo", {"C", "B"}, "", "rewordTargetCommit:", false},
        ValidationCase{"RewordClickedOutsideASelectionOfThree", {"E", "D", "C"}, "A", "rewordTargetCommit:", true},
        ValidationCase{"RewordClickedInsideTheSelection", {"E", "D", "C"}, "D", "rewordTargetCommit:", false},
        ValidationCase{"UnknownCommand", {"C"}, "", "stageAllChanges:", false}),
    [](const ::testing::TestParamInfo<ValidationCase>& info) { return std::string(info.param.name); });

TEST_F(TimelineActionsTest, DeletingKeepingChangesIsNotOfferedWhileARewriteIsPaused)
{
    commitLinearHistory();
    select({"C"});
    ASSERT_TRUE(perform("toggleTargetCommitsForEditing:"));
    ASSERT_TRUE(model->pendingRewrite());
    // E is the newest commit, for which this delete is otherwise offered, so the pause is what
    // rules it out.
    select({"E"});
    EXPECT_FALSE(timeline->validateUserInterfaceItem("deleteTargetCommitsKeepingChanges:"));
    // performCommand() refuses by itself, so a caller that has not validated first still cannot
    // start the edit.
    EXPECT_FALSE(timeline->performCommand("deleteTargetCommitsKeepingChanges:"));
    // The pause does not disable every edit: the delete that discards changes is still offered.
    EXPECT_TRUE(timeline->validateUserInterfaceItem("deleteTargetCommitsAndDiscardChanges:"));
}

TEST_F(TimelineActionsTest, ACommandThatNoLongerAppliesDoesNotRun)
{
    commitLinearHistory();
    select({"E"});
    // E has no commit above it. The command must be turned down before anything is written, which
    // leaves no undo step and the same history.
    EXPECT_FALSE(perform("moveSelectedCommitsUp:"));
    EXPECT_FALSE(host->undoManager()->canUndo());
    EXPECT_EQ(messages(), (QStringList{"E", "D", "C", "B", "A"}));
}

// ---- Copying ----

TEST_F(TimelineActionsTest, CopiesHashesAndPreviewsOfTheTargetedCommits)
{
    commitLinearHistory();
    const QString shaE = repository.git({"rev-parse", "HEAD"});
    const QString shaD = repository.git({"rev-parse", "HEAD~1"});
    // B is three parents back from E, so HEAD~3 names it.
    const QString shaB = repository.git({"rev-parse", "HEAD~3"});
    select({"E", "D"});

    ASSERT_TRUE(perform("copy:"));
    EXPECT_EQ(clipboardText(), shaE + "\n" + shaD);
    ASSERT_TRUE(perform("copyCommitPreview:"));
    EXPECT_EQ(clipboardText(), "\u201CE\u201D (" + shaE.left(7) + ")\n\u201CD\u201D (" + shaD.left(7) + ")");

    // B is outside the selection, so its hash alone is copied. The click on D further down is
    // inside the selection and copies both selected hashes again. The second prepareContextMenu()
    // replaces the first target without a close in between.
    timeline->prepareContextMenu(rowOf("B"));
    ASSERT_TRUE(timeline->performCommand("copy:"));
    EXPECT_EQ(clipboardText(), shaB);
    timeline->prepareContextMenu(rowOf("D"));
    ASSERT_TRUE(timeline->performCommand("copy:"));
    EXPECT_EQ(clipboardText(), shaE + "\n" + shaD);
    timeline->contextMenuDidClose();
}

TEST_F(TimelineActionsTest, ThePreviewOfACommitWithoutMetadataIsItsSummary)
{
    // There is no hash to show here, so the preview is the bare first line of the message, without
    // quotes or brackets.
    EXPECT_EQ(TimelineViewController::commitPreview(MessageOnlyCommit(QUuid::createUuid(), "Draft title\n\nBody")),
              "Draft title");
}

TEST_F(TimelineActionsTest, CtrlCCopiesFromTheTable)
{
    commitLinearHistory();
    const QString shaC = repository.git({"rev-parse", "HEAD~2"});
    select({"C"});
    // The key goes to the table itself and not through performCommand(), so this also covers the
    // way from the key press to the copy.
    QTest::keyClick(timeline->tableView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboardText(), shaC);
}

// ---- The context menu ----

QStringList menuItems(const QMenu& menu)
{
    // One string for each entry: "-" for a separator, otherwise title and command, with " (off)"
    // added when the item is disabled, as in "Reword rewordTargetCommit:". A single comparison
    // thus covers order, names and state.
    QStringList items;
    for (const QAction* action : menu.actions())
        items.append(action->isSeparator() ? QStringLiteral("-")
                                           : action->text() + " " + action->objectName() + (action->isEnabled() ? "" : " (off)"));
    return items;
}

TEST_F(TimelineActionsTest, TheContextMenuCopiesTheMainMenusCommitCommandsWithoutTheMoves)
{
    commitLinearHistory();
    select({"dough"});
    // A is the oldest commit: it has no parent to be folded into and is not the newest, so Fixup
    // and Delete Keeping Changes are expected to be off.
    timeline->prepareContextMenu(rowOf("A"));
    EXPECT_EQ(menuItems(*timeline->contextMenu()),
              (QStringList{"Copy Hash copy:", "Copy Preview copyCommitPreview:", "-", "Reword rewordTargetCommit:",
                           "Pause for Editing toggleTargetCommitsForEditing:",
                           "Fixup Into Parent fixupTargetCommitsWithParent: (off)", "-",
                           "Delete Keeping Changes deleteTargetCommitsKeepingChanges: (off)",
                           "Delete Discarding Changes deleteTargetCommitsAndDiscardChanges:"}));
    // Qt treats a shortcut shared by two enabled actions as ambiguous, so the copies must not
    // repeat those of the main menu.
    for (const QAction* action : timeline->contextMenu()->actions())
        EXPECT_TRUE(action->shortcut().isEmpty());
    EXPECT_EQ(selectionText(), "dough");

    // An item acts on the clicked row while the menu is open.
    timeline->contextMenu()->actions().at(0)->trigger();
    // The first item is Copy Hash, and HEAD~4 is A, the clicked commit. The selection, still the
    // working directory, has no hash to copy.
    EXPECT_EQ(clipboardText(), repository.git({"rev-parse", "HEAD~4"}));
    timeline->contextMenuDidClose();
}

TEST_F(TimelineActionsTest, AContextClickOnTheWorkingDirectoryRowOpensNoMenu)
{
    commitLinearHistory();
    // Fills the menu first, so that the empty menu after the click on row 0 shows that old items
    // are cleared.
    timeline->prepareContextMenu(rowOf("E"));
    EXPECT_FALSE(timeline->contextMenu()->isEmpty());
    timeline->prepareContextMenu(0);
    EXPECT_TRUE(timeline->contextMenu()->isEmpty());
}

TEST_F(TimelineActionsTest, WithoutACommitMenuTheContextMenuStaysAsItWas)
{
    commitLinearHistory();
    // Takes the commit menu out of the main menu. Even the copy items are then missing from the
    // context menu.
    window->menuBar()->clear();
    timeline->prepareContextMenu(rowOf("E"));
    EXPECT_TRUE(timeline->contextMenu()->isEmpty());
}

// ---- Merges: arrow keys and the disclosure ----

// A - B ----- M  main
//  \         /
//   C - X0 - X - D    side, X merging I from inner (itself off C)
class TimelineMergeTest : public TimelineActionsTest {
protected:
    // B and X0 are committed before the merges that follow them, so both sides have commits of
    // their own each time. Each commit writes its own file, which keeps the merges free of
    // conflicts. The timeline is opened last, with main checked out.
    void SetUp() override
    {
        repository.commitFiles("A", {{"a", "1"}});
        repository.git({"checkout", "-q", "-b", "side"});
        repository.commitFiles("C", {{"c", "1"}});
        repository.git({"checkout", "-q", "-b", "inner"});
        repository.commitFiles("I", {{"i", "1"}});
        repository.git({"checkout", "-q", "side"});
        repository.commitFiles("X0", {{"x", "1"}});
        repository.git({"merge", "-q", "--no-ff", "-m", "X", "inner"});
        repository.commitFiles("D", {{"d", "1"}});
        repository.git({"checkout", "-q", "main"});
        repository.commitFiles("B", {{"b", "1"}});
        repository.git({"merge", "-q", "--no-ff", "-m", "M", "side"});
        open();
        timeline->resize(400, 600);
        window->resize(400, 600);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Lists the rows from top to bottom, starting at 1 to skip the working directory. A row
    // without a commit appears as "-".
    QStringList rowSummaries() const
    {
        QStringList summaries;
        for (int row = 1; row < timeline->rows().rowCount(); ++row) {
            const std::optional<AnyCommit> commit = timeline->commitForRow(row);
            summaries.append(commit ? messageSummary(*commit) : QStringLiteral("-"));
        }
        return summaries;
    }

    // Builds the cell for the row again to ask where its disclosure lies. The row must hold a
    // commit that has a disclosure, since neither optional is checked before use.
    QPoint disclosureCenter(int row) const
    {
        const QModelIndex index = timeline->tableModel().index(row, 0);
        const std::optional<TimelineRowModel::ViewCommit> viewCommit = timeline->tableModel().viewCommitForRow(row);
        const CommitCellView cell = CommitCellView::configure(*viewCommit, {});
        return cell.disclosureRect(timeline->tableView()->visualRect(index))->center();
    }

    // Takes a position in the viewport's coordinates, which is what visualRect() returns.
    // Animation is off, so the rows are in their final places for the next click.
    void click(const QPoint& position)
    {
        runWithoutAnimation([&] { QTest::mouseClick(timeline->tableView()->viewport(), Qt::LeftButton, {}, position); });
    }
};

TEST_F(TimelineMergeTest, ArrowKeysOpenAndCloseTheSelectedMerges)
{
    // Merges start closed, so the commits that M brings in have no rows yet.
    EXPECT_EQ(rowSummaries(), (QStringList{"M", "B", "A"}));
    select({"B"});
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    // B is not a merge, so the key is left unhandled.
    EXPECT_FALSE(timeline->keyDown(&right));

    select({"M"});
    runWithoutAnimation([&] { EXPECT_TRUE(timeline->keyDown(&right)); });
    EXPECT_EQ(rowSummaries(), (QStringList{"M", "D", "X", "X0", "C", "B", "A"}));
    EXPECT_EQ(selectionText(), "M");

    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    runWithoutAnimation([&] { EXPECT_TRUE(timeline->keyDown(&left)); });
    EXPECT_EQ(rowSummaries(), (QStringList{"M", "B", "A"}));
    // Opening and closing merges changes the view and not the history, so it leaves no undo step.
    EXPECT_FALSE(host->undoManager()->canUndo());
}

TEST_F(TimelineMergeTest, TheDisclosureOpensTheMergeWithoutSelectingAndANestedOneOnlyBeeps)
{
    select({"dough"});
    click(disclosureCenter(1));
    EXPECT_EQ(rowSummaries(), (QStringList{"M", "D", "X", "X0", "C", "B", "A"}));
    EXPECT_EQ(selectionText(), "dough");

    // X is a merge among M's merged-in commits: its disclosure is disabled and a click on it selects nothing.
    const int nested = rowOf("X");
    // Confirms that X is shown as a merged-in commit, which is the kind of row the next click is
    // about.
    EXPECT_EQ(timeline->tableModel().index(nested, 0).data(TimelineTableModel::RowKindRole).toString(), "secondaryCommit");
    click(disclosureCenter(nested));
    EXPECT_EQ(selectionText(), "dough");
    EXPECT_EQ(rowSummaries(), (QStringList{"M", "D", "X", "X0", "C", "B", "A"}));

    // A click elsewhere in that row selects it.
    click(timeline->tableView()->visualRect(timeline->tableModel().index(nested, 0)).center());
    EXPECT_EQ(selectionText(), "X");

    click(disclosureCenter(1));
    EXPECT_EQ(rowSummaries(), (QStringList{"M", "B", "A"}));
}

TEST_F(TimelineMergeTest, MergedInCommitsAreCopiedButNeverEdited)
{
    // X0 has a row to select only while M is open.
    runWithoutAnimation([&] { timeline->setMergeCommitsOpen({lineageOf("M")}, true); });
    select({"X0"});
    EXPECT_TRUE(timeline->validateUserInterfaceItem("copy:"));
    for (const char* command : {"moveSelectedCommitsUp:", "moveSelectedCommitsDown:", "deleteTargetCommitsAndDiscardChanges:",
                                "fixupTargetCommitsWithParent:", "toggleTargetCommitsForEditing:", "rewordTargetCommit:"})
        EXPECT_FALSE(timeline->validateUserInterfaceItem(command)) << command;
    ASSERT_TRUE(timeline->performCommand("copy:"));
    // D is the tip of side and X its parent; the first parent of X is X0, so side~2 names it.
    EXPECT_EQ(clipboardText(), repository.git({"rev-parse", "side~2"}));
    timeline->prepareContextMenu(rowOf("X0"));
    EXPECT_TRUE(timeline->contextMenu()->isEmpty());
}

// ---- The junction row ----

// A - B - C      main
//       `- D - E  topic (HEAD); rows: 0 working directory, 1 E, 2 D, 3 junction, 4 B, 5 A.
class TimelineJunctionTest : public TimelineActionsTest {
protected:
    void SetUp() override
    {
        commitTopicBranchBehindMain(repository);
        open();
        window->resize(400, 500);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Row 3 is the junction as long as topic has its two commits above it. The tests check the
    // kind of the row or rely on this layout.
    QRect junctionRect() const { return timeline->tableView()->visualRect(timeline->tableModel().index(3, 0)); }
};

TEST_F(TimelineJunctionTest, ClickingTheTextOpensTheMissingCommitListAndElsewhereNothing)
{
    ASSERT_EQ(timeline->tableModel().index(3, 0).data(TimelineTableModel::RowKindRole).toString(), "junction");
    select({"D"});
    // Made from the same two values the timeline holds, and laid out with the table's font, so
    // that the click lands where the text is drawn.
    const JunctionCellView cell = JunctionCellView::update(timeline->rows().junction(), timeline->parentBranchMissingCommitCount());
    const JunctionCellView::Layout layout = cell.layout(junctionRect(), timeline->tableView()->font());

    QTest::mouseClick(timeline->tableView()->viewport(), Qt::LeftButton, {}, QPoint(junctionRect().left() + 3, junctionRect().center().y()));
    EXPECT_EQ(timeline->missingCommitList(), nullptr);
    // A click beside the text clears the selection and selects no commit, so D has to be selected
    // again before the next click.
    EXPECT_EQ(selectionText(), "none");

    select({"D"});
    QTest::mouseClick(timeline->tableView()->viewport(), Qt::LeftButton, {}, layout.missingInfo.center());
    ASSERT_NE(timeline->missingCommitList(), nullptr);
    EXPECT_TRUE(timeline->missingCommitList()->isVisible());
    // The click on the text opens the list and leaves the selection alone, unlike the click beside
    // it.
    EXPECT_EQ(selectionText(), "D");
    timeline->missingCommitList()->close();
}

TEST_F(TimelineJunctionTest, CopyIsNotOfferedOnTheJunctionRowAlone)
{
    // The clicked junction row is the target here and stands for no commit, so there is no hash to
    // copy and no menu to show.
    timeline->prepareContextMenu(3);
    EXPECT_FALSE(timeline->validateUserInterfaceItem("copy:"));
    EXPECT_TRUE(timeline->contextMenu()->isEmpty());
    timeline->contextMenuDidClose();
}

} // namespace
