#include "timeline/TimelineTableView.h"

#include "timeline/TimelineRowAnimation.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace {

// The vertical scroll bar's thumb is never shorter than this, so that it stays in sight on a long history.
constexpr int leastScrollThumbLength = 40;

/// The application's style, with a scroll bar thumb that keeps a least length however long the history is.
class LeastThumbStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_ScrollBarSliderMin ? std::max(value, leastScrollThumbLength) : value;
    }
};

// The drag image names the first dragged commit in at most this width, and sits this far from the pointer.
constexpr int dragImageTextWidth = 260;
constexpr int dragImageOffset = 14;

} // namespace

TimelineTableView::TimelineTableView(QWidget* parent)
    : QTableView(parent)
{
    // Rows show what lies under the pointer (the junction's disclosure).
    viewport()->setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    // The table draws its own drop indicator: a line for a gap, an outline for a row.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Owned by the table, whose scroll bars go before it.
    auto* thumbStyle = new LeastThumbStyle;
    thumbStyle->setParent(this);
    verticalScrollBar()->setStyle(thumbStyle);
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

QModelIndex TimelineTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // The table has one column, so its own Home and End, which stay in the row without Ctrl, would go nowhere.
    if (cursorAction == MoveHome || cursorAction == MoveEnd)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(cursorAction, modifiers);
}

void TimelineTableView::contextMenuEvent(QContextMenuEvent* event)
{
    const int row = event->reason() == QContextMenuEvent::Mouse ? rowAt(event->pos().y()) : -1;
    if (onContextMenu)
        onContextMenu(row, event->globalPos());
    event->accept();
}

// ---- Dragging rows ----

void TimelineTableView::startDrag(Qt::DropActions)
{
    if (!onDragRows || !selectionModel())
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows()) {
        if (index.flags().testFlag(Qt::ItemIsDragEnabled))
            rows.push_back(index.row());
    }
    std::sort(rows.begin(), rows.end());
    QMimeData* mimeData = onDragRows(rows);
    if (!mimeData)
        return;
    // Owned by the drag system once it runs; the mime data is the drag's.
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData);
    const QPixmap image = dragImage(rows);
    if (!image.isNull()) {
        drag->setPixmap(image);
        // Beside the pointer, so that the drop indicator under it stays in sight.
        drag->setHotSpot(QPoint(-dragImageOffset, -dragImageOffset));
    }
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    setDropPosition(std::nullopt);
}

QPixmap TimelineTableView::dragImage(const std::vector<int>& rows) const
{
    if (rows.empty())
        return {};
    const QFontMetrics metrics(font());
    const QString summary = metrics.elidedText(model()->index(rows.front(), 0).data(Qt::DisplayRole).toString(),
                                               Qt::ElideRight, dragImageTextWidth);
    const QString more = rows.size() > 1 ? QStringLiteral("+%1").arg(rows.size() - 1) : QString();
    QFont badgeFont = font();
    badgeFont.setBold(true);
    const QFontMetrics badgeMetrics(badgeFont);
    constexpr int padding = 8;
    const int badgeWidth = more.isEmpty() ? 0 : badgeMetrics.horizontalAdvance(more) + 2 * padding;
    const QSize size(padding + metrics.horizontalAdvance(summary) + padding + (badgeWidth > 0 ? badgeWidth + padding : 0),
                     metrics.height() + 2 * 6);

    const qreal ratio = devicePixelRatioF();
    QPixmap image(size * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Base));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6, 6);
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(QRect(padding, 0, size.width(), size.height()), Qt::AlignLeft | Qt::AlignVCenter, summary);
    if (badgeWidth > 0) {
        const QRectF badge(size.width() - padding - badgeWidth, 4, badgeWidth, size.height() - 8);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Highlight));
        painter.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.setFont(badgeFont);
        painter.drawText(badge, Qt::AlignCenter, more);
    }
    return image;
}

// ---- Dropping ----

TimelineTableView::DropPosition TimelineTableView::proposedDropPosition(const QPoint& position) const
{
    const int row = rowAt(position.y());
    if (row < 0)
        return DropPosition::above(position.y() < 0 ? 0 : model()->rowCount());
    const QRect rect = visualRect(model()->index(row, 0));
    const int edge = rect.height() / 4;
    if (position.y() < rect.top() + edge)
        return DropPosition::above(row);
    if (position.y() > rect.bottom() - edge)
        return DropPosition::above(row + 1);
    return DropPosition::on(row);
}

void TimelineTableView::dragEnterEvent(QDragEnterEvent* event)
{
    // Only what the timeline can read comes in at all; where it may land is decided by each move.
    if (!onValidateDrop || dropType.isEmpty() || !event->mimeData() || !event->mimeData()->hasFormat(dropType)) {
        event->ignore();
        return;
    }
    updateDropPosition(event);
    event->accept();
}

void TimelineTableView::dragMoveEvent(QDragMoveEvent* event)
{
    updateDropPosition(event);
    if (m_dropPosition) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    const QRect inner = viewport()->rect().adjusted(0, autoScrollMargin(), 0, -autoScrollMargin());
    if (hasAutoScroll() && !inner.contains(event->position().toPoint()))
        startAutoScroll();
}

void TimelineTableView::updateDropPosition(QDragMoveEvent* event)
{
    if (!onValidateDrop) {
        setDropPosition(std::nullopt);
        return;
    }
    const QPoint position = event->position().toPoint();
    const DropPosition proposed = proposedDropPosition(position);
    std::optional<DropPosition> validated = onValidateDrop(*event, proposed);
    if (!validated) {
        // The other kind of drop at the same place: the gap nearest the pointer, or the row under it.
        const int row = rowAt(position.y());
        if (proposed.operation == DropPosition::Operation::on) {
            const QRect rect = visualRect(model()->index(row, 0));
            validated = onValidateDrop(*event, DropPosition::above(position.y() < rect.center().y() ? row : row + 1));
        } else if (row >= 0) {
            validated = onValidateDrop(*event, DropPosition::on(row));
        }
    }
    setDropPosition(validated);
}

void TimelineTableView::dragLeaveEvent(QDragLeaveEvent* event)
{
    setDropPosition(std::nullopt);
    stopAutoScroll();
    event->accept();
}

void TimelineTableView::dropEvent(QDropEvent* event)
{
    // The drop lands where the last move was validated; a refused place takes nothing.
    const std::optional<DropPosition> position = std::exchange(m_dropPosition, std::nullopt);
    viewport()->update();
    stopAutoScroll();
    if (position && onAcceptDrop && onAcceptDrop(*event, *position)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TimelineTableView::setDropPosition(std::optional<DropPosition> position)
{
    if (m_dropPosition == position)
        return;
    m_dropPosition = position;
    viewport()->update();
}

QRect TimelineTableView::dropIndicatorRect(const DropPosition& position) const
{
    const int rowCount = model()->rowCount();
    if (position.operation == DropPosition::Operation::on)
        return visualRect(model()->index(position.row, 0)).adjusted(2, 1, -2, -1);
    const int y = position.row < rowCount ? visualRect(model()->index(position.row, 0)).top()
                                          : visualRect(model()->index(rowCount - 1, 0)).bottom() + 1;
    return QRect(0, y - 1, viewport()->width(), 2);
}

void TimelineTableView::setRowAnimation(TimelineRowAnimation* animation)
{
    m_rowAnimation = animation;
    connect(animation, &TimelineRowAnimation::frameChanged, viewport(), qOverload<>(&QWidget::update));
}

void TimelineTableView::paintEvent(QPaintEvent* event)
{
    if (m_rowAnimation && !m_rowAnimation->leaving().empty()) {
        // Beneath the rows, which slide over the place of those that left.
        QPainter painter(viewport());
        painter.setOpacity(m_rowAnimation->leavingOpacity());
        for (const TimelineRowAnimation::Leaving& leaving : m_rowAnimation->leaving())
            painter.drawPixmap(leaving.rect.topLeft(), leaving.picture);
    }
    QTableView::paintEvent(event);
    if (m_rowAnimation && !m_rowAnimation->rows().empty()) {
        // The table paints only the rows whose place is in view; those travelling there from out of view, or
        // out of view from there, are painted here.
        QPainter painter(viewport());
        const QRect area = viewport()->rect();
        for (const auto& [row, start] : m_rowAnimation->rows()) {
            const QModelIndex index = model()->index(row, 0);
            const QRect place = visualRect(index);
            if (!index.isValid() || place.intersects(area)
                || !place.translated(0, m_rowAnimation->offset(row)).intersects(area))
                continue;
            QStyleOptionViewItem option;
            initViewItemOption(&option);
            option.rect = place;
            if (selectionModel() && selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            itemDelegate()->paint(&painter, option, index);
        }
    }
    if (!m_dropPosition || model()->rowCount() == 0)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = palette().color(QPalette::Highlight);
    const QRect rect = dropIndicatorRect(*m_dropPosition);
    if (m_dropPosition->operation == DropPosition::Operation::on) {
        painter.setPen(QPen(accent, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect), 5, 5);
        return;
    }
    // A line across the gap that begins with a small ring, so that it reads as a place and not as a separator.
    const qreal y = rect.center().y() + 0.5;
    constexpr qreal ringRadius = 3.5;
    const qreal left = 6 + ringRadius;
    painter.setPen(QPen(accent, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(left + ringRadius, y), QPointF(viewport()->width() - 6, y));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(left, y), ringRadius, ringRadius);
}
