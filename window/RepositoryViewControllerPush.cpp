// Pushing the current branch, the upstream prompt, and undo and redo of pushes as guarded force pushes.

#include "window/RepositoryViewController.h"

#include "gitkit/GCRemoteBranch.h"
#include "model/ErrorText.h"
#include "model/PlainError.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/UndoManager.h"
#include "toolkit/AlertHost.h"
#include "toolkit/StringExtensions.h"
#include "usage/TrackedCallSite.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

using Usage::TrackedCallSite;

// The text libgit2 gives, through gitkit, to every push that is not a fast-forward.
const QString nonFastForwardDescription = QStringLiteral("cannot push non-fastforwardable reference");

using PushNegotiationAnswer =
    std::function<std::optional<QString>(const GCRepository& repository, const QHash<QString, QString>& updatedHeads)>;

// Rethrowing is the way to get at the type behind the pointer, which must not be null. Something
// thrown that is not a std::exception gives a null string, which differs from the non-fast-forward
// text, so presentPushFailure shows it as an ordinary failure.
QString descriptionOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return localizedDescriptionOf(exception);
    } catch (...) {
        return QString();
    }
}

// Called on the push's worker with the remote's tips. It holds only copies, and reaches the view by posting to the
// main thread, where the view may be gone.
PushNegotiationAnswer forcePushGuard(MainThreadTask task, const PushExecution& execution,
                                     std::optional<QString> expectedSHA1, QString rejectionText,
                                     QPointer<RepositoryViewController> controller)
{
    // The fields are captured one by one, by value, because the worker may run this after the
    // caller has returned. A remote branch named "main" becomes "refs/heads/main", the form in
    // which the tips are looked up below.
    return [task, force = execution.force, branchReference = QStringLiteral("refs/heads/") + execution.remoteBranch.name,
            remoteName = execution.remoteBranch.remoteName, expectedSHA1, rejectionText,
            controller](const GCRepository&, const QHash<QString, QString>& updatedHeads) -> std::optional<QString> {
        // Cancellation comes before the force test, so a plain push is stopped here too. A
        // returned text rejects the push; nullopt lets it go on.
        if (task.isCancelled())
            return silencedErrorDescription;
        // A plain push needs no comparison: one that is not a fast-forward is refused with the
        // text that presentPushFailure looks for.
        if (!force)
            return std::nullopt;
        const auto found = updatedHeads.constFind(branchReference);
        const std::optional<QString> remoteSHA1 =
            found == updatedHeads.cend() ? std::nullopt : std::optional<QString>(found.value());
        // Both sides are optional, so "no such branch" is a state like any other. Empty against
        // empty passes, which lets a push create the branch. Empty against a SHA-1 is refused, as
        // are two different SHA-1s: the remote is no longer what the push was meant to replace.
        if (remoteSHA1 == expectedSHA1)
            return std::nullopt;
        // The application object is the context, not the view, because the view may be destroyed
        // while this waits in the queue. The pointer is tested on the main thread, where the view
        // lives, and the worker goes on without waiting for the fetch to start.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [controller, remoteName] {
                if (controller)
                    controller->fetchRemoteAfterRefusedPush(remoteName);
            },
            Qt::QueuedConnection);
        return CanPresentError::passthroughPrefix + rejectionText;
    };
}

// Failures here change nothing the user must know of: the push itself succeeded.
void applyUpstreamAction(GCLiveRepository& live, const PushExecution& execution)
{
    try {
        if (const std::optional<BranchUpstreamAction>& action = execution.upstreamAction) {
            // A local branch that is gone by the time the push ends has no upstream to change, so
            // the action is dropped.
            if (const std::optional<GCLocalBranch> local = action->branch.gcBranch()) {
                if (action->kind == BranchUpstreamAction::Kind::clearFrom)
                    live.unsetUpstreamForLocalBranch(*local);
                else if (const std::optional<GCRemoteBranch> remote = execution.remoteBranch.gcBranch())
                    live.setUpstreamForLocalBranch(*remote, *local);
            }
        }
    } catch (...) {
    }
    // This stands outside the try so that it also runs without an upstream action or after one
    // that failed: the push may have moved the remote-tracking branch in any case.
    live.notifyRepositoryChanged();
}

} // namespace

void RepositoryViewController::pushBranch(bool fromToolbarItem)
{
    // Alt counts for the toolbar item alone, so a command started in another way with Alt down
    // stays a plain push. The modifiers are queried at this moment instead of being taken from the
    // last event handled.
    const bool force = fromToolbarItem && QGuiApplication::queryKeyboardModifiers().testFlag(Qt::AltModifier);
    pushCurrentBranch(force);
}

void RepositoryViewController::forcePushBranch()
{
    pushCurrentBranch(true);
}

void RepositoryViewController::pushCurrentBranch(bool force)
{
    if (!m_repository)
        return;
    // This must come before the head and the tip are read, so that the tip captured below includes
    // whatever posting the message changes.
    if (EditorArea* editor = editorViewController())
        editor->postEditedMessage();
    // The request is recorded before the checks below, so one made with a detached head counts as
    // well, although nothing is pushed.
    Usage::recordUserAction(Usage::trackedActionFor(force ? TrackedCallSite::forcePushBranch : TrackedCallSite::pushBranch));

    const std::optional<HeadRef> head = currentHead();
    if (!head || !head->localBranch())
        return;
    const LocalBranch branch = *head->localBranch();
    // The tip is fixed before the user is asked anything. Commits made while the upstream sheet is
    // open are not part of this push.
    std::optional<GCCommit> tip;
    try {
        if (const std::optional<GCLocalBranch> gcBranch = branch.gcBranch())
            tip = m_repository->liveRepository().lookupTipCommitForBranch(*gcBranch);
    } catch (...) {
        // A branch without a readable tip has nothing to push.
    }
    if (!tip)
        return;

    // The completion runs at once when the upstream is known, or later from the sheet, when the
    // view may be gone; hence the guarded pointer.
    promptForUpstream(branch, force,
                      [self = QPointer(this), tip, branch, force](const RemoteBranch& target,
                                                                  std::optional<BranchUpstreamAction> action) {
                          if (!self)
                              return;
                          const PushTexts texts = PushTexts::forBranch(branch.name, force);
                          // A new token starts a new lineage, which the undo and redo of this push
                          // will share. The expected remote tip is left for performPush to read.
                          self->performPush({tip, target, force, std::move(action), texts.taskDescription,
                                             texts.operationText, texts.errorTitle, texts.undoActionName,
                                             self->undoManager(), ExpectedRemoteTip::readNow(),
                                             std::make_shared<OperationLineageToken>()});
                      });
}

// Calls the completion directly for a remote upstream and otherwise from a sheet. The repository
// must be set, as it is used here without a test. When there is no window or remote, or the user
// cancels, the completion is not called and nothing is pushed.
void RepositoryViewController::promptForUpstream(const LocalBranch& branch, bool force, UpstreamCompletion completion)
{
    GCLiveRepository& live = m_repository->liveRepository();
    try {
        if (const std::optional<GCLocalBranch> gcBranch = branch.gcBranch()) {
            const auto upstream = live.lookupUpstreamForLocalBranch(*gcBranch);
            // An upstream can also be another local branch. That is no place to push to, so it
            // falls through to the question.
            if (const auto* remoteUpstream = std::get_if<GCRemoteBranch>(&upstream)) {
                // The upstream is already configured, so no action goes with the push.
                completion(RemoteBranch(live, remoteUpstream->branchName(), remoteUpstream->remoteName()), std::nullopt);
                return;
            }
        }
    } catch (...) {
        // No upstream that can be read: the user is asked.
    }

    QWidget* sheetWindow = windowForSheet();
    std::optional<GCRemote> remote;
    try {
        remote = firstRemote();
    } catch (...) {
        return;
    }
    if (!sheetWindow || !remote)
        return;
    // The proposal is the same name on the first remote: for "topic" and a first remote "origin",
    // it is "origin/topic".
    const RemoteBranch candidate(live, branch.name, remote->name());
    bool candidateExists = false;
    try {
        candidateExists = candidate.gcBranch().has_value();
    } catch (...) {
        // A failed look-up counts as a missing branch. This changes the wording of the question,
        // not the outcome: both forms of the sheet end in the same completion.
        candidateExists = false;
    }

    Alert alert;
    if (candidateExists) {
        alert.messageText = QStringLiteral("Set %1 as upstream?").arg(quotedName(remote->name() + QLatin1Char('/') + branch.name));
        alert.informativeText = QStringLiteral("Local branch %1 doesn't have an upstream branch. Do you want to use this "
                                               "existing branch on remote %2?")
                                    .arg(quotedName(branch.name), quotedName(remote->name()));
        alert.buttonTitles = {force ? QStringLiteral("Track & Force Push") : QStringLiteral("Track & Push"),
                              QStringLiteral("Cancel")};
    } else {
        alert.messageText = QStringLiteral("Create branch on %1?").arg(quotedName(remote->name()));
        alert.informativeText = QStringLiteral("Local branch %1 doesn't have an upstream branch. Do you want to create "
                                               "one on remote %2?")
                                    .arg(quotedName(branch.name), quotedName(remote->name()));
        alert.buttonTitles = {QStringLiteral("Create & Push"), QStringLiteral("Cancel")};
    }
    AlertHost::current().beginSheet(alert, sheetWindow,
                                     [candidate, branch, completion = std::move(completion)](int response) {
                                         if (response != Alert::firstButtonResponse)
                                             return;
                                         // The upstream is not set here. The action travels with
                                         // the push, and applyUpstreamAction carries it out
                                         // afterwards, so a push that fails leaves the branch's
                                         // configuration alone.
                                         completion(candidate,
                                                    BranchUpstreamAction{BranchUpstreamAction::Kind::assignTo, branch});
                                     });
}

// Works in a fixed order: settle the expected remote tip, register the opposite step, then start
// the task. Registering first lets the user undo while the push still runs; the reverse push then
// goes through the same queue for that remote branch.
void RepositoryViewController::performPush(PushExecution execution)
{
    if (!m_repository)
        return;
    GCLiveRepository& live = m_repository->liveRepository();
    // ReadNow must be replaced before the undo step copies the execution: undoOrRedoPush takes the
    // commit alternative out of the variant, and std::get would throw on ReadNow.
    if (std::holds_alternative<ExpectedRemoteTip::ReadNow>(execution.expectedRemoteTip.value)) {
        try {
            const std::optional<GCRemoteBranch> tracking = execution.remoteBranch.gcBranch();
            // Without a remote-tracking branch the expectation is a known "nothing", so a force
            // push is refused if the remote turns out to have the branch.
            execution.expectedRemoteTip = ExpectedRemoteTip::known(
                tracking ? std::optional(live.lookupTipCommitForBranch(*tracking)) : std::nullopt);
        } catch (...) {
            // Leaving here means that no undo step has been registered and no task started.
            presentError(std::current_exception(), execution.errorTitle, windowForSheet());
            return;
        }
    }
    const std::optional<GCCommit>& expectedTip = std::get<std::optional<GCCommit>>(execution.expectedRemoteTip.value);

    bool reversing = false;
    if (const std::shared_ptr<UndoManager> undoManager = execution.undoManager.lock()) {
        // The step holds the token, so that the lineage lives as long as it can be undone or redone.
        undoManager->registerUndo<OperationLineageToken>(
            execution.token, [self = QPointer(this), step = execution](OperationLineageToken&) {
                if (self)
                    self->undoOrRedoPush(step);
            });
        // Undo and redo steps come with an empty name, which leaves the undo manager's action name
        // as it is.
        if (!execution.undoActionName.isEmpty())
            undoManager->setActionName(execution.undoActionName);
        // This has to be read now, while the undo or redo call is still on the stack; by the time
        // the task runs it would be over.
        reversing = undoManager->isUndoing() || undoManager->isRedoing();
    }
    const QString rejectionText = forcePushRejectionText(execution, reversing);
    const std::optional<QString> expectedSHA1 = expectedTip ? std::optional(expectedTip->SHA1()) : std::nullopt;

    m_taskTracker->startTask(
        execution.taskDescription, false, true,
        [self = QPointer(this), repository = m_repository, queues = m_remoteBranchWriteQueues,
         failed = m_failedOperationLineageTokens, execution, expectedSHA1,
         rejectionText](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
            VirtualizedRepository::RemoteOperationCallbacks callbacks;
            callbacks.shouldRejectPushNegotiationWithUpdatedHeads =
                forcePushGuard(handle.task(), execution, expectedSHA1, rejectionText, self);
            callbacks.isCancelled = [task = handle.task()] { return task.isCancelled(); };
            // The write is only built here. It holds copies because it may wait behind other
            // writes to the same remote branch.
            SerialTaskQueue::Operation write = [repository, failed, execution,
                                                callbacks](MainThreadTask) -> QCoro::Task<> {
                // A lineage that failed before this write's turn is given up: its later steps do nothing.
                if (failed->contains(execution.token))
                    co_return;
                // The remote is looked up when the write's turn comes; if it was removed during
                // the wait, the look-up's error ends the task.
                const GCRemote remote = repository->liveRepository().lookupRemoteWithName(execution.remoteBranch.remoteName);
                co_await repository->performRemoteOperation(
                    callbacks, true,
                    VirtualizedRepository::pushTipCommit(execution.tip, execution.remoteBranch.name, remote, execution.force));
            };
            bool cancelledBeforeItsTurn = false;
            try {
                co_await queues->performRemoteBranchWrite(execution.remoteBranch, std::move(write), handle.task());
            } catch (const SerialTaskQueue::OperationCancelled&) {
                cancelledBeforeItsTurn = true;
            }
            // Throwing instead of returning keeps applyUpstreamAction from changing the upstream
            // for a push that did not take place.
            if (cancelledBeforeItsTurn)
                throw silencedError();
            applyUpstreamAction(repository->liveRepository(), execution);
        },
        [self = QPointer(this), failed = m_failedOperationLineageTokens, execution](std::exception_ptr error) {
            // The lineage is given up even when the window is gone: its queued steps must not run.
            failed->insert(execution.token);
            // The token is the target of the lineage's steps, so they go together and other undo
            // actions stay.
            if (const std::shared_ptr<UndoManager> undoManager = execution.undoManager.lock())
                undoManager->removeAllActionsWithTarget(execution.token.get());
            if (self)
                self->presentPushFailure(error, execution);
        });
}

// Swaps the two tips of the step. If a push moved the remote from A to B, the step has tip B and
// expected tip A; its undo pushes A expecting B, and the redo made from that pushes B expecting A.
// Force is needed because going back is not a fast-forward, and the expected tip keeps it from
// overwriting anyone else's commits.
void RepositoryViewController::undoOrRedoPush(const PushExecution& step)
{
    const std::shared_ptr<UndoManager> undoManager = step.undoManager.lock();
    // The texts are built from the unchanged operation text, which is also passed on, so repeated
    // undo and redo don't pile up prefixes.
    const PushTexts texts = PushTexts::forUndoOrRedo(step.operationText, undoManager && undoManager->isUndoing());
    const std::optional<BranchUpstreamAction> inverseAction =
        step.upstreamAction ? std::optional(step.upstreamAction->inverse()) : std::nullopt;
    // What the remote had before the step is pushed back, expecting what the step pushed.
    performPush({std::get<std::optional<GCCommit>>(step.expectedRemoteTip.value), step.remoteBranch, true,
                 inverseAction, texts.taskDescription, step.operationText, texts.errorTitle, QString(),
                 step.undoManager, ExpectedRemoteTip::known(step.tip), step.token});
}

void RepositoryViewController::presentPushFailure(const std::exception_ptr& error, const PushExecution& execution)
{
    // The match is on the exact text, so a change in the library's wording would turn the
    // force-push offer into a plain error alert.
    if (descriptionOf(error) != nonFastForwardDescription) {
        presentError(error, execution.errorTitle, windowForSheet());
        return;
    }
    const QString name = execution.remoteBranch.name;
    Alert alert;
    alert.messageText = execution.errorTitle;
    alert.informativeText = QStringLiteral("Tracked branch %1 has unique changes.\n\nIncorporate the changes into your "
                                           "local branch by pulling, or override them by force-pushing.")
                                .arg(quotedName(name));
    alert.buttonTitles = {QStringLiteral("Force Push"), QStringLiteral("Cancel")};
    // Return answers Cancel: overriding the remote's commits takes a deliberate choice.
    alert.returnChoosesFirstButton = false;
    alert.buttonOptions = {{QStringLiteral("Ctrl+F"), QStringLiteral("Force push (Ctrl+F)")},
                           {QStringLiteral("Return"), QString()}};
    if (AlertHost::current().runModal(alert) != Alert::firstButtonResponse)
        return;
    Usage::recordUserAction(Usage::trackedActionFor(TrackedCallSite::forcePushAfterRejection));
    const PushTexts texts = PushTexts::forBranch(name, true);
    // The token must be new: the failed push put its own into the failed set, and a write carrying
    // it would do nothing. Reading the expected tip again limits the force push to overriding the
    // commits this repository knows of; if the remote has moved beyond them, the guard refuses.
    performPush({execution.tip, execution.remoteBranch, true, execution.upstreamAction, texts.taskDescription,
                 texts.operationText, texts.errorTitle, texts.undoActionName, execution.undoManager,
                 ExpectedRemoteTip::readNow(), std::make_shared<OperationLineageToken>()});
}

void RepositoryViewController::fetchRemoteAfterRefusedPush(const QString& remoteName)
{
    if (!m_repository)
        return;
    std::optional<GCRemote> remote;
    try {
        remote = m_repository->liveRepository().lookupRemoteWithName(remoteName);
    } catch (...) {
        return;
    }
    m_taskTracker->startTask(QStringLiteral("Fetching %1").arg(quotedName(remoteName)), false, false,
                             [repository = m_repository, remote = *remote](TaskTracker::SetTaskProperties) -> QCoro::Task<> {
                                 co_await repository->performRemoteOperation(std::nullopt, true,
                                                                             VirtualizedRepository::fetchFromRemote(remote));
                                 // Told after the fetch has ended, so that observers read the
                                 // updated remote-tracking branches, from which the next push
                                 // takes its expected tip.
                                 repository->liveRepository().notifyRepositoryChanged();
                             });
}
