/*
 * Draws one rectangle with a fill and an inner border, both built from the same rounded outline.
 * The paint step asks for the outline at the frame's edge to fill it, then again inset by the
 * border width, and colours only the area between the two. The layer's fields are read and never
 * changed, and the painter's state is restored at the end.
 */
#include "toolkit/PaintedLayer.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QPainterPath PaintedLayer::outline(qreal inset) const
{
    const QRectF rect = frame.adjusted(inset, inset, -inset, -inset);
    QPainterPath path;
    // An inset of at least half the width or height leaves nothing, so the result is an empty
    // path. Returning here also keeps the upper limit of the clamp below positive.
    if (rect.isEmpty())
        return path;
    // Shrinking the radius with the inset keeps both curves concentric: radius 8 with inset 2
    // gives 6. The limit of half the shorter side stops neighbouring arcs from overlapping.
    const qreal radius = std::clamp(cornerRadius - inset, 0.0, std::min(rect.width(), rect.height()) / 2);
    const auto rounded = [&](Corner corner) { return radius > 0 && (maskedCorners & corner) ? radius : 0.0; };
    const qreal topLeft = rounded(topLeftCorner), topRight = rounded(topRightCorner);
    const qreal bottomRight = rounded(bottomRightCorner), bottomLeft = rounded(bottomLeftCorner);

    path.moveTo(rect.left() + topLeft, rect.top());
    path.lineTo(rect.right() - topRight, rect.top());
    // Arc angles are in degrees counter-clockwise from three o'clock, so each -90 sweep turns
    // clockwise, the direction in which the path runs.
    if (topRight > 0)
        path.arcTo(rect.right() - 2 * topRight, rect.top(), 2 * topRight, 2 * topRight, 90, -90);
    path.lineTo(rect.right(), rect.bottom() - bottomRight);
    if (bottomRight > 0)
        path.arcTo(rect.right() - 2 * bottomRight, rect.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight, 0, -90);
    path.lineTo(rect.left() + bottomLeft, rect.bottom());
    if (bottomLeft > 0)
        path.arcTo(rect.left(), rect.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft, 270, -90);
    path.lineTo(rect.left(), rect.top() + topLeft);
    if (topLeft > 0)
        path.arcTo(rect.left(), rect.top(), 2 * topLeft, 2 * topLeft, 180, -90);
    path.closeSubpath();
    return path;
}

void PaintedLayer::paint(QPainter& painter) const
{
    if (frame.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPainterPath outer = outline();
    if (backgroundColor.isValid() && backgroundColor.alpha() > 0)
        painter.fillPath(outer, backgroundColor);
    if (borderWidth > 0 && borderColor.isValid() && borderColor.alpha() > 0) {
        // Like a layer's border, the ring lies inside the frame and follows its corners.
        QPainterPath ring = outer;
        ring.addPath(outline(borderWidth));
        // Odd-even filling leaves out the area covered by both outlines. When the border is too
        // wide for an inner outline, the whole frame takes the border colour.
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, borderColor);
    }
    painter.restore();
}
