/*
 * Keeps one record of the latest input event and classifies it on request. The filter on the
 * application sees events before their receivers do, so the record is already in place when a
 * handler asks for the affordance. Showing a menu reads the same record to decide the menu's kind,
 * which is kept separately because it is needed later, when an item is clicked. The widget under
 * the pointer is looked up only when someone asks, which keeps the work per event small.
 * startObservingMenuTracking connects all this to the usage layer.
 */
#include "toolkit/EventAffordanceDetector.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QThread>
#include <QToolBar>

#include <algorithm>

namespace {

// Pressing a modifier alone changes the modifiers, it triggers nothing.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

bool isSubmenuOfOpenMenu(const QMenu* menu)
{
    // A submenu's own action sits in the menu that holds it, so a visible holder means the menu
    // opens from one already open.
    const QList<QObject*> holders = menu->menuAction()->associatedObjects();
    return std::any_of(holders.begin(), holders.end(), [](QObject* holder) {
        const auto* holderMenu = qobject_cast<QMenu*>(holder);
        return holderMenu && holderMenu->isVisible();
    });
}

bool belongsToMenuBar(const QMenu* menu)
{
    const QList<QObject*> holders = menu->menuAction()->associatedObjects();
    return std::any_of(holders.begin(), holders.end(),
                       [](QObject* holder) { return qobject_cast<QMenuBar*>(holder) != nullptr; });
}

// An empty kind equals neither value and so ends as otherMenuItem.
EventAffordance menuItemAffordance(std::optional<EventAffordanceDetector::MenuKind> kind)
{
    if (kind == EventAffordanceDetector::MenuKind::mainMenu)
        return EventAffordance::mainMenuItem;
    if (kind == EventAffordanceDetector::MenuKind::contextMenu)
        return EventAffordance::contextMenuItem;
    return EventAffordance::otherMenuItem;
}

} // namespace

EventAffordanceDetector::EventAffordanceDetector(QObject* parent)
    : QObject(parent)
{
    Q_ASSERT(qApp);
    qApp->installEventFilter(this);
    // The loop waits only once the event it dispatched has been handled.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(qApp->thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_current = {}; });
}

bool EventAffordanceDetector::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        if (auto* menu = qobject_cast<QMenu*>(watched))
            menuWillShow(menu);
    } else {
        record(watched, event);
    }
    // Never consumes the event: the filter only watches, and returning true would keep input from
    // the whole application.
    return false;
}

void EventAffordanceDetector::record(QObject* receiver, QEvent* event)
{
    const auto recordPointer = [&](QPoint globalPosition, bool requestsContextMenu) {
        auto* widget = qobject_cast<QWidget*>(receiver);
        // A window of the platform gets the event before its widget does; the widget's delivery fills it in.
        m_current = {Input::pointer, requestsContextMenu, widget ? widget->window() : nullptr, globalPosition};
    };
    // Without a window or a position, so nothing of an earlier pointer event remains in the
    // record.
    const auto recordOther = [&](Input input, bool requestsContextMenu = false) {
        m_current = {input, requestsContextMenu, nullptr, {}};
    };

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove: {
        const auto* pointerEvent = static_cast<QSinglePointEvent*>(event);
        // Counted at the press, because a menu may open before any context-menu event arrives. The
        // release does not count.
        const bool secondaryPress =
            event->type() == QEvent::MouseButtonPress && pointerEvent->button() == Qt::RightButton;
        recordPointer(pointerEvent->globalPosition().toPoint(), secondaryPress);
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* widget = qobject_cast<QWidget*>(receiver);
        // Drop positions are relative to the receiver, unlike the global ones of the mouse events.
        // If the receiver is no widget, the empty point does no harm: the window is null too, and
        // pointerAffordance stops there.
        const QPoint position = static_cast<QDropEvent*>(event)->position().toPoint();
        recordPointer(widget ? widget->mapToGlobal(position) : QPoint(), false);
        break;
    }
    case QEvent::ContextMenu: {
        const auto* request = static_cast<QContextMenuEvent*>(event);
        // A request from the keyboard is recorded as keyboard input but still marks the menu that
        // opens as a context menu.
        if (request->reason() == QContextMenuEvent::Mouse)
            recordPointer(request->globalPos(), true);
        else
            recordOther(request->reason() == QContextMenuEvent::Keyboard ? Input::keyboard : Input::other, true);
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        // For Ctrl+S, pressing Ctrl records other, which reads as unknown, and pressing S then
        // records keyboard.
        recordOther(isModifierKey(static_cast<QKeyEvent*>(event)->key()) ? Input::other : Input::keyboard);
        break;
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        recordOther(Input::keyboard);
        break;
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        recordOther(Input::other);
        break;
    // Paint, timer and other events leave the record alone, so code they run while an input event
    // is being handled still sees that input.
    default:
        break;
    }
}

void EventAffordanceDetector::menuWillShow(QMenu* menu)
{
    // Keeps the kind of the menu it opened from: a submenu of a menu bar's menu stays mainMenu.
    if (isSubmenuOfOpenMenu(menu))
        return;
    // Tested before the menu bar, so a menu that also hangs in a menu bar counts as a context menu
    // when a right click opens it.
    if (m_current.requestsContextMenu)
        m_lastTrackedMenuKind = MenuKind::contextMenu;
    else if (belongsToMenuBar(menu))
        m_lastTrackedMenuKind = MenuKind::mainMenu;
    else
        m_lastTrackedMenuKind = MenuKind::otherMenu;
}

EventAffordance EventAffordanceDetector::currentEventAffordance() const
{
    // The record has no lock; it is written and read only on the thread this object lives in.
    if (QThread::currentThread() != thread())
        return EventAffordance::unknown;
    switch (m_current.input) {
    case Input::pointer:
        return pointerAffordance();
    case Input::keyboard:
        return EventAffordance::keyboard;
    case Input::none:
    case Input::other:
        break;
    }
    return EventAffordance::unknown;
}

EventAffordance EventAffordanceDetector::pointerAffordance() const
{
    // Null as well when the window was destroyed after the event, since the record holds it
    // weakly.
    QWidget* window = m_current.window;
    if (!window)
        return EventAffordance::pointerOther;
    // A click in an open menu is a menu item sending its action.
    if (qobject_cast<QMenu*>(window))
        return menuItemAffordance(m_lastTrackedMenuKind);
    // A pop-up button's list is its menu.
    if (window->windowType() == Qt::Popup && qobject_cast<QComboBox*>(window->parentWidget()))
        return EventAffordance::otherMenuItem;
    // Uses the layout at the time of the question, so a handler that has already moved or hidden
    // widgets can change the answer. Null means the point lies on no child.
    QWidget* hit = window->childAt(window->mapFromGlobal(m_current.globalPosition));
    if (!hit)
        return EventAffordance::pointerOther;
    if (qobject_cast<QMenuBar*>(hit))
        return EventAffordance::mainMenuItem;
    // Starts at the parent, so a click on the bare toolbar is pointerOther, while one on a button
    // inside it is toolbarButton.
    for (QWidget* ancestor = hit->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (qobject_cast<QToolBar*>(ancestor))
            return EventAffordance::toolbarButton;
    }
    return EventAffordance::pointerOther;
}

EventAffordanceDetector* startObservingMenuTracking(QApplication& application)
{
    // Finds only a detector that is a direct child of the application, which is why the new one is
    // given that parent.
    if (auto* installed = application.findChild<EventAffordanceDetector*>(QString(), Qt::FindDirectChildrenOnly))
        return installed;
    auto* detector = new EventAffordanceDetector(&application);
    // The source may be asked after the detector is gone; the weak pointer then yields unknown.
    setCurrentEventAffordanceSource([detector = QPointer(detector)] {
        return detector ? detector->currentEventAffordance() : EventAffordance::unknown;
    });
    return detector;
}
