#include "timeline/TimelineDragAndDrop.h"

#include <algorithm>

namespace {

using Operation = VirtualHistory::Operation;
using RowSearch = TimelineRowModel::RowSearch;

bool contains(const std::vector<std::size_t>& indices, std::size_t index)
{
    return std::find(indices.begin(), indices.end(), index) != indices.end();
}

bool hasLineageOf(const TimelineRowModel& rows, const std::vector<std::size_t>& indices, std::size_t target)
{
    const QUuid lineageID = rows.lineageIDAt(target);
    return std::any_of(indices.begin(), indices.end(), [&](std::size_t index) { return rows.lineageIDAt(index) == lineageID; });
}

// The dragged indices of a drag the timeline reads at all: its own rows, every item a row number, some of them
// commits. Dropping nothing anywhere would only make an empty undo step.
std::optional<std::vector<std::size_t>> readableDrag(const TimelineRowModel& rows, const TimelineDragAndDrop::Drag& drag)
{
    if (!drag.isFromThisTable || !drag.rows || drag.rows->empty())
        return std::nullopt;
    std::vector<std::size_t> indices = TimelineDragAndDrop::draggedIndices(rows, *drag.rows);
    if (indices.empty())
        return std::nullopt;
    return indices;
}

// Whether the block already lies at the gap: dropping a contiguous block directly above itself, inside it or
// directly below it leaves everything in place.
bool leavesBlockInPlace(const std::vector<std::size_t>& indices, std::size_t dropIndex)
{
    const auto [first, last] = std::minmax_element(indices.begin(), indices.end());
    const bool isContiguous = *last - *first + 1 == indices.size();
    return isContiguous && *first <= dropIndex && dropIndex <= *last + 1;
}

} // namespace

std::vector<Operation> TimelineDragAndDrop::Edit::operations() const
{
    std::vector<Operation> operations;
    for (const AnyCommit& commit : draggedCommits)
        operations.push_back(Operation::MoveCommit{commit, parent});
    if (kind == Kind::fixup) {
        // The moves put the commits directly on the target, so folding each into its parent folds all into it.
        for (const AnyCommit& commit : draggedCommits) {
            operations.push_back(Operation::SetCommitMarkedForEditing{commit, false});
            operations.push_back(Operation::MutateCommit{commit, VirtualHistory::CommitMutation::fixupIntoParent()});
        }
    }
    return operations;
}

std::vector<std::size_t> TimelineDragAndDrop::draggedIndices(const TimelineRowModel& rows, const std::vector<int>& draggedRows)
{
    std::vector<std::size_t> indices;
    for (const int row : draggedRows) {
        // The row count answers with the number of commits, which names no commit.
        const std::optional<std::size_t> index = rows.viewCommitIndexForRow(row, RowSearch::none);
        if (index && *index < rows.viewCommitCount())
            indices.push_back(*index);
    }
    return indices;
}

std::optional<TimelineDragAndDrop::Position> TimelineDragAndDrop::validateDrop(const TimelineRowModel& rows, const Drag& drag,
                                                                               Position proposed)
{
    const std::optional<std::vector<std::size_t>> indices = readableDrag(rows, drag);
    if (!indices)
        return std::nullopt;

    if (drag.fixup) {
        if (proposed.operation != Position::Operation::on)
            return std::nullopt;
        const std::optional<std::size_t> target = rows.viewCommitIndexForRow(proposed.row, RowSearch::none);
        if (!target || *target >= rows.viewCommitCount() || hasLineageOf(rows, *indices, *target))
            return std::nullopt;
        return proposed;
    }

    if (proposed.operation != Position::Operation::above)
        return std::nullopt;
    // Below the bottom-most merge's merged-in rows there is no commit to drop above: refused, never sent elsewhere.
    std::optional<std::size_t> dropIndex = rows.viewCommitIndexForRow(proposed.row, RowSearch::downward);
    if (!dropIndex || leavesBlockInPlace(*indices, *dropIndex))
        return std::nullopt;
    // The line sits above the dragged commits that lie directly above the gap.
    while (*dropIndex > 0 && contains(*indices, *dropIndex - 1))
        --*dropIndex;
    int dropRow = rows.rowForViewCommitIndex(*dropIndex).value_or(0);
    const std::optional<int> junctionRow = rows.junctionRow();
    while (dropRow > 0 && junctionRow == dropRow - 1)
        --dropRow;
    return Position::above(dropRow);
}

std::optional<TimelineDragAndDrop::Edit> TimelineDragAndDrop::acceptDrop(const TimelineRowModel& rows, const Drag& drag, int row)
{
    const std::optional<std::vector<std::size_t>> indices = readableDrag(rows, drag);
    if (!indices)
        return std::nullopt;
    const std::optional<std::size_t> dropIndex = rows.viewCommitIndexForRow(row, RowSearch::downward);
    if (!dropIndex)
        return std::nullopt;

    Edit edit;
    for (const std::size_t index : *indices)
        edit.draggedCommits.push_back(rows.commitAt(index));
    edit.firstDraggedIndex = indices->front();
    edit.draggedRowCount = drag.rows->size();

    if (drag.fixup) {
        // Ctrl may have been pressed after the gap was validated for a move: the fix-up's own refusals apply again.
        if (*dropIndex >= rows.viewCommitCount() || hasLineageOf(rows, *indices, *dropIndex))
            return std::nullopt;
        edit.kind = Edit::Kind::fixup;
        edit.parent = rows.commitAt(*dropIndex);
        return edit;
    }

    std::size_t parentIndex = *dropIndex;
    while (contains(*indices, parentIndex))
        ++parentIndex;
    edit.kind = Edit::Kind::move;
    if (parentIndex < rows.viewCommitCount())
        edit.parent = rows.commitAt(parentIndex);
    return edit;
}
