#pragma once

#include "gitkit/GCBranch.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCDiff.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"
#include "model/FileChangeKind.h"
#include "model/HeadRef.h"

#include <QByteArray>
#include <QSet>
#include <QUrl>

#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class GCLiveRepository;

// The program's own operations over gitkit, used instead of calling gitkit directly for these jobs.

// ---- History ----

/// The parents of a commit, first parent first.
std::vector<GCCommit> parents(const GCRepository& repository, const GCCommit& commit);
/// The same, through the live repository's history snapshot, which keeps the parents it has read.
std::vector<GCCommit> parents(const GCLiveRepository& repository, const GCCommit& commit);
/// All first-parent ancestors of a commit, nearest first, the commit itself excluded.
std::vector<GCCommit> firstParentAncestors(const GCRepository& repository, const GCCommit& commit);
/// The commits a merge brought in: its second parent and that parent's first-parent ancestors up to, and
/// excluding, the first one that the merge's first parent already reaches or that is on the given main line. So a
/// branch merged again and again lists at each merge only what that merge brought in
/// (`git rev-list --first-parent M^1..M^2`).
std::vector<GCCommit> secondaryAncestors(const GCRepository& repository, const GCCommit& mergeCommit,
                                         const std::optional<QSet<GCCommit>>& mainLine = std::nullopt);
/// The same, with the main line given as a test of membership (for a caller that already indexes it; may be empty).
std::vector<GCCommit> secondaryAncestors(const GCRepository& repository, const GCCommit& mergeCommit,
                                         const std::function<bool(const GCCommit&)>& isOnMainLine);
/// The best common ancestor of the commits, or nothing when they share no history.
std::optional<GCCommit> mergeBase(const GCRepository& repository, const std::vector<GCCommit>& commits);

/// The commit the branch points at now, looked up in the branch's own repository.
GCCommit tipCommit(const GCBranch& branch);
/// The branch's tip followed by its first-parent ancestors.
std::vector<GCCommit> firstParentHistory(const GCBranch& branch);

// ---- HEAD ----

/// What HEAD points at; an unborn HEAD is the branch it names, or "main" when it names none or the HEAD file
/// cannot be read as a reference.
HeadRef headRef(const GCRepository& repository);
/// What HEAD pointed at when the live repository last read its history, by the same rules.
HeadRef headRef(const GCLiveRepository& repository);
/// The local branch that HEAD's symbolic reference names (also when that branch is unborn), or nothing when HEAD
/// is detached.
std::optional<QString> unbornHEADBranchName(const GCRepository& repository);
/// Attaches HEAD to the branch, or detaches it at the commit, with the message as HEAD's reflog entry; a branch that
/// does not exist fails with GitError::notFound. The working directory and the index are not touched.
void setHEAD(const GCRepository& repository, const HeadRef& headRef, const QString& reflogMessage);
/// What a user typed, as HEAD would point at it: an existing local branch of that name, else (for more than three
/// characters) the one commit whose SHA-1 begins with it, else nothing.
std::optional<HeadRef> headRefForUserInput(const GCRepository& repository, const QString& text);

// ---- Index and working directory ----

/// The clock and the sleep of waitForIndexLock, in seconds; tests pass their own.
struct IndexLockWaitClock {
    std::function<double()> now;
    std::function<void(double seconds)> sleep;
    /// The monotonic clock and a sleep of the calling thread.
    static IndexLockWaitClock system();
};

/// Waits while "index.lock" exists in the Git directory, polling until the timeout; throws GitError::indexLocked
/// when the lock outlives it. Returns at once when there is no lock.
void waitForIndexLock(const GCRepository& repository, double timeout,
                      const IndexLockWaitClock& clock = IndexLockWaitClock::system());

/// The path of a file relative to the working directory, or nothing when it is not inside it. Paths are bytes
/// and are never normalised: on Linux two spellings of a name are two files.
std::optional<QByteArray> workingDirectoryRelativePath(const GCRepository& repository, const QByteArray& filePath);
std::optional<QByteArray> workingDirectoryRelativePath(const GCRepository& repository, const QUrl& fileURL);
/// The file URL of an absolute path, carrying its bytes exactly (percent-encoded), also when they are not UTF-8.
QUrl fileURLWithPathBytes(const QByteArray& absolutePath);
/// The absolute path a file URL names, as bytes; nothing for a URL that is not a local file's.
std::optional<QByteArray> pathBytesOfFileURL(const QUrl& fileURL);

/// Clears the conflict at each path that has one in the repository's index, then writes the index (also when no
/// path had a conflict). A failure writes nothing.
void clearConflicts(const GCRepository& repository, const std::vector<QByteArray>& paths);
/// A new in-memory index with every file and conflict of the index.
GCIndex inMemoryCopy(const GCRepository& repository, const GCIndex& index);
/// The repository's index object with its content replaced by the index's files and conflicts; not written.
GCIndex repositoryIndexReplacingContent(const GCRepository& repository, const GCIndex& index);
/// The SHA-1 and mode of the file entry at the path (compared as bytes), or nothing.
std::optional<std::pair<QString, GCFileMode>> fileEntry(const GCIndex& index, const QByteArray& path);
/// Runs a body that may throw for each file; the first error stops the walk and is thrown after it.
void enumerateFilesRethrowing(const GCIndex& index, const std::function<void(const GCIndexFile& file)>& body);
/// Runs a body that may throw for each conflict; the first error stops the walk and is thrown after it.
void enumerateConflictsRethrowing(const GCIndex& index,
                                  const std::function<void(const GCIndexConflict& conflict)>& body);

// ---- Commits in memory ----

/// A root commit with an empty tree, made in the object database only: no reference moves.
GCCommit createEmptyRootCommit(const GCRepository& repository, const QString& message);
/// A new in-memory index holding exactly the commit's tree.
GCIndex inMemoryIndex(const GCCommit& commit);

/// A commit made in memory, or the index holding the conflicts that kept it from being made.
struct InMemoryCommitResult {
    std::variant<GCCommit, GCIndex> value;

    bool isConflicted() const { return std::holds_alternative<GCIndex>(value); }
    /// The new commit, or null when conflicted.
    const GCCommit* commit() const { return std::get_if<GCCommit>(&value); }
    /// The conflicted index, or null when the commit was made.
    const GCIndex* conflictedIndex() const { return std::get_if<GCIndex>(&value); }
};

/// Picks the commit's changes since its first parent (a root commit: all of them) onto another commit (nothing:
/// onto the empty tree), with the given message or else the picked commit's. A conflict is a result.
InMemoryCommitResult cherryPick(const GCRepository& repository, const GCCommit& commit,
                                const std::optional<GCCommit>& ontoCommit,
                                const std::optional<QString>& message = std::nullopt);
/// Merges a commit into another over their merge base (none: the empty tree). A conflict is a result.
InMemoryCommitResult merge(const GCRepository& repository, const GCCommit& commit, const GCCommit& intoCommit,
                           const QString& message);

// ---- Diff deltas ----

/// The change kind of a delta; renames are told apart by folder and name.
FileChangeKind fileChangeKind(const GCDiffDelta& delta);
/// The status icon of a delta; nothing for a modified or unchanged file.
std::optional<StatusIconAndTint> statusIconAndTint(const GCDiffDelta& delta);
