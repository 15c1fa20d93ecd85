// The write routine: every change the model makes to the repository, with its journal and its undo step.

#include "repository/VirtualizedRepository.h"

#include "gitkit/GCError.h"
#include "gitkit/GCFailureInjection.h"
#include "gitkit/GCReferenceTransform.h"
#include "model/GitUpKitExtensions.h"
#include "model/IndexSnapshot.h"
#include "model/LiveRepositoryContent.h"
#include "model/Overloaded.h"
#include "usage/TrackedCallSite.h"

#include <QFileInfo>
#include <QLocale>

namespace {

using Assignment = BranchTipAssignments::Assignment;
using DoughState = VirtualizedRepository::DoughState;

constexpr double indexLockTimeout = 2.0;
const QString localBranchReferencePrefix = QStringLiteral("refs/heads/");

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// True while the user's own changes are set aside in the journal and not in the working directory.
bool isSaved(const DoughState& state)
{
    return std::holds_alternative<DoughState::Saved>(state.value);
}

QString backquoted(const QString& text)
{
    return QLatin1Char('`') + text + QLatin1Char('`');
}

// The message of the write's reflog entries, HEAD's among them.
QString reflogMessage(const QString& actionName, const UndoManager* undoManager)
{
    // Undo and redo are tested first, so they win over the checkout form: undoing "Amend" gives
    // "Quilvo: undoing: `Amend`", while a plain write of that name gives "Quilvo: Amend".
    QString message = QStringLiteral("Quilvo: ");
    if (undoManager && undoManager->isUndoing())
        return message + QStringLiteral("undoing: ") + backquoted(actionName);
    if (undoManager && undoManager->isRedoing())
        return message + QStringLiteral("redoing: ") + backquoted(actionName);
    // A switch of branches is a checkout: in git's own words `git checkout -` finds the way back.
    if (actionName.startsWith(VirtualizedRepository::checkoutActionPrefix))
        return QStringLiteral("checkout: ") + actionName;
    return message + actionName;
}

// For a failure while branches or HEAD are being written. The error does not tell how far the
// write got, hence "may have been rewritten".
QString branchPhaseDetails(const BranchTipAssignments& assignments)
{
    if (assignments.allAssignments().empty())
        return QStringLiteral("The stage has been emptied, but no branch was rewritten, and the working directory is "
                              "untouched.");
    return assignments.branchListText()
        + QStringLiteral(" may have been rewritten before the error occurred, and the stage has been emptied. The "
                         "working directory is untouched.");
}

QString workingDirectoryDetails(const BranchTipAssignments& assignments)
{
    // By the time files are written the references are done, so the branches are named as
    // rewritten for certain and only the files are in doubt. The count also picks the verb, "has"
    // for one branch and "have" for more.
    const std::size_t count = assignments.allAssignments().size();
    if (count == 0)
        return QStringLiteral("The working directory may have been partially modified before the error occurred, but "
                              "no branch was rewritten.");
    return assignments.branchListText() + (count == 1 ? QStringLiteral(" has") : QStringLiteral(" have"))
        + QStringLiteral(" been rewritten, and the working directory may have been partially modified before the "
                         "error occurred.");
}

// What step 16 does to the live repository's own ignore rules.
enum class IgnoreRuleChange { none, add, reset };

}

// ---- Texts ----

QString BranchTipAssignments::branchListText() const
{
    const std::vector<Assignment> assignments = allAssignments();
    if (assignments.empty())
        return QStringLiteral("No branch");
    constexpr qsizetype limit = 10;
    QStringList names;
    for (const Assignment& assignment : assignments) {
        if (names.size() == limit)
            break;
        names.append(quoted(assignment.branch.name));
    }
    // With 12 assignments the loop stops at 10 names, so others is 2 and "2 more" becomes the last
    // item of the list. With 10 or fewer it is 0 and nothing is added.
    const qsizetype others = qsizetype(assignments.size()) - names.size();
    if (others > 0)
        names.append(QStringLiteral("%1 more").arg(others));
    // The locale is fixed because the list goes into English sentences: the user's own locale
    // would bring its own word for "and".
    const QString list = QLocale(QLocale::English, QLocale::UnitedStates).createSeparatedList(names);
    return (assignments.size() == 1 ? QStringLiteral("Branch ") : QStringLiteral("Branches ")) + list;
}

QuilvoError VirtualizedRepository::branchChangedOutsideError(const QString& branchName)
{
    return QuilvoError::unexpectedState(QStringLiteral("Branch %1 was changed outside Quilvo").arg(quoted(branchName)));
}

QString VirtualizedRepository::checkoutActionName(const HeadRef& from, const HeadRef& to)
{
    // Starts with the prefix that reflogMessage looks for, so a write under this name is logged as
    // a checkout.
    return checkoutActionPrefix + from.shortName() + QStringLiteral(" to ") + to.shortName();
}

QuilvoError VirtualizedRepository::unfinishedWriteJournalError()
{
    return QuilvoError::informative(QStringLiteral("Changes saved by an earlier write that did not finish are still set "
                                                   "aside: reopen the repository to restore or discard them, then try "
                                                   "again."));
}

// Called first by write, and by repositoryWillRestoreReferences, where the live repository is
// about to change references without going through write. With the changes set aside it passes, as
// the journal on disk is then the one in use.
void VirtualizedRepository::checkNoUnfinishedWriteJournal() const
{
    // While the user's changes are not set aside, a journal on disk was left by a write that stopped half way: it
    // alone holds their changes, and the state it restores must not move under it.
    if (!isSaved(m_primaryDoughState) && QFileInfo::exists(recoveryInfoURL().toLocalFile()))
        throw unfinishedWriteJournalError();
}

QuilvoError VirtualizedRepository::branchCheckedOutElsewhereError(const QString& branchName, const QString& worktreePath)
{
    return QuilvoError::informative(QStringLiteral("Branch %1 is checked out in the worktree at %2, so Quilvo can't "
                                                   "move or delete it.")
                                        .arg(quoted(branchName), quoted(worktreePath)));
}

// ---- The write ----

void VirtualizedRepository::write(const HeadRef& target, const BranchTipAssignments& assignments,
                                  const std::optional<PendingRewrite>& pendingRewrite, const PhysicalDoughMutation& mutation,
                                  const std::optional<DoughChanges>& overlayInitialChanges, const QString& actionName,
                                  const std::shared_ptr<UndoManager>& undoManager)
{
    // The order decides what a failure costs. Up to the journal, only the journal is taken back. A
    // failure among the references or files normally throws an error whose presentation reopens
    // the document for the restore, and one in the final update of the members throws an error
    // that closes it.
    GCLiveRepository& repository = *m_liveRepository;
    // Read once, before the state is replaced at the end. Together with the planned state it
    // decides the journal's fate: from not saved to saved it is written and kept, from not saved
    // to not saved it is written and then removed, from saved to not saved the earlier one is
    // removed, and from saved to saved it is left alone.
    const bool wasSaved = isSaved(m_primaryDoughState);
    checkNoUnfinishedWriteJournal();
    waitForIndexLock(repository, indexLockTimeout);

    std::optional<GCCommit> targetTip;
    std::optional<PhysicalDoughPlan> plan;
    std::optional<DoughChanges> nextOverlayInitialChanges;
    IgnoreRuleChange ignoreRuleChange = IgnoreRuleChange::none;
    QStringList ignoredPaths;
    std::optional<DoughChanges> journalledChanges;
    QSet<QByteArray> capturedPaths;

    // Nothing is written before the journal; a failure up to here only takes back the journal.
    try {
        GCFailureInjection::check("write.targetTip");
        targetTip = targetTipCommit(target, assignments);
        // The user's changes as they are now go to the journal; read once, they also serve the plan.
        if (!wasSaved)
            journalledChanges = doughChanges();
        GCFailureInjection::check("write.plan");
        // Gets null while the changes are already set aside, since journalledChanges is filled
        // only when they are not.
        plan = planPhysicalDough(mutation, targetTip, journalledChanges ? &*journalledChanges : nullptr);
        nextOverlayInitialChanges = overlayInitialChanges ? overlayInitialChanges : plan->overlayInitialChanges;

        const bool savedAfter = isSaved(plan->primaryDoughState);
        // Only a change between the two states touches the ignore rules. The paths are gathered
        // here, although they are applied after the references, because a failure to read them
        // still costs nothing at this point.
        if (!wasSaved && savedAfter) {
            GCFailureInjection::check("write.ignoredPaths");
            ignoredPaths = requireExistingIgnoredPaths(repository);
            ignoreRuleChange = IgnoreRuleChange::add;
        } else if (wasSaved && !savedAfter) {
            ignoreRuleChange = IgnoreRuleChange::reset;
        }
        checkAssignmentsAgainstOtherWorktrees(assignments);

        GCFailureInjection::check("write.undoHead");
        // What undo needs is collected while the branches, HEAD and the members still hold their
        // old values; the steps below overwrite them.
        std::optional<HeadRef> undoHead = undoHeadRef(assignments, target);
        GCFailureInjection::check("write.reverseAssignments");
        BranchTipAssignments reverseAssignments = assignments.reversed();
        std::optional<PendingRewrite> previousPendingRewrite = m_pendingRewrite;
        std::optional<DoughChanges> previousOverlayInitialChanges = m_overlayInitialChanges;

        GCFailureInjection::check("write.reverseMutation");
        // A write that keeps the files is undone by keeping them. Otherwise, if the changes were
        // already set aside, what is on disk now is read as the overlay to return to; if they were
        // not, undo goes back to the user's own files, primary().
        PhysicalDoughMutation reverseMutation = std::holds_alternative<PhysicalDoughMutation::KeepConstant>(mutation.value)
            ? PhysicalDoughMutation::keepConstant()
            : wasSaved ? PhysicalDoughMutation::overlay(readPhysicalChanges(), true)
                       : PhysicalDoughMutation::primary();

        // A working directory the write would refuse fails here, before anything is written, not half way.
        if (!plan->keepsPhysicalDough) {
            GCFailureInjection::check("write.checkWorkingDirectory");
            // Files Git does not track may be replaced only where the journal keeps what they hold now.
            capturedPaths = capturedWorkingDirectoryPaths(journalledChanges ? *journalledChanges : doughChanges());
            // The same captured set goes to the real write later, so the check and the write agree
            // on which untracked files may be replaced.
            repository.checkWorkingDirectoryWrite(plan->physicalChanges.workingDirectory, &changedPathsBetweenIndexes,
                                                  capturedPaths);
        }

        // Undoing comes back here with the same manager, so the reverse write registers its own
        // reverse, and that makes redo possible. Without a manager, as for the switch undoWrite
        // makes first, no step is registered.
        if (undoManager) {
            // The record keeps the manager weakly: the manager owns the closure below, and a
            // strong pointer in it would keep both alive for good.
            WriteUndo undo {std::move(reverseMutation), target, !wasSaved, std::move(undoHead),
                            std::move(reverseAssignments), std::move(previousPendingRewrite),
                            std::move(previousOverlayInitialChanges), actionName, undoManager};
            undoManager->registerUndo<VirtualizedRepository>(weak_from_this(), [undo](VirtualizedRepository& model) {
                model.performUndoWrite(undo);
            });
        }

        // Last in this phase, after the checks that can refuse the write. journalledChanges was
        // filled under the same condition, so it has a value here.
        if (!wasSaved) {
            GCFailureInjection::check("write.journal");
            writeRecoveryInfo(captureRecoveryInfo(*journalledChanges, assignments, target));
        }
    } catch (...) {
        // With the changes already set aside, the journal belongs to an earlier write and holds
        // them, so it must survive this failure.
        if (!wasSaved)
            removeRecoveryInfo(false);
        throw;
    }

    // From here on references change: the journal stays for the restore.
    try {
        const QString message = reflogMessage(actionName, undoManager.get());
        const std::vector<Assignment> allAssignments = assignments.allAssignments();
        // A write without assignments, such as a plain switch of branches, skips the transform and
        // only moves HEAD.
        if (!allAssignments.empty()) {
            GCFailureInjection::check("write.referenceTransform");
            GCReferenceTransform transform(repository, message);
            for (const Assignment& assignment : allAssignments) {
                if (!assignment.branch.repository.lock())
                    throw QuilvoError::unexpectedState(QStringLiteral("Accessing deallocated repository from LocalBranch"));
                GCFailureInjection::check("write.branch");
                // Expecting the tip the edit was computed from, never one read now: a branch another program moved
                // in between fails the whole transform before anything is written.
                const QString fullName = localBranchReferencePrefix + assignment.branch.name;
                // Three cases. With a tip, the branch is set to it, if it still is where
                // expectedTip says. Without a tip but with an expected one, it is deleted under
                // the same condition. With neither, the branch does not exist and is not to exist,
                // so nothing is added.
                if (assignment.tipCommit)
                    transform.setDirectTarget(*assignment.tipCommit, fullName, assignment.expectedTip);
                else if (assignment.expectedTip)
                    transform.deleteReference(fullName, *assignment.expectedTip);
            }
            GCFailureInjection::check("write.applyTransform");
            // Assignments with neither tip can leave the transform empty.
            if (!transform.isEmpty())
                repository.applyReferenceTransform(transform);
        }
        // HEAD follows the branches because it may name one that the transform has only just
        // created.
        GCFailureInjection::check("write.HEAD");
        // A branch target without a tip (its first commit undone, say) leaves HEAD on the unborn branch.
        if (target.localBranch() && !targetTip)
            repository.setHEADToUnbornBranch(target.localBranch()->name);
        else
            setHEAD(repository, target, message);
    } catch (const GCReferenceTransform::ModifiedReferenceError& error) {
        // No reference was written: as with an early failure, the journal goes and nothing needs restoring.
        if (!wasSaved)
            removeRecoveryInfo(false);
        // The transform reports the full name; cutting the prefix turns "refs/heads/main" into
        // "main" for the message.
        throw branchChangedOutsideError(error.fullName().mid(localBranchReferencePrefix.size()));
    } catch (const std::exception& error) {
        throw mustAbortRewriteError(error, branchPhaseDetails(assignments));
    }

    GCFailureInjection::check("write.ignoreRules");
    if (ignoreRuleChange == IgnoreRuleChange::add)
        repository.addInternalIgnoreRules(ignoredPaths);
    else if (ignoreRuleChange == IgnoreRuleChange::reset)
        repository.resetInternalIgnoreRules();

    if (!plan->keepsPhysicalDough) {
        try {
            GCFailureInjection::check("write.workingDirectory");
            writeWorkingDirectoryAndStage(plan->physicalChanges.workingDirectory, plan->physicalChanges.stage,
                                          capturedPaths);
        } catch (const std::exception& error) {
            throw mustAbortRewriteError(error, workingDirectoryDetails(assignments));
        }
    }

    try {
        // Once the user's changes are back on disk the journal has served its purpose. It goes
        // only after the files are written, since until then a restore needs it. If they stay set
        // aside, it remains.
        if (!isSaved(plan->primaryDoughState)) {
            GCFailureInjection::check("write.removeJournal");
            removeRecoveryInfo(false);
        }
        // The members change only now that the disk matches the plan, so a failure in an earlier
        // phase leaves them at their old values.
        m_pendingRewrite = pendingRewrite;
        m_overlayInitialChanges = nextOverlayInitialChanges;
        if (plan->primaryDoughState.awaitsRestoredChanges()) {
            GCFailureInjection::check("write.restoredChanges");
            const DoughChanges& written = plan->physicalChanges;
            // What was written is the stage on disk now; left as it was, the stage is read.
            const GCIndex stage = plan->keepsPhysicalDough ? readIndex() : written.stage;
            // Nothing changes these indexes once written, so they are shared unless conflicted files go in.
            const auto kept = [&](const GCIndex& index, bool changes) {
                return index.isInMemory() && !changes ? index : inMemoryCopy(written.repository, index);
            };
            // With conflicts in the stage this must be a copy, because the next call adds files to
            // it and would otherwise change the plan's own index.
            GCIndex workingDirectory = kept(written.workingDirectory, stage.hasConflicts());
            addConflictedFilesFromWorkingDirectory(workingDirectory, stage);
            m_primaryDoughState = plan->primaryDoughState.fillingRestoredChanges(
                DoughChanges {written.baseCommit, std::move(workingDirectory), kept(written.stage, false), written.repository});
        } else {
            m_primaryDoughState = plan->primaryDoughState;
        }
    } catch (const std::exception& error) {
        // References and files are already as planned and only the model's memory is in doubt, so
        // the error offers to close the document and not to restore it.
        throw internalStateError(error);
    }

    // The saved reference snapshot predates this write. Marking it stale makes
    // refreshExternalChangesUndoSnapshot take a new one, or the model's own change would later
    // count as an external one.
    m_refExternalChangesUndoSnapshotIsUpToDate = false;
    // The working directory was read again by its own write, or not touched: only the history needs reading.
    repository.notifyReferencesChanged();
}

// Names where HEAD must go when the write is undone. An empty result leaves the choice to
// undoWrite, which takes the pending rewrite's subject or else HEAD as it is then. It must run
// before the references change, since it reads the current tips and HEAD.
std::optional<HeadRef> VirtualizedRepository::undoHeadRef(const BranchTipAssignments& assignments,
                                                          const HeadRef& target) const
{
    const GCLiveRepository& repository = *m_liveRepository;
    if (m_pendingRewrite)
        return headRef(repository);
    if (assignments.foregroundAssignment) {
        const LocalBranch& branch = assignments.foregroundAssignment->branch;
        // A branch without a tip, such as one this write is about to create, is not there to
        // return to after the undo, so HEAD's present position is used.
        if (branch.tipCommit())
            return HeadRef::branch(branch);
        return headRef(repository);
    }
    const HeadRef current = headRef(repository);
    // From one detached commit to another, no branch records the old position: going from A to B,
    // undo has to be told A.
    if (current.detachedCommit() && target.detachedCommit()) {
        if (const std::optional<GCCommit> head = headCommit())
            return HeadRef::commit(*head);
    }
    return std::nullopt;
}

// ---- Undo and redo ----

void VirtualizedRepository::performUndoWrite(const WriteUndo& undo)
{
    // Errors end here and are shown on the document, so none passes through the undo manager that
    // called.
    try {
        Usage::trackUserAction(Usage::trackedActionFor(Usage::TrackedCallSite::undoRedoWrite),
                               [&] { undoWrite(undo); });
    } catch (...) {
        const std::shared_ptr<UndoManager> undoManager = undo.undoManager.lock();
        const bool redoing = undoManager && !undoManager->isUndoing() && undoManager->isRedoing();
        presentErrorOnDocument(std::current_exception(),
                               redoing ? QStringLiteral("Couldn't redo.") : QStringLiteral("Couldn't undo."));
    }
}

void VirtualizedRepository::undoWrite(const WriteUndo& undo)
{
    const GCRepository repository(*m_liveRepository);

    // A branch moved by someone else since the write keeps their change: undoing would silently drop it. The
    // reverse write then expects the tip checked here, so a move in between still fails it.
    BranchTipAssignments reverseAssignments = undo.reverseAssignments;
    // Two tips are accepted. If the reverse assignment expects B and sets A, a branch at B is as
    // the write left it and one at A is already where undo leads; at C it throws. The tip found
    // becomes the expected one, so A to A is a valid step.
    const auto expectTipNow = [](Assignment& assignment) {
        const std::optional<GCCommit> current = assignment.branch.tipCommit();
        if (current != assignment.expectedTip && current != assignment.tipCommit)
            throw branchChangedOutsideError(assignment.branch.name);
        assignment.expectedTip = current;
    };
    if (reverseAssignments.foregroundAssignment)
        expectTipNow(*reverseAssignments.foregroundAssignment);
    for (Assignment& assignment : reverseAssignments.backgroundAssignments)
        expectTipNow(assignment);

    const bool keepsConstant = std::holds_alternative<PhysicalDoughMutation::KeepConstant>(undo.reverseMutation.value);
    const HeadRef current = headRef(repository);
    // Leaving the files alone is right only on the HEAD the write ended on. If HEAD has moved
    // since, it is first brought back to that target.
    if (keepsConstant && current != undo.target) {
        // The switch can only put the user's own files on disk, so it is refused when the write
        // began with them set aside.
        if (!undo.primaryDoughWasPhysical) {
            throw QuilvoError::unexpectedState(QStringLiteral("Trying to automatically switch branches (from \u201C")
                                               + current.description() + QStringLiteral("\u201D to \u201C")
                                               + undo.target.description()
                                               + QStringLiteral("\u201D) but target dough content is not primary dough."));
        }
        // No undo manager is passed, so the switch adds no step of its own, and reflogMessage logs
        // it as a checkout even during an undo. The pending rewrite is handed through unchanged.
        write(undo.target, BranchTipAssignments::none, m_pendingRewrite, PhysicalDoughMutation::primary(), std::nullopt,
              checkoutActionName(current, undo.target), nullptr);
    }

    // Chosen after the switch above, so that headRef sees where HEAD stands now. A recorded head
    // comes first, then the pending rewrite's subject.
    const HeadRef head = undo.undoHead ? *undo.undoHead
                       : m_pendingRewrite ? m_pendingRewrite->subject
                                          : headRef(repository);
    write(head, reverseAssignments, undo.pendingRewrite, undo.reverseMutation, undo.overlayInitialChanges,
          undo.actionName, undo.undoManager.lock());
}

// ---- Failures ----

ErrorWithDetails VirtualizedRepository::mustAbortRewriteError(const std::exception& error, const QString& details)
{
    // The strong pointer keeps the model alive until the error has been presented, as reopening is
    // a call on it. Nothing is restored here: that is left to the reopening, with the journal
    // still on disk.
    const std::shared_ptr<VirtualizedRepository> model = shared_from_this();
    const DidPresentFunction reopen = [model] { model->reopenDocument(); };
    return ErrorWithDetails(error, details,
                            {{useQuilvoRichPresentationKey, true},
                             {summaryKey, QStringLiteral("Quilvo must abort the current rewrite because of a Git error.\n\n"
                                                         "The repository will be restored to its last valid state, "
                                                         "including any saved working directory changes.")},
                             {defaultButtonTitleKey, QStringLiteral("Restore")},
                             {didPresentKey, QVariant::fromValue(reopen)}});
}

ErrorWithDetails VirtualizedRepository::internalStateError(const std::exception& error)
{
    // Holds the document weakly and the model not at all: if the document is gone by the time the
    // error has been shown, there is nothing left to close.
    const DidPresentFunction close = [document = m_document] {
        if (const std::shared_ptr<RepositoryDocumentHost> host = document.lock())
            host->closeDocument();
    };
    return ErrorWithDetails(error, QStringLiteral("Quilvo couldn't properly update its internal state."),
                            {{useQuilvoRichPresentationKey, true},
                             {summaryKey, QStringLiteral("The repository was rewritten successfully, but it must be "
                                                         "reopened to avoid inconsistencies.")},
                             {defaultButtonTitleKey, QStringLiteral("Close")},
                             {didPresentKey, QVariant::fromValue(close)}});
}

void VirtualizedRepository::reopenDocument()
{
    const std::shared_ptr<RepositoryDocumentHost> host = document();
    if (!host)
        return;
    const std::optional<QUrl> url = host->documentURL();
    const std::function<void(const QUrl&)> reopen = host->recoveryReopener();
    // Closing lets go of this model; keep what the timer needs first.
    const std::shared_ptr<MainThreadScheduler> scheduler = m_services.scheduler;
    // Closes even when reopening turns out to be impossible, since the model no longer matches the
    // repository.
    host->closeDocument();
    if (!url || !reopen || !scheduler)
        return;
    // Scheduled instead of called, so that the calls still running on the closed document's model
    // can return first. The closure holds only the reopener and the URL, not the model.
    scheduler->schedule(MainThreadScheduler::Duration {0}, [reopen, url = *url] { reopen(url); });
}

// ---- Safety checks ----

void VirtualizedRepository::checkAssignmentsAgainstOtherWorktrees(const BranchTipAssignments& assignments) const
{
    const std::vector<Assignment> allAssignments = assignments.allAssignments();
    if (allAssignments.empty())
        return;
    const std::vector<GCRepository::CheckedOutBranch> checkedOut = m_liveRepository->branchesCheckedOutInOtherWorktrees();
    for (const Assignment& assignment : allAssignments) {
        for (const GCRepository::CheckedOutBranch& other : checkedOut) {
            if (other.branchName != assignment.branch.name)
                continue;
            // Compared with the tip as it is now, so an assignment that moves nothing passes. With
            // the branch at A in another worktree, setting A is allowed, while setting B or
            // deleting it throws, because that worktree's files would no longer match its HEAD.
            if (assignment.branch.tipCommit() != assignment.tipCommit)
                throw branchCheckedOutElsewhereError(other.branchName, other.worktreePath);
        }
    }
}

QSet<QByteArray> VirtualizedRepository::capturedWorkingDirectoryPaths(const DoughChanges& captured) const
{
    // The captured changes are compared with the content the live repository has for the working
    // directory now, so the set does not rest on the capture alone.
    const GCIndex current = requireWorkingDirectoryContent(*m_liveRepository);
    QList<QByteArray> kept;
    GCChangedFilesBetweenIndexes(&captured.workingDirectory, current, nullptr, nullptr, &kept);
    return QSet<QByteArray>(kept.begin(), kept.end());
}
