/*
 * Keeps realisation outcomes in memory under the history they came from, so that realising an
 * equal history again skips the walk. A caller looks up first, walks on a miss and then stores the
 * result. The walk counts its repository calls here too, and the mutex is not recursive, so no
 * lock may be held while it runs.
 */
#include "history/VirtualHistoryRealizationCache.h"

#include <iterator>
#include <vector>

VirtualHistoryRealizationCache& VirtualHistoryRealizationCache::shared()
{
    static VirtualHistoryRealizationCache cache;
    return cache;
}

std::optional<VirtualHistory::RealizationOutcome> VirtualHistoryRealizationCache::lookUp(const VirtualHistory& history) const
{
    const std::lock_guard lock(m_mutex);
    if (!m_cachedRealizations.empty()) {
        const auto found = m_cachedRealizations.find(history);
        // The outcome is copied while the lock is held, since another thread may drop the entry
        // right after.
        if (found != m_cachedRealizations.end())
            return found->second.outcome;
    }
    ++m_missCount;
    return std::nullopt;
}

void VirtualHistoryRealizationCache::store(const VirtualHistory& history, const VirtualHistory::RealizationOutcome& outcome)
{
    const std::lock_guard lock(m_mutex);
    // Two threads can both miss on equal histories and both walk; the later outcome then replaces
    // the earlier one.
    m_cachedRealizations.insert_or_assign(history, Entry{outcome, history.repository()});
}

void VirtualHistoryRealizationCache::dropEntriesOfRepository(const GCRepository& repository)
{
    // The dropped keys and outcomes are destroyed after the lock is given up: freeing a long history takes a while.
    std::vector<std::unordered_map<VirtualHistory, Entry>::node_type> dropped;
    {
        const std::lock_guard lock(m_mutex);
        for (auto entry = m_cachedRealizations.begin(); entry != m_cachedRealizations.end();) {
            // Taken before the extraction, after which `entry` can no longer be stepped on from.
            const auto next = std::next(entry);
            if (entry->second.repository == repository)
                dropped.push_back(m_cachedRealizations.extract(entry));
            entry = next;
        }
    }
}

std::size_t VirtualHistoryRealizationCache::entryCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_cachedRealizations.size();
}

std::size_t VirtualHistoryRealizationCache::missCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_missCount;
}

std::size_t VirtualHistoryRealizationCache::repositoryCallCount() const
{
    const std::lock_guard lock(m_mutex);
    return m_repositoryCallCount;
}

void VirtualHistoryRealizationCache::countRepositoryCall()
{
    const std::lock_guard lock(m_mutex);
    ++m_repositoryCallCount;
}
