#pragma once

#include "gitkit/GCSignature.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct git_repository;
struct git_oid;
class GCCommit;

/// An open repository. Copies share one libgit2 handle; equality is identity of that handle.
class GCRepository {
public:
    /// Opens the repository at a folder; throws GCError -3 when the folder is not a repository.
    static GCRepository open(const QString& path);
    /// Creates a repository (with a working directory unless bare) and opens it.
    static GCRepository create(const QString& path, bool bare = false);

    QString workingDirectoryPath() const;
    QString repositoryPath() const;
    bool isBare() const;

    git_repository* handle() const { return m_handle.get(); }
    std::shared_ptr<git_repository> sharedHandle() const { return m_handle; }

    friend bool operator==(const GCRepository& a, const GCRepository& b) { return a.m_handle == b.m_handle; }

    // ---- Commits, history, branches, HEAD and configuration ----

    /// The repository object of a handle that gitkit objects co-own.
    static GCRepository fromHandle(std::shared_ptr<git_repository> handle);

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

    /// The SHA-1 of the object at `path` (slash-separated) in the commit's tree; -3 when there is none.
    QString lookupTreeEntrySHA1(const GCCommit& commit, const QString& path) const;

    /// Writes a new commit object and moves no reference. The message is stored exactly as given.
    GCCommit createCommitFromTree(const QString& treeSHA1, const std::vector<GCCommit>& parents, const GCSignature& author,
        const GCSignature& committer, const QString& message) const;
    GCCommit createCommitFromTree(const git_oid& treeID, const std::vector<GCCommit>& parents, const GCSignature& author,
        const GCSignature& committer, const QString& message) const;

    /// The signature of this repository's configured user at the current time. A missing user.name or
    /// user.email fails with code -1 (never -3, which callers take for an object that was not found).
    GCSignature defaultSignature() const;

    /// The best common ancestor of two commits; -3 when they share no history.
    GCCommit findMergeBase(const GCCommit& one, const GCCommit& two) const;
    /// The best common ancestor of all the commits (at least two); -3 when there is none.
    GCCommit findMergeBaseForCommits(const std::vector<GCCommit>& commits) const;

    // ---- end of commits, history, branches, HEAD and configuration ----
    // (private helpers of this block are at the end of the class)

private:
    explicit GCRepository(std::shared_ptr<git_repository> handle);

    // Commit creation with the message as bytes, so that copies keep a message that is not valid UTF-8.
    GCCommit createCommitFromTreeRaw(const git_oid& treeID, const std::vector<GCCommit>& parents, const GCSignature& author,
        const GCSignature& committer, const QByteArray& message, const char* encoding) const;
    std::shared_ptr<git_repository> m_handle;
};

size_t qHash(const GCRepository& repository, size_t seed = 0) noexcept;

template <>
struct std::hash<GCRepository> {
    size_t operator()(const GCRepository& repository) const noexcept { return qHash(repository); }
};
