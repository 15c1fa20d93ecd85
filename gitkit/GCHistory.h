#pragma once

#include "gitkit/GCCommit.h"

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

    /// The commit as this history knows it, or nothing when it is not a commit of the repository.
    std::optional<GCHistoryCommit> historyCommitForCommit(const GCCommit& commit) const;

private:
    std::optional<GCCommit> m_headCommit;
    std::optional<QString> m_headBranchName;
    std::shared_ptr<GCHistoryCommit::ParentCache> m_parentCache;
};
