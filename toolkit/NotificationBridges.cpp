#include "toolkit/NotificationBridges.h"

#include "runtime/PlatformNotifications.h"
#include "toolkit/CanPresentError.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QWidget>

namespace {

class WindowNotificationBridge : public QObject {
public:
    WindowNotificationBridge(QWidget* window, std::shared_ptr<NotificationCenter> notificationCenter)
        : QObject(window)
        , m_window(window)
        , m_notificationCenter(std::move(notificationCenter))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            return deliverClose(event);
        case QEvent::WindowActivate:
            postFromEventLoop(*m_notificationCenter, NSWindowDidBecomeKeyNotification, m_window);
            return false;
        case QEvent::WindowDeactivate:
            postFromEventLoop(*m_notificationCenter, NSWindowDidResignKeyNotification, m_window);
            return false;
        default:
            return false;
        }
    }

private:
    // Whether a close goes ahead is the window's own decision, made in its close handler, and the window
    // hides right after it. So the window handles the event here, first, and the notification follows
    // only an accepted close. Filters installed on the window before this one do not see the event.
    bool deliverClose(QEvent* event)
    {
        static_cast<QObject*>(m_window)->event(event);
        if (event->isAccepted())
            postFromEventLoop(*m_notificationCenter, NSWindowWillCloseNotification, m_window);
        return true;
    }

    QWidget* m_window;
    std::shared_ptr<NotificationCenter> m_notificationCenter;
};

} // namespace

void postFromEventLoop(NotificationCenter& notificationCenter, const QString& name, ObjectIdentity object,
                       const QVariantMap& userInfo)
{
    try {
        notificationCenter.post(name, object, userInfo);
    } catch (...) {
        CanPresentError::presentError(std::current_exception(), CanPresentError::performActionSummary);
    }
}

void postTextChanges(QLineEdit* field, std::shared_ptr<NotificationCenter> notificationCenter)
{
    // textEdited, not textChanged: only what the user types counts, as with the desktop's text fields.
    QObject::connect(field, &QLineEdit::textEdited, field,
                     [field, notificationCenter = std::move(notificationCenter)] {
                         postFromEventLoop(*notificationCenter, NSControlTextDidChangeNotification, field);
                     });
}

void postWindowNotifications(QWidget* window, std::shared_ptr<NotificationCenter> notificationCenter)
{
    Q_ASSERT(window->isWindow());
    new WindowNotificationBridge(window, std::move(notificationCenter));
}

void postApplicationActivation(QGuiApplication* application, std::shared_ptr<NotificationCenter> notificationCenter)
{
    QObject::connect(application, &QGuiApplication::applicationStateChanged, application,
                     [notificationCenter = std::move(notificationCenter),
                      wasActive = application->applicationState() == Qt::ApplicationActive](
                         Qt::ApplicationState state) mutable {
                         // Hidden and suspended both count as inactive; only a change of activeness is posted.
                         const bool isActive = state == Qt::ApplicationActive;
                         if (isActive == wasActive)
                             return;
                         wasActive = isActive;
                         postFromEventLoop(*notificationCenter,
                                           isActive ? NSApplicationDidBecomeActiveNotification
                                                    : NSApplicationDidResignActiveNotification,
                                           nullptr);
                     });
}
