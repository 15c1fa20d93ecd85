#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

/// The change of one file in a diff as the program tells them apart.
enum class FileChangeKind { none, added, deleted, modified, renamed, moved, movedAndRenamed, copied, typeChanged };

/// The kind of a diff delta from its change code (GCFileDiffChange numbering) and, for a rename, its old and new
/// paths (absent when the delta has no old file or no new path). Paths are compared as bytes.
FileChangeKind fileChangeKind(int changeCode, const std::optional<QByteArray>& oldPath,
                              const std::optional<QByteArray>& newPath);

/// The status icon of a file change: an image name, whether it is a system symbol (else an asset of the
/// program), and the name of its system tint colour.
struct StatusIconAndTint {
    QString imageName;
    bool isSystemSymbol = false;
    QString tintName;
    friend bool operator==(const StatusIconAndTint&, const StatusIconAndTint&) = default;
};

/// The icon the windows show for a change kind; nothing for an unchanged or modified file.
std::optional<StatusIconAndTint> statusIconAndTint(FileChangeKind kind);
