#pragma once

#include <QString>

#include <optional>

class QLineEdit;
class QWidget;
class AlertDialog;

/// The alert that asks for one Git identity value: the texts, a 200×24 field holding the default value (focused
/// first), and the buttons `buttonTitle` and "Cancel". Made separately so that tests can reach the field.
AlertDialog* makeIdentityValueAlert(const QString& message, const QString& informativeText, const QString& buttonTitle,
                                    const QString& defaultValue, QWidget* parent = nullptr);
/// The field of an alert made by makeIdentityValueAlert.
QLineEdit* identityValueField(const AlertDialog& alert);

/// Runs the alert modally once: the field's text (maybe empty) for the first button, nothing for Cancel.
std::optional<QString> runIdentityValueAlert(const QString& message, const QString& informativeText,
                                             const QString& buttonTitle, const QString& defaultValue,
                                             QWidget* parent = nullptr);
