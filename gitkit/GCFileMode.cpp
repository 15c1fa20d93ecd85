/*
 * Translates between libgit2's numeric entry modes and the program's own kinds through two
 * mirrored switches. A number outside the named modes, such as 0100664, becomes unreadable and so
 * comes back as 0.
 */
#include "gitkit/GCFileMode.h"

#include <git2.h>

GCFileMode GCFileModeFromGitMode(std::uint32_t gitMode)
{
    switch (gitMode) {
    case GIT_FILEMODE_TREE:
        return GCFileMode::tree;
    case GIT_FILEMODE_BLOB:
        return GCFileMode::blob;
    case GIT_FILEMODE_BLOB_EXECUTABLE:
        return GCFileMode::executable;
    case GIT_FILEMODE_LINK:
        return GCFileMode::link;
    case GIT_FILEMODE_COMMIT:
        return GCFileMode::commit;
    default:
        return GCFileMode::unreadable;
    }
}

std::uint32_t GCGitModeFromFileMode(GCFileMode mode)
{
    switch (mode) {
    case GCFileMode::tree:
        return GIT_FILEMODE_TREE;
    case GCFileMode::blob:
        return GIT_FILEMODE_BLOB;
    case GCFileMode::executable:
        return GIT_FILEMODE_BLOB_EXECUTABLE;
    case GCFileMode::link:
        return GIT_FILEMODE_LINK;
    case GCFileMode::commit:
        return GIT_FILEMODE_COMMIT;
    // Leaves the switch for the return below it; with no default here, a compiler can warn when a
    // new enumerator has no case.
    case GCFileMode::unreadable:
        break;
    }
    return GIT_FILEMODE_UNREADABLE;
}
