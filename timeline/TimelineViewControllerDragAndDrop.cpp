// Dragging commit rows within the timeline: what a drag carries, where it may land and the edit a drop makes.
#include "timeline/TimelineViewController.h"

#include "repository/VirtualizedRepository.h"
#include "timeline/TimelineSelectionModel.h"
#include "timeline/TimelineTableView.h"
#include "usage/TrackedCallSite.h"

#include <QDropEvent>
#include <QMimeData>

#include <algorithm>

using Usage::TrackedCallSite;

const TableViewRowPasteboardTypeHandler& TimelineViewController::pasteboardTypeHandler() const
{
    if (!m_pasteboardTypeHandler)
        m_pasteboardTypeHandler = TableViewRowPasteboardTypeHandler{QString::fromLatin1(staticMetaObject.className())};
    return *m_pasteboardTypeHandler;
}

bool TimelineViewController::canDragRow(int row) const
{
    const std::optional<std::size_t> index = viewCommitIndexForRow(row, RowSearch::none);
    return index && *index < rows().viewCommitCount();
}

QMimeData* TimelineViewController::mimeDataForDraggedRows(const std::vector<int>& rowList) const
{
    std::vector<int> dragged;
    std::copy_if(rowList.begin(), rowList.end(), std::back_inserter(dragged), [this](int row) { return canDragRow(row); });
    return dragged.empty() ? nullptr : pasteboardTypeHandler().makeMimeData(dragged);
}

std::optional<std::vector<int>> TimelineViewController::draggedRows(const QMimeData* mimeData) const
{
    if (!mimeData)
        return std::nullopt;
    const std::optional<std::vector<std::optional<int>>> items = pasteboardTypeHandler().pasteboardIntegers(*mimeData);
    if (!items || items->empty())
        return std::nullopt;
    std::vector<int> rowList;
    for (const std::optional<int>& row : *items) {
        if (!row)
            return std::nullopt;
        // A row named twice would be edited twice: a fix-up would fold its target away with it.
        if (std::find(rowList.begin(), rowList.end(), *row) == rowList.end())
            rowList.push_back(*row);
    }
    return rowList;
}

TimelineDragAndDrop::Drag TimelineViewController::readDrag(const QDropEvent& event) const
{
    // The drag's source is the table that started it; rows of another window's timeline name other commits.
    const QObject* source = event.source();
    return {draggedRows(event.mimeData()), source && (source == m_tableView || source == m_tableView->viewport()),
            event.modifiers().testFlag(Qt::ControlModifier)};
}

std::optional<TimelineViewController::DropPosition> TimelineViewController::validateDrop(const QDropEvent& event,
                                                                                          DropPosition proposed) const
{
    return TimelineDragAndDrop::validateDrop(rows(), readDrag(event), proposed);
}

bool TimelineViewController::acceptDrop(const QDropEvent& event, int row)
{
    // Rows read meanwhile come in below, so the dragged rows and the drop's row keep their numbers.
    if (!readWholeHistory())
        return false;
    const std::optional<TimelineDragAndDrop::Edit> edit = TimelineDragAndDrop::acceptDrop(rows(), readDrag(event), row);
    if (!edit)
        return false;
    performDropEdit(*edit);
    return true;
}

void TimelineViewController::performDropEdit(const TimelineDragAndDrop::Edit& edit)
{
    const bool isFixup = edit.kind == TimelineDragAndDrop::Edit::Kind::fixup;
    const TrackedCallSite site = isFixup ? TrackedCallSite::dropCommitsToFixup : TrackedCallSite::dropCommitsToMove;
    const std::vector<std::size_t> selectedIndices = viewCommitIndices(selectedRows());
    const bool firstDraggedWasSelected =
        std::find(selectedIndices.begin(), selectedIndices.end(), edit.firstDraggedIndex) != selectedIndices.end();
    // A fix-up is named after the commits folded, a move after the rows dragged.
    const std::size_t undoCount = isFixup ? edit.draggedCommits.size() : edit.draggedRowCount;
    runUserAction(site, qint64(edit.draggedRowCount), [&] {
        performHistoryEdit(Usage::undoActionNameFor(site, qint64(undoCount)),
                           [&](VirtualizedRepository& repository) { repository.applyOperations(edit.operations()); });
    });
    // The selection follows the commits into their target, whether or not the edit went through.
    if (isFixup && firstDraggedWasSelected && edit.parent)
        selectCommits({edit.parent->lineageID()});
}
