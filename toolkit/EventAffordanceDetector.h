#pragma once

#include "usage/EventAffordance.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <optional>

class QApplication;
class QEvent;
class QMenu;
class QWidget;

/// Tells how the input event the application is dispatching was made: by a menu item (of a menu bar, a context menu
/// or another menu), a toolbar button, another pointer action or the keyboard. Qt keeps no "current event", so an
/// application-wide event filter records each input event as it is dispatched; the record is dropped when the event
/// loop next waits for events, so work that runs outside input handling (a timer, say) is `unknown`.
class EventAffordanceDetector : public QObject {
    Q_OBJECT
public:
    enum class MenuKind { mainMenu, contextMenu, otherMenu };

    /// Starts watching the events of the application, which must exist.
    explicit EventAffordanceDetector(QObject* parent = nullptr);

    /// The affordance of the input event being dispatched; `unknown` when there is none, or off the main thread.
    EventAffordance currentEventAffordance() const;

    /// The kind of the last menu that opened (submenus keep their menu's kind); nothing before the first.
    std::optional<MenuKind> lastTrackedMenuKind() const { return m_lastTrackedMenuKind; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Input { none, pointer, keyboard, other };
    struct DispatchedEvent {
        Input input = Input::none;
        /// A right-button press or a context-menu request: a menu opening now is a context menu.
        bool requestsContextMenu = false;
        /// The pointer's window and place on the screen; no window when the event went to no widget.
        QPointer<QWidget> window;
        QPoint globalPosition;
    };

    void record(QObject* receiver, QEvent* event);
    void menuWillShow(QMenu* menu);
    EventAffordance pointerAffordance() const;

    DispatchedEvent m_current;
    std::optional<MenuKind> m_lastTrackedMenuKind;
};

/// Classifies the application's input events for the rest of the process and makes that classification the usage
/// layer's current event affordance. Called once at launch, before the analytics client starts; a later call
/// returns the detector already installed.
EventAffordanceDetector* startObservingMenuTracking(QApplication& application);
