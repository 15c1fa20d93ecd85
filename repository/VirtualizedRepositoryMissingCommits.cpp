// The edits that bring the commits of another chain into a history: insertions for what the history lacks,
// replacements for shared commits whose metadata differs, and removals of the history's own commits that the other
// chain already merged.

#include "repository/VirtualizedRepository.h"

#include "model/GitUpKitExtensions.h"
#include "model/Overloaded.h"

#include <limits>
#include <set>

namespace {

// A commit's content commit, when it has one (a merge insertion shown by its message alone has none).
std::optional<GCCommit> changesOf(const AnyCommit& commit)
{
    if (const PhysicalCommit* physical = commit.getIf<PhysicalCommit>())
        return physical->changes();
    if (const CompleteVirtualCommit* complete = commit.getIf<CompleteVirtualCommit>())
        return complete->changes();
    return std::nullopt;
}

bool isIdentical(const AnyCommit& historyCommit, const PhysicalCommit& otherCommit)
{
    const AnyCommit copy = virtualCopyWithLineageID(historyCommit, otherCommit.lineageID());
    const CompleteVirtualCommit* complete = copy.getIf<CompleteVirtualCommit>();
    return complete && *complete == otherCommit.virtualCopy();
}

// The tree of the commit's first parent; none for a root commit. Throws when the parents cannot be read.
std::optional<QString> firstParentTreeSHA1(const GCRepository& repository, const GCCommit& commit)
{
    const std::vector<GCCommit> commitParents = parents(repository, commit);
    if (commitParents.empty())
        return std::nullopt;
    return commitParents.front().treeSHA1();
}

bool makesSameChange(const GCRepository& repository, const AnyCommit& historyCommit, const PhysicalCommit& otherCommit)
{
    const std::optional<GCCommit> historyChanges = changesOf(historyCommit);
    if (!historyChanges)
        return false;
    const GCCommit& otherChanges = otherCommit.changes();
    if (historyChanges->treeSHA1() != otherChanges.treeSHA1())
        return false;
    try {
        return firstParentTreeSHA1(repository, *historyChanges) == firstParentTreeSHA1(repository, otherChanges);
    } catch (const std::exception&) {
        return false;
    }
}

// Of the newest `count` history commits, which the tip reaches. Only commits as they are in the repository can be
// reached; a walk that fails reaches none, so that every commit is kept.
std::vector<bool> commitsReachedFromTip(const GCRepository& repository, const std::vector<AnyCommit>& historyCommits,
                                        std::size_t count, const PhysicalCommit& tip)
{
    std::vector<std::size_t> candidates;
    std::vector<GCCommit> gcCommits;
    for (std::size_t index = 0; index < count; ++index) {
        if (const PhysicalCommit* physical = historyCommits[index].getIf<PhysicalCommit>()) {
            candidates.push_back(index);
            gcCommits.push_back(physical->gcCommit());
        }
    }
    std::vector<bool> reached(count, false);
    try {
        const std::vector<bool> reachedByTip = repository.lookupCommitsReachableFrom(tip.gcCommit(), gcCommits);
        for (std::size_t index = 0; index < candidates.size(); ++index)
            reached[candidates[index]] = reachedByTip[index];
    } catch (const std::exception&) {
        return std::vector<bool>(count, false);
    }
    return reached;
}

// Of the newest `count` history commits, which make a change that one of the tip's commits since the two sides
// parted already makes, as `git rebase` compares the branch's commits with those of `tip...HEAD` on the tip's side.
// Commits the tip reaches are not asked about; the history's commits as they are in the repository and the newest
// shared commit bound the tip's side. A change that cannot be read is made by none, so that every commit is kept.
std::vector<bool> changesMadeSince(GCPatchIdentities& identities, const GCRepository& repository,
                                   const std::vector<AnyCommit>& historyCommits, const std::vector<bool>& reached,
                                   const PhysicalCommit& tip, const std::optional<PhysicalCommit>& newestShared)
{
    std::vector<bool> made(reached.size(), false);
    std::vector<std::size_t> candidates;
    std::vector<GCCommit> changes;
    std::vector<GCCommit> hidden;
    if (newestShared)
        hidden.push_back(newestShared->gcCommit());
    for (std::size_t index = 0; index < reached.size(); ++index) {
        const AnyCommit& commit = historyCommits[index];
        if (const PhysicalCommit* physical = commit.getIf<PhysicalCommit>())
            hidden.push_back(physical->gcCommit());
        if (reached[index] || !commit.gcSecondaryParents().empty())
            continue;
        if (const std::optional<GCCommit> commitChanges = changesOf(commit)) {
            candidates.push_back(index);
            changes.push_back(*commitChanges);
        }
    }
    // Without a bound the tip's side would be its whole history.
    if (candidates.empty() || hidden.empty())
        return made;
    try {
        const std::vector<bool> madeByTip = identities.findChangesMadeSince(repository, tip.gcCommit(), hidden, changes);
        for (std::size_t index = 0; index < candidates.size(); ++index)
            made[candidates[index]] = madeByTip[index];
    } catch (const std::exception&) {
        return std::vector<bool>(reached.size(), false);
    }
    return made;
}

std::vector<AnyCommit> asAnyCommits(const std::vector<PhysicalCommit>& commits)
{
    return {commits.begin(), commits.end()};
}

}

std::vector<VirtualHistory::Operation> VirtualizedRepository::missingCommitsFromHistory(const std::optional<GCCommit>& tip)
{
    // The lists are paired from their roots.
    finishReadingHeadChain();
    // The chains are paired from their roots, but below a commit that both hold as it is in the repository every
    // pair is that same commit: the other chain is read down to the newest such commit only, and both lists end
    // there. The commit sits at the same height in both, since what lies below it is its own first-parent chain.
    const auto shownAsItIs = [this](const GCCommit& commit) -> std::optional<std::size_t> {
        const std::optional<std::size_t> index = history().nonReplacedProjectedIndex(lineageIDForSHA1(commit.SHA1()));
        if (!index)
            return std::nullopt;
        const AnyCommit shown = history().projectedCommitAt(*index);
        const PhysicalCommit* physical = shown.getIf<PhysicalCommit>();
        return physical && physical->sha1() == commit.SHA1() ? index : std::nullopt;
    };
    std::vector<GCCommit> otherChain;
    std::size_t historyCount = std::numeric_limits<std::size_t>::max();
    if (tip) {
        GCCommit current = *tip;
        for (;;) {
            otherChain.push_back(current);
            if (const std::optional<std::size_t> index = shownAsItIs(current)) {
                historyCount = *index + 1;
                break;
            }
            std::vector<GCCommit> currentParents = m_liveRepository->lookupParentsForCommit(current);
            if (currentParents.empty())
                break;
            current = std::move(currentParents.front());
        }
    }
    return missingCommits(history().projectedCommits(historyCount), physicalCommits(otherChain));
}

std::vector<VirtualHistory::Operation> VirtualizedRepository::missingCommitsBetween(const GCBranch& branch,
                                                                                  const std::optional<GCCommit>& otherTip)
{
    const std::vector<PhysicalCommit> historyCommits = physicalCommits(firstParentHistory(branch));
    std::vector<GCCommit> otherChain;
    if (otherTip) {
        otherChain = firstParentAncestors(*m_liveRepository, *otherTip);
        otherChain.insert(otherChain.begin(), *otherTip);
    }
    return missingCommits(asAnyCommits(historyCommits), physicalCommits(otherChain));
}

std::vector<VirtualHistory::Operation> VirtualizedRepository::missingCommits(
    const std::vector<AnyCommit>& historyCommits, const std::vector<PhysicalCommit>& otherCommits) const
{
    const std::size_t n = otherCommits.size();
    const std::size_t m = historyCommits.size();
    if (n == 0)
        return {};
    // Pair k holds the k-th commits counted from the oldest end of both lists.
    const auto other = [&](std::size_t k) -> const PhysicalCommit& { return otherCommits[n - 1 - k]; };
    const auto history = [&](std::size_t k) -> const AnyCommit* { return k < m ? &historyCommits[m - 1 - k] : nullptr; };

    std::size_t identicalCount = 0;
    while (identicalCount < n && history(identicalCount) && isIdentical(*history(identicalCount), other(identicalCount)))
        ++identicalCount;
    if (identicalCount == n)
        return {};
    // Identical pairs make the same change; only a failed parent look-up can break that, and then nothing is sure.
    const GCRepository repository(*m_liveRepository);
    std::size_t sameChangeCount = 0;
    while (sameChangeCount < n && history(sameChangeCount)
           && makesSameChange(repository, *history(sameChangeCount), other(sameChangeCount)))
        ++sameChangeCount;
    if (sameChangeCount < identicalCount)
        return {};

    std::vector<VirtualHistory::Operation> operations;
    operations.reserve(m - identicalCount + n);
    if (sameChangeCount < n) {
        const std::optional<AnyCommit> newParent = sameChangeCount > 0
            ? std::optional<AnyCommit>(*history(sameChangeCount - 1)) : std::nullopt;
        // Each insertion lands directly above the new parent, below those inserted before it: the newest goes
        // first, so that the commits end up in the other chain's order.
        for (std::size_t k = n; k-- > sameChangeCount;)
            operations.push_back(VirtualHistory::Operation::InsertCommit{other(k), newParent});
    }
    // A shared commit whose metadata is the same on both sides needs no replacement, also above one that differs.
    for (std::size_t k = identicalCount; k < sameChangeCount; ++k) {
        if (k == identicalCount || !isIdentical(*history(k), other(k)))
            operations.push_back(VirtualHistory::Operation::ReplaceCommit{*history(k), other(k)});
    }
    // The history's commits above the shared part that the other tip already holds, merged through any parent, or
    // whose change it already made in a commit of its own, are not made again, as `git rebase` replays only what
    // the tip lacks and skips a commit applied before.
    // A commit that is also inserted stays where it is: its lineage names the inserted one as well.
    std::set<QUuid> insertedLineages;
    for (std::size_t k = sameChangeCount; k < n; ++k)
        insertedLineages.insert(other(k).lineageID());
    const std::size_t ownCount = m > sameChangeCount ? m - sameChangeCount : 0;
    const std::vector<bool> reached = commitsReachedFromTip(repository, historyCommits, ownCount, other(n - 1));
    const std::vector<bool> made = changesMadeSince(m_patchIdentities, repository, historyCommits, reached, other(n - 1),
        sameChangeCount > 0 ? std::optional<PhysicalCommit>(other(sameChangeCount - 1)) : std::nullopt);
    for (std::size_t index = 0; index < ownCount; ++index) {
        const AnyCommit& commit = historyCommits[index];
        if ((reached[index] && !insertedLineages.contains(commit.lineageID())) || made[index])
            operations.push_back(VirtualHistory::Operation::RemoveCommit{commit});
    }
    return operations;
}
