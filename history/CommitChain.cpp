#include "history/CommitChain.h"

#include "model/Hashing.h"

#include <QHash>

#include <deque>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace {

constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

}

/// The commits root first, with what is worth computing once for every chain over them: the running hash and the
/// positions of each lineage identifier. Both follow the commits lazily, as far as a chain asks.
struct CommitChain::Store {
    // A deque keeps every commit in place as commits are appended.
    std::deque<PhysicalCommit> commits;

    std::mutex mutex;
    // runningHashes[p] is the hash of the commits 0 through p.
    std::deque<size_t> runningHashes;
    // The lowest position of each identifier, and the later ones of identifiers met more than once, ascending.
    QHash<QUuid, std::size_t> firstPositions;
    QHash<QUuid, std::vector<std::size_t>> laterPositions;
    // The first position whose identifier was met below it.
    std::size_t firstDuplicatePosition = none;
    std::size_t indexedCount = 0;

    void indexUpTo(std::size_t count)
    {
        for (; indexedCount < count; ++indexedCount) {
            const QUuid lineageID = commits[indexedCount].lineageID();
            if (!firstPositions.contains(lineageID)) {
                firstPositions.insert(lineageID, indexedCount);
                continue;
            }
            laterPositions[lineageID].push_back(indexedCount);
            if (firstDuplicatePosition == none)
                firstDuplicatePosition = indexedCount;
        }
    }

    /// The lowest and the highest position of the identifier among the first `count` commits.
    std::optional<std::pair<std::size_t, std::size_t>> positions(const QUuid& lineageID, std::size_t count)
    {
        const std::lock_guard lock(mutex);
        indexUpTo(count);
        const auto first = firstPositions.constFind(lineageID);
        if (first == firstPositions.cend() || *first >= count)
            return std::nullopt;
        std::size_t newest = *first;
        if (const auto later = laterPositions.constFind(lineageID); later != laterPositions.cend()) {
            for (const std::size_t position : *later) {
                if (position < count)
                    newest = position;
            }
        }
        return std::pair(*first, newest);
    }

    void hashUpTo(std::size_t count)
    {
        while (runningHashes.size() < count) {
            Hasher hasher;
            if (!runningHashes.empty())
                hasher.combine(runningHashes.back());
            hasher.combine(std::hash<PhysicalCommit>()(commits[runningHashes.size()]));
            runningHashes.push_back(hasher.finish());
        }
    }
};

CommitChain::CommitChain(const std::vector<PhysicalCommit>& commits)
    : CommitChain(CommitChain().growing(commits))
{
}

const PhysicalCommit& CommitChain::operator[](std::size_t index) const
{
    Q_ASSERT(index < m_size);
    return m_store->commits[m_size - 1 - index];
}

const PhysicalCommit& CommitChain::at(std::size_t index) const
{
    if (index >= m_size)
        throw std::out_of_range("commit chain index out of range");
    return (*this)[index];
}

CommitChain CommitChain::oldest(std::size_t count) const
{
    return count >= m_size ? *this : CommitChain(m_store, count);
}

CommitChain CommitChain::growing(const std::vector<PhysicalCommit>& newer) const
{
    if (newer.empty())
        return *this;
    std::shared_ptr<Store> store = m_store;
    // Another chain grew from this tip already: its commits stay, this one grows on a copy.
    if (!store || store->commits.size() != m_size) {
        store = std::make_shared<Store>();
        if (m_store)
            store->commits.assign(m_store->commits.begin(), m_store->commits.begin() + std::ptrdiff_t(m_size));
    }
    for (auto commit = newer.rbegin(); commit != newer.rend(); ++commit)
        store->commits.push_back(*commit);
    return CommitChain(std::move(store), m_size + newer.size());
}

CommitChain CommitChain::extendedBelow(const std::vector<PhysicalCommit>& older) const
{
    if (older.empty())
        return *this;
    // Positions count from the oldest commit, so commits below it make a store of their own.
    auto store = std::make_shared<Store>();
    for (auto commit = older.rbegin(); commit != older.rend(); ++commit)
        store->commits.push_back(*commit);
    if (m_store)
        store->commits.insert(store->commits.end(), m_store->commits.begin(),
                              m_store->commits.begin() + std::ptrdiff_t(m_size));
    return CommitChain(std::move(store), m_size + older.size());
}

std::optional<std::size_t> CommitChain::firstIndex(const QUuid& lineageID) const
{
    const auto positions = m_store ? m_store->positions(lineageID, m_size) : std::nullopt;
    return positions ? std::optional(m_size - 1 - positions->second) : std::nullopt;
}

std::optional<std::size_t> CommitChain::lastIndex(const QUuid& lineageID) const
{
    const auto positions = m_store ? m_store->positions(lineageID, m_size) : std::nullopt;
    return positions ? std::optional(m_size - 1 - positions->first) : std::nullopt;
}

bool CommitChain::hasDuplicateLineageIDs() const
{
    if (!m_store)
        return false;
    const std::lock_guard lock(m_store->mutex);
    m_store->indexUpTo(m_size);
    return m_store->firstDuplicatePosition < m_size;
}

size_t CommitChain::hash() const
{
    Hasher hasher;
    hasher.combine(m_size);
    if (m_size > 0) {
        const std::lock_guard lock(m_store->mutex);
        m_store->hashUpTo(m_size);
        hasher.combine(m_store->runningHashes[m_size - 1]);
    }
    return hasher.finish();
}

bool operator==(const CommitChain& a, const CommitChain& b)
{
    if (a.m_size != b.m_size)
        return false;
    // Chains over one store share their commits: the same length is the same commits.
    if (a.m_store == b.m_store || a.m_size == 0)
        return true;
    return a.hash() == b.hash() && std::equal(a.begin(), a.end(), b.begin());
}

bool operator==(const CommitChain& chain, const std::vector<PhysicalCommit>& commits)
{
    return chain.size() == commits.size() && std::equal(chain.begin(), chain.end(), commits.begin());
}
