#pragma once

#include "model/Commit.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/UndoManager.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/timeline/TimelineFixtures.h"
#include "timeline/TimelineTableView.h"
#include "timeline/TimelineViewController.h"
#include "toolkit/AnimationContext.h"
#include "toolkit/ScriptedAlertHost.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

/// A place for the pointer: a point in a table's viewport, in the window that shows it.
struct PointerPlace {
    QWidget* window = nullptr;
    QWidget* viewport = nullptr;
    QPoint point;
};

/// Drags with the pointer through the window system, as a user's hand does: presses at `from`, moves past the drag
/// distance, and, inside the drag that the table starts, moves to `to` with `modifiers` held and releases there.
/// `whileOver` runs while the pointer rests over `to`, before the release.
inline void dragWithPointer(const PointerPlace& from, const PointerPlace& to, Qt::KeyboardModifiers modifiers,
                            const std::function<void()>& whileOver = {})
{
    // Later than any event before it, and far enough apart that no two presses read as a double click.
    static int timestamp = 1'000'000;
    const auto send = [](const PointerPlace& place, QPoint at, QEvent::Type type, Qt::MouseButton button,
                         Qt::MouseButtons buttons, Qt::KeyboardModifiers held) {
        QWindow* handle = place.window->windowHandle();
        const QPoint local = place.viewport->mapTo(place.window, at);
        timestamp += 1000;
        qt_handleMouseEvent(handle, local, handle->mapToGlobal(local), buttons, button, type, held, timestamp);
        QCoreApplication::processEvents();
    };
    send(from, from.point, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    bool released = false;
    // Runs inside the drag's own event loop, which the move past the drag distance enters.
    QTimer::singleShot(20, from.viewport, [&] {
        send(to, to.point - QPoint(0, 8), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, modifiers);
        send(to, to.point, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, modifiers);
        if (whileOver)
            whileOver();
        send(to, to.point, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, modifiers);
        released = true;
    });
    // The table takes the first move as the start of a drag and starts it on the next one past the distance.
    for (const int step : {2, QApplication::startDragDistance() + 4})
        send(from, from.point + QPoint(0, step), QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // Without a drag (nothing to drag) the timer still releases the button.
    (void)QTest::qWaitFor([&] { return released; }, 5000);
    QCoreApplication::processEvents();
}

/// A timeline in a shown window on a real repository whose drops are written and undone, with alerts recorded.
class TimelineDragTest : public RepositoryModelTest {
protected:
    TimelineDragTest() { setGitIdentity(); }

    /// A - B - C - D - E  main; rows: 0 working directory, 1 E, 2 D, 3 C, 4 B, 5 A.
    void commitLinearHistory()
    {
        for (const char* name : {"A", "B", "C", "D", "E"})
            repository.commitFiles(name, {{QString::fromLatin1(name).toLower(), QByteArray(name) + "\n"}});
    }

    void open()
    {
        model = openModel();
        timeline = new TimelineViewController(TimelineViewController::Services{notificationCenter, scheduler});
        window = std::make_unique<QMainWindow>();
        window->setCentralWidget(timeline);
        window->resize(400, 500);
        timeline->setRepository(model);
        timeline->setup();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    QStringList messages() const { return repository.git({"log", "--format=%s", "HEAD"}).split('\n'); }
    QString filesOf(const QString& revision) const
    {
        return repository.git({"ls-tree", "--name-only", revision}).split('\n').join(' ');
    }

    QUuid lineageOf(const QString& summary) const { return lineageOfSummary(*model, summary); }
    int rowOf(const QString& summary) const { return rowOfSummary(*timeline, summary); }

    void select(const QStringList& summaries)
    {
        std::vector<QUuid> lineageIDs;
        for (const QString& summary : summaries)
            lineageIDs.push_back(lineageOf(summary));
        timeline->setSelection(TimelineViewController::Selection::commits(lineageIDs));
    }

    QString selectionText() const { return ::selectionText(*timeline, *model); }

    /// A point of the row in the viewport, `fraction` of the way down it.
    QPoint pointInRow(int row, double fraction = 0.5) const
    {
        const QRect rect = timeline->tableView()->visualRect(timeline->tableModel().index(row, 0));
        return {rect.center().x(), rect.top() + int(rect.height() * fraction)};
    }

    PointerPlace place(QPoint point) const { return {window.get(), timeline->tableView()->viewport(), point}; }

    void drag(int fromRow, QPoint to, Qt::KeyboardModifiers modifiers, const std::function<void()>& whileOver = {})
    {
        runWithoutAnimation([&] { dragWithPointer(place(pointInRow(fromRow)), place(to), modifiers, whileOver); });
        endTurn();
    }

    void endTurn() { ::endTurn(*scheduler, *model); }

    void undo()
    {
        runWithoutAnimation([&] { host->undoManager()->undo(); });
        endTurn();
    }

    std::shared_ptr<VirtualizedRepository> model;
    TimelineViewController* timeline = nullptr;
    std::unique_ptr<QMainWindow> window;
    ScriptedAlertHost alerts;
    AlertHost::Replacement alertReplacement{alerts};
};
