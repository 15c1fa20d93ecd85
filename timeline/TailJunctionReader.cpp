/*
 * Answers where a history's tail meets the central branch, searching as few commits as it can.
 * Each call builds a key from the tail and the well-known branches and compares it with the last
 * one: an equal key repeats the answer, a longer chain under the same tip continues the search,
 * and anything else starts anew. Key and answer are stored together, as one is meaningless without
 * the other.
 */
#include "timeline/TailJunctionReader.h"

#include "repository/VirtualizedRepository.h"

std::optional<Understanding::CentralBranchJunction> TailJunctionReader::operator()(const VirtualizedRepository& repository,
                                                                                   const VirtualHistory& history)
{
    const std::optional<VirtualizedRepository::FastForwardableTail> tail = repository.fastForwardableTail(history);
    if (!tail)
        return std::nullopt;

    const Understanding understanding(repository.liveRepository());
    const CommitChain& nonReplaced = tail->nonReplacedCommits;
    const std::vector<GCLocalBranch> wellKnown = understanding.wellKnownBranches();
    Key key{tail->insertedCommits, nonReplaced.empty() ? std::nullopt : std::optional(nonReplaced.front().gcCommit()),
            nonReplaced.size(), QList<GCLocalBranch>(wellKnown.begin(), wellKnown.end())};
    // An answer of none is remembered too, and is repeated here without a search.
    if (m_lastKey == key)
        return m_lastJunction;

    // More of the same first-parent chain read below the part searched, under the same insertions: the newest shared
    // commit found there stays the newest, and without one only the commits read since need searching.
    std::size_t searched = 0;
    const bool searchedAbove = m_lastKey && m_lastKey->insertedCommits == key.insertedCommits
        && m_lastKey->nonReplacedTip == key.nonReplacedTip && m_lastKey->wellKnownBranches == key.wellKnownBranches
        && m_lastKey->nonReplacedLength < key.nonReplacedLength;
    std::vector<GCCommit> commits;
    if (searchedAbove) {
        if (m_lastJunction) {
            // Takes the greater length, so the next call compares with the chain as now read.
            m_lastKey = std::move(key);
            return m_lastJunction;
        }
        // With 100 commits searched before and 150 read now, just indexes 100 to 149 are searched;
        // the insertions were covered the first time.
        searched = m_lastKey->nonReplacedLength;
    } else {
        commits = tail->insertedCommits;
    }
    commits.reserve(commits.size() + nonReplaced.size() - searched);
    for (std::size_t index = searched; index < nonReplaced.size(); ++index)
        commits.push_back(nonReplaced[index].gcCommit());
    m_lastJunction = commits.empty() ? std::nullopt : understanding.junctionForHistory(commits);
    m_lastKey = std::move(key);
    return m_lastJunction;
}
