/*
 * Hands out what a live repository knows about its working directory, refreshing it once when it
 * is unknown. Both getters share one helper, and the LFS check builds on the snapshot getter.
 */
#include "model/LiveRepositoryContent.h"

#include "model/GitError.h"
#include "model/TextDecoding.h"


namespace {

template <typename Read>
auto require(GCLiveRepository& repository, const IndexLockWaitClock& clock, Read read)
{
    // A known value returns at once, without waiting for the index lock or updating.
    if (auto value = read())
        return *value;
    try {
        waitForIndexLock(repository, 0.1, clock);
        repository.updateWorkingDirectoryCache();
    } catch (const BaseError&) {
        // The lock's own error is not passed on: the caller learns that the snapshot is unavailable.
    }
    // This second read decides the outcome, whether or not the wait or the update threw.
    if (auto value = read())
        return *value;
    throw GitError::workdirCacheUnavailable(repository.workingDirectoryContentUpdateError());
}

}

GCIndex requireWorkingDirectoryContent(GCLiveRepository& repository, const IndexLockWaitClock& clock)
{
    return require(repository, clock, [&] { return repository.workingDirectoryContent(); });
}

QStringList requireExistingIgnoredPaths(GCLiveRepository& repository, const IndexLockWaitClock& clock)
{
    return require(repository, clock, [&] { return repository.existingIgnoredPaths(); });
}

bool usesGitLFS(GCLiveRepository& repository, const IndexLockWaitClock& clock)
{
    // Outside the try block, so an unavailable snapshot reaches the caller, while an unreadable
    // attributes file just means false.
    const GCIndex content = requireWorkingDirectoryContent(repository, clock);
    QByteArray data;
    try {
        data = repository.readContentsForFile(QByteArrayLiteral(".gitattributes"), content);
    } catch (const BaseError&) {
        return false;
    }
    const std::optional<QString> text = decodedUTF8(data);
    return text && text->contains(QStringLiteral("filter=lfs"));
}
