/*
 * Keeps a back and forward history of the heads the window has seen and carries out the switches
 * asked for by the history segments, the branch list and the home branch command. Recording
 * compares the head just read with the last one known; navigating picks a target from the filtered
 * stacks and hands switchToHead a callback that moves the history just before the head moves.
 * Switches run as main-thread tasks, since they may have to wait until the user says whether a
 * paused rewrite may be aborted. The window may be gone after such a wait, so it is reached
 * through a QPointer.
 */
#include "window/RepositoryWindowController.h"

#include "gitkit/GCBranchUpstream.h"
#include "history/Understanding.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/MainThreadTask.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "usage/TrackedCallSite.h"
#include "window/RepositoryOperations.h"
#include "window/RepositoryViewController.h"

#include <QCoroFuture>
#include <QPointer>
#include <QPromise>

namespace {

using Usage::TrackedCallSite;
using Confirmation = decltype(RepositoryWindowController::Document::confirmAbortingPendingRewrite);

const QString switchBranchReason = QStringLiteral("you switch to another branch");

/// The document's answer whether the paused rewrite may be thrown away; no when it cannot ask, or when the question
/// goes away unanswered.
QCoro::Task<bool> confirmAbortingPendingRewrite(Confirmation confirmParameter, QString reasonParameter)
{
    // Moved out at once: g++ 12 may destroy a coroutine's by-value parameters twice.
    const Confirmation confirm = std::move(confirmParameter);
    const QString reason = std::move(reasonParameter);
    if (!confirm)
        co_return false;
    // Shared with the callback; it stays empty until an answer arrives, which a plain bool could
    // not tell from a no.
    const auto answer = std::make_shared<std::optional<bool>>();
    // QPromise cannot be copied; behind a shared pointer, the lambda that holds it can be.
    auto answered = std::make_shared<QPromise<void>>();
    answered->start();
    // Taken before the promise moves into the lambda, as `answered` is null from then on.
    const QFuture<void> future = answered->future();
    // Only the answer holds the promise: an answer that is dropped unanswered finishes the future as it goes.
    confirm(reason, [answer, answered = std::move(answered)](bool mayAbort) {
        // The first answer counts; a second call neither changes it nor finishes the promise
        // again.
        if (*answer)
            return;
        *answer = mayAbort;
        // Finished only once the answer is stored, so that the waiting side finds it. A dropped
        // question leaves it empty, which becomes false below.
        answered->finish();
    });
    co_await future;
    co_return answer->value_or(false);
}

void recordCheckout(TrackedCallSite site, EventAffordance affordance)
{
    Usage::recordUserAction(Usage::trackedActionStartedBy(site, affordance));
}

} // namespace

std::optional<HeadRef> RepositoryWindowController::currentHead() const
{
    return m_viewController->currentHead();
}

// Records first, so a head change noticed by this very call already counts when the segments are
// enabled. A segment is enabled just when navigate would find a target, because both read the same
// filtered lists.
void RepositoryWindowController::updateNavigationSegments()
{
    recordHeadHistory();
    m_navigationSegmentedControl->setEnabled(navigationSegmentBack, !navigableBackHeads().empty());
    m_navigationSegmentedControl->setEnabled(navigationSegmentForward, !navigableForwardHeads().empty());
}

// With A current and B read from the repository, A goes on the back stack, B becomes current and
// the forward stack is emptied. After a history move the shift has already made the target
// current, so the equality test returns early and the forward stack survives.
void RepositoryWindowController::recordHeadHistory()
{
    std::optional<HeadRef> head;
    try {
        head = currentHead();
    } catch (...) {
        // A HEAD that cannot be read is not a place to go back to.
        return;
    }
    if (!head)
        return;
    // The first head seen is only the starting point and leaves no back entry.
    if (!m_headHistoryCurrentHead) {
        m_headHistoryCurrentHead = head;
        return;
    }
    if (*head == *m_headHistoryCurrentHead)
        return;
    m_headHistoryBackStack.push_back(*m_headHistoryCurrentHead);
    m_headHistoryCurrentHead = head;
    m_headHistoryForwardStack.clear();
}

std::vector<HeadRef> RepositoryWindowController::navigableBackHeads() const
{
    return navigableHeads(m_headHistoryBackStack);
}

std::vector<HeadRef> RepositoryWindowController::navigableForwardHeads() const
{
    return navigableHeads(m_headHistoryForwardStack);
}

// Keeps the order of the stack, so the last element is the nearest place to go. Entries equal to
// the current head are left out, as going there would be no move; entries that are not local
// branches are not checked for existence.
std::vector<HeadRef> RepositoryWindowController::navigableHeads(const std::vector<HeadRef>& stack) const
{
    if (!m_document.repository)
        return {};
    std::vector<HeadRef> heads;
    for (const HeadRef& entry : stack) {
        if (m_headHistoryCurrentHead && entry == *m_headHistoryCurrentHead)
            continue;
        if (const LocalBranch* branch = entry.localBranch()) {
            // Entries are filtered only here, when read: a branch deleted since is skipped, not forgotten.
            try {
                // A branch counts as gone both when it has no tip and when reading the tip throws.
                if (!branch->tipCommit())
                    continue;
            } catch (...) {
                continue;
            }
        }
        heads.push_back(entry);
    }
    return heads;
}

void RepositoryWindowController::navigateBack()
{
    navigate(true);
}

void RepositoryWindowController::navigateForward()
{
    navigate(false);
}

void RepositoryWindowController::navigate(bool back)
{
    // The last element of this filtered copy may lie deeper than the top of the real stack; the
    // shift pops down to it.
    const std::vector<HeadRef> heads = back ? navigableBackHeads() : navigableForwardHeads();
    if (heads.empty())
        return;
    const HeadRef target = heads.back();
    // The history moves only once the switch goes ahead, so that the next recording finds nothing new.
    const std::function<void()> shift = [self = QPointer(this), target, back] {
        if (!self)
            return;
        if (back)
            self->shiftHeadHistory(target, self->m_headHistoryForwardStack, self->m_headHistoryBackStack);
        else
            self->shiftHeadHistory(target, self->m_headHistoryBackStack, self->m_headHistoryForwardStack);
    };
    // Lambdas are made outside the task's body: g++ 12 mishandles a lambda made inside a coroutine lambda.
    startMainThreadTask([self = QPointer(this), target, shift](MainThreadTask) -> QCoro::Task<> {
        if (self)
            co_await self->switchToHead(target, shift);
    });
}

// Moves entries one by one until the target is current, carrying skipped ones along. Going back
// from C with the back stack A, B and B deleted, the target is A: C is pushed and B becomes
// current, then B is pushed and A becomes current. The forward stack is then C, B and the back
// stack is empty.
void RepositoryWindowController::shiftHeadHistory(const HeadRef& target, std::vector<HeadRef>& pushStack,
                                                  std::vector<HeadRef>& popStack)
{
    // A change recorded while the switch waited may have emptied the stack: the shift then stops short.
    while (m_headHistoryCurrentHead && !(*m_headHistoryCurrentHead == target) && !popStack.empty()) {
        // The current head must be pushed before it is overwritten, or it would drop out of the
        // history.
        pushStack.push_back(*m_headHistoryCurrentHead);
        m_headHistoryCurrentHead = popStack.back();
        popStack.pop_back();
    }
}

void RepositoryWindowController::navigationSegmentClicked(int segment)
{
    if (segment == navigationSegmentBack)
        navigateBack();
    else if (segment == navigationSegmentForward)
        navigateForward();
}

// Switches to the target once a paused rewrite and the Git identity are settled. `beforeSwitch`
// may be empty; it runs only when both have gone through, so a refusal or an error up to that
// point leaves undone whatever the caller put in it.
QCoro::Task<> RepositoryWindowController::switchToHead(HeadRef targetParameter, std::function<void()> beforeSwitchParameter)
{
    const HeadRef target = std::move(targetParameter);
    const std::function<void()> beforeSwitch = std::move(beforeSwitchParameter);
    // Only `self` is used after a suspension: the window may have closed meanwhile.
    const QPointer<RepositoryWindowController> self(this);
    // This copy keeps the repository alive while the question is open, even if the window closes.
    const std::shared_ptr<VirtualizedRepository> repository = m_document.repository;
    if (!repository)
        co_return;

    if (repository->pendingRewrite()) {
        const QString reason =
            target.detachedCommit() ? QStringLiteral("you switch to another head") : switchBranchReason;
        const bool mayAbort = co_await confirmAbortingPendingRewrite(m_document.confirmAbortingPendingRewrite, reason);
        if (!self)
            co_return;
        if (!mayAbort) {
            // The head has not moved to the chosen target, so the branch list is updated here as
            // it is after a failed switch.
            self->updateBranchList();
            co_return;
        }
        // Something else may have ended the rewrite while the question was open.
        if (repository->pendingRewrite()) {
            // The abort is a user action of its own here; if it throws, the switch is not
            // attempted.
            try {
                RepositoryOperations::performUserAction(*repository, QStringLiteral("Abort Rewrite"),
                                                        [&] { RepositoryOperations::abortRewrite(*repository); });
            } catch (...) {
                presentError(std::current_exception(), QStringLiteral("Couldn't abort rewrite."), self);
                co_return;
            }
        }
    }

    // The name and e-mail the switch needs are asked for before anything moves; cancelled, nothing does.
    try {
        repository->checkGitIdentity();
    } catch (...) {
        // The window may have closed while the identity was asked for, so it is checked on this
        // path and again after the try block.
        if (self) {
            presentError(std::current_exception(), QStringLiteral("Couldn't switch branches."), self);
            self->updateBranchList();
        }
        co_return;
    }
    if (!self)
        co_return;
    // Must come before the switch: a recording made after the head has moved but before the
    // history has would push the old head and empty the forward stack.
    if (beforeSwitch)
        beforeSwitch();
    // The editor posts its edited message while the old head is still current.
    if (EditorArea* editor = self->m_viewController->editorViewController())
        editor->postEditedMessage();
    try {
        repository->switchHead(target);
    } catch (...) {
        presentError(std::current_exception(), QStringLiteral("Couldn't switch branches."), self);
        self->updateBranchList();
    }
}

// A local branch goes straight to switchToHead, a remote one first gets a local branch, and an
// item with neither does nothing.
void RepositoryWindowController::didSelectBranchItem(const BranchListItem& item)
{
    // Taken now: the task runs after the event that chose the item is over.
    const EventAffordance affordance = currentEventAffordance();
    if (item.localBranch) {
        // Handed over as the step before the switch, so a checkout that the user refuses is not
        // recorded.
        const std::function<void()> record = [affordance] {
            recordCheckout(TrackedCallSite::checkoutLocalBranchFromPopUp, affordance);
        };
        startMainThreadTask([self = QPointer(this), target = HeadRef::branch(*item.localBranch), record](MainThreadTask) -> QCoro::Task<> {
            if (!self || !self->m_document.repository)
                co_return;
            std::optional<HeadRef> head;
            try {
                head = self->currentHead();
            } catch (...) {
                // An unreadable head is not the chosen branch.
            }
            // An empty optional differs from any target, so without a readable head the switch is
            // still tried. Choosing the branch that is already current does nothing.
            if (head != target)
                co_await self->switchToHead(target, record);
        });
    } else if (item.remoteBranch) {
        startMainThreadTask([self = QPointer(this), remoteBranch = *item.remoteBranch, affordance](MainThreadTask) -> QCoro::Task<> {
            if (self)
                co_await self->checkOutRemoteBranch(remoteBranch, affordance);
        });
    }
}

// Creates a local branch with the remote branch's name at its tip and makes the remote one its
// upstream. A tip that is missing or unreadable ends the call without a message, before the user
// is asked anything.
QCoro::Task<> RepositoryWindowController::checkOutRemoteBranch(RemoteBranch remoteBranchParameter, EventAffordance affordance)
{
    const RemoteBranch remoteBranch = std::move(remoteBranchParameter);
    const QPointer<RepositoryWindowController> self(this);
    const std::shared_ptr<VirtualizedRepository> repository = m_document.repository;
    if (!repository)
        co_return;
    std::optional<GCCommit> tip;
    try {
        tip = remoteBranch.tipCommit();
    } catch (...) {
        co_return;
    }
    if (!tip)
        co_return;
    if (repository->pendingRewrite()) {
        const bool mayAbort =
            co_await confirmAbortingPendingRewrite(m_document.confirmAbortingPendingRewrite, switchBranchReason);
        if (!self)
            co_return;
        if (!mayAbort) {
            self->updateBranchList();
            co_return;
        }
    }

    GCLiveRepository& live = repository->liveRepository();
    const LocalBranch branch(live, remoteBranch.name);
    try {
        const TrackedCallSite site = TrackedCallSite::createTrackingBranchFromPopUp;
        Usage::trackUserAction(Usage::trackedActionStartedBy(site, affordance), [&] {
            // The abort, the new branch and its upstream form one user action, whereas
            // switchToHead keeps the abort separate.
            RepositoryOperations::performUserAction(*repository, Usage::undoActionNameFor(site, {}, branch.name), [&] {
                // Tested again, since the rewrite may have ended while the question was open.
                if (repository->pendingRewrite())
                    RepositoryOperations::abortRewrite(*repository);
                repository->createBranch(branch, *tip, true);
                // Looked up only after the creation, as the local branch has to exist before an
                // upstream can be set for it.
                const std::optional<GCRemoteBranch> upstream = remoteBranch.gcBranch();
                const std::optional<GCLocalBranch> local = branch.gcBranch();
                if (!upstream || !local)
                    throw QuilvoError::unexpectedState(QStringLiteral("The new branch or its upstream is gone"));
                setUpstreamForLocalBranch(live, *upstream, *local);
            });
        });
    } catch (...) {
        presentError(std::current_exception(), QStringLiteral("Couldn't create local branch."), self);
        self->updateBranchList();
    }
}

// Does nothing when no home branch can be found or when it is already current. The lookup and the
// comparison happen at once; the switch itself runs later, as a task.
void RepositoryWindowController::checkoutHomeBranch()
{
    const std::shared_ptr<VirtualizedRepository>& repository = m_document.repository;
    if (!repository)
        return;
    std::optional<GCLocalBranch> home;
    try {
        home = Understanding(repository->liveRepository()).centralBranch();
    } catch (...) {
        return;
    }
    if (!home)
        return;
    const HeadRef target = HeadRef::branch(LocalBranch(home->repository(), home->name()));
    try {
        if (currentHead() == target)
            return;
    } catch (...) {
        // An unreadable head is not the home branch.
    }
    // Read before the task starts, while the triggering event is still the current one.
    const EventAffordance affordance = currentEventAffordance();
    startMainThreadTask([self = QPointer(this), target, affordance](MainThreadTask) -> QCoro::Task<> {
        if (self)
            co_await self->switchToHead(target);
        recordCheckout(TrackedCallSite::checkoutHomeBranch, affordance);
    });
}

// Without a repository, or when the lookup throws or finds nothing, the command is disabled under
// its general title. With a home branch named main it is enabled and its title names main.
CommandValidation RepositoryWindowController::validateCheckoutHomeBranch() const
{
    std::optional<GCLocalBranch> home;
    if (m_document.repository) {
        try {
            home = Understanding(m_document.repository->liveRepository()).centralBranch();
        } catch (...) {
            home.reset();
        }
    }
    if (!home)
        return {false, QStringLiteral("Switch to Home Branch")};
    return {true, QStringLiteral("Switch to \u201C%1\u201D").arg(home->name())};
}
