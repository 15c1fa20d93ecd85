#pragma once

#include "gitkit/GCError.h"

#include <QByteArray>

#include <git2/sys/odb_backend.h>

#include <memory>

struct git_odb;

/// The priority of the checked reader: after the packs, before libgit2's own reader of loose objects.
constexpr int GCCheckedLooseObjectPriority = 2;
constexpr int GCPackedObjectPriority = 3;

/// Adds to an object database a reader of the loose objects in `objectsFolder` and in the alternates it names,
/// which inflates each object to its end and checks its length, so that a truncated or damaged object is an
/// error instead of a read that never returns (libgit2's own reader loops for ever on a truncated zlib stream).
/// Objects it does not find are left to the database's other readers.
void GCAddCheckedLooseObjectReaders(git_odb* database, const QByteArray& objectsFolder);

/// Gives the database a reader of ours: `Reader` begins with its git_odb_backend `parent`, which `fill` sets up, and
/// whose `free` deletes the whole. A reader the database refuses is deleted here.
template <typename Reader, typename Fill>
void GCAddObjectReader(git_odb* database, Reader* reader, int priority, const Fill& fill)
{
    std::unique_ptr<Reader> owned(reader);
    GCCheck(git_odb_init_backend(&owned->parent, GIT_ODB_BACKEND_VERSION));
    fill(*owned);
    GCCheck(git_odb_add_backend(database, &owned->parent, priority));
    owned.release();
}
