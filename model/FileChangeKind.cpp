/*
 * Maps the numeric change code of a file diff to a kind of change, and that kind to an icon and a
 * tint. Renames are the one case that looks at the paths, to tell a new name from a new folder.
 */
#include "model/FileChangeKind.h"

namespace {

// The change codes of GCFileDiffChange.
enum ChangeCode { untracked = 2, added = 4, deleted = 5, modified = 6, renamed = 7, copied = 8, typeChange = 9,
                  conflicted = 10 };

QByteArray folderOf(const QByteArray& path)
{
    // "a/b/c.txt" gives "a/b"; a path without a slash lies in the root and gives an empty folder.
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    // Without a slash lastIndexOf returns -1, so the cut starts at 0 and keeps the whole path.
    return path.mid(path.lastIndexOf('/') + 1);
}

FileChangeKind renameKind(const std::optional<QByteArray>& oldPath, const std::optional<QByteArray>& newPath)
{
    // If either path is missing, the folder counts as the same and the name as different, which
    // makes the change a plain rename. From "a/x" to "b/x" is a move, and from "a/x" to "b/y" is
    // both.
    const bool bothKnown = oldPath && newPath;
    const bool sameFolder = !bothKnown || folderOf(*oldPath) == folderOf(*newPath);
    const bool sameName = bothKnown && nameOf(*oldPath) == nameOf(*newPath);
    if (sameFolder && !sameName)
        return FileChangeKind::renamed;
    if (!sameFolder && sameName)
        return FileChangeKind::moved;
    // Identical old and new paths also end here.
    return FileChangeKind::movedAndRenamed;
}

} // namespace

FileChangeKind fileChangeKind(int changeCode, const std::optional<QByteArray>& oldPath,
                              const std::optional<QByteArray>& newPath)
{
    switch (changeCode) {
    case untracked:
    case added: return FileChangeKind::added;
    case deleted: return FileChangeKind::deleted;
    case modified:
    case conflicted: return FileChangeKind::modified;
    case renamed: return renameKind(oldPath, newPath);
    case copied: return FileChangeKind::copied;
    case typeChange: return FileChangeKind::typeChanged;
    // A code outside the list gives no kind, and so no icon.
    default: return FileChangeKind::none;
    }
}

std::optional<StatusIconAndTint> statusIconAndTint(FileChangeKind kind)
{
    const QString blue = QStringLiteral("systemBlue");
    const QString green = QStringLiteral("systemGreen");
    const QString asterisk = QStringLiteral("asterisk.square.fill");
    switch (kind) {
    case FileChangeKind::added: return StatusIconAndTint{QStringLiteral("plus.square.fill"), true, green};
    case FileChangeKind::deleted:
        return StatusIconAndTint{QStringLiteral("minus.square.fill"), true, QStringLiteral("systemRed")};
    case FileChangeKind::renamed:
        return StatusIconAndTint{QStringLiteral("character.cursor.ibeam.square.fill"), false, blue};
    case FileChangeKind::moved: return StatusIconAndTint{QStringLiteral("arrow.right.square.fill"), true, blue};
    case FileChangeKind::movedAndRenamed: return StatusIconAndTint{asterisk, false, blue};
    case FileChangeKind::copied: return StatusIconAndTint{asterisk, false, green};
    case FileChangeKind::typeChanged: return StatusIconAndTint{asterisk, false, QStringLiteral("systemOrange")};
    case FileChangeKind::none:
    // A modified file has no icon of its own, so callers must handle an empty result for it.
    case FileChangeKind::modified: return std::nullopt;
    }
    return std::nullopt;
}
