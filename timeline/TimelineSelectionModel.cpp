/*
 * Lets Qt apply a selection command first, then corrects the outcome through the narrowing
 * callback and signals once the outermost change is done. A depth counter shared by nested select
 * calls keeps both steps to that outermost call. Rows travel as plain numbers and become ranges
 * only for Qt.
 */
#include "timeline/TimelineSelectionModel.h"

#include <algorithm>

TimelineSelectionModel::TimelineSelectionModel(QAbstractItemModel* model, Narrowing narrowing, QObject* parent)
    : QItemSelectionModel(model, parent)
    , m_narrowing(std::move(narrowing))
{
}

void TimelineSelectionModel::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    // A slot that selects again while the base call signals its change enters at depth 2. It skips
    // narrowing and the settle signal, and the outer call then narrows the combined result.
    ++m_depth;
    QItemSelectionModel::select(selection, command);
    if (m_depth == 1) {
        // The view proposes through Qt's own commands (click, shift, control, drag); the rules apply to the outcome.
        const std::vector<int> proposed = selectedRowList();
        const std::vector<int> narrowed = m_narrowing ? m_narrowing(proposed) : proposed;
        if (narrowed != proposed)
            QItemSelectionModel::select(selectionOfRows(narrowed), ClearAndSelect | Rows);
    }
    if (--m_depth == 0)
        emit selectionDidSettle();
}

std::vector<int> TimelineSelectionModel::selectedRowList() const
{
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

void TimelineSelectionModel::selectRows(const std::vector<int>& rows)
{
    select(selectionOfRows(rows), ClearAndSelect | Rows);
}

QItemSelection TimelineSelectionModel::selectionOfRows(const std::vector<int>& rows) const
{
    QItemSelection selection;
    const int lastColumn = std::max(0, model()->columnCount() - 1);
    // Joins neighbours into one range, so 2, 3, 4, 7 gives 2 to 4 and 7; this needs ascending
    // rows.
    for (std::size_t first = 0; first < rows.size();) {
        std::size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] == rows[last] + 1)
            ++last;
        selection.select(model()->index(rows[first], 0), model()->index(rows[last], lastColumn));
        first = last + 1;
    }
    return selection;
}
