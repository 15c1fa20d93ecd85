#pragma once

#include "timeline/TimelineDragAndDrop.h"

#include <QTableView>

#include <functional>
#include <optional>
#include <vector>

class QMimeData;
class TimelineRowAnimation;

/// The timeline's table: selection changes made by the pointer or the keyboard pass through the timeline's
/// selection rules; selections set by the program are taken as they are. Clicks, keys and context clicks go first
/// to the timeline, which answers whether it handled them; a context click never changes the selection.
///
/// Rows are dragged from the pointer's press over a selected commit row to a gap between rows or onto a row; the
/// timeline decides what a drag carries, where a drop may land and what it does. The table proposes the place under
/// the pointer (the gap near a row's edge, else the row itself), asks again with the other kind when that is
/// refused, shows where the drop will land as a line (or an outline around the row) and drops there.
class TimelineTableView : public QTableView {
    Q_OBJECT
public:
    explicit TimelineTableView(QWidget* parent = nullptr);

    /// Whether the table is handling an input event, so that a selection change now is the user's proposal.
    bool isHandlingInput() const { return m_inputDepth > 0; }

    /// Asked first with every press and release of a pointer button, and with every key; true when handled.
    std::function<bool(QMouseEvent* event)> onMousePress;
    std::function<bool(QMouseEvent* event)> onMouseRelease;
    std::function<bool(QKeyEvent* event)> onKeyPress;
    /// A context click on the row (-1 outside the rows), at the global position.
    std::function<void(int row, const QPoint& globalPosition)> onContextMenu;

    using DropPosition = TimelineDragAndDrop::Position;
    /// The one kind of content the table takes drops of.
    QString dropType;
    /// The drag's content for the rows to be dragged (the selected rows the model lets drag, ascending); null when
    /// there is nothing to drag.
    std::function<QMimeData*(const std::vector<int>& rows)> onDragRows;
    /// Where a drop proposed at a position would land, or none when it is refused there.
    std::function<std::optional<DropPosition>(const QDropEvent& event, DropPosition proposed)> onValidateDrop;
    /// Performs the drop at the position validation settled on; answers whether it took the drop.
    std::function<bool(const QDropEvent& event, DropPosition position)> onAcceptDrop;

    /// Where the drop under way would land now, as the drop indicator shows it.
    std::optional<DropPosition> dropPosition() const { return m_dropPosition; }
    /// The place under a point of the viewport: the gap above a row near its top edge, the gap below it near its
    /// bottom edge, else the row itself; the gap below the last row under the rows.
    DropPosition proposedDropPosition(const QPoint& position) const;
    /// The drag's image: a label with the first dragged row's text and how many more rows travel with it.
    QPixmap dragImage(const std::vector<int>& rows) const;

    /// While it runs, the table paints every frame: rows leaving fade where they stood, and rows whose new place
    /// is out of view are still drawn on their way there (the delegate draws each row where it is now).
    void setRowAnimation(TimelineRowAnimation* animation);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    /// Home and End go to the first and last row, as in a list, not along the row as in a table.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void handlingInput(const std::function<void()>& handle);
    void updateDropPosition(QDragMoveEvent* event);
    void setDropPosition(std::optional<DropPosition> position);
    QRect dropIndicatorRect(const DropPosition& position) const;

    int m_inputDepth = 0;
    // A press the timeline took: its move and release are not the table's either.
    bool m_pressTaken = false;
    std::optional<DropPosition> m_dropPosition;
    TimelineRowAnimation* m_rowAnimation = nullptr;
};
