/*
 * Refuses repositories whose index or object names libgit2 cannot handle, by looking at the raw
 * files itself. For the index, the file is mapped and its bytes go to GCCheckIndexFormatOfData,
 * which walks the entries to reach the extensions, looks for "link" there and then tests the
 * closing checksum. The object format check is separate: it goes from a folder to its Git
 * directory, on to the shared one, and reads one setting. Both report by throwing GCError, and
 * what is absent or does not parse passes silently.
 */
#include "gitkit/GCRepositoryFormat.h"

#include "gitkit/GCError.h"
#include "gitkit/GCHandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <git2.h>

#include <algorithm>
#include <optional>

namespace {

// The signature, the version and the entry count, four bytes each.
constexpr qsizetype headerSize = 12;
constexpr qsizetype checksumSize = 20;

// Nothing when the four bytes would run past the end, so callers can probe truncated data.
std::optional<quint32> bigEndianAt(const QByteArray& data, qsizetype offset)
{
    if (offset < 0 || offset + 4 > data.size())
        return std::nullopt;
    return qFromBigEndian<quint32>(data.constData() + offset);
}

// Where the extensions start: past every entry, each as long as its version writes it. Nothing for a file that
// does not parse; libgit2 reports those itself.
std::optional<qsizetype> extensionsOffset(const QByteArray& index, quint32 version, quint32 entryCount)
{
    constexpr qsizetype fixedEntrySize = 62;  // stat data, object id and flags
    qsizetype offset = headerSize;
    for (quint32 entry = 0; entry < entryCount; ++entry) {
        if (offset + fixedEntrySize > index.size())
            return std::nullopt;
        // The flags are the last two of the 62 fixed bytes, hence offset 60.
        const quint16 flags = qFromBigEndian<quint16>(index.constData() + offset + 60);
        // From version 3 on, bit 0x4000 announces two more bytes of flags before the path.
        const qsizetype fixed = fixedEntrySize + ((version >= 3 && (flags & 0x4000)) ? 2 : 0);
        const qsizetype path = offset + fixed;
        if (version >= 4) {
            // A count of bytes to take from the previous path (a varint), then the rest of the path and a NUL.
            qsizetype cursor = path;
            // Stops on the varint's last byte, the first without the high bit; the path's
            // remainder starts one further. Version 4 entries have no padding, so the next one
            // follows the NUL directly.
            while (cursor < index.size() && (static_cast<unsigned char>(index[cursor]) & 0x80))
                ++cursor;
            const qsizetype end = index.indexOf('\0', cursor + 1);
            if (end < 0)
                return std::nullopt;
            offset = end + 1;
        } else {
            // The low twelve bits hold the path's length. 0xFFF means 4095 or more, and then only
            // the NUL tells where the path ends.
            qsizetype length = flags & 0xFFF;
            if (length == 0xFFF) {
                const qsizetype end = index.indexOf('\0', path);
                if (end < 0)
                    return std::nullopt;
                length = end - path;
            }
            // The entry is padded with NULs to a multiple of eight bytes, at least one NUL.
            offset += (fixed + length + 8) & ~qsizetype(7);
        }
    }
    // The last entry's padding can carry the offset past the end, so the result counts only if the
    // checksum still fits behind it.
    return offset <= index.size() - checksumSize ? std::optional(offset) : std::nullopt;
}

bool holdsExtension(const QByteArray& index, qsizetype offset, const char* signature)
{
    // An extension is a four-byte signature, a four-byte size and that many bytes of data. The
    // checksum is no part of the search.
    while (offset + 8 <= index.size() - checksumSize) {
        const std::optional<quint32> size = bigEndianAt(index, offset + 4);
        if (!size)
            return false;
        if (index.mid(offset, 4) == signature)
            return true;
        // A size of 25 moves on by 33 bytes; even an empty extension moves by 8, so the loop ends.
        offset += 8 + qsizetype(*size);
    }
    return false;
}

// Reads this one file, not the user's or the system's configuration. A missing file, an unreadable
// one and an unset name all give nothing, with libgit2's error cleared.
std::optional<QString> configValue(const QString& configPath, const char* name)
{
    if (!QFileInfo::exists(configPath))
        return std::nullopt;
    git_config* raw = nullptr;
    if (git_config_open_ondisk(&raw, QFile::encodeName(configPath).constData()) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    const std::unique_ptr<git_config, GCFree<git_config, git_config_free>> config(raw);
    git_buf value = GIT_BUF_INIT;
    if (git_config_get_string_buf(&value, config.get(), name) < 0) {
        git_error_clear();
        return std::nullopt;
    }
    const QString result = QString::fromUtf8(value.ptr, qsizetype(value.size));
    git_buf_dispose(&value);
    return result;
}

} // namespace

void GCCheckIndexFormatOfData(const QByteArray& index)
{
    if (index.size() < headerSize + checksumSize || !index.startsWith("DIRC"))
        return;
    // The size test above guarantees 32 bytes, so both reads have a value.
    const quint32 version = *bigEndianAt(index, 4);
    const quint32 entryCount = *bigEndianAt(index, 8);
    const std::optional<qsizetype> extensions = extensionsOffset(index, version, entryCount);
    if (extensions && holdsExtension(index, *extensions, "link"))
        throw GCError(GIT_ERROR, QStringLiteral("This repository's index is split (core.splitIndex). Quilvo can't read a "
                                                "split index: run `git update-index --no-split-index` in the repository, "
                                                "then open it again."));
    const QByteArray checksum = index.right(checksumSize);
    if (std::all_of(checksum.begin(), checksum.end(), [](char byte) { return byte == '\0'; }))
        throw GCError(GIT_ERROR, QStringLiteral("This repository's index is written without its checksum (index.skipHash). "
                                                "Quilvo can't read such an index: run `git config index.skipHash false` "
                                                "and `git update-index --force-write-index` in the repository, then open "
                                                "it again."));
}

void GCCheckIndexFormat(const QString& gitDirectory)
{
    QFile file(QDir(gitDirectory).filePath(QStringLiteral("index")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Mapped, not read: only the entries' lengths and the end are looked at, and a large index is megabytes.
    if (const uchar* mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr) {
        // The byte array borrows the mapping without copying it; the mapping lasts until `file` is
        // destroyed on return.
        GCCheckIndexFormatOfData(QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(file.size())));
        return;
    }
    // Reached for an empty file, which the size test then passes, and when mapping fails.
    GCCheckIndexFormatOfData(file.readAll());
}

void GCCheckObjectFormat(const QString& path)
{
    git_buf found = GIT_BUF_INIT;
    if (git_repository_discover(&found, QFile::encodeName(path).constData(), 0, nullptr) < 0) {
        git_error_clear();
        return;
    }
    const QString gitDirectory = QFile::decodeName(QByteArray(found.ptr, qsizetype(found.size)));
    git_buf_dispose(&found);
    // A linked worktree's settings are those of the repository it shares, named in its "commondir".
    QString commonDirectory = gitDirectory;
    // The name may be relative: "../.." in ".git/worktrees/a" leads back to ".git". An absolute
    // one is taken as it is, and trimming drops the line's newline.
    QFile common(QDir(gitDirectory).filePath(QStringLiteral("commondir")));
    if (common.open(QIODevice::ReadOnly))
        commonDirectory = QDir(gitDirectory).filePath(QFile::decodeName(common.readAll().trimmed()));
    const std::optional<QString> format =
        configValue(QDir(commonDirectory).filePath(QStringLiteral("config")), "extensions.objectformat");
    // No setting means SHA-1, so only a value that is present and different is refused.
    if (format && format->compare(QStringLiteral("sha1"), Qt::CaseInsensitive) != 0)
        throw GCError(GIT_ERROR, QStringLiteral("Quilvo can't open repositories that use SHA-256 object names yet."));
}
