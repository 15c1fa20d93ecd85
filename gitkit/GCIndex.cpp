/*
 * Turns the entries of a libgit2 index into plain values: files at stage 0 become GCIndexFile, and
 * the sides at stages 1 to 3 are joined into GCIndexConflict. These values hold their own copies
 * of paths and object names, so they stay usable after the index changes. A lookup of one path
 * asks libgit2 directly, except that conflicts go through collectConflicts once the index has
 * rename records. The comparisons between two indexes work on borrowed entries instead, so both
 * indexes must stay alive and unchanged while they run.
 */
#include "gitkit/GCIndex.h"

#include "gitkit/GCMergeSupport.h"
#include "runtime/BackgroundRelease.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace gcmerge;

namespace {

GCIndexFile fileFromEntry(const git_index_entry& entry)
{
    GCIndexFile file;
    file.path = QByteArray(entry.path);
    file.mode = GCFileModeFromGitMode(entry.mode);
    file.SHA1 = GCOIDToString(entry.id);
    // Values are matched to fields by position, so this order must follow GCIndexStatData: change
    // time before modification time.
    file.statData = {entry.ctime.seconds, entry.ctime.nanoseconds, entry.mtime.seconds, entry.mtime.nanoseconds,
                     entry.dev, entry.ino, entry.uid, entry.gid, entry.file_size};
    return file;
}

// At least one side must be given: with three nulls the fallback for the path would read an empty
// optional. A null side leaves its optionals empty and its mode unreadable.
GCIndexConflict conflictFromEntries(const git_index_entry* ancestor, const git_index_entry* ours, const git_index_entry* theirs)
{
    GCIndexConflict conflict;
    if (ancestor) {
        conflict.ancestorPath = QByteArray(ancestor->path);
        conflict.ancestorBlobSHA1 = GCOIDToString(ancestor->id);
        conflict.ancestorFileMode = GCFileModeFromGitMode(ancestor->mode);
    }
    if (ours) {
        conflict.ourPath = QByteArray(ours->path);
        conflict.ourBlobSHA1 = GCOIDToString(ours->id);
        conflict.ourFileMode = GCFileModeFromGitMode(ours->mode);
    }
    if (theirs) {
        conflict.theirPath = QByteArray(theirs->path);
        conflict.theirBlobSHA1 = GCOIDToString(theirs->id);
        conflict.theirFileMode = GCFileModeFromGitMode(theirs->mode);
    }
    conflict.path = conflict.ourPath ? *conflict.ourPath : conflict.theirPath ? *conflict.theirPath : *conflict.ancestorPath;
    // A side that stands alone, such as ours without ancestor and theirs, matches no case and
    // keeps the status none.
    if (ancestor && ours && theirs)
        conflict.status = GCIndexConflictStatus::bothModified;
    else if (!ancestor && ours && theirs)
        conflict.status = GCIndexConflictStatus::bothAdded;
    else if (ancestor && !ours && theirs)
        conflict.status = GCIndexConflictStatus::deletedByUs;
    else if (ancestor && ours && !theirs)
        conflict.status = GCIndexConflictStatus::deletedByThem;
    return conflict;
}

// The file entries (stage 0) of an index in path order, by byte.
std::vector<const git_index_entry*> sortedFileEntries(git_index* index)
{
    // The pointers belong to the index and hold until it is changed or freed.
    std::vector<const git_index_entry*> entries;
    const size_t count = git_index_entrycount(index);
    entries.reserve(count);
    for (size_t position = 0; position < count; ++position) {
        const git_index_entry* entry = git_index_get_byindex(index, position);
        if (entry && git_index_entry_stage(entry) == 0)
            entries.push_back(entry);
    }
    // An index that ignores case keeps another order.
    const auto byPath = [](const git_index_entry* one, const git_index_entry* other) { return std::strcmp(one->path, other->path) < 0; };
    // The check takes one pass, so an index already in byte order is not sorted again.
    if (!std::is_sorted(entries.begin(), entries.end(), byPath))
        std::sort(entries.begin(), entries.end(), byPath);
    return entries;
}

// A rename record has a null path for a side it lacks, which gives no entry here. Stage 1 is the
// ancestor, 2 ours and 3 theirs.
const git_index_entry* stageEntry(git_index* index, const char* path, int stage)
{
    return path ? git_index_get_bypath(index, path, stage) : nullptr;
}

// Conflicts come from libgit2's conflict iterator, which groups the sides by path; the name entries that a
// merge leaves for renames tie sides at different paths into one conflict.
QList<GCIndexConflict> collectConflicts(git_index* index)
{
    QList<GCIndexConflict> result;
    // The path and stage of each side already reported through a rename record, so that neither a
    // later record nor the iterator below reports it again.
    QSet<QPair<QByteArray, int>> paired;
    const size_t nameCount = git_index_name_entrycount(index);
    for (size_t position = 0; position < nameCount; ++position) {
        const git_index_name_entry* name = git_index_name_get_byindex(index, position);
        // A record with ancestor "a", ours "b" and theirs "a" takes stage 1 at "a", stage 2 at "b"
        // and stage 3 at "a" into one conflict. The iterator later meets "a" and "b" separately,
        // finds their sides paired and skips both.
        const git_index_entry* sides[3] = {stageEntry(index, name->ancestor, 1), stageEntry(index, name->ours, 2),
                                           stageEntry(index, name->theirs, 3)};
        for (int stage = 0; stage < 3; ++stage) {
            if (sides[stage] && paired.contains({QByteArray(sides[stage]->path), stage + 1}))
                sides[stage] = nullptr;
        }
        // Either the record's entries are gone from the index or earlier records took them;
        // conflictFromEntries needs one side at least.
        if (!sides[0] && !sides[1] && !sides[2])
            continue;
        for (int stage = 0; stage < 3; ++stage) {
            if (sides[stage])
                paired.insert({QByteArray(sides[stage]->path), stage + 1});
        }
        result.append(conflictFromEntries(sides[0], sides[1], sides[2]));
    }

    git_index_conflict_iterator* rawIterator = nullptr;
    GCCheck(git_index_conflict_iterator_new(&rawIterator, index));
    const ConflictIteratorPointer iterator(rawIterator);
    const git_index_entry* sides[3] = {};
    int status = 0;
    while ((status = git_index_conflict_next(&sides[0], &sides[1], &sides[2], iterator.get())) == 0) {
        // Without rename records nothing is paired, and the lookups with their copies of paths are
        // saved.
        if (!paired.isEmpty()) {
            for (int stage = 0; stage < 3; ++stage) {
                if (sides[stage] && paired.contains({QByteArray(sides[stage]->path), stage + 1}))
                    sides[stage] = nullptr;
            }
            if (!sides[0] && !sides[1] && !sides[2])
                continue;
        }
        result.append(conflictFromEntries(sides[0], sides[1], sides[2]));
    }
    // Any nonzero status ends the loop; GIT_ITEROVER is the regular end, the others are errors.
    if (status != GIT_ITEROVER)
        GCCheck(status);
    // Conflicts from rename records were appended first, so the list must be sorted by path as a
    // whole. Being stable, the sort keeps them ahead of iterator conflicts with an equal path.
    std::stable_sort(result.begin(), result.end(), [](const GCIndexConflict& a, const GCIndexConflict& b) { return a.path < b.path; });
    return result;
}

}

bool GCIndexFileStamp::hasChecksum() const
{
    // Zeroes mean no checksum: the array starts that way, and read() resets it to that when the
    // bytes cannot be read in full.
    return std::any_of(checksum.begin(), checksum.end(), [](unsigned char byte) { return byte != 0; });
}

// Stat data and checksum come from one open descriptor, so both describe the same file even when
// another is renamed over the path in between.
std::optional<GCIndexFileStamp> GCIndexFileStamp::read(const QByteArray& path)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    GCIndexFileStamp stamp;
    struct stat status;
    bool read = ::fstat(descriptor, &status) == 0;
    if (read) {
        // Modification time comes first here, unlike in GCIndexStatData. Stamps are compared as a
        // whole, so what counts is that the order is the same for all of them.
        stamp.statData = {status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_ctim.tv_sec, status.st_ctim.tv_nsec,
            static_cast<std::int64_t>(status.st_ino), static_cast<std::int64_t>(status.st_dev),
            static_cast<std::int64_t>(status.st_size)};
        // A file too short for a checksum has none; reading it fails later, where its error is told.
        const auto size = static_cast<std::int64_t>(stamp.checksum.size());
        // The checksum is the last 20 bytes: for a file of 1000 bytes the read starts at offset
        // 980. A short read would leave part of a checksum, so it is cleared.
        if (status.st_size >= size
            && ::pread(descriptor, stamp.checksum.data(), stamp.checksum.size(), status.st_size - size) != size)
            stamp.checksum = {};
    }
    ::close(descriptor);
    // Only a failed fstat gives no stamp at all; a checksum that could not be read still leaves
    // the stat data to compare.
    if (!read)
        return std::nullopt;
    return stamp;
}

bool GCIndexConflict::isRenameConflict() const
{
    // Holds the last side seen. Comparing neighbours is enough, since the first difference
    // returns: ancestor "a", ours missing and theirs "b" compares "b" with "a" and gives true.
    const QByteArray* first = nullptr;
    for (const auto* side : {&ancestorPath, &ourPath, &theirPath}) {
        if (!*side)
            continue;
        if (first && **side != *first)
            return true;
        first = &**side;
    }
    return false;
}

bool GCIndexConflict::touchesPath(const QByteArray& otherPath) const
{
    // An empty optional equals no path, so missing sides need no check.
    return path == otherPath || ancestorPath == otherPath || ourPath == otherPath || theirPath == otherPath;
}

void GCFreeIndex(git_index* index)
{
    // The null check must come before the count, which reads the index. Null then goes to
    // git_index_free, which accepts it.
    if (index && git_index_entrycount(index) > largeForTheMainThread)
        releaseInBackground([index] { git_index_free(index); });
    else
        git_index_free(index);
}

GCIndex::GCIndex(std::shared_ptr<git_repository> repository, std::shared_ptr<git_index> index, bool inMemory)
    : m_repository(std::move(repository))
    , m_index(std::move(index))
    , m_inMemory(inMemory)
{
}

bool GCIndex::isEmpty() const
{
    // Conflict sides count too, so an index that holds nothing but conflicts is not empty.
    return git_index_entrycount(handle()) == 0;
}

bool GCIndex::hasConflicts() const
{
    return git_index_has_conflicts(handle()) == 1;
}

std::size_t GCIndex::entryCount() const
{
    return git_index_entrycount(handle());
}

std::optional<GCIndexFile> GCIndex::fileAtPath(const QByteArray& path) const
{
    // libgit2 takes a C string, which ends at the first zero byte: "a", zero, "b" would find the
    // entry of "a".
    if (path.isEmpty() || path.contains('\0'))
        return std::nullopt;
    const git_index_entry* entry = git_index_get_bypath(handle(), path.constData(), 0);
    if (!entry)
        return std::nullopt;
    return fileFromEntry(*entry);
}

std::optional<GCIndexConflict> GCIndex::conflictAtPath(const QByteArray& path) const
{
    if (path.isEmpty() || path.contains('\0'))
        return std::nullopt;
    git_index* index = handle();
    // Most indexes have no rename conflicts: then only the sides at the path itself can form the conflict.
    if (git_index_name_entrycount(index) == 0) {
        // With ancestor and theirs at the path but no ours, this gives deletedByUs without walking
        // the other conflicts.
        const git_index_entry* ancestor = git_index_get_bypath(index, path.constData(), 1);
        const git_index_entry* ours = git_index_get_bypath(index, path.constData(), 2);
        const git_index_entry* theirs = git_index_get_bypath(index, path.constData(), 3);
        if (!ancestor && !ours && !theirs)
            return std::nullopt;
        return conflictFromEntries(ancestor, ours, theirs);
    }
    // A rename conflict may be found by the path of any side, so the complete list is built for
    // each call. When several conflicts touch the path, the first in path order wins.
    for (const GCIndexConflict& conflict : collectConflicts(index)) {
        if (conflict.touchesPath(path))
            return conflict;
    }
    return std::nullopt;
}

void GCIndex::enumerateFilesUsingBlock(const std::function<void(const GCIndexFile& file, bool& stop)>& block) const
{
    git_index* index = handle();
    // The count is taken once, so the block must not add or remove entries of this index during
    // the walk.
    const size_t count = git_index_entrycount(index);
    bool stop = false;
    for (size_t position = 0; position < count && !stop; ++position) {
        const git_index_entry* entry = git_index_get_byindex(index, position);
        if (entry && git_index_entry_stage(entry) == 0)
            block(fileFromEntry(*entry), stop);
    }
}

void GCIndex::enumerateConflictsUsingBlock(const std::function<void(const GCIndexConflict& conflict, bool& stop)>& block) const
{
    bool stop = false;
    // The list is complete before the block first runs, so the block gets the conflicts as they
    // stood at the start.
    for (const GCIndexConflict& conflict : collectConflicts(handle())) {
        block(conflict, stop);
        if (stop)
            break;
    }
}

QList<GCIndexConflict> GCIndex::conflicts() const
{
    return collectConflicts(handle());
}

bool GCIndex::hasSameEntries(const GCIndex& other) const
{
    git_index* mine = handle();
    git_index* theirs = other.handle();
    if (mine == theirs)
        return true;
    const std::size_t count = git_index_entrycount(mine);
    // Equal counts make every position below valid in both indexes, so the entries need no null
    // check.
    if (count != git_index_entrycount(theirs) || git_index_name_entrycount(mine) != git_index_name_entrycount(theirs))
        return false;
    for (std::size_t position = 0; position < count; ++position) {
        const git_index_entry* a = git_index_get_byindex(mine, position);
        const git_index_entry* b = git_index_get_byindex(theirs, position);
        // Entries are compared by position, which relies on both indexes keeping the same order.
        // The path comes last, after the cheaper comparisons.
        if (a->mode != b->mode || git_index_entry_stage(a) != git_index_entry_stage(b) || !git_oid_equal(&a->id, &b->id)
            || std::strcmp(a->path, b->path) != 0)
            return false;
    }
    // Sides of a rename record may be null, which strcmp cannot take: two nulls are equal, a null
    // and a path are not.
    const auto same = [](const char* a, const char* b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); };
    for (std::size_t position = 0; position < git_index_name_entrycount(mine); ++position) {
        const git_index_name_entry* a = git_index_name_get_byindex(mine, position);
        const git_index_name_entry* b = git_index_name_get_byindex(theirs, position);
        if (!same(a->ancestor, b->ancestor) || !same(a->ours, b->ours) || !same(a->theirs, b->theirs))
            return false;
    }
    return true;
}

void GCIndex::prepareForConcurrentReads() const
{
    // Each of these sorts its list first when it is not sorted; sorted, they only read.
    git_index_get_byindex(handle(), 0);
    // The result is dropped, and is null when there are no records; the call matters for its
    // sorting alone.
    git_index_name_get_byindex(handle(), 0);
}

GCIndex GCIndex::inMemoryEntryCopy() const
{
    git_index* rawCopy = nullptr;
    GCCheck(git_index_new(&rawCopy));
    // Owned from here on, so the half-filled copy is freed however the function ends.
    const std::shared_ptr<git_index> copy(rawCopy, GCFreeIndex);
    git_index* source = handle();
    const size_t count = git_index_entrycount(source);
    // git_index_add copies the entry with its stage, so conflict sides stay conflict sides.
    for (size_t position = 0; position < count; ++position)
        GCCheck(git_index_add(rawCopy, git_index_get_byindex(source, position)));
    return GCIndex(m_repository, copy, true);
}

// Walks both sorted lists side by side, once. With old files a, b, d and new files b, c: a is
// passed on the way to b and is removed, b is compared, c meets the later d and is added, and d is
// left over and removed.
void GCChangedFilesBetweenIndexes(const GCIndex* oldIndex, const GCIndex& newIndex, QList<QByteArray>* addedOrChanged,
    QList<QByteArray>* removed, QList<QByteArray>* unchanged)
{
    const std::vector<const git_index_entry*> oldFiles =
        oldIndex ? sortedFileEntries(oldIndex->handle()) : std::vector<const git_index_entry*>();
    const std::vector<const git_index_entry*> newFiles = sortedFileEntries(newIndex.handle());
    // Modes are compared after conversion, so raw modes that convert to the same GCFileMode are no
    // change here, whereas hasSameEntries compares them raw.
    const auto sameFile = [](const git_index_entry& one, const git_index_entry& other) {
        return GCFileModeFromGitMode(one.mode) == GCFileModeFromGitMode(other.mode) && git_oid_equal(&one.id, &other.id);
    };
    auto oldFile = oldFiles.begin();
    for (const git_index_entry* file : newFiles) {
        // Stays 0 when the old files have run out, which is why the test below checks for the end
        // before it trusts the order.
        int order = 0;
        while (oldFile != oldFiles.end() && (order = std::strcmp((*oldFile)->path, file->path)) < 0) {
            if (removed)
                removed->append(QByteArray((*oldFile)->path));
            ++oldFile;
        }
        if (oldFile != oldFiles.end() && order == 0) {
            // A null list drops the path, but the old file must still be stepped over, or it would
            // be met again as removed.
            QList<QByteArray>* list = sameFile(**oldFile, *file) ? unchanged : addedOrChanged;
            if (list)
                list->append(QByteArray(file->path));
            ++oldFile;
        } else if (addedOrChanged) {
            addedOrChanged->append(QByteArray(file->path));
        }
    }
    // Old files that sort after the last new one were not reached above.
    for (; oldFile != oldFiles.end() && removed; ++oldFile)
        removed->append(QByteArray((*oldFile)->path));
}
