/*
 * Unpacks a bundled tar archive into a fresh temporary folder, and recognises and removes such
 * copies later. Making a copy creates a unique outer folder, a marker folder inside it and then
 * the repository folder, into which the archive is extracted entry by entry. Each entry is checked
 * before it is handed to libarchive's disk writer, and the first failure ends the extraction with
 * an exception. Removal walks the same three levels upwards and deletes the outer folder only when
 * each level matches.
 */
#include "app/ExampleRepository.h"

#include "model/QuilvoError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

struct ArchiveReaderDeleter {
    // Freeing a handle also closes it, so a throw in the middle of an extraction leaves no handle
    // open.
    void operator()(archive* reader) const { archive_read_free(reader); }
};
struct ArchiveWriterDeleter {
    void operator()(archive* writer) const { archive_write_free(writer); }
};

// The name of each temporary folder that `make` creates begins with this.
const QString temporaryFolderPrefix = QStringLiteral("Quilvo-");

// Refused before libarchive sees the path, because the destination we put in front makes every path absolute.
bool isSafeEntryPath(const QString& path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    // Only a whole component counts: "a/../b" is refused, while "a..b" passes.
    const QStringList components = path.split(QLatin1Char('/'));
    return !components.contains(QStringLiteral(".."));
}

// A link's target read from the link's own folder must stay inside the destination: an absolute target or one that
// climbs out would let a later entry, or the user, write through it.
bool isSafeLinkTarget(const QString& entryPath, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')))
        return false;
    // Depth counts the folders between the destination and the link, without the link's own name.
    // For "a/b/link" it starts at 2: the target "../../x" goes 1, 0, 1 and passes, while
    // "../../../x" reaches -1 and is refused. It is tested after every step, so a target that
    // climbs out and comes back is refused too.
    const QStringList linkFolder = entryPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    qsizetype depth = std::count_if(linkFolder.begin(), linkFolder.end(),
                                    [](const QString& component) { return component != QStringLiteral("."); }) - 1;
    for (const QString& component : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (component == QStringLiteral(".."))
            --depth;
        else if (component != QStringLiteral("."))
            ++depth;
        if (depth < 0)
            return false;
    }
    return true;
}

QuilvoError archiveError(const QString& operation, archive* handle)
{
    // The text belongs to the handle, so it is copied into the error before unwinding frees the
    // handle.
    const char* text = handle ? archive_error_string(handle) : nullptr;
    return QuilvoError::failedOperation(text ? operation + QStringLiteral(" (") + QString::fromUtf8(text) + QLatin1Char(')')
                                             : operation);
}

void extractInto(const QByteArray& data, const QString& root)
{
    std::unique_ptr<archive, ArchiveReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, ArchiveWriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        throw QuilvoError::failedOperation(QStringLiteral("decode source data"));
    archive_read_support_format_tar(reader.get());
    archive_read_support_filter_none(reader.get());
    if (archive_read_open_memory(reader.get(), data.constData(), size_t(data.size())) != ARCHIVE_OK)
        throw archiveError(QStringLiteral("read source data"), reader.get());
    // Absolute entry paths are refused above; libarchive's own check of them cannot be asked for, because every
    // path it sees starts at the destination.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS
                                                     | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM);
    archive_write_disk_set_standard_lookup(writer.get());

    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            throw archiveError(QStringLiteral("decode source data"), reader.get());
        QString path = QString::fromUtf8(archive_entry_pathname(entry));
        if (!isSafeEntryPath(path))
            throw QuilvoError::failedOperation(QStringLiteral("extract “%1” safely").arg(path));
        // Hard links would name a second path that escapes the checks above.
        if (archive_entry_hardlink(entry))
            throw QuilvoError::failedOperation(QStringLiteral("extract “%1” safely").arg(path));
        while (path.startsWith(QStringLiteral("./")))
            path = path.mid(2);
        if (const char* target = archive_entry_symlink(entry); target && !isSafeLinkTarget(path, QString::fromUtf8(target)))
            throw QuilvoError::failedOperation(QStringLiteral("extract “%1” safely").arg(path));
        // An entry for the archive's root, such as "./", is empty by now. Skipping it leaves the
        // destination folder's own time and permissions alone.
        if (path.isEmpty() || path == QStringLiteral("."))
            continue;
        archive_entry_set_pathname_utf8(entry, QDir(root).filePath(path).toUtf8().constData());
        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            throw archiveError(QStringLiteral("extract “%1”").arg(path), writer.get());
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
            const int read = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (read == ARCHIVE_EOF)
                break;
            if (read != ARCHIVE_OK)
                throw archiveError(QStringLiteral("decode source data"), reader.get());
            // Blocks are written at the offset they were read with, so gaps in a sparse file stay
            // gaps.
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
                throw archiveError(QStringLiteral("extract “%1”").arg(path), writer.get());
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            throw archiveError(QStringLiteral("extract “%1”").arg(path), writer.get());
    }
    // Closing sets the folder times and permissions that libarchive puts off until the contents
    // are written, so it can still fail and is checked.
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        throw archiveError(QStringLiteral("extract source data"), writer.get());
}

} // namespace

void ExampleRepository::extractArchive(const QByteArray& archive, const QString& destination)
{
    if (destination.isEmpty() || QFileInfo(destination).isRelative())
        throw QuilvoError::unexpectedState(QStringLiteral("Extraction parameters are invalid"));
    // Remembered before anything is written, because only a folder made by this call may be
    // deleted after a failure. mkdir makes a single level, so the parent must exist.
    const bool created = !QFileInfo::exists(destination);
    if (created && !QDir().mkdir(destination))
        throw QuilvoError::failedOperation(QStringLiteral("create destination folder"));
    // The link checks look at every component, so the destination is given without links of its own.
    const QString root = QFileInfo(destination).canonicalFilePath();
    try {
        extractInto(archive, root);
    } catch (...) {
        // The reader and writer inside extractInto are already freed when this runs, so nothing is
        // still writing to the folder. A folder that existed before keeps whatever was extracted.
        if (created)
            QDir(root).removeRecursively();
        throw;
    }
}

QUrl ExampleRepository::make()
{
    QByteArray templatePath =
        QDir(QDir::tempPath()).filePath(temporaryFolderPrefix + QStringLiteral("XXXXXX")).toLocal8Bit();
    // mkdtemp replaces the six X characters in the buffer itself and creates the folder, so
    // templatePath holds the real name from here on.
    if (!mkdtemp(templatePath.data()))
        throw QuilvoError::failedOperation(QStringLiteral("create a temporary folder"));
    const QString temporaryFolder = QDir(QString::fromLocal8Bit(templatePath)).filePath(temporaryItemsComponent);
    if (!QDir().mkdir(temporaryFolder))
        throw QuilvoError::failedOperation(QStringLiteral("create a temporary folder"));
    QFile source(resourcePath);
    if (!source.open(QIODevice::ReadOnly))
        throw QuilvoError::failedOperation(QStringLiteral("get source data"));
    const QString destination = QDir(temporaryFolder).filePath(folderName);
    extractArchive(source.readAll(), destination);
    return QUrl::fromLocalFile(destination);
}

void ExampleRepository::removeCopy(const QUrl& folderURL)
{
    // For "/tmp/Quilvo-a1B2c3/TemporaryItems/Example repository" the three levels are that folder,
    // "TemporaryItems" and "Quilvo-a1B2c3", and the last is what gets deleted. Cleaning the path
    // first removes ".." and a trailing slash, which would shift the levels.
    const QFileInfo copy(QDir::cleanPath(folderURL.toLocalFile()));
    const QFileInfo items(copy.path());
    const QFileInfo temporary(items.path());
    if (!folderURL.isLocalFile() || copy.fileName() != folderName || items.fileName() != temporaryItemsComponent
        || !temporary.fileName().startsWith(temporaryFolderPrefix) || temporary.isSymLink() || items.isSymLink()
        || QDir::cleanPath(temporary.path()) != QDir::cleanPath(QDir::tempPath()))
        return;
    QDir(temporary.filePath()).removeRecursively();
}

bool ExampleRepository::isTemporaryExample(const QUrl& folderURL)
{
    // A looser test than the one in removeCopy: both names may stand anywhere in the path, so a
    // folder inside a copy counts too. It reads only the URL, and so also works for a copy that is
    // already gone.
    const QStringList components = folderURL.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return components.contains(temporaryItemsComponent) && components.contains(folderName);
}
