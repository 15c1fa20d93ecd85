/*
 * Reads, edits and writes Git indexes, both the repository's own and ones held in memory. Edits
 * change only the index object they are given; the index file changes when updateRepositoryIndex
 * or writeRepositoryIndex writes it. A path is either a file (stage 0) or part of a conflict
 * (stages 1 to 3 for ancestor, ours and theirs), so adding a file first removes the conflict
 * touching its path. Rename conflicts also have a name entry, kept in a list beside the stage
 * entries, and the two must be changed together. Failing libgit2 calls become exceptions through
 * GCCheck.
 */
#include "gitkit/GCRepository.h"

#include "gitkit/GCIndex.h"
#include "gitkit/GCMergeSupport.h"
#include "gitkit/GCWorkingDirectoryObjects.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

using namespace gcmerge;

namespace {

GCError notFound(const QString& message)
{
    return GCError(GCErrorCodeNotFound, message);
}

// For messages only: bytes that are not UTF-8 are replaced here, so lookups must keep using the
// original bytes.
QString displayPath(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

// Takes over the caller's reference on the index; the last copy of the pointer releases it through
// GCFreeIndex.
std::shared_ptr<git_index> sharedIndex(git_index* index)
{
    return std::shared_ptr<git_index>(index, GCFreeIndex);
}

// Whether a name entry (the record that ties the sides of a rename conflict together) belongs to a conflict.
bool nameEntryBelongsTo(const git_index_name_entry& name, const GCIndexConflict& conflict)
{
    // Stays false when no role is known to both records, so a name entry that shares nothing with
    // the conflict is not taken for its own.
    bool anyMatch = false;
    const std::pair<const char*, const std::optional<QByteArray>*> roles[] = {
        {name.ancestor, &conflict.ancestorPath}, {name.ours, &conflict.ourPath}, {name.theirs, &conflict.theirPath}};
    for (const auto& [namePath, sidePath] : roles) {
        // A role missing on either side decides nothing: (a, b, none) still belongs to a conflict
        // of a, b and c.
        if (!namePath || !*sidePath)
            continue;
        // One differing path is enough to refuse: (a, b, c) does not belong to a conflict of a, d
        // and c, although two roles agree.
        if (**sidePath != QByteArray(namePath))
            return false;
        anyMatch = true;
    }
    return anyMatch;
}

// libgit2 can only clear all name entries, so the others are added back.
void removeNameEntries(git_index* index, const GCIndexConflict& conflict)
{
    const size_t count = git_index_name_entrycount(index);
    if (count == 0)
        return;
    // Holds copies of the paths, since clearing the list discards the entries they are read from.
    struct Kept {
        std::optional<QByteArray> ancestor, ours, theirs;
    };
    QList<Kept> kept;
    bool removed = false;
    for (size_t position = 0; position < count; ++position) {
        const git_index_name_entry* name = git_index_name_get_byindex(index, position);
        if (nameEntryBelongsTo(*name, conflict)) {
            removed = true;
            continue;
        }
        auto optionalPath = [](const char* path) { return path ? std::optional<QByteArray>(path) : std::nullopt; };
        kept.append({optionalPath(name->ancestor), optionalPath(name->ours), optionalPath(name->theirs)});
    }
    // Without a match the list is left untouched, sparing the clear and the refill.
    if (!removed)
        return;
    GCCheck(git_index_name_clear(index));
    auto pointer = [](const std::optional<QByteArray>& path) { return path ? path->constData() : nullptr; };
    // A role that had no path is passed as null again, and the remaining entries keep their order.
    for (const Kept& name : kept)
        GCCheck(git_index_name_add(index, pointer(name.ancestor), pointer(name.ours), pointer(name.theirs)));
}

// An entry that is already gone counts as removed, so callers need not look first; any other
// failure throws.
void removeStageEntry(git_index* index, const QByteArray& path, int stage)
{
    const int result = git_index_remove(index, path.constData(), stage);
    if (result == GIT_ENOTFOUND) {
        git_error_clear();
        return;
    }
    GCCheck(result);
}

// Each side is removed at its own path and stage. A rename conflict can span three paths, and a
// side left behind at one of them would remain as a conflict of its own.
void removeConflict(git_index* index, const GCIndexConflict& conflict)
{
    if (conflict.ancestorPath)
        removeStageEntry(index, *conflict.ancestorPath, 1);
    if (conflict.ourPath)
        removeStageEntry(index, *conflict.ourPath, 2);
    if (conflict.theirPath)
        removeStageEntry(index, *conflict.theirPath, 3);
    removeNameEntries(index, conflict);
}

// Removes the conflict touching the path, if any; returns whether there was one.
bool removeConflictTouching(const GCIndex& index, const QByteArray& path)
{
    // The conflict found may reach beyond the given path: asking for one side of a rename removes
    // the other sides as well.
    const std::optional<GCIndexConflict> conflict = index.conflictAtPath(path);
    if (!conflict)
        return false;
    removeConflict(index.handle(), *conflict);
    return true;
}

// The conflict goes first so that the path does not end up as a file and a conflict at once.
// libgit2 copies the entry with its path, so a caller may pass one built on the stack.
void addEntry(const GCIndex& index, const git_index_entry& entry)
{
    removeConflictTouching(index, QByteArray(entry.path));
    GCCheck(git_index_add(index.handle(), &entry));
}

// Copies into the target instead of swapping handles, because the target is the one tied to the
// index file. The loop over the entries covers all stages, so conflicts come along; their name
// entries need the second loop.
void replaceContent(git_index* target, git_index* source)
{
    GCCheck(git_index_clear(target));
    GCCheck(git_index_name_clear(target));
    const size_t count = git_index_entrycount(source);
    for (size_t position = 0; position < count; ++position)
        GCCheck(git_index_add(target, git_index_get_byindex(source, position)));
    const size_t nameCount = git_index_name_entrycount(source);
    for (size_t position = 0; position < nameCount; ++position) {
        const git_index_name_entry* name = git_index_name_get_byindex(source, position);
        GCCheck(git_index_name_add(target, name->ancestor, name->ours, name->theirs));
    }
}

// Paths read from the working directory must stay inside it.
void checkRelativePath(const QByteArray& path)
{
    checkedPath(path);
    if (path.startsWith('/'))
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a relative path.").arg(displayPath(path)));
    // Splitting "a//b" or "a/" gives an empty component, and "src/../x" gives "..", so these are
    // refused along with any path through ".git".
    for (const QByteArray& component : path.split('/')) {
        if (component.isEmpty() || component == "." || component == ".." || component == ".git")
            throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a valid path.").arg(displayPath(path)));
    }
}

}

// Opens an index object separate from the one the repository handle keeps, so edits to it stay
// unseen there until written. The `false` marks it as not in memory, which makes
// writeRepositoryIndex write it directly.
GCIndex GCRepository::readRepositoryIndex() const
{
    const QByteArray path = QByteArray(git_repository_path(handle())) + "index";
    git_index* index = nullptr;
    GCCheck(git_index_open(&index, path.constData()));
    return GCIndex(m_handle, sharedIndex(index), false);
}

GCIndex GCRepository::keptRepositoryIndex() const
{
    git_index* index = nullptr;
    // Gives the index cached in the repository handle with one more reference, which the shared
    // pointer releases. Every caller gets the same object, so a change made by one is seen by the
    // others.
    GCCheck(git_repository_index(&index, handle()));
    const std::shared_ptr<git_index> kept = sharedIndex(index);
    // Read again when the file changed; a removed file empties it, as a fresh read would.
    struct stat status;
    // The last argument is `force`: 0 reads only a file that changed since the last read, while 1
    // with no file there clears the entries.
    GCCheck(git_index_read(index, ::stat(git_index_path(index), &status) == 0 ? 0 : 1));
    return GCIndex(m_handle, kept, false);
}

// Runs the change on the kept index and writes it at once. The callback may throw to abandon the
// update.
void GCRepository::updateRepositoryIndex(const std::function<void(const GCIndex& index)>& change) const
{
    const GCIndex index = keptRepositoryIndex();
    try {
        change(index);
        // Comes before the index is written, as in writeRepositoryIndex, and before the tree is
        // written in writeTreeFromIndex; keep that order.
        GCWriteWorkingDirectoryObjects(handle(), index.handle());
        GCCheck(git_index_write(index.handle()));
    } catch (...) {
        // The kept index outlives this call, so a half-made change must not stay in it for the
        // next caller. The forced read drops it even when the file did not change, and its result
        // is ignored so that the first error is the one reported.
        git_index_read(index.handle(), 1);
        throw;
    }
}

// Starts from the index file but is marked as in memory, so writeRepositoryIndex copies its
// content into the kept index instead of writing through this object.
GCIndex GCRepository::readRepositoryIndexInMemory() const
{
    const QByteArray path = QByteArray(git_repository_path(handle())) + "index";
    git_index* rawIndex = nullptr;
    GCCheck(git_index_open(&rawIndex, path.constData()));
    const std::shared_ptr<git_index> index = sharedIndex(rawIndex);
    // Name entries only make sense beside conflicts. With none left, those still in the file are
    // leftovers and are dropped.
    if (git_index_has_conflicts(rawIndex) == 0)
        GCCheck(git_index_name_clear(rawIndex));
    return GCIndex(m_handle, index, true);
}

void GCRepository::writeRepositoryIndex(const GCIndex& index) const
{
    // An index tied to the file is written as it is. Unlike the path below, a failure here does
    // not read it back.
    if (!index.isInMemory()) {
        GCWriteWorkingDirectoryObjects(handle(), index.handle());
        GCCheck(git_index_write(index.handle()));
        return;
    }
    // Replaces everything in the repository's index, whatever it held; if a step fails,
    // updateRepositoryIndex restores the kept index from the file.
    updateRepositoryIndex([&](const GCIndex& repositoryIndex) { replaceContent(repositoryIndex.handle(), index.handle()); });
}

GCIndex GCRepository::createInMemoryIndex() const
{
    // This index has no file behind it, so git_index_write cannot be used on it.
    git_index* index = nullptr;
    GCCheck(git_index_new(&index));
    return GCIndex(m_handle, sharedIndex(index), true);
}

GCIndex GCRepository::createInMemoryIndexFromTree(const QString& treeSHA1) const
{
    GCIndex index = createInMemoryIndex();
    resetIndexToTree(index, treeSHA1);
    return index;
}

// Replaces all entries of the given index, conflicts included. Nothing is written to disk here.
void GCRepository::resetIndexToTree(const GCIndex& index, const QString& treeSHA1) const
{
    const GCTreeHandle tree = lookupTree(handle(), GCOIDFromString(treeSHA1));
    GCCheck(git_index_read_tree(index.handle(), tree.get()));
    // A tree has no conflicts, so name entries from the earlier content would refer to sides that
    // are gone.
    GCCheck(git_index_name_clear(index.handle()));
}

void GCRepository::clearIndex(const GCIndex& index) const
{
    GCCheck(git_index_clear(index.handle()));
    GCCheck(git_index_name_clear(index.handle()));
}

QString GCRepository::writeTreeFromIndex(const GCIndex& index) const
{
    git_oid oid;
    GCWriteWorkingDirectoryObjects(handle(), index.handle());
    // The repository is named explicitly because an index made in memory belongs to none. An index
    // with conflicts cannot become a tree, and the call then fails.
    GCCheck(git_index_write_tree_to(&oid, index.handle(), handle()));
    return GCOIDToString(oid);
}

void GCRepository::copyFile(const QByteArray& path, const GCIndex& fromIndex, const GCIndex& toIndex) const
{
    checkedPath(path);
    // Looks at stage 0 only, so a path in conflict is reported as not found; copyConflict handles
    // those.
    const git_index_entry* entry = git_index_get_bypath(fromIndex.handle(), path.constData(), 0);
    if (!entry)
        throw notFound(QStringLiteral("“%1” is not a file of the index.").arg(displayPath(path)));
    addEntry(toIndex, *entry);
}

void GCRepository::copyConflict(const QByteArray& path, const GCIndex& fromIndex, const GCIndex& toIndex) const
{
    checkedPath(path);
    const std::optional<GCIndexConflict> conflict = fromIndex.conflictAtPath(path);
    if (!conflict)
        throw notFound(QStringLiteral("“%1” has no conflict in the index.").arg(displayPath(path)));

    git_index* source = fromIndex.handle();
    git_index* target = toIndex.handle();
    // These point into the source index and are null for a side that does not exist, as when one
    // branch deleted the file. Each side is looked up at its own path.
    const git_index_entry* sides[3] = {
        conflict->ancestorPath ? git_index_get_bypath(source, conflict->ancestorPath->constData(), 1) : nullptr,
        conflict->ourPath ? git_index_get_bypath(source, conflict->ourPath->constData(), 2) : nullptr,
        conflict->theirPath ? git_index_get_bypath(source, conflict->theirPath->constData(), 3) : nullptr};
    // Clears the target at every path the conflict uses, both of conflicts and of a plain file.
    // With ancestor a, ours b and theirs a, path a is visited twice; the second visit finds
    // nothing and does no harm.
    for (const auto& sidePath : {conflict->ancestorPath, conflict->ourPath, conflict->theirPath}) {
        if (!sidePath)
            continue;
        removeConflictTouching(toIndex, *sidePath);
        removeStageEntry(target, *sidePath, 0);
    }
    GCCheck(git_index_conflict_add(target, sides[0], sides[1], sides[2]));
    // Adding the conflict writes the stage entries alone, so the record that ties differently
    // named sides together has to be added separately.
    if (conflict->isRenameConflict()) {
        auto pointer = [](const std::optional<QByteArray>& sidePath) { return sidePath ? sidePath->constData() : nullptr; };
        GCCheck(git_index_name_add(target, pointer(conflict->ancestorPath), pointer(conflict->ourPath), pointer(conflict->theirPath)));
    }
}

// Makes the target agree with the source at this path, whether the source has a conflict, a file
// or nothing there. The conflict is tested first and is copied with all its sides, so other paths
// may change too.
void GCRepository::syncEntry(const QByteArray& path, const GCIndex& fromIndex, const GCIndex& toIndex) const
{
    checkedPath(path);
    if (fromIndex.conflictAtPath(path)) {
        copyConflict(path, fromIndex, toIndex);
        return;
    }
    if (const git_index_entry* entry = git_index_get_bypath(fromIndex.handle(), path.constData(), 0)) {
        addEntry(toIndex, *entry);
        return;
    }
    // The source has nothing at the path, so the target loses its conflict or file; a path missing
    // from both is no error.
    removeConflictTouching(toIndex, path);
    removeStageEntry(toIndex.handle(), path, 0);
}

void GCRepository::addFileInWorkingDirectory(const QByteArray& path, const GCIndex& index) const
{
    // Stricter than the check other methods make, since the path is joined to the working
    // directory and read from disk.
    checkRelativePath(path);
    const char* workingDirectory = git_repository_workdir(handle());
    if (!workingDirectory)
        throw GCError(GIT_EBAREREPO, QStringLiteral("The repository has no working directory."));
    const QByteArray fullPath = QByteArray(workingDirectory) + path;

    struct stat status;
    // Looks at a link itself, not at what it points to, so a dangling link can be added too.
    if (lstat(fullPath.constData(), &status) != 0)
        throw notFound(QStringLiteral("“%1” does not exist in the working directory.").arg(displayPath(path)));

    git_index_entry entry = {};
    entry.path = path.constData();
    if (S_ISLNK(status.st_mode)) {
        // Some file systems report a size of 0 for links, hence the fallback of 4096. readlink
        // adds no NUL, so only the `length` bytes it returned go into the blob, which holds the
        // link's target text.
        QByteArray target(status.st_size > 0 ? status.st_size : 4096, '\0');
        const ssize_t length = readlink(fullPath.constData(), target.data(), target.size());
        if (length < 0)
            throw GCError(GIT_ERROR, QStringLiteral("Could not read the link “%1”.").arg(displayPath(path)));
        GCCheck(git_blob_create_from_buffer(&entry.id, handle(), target.constData(), size_t(length)));
        entry.mode = GIT_FILEMODE_LINK;
    } else if (S_ISREG(status.st_mode)) {
        // Goes through the working directory path rather than raw bytes so that libgit2 applies
        // the filters set for it, such as line ending conversion.
        GCCheck(git_blob_create_from_workdir(&entry.id, handle(), path.constData()));
        // Git records just one executable bit, taken from the owner's permission.
        entry.mode = (status.st_mode & S_IXUSR) ? GIT_FILEMODE_BLOB_EXECUTABLE : GIT_FILEMODE_BLOB;
    } else {
        throw GCError(GIT_ERROR, QStringLiteral("“%1” is not a file.").arg(displayPath(path)));
    }
    // These values let Git tell later that a file is unchanged without reading it. They come from
    // before the content was read, so a file modified in between keeps its older times here.
    entry.ctime.seconds = int32_t(status.st_ctim.tv_sec);
    entry.ctime.nanoseconds = uint32_t(status.st_ctim.tv_nsec);
    entry.mtime.seconds = int32_t(status.st_mtim.tv_sec);
    entry.mtime.nanoseconds = uint32_t(status.st_mtim.tv_nsec);
    entry.dev = uint32_t(status.st_dev);
    entry.ino = uint32_t(status.st_ino);
    entry.uid = status.st_uid;
    entry.gid = status.st_gid;
    // The index has 32 bits for the size, so larger ones wrap: 5,000,000,000 bytes are recorded as
    // 705,032,704.
    entry.file_size = uint32_t(status.st_size);
    addEntry(index, entry);
}

void GCRepository::addFileEntry(const GCIndexFile& file, const GCIndex& index) const
{
    // Must stay alive until addEntry returns, because the entry only points to its bytes.
    const QByteArray path = checkedPath(file.path);
    git_index_entry entry = {};
    entry.path = path.constData();
    entry.mode = GCGitModeFromFileMode(file.mode);
    entry.id = GCOIDFromString(file.SHA1);
    entry.ctime.seconds = file.statData.ctimeSeconds;
    entry.ctime.nanoseconds = file.statData.ctimeNanoseconds;
    entry.mtime.seconds = file.statData.mtimeSeconds;
    entry.mtime.nanoseconds = file.statData.mtimeNanoseconds;
    entry.dev = file.statData.device;
    entry.ino = file.statData.inode;
    entry.uid = file.statData.uid;
    entry.gid = file.statData.gid;
    entry.file_size = file.statData.fileSize;
    addEntry(index, entry);
}

void GCRepository::clearConflictForFile(const QByteArray& path, const GCIndex& index, const std::optional<GCIndexFile>& resolution) const
{
    checkedPath(path);
    // Removes the conflict at all its paths. Without a resolution the path then has no entry at
    // all, which resolves the conflict as a deletion.
    if (!removeConflictTouching(index, path))
        throw notFound(QStringLiteral("“%1” has no conflict in the index.").arg(displayPath(path)));
    if (resolution)
        addFileEntry(*resolution, index);
}

void GCRepository::removeEntry(const QByteArray& path, const GCIndex& index, bool failIfMissing) const
{
    checkedPath(path);
    // Both kinds of entry are removed, and absence is judged only afterwards: the error is thrown
    // when neither existed and the caller asked for it.
    const bool hadConflict = removeConflictTouching(index, path);
    const bool hadFile = git_index_get_bypath(index.handle(), path.constData(), 0) != nullptr;
    if (hadFile)
        removeStageEntry(index.handle(), path, 0);
    if (!hadConflict && !hadFile && failIfMissing)
        throw notFound(QStringLiteral("“%1” is not in the index.").arg(displayPath(path)));
}

QByteArray GCRepository::readContentsForFile(const QByteArray& path, const GCIndex& index) const
{
    checkedPath(path);
    // Stage 0 only: a conflict has up to three contents, so a conflicted path is reported as not
    // found.
    const git_index_entry* entry = git_index_get_bypath(index.handle(), path.constData(), 0);
    if (!entry)
        throw notFound(QStringLiteral("“%1” is not a file of the index.").arg(displayPath(path)));
    git_blob* blob = nullptr;
    GCCheck(git_blob_lookup(&blob, handle(), &entry->id));
    const GCBlobHandle owned(blob);
    // Copies the bytes, so the result outlives the blob that `owned` frees on return. They are the
    // stored bytes, with no filters applied.
    return QByteArray(static_cast<const char*>(git_blob_rawcontent(blob)), qsizetype(git_blob_rawsize(blob)));
}

QByteArray GCRepository::exportBlobWithSHA1(const QString& SHA1) const
{
    const git_oid oid = GCOIDFromString(SHA1);
    git_blob* blob = nullptr;
    // Looks the object up as a blob, so the name of a commit or a tree fails here.
    GCCheck(git_blob_lookup(&blob, handle(), &oid));
    const GCBlobHandle owned(blob);
    return QByteArray(static_cast<const char*>(git_blob_rawcontent(blob)), qsizetype(git_blob_rawsize(blob)));
}

// Asks the object database for the header alone, so the content is not copied out just to learn
// its length.
qint64 GCRepository::sizeOfBlobWithSHA1(const QString& SHA1) const
{
    const git_oid oid = GCOIDFromString(SHA1);
    git_odb* odb = nullptr;
    GCCheck(git_repository_odb(&odb, handle()));
    const std::unique_ptr<git_odb, decltype(&git_odb_free)> ownedDatabase(odb, git_odb_free);
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    GCCheck(git_odb_read_header(&size, &type, odb, &oid));
    // A header can be read for any kind of object, so commits, trees and tags have to be turned
    // away here.
    if (type != GIT_OBJECT_BLOB)
        throw GCError(GCErrorCodeNotFound, QStringLiteral("The object %1 is not a blob.").arg(SHA1));
    return qint64(size);
}

// Stores the bytes unfiltered, in the object database and not in any index; an entry must still be
// added for a file to use them.
QString GCRepository::createBlobWithData(const QByteArray& data) const
{
    git_oid oid;
    GCCheck(git_blob_create_from_buffer(&oid, handle(), data.constData(), size_t(data.size())));
    return GCOIDToString(oid);
}
