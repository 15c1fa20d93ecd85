/*
 * Checks the bridges that turn widget and application events into notifications on a center. A
 * test attaches a bridge and an observer to the same center, causes the event by a key, a close or
 * a hand-made event or signal, and compares what arrived. The fixture keeps the received names in
 * order of arrival, so a comparison covers order as well as count.
 */
#include "toolkit/NotificationBridges.h"

#include "model/QuilvoError.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/BoundObserver.h"
#include "toolkit/ScriptedAlertHost.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QStringList>
#include <QTest>

namespace {

// Ignoring the close event makes QWidget::close() return false and leaves the window shown; the
// flag lets one test try both answers.
class RefusingWindow : public QWidget {
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

class NotificationBridgesTest : public testing::Test {
protected:
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    QStringList received;

    void listen(const QString& name, ObjectIdentity sender)
    {
        center->addObserver(name, sender, [this](const Notification& notification) { received << notification.name; });
    }
};

TEST_F(NotificationBridgesTest, UserEditsOfAFieldArePostedButProgrammaticChangesAreNot)
{
    QLineEdit field;
    postTextChanges(&field, center);
    listen(NSControlTextDidChangeNotification, &field);
    // Setting the text by code changes the field but must stay silent; the key press below is what
    // counts as an edit.
    field.setText("set by code");
    EXPECT_TRUE(received.isEmpty());
    QTest::keyClick(&field, Qt::Key_A);
    EXPECT_EQ(received, QStringList({NSControlTextDidChangeNotification}));
}

TEST_F(NotificationBridgesTest, AFailingPlainObserverIsPresentedNotThrownIntoTheSignalThatPosted)
{
    ScriptedAlertHost host;
    AlertHost::Replacement replacement(host);
    QLineEdit field;
    postTextChanges(&field, center);
    center->addObserver(NSControlTextDidChangeNotification, &field,
                        [](const Notification&) { throw QuilvoError::failedOperation(QStringLiteral("check the name")); });
    // Registered after the failing observer, so its entry shows that the exception did not stop
    // the delivery.
    listen(NSControlTextDidChangeNotification, &field);

    EXPECT_NO_THROW(QTest::keyClick(&field, Qt::Key_A));

    ASSERT_EQ(host.shown().size(), 1);
    EXPECT_EQ(host.shown().front().alert.informativeText, QStringLiteral("Failed to check the name."));
    EXPECT_EQ(received, QStringList({NSControlTextDidChangeNotification})) << "the other observers still hear it";
}

TEST_F(NotificationBridgesTest, WillCloseFollowsOnlyAnAcceptedCloseWhileTheWindowIsStillShown)
{
    RefusingWindow window;
    postWindowNotifications(&window, center);
    bool shownWhenPosted = false;
    center->addObserver(NSWindowWillCloseNotification, &window, [&](const Notification&) {
        received << NSWindowWillCloseNotification;
        // Read while the notification is being delivered, since by the time close() returns the
        // window is hidden.
        shownWhenPosted = window.isVisible();
    });
    window.show();

    // The refused attempt comes first, so a bridge that posted before knowing the answer would be
    // caught by an entry in the list.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(received.isEmpty()) << "a refused close is no close";
    EXPECT_TRUE(window.isVisible());

    window.refuse = false;
    EXPECT_TRUE(window.close());
    EXPECT_EQ(received, QStringList({NSWindowWillCloseNotification}));
    EXPECT_TRUE(shownWhenPosted);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(NotificationBridgesTest, ABoundObserverOfAnySenderHearsEveryWindowClose)
{
    QObject applicationDelegate;
    int badgeUpdates = 0;
    // Bound to any sender and made before the windows exist; each of the two closings then adds
    // one.
    BoundObserver observer(&applicationDelegate, NSWindowWillCloseNotification, BoundObserver::anyObject, {}, center,
                           [&](QObject&, const Notification&) { ++badgeUpdates; });
    QWidget first;
    QWidget second;
    postWindowNotifications(&first, center);
    postWindowNotifications(&second, center);
    first.show();
    second.show();
    first.close();
    second.close();
    EXPECT_EQ(badgeUpdates, 2);
}

TEST_F(NotificationBridgesTest, KeyChangesOfAWindow)
{
    QWidget window;
    postWindowNotifications(&window, center);
    listen(NSWindowDidBecomeKeyNotification, &window);
    listen(NSWindowDidResignKeyNotification, &window);
    QEvent activate(QEvent::WindowActivate);
    QEvent deactivate(QEvent::WindowDeactivate);
    // Sent straight to the window, which is never shown, so the test does not depend on the window
    // system giving it the focus.
    QApplication::sendEvent(&window, &activate);
    QApplication::sendEvent(&window, &deactivate);
    EXPECT_EQ(received, QStringList({NSWindowDidBecomeKeyNotification, NSWindowDidResignKeyNotification}));
}

TEST_F(NotificationBridgesTest, ApplicationActivationChanges)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    postApplicationActivation(application, center);
    listen(NSApplicationDidBecomeActiveNotification, nullptr);
    listen(NSApplicationDidResignActiveNotification, nullptr);
    const bool active = application->applicationState() == Qt::ApplicationActive;
    // Emitting the signal by hand leaves applicationState() as it was, so the first signal is
    // chosen as the opposite of the real state in order to be a change.
    emit application->applicationStateChanged(active ? Qt::ApplicationInactive : Qt::ApplicationActive);
    emit application->applicationStateChanged(Qt::ApplicationHidden);
    emit application->applicationStateChanged(Qt::ApplicationActive);
    // Hidden counts as not active. Starting active, the signals inactive, hidden, active give
    // resign and become, since hidden after inactive is no change. Starting otherwise, active,
    // hidden, active give become, resign, become.
    const QStringList expected = active ? QStringList({NSApplicationDidResignActiveNotification,
                                                       NSApplicationDidBecomeActiveNotification})
                                        : QStringList({NSApplicationDidBecomeActiveNotification,
                                                       NSApplicationDidResignActiveNotification,
                                                       NSApplicationDidBecomeActiveNotification});
    EXPECT_EQ(received, expected);
}

} // namespace
