#pragma once

// Private to gitkit: the upstream a local branch's configuration names.

#include <QByteArray>

#include <git2.h>

/// The full name of the reference the local branch (by its full name) tracks: `branch.<name>.merge` itself when
/// `branch.<name>.remote` is ".", else that name mapped through the first of the remote's fetch refspecs that fetches
/// it. Whether the reference exists is not looked at. Throws GCError, "not found" when the branch tracks nothing, its
/// remote does not exist or fetches no such branch.
/// Read key by key: libgit2's own reading goes through the remote's look-up, whose pattern-matched reads of the
/// configuration leak tens of kilobytes each, and the upstream is read at every key press in a window.
QByteArray GCUpstreamName(git_repository* repository, const QByteArray& branchFullName);
