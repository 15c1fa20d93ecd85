// What a repository window leaves behind once it is closed: its objects, the allocator's free memory and the heap.
#include "tests/app/DocumentTestFixture.h"

#include "history/VirtualHistory.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/SlicedRelease.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TemporaryRepository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

// A closed window gives back everything of its repository: the document, the model, the live repository and the
// last libgit2 handle, also after an edit that went through the history's realisation and the undo manager.
TEST_F(DocumentWithAreasTest, ClosingTheWindowFreesEveryObjectOfItsRepository)
{
    TemporaryRepository repository;
    commitTwiceWithACommitter(repository, {{"a.txt", "a\n"}}, {{"b.txt", "b\n"}});
    repository.writeFile("a.txt", "changed\n");
    std::shared_ptr<RepositoryDocument> document = open(repository.path());
    ASSERT_TRUE(document && document->window() && document->repository());
    QPointer<QWidget> window = activateWithTheFocusInTheEditor(*document);
    std::shared_ptr<VirtualizedRepository> model = document->repository();
    model->performUserAction(QStringLiteral("Reword"), [&] {
        model->applyOperations({VirtualHistory::Operation::MutateCommit{
            AnyCommit(model->cachedPhysicalHeadCommits().at(0)),
            VirtualHistory::CommitMutation::setMessage(QStringLiteral("Reworded"))}});
    });
    model->liveRepository().notifyRepositoryChanged();
    model->liveRepository().flushUpdateTimer();
    scheduler->advance(1ms);
    QCoreApplication::processEvents();

    const std::weak_ptr<RepositoryDocument> closedDocument = document;
    const std::weak_ptr<VirtualizedRepository> closedModel = model;
    const std::weak_ptr<git_repository> closedHandle = model->liveRepository().sharedHandle();
    // The test's own holds go first; then the window closes as the user closes it.
    document.reset();
    model.reset();
    closeAndLetGo(window);

    EXPECT_FALSE(window);
    EXPECT_TRUE(closedDocument.expired());
    EXPECT_TRUE(closedModel.expired());
    EXPECT_TRUE(closedHandle.expired());
    EXPECT_TRUE(controller->documents().empty());
}

// What the allocator keeps free is given back once the closed window's repository is gone, not before: a task that
// outlives the window (a fetch, say) may hold the model, and what it frees at its end would otherwise stay kept.
TEST_F(DocumentWithAreasTest, FreeMemoryIsGivenBackOnceTheClosedRepositoryIsGone)
{
    int givenBack = 0;
    services.returnFreeMemory = [&givenBack] { ++givenBack; };
    controller = std::make_unique<QuilvoDocumentController>(services, defaults.settings);
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    std::shared_ptr<RepositoryDocument> document = open(repository.path());
    ASSERT_TRUE(document && document->window());
    waitForTheWorkingDirectory(*document);
    std::shared_ptr<VirtualizedRepository> heldByATask = document->repository();
    QPointer<QWidget> window = document->window();
    document.reset();
    window->close();
    scheduler->advance(0ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    scheduler->advance(5s);
    EXPECT_FALSE(window);
    EXPECT_EQ(givenBack, 0);

    heldByATask.reset();
    scheduler->advance(200ms);
    EXPECT_EQ(givenBack, 1);
    scheduler->advance(5s);
    EXPECT_EQ(givenBack, 1);
}

// Every key pressed in a window validates its commands, which reads the branch's upstream. A repository opened, typed
// in and closed again and again leaves the heap where it was.
TEST_F(DocumentWithAreasTest, AWindowTypedInAndClosedKeepsNothingOnTheHeap)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    repository.commitFiles("Second", {{"b.txt", "b\n"}});
    repository.git({"remote", "add", "origin", "https://example.com/origin.git"});
    repository.git({"update-ref", "refs/remotes/origin/main", "HEAD~1"});
    repository.git({"branch", "--set-upstream-to=origin/main"});
    for (int alias = 0; alias < 20; ++alias)
        repository.git({"config", QStringLiteral("alias.a%1").arg(alias), "log"});
    const auto openTypeInAndClose = [&] {
        std::shared_ptr<RepositoryDocument> document = open(repository.path());
        ASSERT_TRUE(document && document->window());
        waitForTheWorkingDirectory(*document);
        QPointer<QWidget> window = activateWithTheFocusInTheEditor(*document);
        for (int press = 0; press < 10; ++press)
            QTest::keyClick(QApplication::focusWidget(), press % 2 ? Qt::Key_Up : Qt::Key_Down);
        document.reset();
        closeAndLetGo(window);
        EXPECT_FALSE(window);
    };
    // The first windows fill what the program keeps once: styles, fonts, laid-out texts.
    const long long kept = heapKeptByRounds(2, 3, openTypeInAndClose);
    EXPECT_LT(kept, 512 * 1024) << "bytes kept by three windows";
}

// Closing the window of a working directory of many untracked files lets go of their list, the look's paths and the
// rest a slice at a time on the turns after the closing one, which stays short; once those have run, nothing of the
// window is left on the heap.
TEST_F(DocumentWithAreasTest, AClosedWindowOfManyFilesLetsGoOfThemOnLaterTurns)
{
    TemporaryRepository repository;
    repository.commitFiles("First", {{"a.txt", "a\n"}});
    constexpr int untrackedCount = 5000;
    static_assert(untrackedCount > int(releaseSliceLength));
    for (int file = 0; file < untrackedCount; ++file)
        writeFile(repository.filePath(QStringLiteral("junk/d%1/f%2.txt").arg(file / 500).arg(file % 500)), "junk\n");
    const auto openAndClose = [&] {
        std::shared_ptr<RepositoryDocument> document = open(repository.path());
        ASSERT_TRUE(document && document->window());
        waitForTheWorkingDirectory(*document);
        auto* editor = document->window()->findChild<EditorViewController*>();
        ASSERT_TRUE(editor);
        const QListView* files = editor->fileOverviewViewController()->tableView();
        QElapsedTimer waited;
        waited.start();
        while (files->model()->rowCount() < untrackedCount && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(files->model()->rowCount(), untrackedCount);
        const std::weak_ptr<git_repository> closedHandle = document->repository()->liveRepository().sharedHandle();
        QPointer<QWidget> window = document->window();
        document.reset();

        window->close();
        scheduler->advance(0ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
        EXPECT_FALSE(closedHandle.expired()) << "the diffs of the files still to be let go of hold the repository";
        scheduler->advance(1s);
        EXPECT_TRUE(closedHandle.expired());
        EXPECT_EQ(scheduler->pendingCount(), 0);
    };
    const long long kept = heapKeptByRounds(1, 2, openAndClose);
    EXPECT_LT(kept, 512 * 1024) << "bytes kept by two windows";
}

} // namespace
