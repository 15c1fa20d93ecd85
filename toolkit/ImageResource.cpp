/*
 * Draws SVG resources into images and pixmaps at a given size and pixel ratio, optionally
 * recoloured. The descriptor's overloads narrow down step by step: no palette becomes the
 * application's palette, a palette becomes one colour, and the tinting step renders the SVG and
 * recolours templates only. Loading by plain name skips the tint, and the free pixmap function
 * takes a full resource path and keeps proportions.
 */
#include "toolkit/ImageResource.h"

#include <algorithm>

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QString resourcePath(const QString& name)
{
    return QStringLiteral(":/quilvo/images/%1.svg").arg(name);
}

QImage render(const QString& name, QSize size, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resourcePath(name));
    // An unreadable SVG or an empty size gives a null image, which callers must expect.
    if (!renderer.isValid() || size.isEmpty())
        return {};
    // The buffer is counted in physical pixels, the painting in device-independent ones: 16×16 at
    // ratio 2 makes 32×32 pixels, yet the painter still draws into 16×16. The ratio must be set
    // before the painter is opened.
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new image holds undefined pixels, and tinting relies on zero alpha outside the shape.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return image;
}

} // namespace

ImageResource::ImageResource(QString name, bool isTemplate)
    : m_name(std::move(name))
    , m_isTemplate(isTemplate)
{
}

QImage ImageResource::image(QSize size, qreal devicePixelRatio) const
{
    return image(size, devicePixelRatio, QGuiApplication::palette());
}

QImage ImageResource::image(QSize size, qreal devicePixelRatio, const QPalette& palette) const
{
    // The active group is used whatever the widget's state, so a disabled widget's palette gives
    // the same colour as an enabled one's.
    return tintedImage(size, devicePixelRatio, palette.color(QPalette::Active, QPalette::WindowText));
}

QImage ImageResource::tintedImage(QSize size, qreal devicePixelRatio, const QColor& tint) const
{
    QImage image = render(m_name, size, devicePixelRatio);
    if (!m_isTemplate || image.isNull())
        return image;
    // The shape's coverage stays; its colour becomes the tint.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), tint);
    return image;
}

const ImageResource& ImageResource::appIconPauseOverlay()
{
    // Built on the first call and kept, so the address that all() hands out stays valid.
    static const ImageResource resource(QStringLiteral("AppIconPauseOverlay"), false);
    return resource;
}

const ImageResource& ImageResource::asteriskSquareFill()
{
    static const ImageResource resource(QStringLiteral("asterisk.square.fill"), true);
    return resource;
}

const ImageResource& ImageResource::characterCursorIbeamSquareFill()
{
    static const ImageResource resource(QStringLiteral("character.cursor.ibeam.square.fill"), true);
    return resource;
}

const ImageResource& ImageResource::textSlash()
{
    static const ImageResource resource(QStringLiteral("text.slash"), true);
    return resource;
}

QList<const ImageResource*> ImageResource::all()
{
    return {&appIconPauseOverlay(), &asteriskSquareFill(), &characterCursorIbeamSquareFill(), &textSlash()};
}

QImage ImageResource::loadNamed(const QString& name, QSize size, qreal devicePixelRatio)
{
    // A missing name ends here before a renderer tries to load it; a file that exists but is no
    // SVG still gives a null image from render.
    if (!QFile::exists(resourcePath(name)))
        return {};
    return render(name, size, devicePixelRatio);
}

QPixmap tintedSvgPixmap(const QString& resourcePath, int size, const QColor& tint, qreal devicePixelRatio)
{
    QSvgRenderer renderer(resourcePath);
    if (!renderer.isValid())
        return {};
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QSizeF natural = renderer.defaultSize();
    // Keep the symbol's proportions inside the square.
    const qreal scale = natural.isEmpty() ? 1.0 : std::min(size / natural.width(), size / natural.height());
    // For size 16 and a natural size of 32×16, the scale is min(0.5, 1) = 0.5, so 16×8 is drawn at
    // (0, 4). An SVG without a natural size fills the square.
    const QSizeF drawn = natural.isEmpty() ? QSizeF(size, size) : natural * scale;
    renderer.render(&painter, QRectF(QPointF((size - drawn.width()) / 2, (size - drawn.height()) / 2), drawn));
    // The symbols are shapes; the colour comes from the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, size, size), tint);
    return pixmap;
}
