/*
 * Decides on the calling thread whether a fetch is due, then hands the work to a static coroutine
 * that gets everything it needs as arguments. The decision compares the clock with the later of
 * two dates, the own last attempt and the change of FETCH_HEAD. When no fetch is due or the model
 * is gone, the coroutine gets a null model and ends at once.
 */
#include "repository/AutomaticFetchController.h"

#include "repository/VirtualizedRepository.h"

#include <QDir>
#include <QFileInfo>

AutomaticFetchController::AutomaticFetchController(Clock clock, Operation operation)
    : m_clock(std::move(clock))
    , m_operation(operation ? std::move(operation) : Operation(&VirtualizedRepository::fetchFromAllRemotes))
{
}

std::optional<QDateTime> AutomaticFetchController::lastFetchDate() const
{
    std::optional<QDateTime> fetchHeadDate;
    if (const std::shared_ptr<VirtualizedRepository> model = repository.lock()) {
        const QFileInfo fetchHead(QDir(model->liveRepository().repositoryPath()).filePath(QStringLiteral("FETCH_HEAD")));
        if (fetchHead.exists()) {
            const QDateTime modified = fetchHead.lastModified();
            if (modified.isValid())
                fetchHeadDate = modified;
        }
    }
    // With neither date known the result is empty, and fetchIfNeeded then fetches without waiting
    // for an interval.
    if (!lastFetchAttemptDate)
        return fetchHeadDate;
    if (!fetchHeadDate)
        return lastFetchAttemptDate;
    return std::max(*lastFetchAttemptDate, *fetchHeadDate);
}

QCoro::Task<void> AutomaticFetchController::fetchIfNeeded()
{
    const QDateTime now = m_clock();
    const std::optional<QDateTime> lastFetch = lastFetchDate();
    // With the default of 60 seconds, a fetch exactly 60.0 seconds ago still blocks a new one, and
    // 60.001 seconds allows it. A last fetch dated after now gives a negative difference and
    // blocks as well.
    if (lastFetch && double(lastFetch->msecsTo(now)) / 1000.0 <= minimumFetchInterval)
        return fetch(nullptr, {}, idleLimit);
    std::shared_ptr<VirtualizedRepository> model = repository.lock();
    if (!model)
        return fetch(nullptr, {}, idleLimit);
    // Set before the fetch starts, so that a failed or still running fetch counts too.
    lastFetchAttemptDate = now;
    return fetch(std::move(model), m_operation, idleLimit);
}

QCoro::Task<void> AutomaticFetchController::fetch(std::shared_ptr<VirtualizedRepository> model, Operation operation,
                                                  std::chrono::milliseconds idleLimit)
{
    const std::shared_ptr<VirtualizedRepository> fetched = std::move(model);
    if (!fetched)
        co_return;
    VirtualizedRepository::RemoteOperationCallbacks callbacks;
    callbacks.policy = GCRemoteOperationPolicy{true, idleLimit};
    try {
        co_await fetched->performRemoteOperation(std::move(callbacks), false, std::move(operation));
        // Reached only when the remote operation did not throw, so a failed fetch announces no
        // change.
        fetched->liveRepository().notifyRepositoryChanged();
    } catch (...) {
        // The user did not ask for this fetch: nothing is shown, and the next try waits for the interval.
    }
}
