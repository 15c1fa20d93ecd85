#include "window/RepositoryOperations.h"

#include "model/GitUpKitExtensions.h"
#include "model/LiveRepositoryContent.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/UndoManager.h"
#include "usage/TrackedAction.h"

namespace RepositoryOperations {

namespace {

std::shared_ptr<UndoManager> undoManagerOf(const VirtualizedRepository& repository)
{
    const std::shared_ptr<RepositoryDocumentHost> document = repository.document();
    return document ? document->undoManager() : nullptr;
}

void revertStage(VirtualizedRepository& repository, const GCIndex& savedStage)
{
    const std::shared_ptr<UndoManager> undoManager = undoManagerOf(repository);
    const bool redoing = undoManager && undoManager->isRedoing();
    try {
        Usage::trackUserAction({Usage::UserAction::Type::undoRedo, Usage::AppArea::repository}, [&] {
            const GCIndex current = repository.readIndex();
            registerStageUndo(repository, current);
            repository.writeIndex(savedStage);
            repository.liveRepository().notifyWorkingDirectoryChanged();
        });
    } catch (...) {
        if (const std::shared_ptr<RepositoryDocumentHost> document = repository.document())
            document->presentError(std::current_exception(),
                                   redoing ? QStringLiteral("Couldn't redo.") : QStringLiteral("Couldn't undo."));
    }
}

} // namespace

void performUserAction(VirtualizedRepository& repository, const QString& actionName, const std::function<void()>& body)
{
    repository.checkGitIdentity();
    const std::shared_ptr<UndoManager> undoManager = undoManagerOf(repository);
    if (undoManager) {
        undoManager->beginUndoGrouping();
        undoManager->setActionName(actionName);
    }
    try {
        body();
    } catch (...) {
        if (undoManager)
            undoManager->endUndoGrouping();
        throw;
    }
    if (undoManager)
        undoManager->endUndoGrouping();
}

void registerStageUndo(VirtualizedRepository& repository, const GCIndex& savedStage)
{
    const std::shared_ptr<UndoManager> undoManager = undoManagerOf(repository);
    if (!undoManager)
        return;
    undoManager->registerUndo<VirtualizedRepository>(
        repository.shared_from_this(),
        [savedStage](VirtualizedRepository& target) { revertStage(target, savedStage); });
}

void syncIndexWithWorkingDirectory(VirtualizedRepository& repository)
{
    GCLiveRepository& live = repository.liveRepository();
    const GCIndex workingDirectory = requireWorkingDirectoryContent(live);
    repository.writeIndex(inMemoryCopy(live, workingDirectory));
}

void resetIndexToHEAD(VirtualizedRepository& repository)
{
    GCLiveRepository& live = repository.liveRepository();
    const std::optional<GCCommit> head = repository.headCommit();
    repository.writeIndex(head ? live.createInMemoryIndexForCommit(*head) : live.createInMemoryIndex());
}

void syncWorkingDirectoryWithIndex(VirtualizedRepository& repository)
{
    const GCIndex stage = repository.readIndex();
    repository.writeWorkingDirectoryAndStage(stage, stage);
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
