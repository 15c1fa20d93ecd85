#pragma once

#include <QString>
#include <QStringList>

#include <optional>

/// The path when it names an existing folder by an absolute path (cleaned of "." and ".."), else nothing.
/// Folders reach the program from outside (arguments, other starts); nothing else is opened from there.
std::optional<QString> acceptedFolderPath(const QString& path);

/// The folders named on the command line. A relative path is taken from the working folder, a "file:" URL by
/// its local path; what names no existing folder is listed apart, for the caller to report.
struct FolderArguments {
    QStringList folders;
    QStringList rejected;

    static FolderArguments parse(const QStringList& arguments, const QString& workingFolder);
};
