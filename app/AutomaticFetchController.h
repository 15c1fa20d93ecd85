#pragma once

#include "runtime/MainThreadScheduler.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class VirtualizedRepository;

/// Fetches a repository's remotes when its window comes to the front, at most once per interval. A fetch by
/// another tool counts too: Git rewrites FETCH_HEAD on every fetch.
class AutomaticFetchController {
public:
    using Fetcher = std::function<void(VirtualizedRepository& repository)>;
    static constexpr std::chrono::seconds defaultMinimumFetchInterval{60};

    /// The fetcher does the remote work; the clock tells the time of the attempts and of FETCH_HEAD.
    AutomaticFetchController(Fetcher fetcher, std::function<QDateTime()> clock);

    void setRepository(const std::weak_ptr<VirtualizedRepository>& repository) { m_repository = repository; }
    std::chrono::seconds minimumFetchInterval = defaultMinimumFetchInterval;
    const std::optional<QDateTime>& lastAttempt() const { return m_lastAttempt; }

    /// Fetches when the last fetch (ours or FETCH_HEAD's) is older than the interval; never throws.
    void fetchIfNeeded();

private:
    Fetcher m_fetcher;
    std::function<QDateTime()> m_clock;
    std::weak_ptr<VirtualizedRepository> m_repository;
    std::optional<QDateTime> m_lastAttempt;
};
