#pragma once

#include <QDir>
#include <QString>

/// The path with the user's home folder written as a tilde, as people read it.
inline QString abbreviatingHomeFolder(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}
