#pragma once

#include "gitkit/GCIndex.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

/// Chooses the entries that take part in a comparison: the entry's path (a conflict's canonical path),
/// whether it is a conflict, and whether it is a submodule entry (always false for conflicts).
using IndexEntryFilter = std::function<bool(const QByteArray& path, bool isConflict, bool isSubmodule)>;

/// Whether two snapshots hold the same file entries (order and repeats aside). A snapshot in memory never
/// equals one that is not.
bool hasSameFiles(const GCIndex& index, const GCIndex& other, const IndexEntryFilter& filter = {});
/// The same for conflict entries.
bool hasSameConflicts(const GCIndex& index, const GCIndex& other, const IndexEntryFilter& filter = {});

/// The paths that writing `newIndex` over `oldIndex` in the working directory must touch: the paths to
/// write, the paths to delete, and the conflict paths that neither list names. Submodule entries of the
/// old index are left alone; a conflict whose three sides share one path is written. A null list is skipped.
void changedPathsBetweenIndexes(const std::optional<GCIndex>& oldIndex, const GCIndex& newIndex,
    QList<QByteArray>* pathsToWrite, QList<QByteArray>* pathsToDelete, QList<QByteArray>* otherConflictPaths);
