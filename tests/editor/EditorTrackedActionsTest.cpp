// The usage signal of each editor command, driven the way the user triggers it (the editor's buttons, the file
// list's keys, the default key, the line actions the hunk views call back) and read from a recording transport.
#include "tests/editor/EditorTestSupport.h"

#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorMetadataViewController.h"
#include "model/FileDeltaHunk.h"
#include "runtime/UndoManager.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedConfirmation.h"
#include "tests/support/UserActionRecorder.h"
#include "toolkit/EventAffordanceDetector.h"

#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Operation = VirtualHistory::Operation;

class EditorTrackedActionsTest : public EditorTest {
protected:
    EditorTrackedActionsTest()
        : m_previousSource(setCurrentEventAffordanceSource([this] { return detector.currentEventAffordance(); }))
    {
        setGitIdentity();
        commitLinearHistory();
    }
    ~EditorTrackedActionsTest() override { setCurrentEventAffordanceSource(m_previousSource); }

    void show()
    {
        editor->show();
        editor->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    }

    /// The working-directory changes with f changed and h deleted; `staged` stages both.
    void showDough(bool staged)
    {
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
        model->applyOperations({Operation::SetCommitMarkedForEditing{*model->commitWithLineageID(lineageOf(shaB)), true}});
        endTurn();
        if (staged) {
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
        model->applyOperations({Operation::RemoveCommit{*model->commitWithLineageID(lineageOf(shaB))}});
        endTurn();
        repository.writeFile("f", "resolved\n");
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
        found->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(found, Qt::Key_Space);
    }

    /// Selects every file of the file list and presses the key there.
    void pressInTheFileList(Qt::Key key)
    {
        QListWidget* files = editor->fileOverviewViewController()->tableView();
        files->setFocus(Qt::OtherFocusReason);
        files->selectAll();
        QTest::keyClick(files, key);
    }

    /// Runs the body from a key pressed in the editor's window, as a hunk view's key handling calls the editor.
    void fromAKey(const std::function<void()>& body)
    {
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
        editor->metadataViewController()->onMessageDidChange(message);
    }

    /// Confirms the one open sheet with a click, which must not count as the command's trigger.
    void confirm()
    {
        ASSERT_EQ(alerts.openSheetCount(), 1);
        EXPECT_TRUE(recorder.userActions().empty()) << "nothing is sent before the confirmation";
        EXPECT_EQ(confirmSheetWithAClick(alerts, editor.get()), EventAffordance::pointerOther);
    }

    EventAffordanceDetector detector;
    UserActionRecorder recorder;

private:
    std::function<EventAffordance()> m_previousSource;
};

struct EditorCase {
    const char* name;
    std::function<void(EditorTrackedActionsTest&)> prepare;
    std::function<void(EditorTrackedActionsTest&)> trigger;
    SentUserAction expected;
    QString undoName = {};
};

void PrintTo(const EditorCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class EditorCommandSignal : public EditorTrackedActionsTest, public testing::WithParamInterface<EditorCase> {};

TEST_P(EditorCommandSignal, SendsTheSignalOfItsCallSite)
{
    const EditorCase& testCase = GetParam();
    testCase.prepare(*this);
    recorder.clear();

    testCase.trigger(*this);

    EXPECT_EQ(recorder.userActions(), std::vector<SentUserAction>{testCase.expected});
    EXPECT_EQ(recorder.encounteredErrors(), std::vector<QString>{QStringLiteral("nil")});
    if (!testCase.undoName.isEmpty())
        EXPECT_EQ(host->undoManager()->undoActionName(), testCase.undoName);
}

const QString editorArea = QStringLiteral("repository.editor");

SentUserAction inEditor(const char* type, const char* affordance, std::map<QString, QString> details = {})
{
    return {type, editorArea, affordance, std::move(details)};
}

using Test = EditorTrackedActionsTest;

INSTANTIATE_TEST_SUITE_P(
    EditorArea, EditorCommandSignal,
    testing::Values(
        EditorCase{"StageFilesBySpace", [](Test& t) { t.showDough(false); },
                   [](Test& t) { t.pressInTheFileList(Qt::Key_Space); },
                   inEditor("stageFiles", "keyboard", {{"itemCountBallpark", "1"}}), "Stage 2 Files"},
        EditorCase{"UnstageFilesBySpace", [](Test& t) { t.showDough(true); },
                   [](Test& t) { t.pressInTheFileList(Qt::Key_Space); },
                   inEditor("unstageFiles", "keyboard", {{"itemCountBallpark", "1"}}), "Unstage 2 Files"},
        EditorCase{"DiscardFilesTakesTheKeyBeforeItsConfirmation", [](Test& t) { t.showDough(false); },
                   [](Test& t) {
                       t.pressInTheFileList(Qt::Key_Delete);
                       t.confirm();
                   },
                   inEditor("discardFiles", "keyboard", {{"itemCountBallpark", "1"}})},
        EditorCase{"CommitByItsButton", [](Test& t) { t.showDough(true); }, [](Test& t) { t.click("Commit"); },
                   inEditor("createCommit", "pointerOther"), "Create Commit"},
        EditorCase{"AmendByTheDefaultKey",
                   [](Test& t) {
                       t.showDough(true);
                       t.editor->setShouldAmendTipCommit(true);
                   },
                   [](Test& t) { QTest::keyClick(t.editor.get(), Qt::Key_Return, Qt::ControlModifier); },
                   inEditor("amendCommit", "keyboard"), "Amend Commit"},
        EditorCase{"MarkForEditingByItsButton", [](Test& t) { t.showCommit(t.shaB); },
                   [](Test& t) { t.click("Mark for editing"); },
                   inEditor("markCommitsForEditing", "pointerOther", {{"commitCountBallpark", "1"}}),
                   "Begin Editing 1 Commits"},
        EditorCase{"SkipEditByItsButton", [](Test& t) { t.pauseAtB(false); }, [](Test& t) { t.click("Skip Edit"); },
                   inEditor("submitCommitEdit", "pointerOther"), "Skip Edit"},
        EditorCase{"ApplyEditByItsButton", [](Test& t) { t.pauseAtB(true); },
                   [](Test& t) { t.click("Apply Changes"); }, inEditor("submitCommitEdit", "pointerOther"),
                   "Apply Edit"},
        EditorCase{"RevertStageByItsButton", [](Test& t) { t.pauseAtB(true); },
                   [](Test& t) { t.click("Revert Stage"); }, inEditor("revertStage", "pointerOther"), "Revert Stage"},
        EditorCase{"ApplyResolutionByItsButton", [](Test& t) { t.pauseOnConflictOfC(); },
                   [](Test& t) { t.click("Apply Resolution"); }, inEditor("submitConflictResolution", "pointerOther"),
                   "Resolve Conflict"},
        EditorCase{"RevertConflictChangesTakesTheKeyBeforeItsConfirmation", [](Test& t) { t.pauseOnConflictOfC(); },
                   [](Test& t) {
                       t.pressWithTheKeyboard(QStringLiteral("Revert Changes\u2026"));
                       t.confirm();
                   },
                   inEditor("revertDough", "keyboard"), "Revert Conflict Changes"},
        EditorCase{"RewordByTheDefaultKey",
                   [](Test& t) {
                       t.showCommit(t.shaB);
                       t.typeMessage({"B reworded", ""});
                   },
                   [](Test& t) { QTest::keyClick(t.editor.get(), Qt::Key_Return, Qt::ControlModifier); },
                   inEditor("rewordCommits", "keyboard", {{"commitCountBallpark", "1"}}), "Edit Commit Message"},
        EditorCase{"StageLinesFromAHunkView", [](Test& t) { t.showDough(false); },
                   [](Test& t) {
                       t.fromAKey([&t] {
                           t.editor->setLinesStaged(t.editor->fileURLForPath("f"), t.unstagedLinesOfF(), true);
                       });
                   },
                   inEditor("stageLines", "keyboard", {{"itemCountBallpark", "1"}}), "Stage 2 Lines"},
        EditorCase{"DiscardLinesTakesTheKeyBeforeItsConfirmation", [](Test& t) { t.showDough(false); },
                   [](Test& t) {
                       t.fromAKey([&t] {
                           t.editor->discardStageToWorkdirChangesInLines(t.editor->fileURLForPath("f"),
                                                                         t.unstagedLinesOfF(), true);
                       });
                       t.confirm();
                   },
                   inEditor("discardLines", "keyboard", {{"itemCountBallpark", "1"}})},
        EditorCase{"DiscardLinesWithoutAskingTakesTheKeyAsWell", [](Test& t) { t.showDough(false); },
                   [](Test& t) {
                       t.fromAKey([&t] {
                           t.editor->discardStageToWorkdirChangesInLines(t.editor->fileURLForPath("f"),
                                                                         t.unstagedLinesOfF(), false);
                       });
                   },
                   inEditor("discardLines", "keyboard", {{"itemCountBallpark", "1"}})}),
    [](const testing::TestParamInfo<EditorCase>& info) { return std::string(info.param.name); });

} // namespace
