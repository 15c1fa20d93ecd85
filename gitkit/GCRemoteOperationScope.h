#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

struct git_repository;

/// How a remote operation stands beside the others of the same remote.
struct GCRemoteOperationPolicy {
    /// Work nobody waits for (the automatic fetch): an operation of the same remote that does not give way ends it,
    /// and it ends at once when such an operation already runs.
    bool givesWay = false;
    /// It gives up once nothing arrived from the remote for this long; without one it waits as long as the server
    /// keeps the connection.
    std::optional<std::chrono::milliseconds> idleLimit;
};

/// What the transports of the remote operation running on this thread may ask while they wait: whether to stop,
/// and the repository (for its configuration). Set for the length of one fetch or push of one remote, which
/// `remoteKey` names (operations of the same key see each other; none: it sees nobody).
class GCRemoteOperationScope {
public:
    GCRemoteOperationScope(git_repository* repository, std::function<bool()> isCancelled,
                           GCRemoteOperationPolicy policy = {}, std::string remoteKey = {});
    ~GCRemoteOperationScope();
    GCRemoteOperationScope(const GCRemoteOperationScope&) = delete;
    GCRemoteOperationScope& operator=(const GCRemoteOperationScope&) = delete;

    /// Whether the operation on this thread was asked to stop, was ended by an operation it gives way to, went
    /// idle for longer than its limit, or every operation was stopped (the program quits).
    static bool isCancelled();
    /// The repository of the operation on this thread, or null outside one.
    static git_repository* repository();
    /// Tells the operation on this thread that bytes arrived from its remote.
    static void noteArrival();

    /// Whether this operation stopped because nothing arrived for longer than its limit.
    bool wentIdle() const;

private:
    bool stopsOnItsOwn() const;

    GCRemoteOperationScope* m_outer;
    git_repository* m_repository;
    std::function<bool()> m_isCancelled;
    GCRemoteOperationPolicy m_policy;
    std::string m_remoteKey;
    std::atomic<bool> m_endedByAnother = false;
    std::atomic<std::chrono::steady_clock::rep> m_lastArrival;
};

/// How often a transport that waits looks whether its operation was cancelled, in milliseconds.
inline constexpr int GCRemoteCancellationPollInterval = 100;

/// The message of an operation that stopped because it was cancelled.
inline constexpr const char* GCRemoteCancelledMessage = "the remote operation was cancelled";

/// The message of an operation that gave up because nothing arrived from its remote for longer than its limit.
inline constexpr const char* GCRemoteIdleMessage = "nothing arrived from the remote for too long";

/// A second descriptor to drain while waiting for the first (a child's error output, so that it never fills up);
/// `onReadable` may close it and set `descriptor` negative.
struct GCSideDescriptor {
    const int& descriptor;
    std::function<void()> onReadable;
};

/// Waits until the descriptor is ready for `events` (poll's), looking for cancellation meanwhile, and handing the
/// side descriptor's input to its reader as it comes. Returns 1 when ready, 0 when cancelled, -1 on a failure of
/// poll (errno set).
int GCWaitForDescriptor(int descriptor, short events, const GCSideDescriptor* side = nullptr);
