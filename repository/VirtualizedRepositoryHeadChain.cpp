// HEAD's first-parent chain: read again at each reload from HEAD down to where it meets the cached chain, and at
// a load without a cached chain only as far as a first screen needs, the rest following in short parts on later
// turns of the main thread, so that a long history's window shows and answers at once.

#include "repository/VirtualizedRepository.h"

#include <QElapsedTimer>

namespace {

// How long one part of the rest of the chain may hold the main thread.
constexpr qint64 headChainPartMilliseconds = 12;

// A commit of the chain with its merge parents, and its first parent, from one look-up of its parents.
std::pair<PhysicalCommit, std::optional<GCCommit>> readChainCommit(VirtualizedRepository& model, const GCCommit& commit)
{
    std::vector<GCCommit> parents = model.liveRepository().lookupParentsForCommit(commit);
    std::optional<GCCommit> firstParent;
    if (!parents.empty()) {
        firstParent = std::move(parents.front());
        parents.erase(parents.begin());
    }
    return {PhysicalCommit(model.lineageIDForSHA1(commit.SHA1()), commit, std::move(parents)), std::move(firstParent)};
}

}

void VirtualizedRepository::readPhysicalHeadChain(std::optional<std::size_t> limit)
{
    // Every commit read so far takes part in the meeting below.
    appendHeadChainReadAhead();
    const std::optional<GCCommit>& head = m_liveRepository->history().HEADCommit();
    const CommitChain& cached = m_headHistory.initialCommitList();
    if (!head) {
        m_headHistory = VirtualHistory(std::optional<GCRepository>(*m_liveRepository), {});
        m_headChainDepths.clear();
        m_headChainBottomDepth = 0;
        m_headChainContinuation.reset();
        return;
    }
    if (!cached.empty() && cached.front().gcCommit() == *head && !m_cachedChainIdentitiesStale)
        return;

    // Walk down from HEAD until the walk meets the cached chain: below that point the chain is the cached one,
    // since a commit's first parent never changes.
    // The parents read by the walk give each new commit its merge parents: no commit is read twice.
    std::vector<GCCommit> newCommits;
    std::vector<PhysicalCommit> chain;
    std::optional<qsizetype> meetingDepth;
    std::optional<GCCommit> unread;
    GCCommit current = *head;
    for (;;) {
        const auto found = m_headChainDepths.constFind(current);
        if (found != m_headChainDepths.cend()) {
            meetingDepth = *found;
            break;
        }
        if (limit && newCommits.size() >= *limit) {
            unread = std::move(current);
            break;
        }
        auto [commit, firstParent] = readChainCommit(*this, current);
        chain.push_back(std::move(commit));
        newCommits.push_back(std::move(current));
        if (!firstParent)
            break;
        current = std::move(*firstParent);
    }
    m_reloadStatistics.chainCommitsRead += qint64(newCommits.size());

    const qsizetype cachedSize = qsizetype(cached.size());
    const qsizetype tipDepth = m_headChainBottomDepth + cachedSize - 1;
    const qsizetype reusedFrom = meetingDepth ? tipDepth - *meetingDepth : cachedSize;
    // The reused part is shared with the cached chain, not copied: a reload costs what it read.
    const CommitChain reused = cached.oldest(std::size_t(cachedSize - reusedFrom));
    CommitChain grown;
    if (m_cachedChainIdentitiesStale) {
        std::vector<PhysicalCommit> renamed = reused.toVector();
        for (PhysicalCommit& commit : renamed)
            commit.setLineageID(lineageIDForSHA1(commit.sha1()));
        chain.insert(chain.end(), std::make_move_iterator(renamed.begin()), std::make_move_iterator(renamed.end()));
        grown = CommitChain(chain);
    } else {
        grown = reused.growing(chain);
    }

    // Positions count up from the bottom, so the reused part keeps its own; only the dropped and the new commits
    // move. A chain that does not meet the cached one replaces it, together with what was left to read below it.
    QHash<GCCommit, qsizetype> depths;
    if (meetingDepth) {
        depths = std::move(m_headChainDepths);
        for (qsizetype index = 0; index < reusedFrom; ++index)
            depths.remove(cached[std::size_t(index)].gcCommit());
    } else {
        m_headChainBottomDepth = 0;
        m_headChainContinuation = std::move(unread);
    }
    const qsizetype baseDepth = meetingDepth ? *meetingDepth + 1 : 0;
    const qsizetype newCount = qsizetype(newCommits.size());
    for (qsizetype index = 0; index < newCount; ++index)
        depths.insert(newCommits[std::size_t(index)], baseDepth + newCount - 1 - index);

    m_headHistory = VirtualHistory::over(std::optional<GCRepository>(*m_liveRepository), std::move(grown));
    m_headChainDepths = std::move(depths);
    m_cachedChainIdentitiesStale = false;
}

void VirtualizedRepository::readHeadChainBelow(const std::function<bool()>& proceed)
{
    while (m_headChainContinuation && proceed()) {
        auto [commit, firstParent] = readChainCommit(*this, *m_headChainContinuation);
        m_headChainReadAhead.push_back(std::move(commit));
        m_headChainContinuation = std::move(firstParent);
        ++m_reloadStatistics.chainCommitsRead;
    }
}

bool VirtualizedRepository::appendHeadChainReadAhead()
{
    if (m_headChainReadAhead.empty())
        return false;
    CommitChain extended = cachedPhysicalHeadCommits().extendedBelow(m_headChainReadAhead);
    for (const PhysicalCommit& commit : m_headChainReadAhead)
        m_headChainDepths.insert(commit.gcCommit(), --m_headChainBottomDepth);
    m_headChainReadAhead.clear();
    m_headHistory = VirtualHistory::over(std::optional<GCRepository>(*m_liveRepository), std::move(extended));
    return true;
}

void VirtualizedRepository::finishReadingHeadChain()
{
    if (isHeadChainComplete())
        return;
    try {
        readHeadChainBelow([] { return true; });
    } catch (...) {
        // What was read stays read; the next attempt goes on from there.
        if (appendHeadChainReadAhead())
            m_services.notificationCenter->post(headChainDidGrowNotification, this);
        throw;
    }
    if (appendHeadChainReadAhead())
        m_services.notificationCenter->post(headChainDidGrowNotification, this);
}

void VirtualizedRepository::scheduleHeadChainPart()
{
    if (!m_headChainContinuation || m_isHeadChainPartScheduled)
        return;
    m_isHeadChainPartScheduled = true;
    m_services.scheduler->schedule(MainThreadScheduler::Duration(0), [weakSelf = weak_from_this()] {
        if (const std::shared_ptr<VirtualizedRepository> self = weakSelf.lock()) {
            self->m_isHeadChainPartScheduled = false;
            self->readHeadChainPart();
        }
    });
}

void VirtualizedRepository::readHeadChainPart()
{
    if (isHeadChainComplete())
        return;
    try {
        QElapsedTimer clock;
        clock.start();
        readHeadChainBelow([&clock] { return clock.elapsed() < headChainPartMilliseconds; });
        // The chain is copied each time it grows below: it grows by half of itself at a time, so that a long
        // chain is copied a few times rather than once per part.
        const bool reachedRoot = !m_headChainContinuation;
        if ((reachedRoot || m_headChainReadAhead.size() * 2 >= cachedPhysicalHeadCommits().size())
            && appendHeadChainReadAhead())
            m_services.notificationCenter->post(headChainDidGrowNotification, this);
    } catch (...) {
        // What was read is shown; edits read the rest first and hear of the failure then.
        if (appendHeadChainReadAhead())
            m_services.notificationCenter->post(headChainDidGrowNotification, this);
        presentErrorOnDocument(std::current_exception(), QStringLiteral("Couldn't read repository."));
        return;
    }
    scheduleHeadChainPart();
}
