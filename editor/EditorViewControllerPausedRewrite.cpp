// The editor's commands that end or undo the pause of a rewrite: applying or skipping the edit of the commit being
// edited, applying a conflict resolution, and putting the stage or the conflict back as they first stood.

#include "editor/EditorViewController.h"

#include "editor/CommitEditorSubject.h"
#include "editor/EditorMetadataViewController.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/Alert.h"
#include "toolkit/AlertHost.h"
#include "window/RepositoryOperations.h"

using Usage::TrackedCallSite;

namespace {

/// Whether the working directory differs from the stage; false when either cannot be read.
bool hasUnstagedChanges(const VirtualizedRepository& repository)
{
    try {
        return !repository.readPhysicalChanges().stageToWorkingDirectoryDiff(0, 0, 0).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

/// Whether the stage differs from the commit being edited; false when it cannot be read.
bool hasStagedChanges(const BeingEditedCommitEditorSubject& subject)
{
    try {
        return !subject.stagedChanges().isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

void EditorViewController::revertStageToInitialState()
{
    const std::unique_ptr<EditorSubject> subject = currentSubject();
    const auto* edited = dynamic_cast<const BeingEditedCommitEditorSubject*>(subject.get());
    if (!edited)
        return;
    const GCCommit generatedCommit = edited->generatedCommit();
    runEditorUserAction(TrackedCallSite::revertStageToInitialState, std::nullopt, [&] {
        runRepositoryAction(TrackedCallSite::revertStageToInitialState, std::nullopt, [&] {
            VirtualizedRepository& repository = *m_repository;
            RepositoryOperations::registerStageUndo(repository, repository.readIndex());
            repository.writeIndex(inMemoryIndex(generatedCommit));
            repository.liveRepository().notifyWorkingDirectoryChanged();
        });
    });
}

void EditorViewController::applyEdit()
{
    if (!dynamic_cast<const BeingEditedCommitEditorSubject*>(currentSubject().get()))
        return;
    if (m_metadataViewController->onApplyMessage)
        m_metadataViewController->onApplyMessage();
    // A pending message has just been written as a rewrite of its own: continue with the commit as it now stands.
    const std::unique_ptr<EditorSubject> subject = currentSubject();
    const auto* edited = dynamic_cast<const BeingEditedCommitEditorSubject*>(subject.get());
    if (!edited)
        return;
    const bool staged = hasStagedChanges(*edited);
    const TrackedCallSite site = staged ? TrackedCallSite::applyEdit : TrackedCallSite::skipEdit;
    const QString message = edited->commit().message();
    const auto submit = [editor = QPointer(this), site, message] {
        if (!editor || !editor->m_repository)
            return;
        editor->runEditorUserAction(site, std::nullopt, [&] {
            editor->runRepositoryAction(site, std::nullopt, [&] { editor->m_repository->applyEdits(message); });
        });
    };
    // Unstaged changes with nothing staged would leave the commit as it was: make sure that is what the user wants.
    if (staged || !hasUnstagedChanges(*m_repository)) {
        submit();
        return;
    }
    Alert alert;
    alert.messageText = QStringLiteral("Insert new commit?");
    alert.informativeText = QStringLiteral("The current commit will not be modified because you haven't staged any change.");
    alert.buttonTitles = {QStringLiteral("Insert Commit"), QStringLiteral("Cancel")};
    alert.buttonOptions = {{QStringLiteral("Ctrl+I"), QStringLiteral("Insert commit (Ctrl+I)")}};
    AlertHost::current().beginSheet(alert, window(), [submit](int response) {
        if (response == Alert::firstButtonResponse)
            submit();
    });
}

void EditorViewController::applyConflictResolution()
{
    if (!m_repository)
        return;
    if (m_metadataViewController->onApplyMessage)
        m_metadataViewController->onApplyMessage();
    runEditorUserAction(TrackedCallSite::applyConflictResolution, std::nullopt, [this] {
        runRepositoryAction(TrackedCallSite::applyConflictResolution, std::nullopt,
                            [this] { m_repository->continueAfterConflictResolution(); });
    });
}

void EditorViewController::revertDoughToInitialState()
{
    // Read before the sheet, so that the click that confirms it is not taken for the trigger.
    const EventAffordance affordance = currentEventAffordance();
    Alert alert;
    alert.messageText = QStringLiteral("Revert changes?");
    alert.informativeText = QStringLiteral("The working directory and stage will be reverted to the initial conflict state.");
    alert.buttonTitles = {QStringLiteral("Revert"), QStringLiteral("Cancel")};
    alert.buttonOptions = {{QStringLiteral("Ctrl+R"), QStringLiteral("Revert changes (Ctrl+R)")}};
    AlertHost::current().beginSheet(alert, window(), [editor = QPointer(this), affordance](int response) {
        if (!editor || response != Alert::firstButtonResponse)
            return;
        const std::unique_ptr<EditorSubject> subject = editor->currentSubject();
        const auto* conflicting = dynamic_cast<const ConflictingCommitEditorSubject*>(subject.get());
        if (!conflicting)
            return;
        VirtualizedRepository& repository = *editor->m_repository;
        const DoughChanges initial {conflicting->generatedCommitBase(), conflicting->generatedCommitIndex(),
                                    conflicting->generatedCommitIndex(), repository.liveRepository()};
        editor->runEditorUserAction(TrackedCallSite::revertDoughToInitialState, std::nullopt, [&] {
            editor->runRepositoryAction(TrackedCallSite::revertDoughToInitialState, std::nullopt,
                                        [&] { repository.setDoughChanges(initial); });
        }, affordance);
    });
}
