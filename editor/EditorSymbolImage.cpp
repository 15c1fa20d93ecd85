#include "editor/EditorSymbolImage.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QString symbolResourcePath(const QString& name)
{
    return QStringLiteral(":/quilvo/editor/images/") + name + QStringLiteral(".svg");
}

} // namespace

bool hasSymbolImage(const QString& name)
{
    return QFile::exists(symbolResourcePath(name));
}

QPixmap symbolPixmap(const QString& name, int size, const std::optional<QColor>& tint, const QPalette& palette,
                     qreal devicePixelRatio)
{
    QSvgRenderer renderer(symbolResourcePath(name));
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // The symbols are shapes; the colour comes from the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), tint.value_or(palette.color(QPalette::WindowText)));
    return pixmap;
}
