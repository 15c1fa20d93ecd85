// Commits made from the stage, and branches switched, created and deleted: each computes where HEAD, the branch
// tips and the user's changes go, and leaves the writing to the write routine.

#include "repository/VirtualizedRepository.h"

#include "model/CommitMessage.h"
#include "model/GitUpKitExtensions.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"

namespace {

std::optional<GCCommit> changesOf(const AnyCommit& commit)
{
    return std::visit([](const auto& kind) -> std::optional<GCCommit> {
        if constexpr (CommitWithChanges<std::decay_t<decltype(kind)>>)
            return kind.changes();
        else
            return std::nullopt;
    }, commit.value());
}

}

std::pair<HeadRef, BranchTipAssignments> VirtualizedRepository::rewriteTargetForTip(const GCCommit& tip) const
{
    const HeadRef subject = m_pendingRewrite ? m_pendingRewrite->subject : headRef(*m_liveRepository);
    const LocalBranch* branch = subject.localBranch();
    if (!branch)
        return {HeadRef::commit(tip), BranchTipAssignments::none};
    BranchTipAssignments assignments;
    assignments.foregroundAssignment = BranchTipAssignments::Assignment {*branch, tip};
    return {subject, std::move(assignments)};
}

// ---- The fast-forwardable tail ----

std::optional<Understanding::CentralBranchJunction> VirtualizedRepository::fastForwardableTailJunction() const
{
    const HeadRef subject = m_pendingRewrite ? m_pendingRewrite->subject : headRef(*m_liveRepository);
    if (const LocalBranch* branch = subject.localBranch()) {
        std::optional<GCLocalBranch> gcBranch;
        try {
            gcBranch = branch->gcBranch();
        } catch (const BaseError&) {
            // A branch that cannot be looked up is not known to be long-lived: the scan goes on.
        }
        if (gcBranch && Understanding::wellKnownBranchNames().contains(gcBranch->name()))
            return std::nullopt;
    }

    // The commits below the replaced range are the branch's own and all belong to the tail: only the projected
    // insertions above them are scanned, so an unedited history of any length costs one pass.
    const VirtualHistory current = history();
    const std::span<const PhysicalCommit> nonReplaced = current.nonReplacedCommits();
    const std::vector<VirtualHistory::CommitInsertion>& insertions = current.commitInsertions();
    std::vector<AnyCommit> inserted;
    for (std::size_t index = 0; index < insertions.size(); ++index) {
        const bool aboveIsFixup = index > 0 && insertions[index - 1].mutation.isFixupIntoParent();
        if (std::optional<AnyCommit> commit = insertions[index].projectedCommit(aboveIsFixup))
            inserted.push_back(std::move(*commit));
    }
    const auto olderChanges = [&](std::size_t index) -> std::optional<GCCommit> {
        if (index + 1 < inserted.size())
            return changesOf(inserted[index + 1]);
        if (!nonReplaced.empty())
            return nonReplaced.front().gcCommit();
        return std::nullopt;
    };
    // A commit of the repository passes, and so does the unchanged copy of one that sits right on the commit below.
    const auto passes = [&](std::size_t index) {
        return std::visit(overloaded{
            [](const PhysicalCommit&) { return true; },
            [&](const CompleteVirtualCommit& commit) {
                const CompleteVirtualCommit rebuilt =
                    PhysicalCommit(commit.lineageID(), commit.changes(), *m_liveRepository).virtualCopy();
                if (!(commit == rebuilt))
                    return false;
                const std::optional<GCCommit> below = olderChanges(index);
                if (!below)
                    throw QuilvoError::generic();
                const std::vector<GCCommit> changesParents = parents(*m_liveRepository, commit.changes());
                return !changesParents.empty() && changesParents.front() == *below;
            },
            [](const auto&) { return false; },
        }, inserted[index].value());
    };
    std::size_t tailStart = inserted.size();
    while (tailStart > 0 && passes(tailStart - 1))
        --tailStart;

    std::vector<GCCommit> tail;
    tail.reserve(inserted.size() - tailStart + nonReplaced.size());
    for (std::size_t index = tailStart; index < inserted.size(); ++index) {
        std::optional<GCCommit> changes = changesOf(inserted[index]);
        if (!changes) {
            throw QuilvoError::unexpectedState(
                QStringLiteral("Found commits without changes while reading fast-forwardable history tail"));
        }
        tail.push_back(std::move(*changes));
    }
    for (const PhysicalCommit& commit : nonReplaced)
        tail.push_back(commit.gcCommit());
    return Understanding(*m_liveRepository).junctionForHistory(tail);
}
