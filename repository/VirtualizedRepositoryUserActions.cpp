// The wrapper every user action runs in, and the undo steps of what other programs changed in the repository
// between the user's actions: references through the live repository's snapshots, the stage through a copy.

#include "repository/VirtualizedRepository.h"

#include "model/IndexSnapshot.h"
#include "usage/BackgroundTaskTelemetryEvent.h"
#include "usage/TrackedCallSite.h"
#include "usage/UptimeClock.h"
#include "usage/UsageSignals.h"

namespace {

const QString externalChangesActionName = QStringLiteral("External Changes");
const QString externalStageChangesActionName = QStringLiteral("External Stage Changes");
const QString snapshotReason = QStringLiteral("quilvo_write");

std::shared_ptr<UndoManager> undoManagerOf(const VirtualizedRepository& model)
{
    const std::shared_ptr<RepositoryDocumentHost> host = model.document();
    return host ? host->undoManager() : nullptr;
}

}

void VirtualizedRepository::performUserAction(const QString& actionName, const std::function<void()>& action)
{
    const bool wasKey = m_isKey;
    m_currentActionName = actionName;
    try {
        checkGitIdentity();
    } catch (...) {
        m_currentActionName.reset();
        throw;
    }
    ++m_isExpectingUndoRegistration;

    const std::shared_ptr<UndoManager> undoManager = undoManagerOf(*this);
    // The model's own last write may not have been heard yet (the notice waits for the update timer): an action
    // computed from that stale state would take the user's own quick second commit for someone else's.
    m_liveRepository->flushUpdateTimer();
    if (!m_isKey) {
        m_isKey = true;
        // When this turn's group already held other steps' handlers, the external changes joined them: close
        // that group, so that the action starts a step of its own. A group the caller opened stays.
        if (registerExternalChangesUndo() && undoManager && undoManager->groupingLevel() == 1)
            undoManager->endUndoGrouping();
    }
    // Without an open group the name would go to the step made last, which may be the external changes.
    const bool openedGroup = undoManager && undoManager->groupingLevel() == 0;
    if (openedGroup)
        undoManager->beginUndoGrouping();
    if (undoManager)
        undoManager->setActionName(actionName);

    const auto finish = [&] {
        m_currentActionName.reset();
        --m_isExpectingUndoRegistration;
        if (openedGroup && undoManager->groupingLevel() > 0)
            undoManager->endUndoGrouping();
        if (!wasKey && m_isKey) {
            m_isKey = false;
            refreshExternalChangesUndoSnapshot();
        }
    };
    try {
        // An action is computed from the whole of HEAD's chain, as if it had been read at once.
        finishReadingHeadChain();
        action();
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

bool VirtualizedRepository::registerExternalChangesUndo()
{
    // Off from one registration until the next refresh: what changed has been registered already.
    if (!m_liveRepository->areAutomaticSnapshotsEnabled())
        return false;
    settleStageExternalChangesUndoSnapshot();
    if (!m_stageExternalChangesUndoSnapshot)
        return false;
    const GCIndex stageSnapshot = *m_stageExternalChangesUndoSnapshot;
    const std::shared_ptr<UndoManager> undoManager = undoManagerOf(*this);
    const int levelBefore = undoManager ? undoManager->groupingLevel() : 0;
    // One group, so that the reference step and the stage step are one step even without grouping by event.
    if (undoManager)
        undoManager->beginUndoGrouping();
    m_liveRepository->setUndoActionName(externalChangesActionName);
    const bool registeredReferences = m_liveRepository->setAutomaticSnapshotsEnabled(false);
    bool registered = false;
    if (registeredReferences && undoManager) {
        // Undoing the external reference changes makes the reference snapshot stale.
        undoManager->registerUndo<VirtualizedRepository>(weak_from_this(), [](VirtualizedRepository& model) {
            model.m_refExternalChangesUndoSnapshotIsUpToDate = false;
        });
        registered = true;
    }
    if (m_repoChangedSinceStageExternalChangesUndoSnapshot && !stageMatchesExternalChangesSnapshot(stageSnapshot)
        && undoManager) {
        if (!registeredReferences)
            undoManager->setActionName(externalStageChangesActionName);
        undoManager->registerUndo<VirtualizedRepository>(weak_from_this(), [stageSnapshot](VirtualizedRepository& model) {
            model.revertStageToExternalChangesSnapshot(stageSnapshot);
        });
        registered = true;
    }
    if (undoManager) {
        undoManager->endUndoGrouping();
        // A group this registration opened holds the external changes alone: they become their own step now,
        // before anything else the user does in this turn.
        if (registered && levelBefore == 0 && undoManager->groupingLevel() == 1)
            undoManager->endUndoGrouping();
    }
    m_stageExternalChangesUndoSnapshot.reset();
    return registered;
}

bool VirtualizedRepository::stageMatchesExternalChangesSnapshot(const GCIndex& snapshot) const
{
    try {
        const GCIndex stage = readIndex();
        return hasSameFiles(stage, snapshot) && hasSameConflicts(stage, snapshot);
    } catch (const std::exception&) {
        // A stage that cannot be read counts as changed.
        return false;
    }
}

void VirtualizedRepository::refreshExternalChangesUndoSnapshot()
{
    if (!m_refExternalChangesUndoSnapshotIsUpToDate) {
        Usage::measureDuration([&] { takeRefExternalChangesUndoSnapshot(); },
                               [&](const std::exception_ptr&, double seconds) {
                                   Usage::sendBackgroundTaskEvent(
                                       BackgroundTaskTelemetryEvent::takeRefExternalChangesUndoSnapshot(seconds), this);
                               });
        m_refExternalChangesUndoSnapshotIsUpToDate = true;
    }
    m_liveRepository->setAutomaticSnapshotsEnabled(true);
    {
        const std::lock_guard lock(m_stageReadMutex);
        // As the window opens, the first look reads the stage on its thread: that read is the snapshot, taken when
        // it is first needed rather than waited for now.
        m_stageSnapshotIsReadAtOpening = m_stageReadAtOpeningPending;
        m_stageReadAtOpening.reset();
    }
    if (m_stageSnapshotIsReadAtOpening) {
        m_repoChangedSinceStageExternalChangesUndoSnapshot = false;
        return;
    }
    try {
        m_stageExternalChangesUndoSnapshot = readIndex();
        m_repoChangedSinceStageExternalChangesUndoSnapshot = false;
    } catch (const std::exception&) {
        // The old snapshot stays: the next registration compares against it.
    }
}

void VirtualizedRepository::settleStageExternalChangesUndoSnapshot()
{
    std::optional<GCIndex> readAtOpening;
    {
        const std::lock_guard lock(m_stageReadMutex);
        if (!m_stageSnapshotIsReadAtOpening)
            return;
        takeStageReadAtOpening();
        m_stageSnapshotIsReadAtOpening = false;
        readAtOpening = std::exchange(m_stageReadAtOpening, std::nullopt);
    }
    if (readAtOpening) {
        m_stageExternalChangesUndoSnapshot = std::move(*readAtOpening);
        return;
    }
    // Not read that way (a stage with conflicts, say): the stage as it is now.
    try {
        m_stageExternalChangesUndoSnapshot = readIndex();
    } catch (const std::exception&) {
        // None: the next registration registers no stage step.
    }
}

void VirtualizedRepository::takeRefExternalChangesUndoSnapshot()
{
    std::optional<GCSnapshot> snapshot;
    try {
        snapshot = m_liveRepository->takeSnapshot();
    } catch (const std::exception&) {
        // Saved as none: no reference step is registered until the next snapshot.
    }
    m_liveRepository->saveSnapshot(std::move(snapshot), snapshotReason);
}

void VirtualizedRepository::revertStageToExternalChangesSnapshot(const GCIndex& snapshot)
{
    try {
        const GCIndex current = readIndex();
        registerRevertStageForUndo(current);
        writeIndex(snapshot);
        m_liveRepository->notifyWorkingDirectoryChanged();
    } catch (...) {
        presentErrorOnDocument(std::current_exception(), QStringLiteral("Couldn't revert stage."));
    }
}

void VirtualizedRepository::revertStageForUndo(const GCIndex& stage)
{
    try {
        Usage::trackUserAction(Usage::trackedActionFor(Usage::TrackedCallSite::undoRedoStage), [&] {
            const GCIndex current = readIndex();
            registerRevertStageForUndo(current);
            writeIndex(stage);
            m_liveRepository->notifyWorkingDirectoryChanged();
        });
    } catch (...) {
        const std::shared_ptr<UndoManager> undoManager = undoManagerOf(*this);
        const bool redoing = undoManager && !undoManager->isUndoing() && undoManager->isRedoing();
        presentErrorOnDocument(std::current_exception(),
                               redoing ? QStringLiteral("Couldn't redo.") : QStringLiteral("Couldn't undo."));
    }
}

void VirtualizedRepository::registerRevertStageForUndo(const GCIndex& stage)
{
    if (const std::shared_ptr<UndoManager> undoManager = undoManagerOf(*this)) {
        undoManager->registerUndo<VirtualizedRepository>(weak_from_this(), [stage](VirtualizedRepository& model) {
            model.revertStageForUndo(stage);
        });
    }
}

void VirtualizedRepository::repositoryWillRestoreReferences(GCLiveRepository&)
{
    checkNoUnfinishedWriteJournal();
}

void VirtualizedRepository::repositoryDidFailToRestoreReferences(GCLiveRepository&, const std::exception_ptr& error,
                                                                 bool redoing)
{
    presentErrorOnDocument(error, redoing ? QStringLiteral("Couldn't redo.") : QStringLiteral("Couldn't undo."));
}
