/*
 * Decides which rows an action works on by weighing the clicked row against the view's selection.
 * The selection is first reduced to a sorted list of distinct top-level rows, which the final
 * check then searches.
 */
#include "toolkit/RowsTargetedByAction.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

#include <algorithm>

namespace {

bool hasContextMenu(const QAbstractItemView& table)
{
    switch (table.contextMenuPolicy()) {
    case Qt::NoContextMenu:
    case Qt::PreventContextMenu:
        return false;
    case Qt::ActionsContextMenu:
        return !table.actions().isEmpty();
    case Qt::DefaultContextMenu:
    case Qt::CustomContextMenu:
        // A table under the default policy shows its menu from its own context-menu event.
        return true;
    }
    return false;
}

QList<int> selectedRows(const QAbstractItemView& table)
{
    QList<int> rows;
    // Without a selection model the list stays empty.
    if (const QItemSelectionModel* selection = table.selectionModel()) {
        // A row selected across three columns yields three indexes, hence the removal of
        // duplicates below. Rows of nested items are skipped because their numbers count within
        // another parent.
        for (const QModelIndex& index : selection->selectedIndexes())
            if (!index.parent().isValid())
                rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace

QList<int> rowsTargetedByAction(const QAbstractItemView& table, int clickedRow)
{
    QList<int> selected = selectedRows(table);
    // The binary search relies on the ascending order. With rows 1 and 3 selected, a click on 5
    // gives only 5, while a click on 3 gives 1 and 3.
    if (hasContextMenu(table) && clickedRow >= 0 && !std::binary_search(selected.begin(), selected.end(), clickedRow))
        return { clickedRow };
    return selected;
}
