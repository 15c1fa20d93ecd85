#pragma once

#include <QIcon>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

inline const QString terminalApplicationKey = QStringLiteral("general_terminalApplicationBundleId");

/// The chosen terminal's identifier; nothing when none is stored (an empty text reads as none).
std::optional<QString> terminalApplicationIdentifier(const QSettings& defaults);
/// Stores the identifier; nothing removes the key.
void setTerminalApplicationIdentifier(QSettings& defaults, const std::optional<QString>& identifier);

/// One terminal program: how it is named and how it opens a folder. It is started detached with an argument
/// list and the folder as its working folder, so a folder name is never read by a shell.
struct TerminalApp {
    QString identifier;
    QString name;
    /// The program looked up on the search path.
    QString program;
    /// The arguments that open the folder, made from its path.
    std::function<QStringList(const QString& folder)> arguments;
};

/// Knows the supported terminals, resolves the user's choice and opens folders in it.
class ExternalToolController {
public:
    /// The terminal used when none is chosen or the chosen one is missing: the system's default terminal.
    static inline const QString fallbackIdentifier = QStringLiteral("x-terminal-emulator");

    /// Searches the folders of PATH, or these folders when given.
    explicit ExternalToolController(std::optional<QStringList> searchPath = std::nullopt);

    static const QList<TerminalApp>& knownTerminalApps();
    static TerminalApp fallbackTerminalApp();

    /// The user's choice as the settings pane shows it: a known terminal, the fallback when none is stored, or
    /// an unknown program named by the stored identifier.
    TerminalApp preferredTerminalApp(const QSettings& defaults) const;
    /// The terminal to open a folder with: the preferred one when it is installed, else the fallback.
    TerminalApp terminalApp(const QSettings& defaults) const;

    /// Where the program is installed; empty when it is not.
    QString applicationPath(const TerminalApp& app) const;
    QIcon icon(const TerminalApp& app) const;
    /// Starts the terminal detached in the folder; false when it is not installed or did not start.
    bool open(const TerminalApp& app, const QString& folder) const;

private:
    std::optional<QStringList> m_searchPath;
};
