#include "toolkit/ImageResource.h"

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
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QImage image(size * devicePixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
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
    if (!QFile::exists(resourcePath(name)))
        return {};
    return render(name, size, devicePixelRatio);
}
