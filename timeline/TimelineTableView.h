#pragma once

#include <QTableView>

#include <functional>

/// The timeline's table: selection changes made by the pointer or the keyboard pass through the timeline's
/// selection rules; selections set by the program are taken as they are. Clicks, keys and context clicks go first
/// to the timeline, which answers whether it handled them; a context click never changes the selection.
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

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void handlingInput(const std::function<void()>& handle);

    int m_inputDepth = 0;
    // A press the timeline took: its move and release are not the table's either.
    bool m_pressTaken = false;
};
