#pragma once

// Private to gitkit: handles of their own on one repository, for threads that call libgit2 at once.

#include "gitkit/GCHandles.h"

#include <git2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

/// Handles on one repository kept from one look to the next, as long as the repository is open: libgit2 keeps some
/// 20 kB for good for each entry of the configuration each time it opens a repository of format version 1. A handle
/// given back lets go of what it read (configuration, index, attributes, objects), so that whoever takes it next reads
/// the repository as it is then.
class GCRepositoryHandles {
public:
    using Handle = std::unique_ptr<git_repository, GCFree<git_repository, git_repository_free>>;

    /// Handles on the Git directory with that working directory (ending in "/", as `git_repository_workdir` gives it).
    GCRepositoryHandles(std::string gitDirectory, std::string workingDirectory);

    /// A handle no one else holds, opened now when none is kept; none when it cannot be opened (an unreadable
    /// configuration).
    Handle take();
    void giveBack(Handle handle);

private:
    std::string m_gitDirectory;
    std::string m_workingDirectory;
    std::mutex m_lock;
    std::vector<Handle> m_free;
};

/// Handles of their own on a look's repository, one per thread at a time: libgit2 loads attributes, filters and the
/// index into a handle, so a handle is never shared between threads. Taken from `kept` on first need (handles of the
/// pool's own when none is given), held for the look and given back when it ends. `repository` may be null when
/// `kept` is given: a lease then holds none when no handle can be opened.
class GCRepositoryHandlePool {
    using Handle = GCRepositoryHandles::Handle;

public:
    explicit GCRepositoryHandlePool(git_repository* repository, GCRepositoryHandles* kept = nullptr);
    ~GCRepositoryHandlePool();
    GCRepositoryHandlePool(const GCRepositoryHandlePool&) = delete;
    GCRepositoryHandlePool& operator=(const GCRepositoryHandlePool&) = delete;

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
    std::unique_ptr<GCRepositoryHandles> m_own;
    GCRepositoryHandles* m_kept;
    std::mutex m_lock;
    std::mutex m_sharedLock;
    std::vector<Handle> m_free;
};
