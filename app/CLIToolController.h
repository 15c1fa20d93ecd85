#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The command-line link: "quilvo" in a folder on the user's PATH, a symbolic link to the installed program.
/// A folder the user can write to gets the link directly; any other goes through pkexec with an argument list.
/// A file at the link's place that is not this link is never replaced or removed.
class CLIToolController {
public:
    static inline const QString linkName = QStringLiteral("quilvo");
    static inline const QString systemLinkFolder = QStringLiteral("/usr/local/bin");

    /// The link in ~/.local/bin to the running program.
    CLIToolController();
    CLIToolController(QString toolPath, QString symlinkPath);

    const QString& toolPath() const { return m_toolPath; }
    const QString& symlinkPath() const { return m_symlinkPath; }

    /// Whether the link's place holds a link that leads to the program.
    bool isInstalled() const;
    /// Makes the link; nothing when it is there. Throws when the place holds another file or the link cannot be
    /// made, the privileged run included.
    void install() const;
    /// Removes the link; nothing when there is none. Throws when the place holds another file or removing fails.
    void uninstall() const;

    /// The program that runs a command as administrator, given the command as its arguments.
    QString privilegeProgram = QStringLiteral("pkexec");
    /// Whether changes go through the privilege program; when not set, whether the link's folder (or the
    /// nearest existing folder above it) is not writable.
    std::optional<bool> privileged;

private:
    bool needsPrivilege() const;
    void runPrivileged(const QStringList& command) const;
    void refuseForeignFile() const;

    QString m_toolPath;
    QString m_symlinkPath;
};
