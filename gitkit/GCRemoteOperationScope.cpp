#include "gitkit/GCRemoteOperationScope.h"

#include "gitkit/GCRemote.h"

#include <atomic>
#include <cerrno>

#include <poll.h>

namespace {

thread_local GCRemoteOperationScope* currentScope = nullptr;
std::atomic<bool> everyOperationCancelled = false;

} // namespace

GCRemoteOperationScope::GCRemoteOperationScope(git_repository* repository, std::function<bool()> isCancelled)
    : m_outer(currentScope)
    , m_repository(repository)
    , m_isCancelled(std::move(isCancelled))
{
    currentScope = this;
}

GCRemoteOperationScope::~GCRemoteOperationScope()
{
    currentScope = m_outer;
}

bool GCRemoteOperationScope::isCancelled()
{
    if (everyOperationCancelled)
        return true;
    for (const GCRemoteOperationScope* scope = currentScope; scope; scope = scope->m_outer) {
        if (scope->m_isCancelled && scope->m_isCancelled())
            return true;
    }
    return false;
}

git_repository* GCRemoteOperationScope::repository()
{
    return currentScope ? currentScope->m_repository : nullptr;
}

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
        if (ready <= 0)
            continue;
        if (watchingSide && entries[1].revents)
            side->onReadable();
        if (entries[0].revents)
            return 1;
    }
}
