/*
 * Turns command-line arguments into cleaned absolute folder paths, making each one absolute before
 * acceptedFolderPath decides whether it is kept or listed as rejected.
 */
#include "app/FolderArguments.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

std::optional<QString> acceptedFolderPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return std::nullopt;
    // For a result such as "/../../a" the loop below drops three characters per turn, giving
    // "/../a" and then "/a".
    QString cleaned = QDir::cleanPath(path);
    // Qt keeps a ".." that climbs above the root; the root is its own parent.
    while (cleaned == QStringLiteral("/..") || cleaned.startsWith(QStringLiteral("/../")))
        cleaned = cleaned.size() == 3 ? QStringLiteral("/") : cleaned.mid(3);
    if (!QFileInfo(cleaned).isDir())
        return std::nullopt;
    return cleaned;
}

FolderArguments FolderArguments::parse(const QStringList& arguments, const QString& workingFolder)
{
    FolderArguments result;
    for (const QString& argument : arguments) {
        QString path = argument;
        if (argument.startsWith(QLatin1String("file:"))) {
            const QUrl url(argument);
            path = url.isLocalFile() ? url.toLocalFile() : QString();
        }
        // An empty path, from an empty argument or a URL that is not local, must stay empty:
        // joined to the working folder it would name that folder and be accepted.
        if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')))
            path = QDir(workingFolder).filePath(path);
        if (const auto folder = acceptedFolderPath(path))
            result.folders.append(*folder);
        else
            result.rejected.append(argument);
    }
    return result;
}
