#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCLocalBranch.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <unordered_map>

/// A commit as the history snapshot knows it; its parents are read on first use and then kept.
class GCHistoryCommit {
public:
    /// Parents already read, shared by the histories of one repository (commits never change).
    using ParentCache = std::unordered_map<GCCommit, QList<GCCommit>>;

    const GCCommit& commit() const { return m_commit; }
    /// The parents, first parent first.
    QList<GCCommit> parents() const;

private:
    friend class GCHistory;
    GCHistoryCommit(GCCommit commit, std::shared_ptr<ParentCache> cache);

    GCCommit m_commit;
    std::shared_ptr<ParentCache> m_cache;
};

/// A remote-tracking branch that a local branch follows.
struct GCHistoryRemoteBranch {
    QString name;  // "origin/main"
    std::optional<GCCommit> tipCommit;
    friend bool operator==(const GCHistoryRemoteBranch&, const GCHistoryRemoteBranch&) = default;
};

/// A local branch with what it follows, read when asked for.
struct GCHistoryLocalBranch {
    QString name;
    std::optional<GCCommit> tipCommit;
    /// The upstream when it is a remote-tracking branch.
    std::optional<GCHistoryRemoteBranch> remoteUpstream;
    /// The upstream's name when it is another local branch.
    std::optional<QString> localUpstreamName;
    bool hasUpstream() const { return remoteUpstream || localUpstreamName; }
};

/// What HEAD was when the live repository last looked. Opening reads HEAD only: commits and their
/// parents are read when someone asks, never by walking the whole history.
class GCHistory {
public:
    /// Reads HEAD of the repository; parents read through this snapshot are kept in `parentCache`.
    static GCHistory read(const GCRepository& repository, std::shared_ptr<GCHistoryCommit::ParentCache> parentCache);

    /// The commit HEAD points at, or nothing on an unborn branch.
    const std::optional<GCCommit>& HEADCommit() const { return m_headCommit; }
    /// The short name of the branch HEAD is on (also when it is unborn), or nothing when HEAD is detached.
    const std::optional<QString>& HEADBranchName() const { return m_headBranchName; }
    bool isHEADDetached() const { return !m_headBranchName.has_value(); }
    bool isHEADUnborn() const { return !m_headCommit.has_value(); }
    /// The branch HEAD is on with its tip, or nothing when HEAD is detached or its branch has no commit yet.
    std::optional<GCLocalBranch> HEADBranch() const;

    /// The branch as it is now with its upstream, or nothing when there is no such local branch.
    std::optional<GCHistoryLocalBranch> historyLocalBranchForLocalBranch(const GCLocalBranch& branch) const;
    /// How many commits `from` reaches that `to` does not (what `git rev-list --count to..from` says).
    int countAncestorCommitsFromCommit(const GCCommit& from, const GCCommit& to) const;

    /// The commit as this history knows it, or nothing when it is not a commit of the repository.
    std::optional<GCHistoryCommit> historyCommitForCommit(const GCCommit& commit) const;

private:
    std::shared_ptr<git_repository> m_repository;
    std::optional<GCCommit> m_headCommit;
    std::optional<QString> m_headBranchName;
    std::shared_ptr<GCHistoryCommit::ParentCache> m_parentCache;
};
