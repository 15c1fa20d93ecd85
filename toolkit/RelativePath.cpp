/*
 * Splits a file's path into a folder part and a name, and marks only the folder part with the
 * caller's format.
 */
#include "toolkit/RelativePath.h"

AttributedText relativePathAttributedString(const QUrl& fileURL, const std::optional<QUrl>& baseURL,
                                            const QTextCharFormat& directoryFormat)
{
    QByteArray path = fileURL.path().toUtf8();
    // Cuts by the length of the base path, so the file must lie under it.
    if (baseURL)
        path.remove(0, baseURL->path().toUtf8().size());

    QStringList components = QString::fromUtf8(path).split(QLatin1Char('/'));
    components.removeLast();
    QString directory = components.join(QLatin1Char('/')) + QLatin1Char('/');
    // Bases "/a" and "/a/" both turn "/a/src/f.cpp" into "src/". For a file right in the base, the
    // lone slash goes too, leaving no folder part and no format.
    if (directory.startsWith(QLatin1Char('/')))
        directory.remove(0, 1);

    AttributedText result{directory + fileURL.fileName(), {}};
    if (!directory.isEmpty())
        result.formats.append({0, int(directory.size()), directoryFormat});
    return result;
}
