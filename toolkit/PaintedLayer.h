#pragma once

#include <QColor>
#include <QRectF>

class QPainter;
class QPainterPath;

/// One rectangle of a painted layer tree: a fill, a border drawn inside the frame and rounded corners
/// limited to the masked ones. Stands in for a platform layer where there is no layer tree.
struct PaintedLayer {
    /// Corners that may be rounded. The values keep the platform's corner-mask bits, whose minimum-y
    /// corners are the bottom ones on screen.
    enum Corner {
        bottomLeftCorner = 1,
        bottomRightCorner = 2,
        topLeftCorner = 4,
        topRightCorner = 8,
        allCorners = 15,
    };

    QRectF frame;
    QColor backgroundColor; // invalid: no fill
    QColor borderColor;
    qreal borderWidth = 0;
    qreal cornerRadius = 0;
    int maskedCorners = allCorners;

    /// The frame's outline with the masked corners rounded, inset by `inset` points on every side.
    QPainterPath outline(qreal inset = 0) const;
    void paint(QPainter& painter) const;
};
