#pragma once

#include <QString>

#include <exception>
#include <optional>

class QWidget;

/// The one way a thrown error reaches the user. Documents, windows, view controllers and the application adopt
/// it; callers at the edge of a user action pass a summary that begins with "Couldn't" and ends with a full stop,
/// and the window of their view when they have one.
class CanPresentError {
public:
    /// Prefix of an error text that is shown without it and otherwise unchanged.
    static inline const QString passthroughPrefix = QStringLiteral("quilvo-passthrough: ");
    /// Put before the text of an error whose type is not one of the program's own.
    static inline const QString gitErrorPrefix = QStringLiteral("Git error: ");
    /// The summary of a failure that reaches the event loop's edge without one of its own.
    static inline const QString performActionSummary = QStringLiteral("Couldn't perform action.");

    /// Shows the error: nothing for the silenced error; the program's rich alert when the error asks for it;
    /// else a sheet on the window, or an application-modal alert without one. With a summary, the summary is the
    /// message and the error's own text the informative text. Throws nothing.
    static void presentError(const std::exception& error, const std::optional<QString>& summary = std::nullopt,
                             QWidget* window = nullptr);
    /// The same for an error caught with `catch (...)`.
    static void presentError(const std::exception_ptr& error, const std::optional<QString>& summary = std::nullopt,
                             QWidget* window = nullptr);

protected:
    ~CanPresentError() = default;
};
