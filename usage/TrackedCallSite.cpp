/*
 * Looks up, for a call site, which user action it counts as and what its caller must supply, and
 * turns that row into a TrackedAction or an undo text. The table is built once, on first use, and
 * checked to stand in enum order, because a lookup uses the enum value as its index.
 * trackedActionFor compares the caller's count and affordance with the row before copying the
 * row's values, and trackedActionStartedBy builds on it. undoActionNameFor reads the same row for
 * its texts alone.
 */
#include "usage/TrackedCallSite.h"

#include <QLocale>

#include <stdexcept>

namespace Usage {

namespace {

using Key = UserAction::OptionalDetailKey;
using Type = UserAction::Type;
using Site = TrackedCallSite;
using Row = TrackedCallSiteRow;
// The affordance mark decides what trackedActionFor accepts: takenFirst demands an affordance from
// the caller, detected forbids one.
constexpr auto detected = Row::Affordance::detected;
constexpr auto takenFirst = Row::Affordance::takenFirst;
constexpr auto tracked = Row::Work::tracked;
constexpr auto recordOnly = Row::Work::recordOnly;
// A row that names a count key makes the count a required argument; a row with empty braces in
// that place refuses one.
constexpr auto items = Key::itemCount;
constexpr auto commits = Key::commitCount;

// Lists the rows in the declaration order of TrackedCallSite. A new case needs its row at the
// matching position; a row out of place ends the process when the table is first used.
std::vector<Row> makeRows()
{
    const auto repository = AppArea::repository;
    const auto editor = AppArea::editor;
    const auto timeline = AppArea::timeline;
    const UserAction::OptionalDetails noDetails;
    // Details known from the call site alone. pushBranch and the two forced pushes share one
    // action type, so this flag is what tells a forced push apart in the event.
    const UserAction::OptionalDetails notForced{{Key::force, false}};
    const UserAction::OptionalDetails forced{{Key::force, true}};
    // The same holds for checkoutRef: checkoutHomeBranch carries true,
    // checkoutLocalBranchFromPopUp false.
    const UserAction::OptionalDetails notAutodetected{{Key::autodetectedTarget, false}};
    const UserAction::OptionalDetails autodetected{{Key::autodetectedTarget, true}};
    // Typographic quotation marks around the branch name.
    const QString createName = QStringLiteral("Create \u201C%@\u201D");
    // The number after the call site is no key: 37 and 52 each stand on two rows, so rows are
    // found by position. postEditedMessage fixes its commit count at 1 and takes none from the
    // caller. The closing texts are the undo names, the general one first and then the one for a
    // count of one; where both are empty, undoActionNameFor returns an empty text.
    return {
        {Site::createBranchSheet, 1, Type::createBranch, repository, {}, noDetails, detected, tracked, createName},
        {Site::createTrackingBranchFromPopUp, 2, Type::createBranch, repository, {}, noDetails, detected, tracked,
         createName},
        {Site::mergeBranchSheet, 3, Type::mergeBranch, repository, {}, noDetails, detected, tracked, {}},
        {Site::rebaseBranchSheet, 4, Type::rebaseBranch, repository, commits, notAutodetected, detected, tracked, {}},
        {Site::deleteCurrentBranch, 5, Type::deleteBranch, repository, {}, noDetails, takenFirst, tracked,
         QStringLiteral("Delete \u201C%@\u201D")},
        {Site::clearPendingHistoryChanges, 6, Type::discardPendingRewrite, repository, {}, noDetails, detected,
         tracked, QStringLiteral("Abort Rewrite")},
        {Site::stageAllChanges, 7, Type::stageAllChanges, repository, {}, noDetails, detected, tracked,
         QStringLiteral("Stage All")},
        {Site::unstageAllChanges, 8, Type::unstageAllChanges, repository, {}, noDetails, detected, tracked,
         QStringLiteral("Unstage All")},
        {Site::discardAllChanges, 9, Type::discardAllChanges, repository, {}, noDetails, takenFirst, tracked, {}},
        {Site::openRepositoryInFileBrowser, 10, Type::openWorkdirInFileBrowser, repository, {}, noDetails, detected,
         tracked, {}},
        {Site::openRepositoryInTerminal, 11, Type::openWorkdirInTerminal, repository, {}, noDetails, detected, tracked,
         {}},
        {Site::fetchAll, 12, Type::fetchAll, repository, {}, noDetails, detected, recordOnly, {}},
        {Site::pullBranch, 13, Type::pullBranch, repository, {}, noDetails, detected, recordOnly, {}},
        {Site::pullParentBranchAndRebase, 14, Type::pullParentBranchAndRebase, repository, {}, noDetails, detected,
         recordOnly, {}},
        {Site::pushBranch, 15, Type::pushBranch, repository, {}, notForced, detected, recordOnly, {}},
        {Site::forcePushBranch, 16, Type::pushBranch, repository, {}, forced, detected, recordOnly, {}},
        {Site::forcePushAfterRejection, 17, Type::pushBranch, repository, {}, forced, detected, recordOnly, {}},
        {Site::checkoutHomeBranch, 18, Type::checkoutRef, repository, {}, autodetected, detected, recordOnly, {}},
        {Site::checkoutLocalBranchFromPopUp, 19, Type::checkoutRef, repository, {}, notAutodetected, detected,
         recordOnly, {}},
        {Site::installCLITool, 20, Type::installCLITool, repository, {}, noDetails, detected, tracked, {}},
        {Site::uninstallCLITool, 21, Type::uninstallCLITool, repository, {}, noDetails, detected, tracked, {}},
        {Site::undoRedoWrite, 22, Type::undoRedo, repository, {}, noDetails, detected, tracked, {}},
        {Site::undoRedoStage, 23, Type::undoRedo, repository, {}, noDetails, detected, tracked, {}},
        {Site::showHelp, 24, Type::showAppHelp, AppArea::other, {}, noDetails, detected, recordOnly, {}},
        {Site::stageFiles, 25, Type::stageFiles, editor, items, noDetails, detected, tracked,
         QStringLiteral("Stage %d Files"), QStringLiteral("Stage %d File")},
        {Site::unstageFiles, 26, Type::unstageFiles, editor, items, noDetails, detected, tracked,
         QStringLiteral("Unstage %d Files"), QStringLiteral("Unstage %d File")},
        {Site::openTargetFiles, 27, Type::openFiles, editor, items, noDetails, detected, tracked, {}},
        {Site::diffTargetFilesInDifftool, 28, Type::openFilesInDifftool, editor, items, noDetails, detected,
         recordOnly, {}},
        {Site::diffSubjectInDifftoolOrMergetool, 29, Type::openFilesInDifftool, editor, items, noDetails, detected,
         recordOnly, {}},
        {Site::revealTargetFilesInFileBrowser, 30, Type::revealFilesInFileBrowser, editor, items, noDetails, detected,
         tracked, {}},
        {Site::copyTargetFilePaths, 31, Type::copyFilePaths, editor, items, noDetails, detected, tracked, {}},
        {Site::amendCommit, 32, Type::amendCommit, editor, {}, noDetails, detected, tracked,
         QStringLiteral("Amend Commit")},
        {Site::createCommit, 33, Type::createCommit, editor, {}, noDetails, detected, tracked,
         QStringLiteral("Create Commit")},
        {Site::markForEditing, 34, Type::markCommitsForEditing, editor, commits, noDetails, detected, tracked,
         QStringLiteral("Begin Editing %d Commits"), QStringLiteral("Begin Editing %d Commit")},
        {Site::unmarkForEditing, 35, Type::unmarkCommitsForEditing, editor, commits, noDetails, detected, tracked,
         QStringLiteral("Skip Editing %d Commits"), QStringLiteral("Skip Editing %d Commit")},
        {Site::revertStageToInitialState, 36, Type::revertStage, editor, {}, noDetails, detected, tracked,
         QStringLiteral("Revert Stage")},
        {Site::applyEdit, 37, Type::submitCommitEdit, editor, {}, noDetails, detected, tracked,
         QStringLiteral("Apply Edit")},
        {Site::skipEdit, 37, Type::submitCommitEdit, editor, {}, noDetails, detected, tracked,
         QStringLiteral("Skip Edit")},
        {Site::applyConflictResolution, 38, Type::submitConflictResolution, editor, {}, noDetails, detected, tracked,
         QStringLiteral("Resolve Conflict")},
        {Site::revertDoughToInitialState, 39, Type::revertDough, editor, {}, noDetails, takenFirst, tracked,
         QStringLiteral("Revert Conflict Changes")},
        {Site::stageLines, 40, Type::stageLines, editor, items, noDetails, detected, tracked,
         QStringLiteral("Stage %d Lines"), QStringLiteral("Stage %d Line")},
        {Site::unstageLines, 41, Type::unstageLines, editor, items, noDetails, detected, tracked,
         QStringLiteral("Unstage %d Lines"), QStringLiteral("Unstage %d Line")},
        {Site::discardFiles, 42, Type::discardFiles, editor, items, noDetails, takenFirst, tracked, {}},
        {Site::discardLines, 43, Type::discardLines, editor, items, noDetails, takenFirst, tracked, {}},
        {Site::postEditedMessage, 44, Type::rewordCommits, editor, {}, {{commits, 1}}, detected, tracked,
         QStringLiteral("Edit Commit Message")},
        {Site::moveSelectedCommitsUp, 45, Type::moveCommits, timeline, commits, noDetails, detected, tracked,
         QStringLiteral("Move %d Commits Up"), QStringLiteral("Move %d Commit Up")},
        {Site::moveSelectedCommitsDown, 46, Type::moveCommits, timeline, commits, noDetails, detected, tracked,
         QStringLiteral("Move %d Commits Down"), QStringLiteral("Move %d Commit Down")},
        {Site::dropCommitsToMove, 47, Type::moveCommits, timeline, commits, noDetails, detected, tracked,
         QStringLiteral("Move %d Commits"), QStringLiteral("Move %d Commit")},
        {Site::dropCommitsToFixup, 48, Type::fixupCommitsWithParent, timeline, commits, noDetails, detected, tracked,
         QStringLiteral("Fixup %d Commits"), QStringLiteral("Fixup %d Commit")},
        {Site::fixupTargetCommitsWithParent, 49, Type::fixupCommitsWithParent, timeline, commits, noDetails, detected,
         tracked, QStringLiteral("Fixup %d Commits Into Parent"), QStringLiteral("Fixup %d Commit Into Parent")},
        {Site::deleteTargetCommitsKeepingChanges, 50, Type::deleteCommitsKeepingChanges, timeline, commits, noDetails,
         detected, tracked, QStringLiteral("Delete %d Commits"), QStringLiteral("Delete %d Commit")},
        {Site::deleteTargetCommitsAndDiscardChanges, 51, Type::deleteCommitsDiscardingChanges, timeline, commits,
         noDetails, detected, tracked, QStringLiteral("Delete %d Commits"), QStringLiteral("Delete %d Commit")},
        {Site::markTargetCommitsForEditing, 52, Type::markCommitsForEditing, timeline, commits, noDetails, detected,
         tracked, QStringLiteral("Begin Editing %d Commits"), QStringLiteral("Begin Editing %d Commit")},
        {Site::unmarkTargetCommitsForEditing, 52, Type::unmarkCommitsForEditing, timeline, commits, noDetails,
         detected, tracked, QStringLiteral("Skip Editing %d Commits"), QStringLiteral("Skip Editing %d Commit")},
        {Site::closeMergeCommits, 53, Type::toggleMergeCommits, timeline, commits, noDetails, detected, tracked, {}},
        {Site::openMergeCommits, 54, Type::toggleMergeCommits, timeline, commits, noDetails, detected, tracked, {}},
        {Site::copyCommitHashes, 55, Type::copyCommitHashes, timeline, items, noDetails, detected, tracked, {}},
        {Site::copyCommitPreviews, 56, Type::copyCommitPreviews, timeline, items, noDetails, detected, tracked, {}},
    };
}

} // namespace

const std::vector<TrackedCallSiteRow>& trackedCallSiteRows()
{
    // The initializer runs once, even if several threads make the first call together.
    static const std::vector<Row> rows = [] {
        std::vector<Row> made = makeRows();
        // Each position must equal the numeric value of its case: createBranchSheet at 0,
        // createTrackingBranchFromPopUp at 1. A row left out in the middle shifts the next one off
        // its index, and the process ends here instead of handing out a neighbour's row later.
        for (std::size_t index = 0; index < made.size(); ++index) {
            if (made[index].callSite != Site(index))
                qFatal("The tracked call sites are listed out of order at %zu.", index);
        }
        return made;
    }();
    return rows;
}

const TrackedCallSiteRow& trackedCallSiteRow(TrackedCallSite callSite)
{
    // A case declared after the last row escapes the order check; at() then throws
    // std::out_of_range instead of reading past the end.
    return trackedCallSiteRows().at(std::size_t(callSite));
}

// Copies the row's type, area and fixed details and adds what only the caller knows. stageFiles
// with a count of 3 gives itemCount 3 in the editor area; rebaseBranchSheet with 4 gives
// commitCount 4 beside autodetectedTarget false.
TrackedAction trackedActionFor(TrackedCallSite callSite, std::optional<qint64> count,
                               std::optional<EventAffordance> affordanceTakenFirst)
{
    const Row& row = trackedCallSiteRow(callSite);
    // A call site that passes what its row does not take (or leaves out what it takes) is a programming error.
    if (row.countKey.has_value() != count.has_value())
        throw std::logic_error("The count does not match the tracked call site.");
    // Works in both directions: discardFiles without an affordance would be credited to whatever
    // event is current when the action starts, and stageFiles with one would bypass that
    // detection.
    if ((row.affordance == takenFirst) != affordanceTakenFirst.has_value())
        throw std::logic_error("The affordance does not match the tracked call site.");
    // An absent affordance stays absent, and TrackedActionRun settles it at the start.
    TrackedAction action{row.type, row.area, row.fixedDetails, affordanceTakenFirst};
    // The assignment replaces an existing entry, so the caller's count would win over a fixed
    // detail under the same key.
    if (row.countKey)
        action.optionalDetails[*row.countKey] = *count;
    return action;
}

// Serves sites marked detected when the trigger was already read at the command. A takenFirst site
// throws here, because trackedActionFor is given no affordance for it.
TrackedAction trackedActionStartedBy(TrackedCallSite callSite, EventAffordance detectedAtCommand,
                                     std::optional<qint64> count)
{
    TrackedAction action = trackedActionFor(callSite, count);
    // Set after the checks, since handing it to trackedActionFor would throw for a detected site.
    action.affordance = detectedAtCommand;
    return action;
}

// stageFiles gives "Stage 1 File" for 1 and "Stage 3 Files" for 3. The count is not compared with
// the row here: if it is left out, a "%d" stays in the text.
QString undoActionNameFor(TrackedCallSite callSite, std::optional<qint64> count, const QString& name)
{
    const Row& row = trackedCallSiteRow(callSite);
    // An absent count does not equal 1, and 0 takes the general text, as does 1 where the row has
    // no text for one.
    QString text = count == 1 && !row.undoActionNameForOne.isEmpty() ? row.undoActionNameForOne : row.undoActionName;
    // The default locale may group digits, so 1234 can read "1,234".
    if (count)
        text.replace(QStringLiteral("%d"), QLocale().toString(*count));
    // The name goes in last, so that a "%d" inside a branch name is not replaced by the count.
    return text.replace(QStringLiteral("%@"), name);
}

} // namespace Usage
