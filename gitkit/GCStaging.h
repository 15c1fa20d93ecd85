#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCDiff.h"
#include "gitkit/GCFileMode.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// Staging, unstaging and discarding whole files and chosen lines of a file. Paths are exact repository-relative
// paths, never patterns: "*.txt" names only the file called "*.txt". An empty list of paths does nothing at all.

// ---- Files ----

/// Puts each file of the working directory (its content as Git stores it, its mode; a symbolic link as a link,
/// never followed) into the repository's index. A path that is missing or a folder fails with nothing written.
void GCAddFilesToIndex(const GCRepository& repository, const QList<QByteArray>& paths);
/// Removes the file or conflict at each path from the repository's index; paths it lacks are skipped.
void GCRemoveFilesFromIndex(const GCRepository& repository, const QList<QByteArray>& paths);
/// Makes the repository index's entry at each path what HEAD's tree holds there, or no entry when HEAD has no file
/// there (an unborn HEAD has none). A conflict at the path goes too.
void GCResetFilesInIndexToHEAD(const GCRepository& repository, const QList<QByteArray>& paths);
/// Writes the repository index's version of each path to the working directory, replacing what is there. Paths
/// the index lacks are left alone.
void GCCheckoutFilesFromIndex(const GCRepository& repository, const QList<QByteArray>& paths);
/// Puts the checked-out commit of the submodule of that name into the repository's index. Fails with the
/// look-up's error when there is no such submodule (a plain folder, or a repository that is not a submodule).
void GCAddSubmoduleToRepositoryIndex(const GCRepository& repository, const QString& name);
/// Writes the contents as a blob and puts it under the path into the index, replacing what is there.
void GCAddFileWithContents(const GCRepository& repository, const QByteArray& path, const QByteArray& contents,
                           GCFileMode mode, const GCIndex& index);

// ---- Lines ----

/// Says whether a line operation takes one changed line of a file's diff: its change and its numbers on the old
/// and the new side (an added line has no old number, a deleted line no new one).
using GCLineFilter = std::function<bool(GCLineDiffChange change, std::optional<int> oldLineNumber,
                                        std::optional<int> newLineNumber)>;

/// Stages the changed lines the filter takes: the index's file at the path (in `index`) gets those changes of the
/// working-directory file, numbered as `git diff` numbers them (old: the index's lines, new: the working
/// directory's), and keeps the others as they were. Nothing changes when the filter takes no line; taking every
/// change of a deleted file removes it. A binary file fails.
void GCAddLinesInWorkingDirectoryFile(const GCRepository& repository, const QByteArray& path, const GCIndex& index,
                                      const GCLineFilter& filter);
/// Unstages the changed lines the filter takes: those changes from the commit's file at the path (none: no file)
/// to the index's file are taken back in `index` (old: the commit's lines, new: the index's). Taking back every
/// change of a file the commit lacks removes it.
void GCResetLinesInFile(const GCRepository& repository, const QByteArray& path, const GCIndex& index,
                        const std::optional<GCCommit>& commit, const GCLineFilter& filter);
/// Discards the changed lines the filter takes: those changes from the repository index's file to the
/// working-directory file (old: the index's lines, new: the working directory's) are taken back in the
/// working-directory file. Never writes through a symbolic link; a link itself fails.
void GCCheckoutLinesFromFileFromIndex(const GCRepository& repository, const QByteArray& path, const GCLineFilter& filter);
/// The same against the file at the path in `index` (old: its lines), for a file whose lines are numbered against
/// content that the repository's index does not hold under that path.
void GCCheckoutLinesFromFileFromIndex(const GCRepository& repository, const QByteArray& path, const GCIndex& index,
                                      const GCLineFilter& filter);
