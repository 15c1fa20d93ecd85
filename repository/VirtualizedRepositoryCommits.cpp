// Commits made from the stage, and branches switched, created and deleted: each computes where HEAD, the branch
// tips and the user's changes go, and leaves the writing to the write routine.

#include "repository/VirtualizedRepository.h"

#include "model/CommitMessage.h"
#include "model/GitUpKitExtensions.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"

namespace {

// Turns each command into one write() call that carries a HEAD target, branch tip assignments, an
// optional pending rewrite and a rule for the working directory and stage. Committing, amending
// and uncommitting take the old tip from the cached head commits, get target and assignments from
// rewriteTargetForTip, and pass requireBranchAtTip before they write. Switching, creating and
// deleting branches use the primary mutation instead of keeping the content constant. The last
// part only reads: fastForwardableTail finds the lower end of a history that consists of commits
// the repository already has, and fastForwardableTailJunction hands those commits to the junction
// search.
QuilvoError unappliedChangesError()
{
    return QuilvoError::unexpectedState(QStringLiteral("There are unapplied changes"));
}

// A commit, amend or uncommit computes the branch's new tip from the tip of the last reload. When another program
// has moved the branch since, writing would drop its commits from the branch: refuse instead.
void requireBranchAtTip(const BranchTipAssignments& assignments, const std::optional<GCCommit>& expectedTip)
{
    // rewriteTargetForTip assigns no branch when HEAD is detached, so there is no branch tip to
    // compare.
    if (!assignments.foregroundAssignment)
        return;
    const LocalBranch& branch = assignments.foregroundAssignment->branch;
    // Two empty values compare equal, so the first commit on a branch without a tip passes.
    if (branch.tipCommit() != expectedTip)
        throw VirtualizedRepository::branchChangedOutsideError(branch.name);
}

// Without its document the write is not undoable: there is no one to undo it.
std::shared_ptr<UndoManager> documentUndoManager(const VirtualizedRepository& model)
{
    const std::shared_ptr<RepositoryDocumentHost> host = model.document();
    return host ? host->undoManager() : nullptr;
}

// The kind of commit decides at compile time: kinds that satisfy CommitWithChanges give their
// changes commit, the others give nothing.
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

// With a branch as subject, HEAD stays on it and the branch's tip is assigned; without one, HEAD
// itself moves. For a new commit B made on A, branch main gives target main with the assignment
// {main, B, A}, while a detached HEAD gives target B and no assignments.
std::pair<HeadRef, BranchTipAssignments> VirtualizedRepository::rewriteTargetForTip(
    const GCCommit& tip, const std::optional<GCCommit>& expectedTip) const
{
    // The subject of a pending rewrite goes before the repository's HEAD. The commands here that
    // call this have already refused a pending rewrite, so they get the live HEAD.
    const HeadRef subject = m_pendingRewrite ? m_pendingRewrite->subject : headRef(*m_liveRepository);
    const LocalBranch* branch = subject.localBranch();
    if (!branch)
        return {HeadRef::commit(tip), BranchTipAssignments::none};
    BranchTipAssignments assignments;
    assignments.foregroundAssignment = BranchTipAssignments::Assignment {*branch, tip, expectedTip};
    return {subject, std::move(assignments)};
}

void VirtualizedRepository::switchHead(const HeadRef& target)
{
    if (m_pendingRewrite)
        throw QuilvoError::unexpectedState(QStringLiteral("There are pending changes"));
    // The switch saves the working directory's changes in commits, which carry the user's name and e-mail.
    checkGitIdentity();
    // Only HEAD moves, so no tips are assigned. The primary mutation rebases the user's changes
    // onto the target, and the null undo manager keeps the switch out of undo.
    write(target, BranchTipAssignments::none, std::nullopt, PhysicalDoughMutation::primary(), std::nullopt,
          checkoutActionName(headRef(*m_liveRepository), target), nullptr);
}

void VirtualizedRepository::setDoughChanges(const DoughChanges& changes)
{
    // The Saved state is what planPhysicalDough sets when it lays an overlay over the user's own
    // changes. In the other states the working directory holds those changes themselves, which
    // this method must not replace.
    if (!std::holds_alternative<DoughState::Saved>(m_primaryDoughState.value))
        throw QuilvoError::unexpectedState(QStringLiteral("Using setDoughChanges() for non-overlay content"));
    // HEAD stays where it is, and the pending rewrite is handed on instead of std::nullopt because
    // this command is allowed while one is pending.
    write(headRef(*m_liveRepository), BranchTipAssignments::none, m_pendingRewrite,
          PhysicalDoughMutation::overlay(changes, false), std::nullopt, QString(), documentUndoManager(*this));
}

void VirtualizedRepository::commitStage(const QString& message)
{
    if (m_pendingRewrite)
        throw unappliedChangesError();
    const GCIndex index = m_liveRepository->readRepositoryIndex();
    // The parent comes from the cached chain, not from a fresh look at HEAD, so that
    // requireBranchAtTip has the older view to compare with the branch. An empty chain means a
    // first commit without parents.
    const std::optional<GCCommit> parent = cachedPhysicalHeadCommits().empty()
        ? std::nullopt : std::optional<GCCommit>(cachedPhysicalHeadCommits().front().gcCommit());
    std::vector<GCCommit> parents;
    if (parent)
        parents.push_back(*parent);
    const GCCommit commit = m_liveRepository->createCommitFromIndex(index, parents, message);
    const auto [target, assignments] = rewriteTargetForTip(commit, parent);
    // Must stay ahead of write(): a refusal here leaves the branch where the other program put it.
    requireBranchAtTip(assignments, parent);
    write(target, assignments, std::nullopt, PhysicalDoughMutation::keepConstant(), std::nullopt,
          QStringLiteral("committing “") + splitCommitMessage(message).summary + QStringLiteral("”"),
          documentUndoManager(*this));
}

// Amends in two steps: the stage is committed on top of head commit H as a child C, then C is
// squashed onto H with the new message, and the result takes H's place.
void VirtualizedRepository::amendHeadWithStage(const QString& message)
{
    if (m_pendingRewrite)
        throw unappliedChangesError();
    // Only a commit can be amended; the callers offer amending only when HEAD has one.
    if (cachedPhysicalHeadCommits().empty())
        throw QuilvoError::unexpectedState(QStringLiteral("There is no head commit to amend"));
    const PhysicalCommit head = cachedPhysicalHeadCommits().front();
    const GCIndex index = m_liveRepository->readRepositoryIndex();
    const GCCommit captured = m_liveRepository->createCommitFromIndex(index, {head.gcCommit()},
                                                                      QStringLiteral("[Quilvo] Captured stage changes"));
    const GCCommit amended = m_liveRepository->squashCommitOntoParent(captured, message);
    // Puts the amended commit under the lineage ID of the commit it replaces, so that both count
    // as the same commit although their hashes differ.
    registerLineageIDs({head.lineageID()}, {amended.SHA1()});
    // The expected tip is the old head, not the captured commit: the branch has not moved yet.
    const auto [target, assignments] = rewriteTargetForTip(amended, head.gcCommit());
    requireBranchAtTip(assignments, head.gcCommit());
    write(target, assignments, std::nullopt, PhysicalDoughMutation::keepConstant(), std::nullopt,
          QStringLiteral("amending “") + splitCommitMessage(message).summary + QStringLiteral("”"),
          documentUndoManager(*this));
}

// Moves the tip to the first parent of the oldest commit to undo. With head commits C3, C2, C1 and
// a count of 2, the oldest index is 1, which is C2, and C1 becomes the tip.
void VirtualizedRepository::uncommit(int count)
{
    if (m_pendingRewrite)
        throw unappliedChangesError();
    // Needed before the range check below, as the count may reach past the part of the chain read
    // so far.
    finishReadingHeadChain();
    const CommitChain& headCommits = cachedPhysicalHeadCommits();
    // Signed on purpose: a count of 0 gives -1 and is refused instead of wrapping to a huge index.
    const qsizetype oldestIndex = qsizetype(count) - 1;
    if (oldestIndex < 0 || oldestIndex >= qsizetype(headCommits.size()))
        throw QuilvoError::unexpectedState(QStringLiteral("No head commit at index %1").arg(oldestIndex));
    // For a merge, the first of these parents is used, which keeps the new tip on the main line. A
    // commit without parents leaves no commit to move to.
    const std::vector<GCCommit> oldestParents = parents(*m_liveRepository, headCommits[std::size_t(oldestIndex)].gcCommit());
    if (oldestParents.empty())
        throw QuilvoError::notImplemented(QStringLiteral("Deleting the first commit"));
    const GCCommit headTip = headCommits.front().gcCommit();
    const auto [target, assignments] = rewriteTargetForTip(oldestParents.front(), headTip);
    requireBranchAtTip(assignments, headTip);
    // Keeping the files and the stage constant while the tip goes back is what turns the content
    // of the undone commits into uncommitted changes.
    write(target, assignments, std::nullopt, PhysicalDoughMutation::keepConstant(), std::nullopt,
          QStringLiteral("uncommitting %1").arg(count), documentUndoManager(*this));
}

void VirtualizedRepository::createBranch(const LocalBranch& branch, const GCCommit& tip, bool switchTo)
{
    // Only creating a branch and switching to it, with no rewrite pending, gets past this point.
    if (!switchTo || m_pendingRewrite) {
        throw QuilvoError::notImplemented(
            QStringLiteral("Creating a branch in the background/Creating a branch while paused"));
    }
    BranchTipAssignments assignments;
    // The assignment names the same branch as the HEAD target below, so targetTipCommit resolves
    // that target to the new tip and not to the branch's present one.
    assignments.foregroundAssignment = BranchTipAssignments::Assignment {branch, tip, branch.tipCommit()};
    write(HeadRef::branch(branch), assignments, std::nullopt, PhysicalDoughMutation::primary(), std::nullopt,
          QStringLiteral("creating ") + branch.name, documentUndoManager(*this));
}

// Only the branch HEAD is on can be deleted, so the same write has to move HEAD to a fallback
// branch.
void VirtualizedRepository::deleteBranch(const LocalBranch& branch)
{
    const std::optional<GCLocalBranch> gcBranch = branch.gcBranch();
    if (!gcBranch)
        throw QuilvoError::unexpectedState(QStringLiteral("Deleting an unborn branch"));
    const std::optional<GCLocalBranch> fallback = Understanding(*m_liveRepository).fallbackBranch(*gcBranch);
    if (!fallback)
        throw QuilvoError::notImplemented(QStringLiteral("Deleting the repo's only local branch"));
    const LocalBranch fallbackBranch(fallback->repository(), fallback->name());
    // While a rewrite is pending, its subject counts as the current branch, so deleting another
    // branch is reported as a background deletion before the pause is considered.
    const HeadRef subject = m_pendingRewrite ? m_pendingRewrite->subject : headRef(*m_liveRepository);
    if (subject != HeadRef::branch(branch))
        throw QuilvoError::notImplemented(QStringLiteral("Deleting a background branch"));
    if (m_pendingRewrite)
        throw QuilvoError::notImplemented(QStringLiteral("Deleting a branch while paused"));
    BranchTipAssignments assignments;
    // An empty new tip stands for the deletion. The expected tip is looked up in the repository at
    // this moment.
    assignments.foregroundAssignment =
        BranchTipAssignments::Assignment {branch, std::nullopt, m_liveRepository->lookupTipCommitForBranch(*gcBranch)};
    write(HeadRef::branch(fallbackBranch), assignments, std::nullopt, PhysicalDoughMutation::primary(), std::nullopt,
          QStringLiteral("deleting ") + branch.name, documentUndoManager(*this));
}

// ---- The fast-forwardable tail ----

std::optional<Understanding::CentralBranchJunction> VirtualizedRepository::fastForwardableTailJunction() const
{
    const std::optional<FastForwardableTail> tail = fastForwardableTail(history());
    if (!tail)
        return std::nullopt;
    // Both lists run from newest to oldest, so the projected commits go first and the untouched
    // ones below them follow.
    std::vector<GCCommit> commits = tail->insertedCommits;
    commits.reserve(commits.size() + tail->nonReplacedCommits.size());
    for (const PhysicalCommit& commit : tail->nonReplacedCommits)
        commits.push_back(commit.gcCommit());
    return Understanding(*m_liveRepository).junctionForHistory(commits);
}

// Climbs from the oldest insertion and stops at the first commit that does not pass. With an
// edited commit A, an unchanged copy B and a repository commit C above the untouched D, C and B
// pass if B's first parent is C; A ends the scan, and the inserted part is B, C.
std::optional<VirtualizedRepository::FastForwardableTail> VirtualizedRepository::fastForwardableTail(
    const VirtualHistory& current) const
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
    FastForwardableTail tail{{}, current.nonReplacedCommits()};
    const CommitChain& nonReplaced = tail.nonReplacedCommits;
    const std::vector<VirtualHistory::CommitInsertion>& insertions = current.commitInsertions();
    std::vector<AnyCommit> inserted;
    for (std::size_t index = 0; index < insertions.size(); ++index) {
        // A commit that is fixed up into its parent affects the projection of the commit below it;
        // the topmost insertion has none above.
        const bool aboveIsFixup = index > 0 && insertions[index - 1].mutation.isFixupIntoParent();
        // An insertion may project to no commit, so positions in the list built here can differ
        // from those in insertions.
        if (std::optional<AnyCommit> commit = insertions[index].projectedCommit(aboveIsFixup))
            inserted.push_back(std::move(*commit));
    }
    // Finds what lies directly below a projected commit: the next older projected one or, under
    // the last of them, the newest untouched commit.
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
                // A fresh copy is made from the same lineage and changes commit; a difference from
                // it marks the commit as edited and ends the tail.
                const CompleteVirtualCommit rebuilt =
                    PhysicalCommit(commit.lineageID(), commit.changes(), *m_liveRepository).virtualCopy();
                if (!(commit == rebuilt))
                    return false;
                const std::optional<GCCommit> below = olderChanges(index);
                // Nothing below, or a commit below without changes, raises an error here instead
                // of just ending the tail.
                if (!below)
                    throw QuilvoError::generic();
                const std::vector<GCCommit> changesParents = parents(*m_liveRepository, commit.changes());
                // Only the first parent counts, also for merges; a commit without parents cannot
                // sit on another one and fails.
                return !changesParents.empty() && changesParents.front() == *below;
            },
            [](const auto&) { return false; },
        }, inserted[index].value());
    };
    // Starts one past the oldest insertion, so if that one fails, the inserted part stays empty
    // and the tail is just the untouched commits.
    std::size_t tailStart = inserted.size();
    while (tailStart > 0 && passes(tailStart - 1))
        --tailStart;

    tail.insertedCommits.reserve(inserted.size() - tailStart);
    for (std::size_t index = tailStart; index < inserted.size(); ++index) {
        std::optional<GCCommit> changes = changesOf(inserted[index]);
        if (!changes) {
            throw QuilvoError::unexpectedState(
                QStringLiteral("Found commits without changes while reading fast-forwardable history tail"));
        }
        tail.insertedCommits.push_back(std::move(*changes));
    }
    return tail;
}
