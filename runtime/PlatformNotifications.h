#pragma once

#include <QString>

// Names of the desktop's own notifications, posted on the notification centre by our widgets and by the
// bridges from Qt's signals and events (toolkit/NotificationBridges.h), so observers use one vocabulary.
// The sender of each is the control, window or nothing (application and defaults) it concerns.

/// The user edited the text of a field or of an editable combo box (not programmatic changes).
inline const QString NSControlTextDidChangeNotification = QStringLiteral("NSControlTextDidChangeNotification");
/// A combo box is about to open its list.
inline const QString NSComboBoxWillPopUpNotification = QStringLiteral("NSComboBoxWillPopUpNotification");
/// A combo box's list is closing.
inline const QString NSComboBoxWillDismissNotification = QStringLiteral("NSComboBoxWillDismissNotification");
/// A combo box's selected item changed.
inline const QString NSComboBoxSelectionDidChangeNotification =
    QStringLiteral("NSComboBoxSelectionDidChangeNotification");
/// A window is closing (the close was accepted; it is still on screen).
inline const QString NSWindowWillCloseNotification = QStringLiteral("NSWindowWillCloseNotification");
/// A window became, or ceased to be, the one receiving keyboard input.
inline const QString NSWindowDidBecomeKeyNotification = QStringLiteral("NSWindowDidBecomeKeyNotification");
inline const QString NSWindowDidResignKeyNotification = QStringLiteral("NSWindowDidResignKeyNotification");
/// The application became, or ceased to be, the active one.
inline const QString NSApplicationDidBecomeActiveNotification =
    QStringLiteral("NSApplicationDidBecomeActiveNotification");
inline const QString NSApplicationDidResignActiveNotification =
    QStringLiteral("NSApplicationDidResignActiveNotification");
/// The user defaults changed.
inline const QString NSUserDefaultsDidChangeNotification = QStringLiteral("NSUserDefaultsDidChangeNotification");
