#include "timeline/TailJunctionReader.h"

#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"

std::optional<Understanding::CentralBranchJunction> TailJunctionReader::operator()(const VirtualizedRepository& repository,
                                                                                   const VirtualHistory& history)
{
    const GCLiveRepository& live = repository.liveRepository();
    // While a rewrite is paused HEAD is detached; the branch being rewritten is the one the history shows.
    const std::optional<VirtualizedRepository::PendingRewrite>& pending = repository.pendingRewrite();
    const HeadRef subject = pending ? pending->subject : headRef(live);
    if (const LocalBranch* branch = subject.localBranch(); branch && Understanding::wellKnownBranchNames().contains(branch->name))
        return std::nullopt;

    const Understanding understanding(live);
    const CommitChain tail = history.nonReplacedCommits();
    const std::vector<GCLocalBranch> wellKnown = understanding.wellKnownBranches();
    Key key{tail.empty() ? std::nullopt : std::optional(tail.front().gcCommit()), tail.size(),
            QList<GCLocalBranch>(wellKnown.begin(), wellKnown.end())};
    if (m_lastKey == key)
        return m_lastJunction;

    // More of the same first-parent chain read below the part searched: the newest shared commit found there stays
    // the newest, and without one only the commits read since need searching.
    std::size_t searched = 0;
    if (m_lastKey && m_lastKey->tailTip == key.tailTip && m_lastKey->wellKnownBranches == key.wellKnownBranches
        && m_lastKey->tailLength < key.tailLength) {
        searched = m_lastKey->tailLength;
        if (m_lastJunction) {
            m_lastKey = std::move(key);
            return m_lastJunction;
        }
    }
    std::vector<GCCommit> commits;
    commits.reserve(tail.size() - searched);
    for (std::size_t index = searched; index < tail.size(); ++index)
        commits.push_back(tail[index].gcCommit());
    m_lastJunction = commits.empty() ? std::nullopt : understanding.junctionForHistory(commits);
    m_lastKey = std::move(key);
    return m_lastJunction;
}
