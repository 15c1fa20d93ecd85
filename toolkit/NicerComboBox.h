#pragma once

#include "runtime/NotificationCenter.h"
#include "toolkit/BoundObserver.h"

#include <QComboBox>
#include <QEvent>

#include <memory>
#include <optional>

/// The editable combo box of the branch sheets. It completes typed text from its list, reports a pick from
/// the list as a text change (NSControlTextDidChangeNotification, as typing does), and keeps the Return press
/// that picks an item and closes the list from also pressing the dialog's default button. Its text is selected
/// when it gets the focus other than by a click, so that typing replaces a prefilled name.
///
/// Its list opening, closing and picks are posted on the notification centre under the combo-box names
/// (NSComboBoxWillPopUpNotification and the others), with the box as sender.
class NicerComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit NicerComboBox(std::shared_ptr<NotificationCenter> notificationCenter, QWidget* parent = nullptr);

    /// Turns the Return catch on (the default) or off.
    bool catchReturnWhenDismissing = true;

    /// Whether the list is showing, as the box's own observers last heard.
    bool isOpen() const { return m_isOpen; }
    const std::shared_ptr<NotificationCenter>& notificationCenter() const { return m_notificationCenter; }

    void showPopup() override;
    void hidePopup() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void noteCurrentEvent(const QEvent* event);
    void registerObservers();
    void listSelectionDidChange();
    void listWillClose();
    void post(const QString& name);

    std::shared_ptr<NotificationCenter> m_notificationCenter;
    BoundObservers m_observers;
    bool m_isOpen = false;
    // Whether the box has posted that its list opened and not yet that it closed.
    bool m_listIsShown = false;
    // Stands for the desktop's "current event": a number for each input event that reaches the box or its list.
    // A key press arrives twice, first as the shortcut override, then as the press itself: both count as one.
    quint64 m_currentEvent = 0;
    std::optional<int> m_keyAwaitingPress;
    std::optional<quint64> m_lastVisibilityTogglingEvent;
    // The text before the box put a picked item's text in.
    QString m_textBeforePick;
};
