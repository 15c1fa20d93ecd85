/*
 * Runs window commands by name through the command router and checks what they leave behind in a
 * real temporary git repository. A test usually prepares commits and files first, opens the
 * window, performs a command, and then reads git's own output, the recorded alerts, the timeline's
 * counters and the undo manager. A question stays open until the test answers it with finishSheet,
 * where the first response confirms and the one after it is Cancel. When the repository changes
 * behind an open window, deliverChange passes the change on before the test looks at the model or
 * the view. Tasks and focus changes complete on the event loop, so those tests wait for a
 * condition.
 */
#include "WindowTestSupport.h"

#include "tests/support/DesktopWithoutHandlers.h"

#include "runtime/UndoManager.h"
#include "tests/support/QtPrinters.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/CommandRouter.h"
#include "window/SidebarViewController.h"
#include "window/SymbolImages.h"

#include <QCoro/QCoroTimer>
#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QPointer>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Compares the index with HEAD, so a path is listed when its staged content differs from the last
// commit. Git lists the paths in sorted order, which the expected lists follow.
QStringList stagedPaths(TemporaryRepository& repository)
{
    const QString output = repository.git({"diff", "--cached", "--name-only"});
    // Splitting an empty string would give a list holding one empty string, so empty output is
    // turned into an empty list first.
    return output.isEmpty() ? QStringList() : output.split(QLatin1Char('\n'));
}

/// A pull's operation that runs until cancelled or released.
TaskTracker::Operation heldPull(bool& released, bool& sawCancellation)
{
    // Both flags are captured by reference and must outlive the task. The tests therefore wait
    // until the tracker has no tasks before the flags leave scope.
    return [&released, &sawCancellation](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
        // The task starts hidden; this makes it visible, which is what lets the sidebar track it.
        handle(true);
        // Cancellation is cooperative: nothing stops the coroutine from outside, it has to ask.
        // The short sleep returns control to the event loop between two looks at the flags.
        while (!released && !handle.isCancelled())
            co_await QCoro::sleepFor(2ms);
        // Tells the two ways out of the loop apart: true after a cancellation, false when the test
        // merely released the task.
        sawCancellation = handle.isCancelled();
    };
}

} // namespace

// Covers a changed tracked file and a new untracked one together. b.txt stays as committed and so
// must not turn up among the staged paths.
TEST_F(WindowTest, StageAllStagesEveryChangeAsOneStepThatUndoes)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.writeFile("new.txt", "new\n");
    openWindow();

    ASSERT_TRUE(window->commandRouter()->perform("stageAllChanges:"));
    EXPECT_EQ(stagedPaths(repository), (QStringList{"a.txt", "new.txt"}));
    // Staging also moves the timeline to the working-directory row, exactly once for the whole
    // command.
    EXPECT_EQ(timeline->workingDirectoryRowSelections, 1);
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    EXPECT_EQ(undoManager->undoActionName(), "Stage All");

    // Nothing was staged before the command, so undoing it must leave the index equal to HEAD.
    // Redo then has to restore both paths in one step.
    undoManager->undo();
    EXPECT_TRUE(stagedPaths(repository).isEmpty());
    EXPECT_EQ(undoManager->redoActionName(), "Stage All");
    undoManager->redo();
    EXPECT_EQ(stagedPaths(repository), (QStringList{"a.txt", "new.txt"}));
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

// Starts with a fully staged change. Unstaging resets the index to HEAD, and undo must bring the
// staged path back.
TEST_F(WindowTest, UnstageAllPutsHEADsTreeBackAsOneStepThatUndoes)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.git({"add", "a.txt"});
    openWindow();

    ASSERT_TRUE(window->commandRouter()->perform("unstageAllChanges:"));
    EXPECT_TRUE(stagedPaths(repository).isEmpty());
    // The edit survives in the working directory; unstaging touches the index alone.
    EXPECT_EQ(repository.readFile("a.txt"), "changed\n");
    host->undoManager()->undo();
    EXPECT_EQ(stagedPaths(repository), QStringList{"a.txt"});
}

// The branch has no commit yet, so there is no HEAD tree to stage against.
TEST_F(WindowTest, StageAllInAnUnbornRepositoryStagesTheFiles)
{
    repository.writeFile("first.txt", "first\n");
    openWindow();
    ASSERT_TRUE(window->commandRouter()->perform("stageAllChanges:"));
    // ls-files reads the index itself and needs no commit to compare with.
    EXPECT_EQ(repository.git({"ls-files"}), "first.txt");
}

// The parameter is the number of files changed out of five committed ones.
class DiscardTextTest : public WindowTest, public ::testing::WithParamInterface<int> { };

TEST_P(DiscardTextTest, CountsAndNamesTheUnstagedFiles)
{
    // All five files are committed with "old", then the first GetParam() of them are rewritten.
    // With 1, file2 to file5 stay clean and must not be counted.
    QList<QPair<QString, QByteArray>> files;
    for (int index = 1; index <= 5; ++index)
        files.append({QStringLiteral("dir/file%1.txt").arg(index), "old\n"});
    repository.commitFiles("A", files);
    for (int index = 1; index <= GetParam(); ++index)
        repository.writeFile(QStringLiteral("dir/file%1.txt").arg(index), "new\n");
    openWindow();

    ASSERT_TRUE(window->commandRouter()->perform("discardAllChanges:"));
    ASSERT_EQ(alerts.shown().size(), 1);
    const Alert& alert = alerts.shown().front().alert;
    EXPECT_TRUE(alerts.shown().front().isSheet);
    // One file gives the singular wording. With five, three are named and the rest are counted: 5
    // - 3 = 2 more. The names appear without their folder, so dir/file1.txt reads file1.txt.
    if (GetParam() == 1) {
        EXPECT_EQ(alert.messageText, "Discard changes in 1 file?");
        EXPECT_EQ(alert.informativeText, "Unstaged changes in file1.txt will be removed. This cannot be undone.");
        EXPECT_EQ(alert.buttonTitles, (QStringList{"Discard 1 File", "Cancel"}));
    } else {
        EXPECT_EQ(alert.messageText, "Discard changes in 5 files?");
        EXPECT_EQ(alert.informativeText, "Unstaged changes in file1.txt, file2.txt, file3.txt, and 2 more will be "
                                         "removed. This cannot be undone.");
        EXPECT_EQ(alert.buttonTitles, (QStringList{"Discard 5 Files", "Cancel"}));
    }
    EXPECT_TRUE(alert.optionsForButton(0).destructive);
    EXPECT_EQ(alert.optionsForButton(0).keyEquivalent, "Ctrl+D");
    EXPECT_EQ(alert.optionsForButton(0).toolTip, "Discard files (Ctrl+D)");

    // The files are still changed up to here; the first button's response is what starts the
    // discard.
    alerts.finishSheet(Alert::firstButtonResponse);
    // Checks all five files in both runs, so with parameter 1 it also shows that the four
    // unchanged files kept their content.
    for (int index = 1; index <= 5; ++index)
        EXPECT_EQ(repository.readFile(QStringLiteral("dir/file%1.txt").arg(index)), "old\n") << index;
    // Discarding registers no undo step.
    EXPECT_FALSE(host->undoManager()->canUndo());
}

// The two values cover the singular text and the shortened list. The name function turns them into
// the suffixes 1Files and 5Files.
INSTANTIATE_TEST_SUITE_P(FileCounts, DiscardTextTest, ::testing::Values(1, 5),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Files"; });

// Every file the question names goes back to the stage: a changed file, a moved one, and untracked files (also in a
// folder of their own) are deleted. The staged change and an ignored file are not named and stay.
TEST_F(WindowTest, DiscardAllDiscardsEveryFileItNamesUntrackedOnesIncluded)
{
    // Ignoring *.log is committed along with the other files, so .gitignore itself is no untracked
    // change and does not add to the count.
    repository.commitFiles("A", {{"a.txt", "a\n"}, {"moved.txt", "moved\n"}, {"staged.txt", "staged\n"},
                                 {".gitignore", "*.log\n"}});
    repository.writeFile("a.txt", "changed\n");
    // A plain rename on disk, unknown to the index: git sees moved.txt missing and elsewhere.txt
    // untracked.
    ASSERT_TRUE(QFile::rename(repository.filePath("moved.txt"), repository.filePath("elsewhere.txt")));
    // Staged in full with no later edit, so this file has no unstaged change to discard.
    repository.writeFile("staged.txt", "new stage\n");
    repository.git({"add", "staged.txt"});
    repository.writeFile("n.txt", "untracked\n");
    repository.writeFile("folder/u.txt", "untracked too\n");
    repository.writeFile("build.log", "ignored\n");
    openWindow();

    ASSERT_TRUE(window->commandRouter()->perform("discardAllChanges:"));
    ASSERT_EQ(alerts.shown().size(), 1);
    // The four are a.txt, the move of moved.txt to elsewhere.txt counted once, n.txt and
    // folder/u.txt.
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Discard changes in 4 files?");
    alerts.finishSheet(Alert::firstButtonResponse);

    EXPECT_EQ(alerts.shown().size(), 1) << "no error is shown";
    EXPECT_EQ(repository.git({"status", "--porcelain", "--ignored"}), "M  staged.txt\n!! build.log");
    EXPECT_EQ(repository.readFile("a.txt"), "a\n");
    EXPECT_EQ(repository.readFile("moved.txt"), "moved\n");
    EXPECT_EQ(repository.readFile("staged.txt"), "new stage\n");
    EXPECT_FALSE(QFileInfo::exists(repository.filePath("n.txt")));
    // Git does not report empty folders, so the status above could not show a leftover one. The
    // folder has to be checked on disk.
    EXPECT_FALSE(QFileInfo::exists(repository.filePath("folder")));
    EXPECT_EQ(repository.readFile("build.log"), "ignored\n");
}

// An untracked file that appeared after the question was not named: the discard refuses before touching anything.
TEST_F(WindowTest, DiscardAllNeverDeletesAnUntrackedFileItDidNotName)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.writeFile("n.txt", "untracked\n");
    openWindow();

    ASSERT_TRUE(window->commandRouter()->perform("discardAllChanges:"));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Discard changes in 2 files?");
    // Written while the question is still open, after its text has named a.txt and n.txt as the
    // two files.
    repository.writeFile("late.txt", "written after the question\n");
    // The model hears of the new file before the answer arrives, so the confirmation meets a
    // working directory that differs from the one in the question.
    model->liveRepository().notifyWorkingDirectoryChanged();
    deliverChange(*model);
    alerts.finishSheet(Alert::firstButtonResponse);

    // The first alert is the question and the second the refusal, hence back() for the error.
    ASSERT_EQ(alerts.shown().size(), 2);
    EXPECT_EQ(alerts.shown().back().alert.messageText, "Couldn't discard changes.");
    EXPECT_TRUE(alerts.shown().back().alert.informativeText.contains("late.txt"));
    // All three files keep their content, including the two that were named: the discard is
    // refused as a whole and not carried out in part.
    EXPECT_EQ(repository.readFile("late.txt"), "written after the question\n");
    EXPECT_EQ(repository.readFile("n.txt"), "untracked\n");
    EXPECT_EQ(repository.readFile("a.txt"), "changed\n");
}

// With nothing to discard the command still asks, but the text speaks of the working directory
// since there is no file to count or name.
TEST_F(WindowTest, DiscardWithoutChangesNamesTheWorkingDirectoryAndCancelKeepsEverything)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    openWindow();
    ASSERT_TRUE(window->commandRouter()->perform("discardAllChanges:"));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Discard changes in working directory?");
    EXPECT_EQ(alerts.shown().front().alert.informativeText,
              "Unstaged changes in the working directory will be removed. This cannot be undone.");
    EXPECT_EQ(alerts.shown().front().alert.buttonTitles, (QStringList{"Discard changes", "Cancel"}));
    // Responses count up from the first button, so + 1 is the second title in the list, Cancel.
    alerts.finishSheet(Alert::firstButtonResponse + 1);
    EXPECT_EQ(repository.readFile("a.txt"), "a\n");
}

// Covers the cancelled question; the confirmed deletion is exercised further down, during a paused
// rewrite.
TEST_F(WindowTest, DeleteBranchAsksFirstAndNamesTheBranch)
{
    repository.commitAll("A");
    repository.git({"branch", "other"});
    openWindow();
    ASSERT_TRUE(window->commandRouter()->perform("deleteCurrentBranch:"));
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown().front().alert.messageText, "Delete branch “main”?");
    EXPECT_EQ(alerts.shown().front().alert.buttonTitles, (QStringList{"Delete Branch", "Cancel"}));
    alerts.finishSheet(Alert::firstButtonResponse + 1);
    EXPECT_EQ(repository.git({"branch", "--show-current"}), "main");
    // Still the one question: cancelling is not reported as an error.
    EXPECT_EQ(alerts.shown().size(), 1);
}

// A pull belongs to the branch it was started for. It survives changes that keep HEAD on that
// branch and is cancelled when HEAD moves to another.
TEST_F(WindowTest, PullTaskFollowsHEADAndIsCancelledWhenHEADLeavesItsBranch)
{
    repository.commitAll("A");
    repository.git({"branch", "other"});
    openWindow();
    bool released = false;
    bool sawCancellation = false;
    // The second argument is the branch the pull is tied to; it is compared with HEAD's branch,
    // while the first is just the text shown.
    const QUuid id = view().startPullTask(QStringLiteral("Pulling “main”"), QStringLiteral("main"),
                                          heldPull(released, sawCancellation), {});
    // heldPull makes itself visible from inside its body, which runs on the event loop, so the
    // sidebar has no task to track until then.
    ASSERT_TRUE(runEventLoopUntil([&] { return view().sidebarViewController()->trackedTask().has_value(); }));

    // A change that leaves HEAD on the branch leaves the pull running.
    repository.writeFile("b.txt", "b\n");
    deliverChange(*model);
    EXPECT_FALSE(view().taskTracker()->task(id)->isTaskCancelledBlock());

    repository.git({"checkout", "-q", "other"});
    deliverChange(*model);
    // The pull's info is gone as soon as the change is delivered, while the task's record lasts
    // until the operation ends. That is why the next line waits.
    EXPECT_FALSE(view().pullTaskInfo());
    // released stays false throughout, so cancellation is the one way this task can end.
    ASSERT_TRUE(runEventLoopUntil([&] { return view().taskTracker()->tasks().empty(); }));
    EXPECT_TRUE(sawCancellation);
}

// Two pulls on the same branch: starting the second cancels the first, and detaching HEAD cancels
// the second.
TEST_F(WindowTest, PullTaskIsCancelledWhenHEADIsDetachedAndByTheNextPull)
{
    repository.commitAll("A");
    openWindow();
    bool released = false;
    bool firstCancelled = false;
    bool secondCancelled = false;
    view().startPullTask(QStringLiteral("Pulling “main”"), QStringLiteral("main"), heldPull(released, firstCancelled), {});
    const QUuid second = view().startPullTask(QStringLiteral("Pulling “main”"), QStringLiteral("main"),
                                              heldPull(released, secondCancelled), {});
    // The info describes the newer pull, although the older one may still be finishing.
    EXPECT_EQ(view().pullTaskInfo()->id, second);
    // Detaching keeps the same commit checked out, but HEAD is no longer on a branch, and that
    // already counts as leaving main.
    repository.git({"checkout", "-q", "--detach"});
    deliverChange(*model);
    // Neither pull is ever released, so an empty tracker means that both saw their cancellation.
    ASSERT_TRUE(runEventLoopUntil([&] { return view().taskTracker()->tasks().empty(); }));
    EXPECT_TRUE(firstCancelled);
    EXPECT_TRUE(secondCancelled);
}

// An operation can outlive its window. Its error handler then still runs, but must find no view to
// present on.
TEST_F(WindowTest, ClosingTheWindowWhileATaskRunsPresentsNothingAfterwards)
{
    repository.commitAll("A");
    openWindow();
    window->show();
    bool released = false;
    bool handlerRan = false;
    // A QPointer becomes null when the view is destroyed, so the handler can test it. A plain
    // pointer or reference would dangle by then.
    QPointer<RepositoryViewController> viewWatch = &view();
    view().taskTracker()->startTask(
        QStringLiteral("Fetching from remotes"), false, false,
        [&released](TaskTracker::SetTaskProperties) -> QCoro::Task<> {
            while (!released)
                co_await QCoro::sleepFor(2ms);
            // Thrown after the wait, so the error reaches the handler when the window is already
            // gone.
            throw std::runtime_error("remote hung up");
        },
        [viewWatch, &handlerRan](std::exception_ptr error) {
            handlerRan = true;
            if (viewWatch)
                CanPresentError::presentError(error, QStringLiteral("Couldn't fetch."), viewWatch->window());
        });
    window->close();
    window.reset();
    // Released after the window's destruction on purpose. Done earlier, the failure could arrive
    // while the view still exists and an alert would be right.
    released = true;
    // Waiting for the handler matters: without it, the empty alert list would prove nothing, as
    // the error might not have arrived yet.
    ASSERT_TRUE(runEventLoopUntil([&] { return handlerRan; }));
    EXPECT_TRUE(alerts.shown().isEmpty());
}

TEST_F(WindowTest, RevealChangesSelectsTheWorkingDirectoryRowAndFocusesTheEditor)
{
    repository.commitAll("A");
    openWindow();
    window->show();
    // QApplication::focusWidget() reports focus in the active window, so the window has to be
    // active for the checks below to see anything.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(window->commandRouter()->perform("revealChanges:"));
    EXPECT_EQ(timeline->workingDirectoryRowSelections, 1);
    // The focus may settle after the command has returned, hence the wait instead of a direct
    // comparison.
    EXPECT_TRUE(runEventLoopUntil(
        [&] { return QApplication::focusWidget() == view().editorViewController()->focusTarget(); }));

    // The next pane from the editor is the timeline, and back.
    ASSERT_TRUE(window->commandRouter()->perform("focusNextPane:"));
    EXPECT_TRUE(runEventLoopUntil([&] { return QApplication::focusWidget() == timeline; }));
    ASSERT_TRUE(window->commandRouter()->perform("focusNextPane:"));
    EXPECT_TRUE(runEventLoopUntil(
        [&] { return QApplication::focusWidget() == view().editorViewController()->focusTarget(); }));
}

// The sheet is found by its object name among the window's children. Window-modal means it blocks
// input to its parent window and not to the application's other windows.
TEST_F(WindowTest, BranchSheetsOpenAsWindowModalDialogs)
{
    repository.commitAll("A");
    openWindow();
    ASSERT_TRUE(window->commandRouter()->perform("showCreateBranchWindow:"));
    auto* sheet = window->findChild<QDialog*>(QStringLiteral("ShowCreateBranchWindow"));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    sheet->reject();
}

// A sheet that cannot be resized gets no resize handle from the window manager under its buttons.
TEST_F(WindowTest, BranchSheetsKeepTheSizeOfTheirContent)
{
    repository.commitAll("A");
    repository.git({"branch", "other"});
    openWindow();
    // Pairs a command with the object name of the dialog it opens, so the three sheets go through
    // the same steps.
    for (const auto& [command, identifier] : {std::pair {"showCreateBranchWindow:", "ShowCreateBranchWindow"},
                                              std::pair {"showMergeBranchWindow:", "ShowMergeBranchWindow"},
                                              std::pair {"showRebaseBranchWindow:", "ShowRebaseBranchWindow"}}) {
        ASSERT_TRUE(window->commandRouter()->perform(command)) << command;
        auto* sheet = window->findChild<QDialog*>(QString::fromLatin1(identifier));
        ASSERT_TRUE(sheet) << identifier;
        // Lets pending layout work finish first, since the size limits are read on the next line.
        QApplication::processEvents();
        // Equal minimum and maximum sizes leave no room for resizing in either direction.
        EXPECT_EQ(sheet->minimumSize(), sheet->maximumSize()) << identifier;
        // The next sheet opens only once this one is gone.
        const QPointer<QDialog> closed(sheet);
        sheet->close();
        // processEvents() does not carry out deferred deletions posted at this level, so they are
        // sent by hand. If that removed the dialog, the QPointer is null and the delete below does
        // nothing; otherwise the delete removes it.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete closed.data();
    }
}

TEST_F(WindowTest, OpenInFileManagerOpensTheWorkingDirectory)
{
    repository.commitAll("A");
    openWindow();
    QList<QUrl> opened;
    // Both services are replaced by recorders, so the test opens nothing on the desktop and can
    // compare the URLs passed.
    view().services.openFolder = [&](const QUrl& folder) { opened.append(folder); };
    view().services.openInTerminal = [&](const QUrl& folder) { opened.append(folder); };
    ASSERT_TRUE(window->commandRouter()->perform("openRepositoryInFileBrowser:"));
    ASSERT_TRUE(window->commandRouter()->perform("openRepositoryInTerminal:"));
    ASSERT_EQ(opened.size(), 2);
    // Canonical paths resolve symbolic links, so a temporary folder reached through a link still
    // compares equal.
    EXPECT_EQ(QDir(opened[0].toLocalFile()).canonicalPath(), QDir(repository.path()).canonicalPath());
    EXPECT_EQ(opened[1], opened[0]);
}

// A desktop without a file manager: the failure is shown on the window, with what to do instead.
TEST_F(WindowTest, OpenInFileManagerThatTheDesktopCannotOpenIsShownAsAnError)
{
    // Declared before the window is opened and alive until the test ends, so it covers the whole
    // attempt to open the folder.
    DesktopWithoutHandlers desktop;
    repository.commitAll("A");
    openWindow();
    ASSERT_TRUE(window->commandRouter()->perform("openRepositoryInFileBrowser:"));
    // The failure arrives after perform() has returned, so the test waits up to ten seconds for
    // the alert.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !alerts.shown().isEmpty(); }, 10000)) << "nothing was shown";
    // First makes sure that the desktop was really asked for this repository's folder, so the
    // alert is about the right request.
    EXPECT_EQ(QDir(QString::fromLocal8Bit(desktop.asked().trimmed())).canonicalPath(),
              QDir(repository.path()).canonicalPath());
    const Alert& shown = alerts.shown().first().alert;
    EXPECT_EQ(shown.messageText, "Couldn't open the folder in the file manager.");
    EXPECT_TRUE(shown.informativeText.contains("Set a default file manager")) << shown.informativeText.toStdString();
}

// A - B - C  main, B paused for editing; other at A
class PausedRewriteCommandsTest : public WindowTest {
protected:
    void SetUp() override
    {
        repository.commitFiles("A", {{"a.txt", "a\n"}});
        // Created between the commits for A and B, so it stays at A while main moves on to C.
        repository.git({"branch", "other"});
        repository.commitFiles("B", {{"b.txt", "b\n"}});
        repository.commitFiles("C", {{"c.txt", "c\n"}});
        // Read before the pause, as the commit that main must point to again after an abort or an
        // undone deletion.
        tip = repository.revParse("main");
        openWindow();
        pauseForEditing(QStringLiteral("B"));
    }

    // The commit of main before the pause, C.
    QString tip;
};

TEST_F(PausedRewriteCommandsTest, AbortRewriteIsTintedAndPutsTheBranchBackAsAStepThatUndoes)
{
    const CommandValidation abort = validation("clearPendingHistoryChanges:");
    ASSERT_TRUE(abort.enabled);
    ASSERT_TRUE(abort.icon);
    EXPECT_FALSE(abort.icon->isNull());
    // The tinted symbol is another picture than the plain one of a repository at rest.
    EXPECT_NE(abort.icon->pixmap(16).toImage(),
              symbolIcon(QStringLiteral("backward"), std::nullopt).pixmap(16).toImage());

    ASSERT_TRUE(window->commandRouter()->perform("clearPendingHistoryChanges:"));
    EXPECT_FALSE(model->pendingRewrite());
    // symbolic-ref fails on a detached HEAD, so this checks that HEAD is attached to main and not
    // merely at the same commit.
    EXPECT_EQ(repository.git({"symbolic-ref", "--short", "HEAD"}), "main");
    EXPECT_EQ(repository.revParse("HEAD"), tip);
    EXPECT_EQ(host->undoManager()->undoActionName(), "Abort Rewrite");
    deliverChange(*model);
    // With no rewrite pending there is nothing to abort, so the command is disabled again.
    EXPECT_FALSE(validation("clearPendingHistoryChanges:").enabled);

    // Undoing the abort resumes the pause: the pending rewrite itself is part of the step and not
    // just the branch position.
    host->undoManager()->undo();
    deliverChange(*model);
    EXPECT_TRUE(model->pendingRewrite());
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// Deleting a branch in the middle of its rewrite needs one confirmation and leaves one undo step,
// although it ends the rewrite as well.
TEST_F(PausedRewriteCommandsTest, DeleteAbortsTheRewriteFirstAndDeletesTheBranch)
{
    ASSERT_EQ(validation("deleteCurrentBranch:").title, "Delete \u201Cmain\u201D");
    ASSERT_TRUE(window->commandRouter()->perform("deleteCurrentBranch:"));
    alerts.finishSheet(Alert::firstButtonResponse);
    EXPECT_FALSE(model->pendingRewrite());
    // HEAD cannot stay on a deleted branch, so it moves to the remaining one.
    EXPECT_EQ(repository.git({"symbolic-ref", "--short", "HEAD"}), "other");
    // A failing rev-parse is the expected result here, so the exit code is read instead of the
    // output.
    EXPECT_NE(repository.gitExitCode({"rev-parse", "--verify", "-q", "refs/heads/main"}), 0);
    EXPECT_EQ(host->undoManager()->undoActionName(), "Delete \u201Cmain\u201D");
    EXPECT_EQ(alerts.shown().size(), 1);

    // One step brings both back: the branch and the paused rewrite.
    host->undoManager()->undo();
    deliverChange(*model);
    EXPECT_EQ(repository.revParse("main"), tip);
    EXPECT_TRUE(model->pendingRewrite());
}

// During a pause the changes belong to the commit being edited. Staging therefore reveals that
// commit, unlike at rest, where it selects the working-directory row.
TEST_F(PausedRewriteCommandsTest, ChangesCommandsRevealThePausingCommit)
{
    ASSERT_TRUE(validation("revealPausingCommit:").enabled);
    ASSERT_TRUE(window->commandRouter()->perform("revealPausingCommit:"));
    EXPECT_EQ(timeline->pausingCommitReveals, 1);
    ASSERT_TRUE(window->commandRouter()->perform("stageAllChanges:"));
    // The count goes from 1 to 2: one reveal from the reveal command and one from staging.
    EXPECT_EQ(timeline->pausingCommitReveals, 2);
    EXPECT_EQ(timeline->workingDirectoryRowSelections, 0);
    // Show Changes goes to the working-directory row whatever the rewrite.
    ASSERT_TRUE(window->commandRouter()->perform("revealChanges:"));
    EXPECT_EQ(timeline->workingDirectoryRowSelections, 1);
}

// The pop-up keeps naming main during the pause; the symbol, the tool tip and the title suffix
// tell that it is paused.
TEST_F(PausedRewriteCommandsTest, PopUpAndTitleShowThePause)
{
    EXPECT_EQ(window->branchList()->currentText(), "main");
    EXPECT_TRUE(window->branchList()->toolTip().startsWith("A commit edit is pending."));
    // The index is optional, so it is asserted before it is used to look up the item.
    const std::optional<std::size_t> selected = window->branchListContent().selectedIndex;
    ASSERT_TRUE(selected);
    EXPECT_EQ(window->branchListContent().items[*selected].symbolName, "pause.circle.fill");
    EXPECT_EQ(RepositoryWindowController::titleSuffix(*model), "paused");
}

// The menu title is the verb followed by the step's action name: "Stage All" gives "Undo Stage
// All", and after undoing, "Redo Stage All". With no step it is the bare verb.
TEST_F(WindowTest, EditMenuUndoesAndRedoesTheDocumentsStepsByName)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    repository.writeFile("a.txt", "changed\n");
    openWindow();
    EXPECT_FALSE(validation("undo:").enabled);
    EXPECT_EQ(validation("undo:").title, "Undo");

    ASSERT_TRUE(window->commandRouter()->perform("stageAllChanges:"));
    EXPECT_TRUE(validation("undo:").enabled);
    EXPECT_EQ(validation("undo:").title, "Undo Stage All");
    EXPECT_FALSE(validation("redo:").enabled);

    ASSERT_TRUE(window->commandRouter()->perform("undo:"));
    EXPECT_TRUE(stagedPaths(repository).isEmpty());
    EXPECT_EQ(validation("redo:").title, "Redo Stage All");
    ASSERT_TRUE(window->commandRouter()->perform("redo:"));
    EXPECT_EQ(stagedPaths(repository), QStringList{"a.txt"});
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

TEST_F(WindowTest, AShortcutKeyValidatesItsCommandAsItIsPressed)
{
    repository.commitFiles("A", {{"a.txt", "a\n"}});
    openWindow();
    window->show();
    QApplication::setActiveWindow(window.get());
    // Shortcuts are matched for the active window, so the key press below has to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QAction* undo = window->commandRouter()->action("undo:");
    // Pins the starting point: a disabled action ignores its shortcut, so the step can run later
    // only if the command is validated again.
    ASSERT_FALSE(undo->isEnabled());

    // A step the window hears nothing of: only the key press itself can enable the undo command.
    int undone = 0;
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();
    // Registered directly on the manager without going through a window command, so the action is
    // still in its old, disabled state when the key arrives.
    undoManager->registerUndo<VirtualizedRepository>(model, [&undone](VirtualizedRepository&) { ++undone; });
    undoManager->setActionName(QStringLiteral("Quiet Step"));
    QTest::keyClick(window.get(), Qt::Key_Z, Qt::ControlModifier);

    // Exactly 1: the key press both enabled the command and ran the step, and did not run it
    // twice.
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(undoManager->canUndo());
}
