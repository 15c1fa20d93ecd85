#pragma once

// Private to gitkit: what a look at the working directory reads of the configuration before it walks.

#include "gitkit/GCWorkingDirectoryWalk.h"

#include <string>

struct git_repository;

/// What the configuration and the rule files outside the tree say; a change to any of it makes a full look.
struct GCWorkingDirectorySettings {
    bool fileModes = true;
    // No line-ending conversion by configuration and no attributes file outside the tree: only an attributes
    // file inside it could give a file a filter.
    bool unfilteredOutsideTree = false;
    // Line-end conversions that cannot be undone by a checkout fail instead of being made (core.safecrlf).
    bool strictLineEnds = false;
    std::string configuration;
    GCWorkingDirectoryWalk::PathStamps ignoreFiles;
    GCWorkingDirectoryWalk::PathStamps attributesFiles;

    /// Reads them from a snapshot of the repository's configuration and the stat data of the rule files.
    static GCWorkingDirectorySettings read(git_repository* repository);
};
