#include "timeline/TimelineTableView.h"

TimelineTableView::TimelineTableView(QWidget* parent)
    : QTableView(parent)
{
}

void TimelineTableView::handlingInput(const std::function<void()>& handle)
{
    ++m_inputDepth;
    handle();
    --m_inputDepth;
}

void TimelineTableView::mousePressEvent(QMouseEvent* event)
{
    handlingInput([&] { QTableView::mousePressEvent(event); });
}

void TimelineTableView::mouseMoveEvent(QMouseEvent* event)
{
    handlingInput([&] { QTableView::mouseMoveEvent(event); });
}

void TimelineTableView::mouseReleaseEvent(QMouseEvent* event)
{
    handlingInput([&] { QTableView::mouseReleaseEvent(event); });
}

void TimelineTableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    handlingInput([&] { QTableView::mouseDoubleClickEvent(event); });
}

void TimelineTableView::keyPressEvent(QKeyEvent* event)
{
    handlingInput([&] { QTableView::keyPressEvent(event); });
}
