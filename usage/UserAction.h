/*
 * Describes a finished user action as plain data and fixes the texts that stand for its type and
 * its detail keys. The record combines what was done, where and how it was triggered with the
 * outcome, the duration and a small map of extra details. Two tables after the struct pair the
 * enumerators with strings, which UserActionTelemetryEvent uses to build signal names and
 * parameter keys. An enumeration and its table have to be changed together, and a static_assert
 * after each table checks them during compilation.
 */
#pragma once

#include "usage/AppArea.h"
#include "usage/EventAffordance.h"

#include <QString>
#include <QVariant>

#include <map>
#include <optional>

namespace Usage {

/// One finished user action, as the tracked-action runner measured it.
struct UserAction {
    /// The user actions, in the order of their declaration; each travels as its own name.
    enum class Type {
        // A new case needs an entry at the same position in RawValueTable<Type> below, since that
        // table has to follow this order.
        undoRedo,
        checkoutRef,
        fetchAll,
        createCommit,
        amendCommit,
        moveCommits,
        deleteCommitsKeepingChanges,
        deleteCommitsDiscardingChanges,
        fixupCommitsWithParent,
        rewordCommits,
        submitConflictResolution,
        markCommitsForEditing,
        unmarkCommitsForEditing,
        submitCommitEdit,
        discardPendingRewrite,
        createBranch,
        deleteBranch,
        rebaseBranch,
        mergeBranch,
        pullBranch,
        // There is no separate type for a forced push; the `force` detail key can tell the two
        // apart.
        pushBranch,
        pullParentBranchAndRebase,
        // Staging, unstaging and discarding each have three types, one per scope: all changes,
        // files and lines.
        stageAllChanges,
        unstageAllChanges,
        discardAllChanges,
        stageFiles,
        unstageFiles,
        discardFiles,
        stageLines,
        unstageLines,
        discardLines,
        revertStage,
        revertDough,
        openWorkdirInFileBrowser,
        openWorkdirInTerminal,
        openFiles,
        openFilesInDifftool,
        revealFilesInFileBrowser,
        copyFilePaths,
        toggleMergeCommits,
        copyCommitHashes,
        copyCommitPreviews,
        showAppHelp,
        installCLITool,
        uninstallCLITool,
    };

    /// Counts (`itemCount`, `commitCount`: integers) and flags (`autodetectedTarget`, `force`: Booleans) that
    /// describe an action.
    enum class OptionalDetailKey { itemCount, commitCount, autodetectedTarget, force };

    /// Details of any value type; the signal layer sends what it understands and "nil" for the rest.
    using OptionalDetails = std::map<OptionalDetailKey, QVariant>;

    // The type, area and affordance have no default values here, so whoever creates a record must
    // supply them. The members after them start as a success without details that took 0 seconds.
    Type type;
    AppArea area;
    EventAffordance affordance;
    /// Absent when the action succeeded, else the one-line log text of the error it threw.
    std::optional<QString> encounteredErrorSimpleDescription;
    /// From the start of the action to its end.
    double feedbackLatencySeconds = 0;
    // The map is sorted by enumerator, so itemCount is visited first and force last, whatever the
    // order of insertion. The stored QVariant type matters for counts: an int 3 is reported as a
    // ballpark, while a double 3.0 or the string "3" is reported as "nil".
    OptionalDetails optionalDetails;
};

} // namespace Usage

// The specialisation stands outside namespace Usage because RawValueTable itself is not a member
// of that namespace.
template <>
struct RawValueTable<Usage::UserAction::OptionalDetailKey> {
    using Key = Usage::UserAction::OptionalDetailKey;
    // These strings become parts of parameter keys: "force" is sent as "optional.force", and
    // "itemCount" as "optional.itemCountBallpark". Changing a string therefore renames the
    // parameter, even if the enumerator stays as it is.
    static constexpr std::array entries{
        RawValueEntry{Key::itemCount, "itemCount"},
        RawValueEntry{Key::commitCount, "commitCount"},
        RawValueEntry{Key::autodetectedTarget, "autodetectedTarget"},
        RawValueEntry{Key::force, "force"},
    };
};
static_assert(listsCasesInDeclarationOrder<Usage::UserAction::OptionalDetailKey>());

// The strings here complete the signal's name: Type::pushBranch is sent as
// "userAction.pushBranch". Renaming an enumerator without its string leaves the signal unchanged,
// and changing the string starts a differently named signal.
template <>
struct RawValueTable<Usage::UserAction::Type> {
    using Type = Usage::UserAction::Type;
    // std::array deduces its length from the entries, so adding a line needs no count to be
    // adjusted.
    static constexpr std::array entries{
        RawValueEntry{Type::undoRedo, "undoRedo"},
        RawValueEntry{Type::checkoutRef, "checkoutRef"},
        RawValueEntry{Type::fetchAll, "fetchAll"},
        RawValueEntry{Type::createCommit, "createCommit"},
        RawValueEntry{Type::amendCommit, "amendCommit"},
        RawValueEntry{Type::moveCommits, "moveCommits"},
        RawValueEntry{Type::deleteCommitsKeepingChanges, "deleteCommitsKeepingChanges"},
        RawValueEntry{Type::deleteCommitsDiscardingChanges, "deleteCommitsDiscardingChanges"},
        RawValueEntry{Type::fixupCommitsWithParent, "fixupCommitsWithParent"},
        RawValueEntry{Type::rewordCommits, "rewordCommits"},
        RawValueEntry{Type::submitConflictResolution, "submitConflictResolution"},
        RawValueEntry{Type::markCommitsForEditing, "markCommitsForEditing"},
        RawValueEntry{Type::unmarkCommitsForEditing, "unmarkCommitsForEditing"},
        RawValueEntry{Type::submitCommitEdit, "submitCommitEdit"},
        RawValueEntry{Type::discardPendingRewrite, "discardPendingRewrite"},
        RawValueEntry{Type::createBranch, "createBranch"},
        RawValueEntry{Type::deleteBranch, "deleteBranch"},
        RawValueEntry{Type::rebaseBranch, "rebaseBranch"},
        RawValueEntry{Type::mergeBranch, "mergeBranch"},
        RawValueEntry{Type::pullBranch, "pullBranch"},
        RawValueEntry{Type::pushBranch, "pushBranch"},
        RawValueEntry{Type::pullParentBranchAndRebase, "pullParentBranchAndRebase"},
        RawValueEntry{Type::stageAllChanges, "stageAllChanges"},
        RawValueEntry{Type::unstageAllChanges, "unstageAllChanges"},
        RawValueEntry{Type::discardAllChanges, "discardAllChanges"},
        RawValueEntry{Type::stageFiles, "stageFiles"},
        RawValueEntry{Type::unstageFiles, "unstageFiles"},
        RawValueEntry{Type::discardFiles, "discardFiles"},
        RawValueEntry{Type::stageLines, "stageLines"},
        RawValueEntry{Type::unstageLines, "unstageLines"},
        RawValueEntry{Type::discardLines, "discardLines"},
        RawValueEntry{Type::revertStage, "revertStage"},
        RawValueEntry{Type::revertDough, "revertDough"},
        RawValueEntry{Type::openWorkdirInFileBrowser, "openWorkdirInFileBrowser"},
        RawValueEntry{Type::openWorkdirInTerminal, "openWorkdirInTerminal"},
        RawValueEntry{Type::openFiles, "openFiles"},
        RawValueEntry{Type::openFilesInDifftool, "openFilesInDifftool"},
        RawValueEntry{Type::revealFilesInFileBrowser, "revealFilesInFileBrowser"},
        RawValueEntry{Type::copyFilePaths, "copyFilePaths"},
        RawValueEntry{Type::toggleMergeCommits, "toggleMergeCommits"},
        RawValueEntry{Type::copyCommitHashes, "copyCommitHashes"},
        RawValueEntry{Type::copyCommitPreviews, "copyCommitPreviews"},
        RawValueEntry{Type::showAppHelp, "showAppHelp"},
        RawValueEntry{Type::installCLITool, "installCLITool"},
        RawValueEntry{Type::uninstallCLITool, "uninstallCLITool"},
    };
};
// Evaluated at compile time, so a table that fails the check stops the build instead of sending
// wrong names at run time.
static_assert(listsCasesInDeclarationOrder<Usage::UserAction::Type>());
