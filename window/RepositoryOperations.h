#pragma once

#include "gitkit/GCIndex.h"
#include "model/LocalBranch.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>

class VirtualizedRepository;

// The repository model's operations that the window's commands run. Those the model already offers are called
// straight through; the others live here until the model has them, so each command calls one function whatever
// the model provides.
namespace RepositoryOperations {

/// Runs the body as one undoable user action named `actionName` through the model's wrapper: the Git identity is
/// checked first (a missing one prompts and throws the silenced error), changes made outside the program become a
/// step of their own, and every undo step the body registers joins one step of that name.
void performUserAction(VirtualizedRepository& repository, const QString& actionName, const std::function<void()>& body);

/// Registers, on the document's undo manager, the step that puts `savedStage` back as the stage; undoing it
/// registers the opposite step. A failing undo or redo is shown on the document's window, never thrown.
void registerStageUndo(VirtualizedRepository& repository, const GCIndex& savedStage);

/// Makes the stage what the working directory holds (every change staged).
void syncIndexWithWorkingDirectory(VirtualizedRepository& repository);
/// Makes the stage HEAD's tree (nothing staged); an unborn HEAD gives an empty stage.
void resetIndexToHEAD(VirtualizedRepository& repository);
/// Makes the working directory what the stage holds. Of the files Git does not track only those at `untrackedPaths`
/// go (the ones the user was told about); any other one in the way refuses the whole write.
void syncWorkingDirectoryWithIndex(VirtualizedRepository& repository, const QSet<QByteArray>& untrackedPaths);

/// Drops the paused rewrite and puts its subject back.
void abortRewrite(VirtualizedRepository& repository);
/// Deletes the checked-out branch after switching to the fallback branch, in one write.
void deleteBranch(VirtualizedRepository& repository, const LocalBranch& branch);

} // namespace RepositoryOperations
