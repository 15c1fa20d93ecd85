#pragma once

#include "toolkit/PaintedLayer.h"
#include "toolkit/SequenceBoundaries.h"

/// A border whose top and bottom lines can be pushed 5 points outside the layer's bounds, so that they
/// vanish where the layer abuts a neighbour. Only sheets make border layers.
class BorderLayer {
public:
    /// How far an edge without border is pushed past the bounds.
    static constexpr qreal pushedEdgeOffset = 5;

    static BorderLayer make(SequenceBoundaries verticalEdgesWithBorders, const QColor& borderColor, qreal borderWidth);

    PaintedLayer actualBorderLayer;
    SequenceBoundaries verticalEdgesWithBorders;

    QRectF bounds() const { return m_bounds; }
    /// Moves the layer and lays out its border at once.
    void setBounds(const QRectF& bounds);
    void layoutSublayers();

    /// Paints the border; nothing outside the bounds, so a pushed edge does not show.
    void paint(QPainter& painter) const;

private:
    QRectF m_bounds;
};
