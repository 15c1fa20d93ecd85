// History edits of the current branch and of background branches, and the pauses of a rewrite: for editing a
// commit, or on a conflict, with their continuation and abort.

#include "repository/VirtualizedRepository.h"

#include "model/CanonicalText.h"
#include "model/CommitMessage.h"
#include "model/ErrorWithDetails.h"
#include "model/GitUpKitExtensions.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"

#include <QSet>
#include <QVariant>

namespace {

using Outcome = VirtualHistory::RealizationOutcome;

// Null while the model has no document. The writes below hand the result on as it is, so a rewrite
// also runs without an undo manager.
std::shared_ptr<UndoManager> undoManagerOf(const VirtualizedRepository& model)
{
    const std::shared_ptr<RepositoryDocumentHost> host = model.document();
    return host ? host->undoManager() : nullptr;
}

// Stops at the first identifier seen twice: for A, B, A it returns true at the third element. An
// empty list has no duplicates.
bool hasDuplicates(const std::vector<QUuid>& lineageIDs)
{
    QSet<QUuid> seen;
    seen.reserve(qsizetype(lineageIDs.size()));
    for (const QUuid& lineageID : lineageIDs) {
        if (seen.contains(lineageID))
            return true;
        seen.insert(lineageID);
    }
    return false;
}

// The identifiers stand in the order of the projected commits. This list is checked before
// realisation and the outcome's own list after it, as the two need not be the same.
std::vector<QUuid> projectedLineageIDs(const VirtualHistory& history)
{
    std::vector<QUuid> lineageIDs;
    lineageIDs.reserve(history.projectedCommitCount());
    for (const AnyCommit& commit : history.projectedCommits())
        lineageIDs.push_back(commit.lineageID());
    return lineageIDs;
}

// Unstaged changes would be lost when the stage becomes the commit, and splitting a commit is not offered.
void refuseUnstagedChanges(const VirtualizedRepository& model)
{
    // Only the difference between stage and working directory counts here; staged changes pass,
    // since they are what becomes the commit.
    const DoughChanges physical = model.readPhysicalChanges();
    if (physical.stageToWorkingDirectoryDiff(0, 0, 0).isEmpty())
        return;
    throw ErrorWithDetails(
        QuilvoError::notImplemented(QStringLiteral("Splitting a commit (leaving unstaged changes before continuing)")),
        QStringLiteral("Please stage, stash or discard your unstaged changes before applying."));
}

// The branch's tip as it was read with the history (at the last reload, or when the rewrite paused).
std::optional<GCCommit> tipReadWith(const VirtualHistory& history)
{
    // The chain is listed from the tip down, so its front is the tip. A history read without
    // commits gives none.
    const CommitChain& read = history.initialCommitList();
    return read.empty() ? std::nullopt : std::optional(read.front().gcCommit());
}

// Another program may have moved the branch since the history was read, and writing over its commits would lose
// them.
void refuseBranchMovedOutside(const HeadRef& subject, const VirtualHistory& history)
{
    // A detached HEAD has no branch that could have moved, so there is nothing to compare.
    const LocalBranch* branch = subject.localBranch();
    if (!branch)
        return;
    if (branch->tipCommit() != tipReadWith(history))
        throw VirtualizedRepository::branchChangedOutsideError(branch->name);
}

}

// ---- The error of a background rewrite ----

QString VirtualizedRepository::RealizationImpossibleError::domain() const
{
    return QStringLiteral("Quilvo.VirtualizedRepository.RealizationImpossibleError");
}

// Copies the concrete type, so that the error keeps its type when it is held and passed on through
// a pointer to the base.
std::shared_ptr<const BaseError> VirtualizedRepository::RealizationImpossibleError::clone() const
{
    return std::make_shared<RealizationImpossibleError>(*this);
}

QString VirtualizedRepository::RealizationImpossibleError::debugDescription() const
{
    return QStringLiteral("Quilvo.VirtualizedRepository.RealizationImpossibleError()");
}

// ---- The notification before a write ----

std::optional<VirtualHistory> VirtualizedRepository::historyInUserInfo(const QVariantMap& userInfo)
{
    // A missing key gives an invalid QVariant, whose type differs from VirtualHistory as well, so
    // absent and foreign values both end in none. The type check must come before the cast below,
    // because constData() is an untyped pointer. The caller gets its own copy.
    const QVariant value = userInfo.value(historyUserInfoKey);
    if (value.metaType() != QMetaType::fromType<VirtualHistory>())
        return std::nullopt;
    return *static_cast<const VirtualHistory*>(value.constData());
}

// ---- Edits of the current history ----

HeadRef VirtualizedRepository::rewriteSubject() const
{
    // During a pause HEAD stands detached on a commit made or chosen for the pause, so HEAD no
    // longer tells which branch is being rewritten. The pending rewrite has kept that subject
    // since the first pause, and each further pause passes it on.
    return m_pendingRewrite ? m_pendingRewrite->subject : headRef(*m_liveRepository);
}

void VirtualizedRepository::applyOperations(const std::vector<VirtualHistory::Operation>& operations)
{
    // The chain must be complete before the history is copied: after a limited load the copy would
    // hold only the newest commits, and the operations would work on a part of the history. If
    // reading the rest throws, no edit has begun.
    finishReadingHeadChain();
    // The operations run in order on a copy. When one of them throws, the model's own history
    // stays as it was and nothing is written.
    VirtualHistory edited = history();
    for (const VirtualHistory::Operation& operation : operations)
        edited.apply(operation);
    rewriteHistory(edited);
}

void VirtualizedRepository::replaceCommit(const AnyCommit& oldCommit, const HashableAnyCommitWithChanges& newCommit)
{
    finishReadingHeadChain();
    VirtualHistory edited = history();
    edited.apply(VirtualHistory::Operation::ReplaceCommit {oldCommit, newCommit});
    // The flag is added after the replacement and names the new commit, which is the one in the
    // edited history by then.
    edited.addFlag(VirtualHistory::CommitFlag::userEdited, AnyCommit(newCommit));
    rewriteHistory(edited);
}

void VirtualizedRepository::addConflictResolution(VirtualHistory::ConflictResolution resolution)
{
    finishReadingHeadChain();
    VirtualHistory edited = history();
    // Read before the resolution is moved from on the next line; the flag below still needs the
    // identifier. The flag's commit carries just this identifier and an empty message, as no real
    // commit is at hand here.
    const QUuid conflictingLineageID = resolution.conflict.conflictingCommitLineageID();
    edited.addConflictResolution(std::move(resolution));
    edited.addFlag(VirtualHistory::CommitFlag::userResolvedConflict, MessageOnlyCommit(conflictingLineageID, QString()));
    rewriteHistory(edited);
}

// The edits of the current history end here. Realising the history either completes it, which
// moves the subject to the new tip, or stops at a commit to edit or a conflict, which detaches
// HEAD and stores the history as a pending rewrite to go on from later.
void VirtualizedRepository::rewriteHistory(const VirtualHistory& history)
{
    if (hasDuplicates(projectedLineageIDs(history)))
        throw QuilvoError::unexpectedState(QStringLiteral("Projected history contains duplicate lineageIDs"));
    // Realised before the notification, so that observers hear nothing of a history whose
    // realisation throws. They are told of pauses too, not just of completed rewrites.
    const Outcome outcome = history.realize();
    m_services.notificationCenter->post(willWriteHistoryNotification, this,
                                        {{historyUserInfoKey, QVariant::fromValue(history)}});

    // Taken before any write below, since a write changes both HEAD and the pending rewrite from
    // which the subject is derived.
    const HeadRef subject = rewriteSubject();
    const GCRepository& repository = *m_liveRepository;
    std::visit(overloaded{
        [&](const Outcome::PausedForEditing& paused) {
            // HEAD goes to the first parent of the commit being edited while the overlay carries
            // the commit's content, so the commit's changes appear as uncommitted ones. No branch
            // tip is assigned: the branch keeps its old commits until the rewrite completes.
            const std::vector<GCCommit> generatedParents = parents(repository, paused.generatedCommit);
            const std::optional<GCCommit> parent =
                generatedParents.empty() ? std::nullopt : std::optional(generatedParents.front());
            const GCIndex content = inMemoryIndex(paused.generatedCommit);
            // HEAD needs a commit to stand on even when a root commit is edited, so an empty one
            // is created. The overlay still gets no parent in that case.
            const GCCommit headCommit = parent ? *parent : createEmptyRootCommit(repository, emptyParentForEditingMessage);
            const QString summary = splitCommitMessage(paused.generatedCommit.message()).summary;
            write(HeadRef::commit(headCommit), BranchTipAssignments::none, PendingRewrite {subject, history},
                  PhysicalDoughMutation::overlay(DoughChanges {parent, content, content, repository}, true),
                  std::nullopt, QStringLiteral("pausing for edits to “%1”").arg(summary), undoManagerOf(*this));
        },
        [&](const Outcome::PreventedByConflict& prevented) {
            const VirtualHistory::Conflict& conflict = prevented.conflict;
            // A conflict without a base commit is handled like the editing of a root commit: HEAD
            // stands on a newly created empty commit, while the overlay is given no base.
            const GCCommit headCommit = conflict.baseCommit()
                ? *conflict.baseCommit()
                : createEmptyRootCommit(repository, emptyParentForResolvingConflictsMessage);
            const DoughChanges overlay {conflict.baseCommit(), conflict.index(), conflict.index(), repository};
            write(HeadRef::commit(headCommit), BranchTipAssignments::none, PendingRewrite {subject, history},
                  PhysicalDoughMutation::overlay(overlay, true), std::nullopt,
                  QStringLiteral("pausing for resolving conflicts"), undoManagerOf(*this));
        },
        [&](const Outcome::Possible& possible) {
            // The identifiers are about to be registered against the new commits' SHA1s, and one
            // identifier must not stand for two commits of the chain.
            if (hasDuplicates(possible.lineageIDs))
                throw QuilvoError::unexpectedState(QStringLiteral("Realized history contains duplicate lineageIDs"));
            // No tip means that no commit is left. A branch is then deleted, but only after the
            // check that it has not moved, as commits added by another program would go with it. A
            // detached HEAD has no branch to delete.
            if (!possible.tipCommit) {
                if (const LocalBranch* branch = subject.localBranch()) {
                    refuseBranchMovedOutside(subject, history);
                    deleteBranch(*branch);
                    return;
                }
                throw QuilvoError::notImplemented(QStringLiteral("Deleting all commits on a detached head"));
            }
            // The check comes first, so that a refused rewrite registers nothing. Registration
            // precedes the write, so that the new commits already have their identifiers when the
            // chain is read again.
            refuseBranchMovedOutside(subject, history);
            registerRealizedLineageIDs(history, *possible.tipCommit, possible.lineageIDs);
            const auto [target, assignments] = rewriteTargetForTip(*possible.tipCommit, tipReadWith(history));
            write(target, assignments, std::nullopt, PhysicalDoughMutation::primary(), std::nullopt,
                  QStringLiteral("rewriting ") + subject.shortName(), undoManagerOf(*this));
        },
    }, outcome.value);
}

void VirtualizedRepository::registerRealizedLineageIDs(const VirtualHistory& history, const GCCommit& tip,
                                                       const std::vector<QUuid>& lineageIDs)
{
    // Realisation builds its new commits on the commits below the replaced range, whose identifiers came from
    // this registry, so only the new commits need reading; when the chain is not that shape, read all of it.
    const GCRepository& repository = *m_liveRepository;
    const CommitChain kept = history.nonReplacedCommits();
    // Keeps the unsigned subtraction from wrapping around. With five identifiers and three kept
    // commits, two commits are new: the walk reads the tip and its parent, must then stand on
    // kept[0], and identifiers 2 to 4 must equal those of the three kept commits.
    if (lineageIDs.size() >= kept.size()) {
        const std::size_t newCount = lineageIDs.size() - kept.size();
        std::vector<QString> newSHA1s;
        newSHA1s.reserve(newCount);
        std::optional<GCCommit> current = tip;
        for (std::size_t index = 0; index < newCount && current; ++index) {
            newSHA1s.push_back(current->SHA1());
            const std::vector<GCCommit> currentParents = parents(repository, *current);
            current = currentParents.empty() ? std::nullopt : std::optional(currentParents.front());
        }
        const std::optional<GCCommit> keptTop = kept.empty() ? std::nullopt : std::optional(kept.front().gcCommit());
        // A walk that reaches a root too early collects fewer SHA1s than expected and fails here.
        // With nothing kept, both sides must be none, which means that the last new commit is a
        // root.
        bool keptUnchanged = newSHA1s.size() == newCount && current == keptTop;
        for (std::size_t index = 0; keptUnchanged && index < kept.size(); ++index)
            keptUnchanged = kept[index].lineageID() == lineageIDs[newCount + index];
        if (keptUnchanged) {
            registerLineageIDs(std::vector<QUuid>(lineageIDs.begin(), lineageIDs.begin() + qsizetype(newCount)),
                               newSHA1s);
            return;
        }
    }
    // The ancestors do not include the tip itself, so it goes first; the list then runs newest to
    // oldest like the identifiers it is paired with.
    std::vector<QString> sha1s {tip.SHA1()};
    for (const GCCommit& ancestor : firstParentAncestors(repository, tip))
        sha1s.push_back(ancestor.SHA1());
    registerLineageIDs(lineageIDs, sha1s);
}

// ---- Background branches ----

void VirtualizedRepository::rewriteBackgroundBranch(const std::vector<VirtualHistory::Operation>& operations,
                                                    const GCLocalBranch& branch)
{
    const GCCommit tip = m_liveRepository->lookupTipCommitForBranch(branch);
    std::vector<GCCommit> chain {tip};
    std::vector<GCCommit> ancestors = firstParentAncestors(*m_liveRepository, tip);
    chain.insert(chain.end(), std::make_move_iterator(ancestors.begin()), std::make_move_iterator(ancestors.end()));
    // A separate history built from the repository, so the edits leave the cached HEAD chain and a
    // paused rewrite untouched.
    VirtualHistory edited(std::optional<GCRepository>(*m_liveRepository), physicalCommits(chain));
    for (const VirtualHistory::Operation& operation : operations)
        edited.apply(operation);
    const Outcome outcome = edited.realize();
    // A pause needs HEAD and the working directory, which belong to the current branch, so both
    // kinds of pause are refused here, before anything is written.
    const auto* possible = std::get_if<Outcome::Possible>(&outcome.value);
    if (!possible)
        throw RealizationImpossibleError();
    BranchTipAssignments assignments;
    assignments.backgroundAssignments.push_back({LocalBranch(branch.repository(), branch.name()), possible->tipCommit, tip});
    // Passes HEAD as it stands, not the rewrite's subject, together with the pending rewrite and
    // the unchanged working state: a background branch can thus be rewritten during a pause
    // without ending it.
    write(headRef(*m_liveRepository), assignments, m_pendingRewrite, PhysicalDoughMutation::keepConstant(), std::nullopt,
          QStringLiteral("rewriting ") + branch.name(), undoManagerOf(*this));
}

// ---- The paused rewrite ----

void VirtualizedRepository::abortRewrite()
{
    // Pausing assigned no branch tips, so the branch still holds its old commits; returning HEAD
    // to the subject and dropping the pending rewrite is enough to undo the pause.
    write(rewriteSubject(), BranchTipAssignments::none, std::nullopt, PhysicalDoughMutation::primary(), std::nullopt,
          QStringLiteral("aborting rewrite"), undoManagerOf(*this));
}

void VirtualizedRepository::applyEdits(const QString& message)
{
    // Realising the paused history again stops at the same commit and so yields the generated
    // commit to compare with and the projected one to replace.
    const Outcome outcome = history().realize();
    const auto* paused = std::get_if<Outcome::PausedForEditing>(&outcome.value);
    if (!paused)
        throw QuilvoError::unexpectedState(QStringLiteral("No commit is being edited"));
    refuseUnstagedChanges(*this);

    const GCCommit& generated = paused->generatedCommit;
    const std::vector<GCCommit> generatedParents = parents(static_cast<const GCRepository&>(*m_liveRepository), generated);
    const GCIndex stage = m_liveRepository->readRepositoryIndex();
    const QString stageTree = m_liveRepository->writeTreeFromIndex(stage);
    const GCCommit edited = m_liveRepository->copyCommit(generated, message, generatedParents, stageTree, true);
    // Continuing without a change keeps the commit realisation made, committer date and all.
    const bool unchanged = canonicallyEquivalent(generated.message(), message) && edited.treeSHA1() == generated.treeSHA1();
    // The chosen commit takes over the projected commit's lineage identifier, so it stays the same
    // commit to the history. Replacing it realises the history once more, and the rewrite runs on
    // to its next pause or to its end.
    const PhysicalCommit chosen(paused->projectedCommit.lineageID(), unchanged ? generated : edited, *m_liveRepository);
    replaceCommit(paused->projectedCommit, chosen.virtualCopy());
}

void VirtualizedRepository::continueAfterConflictResolution()
{
    const std::optional<VirtualHistory::Conflict> conflict = currentConflict();
    if (!conflict)
        throw QuilvoError::unexpectedState(QStringLiteral("There is no current conflict"));
    refuseUnstagedChanges(*this);

    const GCIndex stage = m_liveRepository->readRepositoryIndex();
    // Follows the conflict's base, not HEAD: without a base the resolution has no parent, although
    // HEAD then stands on an empty commit created for the pause.
    std::vector<GCCommit> resolvedParents;
    if (conflict->baseCommit())
        resolvedParents.push_back(*conflict->baseCommit());
    const GCCommit resolved =
        m_liveRepository->createCommitFromIndex(stage, resolvedParents, resolvedConflictCaptureMessage);
    // The resolution is stored in the history and the whole history realised again, so a later
    // conflict pauses it anew with this resolution kept.
    addConflictResolution({*conflict, resolved});
}
