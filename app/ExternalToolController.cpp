/*
 * Chooses a terminal program and starts it in a folder. The user's choice is stored as an
 * identifier, which is matched against a fixed table or else taken as a program name. A choice
 * that is not found on the search path gives way to the table's last entry. Opening looks the
 * program up again and starts it as a process of its own.
 */
#include "app/ExternalToolController.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

std::optional<QString> terminalApplicationIdentifier(const QSettings& defaults)
{
    // A missing setting reads as an empty string, so an empty stored identifier also counts as no
    // choice.
    const QString identifier = defaults.value(terminalApplicationKey).toString();
    return identifier.isEmpty() ? std::nullopt : std::optional(identifier);
}

void setTerminalApplicationIdentifier(QSettings& defaults, const std::optional<QString>& identifier)
{
    if (identifier)
        defaults.setValue(terminalApplicationKey, *identifier);
    else
        defaults.remove(terminalApplicationKey);
}

namespace {

TerminalApp terminal(const char* identifier, const char* name, const char* program,
                     std::function<QStringList(const QString&)> arguments)
{
    return TerminalApp{QString::fromLatin1(identifier), QString::fromLatin1(name), QString::fromLatin1(program),
                       std::move(arguments)};
}

QStringList noArguments(const QString&)
{
    // Stands in where a program takes no folder option: open calls the function unchecked, and an
    // empty std::function would throw.
    return {};
}

} // namespace

ExternalToolController::ExternalToolController(std::optional<QStringList> searchPath)
    : m_searchPath(std::move(searchPath))
{
}

const QList<TerminalApp>& ExternalToolController::knownTerminalApps()
{
    // Built once on the first call, so the returned reference stays valid. The last entry serves
    // as the fallback, so new terminals belong above it.
    static const QList<TerminalApp> apps = {
        terminal("org.gnome.Terminal", "GNOME Terminal", "gnome-terminal",
                 [](const QString& folder) { return QStringList{QStringLiteral("--working-directory=") + folder}; }),
        terminal("org.kde.konsole", "Konsole", "konsole",
                 [](const QString& folder) { return QStringList{QStringLiteral("--workdir"), folder}; }),
        terminal("xfce4-terminal", "Xfce Terminal", "xfce4-terminal",
                 [](const QString& folder) { return QStringList{QStringLiteral("--working-directory=") + folder}; }),
        terminal("kitty", "kitty", "kitty",
                 [](const QString& folder) { return QStringList{QStringLiteral("--directory"), folder}; }),
        terminal("Alacritty", "Alacritty", "alacritty",
                 [](const QString& folder) { return QStringList{QStringLiteral("--working-directory"), folder}; }),
        terminal("org.wezfurlong.wezterm", "WezTerm", "wezterm",
                 [](const QString& folder) {
                     return QStringList{QStringLiteral("start"), QStringLiteral("--cwd"), folder};
                 }),
        // The Debian alternative has no common option for a folder; the working folder carries it.
        terminal("x-terminal-emulator", "Terminal", "x-terminal-emulator", noArguments),
    };
    return apps;
}

TerminalApp ExternalToolController::fallbackTerminalApp()
{
    return knownTerminalApps().constLast();
}

TerminalApp ExternalToolController::preferredTerminalApp(const QSettings& defaults) const
{
    const std::optional<QString> identifier = terminalApplicationIdentifier(defaults);
    if (!identifier)
        return fallbackTerminalApp();
    for (const TerminalApp& app : knownTerminalApps()) {
        if (app.identifier == *identifier)
            return app;
    }
    // Any other program the user named, by its name on the search path; it opens in its working folder.
    const QString program = QFileInfo(*identifier).fileName();
    // Only the file name is looked up: "/opt/tools/bin/myterm" is searched for as "myterm", while
    // the identifier keeps the text as stored.
    return TerminalApp{*identifier, program, program, noArguments};
}

TerminalApp ExternalToolController::terminalApp(const QSettings& defaults) const
{
    TerminalApp preferred = preferredTerminalApp(defaults);
    // The fallback is returned without checking that it is installed, so a caller can still get an
    // app that open refuses.
    return applicationPath(preferred).isEmpty() ? fallbackTerminalApp() : preferred;
}

QString ExternalToolController::applicationPath(const TerminalApp& app) const
{
    if (app.program.isEmpty())
        return {};
    return m_searchPath ? QStandardPaths::findExecutable(app.program, *m_searchPath)
                        : QStandardPaths::findExecutable(app.program);
}

QIcon ExternalToolController::icon(const TerminalApp& app) const
{
    if (applicationPath(app).isEmpty())
        return {};
    // The theme is asked for the identifier first, and the icon named after the program is the
    // fallback.
    return QIcon::fromTheme(app.identifier, QIcon::fromTheme(app.program));
}

bool ExternalToolController::open(const TerminalApp& app, const QString& folder) const
{
    // Looked up afresh on each call, so a program removed in the meantime gives false. The folder
    // is passed both in the arguments and as the working folder, which is all that a terminal
    // without a folder option gets.
    const QString path = applicationPath(app);
    if (path.isEmpty())
        return false;
    // Detached: a terminal lives as long as the user keeps it, far beyond this call.
    return QProcess::startDetached(path, app.arguments(folder), folder);
}
