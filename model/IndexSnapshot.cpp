/*
 * Compares index snapshots and works out which working-directory paths a change of index touches.
 * The comparisons turn each index into a set of values, through an optional filter, and compare
 * the sets. The path calculation first sorts the new index's conflicts into plain ones and others,
 * then takes the changed files between both indexes, and finally corrects those lists with set
 * operations whose order decides which rule wins.
 */
#include "model/IndexSnapshot.h"

#include "model/IndexConflictChunk.h"
#include "model/IndexFileInfo.h"

#include <QSet>

#include <algorithm>
#include <unordered_set>

namespace {

std::unordered_set<IndexFileInfo> fileSet(const GCIndex& index, const IndexEntryFilter& filter = {})
{
    std::unordered_set<IndexFileInfo> files;
    files.reserve(index.entryCount());
    index.enumerateFilesUsingBlock([&](const GCIndexFile& file, bool&) {
        // An empty filter lets every entry through. It must be tested first, because calling an
        // empty std::function throws.
        if (!filter || filter(file.path, false, file.mode == GCFileMode::commit))
            files.insert(IndexFileInfo::fromFile(file));
    });
    return files;
}

std::unordered_set<IndexConflictChunk> conflictSet(const GCIndex& index, const IndexEntryFilter& filter = {})
{
    std::unordered_set<IndexConflictChunk> conflicts;
    index.enumerateConflictsUsingBlock([&](const GCIndexConflict& conflict, bool&) {
        if (!filter || filter(conflict.path, true, false))
            conflicts.insert(IndexConflictChunk(conflict));
    });
    return conflicts;
}

QList<QByteArray> sortedList(const QSet<QByteArray>& paths)
{
    QList<QByteArray> list(paths.begin(), paths.end());
    std::sort(list.begin(), list.end());
    return list;
}

}

bool hasSameFiles(const GCIndex& index, const GCIndex& other, const IndexEntryFilter& filter)
{
    // This comes before any entry is read, so even two empty indexes differ when just one is in
    // memory.
    if (index.isInMemory() != other.isInMemory())
        return false;
    return fileSet(index, filter) == fileSet(other, filter);
}

bool hasSameConflicts(const GCIndex& index, const GCIndex& other, const IndexEntryFilter& filter)
{
    if (index.isInMemory() != other.isInMemory())
        return false;
    return conflictSet(index, filter) == conflictSet(other, filter);
}

void changedPathsBetweenIndexes(const std::optional<GCIndex>& oldIndex, const GCIndex& newIndex,
    QList<QByteArray>* pathsToWrite, QList<QByteArray>* pathsToDelete, QList<QByteArray>* otherConflictPaths)
{
    // Conflicts walked in path order, each distinct conflict once.
    QSet<QByteArray> plainConflictPaths;
    QList<QByteArray> otherConflicts;
    std::unordered_set<IndexConflictChunk> seen;
    newIndex.enumerateConflictsUsingBlock([&](const GCIndexConflict& conflict, bool&) {
        // Repeats are recognised by all fields, not by path alone: two conflicts on one path with
        // different SHA-1s are both handled.
        if (!seen.insert(IndexConflictChunk(conflict)).second)
            return;
        if (conflict.ancestorPath && conflict.ourPath && conflict.theirPath && *conflict.ancestorPath == *conflict.ourPath
            && *conflict.ourPath == *conflict.theirPath) {
            plainConflictPaths.insert(*conflict.ancestorPath);
            return;
        }
        // With ancestor and our side at "a" and their side absent, "a" is appended twice. The list
        // handed to the caller keeps such repeats and the order of the walk, unlike the two sorted
        // lists.
        for (const auto* side : {&conflict.ancestorPath, &conflict.ourPath, &conflict.theirPath}) {
            if (*side)
                otherConflicts.append(**side);
        }
    });
    QSet<QByteArray> leftAlone(otherConflicts.begin(), otherConflicts.end());

    // One walk over both indexes' entries, in path order; a submodule's folder is never written or deleted.
    QList<QByteArray> written;
    QList<QByteArray> deleted;
    GCChangedFilesBetweenIndexes(oldIndex ? &*oldIndex : nullptr, newIndex, &written, &deleted);
    QSet<QByteArray> toWrite(written.begin(), written.end());
    QSet<QByteArray> toDelete(deleted.begin(), deleted.end());
    if (oldIndex) {
        for (const QList<QByteArray>* paths : {&written, &deleted}) {
            for (const QByteArray& path : *paths) {
                // Just the changed paths are looked up in the old index. A path that was a
                // submodule there is left alone even if the new index holds an ordinary file at
                // it.
                const std::optional<GCIndexFile> file = oldIndex->fileAtPath(path);
                if (file && file->mode == GCFileMode::commit)
                    leftAlone.insert(path);
            }
        }
    }

    // Plain conflicts are added before leftAlone is subtracted, so leftAlone wins: a path that is
    // a plain conflict in one entry and a side of another conflict is not written. Taking plain
    // conflicts out of the deletions keeps a path from being both written and deleted.
    toWrite.unite(plainConflictPaths);
    toWrite.subtract(leftAlone);
    toDelete.subtract(plainConflictPaths);
    toDelete.subtract(leftAlone);

    if (pathsToWrite)
        *pathsToWrite = sortedList(toWrite);
    if (pathsToDelete)
        *pathsToDelete = sortedList(toDelete);
    if (otherConflictPaths)
        *otherConflictPaths = otherConflicts;
}
