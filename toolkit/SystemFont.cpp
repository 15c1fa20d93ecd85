/*
 * Scales a copy of the application font to 11/13, so 13 points become 11.
 */
#include "toolkit/SystemFont.h"

#include <QApplication>

QFont smallSystemFont()
{
    QFont font = QApplication::font();
    // pointSizeF() is -1 for a font sized in pixels; 10 points then stand in.
    const qreal size = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    font.setPointSizeF(size * 11.0 / 13.0);
    return font;
}
