/*
 * Draws the small badge for a file's kind of change and formats a file's path as rich text with
 * its folder part tinted.
 */
#include "editor/EditorFileCellParts.h"

#include <QPainter>

namespace {

QColor systemColor(const QString& name)
{
    if (name == QLatin1String("systemGreen"))
        return QColor(52, 199, 89);
    if (name == QLatin1String("systemRed"))
        return QColor(255, 59, 48);
    if (name == QLatin1String("systemOrange"))
        return QColor(255, 149, 0);
    // Blue serves every tint name not matched above.
    return QColor(0, 122, 255);
}

/// The glyph drawn on a change badge, after the symbol the image name stands for.
QString badgeGlyph(const QString& imageName)
{
    if (imageName.startsWith(QLatin1String("plus")))
        return QStringLiteral("+");
    if (imageName.startsWith(QLatin1String("minus")))
        return QStringLiteral("\u2212");
    if (imageName.startsWith(QLatin1String("arrow")))
        return QStringLiteral("\u2192");
    if (imageName.startsWith(QLatin1String("character")))
        return QStringLiteral("I");
    return QStringLiteral("*");
}

} // namespace

QPixmap changeBadgePixmap(const StatusIconAndTint& badge, int size, qreal devicePixelRatio)
{
    // Allocated in device pixels but painted in logical ones: size 16 at ratio 2 gives 32 by 32
    // pixels, while the code below still draws within 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(systemColor(badge.tintName));
    painter.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 3, 3);
    QFont font = painter.font();
    font.setBold(true);
    // Leaves a margin around the glyph, 13 pixels high in a badge of 16. `size` must exceed 3, as
    // a font's pixel size has to be positive.
    font.setPixelSize(size - 3);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, badgeGlyph(badge.imageName));
    return pixmap;
}

QString relativePathMarkup(const AttributedText& path, const QColor& secondary)
{
    // The first format's length marks the folder part: with 4, "src/main.cpp" splits into "src/"
    // and "main.cpp". Splitting comes before escaping, which lengthens the text.
    const qsizetype folderLength = path.formats.isEmpty() ? 0 : path.formats.first().length;
    return QStringLiteral("<span style=\"color:%1\">%2</span>%3")
        .arg(secondary.name(QColor::HexArgb), path.text.left(folderLength).toHtmlEscaped(),
             path.text.mid(folderLength).toHtmlEscaped());
}
