#pragma once

#include "history/VirtualHistory.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>

/// Every successful realisation made so far, under the history it was made from. One instance for the life of
/// the process. Every entry co-owns its repository's handle (its commits do, and the entry holds the repository
/// itself for a history without commits), so no entry can dangle after a repository model is gone, and a key,
/// which hashes its repository, keeps its hash. Entries stay until their repository's model closes and drops them.
class VirtualHistoryRealizationCache {
public:
    static VirtualHistoryRealizationCache& shared();

    std::optional<VirtualHistory::RealizationOutcome> lookUp(const VirtualHistory& history) const;
    void store(const VirtualHistory& history, const VirtualHistory::RealizationOutcome& outcome);
    /// Forgets every entry made from a history of this repository. Its model calls this as it closes: the entries
    /// co-own the repository's handle and every commit read through it, so kept, they would hold all of it for the
    /// rest of the process.
    void dropEntriesOfRepository(const GCRepository& repository);

    std::size_t entryCount() const;
    /// How many look-ups found nothing, so that a hit can be told from a new walk.
    std::size_t missCount() const;
    /// How many repository calls realisations have made in all.
    std::size_t repositoryCallCount() const;
    void countRepositoryCall();

private:
    VirtualHistoryRealizationCache() = default;

    mutable std::mutex m_mutex;
    struct Entry {
        VirtualHistory::RealizationOutcome outcome;
        std::optional<GCRepository> repository;
    };
    std::unordered_map<VirtualHistory, Entry> m_cachedRealizations;
    mutable std::size_t m_missCount = 0;
    std::size_t m_repositoryCallCount = 0;
};
