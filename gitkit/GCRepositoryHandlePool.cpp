#include "gitkit/GCRepositoryHandlePool.h"

#include "gitkit/GCError.h"
#include "gitkit/GCWorkingDirectoryScan.h"

#include <git2/sys/repository.h>

namespace {

GCRepositoryHandles::Handle takeLast(std::mutex& lock, std::vector<GCRepositoryHandles::Handle>& handles)
{
    const std::lock_guard guard(lock);
    if (handles.empty())
        return nullptr;
    GCRepositoryHandles::Handle handle = std::move(handles.back());
    handles.pop_back();
    return handle;
}

}

GCRepositoryHandles::GCRepositoryHandles(std::string gitDirectory, std::string workingDirectory)
    : m_gitDirectory(std::move(gitDirectory))
    , m_workingDirectory(std::move(workingDirectory))
{
}

GCRepositoryHandles::Handle GCRepositoryHandles::take()
{
    if (Handle kept = takeLast(m_lock, m_free))
        return kept;
    git_repository* raw = nullptr;
    if (git_repository_open(&raw, m_gitDirectory.c_str()) < 0) {
        git_error_clear();
        return nullptr;
    }
    Handle handle(raw);
    // The same working directory as the repository's own handle, however the Git directory names it.
    GCCheck(GCSetWorkingDirectoryRoot(raw, m_workingDirectory));
    return handle;
}

void GCRepositoryHandles::giveBack(Handle handle)
{
    // A handle keeps some values of the configuration it read until then, whatever changed since; the working
    // directory stays.
    git_repository__cleanup(handle.get());
    const std::lock_guard lock(m_lock);
    m_free.push_back(std::move(handle));
}

GCRepositoryHandlePool::GCRepositoryHandlePool(git_repository* repository, GCRepositoryHandles* kept)
    : m_repository(repository)
    , m_own(kept ? nullptr : std::make_unique<GCRepositoryHandles>(git_repository_path(repository), GCWorkingDirectoryRoot(repository)))
    , m_kept(kept ? kept : m_own.get())
{
}

GCRepositoryHandlePool::~GCRepositoryHandlePool()
{
    if (m_own)
        return;
    for (Handle& handle : m_free)
        m_kept->giveBack(std::move(handle));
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
    if (Handle held = takeLast(m_lock, m_free))
        return held;
    // A handle of its own cannot be opened when the configuration is unreadable; the look's own handle, which
    // read it before it broke, then serves one thread at a time.
    return m_kept->take();
}

void GCRepositoryHandlePool::giveBack(Handle handle)
{
    const std::lock_guard lock(m_lock);
    m_free.push_back(std::move(handle));
}
