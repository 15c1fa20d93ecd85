#pragma once

#include "gitkit/GCRepository.h"

#include <memory>

struct git_odb;
struct git_repository;
struct git_odb_backend;

/// While it lives, the objects written to a repository (blobs, trees, commits) are kept in memory, readable as
/// usual, and `flush` writes them to the object database: a few as loose objects, more as one pack of
/// Quilvo's own (see GCOwnPacks), so a rewrite of a hundred commits creates two files instead of one per object. Flush before any reference points at a new object. The
/// destructor flushes what is left (a failure there cannot be reported, so flush explicitly). A batch on a
/// repository that already has one does nothing. Main thread only, like the repository.
class GCObjectWriteBatch {
public:
    explicit GCObjectWriteBatch(const GCRepository& repository);
    ~GCObjectWriteBatch();
    GCObjectWriteBatch(const GCObjectWriteBatch&) = delete;
    GCObjectWriteBatch& operator=(const GCObjectWriteBatch&) = delete;

    /// Writes the objects kept so far; the batch goes on keeping later objects in memory.
    void flush();

private:
    friend void GCReopenObjectDatabase(git_repository* repository);
    void installBatchDatabase(git_repository* handle);
    void reopenDatabases();
    void end() noexcept;

    std::shared_ptr<git_repository> m_repository;
    git_odb* m_originalDatabase = nullptr;
    git_odb* m_batchDatabase = nullptr;
    git_odb_backend* m_memory = nullptr;  // owned by m_batchDatabase
};
