// The timeline's commands: keys, copying, revealing the paused commit, and the history edits with the undo of
// the selection that goes with each of them.
#include "timeline/TimelineViewController.h"

#include "model/Commit.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/UndoManager.h"
#include "timeline/TimelineSelectionModel.h"
#include "timeline/TimelineTableView.h"
#include "toolkit/RowsTargetedByAction.h"
#include "window/RepositoryOperations.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>

namespace {

using Usage::TrackedCallSite;

// A merge is recognised by having at least one secondary parent. keyDown uses this to decide which
// selected commits can be opened or closed.
bool isMerge(const AnyCommit& commit)
{
    return !commit.gcSecondaryParents().empty();
}

} // namespace

// What one edit's selection undo shares between its two registrations; also their target on the undo manager, so
// that a failed edit takes back its own registration and nothing else.
struct TimelineViewController::ViewStateCells {
    // Goes null when the timeline is destroyed. The undo manager can outlive the timeline, and a
    // step replayed after that leaves the selection alone instead of touching a dead object.
    QPointer<TimelineViewController> timeline;
    // The selection to restore on the next undo or redo, and the one recorded when it began.
    std::optional<Selection> saved;
    // Also tells the two handlers of a step apart: empty means the first has yet to run, set means
    // the second is due. restoreViewState empties it again at the end of each step.
    std::optional<Selection> pending;
};

// ---- Rows and targets ----

std::vector<int> TimelineViewController::selectedRows() const
{
    return m_selectionModel->selectedRowList();
}

// The rows a command from the context menu or a key acts on, worked out from the table and
// m_clickedRow. The move commands and the arrow keys use selectedRows() instead.
std::vector<int> TimelineViewController::targetedRows() const
{
    const QList<int> rows = rowsTargetedByAction(*m_tableView, m_clickedRow);
    return {rows.begin(), rows.end()};
}

// Turns rows into positions in the view's commit list, in the order given. Rows without such a
// position are dropped, so the result can be shorter than the input or empty, and callers check
// for empty before using front() or back().
std::vector<std::size_t> TimelineViewController::viewCommitIndices(const std::vector<int>& rowList) const
{
    std::vector<std::size_t> indices;
    for (const int row : rowList) {
        if (const std::optional<std::size_t> index = rows().viewCommitIndexForRow(row, RowSearch::none))
            indices.push_back(*index);
    }
    return indices;
}

// Keeps rows that show a commit even if viewCommitIndices would drop them. This wider test is what
// makes copying available on rows that cannot be edited.
std::vector<int> TimelineViewController::rowsWithCommits(const std::vector<int>& rowList) const
{
    std::vector<int> kept;
    std::copy_if(rowList.begin(), rowList.end(), std::back_inserter(kept), [this](int row) { return commitForRow(row).has_value(); });
    return kept;
}

std::vector<VirtualHistory::CommitInsertion> TimelineViewController::commitInsertionsPausingForEditing(
    const std::vector<VirtualHistory::CommitInsertion>& insertions)
{
    std::vector<VirtualHistory::CommitInsertion> pausing;
    std::copy_if(insertions.begin(), insertions.end(), std::back_inserter(pausing),
                 [](const VirtualHistory::CommitInsertion& insertion) { return insertion.pauseForEditing; });
    return pausing;
}

// Tells whether an edit should move the selection afterwards. Only the first targeted row is
// looked up: with rows 2 and 3 selected, targets {2, 3} give true, while a click on row 7 with
// targets {7} gives false and the selection is left alone.
bool TimelineViewController::targetsComeFromSelection(const std::vector<int>& targeted) const
{
    const std::vector<int> selected = selectedRows();
    return !targeted.empty() && std::find(selected.begin(), selected.end(), targeted.front()) != selected.end();
}

std::vector<AnyCommit> TimelineViewController::commitsAtIndices(const std::vector<std::size_t>& indices) const
{
    std::vector<AnyCommit> commits;
    for (const std::size_t index : indices)
        commits.push_back(rows().commitAt(index));
    return commits;
}

// Selects by lineage ID because row numbers shift when history is edited. The rows must already be
// up to date. An ID that no longer has a commit in the view is skipped, so the selection may end
// up smaller than the list, or empty.
void TimelineViewController::selectCommits(const std::vector<QUuid>& lineageIDs)
{
    std::vector<int> rowList;
    for (const QUuid& lineageID : lineageIDs) {
        if (const std::optional<std::size_t> index = rows().viewCommitIndex(lineageID))
            rowList.push_back(*rows().rowForViewCommitIndex(*index));
    }
    // The IDs come in the caller's order, which need not be the order of the rows.
    std::sort(rowList.begin(), rowList.end());
    m_selectionModel->selectRows(rowList);
}

// Flushes the live repository's update timer, so that code following an edit reads rows that
// include its result. Does nothing once the repository is gone.
void TimelineViewController::bringRowsUpToDate()
{
    if (const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock())
        repository->liveRepository().flushUpdateTimer();
}

// ---- Running edits ----

void TimelineViewController::withViewStateUndo(const std::function<void()>& body)
{
    // The selection is taken before the body runs, since the edit may change which rows exist.
    // Example: edited with A selected, saved is A. Undo with B selected restores A and saves B;
    // redo with C selected then restores B and saves C.
    const auto cells = std::make_shared<ViewStateCells>(ViewStateCells{this, selection(), std::nullopt});
    registerViewStateUndo(cells);
    try {
        body();
    } catch (...) {
        // Alone, the first registration would leave an undo step that changes nothing.
        if (const std::shared_ptr<UndoManager> undoManager = this->undoManager())
            undoManager->removeAllActionsWithTarget(cells.get());
        throw;
    }
    registerViewStateUndo(cells);
}

// Null once the repository is gone. Selection undo is then simply not registered, so callers have
// to test the result.
std::shared_ptr<UndoManager> TimelineViewController::undoManager() const
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    return repository ? repository->liveRepository().undoManager() : nullptr;
}

void TimelineViewController::registerViewStateUndo(const std::shared_ptr<ViewStateCells>& cells)
{
    const std::shared_ptr<UndoManager> undoManager = this->undoManager();
    if (!undoManager)
        return;
    // The handler keeps its cells, and so its target, alive for as long as the undo manager keeps the handler.
    undoManager->registerUndo<ViewStateCells>(std::weak_ptr<ViewStateCells>(cells), [cells](ViewStateCells& target) {
        if (target.timeline)
            target.timeline->restoreViewState(cells);
    });
}

// Called twice for each undo or redo step, with the same cells. The first call only records the
// current selection, the second restores the saved one and keeps the recorded one for the opposite
// direction.
void TimelineViewController::restoreViewState(const std::shared_ptr<ViewStateCells>& cells)
{
    // Registering while a step is being undone puts the handler on the redo side, and the other
    // way round. Both calls must do it, before any return, or the next step would have only one
    // half of the pair.
    registerViewStateUndo(cells);
    // The first handler of a step runs before the step's write is undone or redone: it records where the user was.
    if (!cells->pending) {
        cells->pending = selection();
        return;
    }
    // The second runs after the write: the rows must show its result before the selection can name them.
    bringRowsUpToDate();
    // saved is never empty here: it starts as the selection at the time of the edit and is
    // afterwards refilled only from pending, which was checked above.
    setSelection(*cells->saved);
    cells->saved = std::exchange(cells->pending, std::nullopt);
}

void TimelineViewController::performHistoryEdit(const QString& undoName,
                                                const std::function<void(VirtualizedRepository&)>& edit)
{
    // The strong reference keeps the repository alive until the edit and the row update are done,
    // even if its owner lets go of it meanwhile.
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository)
        return;
    // The selection's registrations are made inside the named user action, together with the
    // edit's, so that a single undo step covers both.
    RepositoryOperations::performUserAction(*repository, undoName, [&] { withViewStateUndo([&] { edit(*repository); }); });
    bringRowsUpToDate();
}

// Common path of the menu's history edits: reports the action with its count, derives the undo
// name from the same site and count, runs the edit, then calls the optional follow-up. The
// follow-up sees updated rows, because performHistoryEdit flushes them before it returns, and it
// is skipped if the edit throws.
void TimelineViewController::runHistoryEdit(TrackedCallSite site, std::size_t count,
                                            const std::function<void(VirtualizedRepository&)>& edit,
                                            const std::function<void()>& after)
{
    runUserAction(site, qint64(count), [&] {
        performHistoryEdit(Usage::undoActionNameFor(site, qint64(count)), edit);
        if (after)
            after();
    });
}

// ---- Keys ----

bool TimelineViewController::keyDown(QKeyEvent* event)
{
    // The end of the list is the end of the whole branch, even while the rest of it is being read.
    if (event->key() == Qt::Key_End || event->matches(QKeySequence::SelectAll))
        readWholeHistory();
    // Copy goes through performCommand and so gets the same validation as the menu item. The key
    // counts as handled even when there is nothing to copy.
    if (event->matches(QKeySequence::Copy)) {
        performCommand(copyCommand);
        return true;
    }
    const bool opens = event->key() == Qt::Key_Right;
    // Arrow keys can carry the keypad modifier on some platforms, so it is ignored here. With
    // another modifier, such as Shift, the key is left to the caller.
    if ((event->key() != Qt::Key_Left && !opens) || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    // The lineage IDs are gathered first because refresh changes the rows. Without a merge in the
    // selection the key is reported as unhandled.
    std::vector<QUuid> merges;
    for (const std::size_t index : viewCommitIndices(selectedRows())) {
        const AnyCommit commit = rows().commitAt(index);
        if (isMerge(commit))
            merges.push_back(commit.lineageID());
    }
    if (merges.empty())
        return false;
    runUserAction(opens ? TrackedCallSite::openMergeCommits : TrackedCallSite::closeMergeCommits, qint64(merges.size()), [&] {
        for (const QUuid& lineageID : merges) {
            if (opens)
                m_openMergeCommits.insert(lineageID);
            else
                m_openMergeCommits.remove(lineageID);
        }
        // One refresh after the whole set has been changed, rather than one for each merge.
        refresh(true);
    });
    return true;
}

// ---- Copying ----

void TimelineViewController::putOnClipboard(const QStringList& lines)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(lines.join(QLatin1Char('\n')));
}

void TimelineViewController::copy()
{
    const std::vector<int> targeted = targetedRows();
    runUserAction(TrackedCallSite::copyCommitHashes, qint64(targeted.size()), [&] {
        QStringList hashes;
        // A commit without a hash adds no line, so fewer lines than targeted rows may be copied,
        // while the reported count is that of the rows.
        for (const AnyCommit& commit : rows().commitsForRows(targeted)) {
            if (const std::optional<QString> sha1 = TimelineRowModel::metadataSHA1(commit))
                hashes.append(*sha1);
        }
        putOnClipboard(hashes);
    });
}

void TimelineViewController::copyCommitPreview()
{
    const std::vector<int> targeted = targetedRows();
    runUserAction(TrackedCallSite::copyCommitPreviews, qint64(targeted.size()), [&] {
        QStringList previews;
        for (const AnyCommit& commit : rows().commitsForRows(targeted))
            previews.append(commitPreview(commit));
        putOnClipboard(previews);
    });
}

// Gives the summary in curly quotes followed by the first seven digits of the hash, as in “Fix
// typo” (1a2b3c4). A commit without a hash gives the bare summary, with no quotes.
QString TimelineViewController::commitPreview(const AnyCommit& commit)
{
    const QString summary = messageSummary(commit);
    const std::optional<QString> sha1 = TimelineRowModel::metadataSHA1(commit);
    if (!sha1)
        return summary;
    return QStringLiteral("\u201C") + summary + QStringLiteral("\u201D (") + sha1->left(7) + QStringLiteral(")");
}

// ---- Revealing ----

void TimelineViewController::revealPausingCommit()
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository)
        return;
    std::optional<AnyCommit> concerned;
    try {
        concerned = repository->history().realize().concernedCommit();
    } catch (...) {
        return;
    }
    if (!concerned)
        return;
    const std::optional<std::size_t> index = rows().viewCommitIndex(concerned->lineageID());
    if (!index)
        return;
    const int row = *rows().rowForViewCommitIndex(*index);
    m_selectionModel->selectRows({row});
    m_tableView->scrollTo(m_tableModel->index(row, 0));
    if (onFocusEditor)
        onFocusEditor();
}

// ---- History edits ----

void TimelineViewController::moveSelectedCommitsUp()
{
    const std::vector<std::size_t> indices = viewCommitIndices(selectedRows());
    if (indices.empty() || indices.front() == 0)
        return;
    moveCommits(commitsAtIndices(indices), rows().commitAt(indices.front() - 1), TrackedCallSite::moveSelectedCommitsUp);
}

// Queues one move for each commit, all naming the same new parent, and applies them as a single
// batch. An empty newParent stands for the bottom of the list.
void TimelineViewController::moveCommits(const std::vector<AnyCommit>& commits, const std::optional<AnyCommit>& newParent,
                                         TrackedCallSite site)
{
    runHistoryEdit(site, commits.size(), [&](VirtualizedRepository& repository) {
        std::vector<VirtualHistory::Operation> operations;
        for (const AnyCommit& commit : commits)
            operations.push_back(VirtualHistory::Operation::MoveCommit{commit, newParent});
        repository.applyOperations(operations);
    });
}

void TimelineViewController::moveSelectedCommitsDown()
{
    const std::vector<std::size_t> indices = viewCommitIndices(selectedRows());
    const std::size_t count = rows().viewCommitCount();
    // Two places below the block lies the commit that ends up under it; a block right above the bottom-most
    // commit goes to the bottom of the list.
    if (indices.empty() || indices.back() + 2 > count)
        return;
    // With five commits and 1 to 2 selected, the new parent is commit 4. With 2 to 3 selected, 3 +
    // 2 equals the count, so there is no new parent and the block goes to the bottom. With 4
    // selected, the check above has already returned.
    const std::optional<AnyCommit> newParent =
        indices.back() + 2 < count ? std::optional(rows().commitAt(indices.back() + 2)) : std::nullopt;
    moveCommits(commitsAtIndices(indices), newParent, TrackedCallSite::moveSelectedCommitsDown);
}

void TimelineViewController::deleteTargetCommitsKeepingChanges()
{
    const std::vector<int> targeted = targetedRows();
    const std::vector<std::size_t> indices = viewCommitIndices(targeted);
    if (indices.empty())
        return;
    // Decided before the edit, because the targeted row numbers mean something else once commits
    // are gone.
    const bool fromSelection = targetsComeFromSelection(targeted);
    // uncommit receives only a number, not the commits themselves. This is right only for an
    // unbroken block starting at index 0, which validateUserInterfaceItem demands before
    // performCommand gets here.
    runHistoryEdit(
        TrackedCallSite::deleteTargetCommitsKeepingChanges, indices.size(),
        [&](VirtualizedRepository& repository) { repository.uncommit(int(indices.size())); },
        [&] {
            if (fromSelection)
                m_selectionModel->selectRows({0});
        });
}

void TimelineViewController::deleteTargetCommitsAndDiscardChanges()
{
    const std::vector<int> targeted = targetedRows();
    const std::vector<std::size_t> indices = viewCommitIndices(targeted);
    if (indices.empty())
        return;
    const bool fromSelection = targetsComeFromSelection(targeted);
    const std::vector<AnyCommit> commits = commitsAtIndices(indices);
    // The commit under the last deleted one is remembered by lineage ID, as its index changes.
    // Deleting 1 and 2 of six commits remembers commit 3, which is found at index 1 afterwards.
    // Deleting 4 and 5 leaves nothing below.
    const std::optional<QUuid> below =
        indices.back() + 1 < rows().viewCommitCount() ? std::optional(rows().lineageIDAt(indices.back() + 1)) : std::nullopt;
    runHistoryEdit(
        TrackedCallSite::deleteTargetCommitsAndDiscardChanges, commits.size(),
        [&](VirtualizedRepository& repository) {
            std::vector<VirtualHistory::Operation> operations;
            for (const AnyCommit& commit : commits)
                operations.push_back(VirtualHistory::Operation::RemoveCommit{commit});
            repository.applyOperations(operations);
        },
        [&] {
            if (!fromSelection)
                return;
            // Without a commit below, the selection falls to the last one that remains: after
            // deleting 4 and 5 of six, that is index 3. If no commit is left, the selection is
            // cleared.
            if (below)
                selectCommits({*below});
            else if (rows().viewCommitCount() > 0)
                selectCommits({rows().lineageIDAt(rows().viewCommitCount() - 1)});
            else
                m_selectionModel->selectRows({});
        });
}

void TimelineViewController::fixupTargetCommitsWithParent()
{
    const std::vector<int> targeted = targetedRows();
    const std::vector<std::size_t> indices = viewCommitIndices(targeted);
    // The bottom-most commit has no commit under it in the view to be folded into.
    if (indices.empty() || indices.back() + 1 >= rows().viewCommitCount())
        return;
    const bool fromSelection = targetsComeFromSelection(targeted);
    const std::vector<AnyCommit> commits = commitsAtIndices(indices);
    // Taken before the edit: it is the commit below the whole block, whose lineage ID is selected
    // afterwards in place of the folded commits.
    const AnyCommit parent = rows().commitAt(indices.back() + 1);
    runHistoryEdit(
        TrackedCallSite::fixupTargetCommitsWithParent, commits.size(),
        [&](VirtualizedRepository& repository) {
            std::vector<VirtualHistory::Operation> operations;
            for (const AnyCommit& commit : commits) {
                // The editing mark is cleared in the same batch, ahead of the fold, so that a
                // commit being folded does not keep its request to pause.
                operations.push_back(VirtualHistory::Operation::SetCommitMarkedForEditing{commit, false});
                operations.push_back(VirtualHistory::Operation::MutateCommit{commit, VirtualHistory::CommitMutation::fixupIntoParent()});
            }
            repository.applyOperations(operations);
        },
        [&] {
            if (fromSelection)
                selectCommits({parent.lineageID()});
        });
}

void TimelineViewController::toggleTargetCommitsForEditing()
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    const std::vector<std::size_t> indices = viewCommitIndices(targetedRows());
    if (!repository || indices.empty())
        return;
    const std::vector<AnyCommit> commits = commitsAtIndices(indices);
    QSet<QUuid> marked;
    for (const VirtualHistory::CommitInsertion& insertion : commitInsertionsPausingForEditing(repository->history().commitInsertions()))
        marked.insert(insertion.lineageID);
    // A mixed choice is marked as a whole: with A marked and B not, both become marked, and the
    // next toggle, finding both marked, unmarks both.
    const bool mark = std::any_of(commits.begin(), commits.end(),
                                  [&](const AnyCommit& commit) { return !marked.contains(commit.lineageID()); });
    runHistoryEdit(mark ? TrackedCallSite::markTargetCommitsForEditing : TrackedCallSite::unmarkTargetCommitsForEditing,
                   commits.size(), [&](VirtualizedRepository& model) {
                       std::vector<VirtualHistory::Operation> operations;
                       for (const AnyCommit& commit : commits)
                           operations.push_back(VirtualHistory::Operation::SetCommitMarkedForEditing{commit, mark});
                       model.applyOperations(operations);
                   });
}

void TimelineViewController::rewordTargetCommit()
{
    std::vector<QUuid> lineageIDs;
    for (const AnyCommit& commit : commitsAtIndices(viewCommitIndices(targetedRows())))
        lineageIDs.push_back(commit.lineageID());
    // The command sent next works on the selection, while the target may be a clicked row outside
    // it, so the target is selected first.
    selectCommits(lineageIDs);
    if (sendAction)
        sendAction(rewordSelectedCommand);
}
