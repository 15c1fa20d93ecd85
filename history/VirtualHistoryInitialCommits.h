#pragma once

// Private to the history engine: the initial commit list that copies of a history share.

#include "history/VirtualHistory.h"
#include "model/Hashing.h"

#include <QHash>

#include <mutex>

/// The branch's commits as they were read, with what is worth computing only once for all copies of a history:
/// the index of each lineage identifier and the hash of the whole list. Both are made on first use.
struct VirtualHistory::InitialCommits {
    explicit InitialCommits(std::vector<PhysicalCommit> list)
        : commits(std::move(list))
    {
    }

    /// The first index, from the tip, of the identifier.
    std::optional<std::size_t> firstIndex(const QUuid& lineageID) const
    {
        const auto& indices = lineageIndices();
        const auto found = indices.constFind(lineageID);
        return found == indices.cend() ? std::nullopt : std::optional(found->first);
    }

    /// The last index, from the tip, of the identifier.
    std::optional<std::size_t> lastIndex(const QUuid& lineageID) const
    {
        const auto& indices = lineageIndices();
        const auto found = indices.constFind(lineageID);
        return found == indices.cend() ? std::nullopt : std::optional(found->second);
    }

    bool hasDuplicateLineageIDs() const
    {
        lineageIndices();
        return m_hasDuplicates;
    }

    size_t hash() const
    {
        std::call_once(m_hashOnce, [this] { m_hash = Hasher().combineList(commits).finish(); });
        return m_hash;
    }

    bool equals(const InitialCommits& other) const
    {
        if (this == &other)
            return true;
        return commits.size() == other.commits.size() && hash() == other.hash() && commits == other.commits;
    }

    const std::vector<PhysicalCommit> commits;

private:
    const QHash<QUuid, std::pair<std::size_t, std::size_t>>& lineageIndices() const
    {
        std::call_once(m_indicesOnce, [this] {
            m_indices.reserve(static_cast<qsizetype>(commits.size()));
            for (std::size_t index = 0; index < commits.size(); ++index) {
                const QUuid lineageID = commits[index].lineageID();
                const auto found = m_indices.find(lineageID);
                if (found == m_indices.end()) {
                    m_indices.insert(lineageID, {index, index});
                } else {
                    found->second = index;
                    m_hasDuplicates = true;
                }
            }
        });
        return m_indices;
    }

    mutable std::once_flag m_hashOnce;
    mutable size_t m_hash = 0;
    mutable std::once_flag m_indicesOnce;
    mutable QHash<QUuid, std::pair<std::size_t, std::size_t>> m_indices;
    mutable bool m_hasDuplicates = false;
};
