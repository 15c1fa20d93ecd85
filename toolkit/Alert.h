#pragma once

#include <QString>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

/// What an alert shows: the value handed to the alert host, so that tests can read it.
struct Alert {
    enum class Style { Warning, Informational, Critical };

    /// The response of the first button; each further button answers one more.
    static constexpr int firstButtonResponse = 1000;

    Style style = Style::Warning;
    QString messageText;
    QString informativeText;
    /// Button titles in order, shown as they are ("&" included); the first is the default button unless it has a
    /// key of its own or is destructive. None gives one "OK".
    QStringList buttonTitles;
    /// A text shown under a "Details" disclosure, closed at first.
    std::optional<QString> details;
    /// Whether Return chooses the first button; off for a choice the user must make deliberately.
    bool returnChoosesFirstButton = true;
    /// A link shown under the texts, opening its address in the desktop's default application.
    struct Link {
        QString title;
        QUrl url;
        friend bool operator==(const Link&, const Link&) = default;
    };
    std::optional<Link> link;
    /// What a button has beyond its title; by position, a missing entry has none of it.
    struct ButtonOptions {
        /// A key that presses the button, as a key sequence's portable text ("Ctrl+D"), in place of Return; "Esc"
        /// makes it the button Escape answers with, "Return" the default button.
        QString keyEquivalent;
        QString toolTip;
        /// The button throws something away and looks like it; it is never the default button.
        bool destructive = false;
        friend bool operator==(const ButtonOptions&, const ButtonOptions&) = default;
    };
    QList<ButtonOptions> buttonOptions;

    /// The options of the button at that position.
    ButtonOptions optionsForButton(qsizetype index) const
    {
        return index >= 0 && index < buttonOptions.size() ? buttonOptions.at(index) : ButtonOptions{};
    }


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
