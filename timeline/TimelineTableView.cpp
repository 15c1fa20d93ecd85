#include "timeline/TimelineTableView.h"

#include <QContextMenuEvent>
#include <QMouseEvent>

TimelineTableView::TimelineTableView(QWidget* parent)
    : QTableView(parent)
{
    // Rows show what lies under the pointer (the junction's disclosure).
    viewport()->setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
}

void TimelineTableView::handlingInput(const std::function<void()>& handle)
{
    ++m_inputDepth;
    handle();
    --m_inputDepth;
}

void TimelineTableView::mousePressEvent(QMouseEvent* event)
{
    // A context click shows the menu for the clicked row without selecting it.
    if (event->button() == Qt::RightButton) {
        event->accept();
        return;
    }
    m_pressTaken = onMousePress && onMousePress(event);
    if (m_pressTaken) {
        event->accept();
        return;
    }
    handlingInput([&] { QTableView::mousePressEvent(event); });
}

void TimelineTableView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressTaken && event->buttons() != Qt::NoButton)
        return;
    handlingInput([&] { QTableView::mouseMoveEvent(event); });
}

void TimelineTableView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return;
    if (std::exchange(m_pressTaken, false)) {
        if (onMouseRelease)
            onMouseRelease(event);
        event->accept();
        return;
    }
    handlingInput([&] { QTableView::mouseReleaseEvent(event); });
}

void TimelineTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        return;
    // A double click on the disclosure toggles it twice, as two clicks would.
    if (onMousePress && onMousePress(event)) {
        m_pressTaken = true;
        return;
    }
    handlingInput([&] { QTableView::mouseDoubleClickEvent(event); });
}

void TimelineTableView::keyPressEvent(QKeyEvent* event)
{
    if (onKeyPress && onKeyPress(event)) {
        event->accept();
        return;
    }
    handlingInput([&] { QTableView::keyPressEvent(event); });
}

void TimelineTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = event->reason() == QContextMenuEvent::Mouse ? rowAt(event->pos().y()) : -1;
    if (onContextMenu)
        onContextMenu(row, event->globalPos());
    event->accept();
}
