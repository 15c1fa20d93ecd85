#pragma once

#include "gitkit/GCIndex.h"
#include "gitkit/GCWorkingDirectoryScan.h"

#include <QByteArray>
#include <QList>
#include <QSet>

/// The paths that one write of the working directory touches, as the caller's diff of the two indexes gave them.
struct GCWorkingDirectoryChanges {
    QList<QByteArray> pathsToWrite;
    QList<QByteArray> pathsToDelete;
    /// Conflict paths that neither list names; their files are written from the conflict's sides.
    QList<QByteArray> otherConflictPaths;
};

/// Writes the working directory from `workingDirectory` and then the repository's index from `stage`, holding
/// "index.lock" throughout. Paths are untrusted: "..", ".git", absolute paths and paths that lead through a
/// symbolic link (on disk or made by this write) are refused, and so is a target holding a path both as a file
/// and as a folder. A file is overwritten or deleted only when it is still what `snapshot` recorded, and a file
/// the repository's index does not track only when its path is among `capturedPaths` (the caller kept its
/// content). Every check runs before the first change, so a refused write changes nothing.
void writeWorkingDirectoryAndStage(git_repository* repository, const GCWorkingDirectoryScan& snapshot,
    const GCIndex& workingDirectory, const GCIndex& stage, const GCWorkingDirectoryChanges& changes,
    const QSet<QByteArray>& capturedPaths);

/// Runs the checks of the working-directory part of writeWorkingDirectoryAndStage and changes nothing: throws what
/// that write would refuse (unsafe paths, files changed since the snapshot, untracked files not captured).
void checkWorkingDirectoryWrite(git_repository* repository, const GCWorkingDirectoryScan& snapshot,
    const GCIndex& workingDirectory, const GCWorkingDirectoryChanges& changes, const QSet<QByteArray>& capturedPaths);

/// Whether a path from an index may be written in a working directory: relative, no empty, ".", ".." or
/// ".git" component (in any case), no NUL.
bool GCIsSafeWorkingDirectoryPath(const QByteArray& path);
