#pragma once

// Private to gitkit: handles of their own on one repository, for threads that call libgit2 at once.

#include "gitkit/GCHandles.h"

#include <git2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Handles of their own on a look's repository, one per thread at a time: libgit2 loads attributes, filters and the
/// index into a handle, so a handle is never shared between threads. Opened on first need and kept for the look.
class GCRepositoryHandlePool {
    using Handle = std::unique_ptr<git_repository, GCFree<git_repository, git_repository_free>>;

public:
    explicit GCRepositoryHandlePool(git_repository* repository);

    /// One handle for as long as it lives; the pool's own repository, one lease at a time, when no handle of its own
    /// could be opened.
    class Lease {
    public:
        explicit Lease(GCRepositoryHandlePool& pool);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        git_repository* get() const { return m_handle ? m_handle.get() : m_pool.m_repository; }

    private:
        GCRepositoryHandlePool& m_pool;
        Handle m_handle;
        std::unique_lock<std::mutex> m_shared;
    };

private:
    Handle take();
    void giveBack(Handle handle);

    git_repository* m_repository;
    std::string m_gitDirectory;
    std::string m_workingDirectory;
    std::mutex m_lock;
    std::mutex m_sharedLock;
    std::vector<Handle> m_free;
};
