/*
 * Runs fetches and pushes on a repository object opened for that one operation, and answers git's
 * callbacks from state kept for it. performRemoteOperation opens the temporary repository at the
 * live one's path, makes the model its delegate and files the callbacks under the repository's
 * shared handle. The fetch and push coroutines move the blocking call to a worker thread, and the
 * delegate callbacks find their state again through the same handle, under
 * m_asyncOperationStatesMutex. Credentials the user typed are saved only once the operation has
 * succeeded.
 */
#include "repository/VirtualizedRepository.h"

#include "gitkit/GCError.h"
#include "model/PlainError.h"
#include "repository/WorkerThread.h"
#include "usage/BackgroundTaskTelemetryEvent.h"
#include "usage/UsageSignals.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(repositoryLog, "quilvo.repository")

constexpr GCFetchTagMode fetchTagMode = GCFetchTagMode::automatic;

} // namespace

// ---- Running a remote operation ----

QCoro::Task<void> VirtualizedRepository::performRemoteOperation(std::optional<RemoteOperationCallbacks> callbacks,
                                                                bool allowUserInteraction, RemoteOperation operation)
{
    // The operation keeps the model: a document closed meanwhile leaves it until the operation has ended.
    const std::shared_ptr<VirtualizedRepository> self = shared_from_this();
    // Held in the coroutine's frame, so the function object and its captures last until the
    // awaited task has ended.
    const RemoteOperation run = std::move(operation);
    std::optional<RemoteOperationCallbacks> ownCallbacks = std::move(callbacks);
    std::optional<AsyncOperationState> endState;
    try {
        const GCRepository temporary = GCRepository::open(m_liveRepository->repositoryPath());
        temporary.setDelegate(std::static_pointer_cast<GCRepositoryDelegate>(self));
        {
            // Filed before the operation starts, because the delegate callbacks look it up by this
            // handle. The lock ends with the block: held across co_await, it would block those
            // callbacks, which take the same mutex.
            const std::lock_guard lock(m_asyncOperationStatesMutex);
            m_asyncOperationStateByAdHocGCRepository.setValue(
                temporary.sharedHandle(), AsyncOperationState{allowUserInteraction, {}, std::move(ownCallbacks)});
        }
        co_await run(temporary);
        // A copy that includes what storeRemoteState added during the run, so the loop below needs
        // no lock. A failed run never gets here and saves nothing.
        endState = asyncOperationState(temporary);
    } catch (const BaseError& error) {
        // A callback that stops the operation, by cancelling for instance, surfaces as this code.
        // It is no failure to report, so the caller gets the silenced error; other errors pass
        // through unchanged.
        if (error.domain() == QString::fromLatin1(GCErrorDomain) && error.code() == GCErrorCodeUser) {
            qCInfo(repositoryLog, "Silencing GIT_EUSER error: %s", qUtf8Printable(error.localizedDescription()));
            throw silencedError();
        }
        throw;
    }

    const std::shared_ptr<RemoteCredentialsProvider> provider = m_services.credentialsProvider;
    if (!endState || !provider)
        co_return;
    for (auto remote = endState->remoteStateByURL.cbegin(); remote != endState->remoteStateByURL.cend(); ++remote) {
        if (!remote->lastUserProvidedCredentials)
            continue;
        // One try for each URL: a failed save neither stops the others nor fails an operation that
        // has already succeeded.
        try {
            provider->saveCredentials(remote.key(), *remote->lastUserProvidedCredentials);
        } catch (...) {
            // Saving only adds an item: one already stored for that account stays as it is.
        }
    }
}

// Coroutines here take their arguments by value and never capture in a coroutine lambda: g++ 12 destroys the captures
// of a lambda coroutine's temporaries too early.

QCoro::Task<void> VirtualizedRepository::fetchFromAllRemotes(GCRepository repository)
{
    std::function<void()> work = [repository = std::move(repository)] {
        repository.fetchDefaultRemoteBranchesFromAllRemotes(fetchTagMode, true, true);
    };
    co_await runOnWorkerThread(std::move(work));
}

namespace {

QCoro::Task<void> fetchOneRemote(GCRepository repository, GCRemote remote)
{
    std::function<void()> work = [repository = std::move(repository), remote = std::move(remote)] {
        repository.fetchDefaultRemoteBranchesFromRemote(remote, fetchTagMode, true);
    };
    co_await runOnWorkerThread(std::move(work));
}

QCoro::Task<void> pushTip(GCRepository repository, std::optional<GCCommit> tip, QString branchName, GCRemote remote, bool force)
{
    // Copies everything, since it runs on another thread. A missing tip is passed on as missing,
    // without a lookup.
    std::function<void()> work = [=] {
        // The tip may come from the live repository: its object is read again through the temporary one.
        const std::optional<GCCommit> pushedTip = tip ? std::optional(repository.findCommitWithSHA1(tip->SHA1())) : std::nullopt;
        repository.pushTipCommit(pushedTip, branchName, remote, force);
    };
    co_await runOnWorkerThread(std::move(work));
}

} // namespace

VirtualizedRepository::RemoteOperation VirtualizedRepository::fetchFromRemote(GCRemote remote)
{
    // A plain lambda that calls a coroutine: the remote is copied into the task's own arguments,
    // so the task does not depend on this closure.
    return [remote = std::move(remote)](GCRepository repository) { return fetchOneRemote(std::move(repository), remote); };
}

VirtualizedRepository::RemoteOperation VirtualizedRepository::pushTipCommit(std::optional<GCCommit> tip, QString branchName,
                                                                            GCRemote remote, bool force)
{
    return [=](GCRepository repository) { return pushTip(std::move(repository), tip, branchName, remote, force); };
}

// ---- Per-operation state ----

std::optional<VirtualizedRepository::AsyncOperationState> VirtualizedRepository::asyncOperationState(
    const GCRepository& repository) const
{
    // Returns a copy, so that callers can use it, and run its callbacks, after the lock is
    // released; empty for an unknown handle.
    const std::lock_guard lock(m_asyncOperationStatesMutex);
    return m_asyncOperationStateByAdHocGCRepository.value(repository.sharedHandle());
}

void VirtualizedRepository::storeRemoteState(const GCRepository& repository, const QUrl& url,
                                             const AsyncOperationState::RemoteState& state)
{
    // Reading, changing and storing happen under one lock, so that two updates cannot overwrite
    // each other. An operation without an entry is not given one here.
    const std::lock_guard lock(m_asyncOperationStatesMutex);
    std::optional<AsyncOperationState> operationState = m_asyncOperationStateByAdHocGCRepository.value(repository.sharedHandle());
    if (!operationState)
        return;
    operationState->remoteStateByURL.insert(url, state);
    m_asyncOperationStateByAdHocGCRepository.setValue(repository.sharedHandle(), std::move(operationState));
}

AsyncTaskQueue& VirtualizedRepository::remoteBranchAsyncWriteQueue(const RemoteBranch& branch)
{
    // The first access for a branch creates an empty pointer, which is filled just below; later
    // calls get the same queue.
    std::unique_ptr<AsyncTaskQueue>& queue = m_remoteBranchAsyncWriteQueues[branch];
    if (!queue)
        queue = std::make_unique<AsyncTaskQueue>();
    return *queue;
}

// ---- Delegate callbacks of the temporary repositories ----

std::optional<GCPlainTextCredentials> VirtualizedRepository::requiresPlainTextAuthentication(const GCRepository& repository,
    const QString& url, const std::optional<QString>& user)
{
    // Written by the main thread through a reference, which holds because this thread waits for
    // it. Stays empty without a provider or an open document.
    std::optional<RemoteCredentials> credentials;
    // The provider shows sheets and reads the keyring, which live on the main thread.
    runOnMainThreadAndWait([&] {
        const std::shared_ptr<RemoteCredentialsProvider> provider = m_services.credentialsProvider;
        if (provider && document())
            credentials = provider->provideCredentials(*this, repository, QUrl(url), user);
    });
    return credentials;
}

std::optional<GCSSHKeyCredentials> VirtualizedRepository::requiresSSHAuthentication(const GCRepository& repository,
    const QString& url, const std::optional<QString>& user)
{
    // The provider is only told of the request: no key is handed back, whatever it does.
    runOnMainThreadAndWait([&] {
        const std::shared_ptr<RemoteCredentialsProvider> provider = m_services.credentialsProvider;
        if (provider && document())
            provider->requireSSHAuthentication(*this, repository, url, user);
    });
    return std::nullopt;
}

std::optional<QString> VirtualizedRepository::shouldRejectPushNegotiation(const GCRepository& repository,
    const QHash<QString, QString>& updatedHeads)
{
    const std::optional<AsyncOperationState> state = asyncOperationState(repository);
    if (!state || !state->callbacks || !state->callbacks->shouldRejectPushNegotiationWithUpdatedHeads)
        return std::nullopt;
    return state->callbacks->shouldRejectPushNegotiationWithUpdatedHeads(repository, updatedHeads);
}

bool VirtualizedRepository::shouldCancelRemoteOperation(const GCRepository& repository)
{
    // Without state or a callback the operation goes on. The callback runs on the copied state,
    // outside the mutex.
    const std::optional<AsyncOperationState> state = asyncOperationState(repository);
    return state && state->callbacks && state->callbacks->isCancelled && state->callbacks->isCancelled();
}

GCRemoteOperationPolicy VirtualizedRepository::remoteOperationPolicy(const GCRepository& repository)
{
    const std::optional<AsyncOperationState> state = asyncOperationState(repository);
    return state && state->callbacks ? state->callbacks->policy : GCRemoteOperationPolicy();
}

// ---- Delegate callbacks of the live repository ----

void VirtualizedRepository::repositoryDidUpdateWorkingDirectoryCache(GCLiveRepository&, double seconds)
{
    Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::reloadWorkdirCache(seconds), this);
}
