#pragma once

#include "gitkit/GCDiff.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCSignature.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

struct git_repository;
struct git_oid;
struct git_signature;
class GCCommit;
class GCBranch;
class GCLocalBranch;
class GCRemoteBranch;
class GCRemote;
class GCTag;
struct GCHEAD;
class GCReferenceTransform;
class GCRepositoryDelegate;

/// Configuration levels with the numbers the rest of the program uses; 3 is this repository's own file.
enum class GCConfigLevel {
    system = 1,
    global = 2,
    local = 3,
};

/// Which tags a fetch brings along; 1 fetches the tags that point into the fetched history.
enum class GCFetchTagMode {
    unspecified = 0,
    automatic = 1,
    none = 2,
    all = 3,
};

/// An open repository. Copies share one libgit2 handle; equality is identity of that handle.
class GCRepository {
public:
    /// Opens the repository at a folder; throws GCNotARepositoryError when the folder is not a repository.
    static GCRepository open(const QString& path);
    /// Whether the folder opens as a repository whose history is cut off (a shallow clone, or a worktree of one).
    static bool isShallowRepositoryAt(const QString& path);
    /// Creates a repository (with a working directory unless bare) and opens it.
    static GCRepository create(const QString& path, bool bare = false);

    QString workingDirectoryPath() const;
    QString repositoryPath() const;
    bool isBare() const;
    /// The Git operation in progress: 0 none, 1 merge, 2 revert, 3 cherry-pick, 4 bisect, 5 rebase, 6 interactive
    /// rebase, 7 merge rebase, 8 applying a mailbox, 9 applying a mailbox or rebasing.
    unsigned state() const;

    // Indexes (GCRepositoryIndex.cpp) --------------------------------------------------------------------

    /// The repository's index as it is on disk now, as an object of its own (later reads give other objects).
    GCIndex readRepositoryIndex() const;
    /// The repository's index as it is on disk now, as an index in memory only: changing it changes nothing on
    /// disk. Rename records are kept only while there are conflicts for them to tie together.
    GCIndex readRepositoryIndexInMemory() const;
    /// Writes an index as the repository's index: the repository's own object in place, an in-memory one by
    /// replacing the content of the index file. Fails with libgit2's error while "index.lock" exists.
    void writeRepositoryIndex(const GCIndex& index) const;
    /// Changes the repository's index and writes it, through the index this handle keeps: that one is read again
    /// only when the file changed since, and libgit2's own reads on the handle (attributes, checkouts) share it.
    /// When the change or the write fails, the kept index is read again, so nothing half-made stays in it.
    void updateRepositoryIndex(const std::function<void(const GCIndex& index)>& change) const;
    /// The index this handle keeps, as `updateRepositoryIndex` does, to read from; it must not be changed.
    GCIndex keptRepositoryIndex() const;
    /// A new, empty index that lives in memory only.
    GCIndex createInMemoryIndex() const;
    /// A new in-memory index holding exactly a tree.
    GCIndex createInMemoryIndexFromTree(const QString& treeSHA1) const;
    /// Replaces the whole content of an index by a tree.
    void resetIndexToTree(const GCIndex& index, const QString& treeSHA1) const;
    /// Removes every entry, conflict and rename record of an index.
    void clearIndex(const GCIndex& index) const;
    /// Writes the index's files as tree objects and returns the root tree's SHA-1; fails while it has conflicts.
    QString writeTreeFromIndex(const GCIndex& index) const;

    /// Copies the file entry at the path into another index, replacing what that index has there
    /// (a conflict touching the path included). Fails with -3 when the source has no file there.
    void copyFile(const QByteArray& path, const GCIndex& fromIndex, const GCIndex& toIndex) const;
    /// Copies the conflict touching the path, all its sides and its rename record, into another index,
    /// replacing what that index has at the conflict's paths. Fails with -3 when the source has none.
    void copyConflict(const QByteArray& path, const GCIndex& fromIndex, const GCIndex& toIndex) const;
    /// Makes the other index's entry at the path what the source has there: its conflict, its file or nothing.
    void syncEntry(const QByteArray& path, const GCIndex& fromIndex, const GCIndex& toIndex) const;
    /// Makes the index's entry at the path the file in the working directory (its content, mode and stat data).
    void addFileInWorkingDirectory(const QByteArray& path, const GCIndex& index) const;
    /// Adds a file entry (replacing a file or conflict at its path); the object it names is not checked.
    void addFileEntry(const GCIndexFile& file, const GCIndex& index) const;
    /// Removes the conflict touching the path, all its sides and its rename record; with a resolution the
    /// path then holds that file. Fails with -3 when no conflict touches the path.
    void clearConflictForFile(const QByteArray& path, const GCIndex& index,
                              const std::optional<GCIndexFile>& resolution = std::nullopt) const;
    /// Removes the file or conflict at the path; with failIfMissing a path without either fails with -3.
    void removeEntry(const QByteArray& path, const GCIndex& index, bool failIfMissing) const;
    /// The content of the file entry at the path. Fails with -3 when there is none.
    QByteArray readContentsForFile(const QByteArray& path, const GCIndex& index) const;
    /// The content of a blob. Fails with -3 when there is none.
    QByteArray exportBlobWithSHA1(const QString& SHA1) const;
    /// A blob's size in bytes, read from its header without loading its content. Fails with -3 when there is none.
    qint64 sizeOfBlobWithSHA1(const QString& SHA1) const;
    /// Writes a blob and returns its SHA-1.
    QString createBlobWithData(const QByteArray& data) const;
    /// Replaces the whole content of an index by a commit's tree.
    void resetIndex(const GCIndex& index, const GCCommit& commit) const;
    /// A new in-memory index holding exactly a commit's tree.
    GCIndex createInMemoryIndexForCommit(const GCCommit& commit) const;
    /// Writes the index as a tree and a commit on it by the configured user; moves no reference.
    GCCommit createCommitFromIndex(const GCIndex& index, const std::vector<GCCommit>& parents, const QString& message) const;

    // Diffs (GCRepositoryDiff.cpp): the first argument is the new side, the "with" argument the old side.

    GCDiff diffIndex(const GCIndex& index, const GCIndex& withIndex, const std::optional<QByteArray>& filePattern,
                     GCDiffOptions options, int maxInterHunkLines, int maxContextLines) const;
    /// The changes from a commit's tree (none: the empty tree) to an index.
    GCDiff diffIndex(const GCIndex& index, const std::optional<GCCommit>& withCommit, const std::optional<QByteArray>& filePattern,
                     GCDiffOptions options, int maxInterHunkLines, int maxContextLines) const;
    /// The changes from a commit's tree to the working directory's index, as diffIndex makes them, except that a file
    /// neither staged nor in the commit (untracked) is never found a copy: it is found only as the new name of a file
    /// gone, which is then listed under that name alone. One delta per changed file; `diffs` holds the diffs made for
    /// them. Git's status never pairs an untracked file with another either; searching every untracked file for a
    /// copy of each changed one read all of them at each look. An untracked file that `fromStage` (the stage to the
    /// same working directory) finds added takes that delta, which says the same, rather than one more of its own.
    struct WorkingDirectoryChanges {
        std::vector<GCDiff> diffs;
        std::vector<GCDiffDelta> deltas;
    };
    WorkingDirectoryChanges diffWorkingDirectoryIndex(const GCIndex& workingDirectory, const GCIndex& stage,
                                                      const std::optional<GCCommit>& withCommit, GCDiffOptions options,
                                                      int maxInterHunkLines, int maxContextLines,
                                                      const std::optional<GCDiff>& fromStage = std::nullopt) const;
    /// How many deltas diffIndex(index, withCommit, nothing, options, ...) has, found without making them where
    /// no rename can pair a deleted file with an added one.
    std::size_t countIndexChanges(const GCIndex& index, const std::optional<GCCommit>& withCommit, GCDiffOptions options) const;
    GCDiff diffCommit(const GCCommit& commit, const std::optional<GCCommit>& withCommit, const std::optional<QByteArray>& filePattern,
                      GCDiffOptions options, int maxInterHunkLines, int maxContextLines) const;
    /// The changes from an index to the working directory.
    GCDiff diffWorkingDirectoryWithIndex(const GCIndex& index, const std::optional<QByteArray>& filePattern, GCDiffOptions options,
                                         int maxInterHunkLines, int maxContextLines) const;
    /// The text changes of one delta, reading both sides' content.
    GCDiffPatch makePatchForDiffDelta(const GCDiffDelta& delta) const;
    /// The text changes between two blobs, as a diff with these settings has them for a delta of those blobs; a
    /// side without a SHA-1 is absent (an added or deleted file). Needs no diff, so any handle of the repository
    /// can make it.
    GCDiffPatch makePatchForBlobs(const GCDiffFile& oldFile, const GCDiffFile& newFile, int maxInterHunkLines,
                                  int maxContextLines) const;

    // Cherry-pick and merge in memory (GCRepositoryMerge.cpp). They write objects only: no reference moves
    // and no reflog entry is made.

    /// Answers a conflict with the call's result. It receives the conflicted in-memory index, our commit (none
    /// when picking onto nothing), their commit, the parents the result would have and the message. It may
    /// throw; answering nothing refuses the call, which then fails with -7.
    using ConflictHandler = std::function<std::optional<GCCommit>(const GCIndex& index, const std::optional<GCCommit>& ourCommit,
                                                                  const GCCommit& theirCommit, const std::vector<GCCommit>& parents,
                                                                  const QString& message)>;

    /// Applies the changes of `commit` since `ancestorCommit` (none: since the empty tree) onto `againstCommit`
    /// (none: onto the empty tree). The new commit keeps the picked commit's author and has the given message
    /// and `againstCommit` as its only parent (no parent onto nothing).
    GCCommit cherryPickCommit(const GCCommit& commit, const std::optional<GCCommit>& againstCommit,
                              const std::optional<GCCommit>& ancestorCommit, const QString& message,
                              const ConflictHandler& conflictHandler) const;
    /// Merges `commit` into `intoCommit` over `ancestorCommit` (none: the empty tree). The new commit, by the
    /// configured user, has the parents [intoCommit, commit].
    GCCommit mergeCommit(const GCCommit& commit, const GCCommit& intoCommit, const std::optional<GCCommit>& ancestorCommit,
                         const QString& message, const ConflictHandler& conflictHandler) const;
    /// The three-way merge of trees (an absent tree is the empty tree) as a new in-memory index, which holds
    /// conflicts where the sides could not be merged. A tree entry whose file mode Git does not know is an error
    /// (here and in cherry-pick and merge).
    GCIndex mergeTrees(const std::optional<QString>& ancestorTreeSHA1, const std::optional<QString>& ourTreeSHA1,
                       const std::optional<QString>& theirTreeSHA1) const;
    /// The same merge by the quick path that cherry-pick and merge try first: it reads and writes trees only
    /// along the changed paths. Nothing when the sides' changes meet or could pair as renames, or when a tree
    /// holds a name or mode the full merge would refuse or rewrite; then only the full merge above decides.
    std::optional<QString> mergeTreesAlongChangedPaths(const std::optional<QString>& ancestorTreeSHA1,
                                                       const std::optional<QString>& ourTreeSHA1,
                                                       const std::optional<QString>& theirTreeSHA1) const;

    // ------------------------------------------------------------------------------------------------------

    git_repository* handle() const { return m_handle.get(); }
    std::shared_ptr<git_repository> sharedHandle() const { return m_handle; }

    friend bool operator==(const GCRepository& a, const GCRepository& b) { return a.m_handle == b.m_handle; }

    // ---- Commits, history, branches, HEAD and configuration ----

    /// The repository object of a handle that gitkit objects co-own.
    static GCRepository fromHandle(std::shared_ptr<git_repository> handle);
    /// A handle of its own on the same repository and working directory, for another thread to use: libgit2 lets
    /// one handle be used by one thread at a time only.
    GCRepository openedAgain() const;

    /// A reference that does not keep the repository open.
    class Weak {
    public:
        Weak() = default;
        /// The repository while some copy of it is still alive.
        std::optional<GCRepository> lock() const;
        bool expired() const { return m_handle.expired(); }
        friend bool operator==(const Weak& a, const Weak& b) { return !a.m_handle.owner_before(b.m_handle) && !b.m_handle.owner_before(a.m_handle); }

    private:
        friend class GCRepository;
        std::weak_ptr<git_repository> m_handle;
    };
    Weak weak() const;

    /// The commit with this full SHA-1; -3 when there is none.
    GCCommit findCommitWithSHA1(const QString& sha1) const;
    /// The one commit whose SHA-1 begins with `prefix`: -3 when none, -5 (ambiguous) when several or the prefix
    /// is shorter than 4 digits.
    GCCommit findCommitWithSHA1Prefix(const QString& prefix) const;
    GCCommit lookupCommit(const git_oid& id) const;
    /// The parents of a commit, first parent first.
    std::vector<GCCommit> lookupParentsForCommit(const GCCommit& commit) const;
    /// The tip followed by its first-parent ancestors down to, and excluding, the first one that `excluded`
    /// reaches or that `stopBefore` accepts; nothing when `excluded` reaches the tip itself. The walk of what
    /// `excluded` reaches goes no further back than the commits the tip has of its own (as `git rev-list
    /// excluded..tip`), so the cost follows the tip's own commits, not the history's length.
    std::vector<GCCommit> lookupFirstParentLineNotReachableFrom(const GCCommit& tip, const GCCommit& excluded,
        const std::function<bool(const GCCommit&)>& stopBefore) const;
    /// For each of `commits`, whether the tip reaches it through any parent (the tip itself counts). Answered as
    /// `git rev-list tip..commits` answers it, with a walk that stops where git's does: the cost follows the commits'
    /// own part and what the tip added since, not the history's length.
    std::vector<bool> lookupCommitsReachableFrom(const GCCommit& tip, const std::vector<GCCommit>& commits) const;
    /// The commits `tip` reaches and none of `hidden` reaches, as `git rev-list tip ^hidden...` lists
    /// them; the walk of the hidden side stops where git's does.
    std::vector<GCCommit> lookupCommitsReachableOnlyFrom(const GCCommit& tip, const std::vector<GCCommit>& hidden) const;

    /// The SHA-1 of the object at `path` (slash-separated bytes, as Git stores them) in the commit's tree; -3 when
    /// there is none.
    QString lookupTreeEntrySHA1(const GCCommit& commit, const QByteArray& path) const;

    /// Writes a new commit object and moves no reference. The message is stored exactly as given.
    GCCommit createCommitFromTree(const QString& treeSHA1, const std::vector<GCCommit>& parents, const GCSignature& author,
        const GCSignature& committer, const QString& message) const;
    GCCommit createCommitFromTree(const git_oid& treeID, const std::vector<GCCommit>& parents, const GCSignature& author,
        const GCSignature& committer, const QString& message) const;

    /// A new commit like `commit` with the given parts replaced: a message (else the stored message, byte for
    /// byte), parents, a tree; the author and its time offset stay; with `updateCommitter` the committer is this
    /// repository's user now, else it stays. Moves no reference and writes no reflog entry.
    GCCommit copyCommit(const GCCommit& commit, const std::optional<QString>& message,
        const std::optional<std::vector<GCCommit>>& parents, const std::optional<QString>& treeSHA1, bool updateCommitter) const;
    /// One new commit that takes the place of the parent of `commit` (which must have exactly one parent): the
    /// tree of `commit`, the parents of the parent, the given message and author or else the parent's; the
    /// committer is this repository's user now. Moves no reference and writes no reflog entry.
    GCCommit squashCommitOntoParent(const GCCommit& commit, const std::optional<QString>& message,
        const std::optional<GCSignature>& author = std::nullopt) const;

    /// Writes the blob's content, unfiltered, to a file (replaced as a whole, never left half written).
    void exportBlobWithSHA1(const QString& sha1, const QString& filePath) const;
    /// The content of the file at `path` in the commit's tree; -3 when there is no file there.
    QByteArray readContentsOfFileAtPath(const GCCommit& commit, const QString& path) const;

    /// The signature of this repository's configured user at the current time. A missing user.name or
    /// user.email fails with code -1 (never -3, which callers take for an object that was not found).
    GCSignature defaultSignature() const;

    /// The best common ancestor of two commits; -3 when they share no history.
    GCCommit findMergeBase(const GCCommit& one, const GCCommit& two) const;
    /// The best common ancestor of all the commits (at least two); -3 when there is none.
    GCCommit findMergeBaseForCommits(const std::vector<GCCommit>& commits) const;
    /// How many commits `local` reaches that `upstream` does not (`ahead`), and the reverse (`behind`): the
    /// counts of `git rev-list --left-right --count upstream...local`.
    struct AheadBehind {
        std::size_t ahead = 0;
        std::size_t behind = 0;
    };
    AheadBehind countCommitsAheadBehind(const GCCommit& local, const GCCommit& upstream) const;

    /// Whether a full reference name ("refs/heads/x", "HEAD") is valid; throws only when libgit2 fails.
    static bool isValidReferenceName(const QString& name);

    /// The local branch of that name (without "refs/heads/"); -3 when there is none or the name is not valid.
    GCLocalBranch findLocalBranchWithName(const QString& name) const;
    /// A local branch (short name) that another worktree has checked out, with that worktree's folder.
    struct CheckedOutBranch {
        QString branchName;
        QString worktreePath;
    };
    /// The branches the other worktrees of this repository have checked out (also unborn ones): the linked
    /// worktrees and, seen from a linked worktree, the main one.
    std::vector<CheckedOutBranch> branchesCheckedOutInOtherWorktrees() const;
    /// The remote-tracking branch named "<remote>/<branch>"; -3 when there is none or the name is not valid.
    GCRemoteBranch findRemoteBranchWithName(const QString& name) const;
    /// The local branches in reference-name order.
    std::vector<GCLocalBranch> listLocalBranches() const;
    /// Those of `listLocalBranches` whose names are among `names`, in reference-name order; looks up only those.
    std::vector<GCLocalBranch> listLocalBranchesNamed(const QStringList& names) const;
    /// Whether `listLocalBranches` holds at least `count` branches; looks at no more than that many.
    bool hasLocalBranches(std::size_t count) const;
    /// A number that stays the same as long as no reference is created or deleted (a reference that moves keeps
    /// it); nothing when the repository cannot tell, so that callers read again.
    std::optional<quint64> referenceNamesVersion() const;
    /// The remote-tracking branches in reference-name order, without symbolic ones ("origin/HEAD").
    std::vector<GCRemoteBranch> listRemoteBranches() const;
    /// The names of the submodules that ".gitmodules", the configuration and the index know of, in name order.
    QStringList listSubmoduleNames() const;
    /// The commit the branch points at now (read again by name); -3 when the branch no longer exists.
    GCCommit lookupTipCommitForBranch(const GCBranch& branch) const;
    /// The branch a local branch tracks; -3 when it tracks none or the tracked branch does not exist.
    std::variant<GCLocalBranch, GCRemoteBranch> lookupUpstreamForLocalBranch(const GCLocalBranch& branch) const;
    /// Makes the remote-tracking branch the upstream of the local branch (both must exist).
    void setUpstreamForLocalBranch(const GCRemoteBranch& upstream, const GCLocalBranch& branch) const;
    /// Removes the local branch's upstream; a branch without one stays as it is.
    void unsetUpstreamForLocalBranch(const GCLocalBranch& branch) const;

    /// The remote of that name; -3 when there is none or the name is not valid.
    GCRemote lookupRemoteWithName(const QString& name) const;
    std::vector<GCRemote> listRemotes() const;
    /// Whether any remote is configured; cheap enough to ask at every command validation.
    bool hasRemotes() const;

    /// The tags in name order.
    std::vector<GCTag> listTags() const;
    /// The commit a tag leads to, through any annotations; fails when it leads to something else.
    GCCommit lookupCommitForTag(const GCTag& tag) const;

    /// What HEAD points at: a branch, a detached commit, or an unborn branch's name.
    GCHEAD lookupHEAD() const;
    /// Attaches HEAD to the branch, with the message as HEAD's reflog entry; the working directory and the index are
    /// not touched.
    void setHEADToReference(const GCLocalBranch& branch, const QString& reflogMessage) const;
    /// Attaches HEAD to a local branch that does not exist yet (short name), as a new repository's HEAD is.
    void setHEADToUnbornBranch(const QString& name) const;
    /// Detaches HEAD at the commit, with the message as HEAD's reflog entry; the working directory and the index are
    /// not touched.
    void setDetachedHEADToCommit(const GCCommit& commit, const QString& reflogMessage) const;

    /// Creates a local branch at the commit; without `force` an existing branch of that name fails with -4.
    GCLocalBranch createLocalBranchFromCommit(const GCCommit& commit, const QString& name, bool force) const;
    /// Deletes the local branch; fails for the branch HEAD is on.
    void deleteLocalBranch(const GCLocalBranch& branch) const;
    /// Renames the local branch (its reflog moves with it); without `force` an existing name fails with -4.
    GCLocalBranch moveLocalBranch(const GCLocalBranch& branch, const QString& newName, bool force) const;

    /// The value of a configuration variable as every level together gives it; nothing when it is not set.
    /// Never throws for a missing variable, so "not set" cannot be confused with a missing object.
    std::optional<QString> readConfigOptionForVariable(const QString& variable) const;
    void writeConfigOptionForLevel(GCConfigLevel level, const QString& variable, const QString& value) const;
    /// A value that stays the same as long as none of the configuration files of this repository, the user and the
    /// system changes (files they include are not looked at); a file changed too recently to tell gives a value
    /// equal to no other.
    QByteArray configurationStamp() const;

    /// Applies a reference transform made on this repository (see GCReferenceTransform::apply).
    void applyReferenceTransform(const GCReferenceTransform& transform) const;

    // ---- Remote operations (GCRepositoryRemote.cpp) ----
    // They block until the network work is done: run them off the main thread. Every copy of a repository
    // object, and every object read from it, shares its delegate.

    /// The object that answers credential requests and push negotiation; held weakly.
    void setDelegate(std::weak_ptr<GCRepositoryDelegate> delegate) const;
    std::shared_ptr<GCRepositoryDelegate> delegate() const;

    /// Fetches the configured branches of every remote (and, with `recursive`, of every checked-out
    /// submodule's remotes); with `prune` remote-tracking branches gone from the remote are deleted. Returns how
    /// many references the fetch updated.
    qsizetype fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode tagMode, bool recursive, bool prune) const;
    /// Fetches the configured branches of one remote (looked up again by name in this repository).
    qsizetype fetchDefaultRemoteBranchesFromRemote(const GCRemote& remote, GCFetchTagMode tagMode, bool prune) const;
    /// Makes the remote's branch `branchName` point at `tip`, or deletes it when there is no tip. Without `force`
    /// only a fast-forward is sent. A reference the remote refuses fails the call with the remote's reason.
    void pushTipCommit(const std::optional<GCCommit>& tip, const QString& branchName, const GCRemote& remote,
                       bool force) const;

    // ---- end of commits, history, branches, HEAD and configuration ----
    // (private helpers of this block are at the end of the class)

private:
    explicit GCRepository(std::shared_ptr<git_repository> handle);

    // Writes a commit object from its parts as bytes: identity lines ("Name <email> seconds +hhmm") and message
    // exactly as given, so that copies keep the bytes of what they keep.
    GCCommit writeCommit(const git_oid& treeID, const std::vector<GCCommit>& parents, const QByteArray& author,
        const QByteArray& committer, const QByteArray& message, const char* encoding) const;
    // A new commit with parts of `source` (its tree unless given, its author unless given, its message unless given).
    GCCommit rewriteCommit(const GCCommit& source, const git_oid& treeID, const std::vector<GCCommit>& parents,
        const std::optional<QString>& message, const std::optional<GCSignature>& author, bool updateCommitter) const;
    std::shared_ptr<git_repository> m_handle;
};

size_t qHash(const GCRepository& repository, size_t seed = 0) noexcept;

template <>
struct std::hash<GCRepository> {
    size_t operator()(const GCRepository& repository) const noexcept { return qHash(repository); }
};
