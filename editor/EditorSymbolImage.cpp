/*
 * Turns a symbol name into the path of an embedded SVG, which one function looks up and the other
 * draws.
 */
#include "editor/EditorSymbolImage.h"

#include "toolkit/ImageResource.h"

#include <QFile>

namespace {

QString symbolResourcePath(const QString& name)
{
    // The name goes in unchanged, dots included: "folder.fill" gives "folder.fill.svg".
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
    return tintedSvgPixmap(symbolResourcePath(name), size, tint.value_or(palette.color(QPalette::WindowText)),
                           devicePixelRatio);
}
