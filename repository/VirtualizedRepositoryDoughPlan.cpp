// What a write does to the working directory, the stage and the user's own changes, decided before it starts.

#include "repository/VirtualizedRepository.h"

#include "model/GitUpKitExtensions.h"
#include "model/IndexSnapshot.h"
#include "model/LiveRepositoryContent.h"
#include "model/Overloaded.h"

namespace {

// Works out, from a mutation and a target tip, what the working directory and stage will hold and
// how the user's own changes are remembered. planPhysicalDough bases this on the content on disk,
// m_primaryDoughState and m_overlayInitialChanges, and returns a plan without assigning either
// member. adoptPhysicalDoughPlan stores the plan's state, filling in restored changes from the
// content that was written, so it needs the result of the write.
constexpr double indexLockTimeout = 2.0;

// Compares trees, not commits: two commits that differ only in their message count as the same.
// Two missing commits match; one missing commit matches nothing.
bool sameTree(const std::optional<GCCommit>& one, const std::optional<GCCommit>& other)
{
    if (!one || !other)
        return !one && !other;
    return one->treeSHA1() == other->treeSHA1();
}

// Leaves the base commits out of the comparison; the overlay plan checks the trees separately with
// sameTree.
bool sameSnapshots(const DoughChanges& one, const DoughChanges& other)
{
    return hasSameFiles(one.workingDirectory, other.workingDirectory)
        && hasSameConflicts(one.workingDirectory, other.workingDirectory)
        && hasSameFiles(one.stage, other.stage) && hasSameConflicts(one.stage, other.stage);
}

}

// ---- The state of the user's changes ----

bool VirtualizedRepository::DoughState::awaitsRestoredChanges() const
{
    // True only for restored changes whose written form is not known yet; the other states give a
    // null pointer here.
    const auto* restored = std::get_if<RestoredPhysical>(&value);
    return restored && !restored->changesAsRestored;
}

// Returns a completed copy and leaves this state alone. The original changes are carried over, and
// a state that awaits nothing comes back as it is.
VirtualizedRepository::DoughState VirtualizedRepository::DoughState::fillingRestoredChanges(const DoughChanges& written) const
{
    if (!awaitsRestoredChanges())
        return *this;
    return {RestoredPhysical {written, std::get<RestoredPhysical>(value).originalChanges}};
}

// ---- Plan ----

DoughChanges VirtualizedRepository::readPhysicalChanges() const
{
    std::optional<GCCommit> baseCommit = headCommit();
    GCIndex workingDirectory = requireWorkingDirectoryContent(*m_liveRepository);
    GCIndex stage = readIndex();
    return DoughChanges {std::move(baseCommit), std::move(workingDirectory), std::move(stage), *m_liveRepository};
}

// Assignments go before the branch's own tip because they are not written yet. The result is empty
// when the assignment deletes the branch or the branch has no tip.
std::optional<GCCommit> VirtualizedRepository::targetTipCommit(const HeadRef& target,
                                                               const BranchTipAssignments& assignments) const
{
    if (const GCCommit* commit = target.detachedCommit())
        return *commit;
    const LocalBranch& branch = *target.localBranch();
    for (const BranchTipAssignments::Assignment& assignment : assignments.allAssignments()) {
        if (assignment.branch == branch)
            return assignment.tipCommit;
    }
    return branch.tipCommit();
}

VirtualizedRepository::PhysicalDoughPlan VirtualizedRepository::planPhysicalDough(
    const PhysicalDoughMutation& mutation, const std::optional<GCCommit>& targetTip, const DoughChanges* currentDough)
{
    // doughChanges() is called only by a plan that needs the current changes, and only if the
    // caller passed none.
    const auto current = [&] { return currentDough ? *currentDough : doughChanges(); };
    const auto keepConstant = [&] {
        const std::optional<GCCommit> head = headCommit();
        const DoughChanges physical = readPhysicalChanges().rebasedIfNeeded(head, targetTip);
        DoughState state = std::visit(overloaded{
            [&](const DoughState::RestoredPhysical& restored) {
                // Awaited restored changes are what the working directory holds now.
                const DoughChanges movedRestored = restored.changesAsRestored
                    ? restored.changesAsRestored->rebasedIfNeeded(head, targetTip) : physical;
                // The changes from before the last restore move along to the new tip too, so that
                // they still fit it.
                DoughChanges movedOriginal = restored.originalChanges.rebasedIfNeeded(head, targetTip);
                // Originals that conflict on the new base are given up: the restored changes take
                // their place as the originals, and the empty slot is filled with the written
                // content on adoption.
                if (movedOriginal.workingDirectory.hasConflicts())
                    return DoughState {DoughState::RestoredPhysical {std::nullopt, movedRestored}};
                return DoughState {DoughState::RestoredPhysical {movedRestored, std::move(movedOriginal)}};
            },
            [&](const auto&) { return m_primaryDoughState; },
        }, m_primaryDoughState.value);
        // The last value is true in the plans that carry content just read from disk, and false
        // where new content is to replace it.
        return PhysicalDoughPlan {physical, std::move(state), m_overlayInitialChanges, true};
    };

    const auto primary = [&] {
        // The unmoved changes are kept as the originals next to the rebased ones, so a later plan
        // can start from them instead of from the rebased result.
        DoughChanges dough = current();
        DoughChanges moved = dough.rebased(targetTip);
        return PhysicalDoughPlan {std::move(moved), {DoughState::RestoredPhysical {std::nullopt, std::move(dough)}},
                                  std::nullopt, false};
    };

    const auto overlay = [&](const PhysicalDoughContent::Overlay& overlay) {
        // The new overlay is compared with what the last one held at first, not with the files on
        // disk, so edits made on top of it do not prevent a match.
        const bool similar = overlay.preservesChangesFromSimilarOverlay && m_overlayInitialChanges
            && sameTree(headCommit(), targetTip) && sameSnapshots(*m_overlayInitialChanges, overlay.changes);
        // On a match the disk content stays, edits included, and only the record of the overlay's
        // initial changes is renewed.
        if (similar)
            return PhysicalDoughPlan {readPhysicalChanges(), m_primaryDoughState, overlay.changes, true};
        // Otherwise the current changes are saved aside before the overlay takes over the working
        // directory.
        return PhysicalDoughPlan {overlay.changes, {DoughState::Saved {current()}}, overlay.changes, false};
    };

    return std::visit(overloaded{
        [&](const PhysicalDoughMutation::KeepConstant&) { return keepConstant(); },
        [&](const PhysicalDoughMutation::SetContent& setContent) {
            return std::visit(overloaded{
                [&](const PhysicalDoughContent::Primary&) { return primary(); },
                [&](const PhysicalDoughContent::Overlay& content) { return overlay(content); },
            }, setContent.content.value);
        },
    }, mutation.value);
}

// ---- Carrying it out ----

void VirtualizedRepository::writeWorkingDirectoryAndStage(const GCIndex& workingDirectory, const GCIndex& stage,
                                                         const QSet<QByteArray>& capturedPaths)
{
    // Another Git process may hold the index lock, so it gets a limited time to finish before the
    // write begins.
    waitForIndexLock(*m_liveRepository, indexLockTimeout);
    m_liveRepository->updatingCacheWriteWorkingDirectory(workingDirectory, stage, &changedPathsBetweenIndexes,
                                                         capturedPaths);
}

void VirtualizedRepository::adoptPhysicalDoughPlan(const PhysicalDoughPlan& plan, const DoughChanges& written)
{
    // Only a state that still awaits its restored changes takes up the written content.
    m_primaryDoughState = plan.primaryDoughState.fillingRestoredChanges(written);
    m_overlayInitialChanges = plan.overlayInitialChanges;
}

// Replaces the pending rewrite and the state of the user's changes together; the record of the
// overlay's initial changes is not touched.
void VirtualizedRepository::adoptPendingRewrite(std::optional<PendingRewrite> pendingRewrite, DoughState primaryDoughState)
{
    m_pendingRewrite = std::move(pendingRewrite);
    m_primaryDoughState = std::move(primaryDoughState);
}
