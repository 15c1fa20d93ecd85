#pragma once

#include "usage/TrackedAction.h"

#include <QString>

#include <optional>
#include <vector>

namespace Usage {

/// Every place that runs a user action through the tracked-action runner or records one. A place whose action
/// type or undo name depends on a choice made at the place has one case per choice.
enum class TrackedCallSite {
    // Repository window, sheets, settings and the repository model.
    createBranchSheet,
    createTrackingBranchFromPopUp,
    mergeBranchSheet,
    rebaseBranchSheet,
    deleteCurrentBranch,
    clearPendingHistoryChanges,
    stageAllChanges,
    unstageAllChanges,
    discardAllChanges,
    openRepositoryInFileBrowser,
    openRepositoryInTerminal,
    fetchAll,
    pullBranch,
    pullParentBranchAndRebase,
    pushBranch,
    forcePushBranch,
    forcePushAfterRejection,
    checkoutHomeBranch,
    checkoutLocalBranchFromPopUp,
    installCLITool,
    uninstallCLITool,
    undoRedoWrite,
    undoRedoStage,
    // Outside a repository window.
    showHelp,
    // Commit editor.
    stageFiles,
    unstageFiles,
    openTargetFiles,
    diffTargetFilesInDifftool,
    diffSubjectInDifftoolOrMergetool,
    revealTargetFilesInFileBrowser,
    copyTargetFilePaths,
    amendCommit,
    createCommit,
    markForEditing,
    unmarkForEditing,
    revertStageToInitialState,
    applyEdit,
    skipEdit,
    applyConflictResolution,
    revertDoughToInitialState,
    stageLines,
    unstageLines,
    discardFiles,
    discardLines,
    postEditedMessage,
    // Timeline.
    moveSelectedCommitsUp,
    moveSelectedCommitsDown,
    dropCommitsToMove,
    dropCommitsToFixup,
    fixupTargetCommitsWithParent,
    deleteTargetCommitsKeepingChanges,
    deleteTargetCommitsAndDiscardChanges,
    markTargetCommitsForEditing,
    unmarkTargetCommitsForEditing,
    closeMergeCommits,
    openMergeCommits,
    copyCommitHashes,
    copyCommitPreviews,
};

/// What one call site sends and runs.
struct TrackedCallSiteRow {
    /// When the caller's affordance is read.
    enum class Affordance {
        detected,    // by the runner, when the action starts
        takenFirst,  // by the caller, before it shows a confirmation, and passed to the runner
    };
    /// What the runner wraps.
    enum class Work {
        tracked,     // the work runs inside the runner
        recordOnly,  // the event is recorded and the work goes on elsewhere, or there is none
    };

    TrackedCallSite callSite;
    /// The number of the place in the list of tracked call sites; a place with choices shares its number.
    int number;
    UserAction::Type type;
    AppArea area;
    /// The count the caller gives (`itemCount` or `commitCount`), if any.
    std::optional<UserAction::OptionalDetailKey> countKey;
    /// Details whose value is the same on every run of the place.
    UserAction::OptionalDetails fixedDetails;
    Affordance affordance;
    Work work;
    /// The name the undo menu shows for the work; "%d" stands for the count, "%@" for a name the caller gives.
    /// Empty when the work is not an undoable step of its own.
    QString undoActionName;
    /// The same name for a count of 1 ("Move %d Commit Up"); empty for a name without a count.
    QString undoActionNameForOne;
};

/// Every call site, in the order of the enumeration.
const std::vector<TrackedCallSiteRow>& trackedCallSiteRows();
const TrackedCallSiteRow& trackedCallSiteRow(TrackedCallSite callSite);

/// What the call site hands to the runner: the row's type, area and fixed details, the count when the row takes
/// one, and the affordance the caller read before a confirmation (only for rows that take it first).
TrackedAction trackedActionFor(TrackedCallSite callSite, std::optional<qint64> count = std::nullopt,
                               std::optional<EventAffordance> affordanceTakenFirst = std::nullopt);

/// The same for a place whose work begins after the event that triggered it is over (a task that runs once the
/// event loop is free): the affordance detected when the command began, carried to the runner. Only for rows whose
/// affordance is detected.
TrackedAction trackedActionStartedBy(TrackedCallSite callSite, EventAffordance detectedAtCommand,
                                     std::optional<qint64> count = std::nullopt);

/// The row's undo name (its form for one when the count is 1) with the count in the current locale's number format
/// and the caller's name filled in.
QString undoActionNameFor(TrackedCallSite callSite, std::optional<qint64> count = std::nullopt,
                          const QString& name = {});

} // namespace Usage
