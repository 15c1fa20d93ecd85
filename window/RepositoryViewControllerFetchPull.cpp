// Fetching from the remotes, pulling the current branch, and pulling the parent branch before rebasing on it.

#include "window/RepositoryViewController.h"

#include "gitkit/GCRemoteBranch.h"
#include "history/Understanding.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/UndoManager.h"
#include "toolkit/AlertHost.h"
#include "toolkit/StringExtensions.h"
#include "usage/TrackedCallSite.h"
#include "window/RepositoryOperations.h"

namespace {

using Usage::TrackedCallSite;

/// A local branch's upstream, with the remote to fetch it from (none for a local upstream or a remote that
/// cannot be found).
struct TrackedUpstream {
    std::variant<GCLocalBranch, GCRemoteBranch> branch;
    std::optional<GCRemote> remote;

    const GCBranch& gcBranch() const
    {
        return std::visit([](const auto& upstream) -> const GCBranch& { return upstream; }, branch);
    }
};

/// The branch's upstream, or none when it cannot be read.
std::optional<TrackedUpstream> trackedUpstream(const GCLiveRepository& live, const GCLocalBranch& branch)
{
    std::optional<TrackedUpstream> upstream;
    try {
        upstream = TrackedUpstream{live.lookupUpstreamForLocalBranch(branch), std::nullopt};
    } catch (...) {
        return std::nullopt;
    }
    if (const auto* remoteBranch = std::get_if<GCRemoteBranch>(&upstream->branch)) {
        try {
            upstream->remote = live.lookupRemoteWithName(remoteBranch->remoteName());
        } catch (...) {
            upstream->remote.reset();
        }
    }
    return upstream;
}

/// The local branch of the current head, or none when the head is detached or the look-up fails.
std::optional<GCLocalBranch> currentGCBranch(const std::optional<HeadRef>& head)
{
    const LocalBranch* branch = head ? head->localBranch() : nullptr;
    if (!branch)
        return std::nullopt;
    try {
        return branch->gcBranch();
    } catch (...) {
        return std::nullopt;
    }
}

// Coroutines take their arguments by value: see VirtualizedRepositoryRemote.cpp.
QCoro::Task<> fetchForPull(TaskTracker::SetTaskProperties handle, std::shared_ptr<VirtualizedRepository> repository,
                           std::optional<GCRemote> remote)
{
    if (!remote)
        co_return;
    // A pull shows itself only once it has something to wait for.
    handle(true);
    // Cancelling the pull stops a fetch that waits for its server.
    VirtualizedRepository::RemoteOperationCallbacks callbacks;
    callbacks.isCancelled = [task = handle.task()] { return task.isCancelled(); };
    co_await repository->performRemoteOperation(std::move(callbacks), true, VirtualizedRepository::fetchFromRemote(*remote));
}

} // namespace

TaskTracker::ErrorHandler RepositoryViewController::errorAlert(const QString& title) const
{
    return [self = QPointer(const_cast<RepositoryViewController*>(this)), title](std::exception_ptr error) {
        if (self)
            presentError(error, title, self->windowForSheet());
    };
}

std::shared_ptr<UndoManager> RepositoryViewController::undoManager() const
{
    const std::shared_ptr<RepositoryDocumentHost> document = m_repository ? m_repository->document() : nullptr;
    return document ? document->undoManager() : nullptr;
}

void RepositoryViewController::fetchAll()
{
    if (!m_repository)
        return;
    Usage::recordUserAction(Usage::trackedActionFor(TrackedCallSite::fetchAll));
    m_taskTracker->startTask(
        QStringLiteral("Fetching from remotes"), false, true,
        [repository = m_repository](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
            // Cancelling stops the fetch that waits for its server, and lets go of the connection.
            VirtualizedRepository::RemoteOperationCallbacks callbacks;
            callbacks.isCancelled = [task = handle.task()] { return task.isCancelled(); };
            co_await repository->performRemoteOperation(std::move(callbacks), true, &VirtualizedRepository::fetchFromAllRemotes);
            repository->liveRepository().notifyRepositoryChanged();
        },
        errorAlert(QStringLiteral("Couldn't fetch.")));
}

void RepositoryViewController::pullBranch()
{
    if (!m_repository)
        return;
    Usage::recordUserAction(Usage::trackedActionFor(TrackedCallSite::pullBranch));
    cancelPullTask();
    const std::optional<GCLocalBranch> branch = currentGCBranch(currentHead());
    if (!branch)
        return;
    const std::optional<TrackedUpstream> upstream = trackedUpstream(m_repository->liveRepository(), *branch);
    if (!upstream)
        return;
    const QString name = branch->name();
    startPullTask(
        QStringLiteral("Pulling %1").arg(quotedName(name)), name,
        [repository = m_repository, upstream = *upstream, name](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
            co_await fetchForPull(handle, repository, upstream.remote);
            // The one cancellation check: a pull cancelled by now leaves the branch as it is.
            if (handle.isCancelled())
                co_return;
            const GCCommit tip = tipCommit(upstream.gcBranch());
            RepositoryOperations::performUserAction(*repository, QStringLiteral("Pull %1").arg(quotedName(name)), [&] {
                repository->applyOperations(repository->missingCommitsFromHistory(tip));
            });
        },
        errorAlert(QStringLiteral("Couldn't pull %1.").arg(quotedName(name))));
}

void RepositoryViewController::pullParentBranchAndRebase()
{
    if (!m_repository)
        return;
    Usage::recordUserAction(Usage::trackedActionFor(TrackedCallSite::pullParentBranchAndRebase));
    cancelPullTask();
    GCLiveRepository& live = m_repository->liveRepository();
    const std::optional<GCLocalBranch> branch = currentGCBranch(currentHead());
    if (!branch)
        return;
    std::optional<GCLocalBranch> parent;
    try {
        const std::optional<GCBranch> central = Understanding(live).centralBranchJunction(*branch);
        if (!central || !central->fullName().startsWith(QLatin1String("refs/heads/")))
            return;
        parent = live.findLocalBranchWithName(central->name());
    } catch (...) {
        return;
    }
    // A parent without a readable upstream is not fetched; the current branch is only rebased on it.
    const std::optional<TrackedUpstream> upstream = trackedUpstream(live, *parent);
    const QString parentName = parent->name();
    const QString currentName = branch->name();
    const QString actionName = QStringLiteral("Pull %1 And Rebase").arg(quotedName(parentName));

    startPullTask(
        QStringLiteral("Pulling %1 (then rebasing %2)").arg(quotedName(parentName), quotedName(currentName)), currentName,
        [self = QPointer(this), repository = m_repository, upstream, parentName, currentName,
         actionName](TaskTracker::SetTaskProperties handle) -> QCoro::Task<> {
            // A named value, not a temporary: g++ 12 destroys temporaries of a co_await expression twice.
            const std::optional<GCRemote> remote = upstream ? upstream->remote : std::nullopt;
            co_await fetchForPull(handle, repository, remote);
            if (handle.isCancelled())
                co_return;
            GCLiveRepository& live = repository->liveRepository();
            const LocalBranch parent(live, parentName);
            const std::shared_ptr<RepositoryDocumentHost> document = repository->document();
            const std::shared_ptr<UndoManager> undoManager = document ? document->undoManager() : nullptr;
            bool mustTakeBack = false;
            RepositoryOperations::performUserAction(*repository, actionName, [&] {
                const quint64 registrationsBefore = undoManager ? undoManager->registrationCount() : 0;
                if (upstream) {
                    try {
                        const GCLocalBranch gcParent = live.findLocalBranchWithName(parentName);
                        repository->rewriteBackgroundBranch(
                            repository->missingCommitsBetween(gcParent, tipCommit(upstream->gcBranch())), gcParent);
                    } catch (const VirtualizedRepository::RealizationImpossibleError&) {
                        // Only what this action registered is taken back; an earlier step stays.
                        mustTakeBack = undoManager && undoManager->registrationCount() > registrationsBefore;
                        if (self)
                            self->showParentConflictSheet(parent, currentName);
                        return;
                    }
                }
                const GCCommit parentTip = tipCommit(live.findLocalBranchWithName(parentName));
                repository->applyOperations(repository->missingCommitsFromHistory(parentTip));
            });
            if (mustTakeBack)
                undoManager->undo();
        },
        errorAlert(QStringLiteral("Couldn't pull %1 and rebase %2.").arg(quotedName(parentName), quotedName(currentName))));
}

void RepositoryViewController::showParentConflictSheet(const LocalBranch& parent, const QString& currentBranchName)
{
    QWidget* sheetWindow = windowForSheet();
    if (!sheetWindow)
        return;
    const QString parentName = quotedName(parent.name);
    Alert alert;
    alert.messageText = QStringLiteral("Can't Pull %1").arg(parentName);
    alert.informativeText = QStringLiteral("Parent branch %1 conflicts with its tracked branch.\n\nTo allow rebasing %2, "
                                           "you need to switch to the parent branch and manually pull.")
                                .arg(parentName, quotedName(currentBranchName));
    // Switching would leave a paused rewrite behind: it is offered only without one.
    if (m_repository && m_repository->pendingRewrite()) {
        alert.buttonTitles = {QStringLiteral("Not Now")};
    } else {
        alert.buttonTitles = {QStringLiteral("Switch to Parent"), QStringLiteral("Not Now")};
        alert.buttonOptions = {{}, {QStringLiteral("Esc"), QString()}};
    }
    AlertHost::current().beginSheet(alert, sheetWindow, [self = QPointer(this), alert, parent](int response) {
        if (!self || alert.buttonForResponse(response) != QStringLiteral("Switch to Parent"))
            return;
        startMainThreadTask([self, parent](MainThreadTask) -> QCoro::Task<> {
            if (self && self->onSwitchToHead)
                self->onSwitchToHead(HeadRef::branch(parent));
            co_return;
        });
    });
}
