/*
 * Decides whether a repository is due for a fetch by comparing the clock with its own last attempt
 * or the time of FETCH_HEAD, whichever is later. The repository is held weakly; once it is gone,
 * nothing happens.
 */
#include "app/AutomaticFetchController.h"

#include "repository/VirtualizedRepository.h"

#include <QDir>
#include <QFileInfo>

AutomaticFetchController::AutomaticFetchController(Fetcher fetcher, std::function<QDateTime()> clock)
    : m_fetcher(std::move(fetcher))
    , m_clock(std::move(clock))
{
}

void AutomaticFetchController::fetchIfNeeded()
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository || !m_fetcher)
        return;
    const QDateTime now = m_clock();
    std::optional<QDateTime> lastFetch = m_lastAttempt;
    const QFileInfo fetchHead(QDir(repository->liveRepository().repositoryPath()).filePath(QStringLiteral("FETCH_HEAD")));
    if (fetchHead.exists() && (!lastFetch || fetchHead.lastModified() > *lastFetch))
        lastFetch = fetchHead.lastModified();
    // With an interval of 60 seconds, an age of 59 returns here and 60 fetches.
    if (lastFetch && lastFetch->secsTo(now) < minimumFetchInterval.count())
        return;
    // Set before the fetcher runs, so an attempt that throws counts too.
    m_lastAttempt = now;
    try {
        m_fetcher(*repository);
    } catch (...) {
        // A failed automatic fetch is tried again after the interval; the user did not ask for it.
    }
}
