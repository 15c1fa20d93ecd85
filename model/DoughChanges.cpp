/*
 * Turns uncommitted changes into commits and diffs, compares them, and moves them from one base
 * commit to another. A move first captures the working directory and the stage as commits on the
 * old base, then cherry-picks each onto the new base and reconciles the conflicts of the two
 * results. Comparison uses the same move when the bases differ. The last functions keep capture
 * commits alive through references named after their SHA-1.
 */
#include "model/DoughChanges.h"

#include "gitkit/GCKeptCommits.h"
#include "model/GitUpKitExtensions.h"
#include "model/IndexSnapshot.h"

#include <QSet>

namespace {

std::vector<GCCommit> parentList(const std::optional<GCCommit>& base)
{
    // Without a base the snapshot becomes a root commit.
    return base ? std::vector<GCCommit> {*base} : std::vector<GCCommit> {};
}

bool treeEqual(const std::optional<GCCommit>& one, const std::optional<GCCommit>& other)
{
    // Two absent commits count as equal, but an absent one never equals a present one, even if
    // that commit's tree is empty.
    if (!one || !other)
        return !one && !other;
    return one->treeSHA1() == other->treeSHA1();
}

GCIndex baseContent(const GCRepository& repository, const std::optional<GCCommit>& commit)
{
    return commit ? inMemoryIndex(*commit) : repository.createInMemoryIndex();
}

// The content of a capture picked onto another commit: the new commit's tree, or the conflicted index.
GCIndex pickedContent(const GCRepository& repository, const GCCommit& picked, const std::optional<GCCommit>& onto)
{
    // A pick gives either a conflicted index or a commit, so the commit is read only once the
    // conflicted index is ruled out.
    const InMemoryCommitResult result = cherryPick(repository, picked, onto);
    if (const GCIndex* conflicted = result.conflictedIndex())
        return *conflicted;
    return inMemoryIndex(*result.commit());
}

bool hasChangedFiles(const GCIndex& oldIndex, const GCIndex& newIndex)
{
    QList<QByteArray> changed;
    QList<QByteArray> removed;
    GCChangedFilesBetweenIndexes(&oldIndex, newIndex, &changed, &removed);
    return !changed.isEmpty() || !removed.isEmpty();
}

QList<QByteArray> conflictPaths(const GCIndex& index)
{
    QList<QByteArray> paths;
    for (const GCIndexConflict& conflict : index.conflicts())
        paths.append(conflict.path);
    return paths;
}

}

DoughChanges DoughChanges::empty(const GCRepository& repository)
{
    GCIndex workingDirectory = repository.createInMemoryIndex();
    GCIndex stage = repository.createInMemoryIndex();
    return {std::nullopt, std::move(workingDirectory), std::move(stage), repository};
}

GCCommit DoughChanges::workingDirectorySnapshotCommit() const
{
    // Without unstaged changes the stage holds the same tree, and the stage read from disk usually knows its
    // trees already, where the working directory's must all be built.
    const bool sameAsStage = !workingDirectory.hasConflicts() && !stage.hasConflicts() && !hasChangedFiles(stage, workingDirectory);
    return repository.createCommitFromIndex(sameAsStage ? stage : workingDirectory, parentList(baseCommit),
                                            workingDirectoryCaptureMessage);
}

GCCommit DoughChanges::stageSnapshotCommit() const
{
    return repository.createCommitFromIndex(stage.hasConflicts() ? committableStage() : stage, parentList(baseCommit),
                                            stageCaptureMessage);
}

GCIndex DoughChanges::committableStage() const
{
    if (!stage.hasConflicts())
        return stage.inMemoryEntryCopy();
    // Plain files are copied first, then each conflicted path is filled from the base, so the
    // result has no conflict entries left and can be written as a tree.
    const GCIndex result = repository.createInMemoryIndex();
    enumerateFilesRethrowing(stage, [&](const GCIndexFile& file) { repository.copyFile(file.path, stage, result); });
    enumerateConflictsRethrowing(stage, [&](const GCIndexConflict& conflict) {
        repository.syncEntry(conflict.path, baseContent(repository, baseCommit), result);
    });
    return result;
}

GCDiff DoughChanges::stageToWorkingDirectoryDiff(GCDiffOptions options, int maxInterHunkLines, int maxContextLines) const
{
    // The new side is passed first and the old side second.
    return repository.diffIndex(workingDirectory, stage.hasConflicts() ? committableStage() : stage, std::nullopt, options, maxInterHunkLines, maxContextLines);
}

GCDiff DoughChanges::baseToIndexDiff(GCDiffOptions options, int maxInterHunkLines, int maxContextLines,
    const std::optional<GCCommit>& baseCommit, const GCIndex& index, const GCRepository& repository)
{
    return repository.diffIndex(index, baseCommit, std::nullopt, options, maxInterHunkLines, maxContextLines);
}

bool DoughChanges::hasSameBaseTree(const DoughChanges& other) const
{
    return treeEqual(baseCommit, other.baseCommit);
}

bool DoughChanges::hasSameContent(const DoughChanges& other) const
{
    // The recursion goes one step deep: the moved dough sits on this one's base, so the trees
    // match on the second call.
    if (!hasSameBaseTree(other))
        return hasSameContent(other.rebased(baseCommit));
    return hasSameFiles(workingDirectory, other.workingDirectory) && hasSameConflicts(workingDirectory, other.workingDirectory)
        && hasSameFiles(stage, other.stage) && hasSameConflicts(stage, other.stage);
}

DoughChanges DoughChanges::rebased(const std::optional<GCCommit>& newBase) const
{
    // The dough comes back whole here, still with its own base commit, which may be a different
    // commit from newBase with the same tree.
    if (treeEqual(newBase, baseCommit))
        return *this;
    // Each capture has the old base as its parent, so picking it replays just the changes made
    // since that base. The two picks are independent and can conflict on different paths.
    const GCCommit workingDirectoryCommit = workingDirectorySnapshotCommit();
    const GCIndex newWorkingDirectory = pickedContent(repository, workingDirectoryCommit, newBase);
    const GCCommit stageCommit = stageSnapshotCommit();
    const GCIndex newStage = pickedContent(repository, stageCommit, newBase);

    // The paths are collected before any entry is synced, because the loops below change the
    // conflicts of newStage. Where picking the stage conflicted, the stage takes the working
    // directory's outcome, which may be a clean merge.
    const QList<QByteArray> picked = conflictPaths(newStage);
    const QSet<QByteArray> pickedConflictPaths(picked.begin(), picked.end());
    for (const QByteArray& path : pickedConflictPaths)
        repository.syncEntry(path, newWorkingDirectory, newStage);
    // Conflicts the user had not resolved yet stay conflicts.
    for (const QByteArray& path : conflictPaths(stage)) {
        // The stage capture had these paths reset to the base version, so the pick alone would
        // lose the conflict; it is taken from the old stage. Paths that conflicted in the pick
        // keep the outcome set above.
        if (!pickedConflictPaths.contains(path))
            repository.syncEntry(path, stage, newStage);
    }
    // From here both indexes are made to agree on conflicts. The working directory goes first so
    // that its new conflicts win; in the other order an old stage conflict on the same path would
    // overwrite them.
    for (const QByteArray& path : conflictPaths(newWorkingDirectory))
        repository.syncEntry(path, newWorkingDirectory, newStage);
    for (const QByteArray& path : conflictPaths(newStage))
        repository.syncEntry(path, newStage, newWorkingDirectory);
    return {newBase, newWorkingDirectory, newStage, repository};
}

DoughChanges DoughChanges::rebasedIfNeeded(const std::optional<GCCommit>& target, const std::optional<GCCommit>& newBase) const
{
    if (treeEqual(target, newBase))
        return *this;
    // The files already sit on the target's tree, so only the base is exchanged. The difference
    // between the target and newBase then shows up as uncommitted changes.
    if (treeEqual(target, baseCommit))
        return {newBase, workingDirectory, stage, repository};
    // The cherry-pick goes onto the target, and the base is replaced afterwards without touching
    // the indexes.
    DoughChanges moved = rebased(target);
    moved.baseCommit = newBase;
    return moved;
}

QString captureReferenceName(const GCCommit& commit)
{
    // The name depends on the commit alone, so releasing needs no stored record. Keeping the same
    // commit twice uses one name, and a single release drops it.
    return QStringLiteral("refs/quilvo/captures/") + commit.SHA1();
}

void keepCaptureCommits(const GCRepository& repository, const std::vector<GCCommit>& commits)
{
    for (const GCCommit& commit : commits)
        GCKeepCommitUnderReference(repository, captureReferenceName(commit), commit);
}

void releaseCaptureCommits(const GCRepository& repository, const std::vector<GCCommit>& commits)
{
    for (const GCCommit& commit : commits)
        GCReleaseReference(repository, captureReferenceName(commit));
}
