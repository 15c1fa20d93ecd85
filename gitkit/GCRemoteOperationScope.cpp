/*
 * Keeps a per-thread chain of running remote operations, so that code waiting deep inside a
 * transport can ask whether to stop without being handed a scope. Constructing a scope puts it on
 * top of the chain, and destroying it restores the outer one, so scopes must end on their own
 * thread in reverse order. Scopes with a remote key also enter a shared table, where operations of
 * one remote can end each other. `GCWaitForDescriptor` asks `isCancelled` before each poll.
 */
#include "gitkit/GCRemoteOperationScope.h"

#include "gitkit/GCRemote.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include <poll.h>

namespace {

thread_local GCRemoteOperationScope* currentScope = nullptr;
std::atomic<bool> everyOperationCancelled = false;

// The operations running now, by remote; the mutex also keeps an entry alive while another operation ends it.
std::mutex runningMutex;
// Several operations may share a key, so removal has to compare the scope pointer as well.
std::multimap<std::string, GCRemoteOperationScope*> running;

std::chrono::steady_clock::rep now()
{
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace

GCRemoteOperationScope::GCRemoteOperationScope(git_repository* repository, std::function<bool()> isCancelled,
                                               GCRemoteOperationPolicy policy, std::string remoteKey)
    : m_outer(currentScope)
    , m_repository(repository)
    , m_isCancelled(std::move(isCancelled))
    , m_policy(policy)
    , m_remoteKey(std::move(remoteKey))
    , m_lastArrival(now())
{
    currentScope = this;
    if (m_remoteKey.empty())
        return;
    // Comparing and entering under one lock means that of two operations starting together, the
    // later one sees the earlier.
    const std::lock_guard lock(runningMutex);
    const auto [first, last] = running.equal_range(m_remoteKey);
    for (auto other = first; other != last; ++other) {
        // Work nobody waits for never holds up an operation somebody does: the one that gives way ends.
        if (other->second->m_policy.givesWay && !m_policy.givesWay)
            other->second->m_endedByAnother = true;
        else if (m_policy.givesWay && !other->second->m_policy.givesWay)
            m_endedByAnother = true;
    }
    running.emplace(m_remoteKey, this);
}

GCRemoteOperationScope::~GCRemoteOperationScope()
{
    currentScope = m_outer;
    if (m_remoteKey.empty())
        return;
    const std::lock_guard lock(runningMutex);
    const auto [first, last] = running.equal_range(m_remoteKey);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == this) {
            running.erase(entry);
            break;
        }
    }
}

// The limit itself is still allowed: only a longer silence counts. The time starts at
// construction, so a server that sends nothing at all is covered.
bool GCRemoteOperationScope::wentIdle() const
{
    return m_policy.idleLimit
        && std::chrono::steady_clock::duration(now() - m_lastArrival) > *m_policy.idleLimit;
}

bool GCRemoteOperationScope::stopsOnItsOwn() const
{
    return m_endedByAnother || wentIdle() || (m_isCancelled && m_isCancelled());
}

bool GCRemoteOperationScope::isCancelled()
{
    if (everyOperationCancelled)
        return true;
    // An outer operation that stops also stops those nested in it.
    for (const GCRemoteOperationScope* scope = currentScope; scope; scope = scope->m_outer) {
        if (scope->stopsOnItsOwn())
            return true;
    }
    return false;
}

void GCRemoteOperationScope::noteArrival()
{
    for (GCRemoteOperationScope* scope = currentScope; scope; scope = scope->m_outer)
        scope->m_lastArrival = now();
}

git_repository* GCRemoteOperationScope::repository()
{
    return currentScope ? currentScope->m_repository : nullptr;
}

// The flag is not set back, so operations started later are cancelled too.
void GCCancelAllRemoteOperations()
{
    everyOperationCancelled = true;
}

int GCWaitForDescriptor(int descriptor, short events, const GCSideDescriptor* side)
{
    for (;;) {
        if (GCRemoteOperationScope::isCancelled())
            return 0;
        const bool watchingSide = side && side->descriptor >= 0;
        pollfd entries[2] = {{descriptor, events, 0}, {watchingSide ? side->descriptor : -1, POLLIN, 0}};
        const int ready = ::poll(entries, watchingSide ? 2 : 1, GCRemoteCancellationPollInterval);
        if (ready < 0 && errno != EINTR)
            return -1;
        // A timeout or a signal leads back to the cancellation check.
        if (ready <= 0)
            continue;
        if (watchingSide && entries[1].revents)
            side->onReadable();
        // Any event counts, a hang-up or an error included, so the caller's next read or write
        // meets it.
        if (entries[0].revents)
            return 1;
    }
}
