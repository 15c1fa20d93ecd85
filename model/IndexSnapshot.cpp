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
    const std::unordered_set<IndexFileInfo> oldFiles = oldIndex ? fileSet(*oldIndex) : std::unordered_set<IndexFileInfo>();
    const std::unordered_set<IndexFileInfo> newFiles = fileSet(newIndex);

    // Conflicts walked in path order, each distinct conflict once.
    QSet<QByteArray> plainConflictPaths;
    QList<QByteArray> otherConflicts;
    std::unordered_set<IndexConflictChunk> seen;
    newIndex.enumerateConflictsUsingBlock([&](const GCIndexConflict& conflict, bool&) {
        if (!seen.insert(IndexConflictChunk(conflict)).second)
            return;
        if (conflict.ancestorPath && conflict.ourPath && conflict.theirPath && *conflict.ancestorPath == *conflict.ourPath
            && *conflict.ourPath == *conflict.theirPath) {
            plainConflictPaths.insert(*conflict.ancestorPath);
            return;
        }
        for (const auto* side : {&conflict.ancestorPath, &conflict.ourPath, &conflict.theirPath}) {
            if (*side)
                otherConflicts.append(**side);
        }
    });
    const QSet<QByteArray> otherConflictSet(otherConflicts.begin(), otherConflicts.end());

    QSet<QByteArray> submodulePaths;
    QSet<QByteArray> oldPaths;
    for (const IndexFileInfo& file : oldFiles) {
        oldPaths.insert(file.path);
        if (file.mode == GCFileMode::commit)
            submodulePaths.insert(file.path);
    }
    QSet<QByteArray> newPaths;
    QSet<QByteArray> toWrite;
    for (const IndexFileInfo& file : newFiles) {
        newPaths.insert(file.path);
        if (!oldFiles.count(file))
            toWrite.insert(file.path);
    }
    toWrite.unite(plainConflictPaths);
    toWrite.subtract(otherConflictSet);
    toWrite.subtract(submodulePaths);

    QSet<QByteArray> toDelete = oldPaths;
    toDelete.subtract(newPaths);
    toDelete.subtract(plainConflictPaths);
    toDelete.subtract(otherConflictSet);
    toDelete.subtract(submodulePaths);

    if (pathsToWrite)
        *pathsToWrite = sortedList(toWrite);
    if (pathsToDelete)
        *pathsToDelete = sortedList(toDelete);
    if (otherConflictPaths)
        *otherConflictPaths = otherConflicts;
}
