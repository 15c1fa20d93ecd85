/*
 * Turns a named symbol image into an icon of one colour, and gives access to the accent colour; a
 * name that yields no image gives an empty icon.
 */
#include "window/SymbolImages.h"

#include "toolkit/ColorResource.h"
#include "toolkit/ImageResource.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

QIcon symbolIcon(const QString& name, const std::optional<QColor>& tint, int pointSize)
{
    const qreal ratio = 2.0;
    QImage image = ImageResource::loadNamed(name, QSize(pointSize, pointSize), ratio);
    if (image.isNull())
        return {};
    // Symbols are shapes: their coverage stays and takes the colour.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, pointSize, pointSize), tint.value_or(QGuiApplication::palette().color(QPalette::Text)));
    // The painter has to let go of the image before it is converted.
    painter.end();
    return QIcon(QPixmap::fromImage(image));
}

QColor accentColor()
{
    return ColorResource::accentColor().color();
}
