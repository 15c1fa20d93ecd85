/*
 * Moves a file into the home trash by renaming it, after writing a record of where it came from.
 * The record is created before the move because its exclusive creation claims the name; if the
 * rename fails, the record is removed again. Only a failure caused by a file system boundary is
 * passed on to Qt's own trash function; other errors are returned as text.
 */
#include "runtime/Trash.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString homeTrashPath()
{
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is to be ignored, as if unset.
    if (dataHome.isEmpty() || QDir::isRelativePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    return dataHome + QStringLiteral("/Trash");
}

bool makePrivateFolder(const QString& path)
{
    // A folder that is already there keeps the permissions it has.
    if (QFileInfo(path).isDir())
        return true;
    return QDir().mkpath(path)
        && QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

std::optional<QString> moveFileToTrash(const QString& path)
{
    const QFileInfo source(path);
    // exists() follows links, so a link whose target is gone passes only through the second test.
    if (!source.exists() && !source.isSymLink())
        return QStringLiteral("“%1” does not exist.").arg(path);
    const QString trash = homeTrashPath();
    const QString filesFolder = trash + QStringLiteral("/files");
    const QString infoFolder = trash + QStringLiteral("/info");
    if (!makePrivateFolder(filesFolder) || !makePrivateFolder(infoFolder))
        return QStringLiteral("The trash folder “%1” could not be made.").arg(trash);

    // The information file is made first, exclusively: it reserves the name against other programs.
    const QString baseName = source.fileName();
    QFile info;
    QString trashedName;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        // The first try uses the plain name, later ones add a padded number: "a.txt", then
        // "a.txt-0001", "a.txt-0002".
        trashedName = attempt == 0 ? baseName : QStringLiteral("%1-%2").arg(baseName).arg(attempt, 4, 10, QLatin1Char('0'));
        // A file can lie here without a record, and rename would silently replace it, so both
        // folders must have the name free.
        if (QFileInfo::exists(filesFolder + QLatin1Char('/') + trashedName))
            continue;
        info.setFileName(infoFolder + QLatin1Char('/') + trashedName + QStringLiteral(".trashinfo"));
        if (info.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
    }
    if (!info.isOpen())
        return QStringLiteral("No free name in the trash for “%1”.").arg(baseName);
    // Slashes stay as they are while other special characters are escaped: "/home/a b" is written
    // as "/home/a%20b".
    const QByteArray encodedPath = QUrl::toPercentEncoding(source.absoluteFilePath(), QByteArrayLiteral("/"));
    info.write(QByteArrayLiteral("[Trash Info]\nPath=") + encodedPath + QByteArrayLiteral("\nDeletionDate=")
               + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toUtf8() + QByteArrayLiteral("\n"));
    info.close();

    const QString target = filesFolder + QLatin1Char('/') + trashedName;
    if (std::rename(QFile::encodeName(source.absoluteFilePath()).constData(), QFile::encodeName(target).constData()) == 0)
        return std::nullopt;
    // Saved at once, because removing the record may overwrite errno.
    const int error = errno;
    QFile::remove(info.fileName());
    if (error == EXDEV) {
        QFile file(path);
        if (file.moveToTrash())
            return std::nullopt;
        return file.errorString();
    }
    return QString::fromLocal8Bit(std::strerror(error));
}
