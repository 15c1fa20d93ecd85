/*
 * Checks how the editor turns its subject identifier, the repository's changes and typed messages
 * into what its panes show and which commands run. Most tests build the linear history, open the
 * editor, set a subject and then read the panes or the repository. Several depend on when the
 * editor learns of a change: deliverChanges refreshes the panes, while notifying the repository
 * alone leaves them stale until something else refreshes. The key tests place the editor in a main
 * window, where its keys compete with a menu command and a field outside it.
 */
#include "tests/editor/EditorTestSupport.h"
#include "tests/support/QtPrinters.h"

#include "editor/EditorFileDetailsViewController.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorMetadataViewController.h"
#include "editor/EditorStatusViewController.h"

#include "model/QuilvoError.h"
#include "window/DoughMessageNotification.h"

#include <QAction>
#include <QKeyEvent>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class EditorViewControllerTest : public EditorTest {
protected:
    QStringList overviewRows() const
    {
        // Rows are rebuilt from the files the overview holds now, so they show what was last
        // handed to that pane and not the state on disk.
        QStringList rows;
        const EditorFileOverviewViewController* overview = editor->fileOverviewViewController();
        for (const EditorViewFile& file : overview->subject().files)
            rows << EditorFileOverviewViewController::rowText(file);
        return rows;
    }
    int doughMessagePostCount() const { return m_doughMessagePosts; }
    QString lastDoughMessage() const { return m_lastDoughMessage; }
    void countDoughMessagePosts()
    {
        // Counting starts with this call; posts made earlier in a test are not included. The text
        // is read from the notification itself, so it is what other observers receive.
        notificationCenter->addObserver(editorDoughMessageDidChangeNotification, nullptr,
                                        [this](const Notification& notification) {
                                            ++m_doughMessagePosts;
                                            m_lastDoughMessage = notification.userInfo
                                                                     .value(editorDoughMessageMessageKey)
                                                                     .toString();
                                        });
    }

private:
    int m_doughMessagePosts = 0;
    QString m_lastDoughMessage;
};

TEST_F(EditorViewControllerTest, LabelReplacesPanesWithoutSingleSubject)
{
    commitLinearHistory();
    openEditor();
    EXPECT_EQ(editor->emptyMessage(), "No Commit Selected");
    // Two known commits give a count instead of panes, while a lineage the model doesn't know is
    // treated like no selection at all.
    editor->setSubjectIdentifier(EditorSubjectIdentifier::commits({lineageOf(shaD), lineageOf(shaC)}));
    EXPECT_EQ(editor->emptyMessage(), "2 Commits Selected");
    editor->setSubjectIdentifier(EditorSubjectIdentifier::commits({QUuid::createUuid()}));
    EXPECT_EQ(editor->emptyMessage(), "No Commit Selected");
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    EXPECT_EQ(editor->emptyMessage(), std::nullopt);
    EXPECT_EQ(editor->metadataViewController()->titleField()->text(), "Set f to 2");
    EXPECT_EQ(editor->metadataViewController()->subject().hash, shaB);
    // The filled circle marks the file of a commit; the unstaged changes in the tests below carry
    // a hollow one.
    EXPECT_EQ(overviewRows(), QStringList {"\u25CF f"});
}

TEST_F(EditorViewControllerTest, EqualIdentifierChangesNothing)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::commits({lineageOf(shaD), lineageOf(shaC)}));
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    EXPECT_EQ(overviewRows(), QStringList {});
    // A change the model has not heard of yet shows only when the editor refreshes.
    repository.writeFile("f", "changed\n");
    // The repository is told but the model isn't, so the panes have no reason to refresh on their
    // own. Setting the equal identifier must not refresh them either, which is why the row is
    // still missing.
    model->liveRepository().notifyWorkingDirectoryChanged();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    EXPECT_EQ(overviewRows(), QStringList {});
    editor->setSubjectIdentifier(EditorSubjectIdentifier::commits({lineageOf(shaD), lineageOf(shaC)}));
    editor->setSubjectIdentifier(EditorSubjectIdentifier::commits({lineageOf(shaD), lineageOf(shaC)}));
    EXPECT_EQ(editor->emptyMessage(), "2 Commits Selected");
    // Coming back from another subject is a real change of identifier, so the files are read again
    // and f appears.
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    EXPECT_EQ(overviewRows(), QStringList {"\u25CB f"});
}

TEST_F(EditorViewControllerTest, RepositoryChangesRefreshPanes)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    repository.writeFile("g", "changed\n");
    deliverChanges();
    // Here the subject stays the same, and the new row can come only from the delivered change.
    EXPECT_EQ(overviewRows(), QStringList {"\u25CB g"});
}

TEST_F(EditorViewControllerTest, WithoutChangesTheMessageTakesTheWholeWidth)
{
    commitLinearHistory();
    openEditor();
    editor->resize(1000, 600);
    editor->show();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    // Layout runs from posted events, so the widths are settled only after these have been
    // processed.
    QApplication::processEvents();
    QWidget* details = editor->fileDetailsViewController();
    QWidget* title = editor->metadataViewController()->titleField();
    EXPECT_TRUE(details->isHidden());
    // The window is 1000 wide, so the title must exceed 500 while the file details are hidden and
    // fall below 500 once they are back.
    EXPECT_GT(title->width(), editor->width() / 2);

    // A change brings the file details back beside the message.
    repository.writeFile("g", "changed\n");
    deliverChanges();
    QApplication::processEvents();
    EXPECT_FALSE(details->isHidden());
    EXPECT_LT(title->width(), editor->width() / 2);
    editor->hide();
}

TEST_F(EditorViewControllerTest, ChangingSubjectPostsPendingDoughMessageFirst)
{
    commitLinearHistory();
    openEditor();
    countDoughMessagePosts();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->metadataViewController()->onMessageDidChange({"Typed title", "Typed body"});
    EXPECT_EQ(editor->editedDoughMessage(), (EditorViewCommitMessage {"Typed title", "Typed body"}));
    // Typing only stores the message in the editor. It is posted when the subject changes, so the
    // count is still zero here.
    EXPECT_EQ(doughMessagePostCount(), 0);
    editor->setSubjectIdentifier(commitIdentifier(shaD));
    EXPECT_EQ(doughMessagePostCount(), 1);
    // Title and body are joined with a blank line between them, the usual form of a Git message.
    EXPECT_EQ(lastDoughMessage(), "Typed title\n\nTyped body");
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    // Nothing was typed during this second visit, so leaving the working-directory changes posts
    // nothing and the count stays at one.
    EXPECT_EQ(doughMessagePostCount(), 1);

    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->metadataViewController()->onMessageDidChange({" ", ""});
    editor->postEditedMessage();
    // A title of blanks alone counts as empty and is replaced by a fixed text. postEditedMessage
    // posts at once, without a change of subject.
    EXPECT_EQ(lastDoughMessage(), "Untitled commit");
}

// A message typed for a commit of the branch is written as a reword of that commit, below an unchanged tree.
TEST_F(EditorViewControllerTest, ATypedCommitMessageRewordsThatCommit)
{
    commitLinearHistory();
    setGitIdentity();
    openEditor();
    // The tree of the tip is noted beforehand, because a reword may change commits but never the
    // files they hold.
    const QString treeBefore = repository.revParse("main^{tree}");
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    editor->metadataViewController()->onMessageDidChange({"C reworded", "Why it changed"});
    editor->postEditedMessage();
    deliverChanges();
    EXPECT_TRUE(alerts.shown().isEmpty()) << alerts.shown().value(0).alert.informativeText.toStdString();
    // The log lists the newest commit first, so C stands second and is main~1 in the next check.
    EXPECT_EQ(repository.git({"log", "--format=%s", "main"}).split('\n'), (QStringList{"Add h", "C reworded", "Set f to 2", "Add f and g"}));
    EXPECT_EQ(repository.git({"log", "-1", "--format=%b", "main~1"}), "Why it changed");
    EXPECT_EQ(repository.revParse("main^{tree}"), treeBefore);
    // B lies below the reworded commit and keeps its SHA-1; only C and D above it are written
    // anew.
    EXPECT_EQ(repository.revParse("main~2"), shaB);
}

TEST_F(EditorViewControllerTest, UnreadableChangesShowErrorAndCountOnce)
{
    commitLinearHistory();
    openEditor();
    QFile index(repository.gitDirectory() + "/index");
    // The index is overwritten before the subject is set, so the editor's first attempt to read
    // the changes already fails.
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write("not an index");
    index.close();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    ASSERT_TRUE(editor->emptyMessage().has_value());
    EXPECT_TRUE(editor->emptyMessage()->startsWith("Couldn't get contents\n\n")) << editor->emptyMessage()->toStdString();
    // Some reason has to follow the fixed heading and its blank line, whatever its wording.
    EXPECT_GT(editor->emptyMessage()->size(), QString("Couldn't get contents\n\n").size());
    EXPECT_TRUE(editor->currentFiles().empty());
    // The second read must give the same empty result without reporting the error again, so the
    // signal count below is one.
    EXPECT_TRUE(editor->currentFiles().empty());
    EXPECT_EQ(sentSignalNames().count("other.encounteredErrorReadingEditorSubjectChanges"), 1);
}

TEST_F(EditorViewControllerTest, FailedActionRefreshesAndPresents)
{
    commitLinearHistory();
    openEditor();
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    repository.writeFile("f", "changed\n");
    // Only the repository is told here, so the row checked below can appear only if the failed
    // action refreshes the panes itself.
    model->liveRepository().notifyWorkingDirectoryChanged();
    editor->runEditorUserAction(Usage::UserAction::Type::stageFiles, {}, EventAffordance::keyboard,
                                [] { throw QuilvoError::informative("The stage is busy."); });
    ASSERT_EQ(alerts.shown().size(), 1);
    EXPECT_EQ(alerts.shown()[0].alert.messageText, "Couldn't perform action.");
    EXPECT_EQ(overviewRows(), QStringList {"\u25CB f"});
    // The signal is sent for a failed action as well, and just once.
    EXPECT_EQ(sentSignalNames().count("userAction.stageFiles"), 1);
}

TEST_F(EditorViewControllerTest, ButtonsRunInstalledCommandsWhenEnabled)
{
    commitLinearHistory();
    openEditor();
    int commits = 0;
    // Replaces the real command with a counter, so nothing is committed and the test sees only
    // whether the command was reached.
    editor->setActionHandler(EditorAction::commitDough, [&commits] { ++commits; });
    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->performAction(EditorAction::commitDough);
    // With nothing staged the commit command is disabled, and performing it is silently ignored.
    EXPECT_EQ(commits, 0);
    repository.writeFile("f", "staged\n");
    repository.git({"add", "f"});
    deliverChanges();
    editor->performAction(EditorAction::commitDough);
    EXPECT_EQ(commits, 1);
}

TEST_F(EditorViewControllerTest, CtrlReturnAppliesTypedMessageOfCommitNotBeingEdited)
{
    commitLinearHistory();
    openEditor();
    const QKeyEvent ctrlReturn(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    editor->setSubjectIdentifier(commitIdentifier(shaC));
    // Nothing has been typed for C yet, so the key is refused and stays free for others.
    EXPECT_FALSE(editor->handleKeyEquivalent(ctrlReturn));
    editor->metadataViewController()->onMessageDidChange({"Set f to three", ""});
    EXPECT_TRUE(editor->handleKeyEquivalent(ctrlReturn));
    // Applying the message also clears the pending edit; otherwise the same text could be applied
    // a second time.
    EXPECT_EQ(editor->editedSubjectCommitMessage(), std::nullopt);
    EXPECT_EQ(sentSignalNames().count("userAction.rewordCommits"), 1);

    editor->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    editor->metadataViewController()->onMessageDidChange({"Typed", ""});
    // A typed message isn't enough for the working-directory changes: nothing is staged, so there
    // is nothing to commit.
    EXPECT_FALSE(editor->handleKeyEquivalent(ctrlReturn));
    pauseForEditing({shaB});
    editor->setSubjectIdentifier(commitIdentifier(shaB));
    editor->metadataViewController()->onMessageDidChange({"Typed", ""});
    // B is now the commit being edited, and there the key must not apply the typed message as a
    // plain reword.
    EXPECT_FALSE(editor->handleKeyEquivalent(ctrlReturn));
}

// Hosts the editor in a main window so that keys travel through Qt's real focus and shortcut
// handling instead of being passed to the editor directly.
class EditorKeysTest : public EditorViewControllerTest {
protected:
    void SetUp() override
    {
        commitLinearHistory();
        openEditor();
        // The window takes ownership, so the fixture's own pointer is empty from here on and tests
        // use hosted instead. The window is destroyed before the base fixture's destructor runs,
        // so the editor still goes before the recording client does.
        window.setCentralWidget(editor.release());
        hosted = static_cast<EditorViewController*>(window.centralWidget());
        outside = new QLineEdit;
        // Gives the window a field that can take the focus without being inside the editor.
        window.setMenuWidget(outside);
        menuCommand = new QAction("Menu command", &window);
        // These shortcuts overlap with keys the editor keeps for its focused view, which sets up
        // the contest the first test decides.
        menuCommand->setShortcuts({QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::CTRL | Qt::Key_Up)});
        window.addAction(menuCommand);
        QObject::connect(menuCommand, &QAction::triggered, [this] { ++menuCommandRuns; });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QMainWindow window;
    EditorViewController* hosted = nullptr;
    QLineEdit* outside = nullptr;
    QAction* menuCommand = nullptr;
    int menuCommandRuns = 0;
};

TEST_F(EditorKeysTest, KeptKeysGoToFocusedViewInsideEditor)
{
    hosted->setSubjectIdentifier(commitIdentifier(shaB));
    QWidget* inside = hosted->fileOverviewViewController()->tableView();
    inside->setFocus();
    QTest::keyClick(inside, Qt::Key_Backspace);
    QTest::keyClick(inside, Qt::Key_Up, Qt::ControlModifier);
    // Both shortcuts were pressed inside the editor and neither reached the menu command. The same
    // Ctrl+Up runs it once the focus is in the outside field.
    EXPECT_EQ(menuCommandRuns, 0);
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(menuCommandRuns, 1);
}

TEST_F(EditorKeysTest, CtrlReturnClicksDefaultButton)
{
    int commits = 0;
    hosted->setActionHandler(EditorAction::commitDough, [&commits] { ++commits; });
    repository.writeFile("f", "staged\n");
    repository.git({"add", "f"});
    hosted->setSubjectIdentifier(EditorSubjectIdentifier::dough());
    QWidget* inside = hosted->fileOverviewViewController()->tableView();
    inside->setFocus();
    QTest::keyClick(inside, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(commits, 1);
    outside->setFocus();
    QTest::keyClick(outside, Qt::Key_Return, Qt::ControlModifier);
    // Ctrl+Return works for the whole window: it reaches the default button even with the focus
    // outside the editor.
    EXPECT_EQ(commits, 2);
    hosted->setSubjectIdentifier(commitIdentifier(shaB));
    QTest::keyClick(outside, Qt::Key_Return, Qt::ControlModifier);
    // Commit B has no typed message and offers no default action, so the count stays at two.
    EXPECT_EQ(commits, 2);
}

TEST_F(EditorKeysTest, FocusGoesToTitleFieldThatRefusesKeyboardFocus)
{
    hosted->setSubjectIdentifier(commitIdentifier(shaB));
    QWidget* title = hosted->metadataViewController()->titleField();
    // With this policy the Tab key passes over the title, so focusing it has to be done
    // explicitly.
    ASSERT_EQ(title->focusPolicy(), Qt::ClickFocus);
    hosted->focusTitleField();
    EXPECT_EQ(QApplication::focusWidget(), title);
    // Focusing the field must leave its policy as it was, or Tab would start to stop there.
    EXPECT_EQ(title->focusPolicy(), Qt::ClickFocus);
}

} // namespace
