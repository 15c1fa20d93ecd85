#include "gitkit/GCConfigurationReadScope.h"

#include "gitkit/GCRemoteConfiguration.h"
#include "gitkit/GCRepository.h"

namespace {

// The scopes open on this thread, innermost first.
thread_local GCConfigurationReadScope* innermost = nullptr;

}

GCConfigurationReadScope::GCConfigurationReadScope(const GCRepository& repository)
    : m_handle(repository.sharedHandle())
    , m_outer(innermost)
{
    innermost = this;
}

GCConfigurationReadScope::~GCConfigurationReadScope()
{
    // Scopes held together (by the targets of one validation, say) may end in any order.
    for (GCConfigurationReadScope** link = &innermost; *link; link = &(*link)->m_outer) {
        if (*link == this) {
            *link = m_outer;
            return;
        }
    }
}

const GCConfigurationReadScope::Entries* GCConfigurationReadScope::entriesOf(git_repository* repository)
{
    for (GCConfigurationReadScope* scope = innermost; scope; scope = scope->m_outer) {
        if (scope->m_handle.get() != repository)
            continue;
        if (!scope->m_entries)
            scope->m_entries = GCReadConfigurationEntries(repository);
        return &*scope->m_entries;
    }
    return nullptr;
}
