/*
 * Draws the parts that timeline cells have in common: separator, chips, tinted symbols, and the
 * fonts and colours derived from the row's own. The helpers keep no state beyond the separator
 * flag; what they need comes from the arguments and the painter. Symbols are SVG resources found
 * by name, and paintSymbol gets its pixmap through symbol.
 */
#include "timeline/QuilvoTableCellView.h"

#include "toolkit/ImageResource.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>

namespace {

QString symbolResourcePath(const QString& name)
{
    return QStringLiteral(":/quilvo/timeline/images/") + name + QStringLiteral(".svg");
}

} // namespace

void QuilvoTableCellView::paintSeparator(QPainter& painter, const QRect& rect, const QPalette& palette) const
{
    if (isSeparatorHidden)
        return;
    QColor separator = palette.color(QPalette::Text);
    separator.setAlphaF(0.1f);
    painter.setPen(separator);
    // QRect::bottom is the last pixel row inside the rectangle, so the line stays within its own
    // row.
    painter.drawLine(rect.left() + horizontalInset, rect.bottom(), rect.right() - horizontalInset, rect.bottom());
}

bool QuilvoTableCellView::hasSymbol(const QString& name)
{
    return QFile::exists(symbolResourcePath(name));
}

QPixmap QuilvoTableCellView::symbol(const QString& name, int size, const QColor& tint, qreal devicePixelRatio)
{
    return tintedSvgPixmap(symbolResourcePath(name), size, tint, devicePixelRatio);
}

QColor QuilvoTableCellView::textColor(TextColor color, const QPalette& palette, bool selected)
{
    if (selected)
        return palette.color(QPalette::HighlightedText);
    QColor text = palette.color(QPalette::Text);
    if (color == TextColor::tertiaryLabel)
        text.setAlphaF(0.35f);
    return text;
}

QColor QuilvoTableCellView::secondaryTextColor(const QPalette& palette, bool selected)
{
    QColor color = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    color.setAlphaF(0.6f);
    return color;
}

QFont QuilvoTableCellView::smallFont(const QFont& font)
{
    QFont small = font;
    // A font sized in pixels reports -1 here and is returned at its own size.
    if (small.pointSizeF() > 0)
        small.setPointSizeF(small.pointSizeF() - 1.5);
    return small;
}

QFont QuilvoTableCellView::weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// Measures with the painter's current font, so set that first; the pen is left at the text colour.
// Text 30 wide with `right` at 200 gives a chip 40 wide and answers 160, where a further chip to
// its left can end.
int QuilvoTableCellView::paintChip(QPainter& painter, const QString& text, int right, int centerY, const QColor& fill,
                                   const QColor& textColor)
{
    const QFontMetrics metrics(painter.font());
    const int width = metrics.horizontalAdvance(text) + 10;
    const QRect chip(right - width, centerY - metrics.height() / 2 - 1, width, metrics.height() + 2);
    QPainterPath path;
    path.addRoundedRect(chip, 4, 4);
    painter.fillPath(path, fill);
    painter.setPen(textColor);
    painter.drawText(chip, Qt::AlignCenter, text);
    return chip.left();
}

void QuilvoTableCellView::paintSymbol(QPainter& painter, const QString& name, const QRect& rect, int size,
                                      const QColor& tint, qreal opacity)
{
    if (opacity <= 0.0)
        return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = symbol(name, size, tint, ratio);
    if (pixmap.isNull())
        return;
    painter.save();
    // Multiplied with the painter's opacity, so a symbol in a fading row fades along with it.
    painter.setOpacity(painter.opacity() * opacity);
    // Centres by the logical size, since a pixmap for a dense screen has more pixels than that:
    // size 14 in a width of 20 starts 3 in.
    painter.drawPixmap(QPoint(rect.left() + (rect.width() - size) / 2, rect.top() + (rect.height() - size) / 2), pixmap);
    painter.restore();
}
