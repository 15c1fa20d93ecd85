/*
 * Checks which rows of a table a menu command applies to. A clicked row outside the selection
 * becomes the only target if the table has a menu; otherwise the target is the selected rows in
 * ascending order. The parameterised test passes the clicked row directly and varies the selection
 * and the context-menu policy. The last test takes the row from a context-menu event, through a
 * table subclass that records the result.
 */
#include "toolkit/RowsTargetedByAction.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QTest>
#include <QItemSelectionModel>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

namespace {

// `custom`, `defaultPolicy` and `actions` count as having a menu, so a click can replace the
// selection as the target. With `none`, `prevented` and `emptyActions` the clicked row is ignored.
enum class Menu { none, prevented, defaultPolicy, custom, actions, emptyActions };

struct TargetCase {
    const char* name;
    Menu menu;
    // -1 stands for no clicked row.
    int clickedRow;
    // Rows are selected in this order, which need not be ascending: 3, 2, 0 is expected back as 0,
    // 2, 3.
    QList<int> selection;
    QList<int> expected;
};

void PrintTo(const TargetCase& c, std::ostream* stream) { *stream << c.name; }

class RowsTargetedByAction : public testing::TestWithParam<TargetCase> { };

TEST_P(RowsTargetedByAction, PicksTheClickedRowOnlyOutsideTheSelectionOfATableWithAMenu)
{
    const TargetCase& c = GetParam();
    QStandardItemModel model(6, 2);
    QTableView table;
    table.setModel(&model);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    switch (c.menu) {
    case Menu::none:
        table.setContextMenuPolicy(Qt::NoContextMenu);
        break;
    case Menu::prevented:
        table.setContextMenuPolicy(Qt::PreventContextMenu);
        break;
    // A new table keeps Qt's default policy, under which the widget's own `contextMenuEvent` is
    // called.
    case Menu::defaultPolicy:
        break;
    case Menu::custom:
        table.setContextMenuPolicy(Qt::CustomContextMenu);
        break;
    case Menu::actions:
        table.setContextMenuPolicy(Qt::ActionsContextMenu);
        // Adding an action to a widget does not pass on ownership, so the table is also made its
        // parent.
        table.addAction(new QAction("Copy", &table));
        break;
    case Menu::emptyActions:
        // The same policy as above but with no action to show: the policy alone does not make a
        // menu.
        table.setContextMenuPolicy(Qt::ActionsContextMenu);
        break;
    }
    // `Select` without a clear adds each row to those already selected, and `Rows` extends the one
    // index to both columns.
    for (int row : c.selection)
        table.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    EXPECT_EQ(rowsTargetedByAction(table, c.clickedRow), c.expected);
}

INSTANTIATE_TEST_SUITE_P(All, RowsTargetedByAction,
    testing::Values(
        TargetCase { "ClickedOutsideSelection", Menu::custom, 4, { 1, 2 }, { 4 } },
        TargetCase { "ClickedInsideSelection", Menu::custom, 2, { 3, 2, 0 }, { 0, 2, 3 } },
        TargetCase { "NoClickedRow", Menu::custom, -1, { 5, 1 }, { 1, 5 } },
        TargetCase { "ClickedWithNothingSelected", Menu::custom, 3, {}, { 3 } },
        TargetCase { "NothingClickedNothingSelected", Menu::custom, -1, {}, {} },
        TargetCase { "ActionsMenuClickedOutsideSelection", Menu::actions, 0, { 5 }, { 0 } },
        TargetCase { "DefaultPolicyClickedOutsideSelection", Menu::defaultPolicy, 4, { 1, 2 }, { 4 } },
        TargetCase { "DefaultPolicyClickedInsideSelection", Menu::defaultPolicy, 2, { 1, 2 }, { 1, 2 } },
        TargetCase { "NoMenuClickedOutsideSelection", Menu::none, 4, { 1, 2 }, { 1, 2 } },
        TargetCase { "PreventedMenuClickedOutsideSelection", Menu::prevented, 4, { 1, 2 }, { 1, 2 } },
        TargetCase { "EmptyActionsMenuClickedOutsideSelection", Menu::emptyActions, 4, { 1 }, { 1 } }),
    [](const auto& info) { return std::string(info.param.name); });

/// A table that shows its menu from its own context-menu event, as the timeline does.
class TableWithOwnMenu : public QTableView {
public:
    // Stays empty until the event handler runs, so an event that never arrived would fail the
    // comparison with row 4.
    QList<int> targeted;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        // The event's position is in viewport coordinates, which is what `rowAt` expects. Below
        // the last row it gives -1, the value for no clicked row.
        targeted = rowsTargetedByAction(*this, rowAt(event->pos().y()));
        event->accept();
    }
};

TEST(RowsTargetedByActionOfARightClick, TheClickedRowOutsideTheSelectionIsTheTarget)
{
    QStandardItemModel model(6, 2);
    TableWithOwnMenu table;
    table.setModel(&model);
    table.setSelectionBehavior(QAbstractItemView::SelectRows);
    table.setSelectionMode(QAbstractItemView::ExtendedSelection);
    table.resize(300, 300);
    table.show();
    // The table must be laid out before a row's rectangle can be used as the place to click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    table.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table.selectionModel()->select(model.index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    const QRect row4 = table.visualRect(model.index(4, 0));
    QContextMenuEvent click(QContextMenuEvent::Mouse, row4.center(), table.viewport()->mapToGlobal(row4.center()));
    // Sent to the viewport, where a real right-click lands; the scroll area passes it on to the
    // table's handler. `sendEvent` returns only after the handling, so the result can be read at
    // once.
    QApplication::sendEvent(table.viewport(), &click);

    EXPECT_EQ(table.targeted, QList<int>({ 4 }));
}

} // namespace
