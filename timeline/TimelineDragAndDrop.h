#pragma once

#include "history/VirtualHistory.h"
#include "model/AnyCommit.h"
#include "timeline/TimelineRowModel.h"

#include <cstddef>
#include <optional>
#include <vector>

/// The timeline's drag and drop as pure functions of its rows: which drops it takes and where, and the history
/// edit a drop makes. Dragged rows move to a gap between rows; with Ctrl held they are folded into the commit row
/// they are dropped on.
struct TimelineDragAndDrop {
    /// Where a drop lands: in the gap above `row` (the row count for below the last row) or onto `row`.
    struct Position {
        enum class Operation { above, on };
        int row = 0;
        Operation operation = Operation::above;

        static Position above(int row) { return {row, Operation::above}; }
        static Position on(int row) { return {row, Operation::on}; }
        friend bool operator==(const Position&, const Position&) = default;
    };

    /// What a drag brings, read at one callback.
    struct Drag {
        /// The dragged rows in item order; none when the drag carries no items or an item carries no row number.
        std::optional<std::vector<int>> rows;
        /// Rows name commits of the table they come from: another table's rows are not this one's.
        bool isFromThisTable = false;
        /// Ctrl held: fold the dragged commits into the commit dropped on, instead of moving them.
        bool fixup = false;
    };

    /// The history edit of an accepted drop.
    struct Edit {
        enum class Kind { move, fixup };
        Kind kind = Kind::move;
        /// In dragged order.
        std::vector<AnyCommit> draggedCommits;
        /// The view-commit index of the first dragged commit.
        std::size_t firstDraggedIndex = 0;
        std::size_t draggedRowCount = 0;
        /// The moved commits' new parent (none: the bottom of the list), or the commit they are folded into.
        std::optional<AnyCommit> parent;

        /// Moves, in dragged order, onto the parent; for a fix-up, then unmarks and folds each into its parent.
        std::vector<VirtualHistory::Operation> operations() const;
    };

    /// The dragged rows' view-commit indices in dragged order; rows without a commit of the list skipped.
    static std::vector<std::size_t> draggedIndices(const TimelineRowModel& rows, const std::vector<int>& draggedRows);

    /// Where the drop proposed at `proposed` lands, or none when it is refused.
    static std::optional<Position> validateDrop(const TimelineRowModel& rows, const Drag& drag, Position proposed);

    /// The edit of a drop at `row`, the row validation settled on; none when the drop is refused.
    static std::optional<Edit> acceptDrop(const TimelineRowModel& rows, const Drag& drag, int row);
};
