#pragma once

#include <QByteArray>

struct git_odb;

/// The priority of the checked reader: after the packs, before libgit2's own reader of loose objects.
constexpr int GCCheckedLooseObjectPriority = 2;
constexpr int GCPackedObjectPriority = 3;

/// Adds to an object database a reader of the loose objects in `objectsFolder` and in the alternates it names,
/// which inflates each object to its end and checks its length, so that a truncated or damaged object is an
/// error instead of a read that never returns (libgit2's own reader loops for ever on a truncated zlib stream).
/// Objects it does not find are left to the database's other readers.
void GCAddCheckedLooseObjectReaders(git_odb* database, const QByteArray& objectsFolder);
