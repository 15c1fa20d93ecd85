/*
 * Changes the repository model on behalf of the window's commands: some functions forward a single
 * call, while those that replace the stage or the working directory first build or read the index
 * they write.
 */
#include "window/RepositoryOperations.h"

#include "model/GitUpKitExtensions.h"
#include "model/LiveRepositoryContent.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"

namespace RepositoryOperations {

void performUserAction(VirtualizedRepository& repository, const QString& actionName, const std::function<void()>& body)
{
    repository.performUserAction(actionName, body);
}

void registerStageUndo(VirtualizedRepository& repository, const GCIndex& savedStage)
{
    repository.registerRevertStageForUndo(savedStage);
}

void syncIndexWithWorkingDirectory(VirtualizedRepository& repository)
{
    GCLiveRepository& live = repository.liveRepository();
    // Read before anything is written, so an exception here leaves the stage as it was.
    const GCIndex workingDirectory = requireWorkingDirectoryContent(live);
    repository.writeIndex(inMemoryCopy(live, workingDirectory));
}

void resetIndexToHEAD(VirtualizedRepository& repository)
{
    GCLiveRepository& live = repository.liveRepository();
    const std::optional<GCCommit> head = repository.headCommit();
    repository.writeIndex(head ? live.createInMemoryIndexForCommit(*head) : live.createInMemoryIndex());
}

void syncWorkingDirectoryWithIndex(VirtualizedRepository& repository, const QSet<QByteArray>& untrackedPaths)
{
    const GCIndex stage = repository.readIndex();
    // The same index serves as the files' new content and as the new stage, so the stage keeps its
    // entries while the files change to match it.
    repository.writeWorkingDirectoryAndStage(stage, stage, untrackedPaths);
}

void abortRewrite(VirtualizedRepository& repository)
{
    repository.abortRewrite();
}

void deleteBranch(VirtualizedRepository& repository, const LocalBranch& branch)
{
    repository.deleteBranch(branch);
}

} // namespace RepositoryOperations
