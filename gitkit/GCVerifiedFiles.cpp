/*
 * Saves and loads the list of verified files as a versioned binary stream, and looks files up in
 * it by path. The list must stay sorted by path: the lookup is a binary search, and loading
 * refuses a file that breaks the order. Writing and reading must agree on the fields, their order
 * and their widths, so a change to one needs the same change to the other and a new format
 * version. Writing goes through a temporary file, whose leftovers can be cleared separately.
 */
#include "gitkit/GCVerifiedFiles.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint32 formatMagic = 0x51565746;  // "QVWF"
constexpr quint32 formatVersion = 1;

}

// Compares the fields that are written to disk, so an entry read back equals the one saved. The
// device, user and group are not stored and are left out.
bool operator==(const GCVerifiedFiles::File& one, const GCVerifiedFiles::File& other)
{
    const git_index_entry& a = one.data;
    const git_index_entry& b = other.data;
    return one.path == other.path && a.mode == b.mode && git_oid_equal(&a.id, &b.id) && a.file_size == b.file_size
        && a.ino == b.ino && a.mtime.seconds == b.mtime.seconds && a.mtime.nanoseconds == b.mtime.nanoseconds
        && a.ctime.seconds == b.ctime.seconds && a.ctime.nanoseconds == b.ctime.nanoseconds;
}

const GCVerifiedFiles::File* GCVerifiedFiles::find(const std::string& path) const
{
    // The pointer returned points into the vector and holds until the vector changes.
    const auto found = std::lower_bound(files.begin(), files.end(), path,
        [](const File& file, const std::string& key) { return file.path < key; });
    return found != files.end() && found->path == path ? &*found : nullptr;
}

std::shared_ptr<const GCVerifiedFiles> GCVerifiedFiles::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QDataStream stream(&file);
    // Fixing the version keeps the byte layout the same under a later Qt; the writer sets the same
    // one.
    stream.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0;
    quint32 version = 0;
    qint64 verifiedAt = 0;
    quint32 count = 0;
    stream >> magic >> version >> verifiedAt >> count;
    if (stream.status() != QDataStream::Ok || magic != formatMagic || version != formatVersion)
        return nullptr;
    auto verified = std::make_shared<GCVerifiedFiles>();
    verified->verifiedAt = verifiedAt;
    // The count comes from the file, so a damaged one must not reserve gigabytes. A true count
    // above a million still loads, as the vector grows.
    verified->files.reserve(std::min<quint32>(count, 1'000'000));
    for (quint32 position = 0; position < count; ++position) {
        QByteArray filePath;
        QByteArray id;
        quint32 mode = 0;
        quint32 size = 0;
        quint32 inode = 0;
        qint32 mtimeSeconds = 0;
        quint32 mtimeNanoseconds = 0;
        qint32 ctimeSeconds = 0;
        quint32 ctimeNanoseconds = 0;
        stream >> filePath >> id >> mode >> size >> inode >> mtimeSeconds >> mtimeNanoseconds >> ctimeSeconds >> ctimeNanoseconds;
        // A truncated file shows in the status. The id's length is checked before the raw copy
        // below, which reads exactly GIT_OID_RAWSZ bytes.
        if (stream.status() != QDataStream::Ok || id.size() != GIT_OID_RAWSZ)
            return nullptr;
        File entry {filePath.toStdString(), {}};
        entry.data.mode = mode;
        git_oid_fromraw(&entry.data.id, reinterpret_cast<const unsigned char*>(id.constData()));
        entry.data.file_size = size;
        entry.data.ino = inode;
        entry.data.mtime = {mtimeSeconds, mtimeNanoseconds};
        entry.data.ctime = {ctimeSeconds, ctimeNanoseconds};
        // Kept in path order; a file out of order is not one this program wrote.
        if (!verified->files.empty() && !(verified->files.back().path < entry.path))
            return nullptr;
        // The comparison above is strict, so a path given twice is refused as well.
        verified->files.push_back(std::move(entry));
    }
    return verified;
}

void GCVerifiedFiles::write(const QString& path) const
{
    if (files.empty()) {
        QFile::remove(path);
        return;
    }
    QDir().mkpath(QFileInfo(path).path());
    // The new content replaces the old file at the commit; leaving earlier drops it and keeps the
    // old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_6_0);
    // The casts fix the width of each number to what the reader extracts.
    stream << formatMagic << formatVersion << qint64(verifiedAt) << quint32(files.size());
    for (const File& entry : files) {
        stream << QByteArray::fromStdString(entry.path)
               << QByteArray(reinterpret_cast<const char*>(entry.data.id.id), GIT_OID_RAWSZ) << quint32(entry.data.mode)
               << quint32(entry.data.file_size) << quint32(entry.data.ino) << qint32(entry.data.mtime.seconds)
               << quint32(entry.data.mtime.nanoseconds) << qint32(entry.data.ctime.seconds)
               << quint32(entry.data.ctime.nanoseconds);
    }
    if (stream.status() == QDataStream::Ok)
        file.commit();
}

void GCVerifiedFiles::removeLeftovers(const QString& path)
{
    // A write goes to a temporary file beside the file, named after it with a dot and six letters or digits, which
    // replaces the file once written; a program ended in between leaves it. (Where the file system can, the
    // temporary file has no name, and nothing is left.)
    const QFileInfo file(path);
    // The name is escaped, since its dots would otherwise match any character.
    const QRegularExpression leftover(QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(file.fileName())));
    QDir folder = file.dir();
    // The wildcard narrows the listing and the expression decides: for a file "seen",
    // "seen.aB3xY9" is removed, while "seen.a-b-c-" passes the wildcard only.
    for (const QString& name : folder.entryList({file.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden)) {
        if (leftover.match(name).hasMatch())
            folder.remove(name);
    }
}
