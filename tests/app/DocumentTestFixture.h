/*
 * Builds test fixtures that open repositories through a real document controller, with alerts,
 * defaults, time and fetching replaced by test doubles. The base constructor fills the shared
 * services and then makes the controller from them, and open() turns the controller's callback
 * into a return value. The derived fixture adds real windows to the same services and makes the
 * controller again. Both fixtures move time by hand through one scheduler, while waiting for a
 * working directory runs the Qt event loop in real time.
 */
#pragma once

#include "app/QuilvoDocumentController.h"
#include "app/RepositoryAreas.h"
#include "app/RepositoryDocument.h"
#include "editor/EditorFileOverviewViewController.h"
#include "editor/EditorViewController.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/TemporaryRepository.h"
#include "toolkit/ScriptedAlertHost.h"
#include "window/RepositoryWindowController.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

const int cancelResponse = Alert::firstButtonResponse + 1;

// Existing content is replaced. A failed open records a fatal failure but only leaves this helper,
// so the calling test goes on.
inline void writeFile(const QString& path, const QByteArray& content = {})
{
    // QFile does not create missing folders, so the parent path has to exist before the open.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

/// A - B  main, each commit with the files given; the commits that the test itself makes with `git` get a committer.
inline void commitTwiceWithACommitter(TemporaryRepository& repository, const QList<QPair<QString, QByteArray>>& a,
                                      const QList<QPair<QString, QByteArray>>& b)
{
    repository.git({"config", "user.name", "Tester"});
    repository.git({"config", "user.email", "tester@example.com"});
    repository.commitFiles("A", a);
    repository.commitFiles("B", b);
}

class DocumentTest : public ::testing::Test {
protected:
    DocumentTest()
    {
        services.notificationCenter = std::make_shared<NotificationCenter>();
        services.scheduler = scheduler;
        services.fetcher = [this](GCRepository) -> QCoro::Task<void> {
            ++fetches;
            co_return;
        };
        // The clock follows the manual scheduler: when now() is 1500 ms it reads 00:00:01.500 UTC
        // on 1 January 2026, whatever the machine's time.
        services.clock = [this] {
            return QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)
                .addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler->now()).count());
        };
        controller = std::make_unique<QuilvoDocumentController>(services, defaults.settings);
    }
    // The request is static and outlives the fixture, so it is emptied here to keep one test's
    // request out of the next.
    ~DocumentTest() override { RepositoryDocument::initializationRequest = {}; }

    /// Opens the URL and answers the document the completion got (none when it was not called or failed).
    std::shared_ptr<RepositoryDocument> open(const QString& path, bool searchRoot = true, bool* completed = nullptr)
    {
        std::shared_ptr<RepositoryDocument> opened;
        bool called = false;
        // The callback writes to locals by reference, so it must run before this method returns.
        controller->openRepository(QUrl::fromLocalFile(path), searchRoot, true,
                                   [&](const std::shared_ptr<RepositoryDocument>& document, bool, std::exception_ptr) {
                                       called = true;
                                       opened = document;
                                   });
        // Tells a failed opening (true with a null document) from a callback that never came
        // (false).
        if (completed)
            *completed = called;
        return opened;
    }
    /// Lets the event loop run until the look at the working directory that began with the opening has ended.
    static void waitForTheWorkingDirectory(const RepositoryDocument& document)
    {
        GCLiveRepository& live = document.repository()->liveRepository();
        QElapsedTimer waited;
        waited.start();
        // Gives up after ten seconds, so a look that never ends fails the expectation below
        // instead of hanging the run.
        while (live.isLookingAhead() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_FALSE(live.isLookingAhead());
    }
    QStringList alertMessages() const
    {
        QStringList messages;
        for (const auto& shown : alerts.shown())
            messages.append(shown.alert.messageText);
        return messages;
    }
    // Resolves symbolic links so that two spellings of a folder compare equal. A path that does
    // not exist gives an empty string.
    static QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }
    static QString folderOf(const RepositoryDocument& document) { return canonical(document.folderURL()->toLocalFile()); }

    // Members are destroyed in reverse order: the controller goes before the services, scheduler
    // and defaults, and the replacement before the host it refers to.
    ScriptedAlertHost alerts;
    AlertHost::Replacement replacement{alerts};
    TemporaryDefaults defaults;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    DocumentServices services;
    std::unique_ptr<QuilvoDocumentController> controller;
    int fetches = 0;
};

/// Windows with the real timeline and editor in them.
class DocumentWithAreasTest : public DocumentTest {
protected:
    DocumentWithAreasTest()
    {
        services.makeWindow = [this](RepositoryDocument& document) {
            return makeRepositoryWindow(document, [this](RepositoryWindowController& window) {
                installRepositoryAreas(*window.repositoryViewController(), services.notificationCenter, scheduler);
            });
        };
        // The base constructor made its controller before makeWindow was set, so another is made
        // from the completed services.
        controller = std::make_unique<QuilvoDocumentController>(services, defaults.settings);
    }

    /// Closes the window as the user does, then lets its deferred deletion and the timers that follow it run.
    void closeAndLetGo(QWidget* window)
    {
        window->close();
        scheduler->advance(std::chrono::milliseconds(0));
        // Deferred deletions are sent explicitly, here and again after the timers of the next
        // second, which may release more objects. The window pointer may dangle afterwards.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scheduler->advance(std::chrono::seconds(1));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// Shows the document's window as the active one, with the keyboard focus in the editor's file list.
    static QWidget* activateWithTheFocusInTheEditor(RepositoryDocument& document)
    {
        QWidget* window = document.window();
        window->show();
        QApplication::setActiveWindow(window);
        // Focus set in an inactive window does not become the application's focus widget, so
        // activation has to come first.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        auto* editor = window->findChild<EditorViewController*>();
        EXPECT_TRUE(editor);
        // The expectation above does not stop the function, so this return avoids using a null
        // editor.
        if (!editor)
            return window;
        QWidget* files = editor->fileOverviewViewController()->tableView();
        files->setFocus(Qt::OtherFocusReason);
        EXPECT_EQ(QApplication::focusWidget(), files);
        return window;
    }
};
