#pragma once

#include "gitkit/GCLiveRepository.h"
#include "model/GitUpKitExtensions.h"

#include <QStringList>

/// The live repository's working-directory snapshot, read now when it is not known. Throws
/// GitError::workdirCacheUnavailable (with the repository's last update error) when it cannot be had.
GCIndex requireWorkingDirectoryContent(GCLiveRepository& repository,
    const IndexLockWaitClock& clock = IndexLockWaitClock::system());
/// The ignored paths found with the snapshot, read now when they are not known; fails like the snapshot.
QStringList requireExistingIgnoredPaths(GCLiveRepository& repository,
    const IndexLockWaitClock& clock = IndexLockWaitClock::system());
/// Whether the top-level ".gitattributes" of the working directory mentions "filter=lfs" anywhere.
bool usesGitLFS(GCLiveRepository& repository, const IndexLockWaitClock& clock = IndexLockWaitClock::system());
