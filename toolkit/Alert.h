#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// What an alert shows: the value handed to the alert host, so that tests can read it.
struct Alert {
    enum class Style { Warning, Informational, Critical };

    /// The response of the first button; each further button answers one more.
    static constexpr int firstButtonResponse = 1000;

    Style style = Style::Warning;
    QString messageText;
    QString informativeText;
    /// Button titles in order; the first is the default button. None gives one "OK".
    QStringList buttonTitles;
    /// A text shown under a "Details" disclosure, closed at first.
    std::optional<QString> details;
    /// The first button deletes something: it is drawn as a warning.
    bool firstButtonIsDestructive = false;
    /// The first button's shortcut (a key sequence's portable text, "Ctrl+D"), or empty.
    QString firstButtonKeyEquivalent;
    /// The first button's tool tip, or empty.
    QString firstButtonToolTip;

    /// The titles shown: the given ones, or "OK" alone.
    QStringList shownButtonTitles() const
    {
        return buttonTitles.isEmpty() ? QStringList{QStringLiteral("OK")} : buttonTitles;
    }

    /// The position among the shown buttons of the button that answers `response`: absent for responses below
    /// the first button's and past the last button's.
    std::optional<qsizetype> buttonIndexForResponse(int response) const
    {
        const qint64 index = qint64(response) - firstButtonResponse;
        if (index < 0 || index >= shownButtonTitles().size())
            return std::nullopt;
        return qsizetype(index);
    }

    /// The title of the button that answers `response`, absent when no button does.
    std::optional<QString> buttonForResponse(int response) const
    {
        const std::optional<qsizetype> index = buttonIndexForResponse(response);
        return index ? std::optional(shownButtonTitles().at(*index)) : std::nullopt;
    }

    friend bool operator==(const Alert&, const Alert&) = default;
};
