#pragma once

#include <QString>

#include <functional>

struct git_repository;

/// What the transports of the remote operation running on this thread may ask while they wait: whether to stop,
/// and the repository (for its configuration). Set for the length of one fetch or push.
class GCRemoteOperationScope {
public:
    GCRemoteOperationScope(git_repository* repository, std::function<bool()> isCancelled);
    ~GCRemoteOperationScope();
    GCRemoteOperationScope(const GCRemoteOperationScope&) = delete;
    GCRemoteOperationScope& operator=(const GCRemoteOperationScope&) = delete;

    /// Whether the operation on this thread was asked to stop, or every operation was (the program quits).
    static bool isCancelled();
    /// The repository of the operation on this thread, or null outside one.
    static git_repository* repository();

private:
    GCRemoteOperationScope* m_outer;
    git_repository* m_repository;
    std::function<bool()> m_isCancelled;
};

/// How often a transport that waits looks whether its operation was cancelled, in milliseconds.
inline constexpr int GCRemoteCancellationPollInterval = 100;

/// The message of an operation that stopped because it was cancelled.
inline constexpr const char* GCRemoteCancelledMessage = "the remote operation was cancelled";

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
