#pragma once

#include "runtime/NotificationCenter.h"

#include <QVariantMap>

#include <memory>

class QGuiApplication;
class QLineEdit;
class QWidget;

// Bridges from Qt's signals and events to the desktop notifications that observers expect
// (runtime/PlatformNotifications.h). Each bridge lives as long as the object it watches.

/// Posts from a Qt signal or event handler: a failure of an observer is presented, never thrown into Qt's event
/// loop, and the other observers still hear the post.
void postFromEventLoop(NotificationCenter& notificationCenter, const QString& name, ObjectIdentity object,
                       const QVariantMap& userInfo = {});

/// Posts NSControlTextDidChangeNotification, with the field as sender, when the user edits its text.
void postTextChanges(QLineEdit* field, std::shared_ptr<NotificationCenter> notificationCenter);

/// Posts, with the window as sender, NSWindowWillCloseNotification when a close is accepted (before the window
/// goes off screen), and NSWindowDidBecomeKeyNotification and NSWindowDidResignKeyNotification as it gains and
/// loses the keyboard.
void postWindowNotifications(QWidget* window, std::shared_ptr<NotificationCenter> notificationCenter);

/// Posts NSApplicationDidBecomeActiveNotification and NSApplicationDidResignActiveNotification, without
/// sender, as the application gains and loses the active state.
void postApplicationActivation(QGuiApplication* application, std::shared_ptr<NotificationCenter> notificationCenter);
