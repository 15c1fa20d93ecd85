#include "app/QuilvoDocumentController.h"

#include "app/ExampleRepository.h"
#include "app/QuilvoApplication.h"
#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "editor/EditorFileActions.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorViewController.h"
#include "gitkit/GCRepository.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/NotificationCenter.h"
#include "timeline/TimelineViewController.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/DocumentTestFixture.h"
#include "tests/repository/AsyncTestSupport.h"
#include "tests/support/MessageCapture.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/ScriptedAlertHost.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"
#include "window/CommandRouter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The window a document makes: when it comes up, what it reads then, and what its panes do. -----------------

// The window comes up while the working directory is still being read, without waiting for it, and its changes
// fill in the editor and the timeline when the look ends.
TEST_F(DocumentWithAreasTest, TheWindowComesUpBeforeTheWorkingDirectoryIsReadAndItsChangesFillIn)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.writeFile("new.txt", "new\n");

    const auto document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    auto* editor = document->window()->findChild<EditorViewController*>();
    auto* timeline = document->window()->findChild<TimelineViewController*>();
    ASSERT_TRUE(editor && timeline);
    const QListView* files = editor->fileOverviewViewController()->tableView();
    EXPECT_TRUE(document->repository()->liveRepository().isLookingAhead());
    EXPECT_EQ(files->model()->rowCount(), 0);
    EXPECT_FALSE(timeline->currentDoughInfo().changesAreKnown);

    waitForTheWorkingDirectory(*document);
    EXPECT_EQ(files->model()->rowCount(), 2);
    EXPECT_TRUE(timeline->currentDoughInfo().changesAreKnown);
    EXPECT_EQ(timeline->currentDoughInfo().changeCount, 2);
}

// The look at the working directory and the read of the tags wait until the window has been drawn on screen, so
// that they do not hold it up; then they begin unasked. A window that is not shown holds them for no longer than
// a turn.
TEST_F(DocumentWithAreasTest, TheOpeningsReadsBeginOnceTheWindowIsOnScreen)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    repository.git({"tag", "v1"});
    repository.writeFile("a.txt", "changed\n");

    const auto document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    const std::shared_ptr<VirtualizedRepository> model = document->repository();
    EXPECT_TRUE(model->holdsOpeningReads());
    QWindow* platformWindow = document->window()->windowHandle();
    ASSERT_TRUE(platformWindow);
    EXPECT_FALSE(platformWindow->isExposed());
    EXPECT_TRUE(QTest::qWaitFor([&] { return platformWindow->isExposed(); }));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model->holdsOpeningReads(); }));
    waitForTheWorkingDirectory(*document);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->areTagsLoaded(); }));

    TemporaryRepository unshown;
    unshown.commitFiles("First", {{"b.txt", "b\n"}});
    const auto hidden = std::make_shared<RepositoryDocument>(services, *controller);
    hidden->readFromURL(QUrl::fromLocalFile(unshown.path()));
    hidden->makeWindowControllers();
    ASSERT_TRUE(hidden->repository());
    EXPECT_TRUE(hidden->repository()->holdsOpeningReads());
    QCoreApplication::processEvents();
    EXPECT_FALSE(hidden->repository()->holdsOpeningReads());
    waitForTheWorkingDirectory(*hidden);
    hidden->close();
}

// A window closed before it was drawn leaves no look waiting to be let go: it ends without reading.
TEST_F(DocumentWithAreasTest, AWindowClosedBeforeItIsOnScreenLeavesNoLookHeld)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    // The looks of the documents of earlier tests end.
    ASSERT_TRUE(QTest::qWaitFor([] { return GCLiveRepository::runningLooksAhead() == 0; }));

    const auto document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    ASSERT_TRUE(document->repository()->holdsOpeningReads());
    EXPECT_EQ(GCLiveRepository::runningLooksAhead(), 1);
    document->close();
    EXPECT_TRUE(QTest::qWaitFor([] { return GCLiveRepository::runningLooksAhead() == 0; }));
}

// A file asked for is selected in the editor of the real window; the folder itself selects nothing.
TEST_F(DocumentWithAreasTest, AFileAskedForIsSelectedInTheEditorOnceTheWindowIsUp)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}, {"dir/deep/b.txt", "b\n"}, {"z.txt", "z\n"}});
    for (const char* path : {"a.txt", "dir/deep/b.txt", "z.txt"})
        repository.writeFile(path, "changed\n");

    const auto document = open(repository.filePath("dir/deep/b.txt"));
    ASSERT_TRUE(document && document->window());
    auto* editor = document->window()->findChild<EditorViewController*>();
    ASSERT_TRUE(editor);
    const QListView* files = editor->fileOverviewViewController()->tableView();
    ASSERT_EQ(files->model()->rowCount(), 3);
    ASSERT_GE(files->currentIndex().row(), 0);
    const std::vector<EditorViewFile>& listed = editor->fileOverviewViewController()->subject().files;
    EXPECT_TRUE(listed.at(files->currentIndex().row()).url().toLocalFile().endsWith("dir/deep/b.txt"));

    controller->openRepository(QUrl::fromLocalFile(repository.path()), true, true);
    EXPECT_EQ(files->currentIndex().row(), 1);
    TemporaryRepository other;
    other.commitFiles("First", {{"a.txt", "a\n"}});
    other.writeFile("a.txt", "changed\n");
    const auto folderDocument = open(other.path());
    ASSERT_TRUE(folderDocument && folderDocument->window());
    auto* otherEditor = folderDocument->window()->findChild<EditorViewController*>();
    ASSERT_TRUE(otherEditor);
    // A folder asks for no file: the list shows its own first row, as for any new subject.
    EXPECT_LE(otherEditor->fileOverviewViewController()->tableView()->currentIndex().row(), 0);
}

// The views of a window are taken down one by one, each giving up the keyboard focus as it goes; the window must
// not ask its half-destroyed views about their commands meanwhile. Both ways a window goes: its document closes,
// and the documents go with their controller as the program ends.
TEST_F(DocumentWithAreasTest, AWindowTakenDownWithTheFocusInItsEditorGoesQuietly)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    repository.writeFile("a.txt", "changed\n");
    auto document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    QPointer<QWidget> closed = activateWithTheFocusInTheEditor(*document);
    document->close();
    document.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(closed);

    TemporaryRepository other;
    other.commitFiles("First", {{"a.txt", "a\n"}});
    other.writeFile("a.txt", "changed\n");
    auto remaining = open(other.path());
    ASSERT_TRUE(remaining && remaining->window());
    QPointer<QWidget> ended = activateWithTheFocusInTheEditor(*remaining);
    remaining.reset();
    controller.reset();
    EXPECT_FALSE(ended);
}

// The window's Files menu reaches the editor's file commands, titled as the editor says.
TEST_F(DocumentWithAreasTest, TheFilesMenuRunsTheEditorsFileCommands)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
    repository.writeFile("a.txt", "changed\n");
    repository.writeFile("b.txt", "changed\n");
    const auto document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    waitForTheWorkingDirectory(*document);
    auto* editor = document->window()->findChild<EditorViewController*>();
    auto* router = document->window()->findChild<CommandRouter*>();
    ASSERT_TRUE(editor && router);
    editor->fileOverviewViewController()->tableView()->selectAll();
    QString copied;
    editor->fileActions().desktop.setClipboardText = [&copied](const QString& text) { copied = text; };

    const CommandValidation copy = router->validate("copyTargetFilePaths:");
    EXPECT_TRUE(copy.enabled);
    EXPECT_EQ(copy.title, QStringLiteral("Copy Paths"));
    EXPECT_FALSE(router->validate("diffTargetFilesInGitDifftool:").enabled) << "no diff.tool";
    EXPECT_TRUE(router->perform("copyTargetFilePaths:"));
    const QStringList paths = copied.split(QLatin1Char('\n'));
    ASSERT_EQ(paths.size(), 2);
    EXPECT_TRUE(paths[0].endsWith("/a.txt") && paths[1].endsWith("/b.txt")) << copied.toStdString();
}

// A - B - C - D  main. In the window as the program makes it, fixing the selected commit up into its parent takes it
// away: the panes follow before the window validates its commands, so nothing looks for the commit that went.
TEST_F(DocumentWithAreasTest, AnEditThatTakesTheSelectedCommitAwayLeavesNothingLookingForIt)
{
    TemporaryRepository repository;
    for (const char* name : {"A", "B", "C", "D"})
        repository.commitFiles(name, {{QString::fromLatin1(name).toLower(), QByteArray(name) + "\n"}});
    repository.git({"config", "user.name", "Tester"});
    repository.git({"config", "user.email", "tester@example.invalid"});
    const auto document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    auto* timeline = document->window()->findChild<TimelineViewController*>();
    auto* router = document->window()->findChild<CommandRouter*>();
    ASSERT_TRUE(timeline && router);
    const AnyCommit c = document->repository()->history().projectedCommits().at(1);
    const MessageCapture log;

    timeline->setSelection(TimelineViewController::Selection::commits({c.lineageID()}));
    timeline->tableView()->setFocus(Qt::OtherFocusReason);
    router->validateAll();
    ASSERT_TRUE(router->perform("fixupTargetCommitsWithParent:"));
    document->repository()->liveRepository().flushUpdateTimer();
    EXPECT_EQ(repository.git({"log", "--format=%s"}), "D\nB\nA");
    EXPECT_EQ(MessageCapture::containing(QStringLiteral("Couldn't read any commit info")), QStringList {});
}

} // namespace
