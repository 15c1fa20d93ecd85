/*
 * Builds an alert with a text field inserted into its layout, and can run it and hand back what
 * was typed. The builder gives the field an object name, and the lookup finds it again by that
 * name, so the two must agree. The modal runner uses both and owns the dialog for the length of
 * the call.
 */
#include "toolkit/IdentityValueAlert.h"

#include "toolkit/AlertDialog.h"
#include "toolkit/SelectTextOnFocus.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QTimer>

namespace {

const char* const fieldName = "identityValueField";

}

AlertDialog* makeIdentityValueAlert(const QString& message, const QString& informativeText, const QString& buttonTitle,
                                    const QString& defaultValue, QWidget* parent)
{
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.messageText = message;
    alert.informativeText = informativeText;
    alert.buttonTitles = {buttonTitle, QStringLiteral("Cancel")};
    auto* dialog = new AlertDialog(alert, parent);

    auto* field = new QLineEdit(defaultValue, dialog);
    field->setObjectName(QLatin1String(fieldName));
    field->setFixedSize(200, 24);
    selectTextOnFocus(field);
    // The texts column holds the message, the informative text and, last, the buttons: the field goes above them.
    auto* columns = qobject_cast<QBoxLayout*>(dialog->layout());
    QBoxLayout* texts = nullptr;
    // The first nested box layout is taken as the texts column; the loop does nothing if the
    // dialog's own layout is no box layout.
    for (int index = 0; columns && index < columns->count() && !texts; ++index)
        texts = qobject_cast<QBoxLayout*>(columns->itemAt(index)->layout());
    Q_ASSERT(texts);
    if (texts)
        texts->insertWidget(texts->count() - 1, field, 0, Qt::AlignLeft);
    // The zero timer fires once the event loop runs, which is inside exec() for a modal run. With
    // the field as context, it is dropped if the field dies first.
    QTimer::singleShot(0, field, [field] { field->setFocus(Qt::OtherFocusReason); });
    return dialog;
}

QLineEdit* identityValueField(const AlertDialog& alert)
{
    return alert.findChild<QLineEdit*>(QLatin1String(fieldName));
}

std::optional<QString> runIdentityValueAlert(const QString& message, const QString& informativeText,
                                             const QString& buttonTitle, const QString& defaultValue, QWidget* parent)
{
    std::unique_ptr<AlertDialog> dialog(makeIdentityValueAlert(message, informativeText, buttonTitle, defaultValue, parent));
    dialog->setWindowModality(Qt::ApplicationModal);
    const int response = dialog->exec();
    if (response != Alert::firstButtonResponse)
        return std::nullopt;
    // The text is returned by value before the dialog and its field are destroyed.
    return identityValueField(*dialog)->text();
}
