#pragma once

#include <QString>

#include <optional>

/// An application installed for the desktop, as its desktop entry describes it.
struct DesktopApplication {
    /// The desktop entry's file name ("org.gnome.gedit.desktop"), which names the application.
    QString identifier;
    /// The entry's "Name", when it has one.
    std::optional<QString> name;
    friend bool operator==(const DesktopApplication&, const DesktopApplication&) = default;
};

/// The application the desktop opens the file with: the default for the file's type in the user's and the
/// system's "mimeapps.list" files, else the first application registered for that type; nothing when no
/// installed application is known for it. Follows the XDG environment variables of the calling process.
std::optional<DesktopApplication> defaultApplicationForFile(const QString& path);
