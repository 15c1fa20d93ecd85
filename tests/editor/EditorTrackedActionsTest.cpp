// The usage signal of each editor command, driven the way the user triggers it (the editor's buttons, the file
// list's keys, the default key, the line actions the hunk views call back) and read from a recording transport.
#include "tests/editor/EditorTestSupport.h"

#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorMetadataViewController.h"
#include "model/FileDeltaHunk.h"
#include "runtime/UndoManager.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/UserActionRecorder.h"
#include "tests/support/UserInput.h"

#include <QAction>
#include <QListView>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Operation = VirtualHistory::Operation;

// Brings the editor into the state a command needs and then triggers that command through real key
// and mouse events where it can. The four commits of the linear history exist before any helper
// runs. Each helper that shows a state opens the editor itself, so a test calls one of them, once,
// and the recorder then tells which signals the trigger produced.
class EditorTrackedActionsTest : public EditorTest {
protected:
    EditorTrackedActionsTest()
    {
        setGitIdentity();
        commitLinearHistory();
    }

    void show()
    {
        editor->show();
        editor->activateWindow();
        // Activation is asynchronous, and Qt matches shortcuts and gives keyboard focus only in
        // the active window, so keys sent earlier could go nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    }

    /// The working-directory changes with f changed and h deleted; `staged` stages both.
    void showDough(bool staged)
    {
        // Both files are changed before the editor opens, so the model finds them on its first
        // read and deliverChanges isn't needed. One change and one deletion make the two files
        // that the undo names count, as in "Stage 2 Files".
        repository.writeFile("f", "changed\n");
        repository.removeFile("h");
        if (staged)
            repository.git({"add", "-A"});
        openEditor();
        editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
        show();
    }

    void showCommit(const QString& sha1)
    {
        openEditor();
        editor->setSubjectIdentifier(commitIdentifier(sha1));
        show();
    }

    /// A - B* - C - D: the rewrite waits at B; with `staged`, x is staged for B.
    void pauseAtB(bool staged)
    {
        openEditor();
        // Unlike pauseForEditing, which hands the model a finished pending rewrite, this applies
        // the operation through the model, as a command would.
        model->applyOperations({Operation::SetCommitMarkedForEditing{*model->commitWithLineageID(lineageOf(shaB)), true}});
        // Closes the undo step of the marking, so that the command under test gets a step and an
        // undo name of its own.
        endTurn();
        if (staged) {
            // A new file can't clash with f, g or h. Having something staged is what turns the
            // offered button from "Skip Edit" into "Apply Changes".
            repository.writeFile("x", "new in B\n");
            repository.git({"add", "x"});
            deliverChanges();
        }
        editor->setSubjectIdentifier(commitIdentifier(shaB));
        show();
    }

    /// A - C - D with B removed: C's change of f conflicts on A; f is then resolved and staged.
    void pauseOnConflictOfC()
    {
        openEditor();
        // Without B, C has to change f from 2 to 3 on top of A, where f is 1, so the rewrite stops
        // at C.
        model->applyOperations({Operation::RemoveCommit{*model->commitWithLineageID(lineageOf(shaB))}});
        endTurn();
        repository.writeFile("f", "resolved\n");
        // Adding the file replaces its conflict entries in the index with the resolved content,
        // which is how Git records that the conflict is settled.
        repository.git({"add", "f"});
        deliverChanges();
        editor->setSubjectIdentifier(commitIdentifier(shaC));
        show();
    }

    QPushButton* button(const QString& title) const
    {
        for (QPushButton* candidate : editor->findChildren<QPushButton*>()) {
            if (candidate->text() == title && candidate->isVisible())
                return candidate;
        }
        ADD_FAILURE() << "no button " << title.toStdString();
        return nullptr;
    }
    void click(const QString& title)
    {
        if (QPushButton* found = button(title))
            QTest::mouseClick(found, Qt::LeftButton);
    }
    /// Presses Space on the button with the keyboard focus on it.
    void pressWithTheKeyboard(const QString& title)
    {
        QPushButton* found = button(title);
        if (!found)
            return;
        // The focus is moved in code rather than by a click, which would itself be a pointer event
        // and blur what triggered the command.
        found->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(found, Qt::Key_Space);
    }

    /// Selects every file of the file list and presses the key there.
    void pressInTheFileList(Qt::Key key)
    {
        QListView* files = editor->fileOverviewViewController()->tableView();
        files->setFocus(Qt::OtherFocusReason);
        // With the whole list selected, one key press acts on f and h together.
        files->selectAll();
        QTest::keyClick(files, key);
    }

    /// Runs the body from a key pressed in the editor's window, as a hunk view's key handling calls the editor.
    void fromAKey(const std::function<void()>& body)
    {
        // The action can live on the stack because the key click is delivered before keyClick
        // returns. The body therefore runs inside the key event, and the action leaves the editor
        // again when it is destroyed.
        QAction action(editor.get());
        action.setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
        editor->addAction(&action);
        QObject::connect(&action, &QAction::triggered, &action, body);
        QTest::keyClick(editor.get(), Qt::Key_J, Qt::ControlModifier);
    }

    /// The changed lines of f that are not staged yet.
    std::vector<FileDeltaHunk::Line> unstagedLinesOfF()
    {
        const std::optional<EditorViewFile> file = editor->viewFileForPath("f");
        // The expectation only records the failure, so the check below is what keeps a missing
        // file or delta from being dereferenced.
        EXPECT_TRUE(file && file->stageToWorkdirDelta);
        if (!file || !file->stageToWorkdirDelta)
            return {};
        const auto hunks = FileDeltaHunk::hunks(std::nullopt, file->stageToWorkdirDelta->delta, model->liveRepository(), 3,
                                                true);
        std::vector<FileDeltaHunk::Line> lines;
        for (const FileDeltaHunk& hunk : hunks.value_or(std::vector<FileDeltaHunk>{}))
            for (const auto& group : hunk.lineGroups)
                for (const FileDeltaHunk::Line& line : group)
                    if (line.change != FileDeltaHunk::Line::Change::none)
                        lines.push_back(line);
        return lines;
    }

    void typeMessage(const EditorViewCommitMessage& message)
    {
        // Calls the metadata view's callback directly instead of sending keystrokes, so the typing
        // itself isn't a key event that could pass for the command's trigger.
        editor->metadataViewController()->onMessageDidChange(message);
    }

    /// Confirms the one open sheet with a click, which must not count as the command's trigger.
    void confirm()
    {
        ASSERT_EQ(alerts.openSheetCount(), 1);
        // The command's signal has to wait for the answer, yet report the key that began it. The
        // sheet is answered with a click so that the two affordances differ: if the signal took
        // the latest event, it would say pointerOther instead of keyboard.
        EXPECT_TRUE(recorder.userActions().empty()) << "nothing is sent before the confirmation";
        EXPECT_EQ(confirmSheetWithAClick(alerts, editor.get()), EventAffordance::pointerOther);
    }

    AffordanceDetection affordances;
    UserActionRecorder recorder;
};

/// What the editor shows when the command runs.
enum class Shown { dough, stagedDough, amendingDough, commitB, rewordingCommitB, pausedAtB, pausedAtBWithStage, conflict };

/// How the user triggers the command.
enum class Flow {
    spaceInFileList,
    deleteInFileList,
    buttonClick,
    buttonKey,
    defaultKey,
    stageLinesByKey,
    discardLinesByKey,
    // The discard is called with its last argument false, so no sheet opens and the case expects
    // no confirmation.
    discardLinesByKeyWithoutAsking,
};

// One row of the table below: the state to set up, the trigger to use and the single signal that
// must come out.
struct EditorCase {
    // Also becomes the test's name suffix, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    Shown setup;
    Flow flow;
    /// Whether a confirmation comes, answered by a click.
    bool confirms;
    // Compared whole, with type, area, affordance and details, so an extra detail fails the test
    // as well.
    SentUserAction expected;
    // Left empty when the case makes no claim about undo; the test then skips that check.
    QString undoName = {};
    /// The button of the status strip the flow uses.
    QString button = {};
};

void PrintTo(const EditorCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class EditorCommandSignal : public EditorTrackedActionsTest, public testing::WithParamInterface<EditorCase> {
protected:
    void prepare(Shown setup)
    {
        switch (setup) {
        case Shown::dough:
        case Shown::stagedDough:
        case Shown::amendingDough:
            // Amending starts from the same staged changes as a plain commit, so everything except
            // Shown::dough stages f and h.
            showDough(setup != Shown::dough);
            if (setup == Shown::amendingDough)
                editor->setShouldAmendTipCommit(true);
            break;
        case Shown::commitB:
        case Shown::rewordingCommitB:
            showCommit(shaB);
            // Without a typed message the default key has nothing to apply to a commit, so the
            // reword case needs this edit before its trigger.
            if (setup == Shown::rewordingCommitB)
                typeMessage({QStringLiteral("B reworded"), QString()});
            break;
        case Shown::pausedAtB:
        case Shown::pausedAtBWithStage:
            pauseAtB(setup == Shown::pausedAtBWithStage);
            break;
        case Shown::conflict:
            pauseOnConflictOfC();
            break;
        }
    }

    void run(Flow flow, const QString& buttonTitle)
    {
        const QUrl f = editor->fileURLForPath("f");
        switch (flow) {
        case Flow::spaceInFileList:
            pressInTheFileList(Qt::Key_Space);
            break;
        case Flow::deleteInFileList:
            pressInTheFileList(Qt::Key_Delete);
            break;
        case Flow::buttonClick:
            click(buttonTitle);
            break;
        case Flow::buttonKey:
            pressWithTheKeyboard(buttonTitle);
            break;
        case Flow::defaultKey:
            QTest::keyClick(editor.get(), Qt::Key_Return, Qt::ControlModifier);
            break;
        case Flow::stageLinesByKey:
            // Capturing by reference is fine because fromAKey runs the body before it returns. The
            // lines are read inside the key event, from the delta as it stands at that moment.
            fromAKey([&] { editor->setLinesStaged(f, unstagedLinesOfF(), true); });
            break;
        case Flow::discardLinesByKey:
        case Flow::discardLinesByKeyWithoutAsking:
            fromAKey([&] {
                // The flag decides whether the user is asked first, and it is the only difference
                // between the two discard flows.
                editor->discardStageToWorkdirChangesInLines(f, unstagedLinesOfF(), flow == Flow::discardLinesByKey);
            });
            break;
        }
    }
};

TEST_P(EditorCommandSignal, SendsTheSignalOfItsCallSite)
{
    const EditorCase& testCase = GetParam();
    prepare(testCase.setup);
    // Preparing applies operations and types messages of its own; whatever that recorded is
    // dropped, so only the trigger counts.
    recorder.clear();

    run(testCase.flow, testCase.button);
    if (testCase.confirms)
        confirm();

    // Comparing the whole list also catches a signal that is sent twice or a second action that
    // slips in.
    EXPECT_EQ(recorder.userActions(), std::vector<SentUserAction>{testCase.expected});
    // One entry per action run: "nil" stands for an action that ended without an error, so an
    // empty list would fail too.
    EXPECT_EQ(recorder.encounteredErrors(), std::vector<QString>{QStringLiteral("nil")});
    if (!testCase.undoName.isEmpty()) {
        EXPECT_EQ(host->undoManager()->undoActionName(), testCase.undoName);
    }
}

// The area is the same for every case, so inEditor fills it in and the table gives only what
// differs.
const QString editorArea = QStringLiteral("repository.editor");

SentUserAction inEditor(const char* type, const char* affordance, std::map<QString, QString> details = {})
{
    return {type, editorArea, affordance, std::move(details)};
}

// The ballpark is a coarse figure, not the count: two files and two lines both report "1", and so
// does a single commit in the map below.
const std::map<QString, QString> oneFewItems{{"itemCountBallpark", "1"}};
const std::map<QString, QString> oneFewCommits{{"commitCountBallpark", "1"}};

// The last two fields of a row are the undo name and the button title, and both may be left out.
// Skipping an edit and applying one share the signal submitCommitEdit and differ in their undo
// names. Lines are counted per side: f goes from "3" to "changed", which is one removed and one
// added line, hence "Stage 2 Lines". In the rows that confirm, the expected affordance stays
// "keyboard" although the sheet is answered with a click.
INSTANTIATE_TEST_SUITE_P(
    EditorArea, EditorCommandSignal,
    testing::Values(
        EditorCase{"StageFilesBySpace", Shown::dough, Flow::spaceInFileList, false,
                   inEditor("stageFiles", "keyboard", oneFewItems), "Stage 2 Files"},
        EditorCase{"UnstageFilesBySpace", Shown::stagedDough, Flow::spaceInFileList, false,
                   inEditor("unstageFiles", "keyboard", oneFewItems), "Unstage 2 Files"},
        EditorCase{"DiscardFilesTakesTheKeyBeforeItsConfirmation", Shown::dough, Flow::deleteInFileList, true,
                   inEditor("discardFiles", "keyboard", oneFewItems)},
        EditorCase{"CommitByItsButton", Shown::stagedDough, Flow::buttonClick, false,
                   inEditor("createCommit", "pointerOther"), "Create Commit", "Commit"},
        EditorCase{"AmendByTheDefaultKey", Shown::amendingDough, Flow::defaultKey, false,
                   inEditor("amendCommit", "keyboard"), "Amend Commit"},
        EditorCase{"MarkForEditingByItsButton", Shown::commitB, Flow::buttonClick, false,
                   inEditor("markCommitsForEditing", "pointerOther", oneFewCommits), "Begin Editing 1 Commit", "Edit"},
        EditorCase{"SkipEditByItsButton", Shown::pausedAtB, Flow::buttonClick, false,
                   inEditor("submitCommitEdit", "pointerOther"), "Skip Edit", "Skip Edit"},
        EditorCase{"ApplyEditByItsButton", Shown::pausedAtBWithStage, Flow::buttonClick, false,
                   inEditor("submitCommitEdit", "pointerOther"), "Apply Edit", "Apply Changes"},
        EditorCase{"RevertStageByItsButton", Shown::pausedAtBWithStage, Flow::buttonClick, false,
                   inEditor("revertStage", "pointerOther"), "Revert Stage", "Revert Stage"},
        EditorCase{"ApplyResolutionByItsButton", Shown::conflict, Flow::buttonClick, false,
                   inEditor("submitConflictResolution", "pointerOther"), "Resolve Conflict", "Apply Resolution"},
        EditorCase{"RevertConflictChangesTakesTheKeyBeforeItsConfirmation", Shown::conflict, Flow::buttonKey, true,
                   inEditor("revertDough", "keyboard"), "Revert Conflict Changes", "Revert Changes\u2026"},
        EditorCase{"RewordByTheDefaultKey", Shown::rewordingCommitB, Flow::defaultKey, false,
                   inEditor("rewordCommits", "keyboard", oneFewCommits), "Edit Commit Message"},
        EditorCase{"StageLinesFromAHunkView", Shown::dough, Flow::stageLinesByKey, false,
                   inEditor("stageLines", "keyboard", oneFewItems), "Stage 2 Lines"},
        EditorCase{"DiscardLinesTakesTheKeyBeforeItsConfirmation", Shown::dough, Flow::discardLinesByKey, true,
                   inEditor("discardLines", "keyboard", oneFewItems)},
        EditorCase{"DiscardLinesWithoutAskingTakesTheKeyAsWell", Shown::dough, Flow::discardLinesByKeyWithoutAsking,
                   false, inEditor("discardLines", "keyboard", oneFewItems)}),
    [](const testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

} // namespace
