// The timeline and the commit editor of one repository window as the program composes them: what one pane does
// shows in the other, and the keyboard goes where the user expects after an action in either.
#include "tests/app/ComposedWindowFixture.h"

#include "editor/EditorMetadataViewController.h"
#include "editor/EditorViewController.h"
#include "tests/app/DocumentTestFixture.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/QtPrinters.h"
#include "timeline/TimelineTableModel.h"
#include "window/BranchList.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QPushButton>

namespace {

using namespace std::chrono_literals;

class ComposedWindowEditorTest : public ComposedWindowTest {
protected:
    void openWindowWithEditor()
    {
        openWindow();
        editor = window->findChild<EditorViewController*>();
        ASSERT_TRUE(editor);
    }

    EditorMetadataViewControllerTextField* titleField() const
    {
        return editor->metadataViewController()->titleField();
    }

    /// Types the text into the message's title, as the user does after clicking into it.
    void typeTitle(const QString& text)
    {
        editor->focusTitleField();
        ASSERT_TRUE(titleField()->hasFocus());
        QTest::keyClicks(titleField(), text);
    }

    /// A change of "a" staged on the linear history, and the window up with "Change a" typed as its message.
    void startTypingTheMessageOfAStagedChange()
    {
        commitLinearHistory();
        repository.writeFile("a", "changed\n");
        repository.git({"add", "a"});
        openWindowWithEditor();
        deliverChange(*model);
        typeTitle(QStringLiteral("Change a"));
    }

    /// Moves the keyboard focus to the timeline, which ends the editing of the message.
    void focusTimeline()
    {
        timeline->tableView()->setFocus(Qt::MouseFocusReason);
        QApplication::processEvents();
    }

    QString doughTitle() const { return timeline->tableModel().doughInfo().title; }

    /// Presses the key as the user does: through the window, to whatever has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window->windowHandle(), key, modifiers);
        QApplication::processEvents();
    }

    /// Lets the writes of the last action reach the panes.
    void endTurn()
    {
        scheduler->advance(std::chrono::milliseconds(1));
        deliverChange(*model);
    }

    QString tipSummary() const { return repository.git({"log", "-1", "--format=%s"}); }

    QPushButton* actionButton(const QString& title) const
    {
        for (QPushButton* button : editor->findChildren<QPushButton*>()) {
            if (button->text() == title && button->isVisible())
                return button;
        }
        return nullptr;
    }

    EditorViewController* editor = nullptr;
};

TEST_F(ComposedWindowEditorTest, TheWorkingDirectoryRowShowsTheMessageTypedInTheEditor)
{
    commitLinearHistory();
    repository.writeFile("a", "changed\n");
    openWindowWithEditor();
    deliverChange(*model);
    ASSERT_EQ(doughTitle(), "Untitled commit");

    typeTitle(QStringLiteral("Fix the parser"));
    focusTimeline();
    EXPECT_EQ(doughTitle(), "Fix the parser");
}

TEST_F(ComposedWindowEditorTest, CtrlZRightAfterCommittingUndoesTheCommit)
{
    startTypingTheMessageOfAStagedChange();

    press(Qt::Key_Return, Qt::ControlModifier);
    endTurn();
    ASSERT_EQ(tipSummary(), "Change a");
    // Nothing moves the focus after a commit: the message waits for the next one.
    EXPECT_TRUE(titleField()->hasFocus());
    EXPECT_EQ(titleField()->text(), "");

    press(Qt::Key_Z, Qt::ControlModifier);
    endTurn();
    EXPECT_EQ(tipSummary(), "E");
    EXPECT_EQ(titleField()->text(), "Change a");
}

TEST_F(ComposedWindowEditorTest, CtrlZInAMessageBeingTypedUndoesTheTyping)
{
    startTypingTheMessageOfAStagedChange();

    press(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NE(titleField()->text(), "Change a");
    EXPECT_EQ(tipSummary(), "E");
}

TEST_F(ComposedWindowEditorTest, ClickingCommitLeavesTheFocusWhereItWas)
{
    startTypingTheMessageOfAStagedChange();
    QPushButton* commit = actionButton(QStringLiteral("Commit"));
    ASSERT_TRUE(commit);

    QTest::mouseClick(commit, Qt::LeftButton);
    endTurn();
    ASSERT_EQ(tipSummary(), "Change a");
    EXPECT_TRUE(titleField()->hasFocus());
    press(Qt::Key_Z, Qt::ControlModifier);
    endTurn();
    EXPECT_EQ(tipSummary(), "E");
}

// Reword (Ctrl+E) gives the title field the focus with the whole title selected: typing replaces it. Ctrl+Return
// rewords, and Ctrl+Z right after undoes the reword as one step, however the title got its text; the focus leaving
// the field afterwards writes nothing.
TEST_F(ComposedWindowEditorTest, CtrlZRightAfterARewordUndoesTheReword)
{
    commitLinearHistory();
    openWindowWithEditor();
    const QString before = repository.revParse("main");
    select({"C"});
    pressShortcut("rewordSelectedCommit:");
    ASSERT_TRUE(titleField()->hasFocus());
    EXPECT_EQ(titleField()->textCursor().selectedText(), "C");
    QTest::keyClicks(titleField(), QStringLiteral("Early third"));
    EXPECT_EQ(titleField()->text(), "Early third");

    press(Qt::Key_Return, Qt::ControlModifier);
    endTurn();
    ASSERT_EQ(repository.git({"log", "--format=%s", "main"}), "E\nD\nEarly third\nB\nA");
    ASSERT_TRUE(titleField()->hasFocus());

    press(Qt::Key_Z, Qt::ControlModifier);
    endTurn();
    EXPECT_EQ(repository.revParse("main"), before);
    EXPECT_EQ(titleField()->text(), "C");
    focusTimeline();
    endTurn();
    EXPECT_EQ(repository.revParse("main"), before);
    EXPECT_EQ(host->undoManager()->redoActionName(), "Edit Commit Message");
    EXPECT_FALSE(host->undoManager()->canUndo());
}

// The same for the message of the working-directory changes: amending with it takes it as applied, and Ctrl+Z in the
// still-focused field undoes the amend.
TEST_F(ComposedWindowEditorTest, CtrlZRightAfterAmendingUndoesTheAmend)
{
    commitLinearHistory();
    repository.writeFile("a", "changed\n");
    repository.git({"add", "a"});
    openWindowWithEditor();
    deliverChange(*model);
    const QString before = repository.revParse("main");
    editor->setShouldAmendTipCommit(true);
    editor->focusTitleField();
    EXPECT_EQ(titleField()->textCursor().selectedText(), "E");
    QTest::keyClicks(titleField(), QStringLiteral("E and a"));

    press(Qt::Key_Return, Qt::ControlModifier);
    endTurn();
    ASSERT_EQ(tipSummary(), "E and a");
    ASSERT_TRUE(titleField()->hasFocus());
    press(Qt::Key_Z, Qt::ControlModifier);
    endTurn();
    EXPECT_EQ(repository.revParse("main"), before);
    EXPECT_EQ(repository.git({"diff", "--cached", "--name-only"}), "a");
}

// While amending, an empty message stands for the tip's: the working-directory row shows it as the draft, and
// the button still commits ("Commit"), as the action bar names it in both modes.
TEST_F(ComposedWindowEditorTest, AmendingShowsTheTipsMessageAsTheDraft)
{
    commitLinearHistory();
    openWindowWithEditor();
    QCheckBox* amend = editor->findChild<QCheckBox*>();
    ASSERT_TRUE(amend);
    ASSERT_EQ(amend->text(), "Amend tip commit");

    QTest::mouseClick(amend, Qt::LeftButton);
    EXPECT_TRUE(editor->shouldAmendTipCommit());
    EXPECT_EQ(doughTitle(), "E");
    EXPECT_EQ(titleField()->text(), "E");
    EXPECT_TRUE(actionButton(QStringLiteral("Commit")));

    amend = editor->findChild<QCheckBox*>();
    QTest::mouseClick(amend, Qt::LeftButton);
    EXPECT_FALSE(editor->shouldAmendTipCommit());
    EXPECT_EQ(doughTitle(), "Untitled commit");
}

// Return in the title of a commit's message goes on in the body (the message may have one); Ctrl+Return, or
// leaving the message, rewords the commit.
TEST_F(ComposedWindowEditorTest, ReturnInARewordedTitleGoesOnInTheBodyAndCtrlReturnRewords)
{
    commitLinearHistory();
    openWindowWithEditor();
    select({"C"});
    editor->focusTitleField();
    titleField()->selectAll();
    QTest::keyClicks(titleField(), QStringLiteral("Third"));

    press(Qt::Key_Return);
    EXPECT_TRUE(editor->metadataViewController()->bodyField()->hasFocus());
    EXPECT_EQ(titleField()->text(), "Third");
    QTest::keyClicks(editor->metadataViewController()->bodyField(), QStringLiteral("Details."));
    EXPECT_EQ(repository.git({"log", "-1", "--format=%s", "main~2"}), "C");

    press(Qt::Key_Return, Qt::ControlModifier);
    endTurn();
    EXPECT_EQ(repository.git({"log", "-1", "--format=%B", "main~2"}), "Third\n\nDetails.");
}

// A - B - C - D - E  main. Edits that take the selected commit away, their undo and their redo: the editor follows the
// timeline's new selection and never looks for the commit that went.
TEST_F(ComposedWindowEditorTest, AnEditThatTakesTheSelectedCommitAwayNeverLeavesTheEditorLookingForIt)
{
    commitLinearHistory();
    openWindowWithEditor();
    const MessageCapture log;
    const std::shared_ptr<UndoManager> undoManager = host->undoManager();

    select({"D"});
    chooseFromMainMenu("fixupTargetCommitsWithParent:");
    endTurn();
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "E\nC\nB\nA");
    undoManager->undo();
    endTurn();
    undoManager->redo();
    endTurn();

    select({"B"});
    chooseFromMainMenu("deleteTargetCommitsAndDiscardChanges:");
    endTurn();
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "E\nC\nA");
    undoManager->undo();
    endTurn();
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "E\nC\nB\nA");
    undoManager->redo();
    endTurn();
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "E\nC\nA");

    EXPECT_EQ(MessageCapture::containing(QStringLiteral("Couldn't read any commit info")), QStringList {});
    // The editor shows what the timeline selects.
    const TimelineViewController::Selection selected = timeline->selection();
    const auto* commits = std::get_if<TimelineViewController::Selection::Commits>(&selected.value);
    EXPECT_EQ(editor->metadataViewController()->subject().editorSubjectIdentifier,
              commits ? EditorSubjectIdentifier::commits(commits->lineageIDs) : EditorSubjectIdentifier::dough());
}

// A - B  main; "notes.txt" changed and not committed, "loose.txt" not tracked. In the window the user creates topic,
// leaves the window, commits the change on topic with git, comes back, undoes and redoes those outside changes and
// switches to main with the branch pop-up: the working-directory row and the editor list what `git status` lists
// after each step, and the switch leaves what `git checkout main` leaves.
TEST_F(DocumentWithAreasTest, UndoingAndRedoingAnOutsideCommitLeavesTheWorkingDirectoryAsGitSeesIt)
{
    TemporaryRepository repository;
    commitTwiceWithACommitter(repository, {{"notes.txt", "one\n"}}, {{"notes.txt", "one\ntwo\n"}});
    repository.writeFile("notes.txt", "one\ntwo\nthree\nfour\nfive\n");
    repository.writeFile("loose.txt", "not tracked\n");
    const auto document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    waitForTheWorkingDirectory(*document);
    auto* window = qobject_cast<RepositoryWindowController*>(document->window());
    ASSERT_TRUE(window);
    auto* editor = window->findChild<EditorViewController*>();
    auto* timeline = window->findChild<TimelineViewController*>();
    ASSERT_TRUE(editor && timeline);
    VirtualizedRepository& model = *document->repository();
    const std::shared_ptr<UndoManager> undoManager = document->undoManager();
    QWidget elsewhere;
    elsewhere.show();
    const auto activate = [](QWidget* active) {
        QApplication::setActiveWindow(active);
        EXPECT_TRUE(QTest::qWaitForWindowActive(active));
    };
    // The turn ends and the model hears of what changed.
    const auto settle = [&] {
        scheduler->advance(1ms);
        model.liveRepository().notifyRepositoryChanged();
        model.liveRepository().flushUpdateTimer();
        QCoreApplication::processEvents();
    };
    const auto expectAsGitSeesIt = [&](const char* step) {
        SCOPED_TRACE(step);
        QStringList status;
        for (const QString& line : repository.git({"status", "--porcelain", "-uall"}).split('\n', Qt::SkipEmptyParts))
            status.append(line.mid(3));
        status.sort();
        EXPECT_EQ(timeline->currentDoughInfo().changeCount, status.size());
        timeline->setSelection(TimelineViewController::Selection::dough());
        QStringList listed;
        for (const EditorViewFile& file : editor->fileOverviewViewController()->subject().files)
            listed.append(QString::fromUtf8(file.path));
        listed.sort();
        EXPECT_EQ(listed, status);
    };

    activate(window);
    model.performUserAction(QStringLiteral("Create Branch"), [&] {
        model.createBranch(LocalBranch(model.liveRepository(), QStringLiteral("topic")), *model.headCommit(), true);
    });
    settle();
    activate(&elsewhere);
    repository.git({"commit", "-qam", "Topic commit"});
    settle();
    activate(window);
    ASSERT_EQ(undoManager->undoActionName(), "External Changes");
    expectAsGitSeesIt("after the outside commit");
    undoManager->undo();
    settle();
    ASSERT_EQ(repository.revParse("topic"), repository.revParse("main"));
    expectAsGitSeesIt("after the undo");
    undoManager->redo();
    settle();
    ASSERT_EQ(repository.git({"log", "-1", "--format=%s", "topic"}), "Topic commit");
    expectAsGitSeesIt("after the redo");

    BranchListItem main;
    main.kind = BranchListItem::Kind::localBranch;
    main.title = QStringLiteral("main");
    main.localBranch = LocalBranch(model.liveRepository(), QStringLiteral("main"));
    window->didSelectBranchItem(main);
    QElapsedTimer waited;
    waited.start();
    while (repository.git({"symbolic-ref", "HEAD"}) != "refs/heads/main" && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    settle();
    // What `git checkout main` leaves: main's files, and the file git does not track.
    EXPECT_EQ(repository.git({"symbolic-ref", "HEAD"}), "refs/heads/main");
    EXPECT_EQ(repository.git({"status", "--porcelain"}), "?? loose.txt");
    EXPECT_EQ(repository.readFile("notes.txt"), "one\ntwo\n");
    expectAsGitSeesIt("after the switch");
    EXPECT_TRUE(alerts.shown().isEmpty());
}

// A - B - C - D  main, where B and C both change f: the edit of `selected` by `command` makes C conflict, and the
// user resolves it to "resolved" and applies the resolution with C selected.
class ResolvedConflictTest : public ComposedWindowEditorTest {
protected:
    void resolveTheConflictOfC(const QString& selected, const char* command)
    {
        repository.commitFiles("A", {{"f", "1\n"}});
        repository.commitFiles("B", {{"f", "2\n"}});
        repository.commitFiles("C", {{"f", "3\n"}});
        repository.commitFiles("D", {{"d", "d\n"}});
        openWindowWithEditor();
        select({selected});
        chooseFromMainMenu(command);
        endTurn();
        ASSERT_TRUE(model->pendingRewrite());
        lineageOfC = lineageOf("C");
        timeline->setSelection(TimelineViewController::Selection::commits({lineageOfC}));
        repository.writeFile("f", "resolved\n");
        repository.git({"add", "f"});
        deliverChange(*model);
        QPushButton* apply = actionButton(QStringLiteral("Apply Resolution"));
        ASSERT_TRUE(apply);
        QTest::mouseClick(apply, Qt::LeftButton);
        endTurn();
    }

    /// C's row and the editor show the commit with that SHA-1, which is C's.
    void expectCShownAs(const QString& sha1)
    {
        ASSERT_EQ(repository.git({"show", "-s", "--format=%s", sha1}), "C");
        const std::optional<TimelineRowModel::ViewCommit> row = timeline->rows().viewCommitForLineageID(lineageOfC);
        ASSERT_TRUE(row);
        EXPECT_EQ(TimelineRowModel::metadataSHA1(row->commit), sha1);
        EXPECT_EQ(editor->metadataViewController()->subject().hash, sha1);
    }

    QUuid lineageOfC;
};

// Without B, C conflicts; once resolved, the rewrite ends.
TEST_F(ResolvedConflictTest, AResolvedCommitIsShownAsTheCommitTheResolutionMade)
{
    resolveTheConflictOfC("B", "deleteTargetCommitsAndDiscardChanges:");
    ASSERT_FALSE(model->pendingRewrite());
    EXPECT_EQ(timeline->selection(), TimelineViewController::Selection::commits({lineageOfC}));
    expectCShownAs(repository.revParse("main~1"));
}

// C moved under B conflicts, and once resolved B conflicts in turn: the rewrite stays paused with the resolved
// commit already made under HEAD.
TEST_F(ResolvedConflictTest, AResolvedCommitUnderALaterConflictIsShownAsTheCommitTheResolutionMade)
{
    resolveTheConflictOfC("C", "moveSelectedCommitsDown:");
    ASSERT_TRUE(model->pendingRewrite()) << "B conflicts on the resolved commit";
    timeline->setSelection(TimelineViewController::Selection::commits({lineageOfC}));
    expectCShownAs(repository.revParse("HEAD"));
}

} // namespace
