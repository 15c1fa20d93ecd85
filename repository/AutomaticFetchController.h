#pragma once

#include "gitkit/GCRepository.h"

#include <QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class VirtualizedRepository;

/// Fetches a repository's remotes when its window becomes main, at most once per interval and without asking the
/// user anything. A fetch by another tool counts too: Git rewrites FETCH_HEAD on every fetch. Main thread only.
class AutomaticFetchController {
public:
    using Clock = std::function<QDateTime()>;
    /// The remote work of one automatic fetch.
    using Operation = std::function<QCoro::Task<void>(GCRepository repository)>;

    /// `operation` fetches all remotes when left empty.
    explicit AutomaticFetchController(Clock clock = &QDateTime::currentDateTimeUtc, Operation operation = {});

    /// The model to fetch for; held weakly, so that a closed document's model is not kept.
    std::weak_ptr<VirtualizedRepository> repository;
    /// When this controller last started a fetch; only grows.
    std::optional<QDateTime> lastFetchAttemptDate;
    /// The shortest time between two automatic fetches, in seconds.
    double minimumFetchInterval = 60.0;
    /// How long a fetch waits for a remote from which nothing arrives before it gives up.
    std::chrono::milliseconds idleLimit = std::chrono::seconds(60);

    /// The later of this controller's last attempt and FETCH_HEAD's modification, or nothing.
    std::optional<QDateTime> lastFetchDate() const;

    /// Fetches all remotes when the last fetch is more than the interval ago. The check and the attempt's date
    /// happen now, on the calling (main) thread; the fetch runs off it, and on success the live repository is told
    /// that the repository changed. Every failure is dropped. The fetch never holds up the user: a fetch, pull or
    /// push the user starts on a remote it fetches ends it, and it gives up on a remote silent for `idleLimit`. The task holds the model, never this controller, so
    /// it may outlive the document.
    QCoro::Task<void> fetchIfNeeded();

private:
    static QCoro::Task<void> fetch(std::shared_ptr<VirtualizedRepository> model, Operation operation,
                                   std::chrono::milliseconds idleLimit);

    Clock m_clock;
    Operation m_operation;
};
