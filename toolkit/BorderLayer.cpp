/*
 * Lays out a border frame that reaches past the bounds at each edge without a border, then clips
 * the painting to the bounds so that the pushed line is cut off.
 */
#include "toolkit/BorderLayer.h"

#include <QPainter>

BorderLayer BorderLayer::make(SequenceBoundaries verticalEdgesWithBorders, const QColor& borderColor, qreal borderWidth)
{
    BorderLayer layer;
    layer.actualBorderLayer.borderWidth = borderWidth;
    layer.actualBorderLayer.borderColor = borderColor;
    layer.verticalEdgesWithBorders = verticalEdgesWithBorders;
    // The fields were set directly, so the frame must be laid out here.
    layer.layoutSublayers();
    return layer;
}

void BorderLayer::setBounds(const QRectF& bounds)
{
    m_bounds = bounds;
    layoutSublayers();
}

void BorderLayer::layoutSublayers()
{
    // Screen coordinates grow downwards: the start edge is the top one.
    const qreal top = verticalEdgesWithBorders.contains(SequenceBoundaries::start) ? m_bounds.top() : m_bounds.top() - pushedEdgeOffset;
    // With bounds from 0 to 20 and only the start edge bordered, top stays 0 and bottom becomes
    // 25.
    const qreal bottom = verticalEdgesWithBorders.contains(SequenceBoundaries::end) ? m_bounds.bottom() : m_bounds.bottom() + pushedEdgeOffset;
    actualBorderLayer.frame = QRectF(m_bounds.left(), top, m_bounds.width(), bottom - top);
}

void BorderLayer::paint(QPainter& painter) const
{
    if (m_bounds.isEmpty())
        return;
    painter.save();
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(m_bounds, Qt::IntersectClip);
    actualBorderLayer.paint(painter);
    painter.restore();
}
