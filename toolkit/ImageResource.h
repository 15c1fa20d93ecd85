#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPalette>
#include <QSize>
#include <QString>

/// A named image of the application, drawn from an SVG resource. Each descriptor is made once, on first use,
/// and lives for the whole process.
///
/// Symbol images are templates: their shape is drawn in one colour chosen when drawing (the palette's text
/// colour unless a tint is given), so they follow light and dark palettes like text does.
class ImageResource {
public:
    const QString& name() const { return m_name; }
    bool isTemplate() const { return m_isTemplate; }

    /// The image at a size in device-independent pixels, for the application's current palette.
    QImage image(QSize size, qreal devicePixelRatio = 1.0) const;
    /// The image for a widget's palette; templates take the palette's text colour.
    QImage image(QSize size, qreal devicePixelRatio, const QPalette& palette) const;
    /// The image with its template shape drawn in the given colour (non-templates ignore the tint).
    QImage tintedImage(QSize size, qreal devicePixelRatio, const QColor& tint) const;

    static const ImageResource& appIconPauseOverlay();            // "AppIconPauseOverlay"
    static const ImageResource& asteriskSquareFill();             // "asterisk.square.fill"
    static const ImageResource& characterCursorIbeamSquareFill(); // "character.cursor.ibeam.square.fill"
    static const ImageResource& textSlash();                      // "text.slash"

    /// Every image reached through a descriptor, in the order above.
    static QList<const ImageResource*> all();

    /// An image loaded by its plain name from the application's resources ("ContrastingCheckboxOverlay",
    /// "MicroBreakpoint"); a null image when there is none of that name.
    static QImage loadNamed(const QString& name, QSize size, qreal devicePixelRatio = 1.0);

private:
    ImageResource(QString name, bool isTemplate);

    QString m_name;
    bool m_isTemplate;
};

/// The SVG at the resource path as a square pixmap of `size` device-independent pixels, its shape kept in proportion
/// and centred, drawn in the tint; a null pixmap when the resource is no SVG.
QPixmap tintedSvgPixmap(const QString& resourcePath, int size, const QColor& tint, qreal devicePixelRatio);
