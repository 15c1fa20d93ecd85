/*
 * Draws one slanted line per stripe on a grid anchored to the phase, not to the rectangle, and
 * restores the painter's state afterwards.
 */
#include "hunkview/DiagonalHatch.h"

#include <QPainter>

#include <cmath>

void strokeDiagonalHatch(QPainter& painter, const QColor& color, const QRectF& rect, qreal lineWidth, qreal spacing,
                         qreal phase)
{
    Q_ASSERT(lineWidth + spacing > 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // Measured along the vertical, so that neighbouring stripes are `spacing` apart between their edges.
    const qreal step = (spacing + lineWidth) / 0.7071067811865476;
    // Rounding down starts at or above the top edge: top 25, phase 0 and step 10 give a first y of
    // 20.
    const qreal first = std::floor((rect.top() + phase) / step);
    // Equal to the line's horizontal run, hence 45 degrees; the extra width puts the flat ends
    // outside the rectangle.
    const qreal rise = rect.width() + 2 * lineWidth;
    for (int k = 0;; ++k) {
        const qreal y = (first + k) * step - phase;
        if (y - rise >= rect.bottom() + step)
            break;
        painter.drawLine(QPointF(rect.left() - lineWidth, y), QPointF(rect.right() + lineWidth, y - rise));
    }
    painter.restore();
}
