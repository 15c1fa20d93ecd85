#include "gitkit/GCRepositoryHandlePool.h"

#include "gitkit/GCError.h"
#include "gitkit/GCWorkingDirectoryScan.h"

GCRepositoryHandlePool::GCRepositoryHandlePool(git_repository* repository)
    : m_repository(repository)
    , m_gitDirectory(git_repository_path(repository))
    , m_workingDirectory(GCWorkingDirectoryRoot(repository))
{
}

GCRepositoryHandlePool::Lease::Lease(GCRepositoryHandlePool& pool) : m_pool(pool), m_handle(pool.take())
{
    if (!m_handle)
        m_shared = std::unique_lock(pool.m_sharedLock);
}

GCRepositoryHandlePool::Lease::~Lease()
{
    if (m_handle)
        m_pool.giveBack(std::move(m_handle));
}

GCRepositoryHandlePool::Handle GCRepositoryHandlePool::take()
{
    {
        const std::lock_guard lock(m_lock);
        if (!m_free.empty()) {
            Handle handle = std::move(m_free.back());
            m_free.pop_back();
            return handle;
        }
    }
    git_repository* raw = nullptr;
    // A handle of its own cannot be opened when the configuration is unreadable; the look's own handle, which
    // read it before it broke, then serves one thread at a time.
    if (git_repository_open(&raw, m_gitDirectory.c_str()) < 0) {
        git_error_clear();
        return nullptr;
    }
    Handle handle(raw);
    // The same working directory as the look's own handle, however the Git directory names it.
    GCCheck(GCSetWorkingDirectoryRoot(raw, m_workingDirectory));
    return handle;
}

void GCRepositoryHandlePool::giveBack(Handle handle)
{
    const std::lock_guard lock(m_lock);
    m_free.push_back(std::move(handle));
}
