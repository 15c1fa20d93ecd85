#pragma once

#include "toolkit/Alert.h"
#include "toolkit/AlertHost.h"

#include <QDialog>

class QAbstractButton;
class LinkButton;
class QLabel;
class LinkButton;

/// The dialog that shows an alert: icon, message, informative text, an optional "Details" disclosure and the
/// buttons, the first of them the default and rightmost. It finishes with the chosen button's response.
class AlertDialog : public QDialog {
    Q_OBJECT
public:
    explicit AlertDialog(const Alert& alert, QWidget* parent = nullptr);

    const Alert& alert() const { return m_alert; }
    /// The buttons in the alert's order.
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }
    /// The button that answers `response`, null when no button does.
    QAbstractButton* buttonForResponse(int response) const;
    QAbstractButton* detailsDisclosure() const { return m_detailsDisclosure; }
    QLabel* detailsField() const { return m_detailsField; }
    /// The alert's link, null without one.
    LinkButton* linkButton() const { return m_linkButton; }

    /// Escape answers like the button whose key is Escape, else like a button titled "Cancel", else does nothing.
    void reject() override;

private:
    Alert m_alert;
    QList<QAbstractButton*> m_buttons;
    QAbstractButton* m_detailsDisclosure = nullptr;
    QLabel* m_detailsField = nullptr;
    LinkButton* m_linkButton = nullptr;
};

/// Opens or closes the details of an alert: the field shows while the disclosure is on, and the window takes
/// or gives back the field's height.
void toggleErrorAlertDetails(QAbstractButton* button, QWidget* detailsField, QWidget* stack);

/// The program's alert host: application-modal dialogs, and window-modal ones as sheets.
class DialogAlertHost : public AlertHost {
public:
    int runModal(const Alert& alert) override;
    void beginSheet(const Alert& alert, QWidget* window, std::function<void(int response)> completion) override;
};
