#pragma once

#include <QString>

#include <optional>

/// Moves a file to the user's trash as desktops expect it: the file under "files", its original place and time
/// under "info", in $XDG_DATA_HOME/Trash (by default ~/.local/share/Trash). A file on another file system goes
/// to that file system's own trash. Answers nothing on success and the reason otherwise; nothing is lost either way.
std::optional<QString> moveFileToTrash(const QString& path);
