#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCHandles.h"

#include <QByteArray>

#include <array>
#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

/// Which commits make a change that other commits already make, compared as `git rebase` and `git cherry` compare
/// them: by the patch identity of each commit's diff against its first parent (line numbers and whitespace left
/// out, binary files by their contents' ids). Each commit's changed paths and identity are kept by its id, so
/// asking again about the same commits reads no tree again. Used by one thread at a time.
class GCRecentTrees;

class GCPatchIdentities {
public:
    /// For each of `commits`, whether one of the commits that `tip` reaches and none of `hidden` reaches makes the
    /// same change. Merges make no change that compares, on either side. Identities are made only for commits whose
    /// changed paths and modes match one of the other side's.
    std::vector<bool> findChangesMadeSince(const GCRepository& repository, const GCCommit& tip,
                                           const std::vector<GCCommit>& hidden, const std::vector<GCCommit>& commits);

    /// The commit's patch identity: the same for two commits exactly when git takes them for the same change.
    QByteArray patchIdentity(const GCRepository& repository, const GCCommit& commit);

private:
    struct Entry {
        /// The changed files, each as its change, its two modes and its path, ended by a NUL.
        std::optional<QByteArray> changedPaths;
        std::optional<QByteArray> identity;
    };

    Entry& entry(const GCCommit& commit);
    QByteArray changedPaths(const GCRepository& repository, const GCCommit& commit, GCRecentTrees* recent = nullptr);

    /// By commit id; dropped whole once it holds more than a rebase of a long branch needs.
    std::unordered_map<std::array<unsigned char, 20>, Entry, GCOIDBytesHasher> m_entries;
};
