#pragma once

#include "gitkit/GCBranch.h"
#include "gitkit/GCCommit.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRepository.h"

#include <QStringList>

#include <cstddef>
#include <optional>
#include <vector>

/// What a repository's local branch names alone tell: its central branch, the long-lived branch another
/// branch grew out of, and the branch to fall back to when the current one is deleted.
class Understanding {
public:
    /// Where a history meets a long-lived branch's first-parent line.
    struct CentralBranchJunction {
        GCBranch centralBranch;
        /// The newest commit of the history on that branch's first-parent line.
        GCCommit firstSharedCommit;
        /// How many commits the branch has on top of the shared commit.
        std::size_t missingCommitCount;

        friend bool operator==(const CentralBranchJunction&, const CentralBranchJunction&) = default;
    };

    /// The names of a central branch, in order of priority; case counts.
    static const QStringList& centralBranchNames();
    /// The names of long-lived branches; case counts.
    static const QStringList& wellKnownBranchNames();

    explicit Understanding(GCRepository repository);

    const GCRepository& repository() const { return m_repository; }

    /// The first branch of the list, by name priority, that bears a central-branch name.
    static std::optional<GCLocalBranch> centralBranchAmong(const std::vector<GCLocalBranch>& branches);
    static std::vector<GCLocalBranch> branchesExcluding(const std::vector<GCLocalBranch>& branches, const GCBranch& excluded);

    std::optional<GCLocalBranch> centralBranch() const;
    /// The local branches with well-known names, in the repository's branch-list order.
    std::vector<GCLocalBranch> wellKnownBranches() const;
    /// The branch to check out instead of the one being deleted.
    std::optional<GCLocalBranch> fallbackBranch(const GCLocalBranch& deleted) const;
    /// The newest commit of the history (newest first) on a well-known branch's first-parent line; between
    /// branches holding that commit, the one listed first. Lines are read only as far as the search needs them.
    std::optional<CentralBranchJunction> junctionForHistory(const std::vector<GCCommit>& history) const;
    /// The long-lived branch that a branch grew out of; none for a long-lived branch itself.
    std::optional<GCBranch> centralBranchJunction(const GCLocalBranch& branch) const;

private:
    GCRepository m_repository;
};
