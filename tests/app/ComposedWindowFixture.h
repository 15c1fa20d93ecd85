#pragma once

#include "app/RepositoryAreas.h"
#include "runtime/NotificationCenter.h"
#include "runtime/UndoManager.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/UserActionRecorder.h"
#include "tests/support/UserInput.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"
#include "toolkit/ScriptedAlertHost.h"
#include "window/CommandRouter.h"
#include "window/RepositoryViewController.h"
#include "window/RepositoryWindowController.h"

#include <QMenu>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

/// A repository window with the timeline and the editor, as the program puts them together.
class ComposedWindowTest : public RepositoryModelTest {
protected:
    ComposedWindowTest() { setGitIdentity(); }
    ~ComposedWindowTest() override { window.reset(); }

    void openWindow()
    {
        model = openModel();
        window = std::make_unique<RepositoryWindowController>();
        installRepositoryAreas(*window->repositoryViewController(), notificationCenter, scheduler);
        window->setDocument({QUrl::fromLocalFile(repository.path()), model, {}});
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        timeline = window->findChild<TimelineViewController*>();
        ASSERT_TRUE(timeline);
    }

    // A - B - C - D - E  main
    void commitLinearHistory()
    {
        for (const char* name : {"A", "B", "C", "D", "E"})
            repository.commitFiles(name, {{QString::fromLatin1(name).toLower(), QByteArray(name) + "\n"}});
    }

    /// The lineage of the timeline's commit with the message: a paused rewrite shows commits HEAD does not have.
    QUuid lineageOf(const QString& message) const
    {
        const TimelineRowModel& rows = timeline->rows();
        for (std::size_t index = 0; index < rows.viewCommitCount(); ++index) {
            if (rows.commitAt(index).message().trimmed() == message)
                return rows.lineageIDAt(index);
        }
        ADD_FAILURE() << "no commit " << message.toStdString();
        return {};
    }

    void select(const QStringList& messages)
    {
        std::vector<QUuid> lineageIDs;
        for (const QString& message : messages)
            lineageIDs.push_back(lineageOf(message));
        timeline->setSelection(TimelineViewController::Selection::commits(lineageIDs));
        timeline->tableView()->setFocus(Qt::OtherFocusReason);
        window->commandRouter()->validateAll();
    }

    int rowOf(const QString& message) const
    {
        const std::optional<std::size_t> index = timeline->rows().viewCommitIndex(lineageOf(message));
        return index ? timeline->rowForViewCommitIndex(*index).value_or(-1) : -1;
    }

    /// Chooses the command's item in the menu bar with the pointer.
    void chooseFromMainMenu(const QByteArray& command)
    {
        chooseFromMenuBar(*window, window->commandRouter()->action(command));
    }

    /// Presses the key of the command's menu item.
    void pressShortcut(const QByteArray& command)
    {
        QAction* action = window->commandRouter()->action(command);
        ASSERT_TRUE(action) << command.constData();
        ASSERT_TRUE(action->isEnabled()) << command.constData();
        QTest::keySequence(window.get(), action->shortcut());
    }

    /// Context-clicks the row of the commit with the pointer and chooses the command in the menu that opens.
    void chooseFromContextMenu(const QString& message, const QByteArray& command)
    {
        const int row = rowOf(message);
        ASSERT_GE(row, 0);
        TimelineTableView* table = timeline->tableView();
        const QPoint place = table->visualRect(table->model()->index(row, 0)).center();
        bool chosen = false;
        // The menu runs its own loop: the choice is made from inside it.
        QTimer::singleShot(50, timeline, [&] {
            QMenu* menu = timeline->contextMenu();
            for (QAction* item : menu->actions()) {
                if (item->objectName() == QString::fromLatin1(command) && item->isEnabled()) {
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
                    chosen = true;
                    return;
                }
            }
            menu->close();
        });
        QTest::mousePress(window->windowHandle(), Qt::RightButton, {}, table->viewport()->mapTo(window.get(), place));
        QTest::mouseRelease(window->windowHandle(), Qt::RightButton, {}, table->viewport()->mapTo(window.get(), place));
        ASSERT_TRUE(chosen) << command.constData();
    }

    AffordanceDetection affordances;
    UserActionRecorder recorder;
    ScriptedAlertHost alerts;
    AlertHost::Replacement alertReplacement{alerts};
    std::shared_ptr<VirtualizedRepository> model;
    std::unique_ptr<RepositoryWindowController> window;
    TimelineViewController* timeline = nullptr;
};
