#pragma once

#include <QList>

class QAbstractItemView;

/// The rows that a context-menu or key action of `table` applies to: the clicked row alone when the table has
/// a context menu and the row was clicked outside the selection, otherwise the selected rows in ascending
/// order. `clickedRow` is the row under the click that opened the menu, -1 when there was none.
/// A table has a context menu unless its policy shows none (no menu, menus prevented, or an empty list of
/// actions): under the default policy the table shows one from its own context-menu event.
QList<int> rowsTargetedByAction(const QAbstractItemView& table, int clickedRow);
