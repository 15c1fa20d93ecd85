#pragma once

#include <QColor>
#include <QRectF>

class QPainter;

/// Strokes parallel 45-degree stripes over a rectangle, rising to the right. Every stripe's left end lies at a
/// height y for which y + phase is a whole multiple of the stripe step, so rectangles drawn with phases that
/// place them in one coordinate space continue one pattern. `lineWidth + spacing` must be positive.
void strokeDiagonalHatch(QPainter& painter, const QColor& color, const QRectF& rect, qreal lineWidth, qreal spacing,
                         qreal phase);
