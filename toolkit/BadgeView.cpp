/*
 * Shows a button-shaped count whose digits all take cells of equal width, so replacing one digit
 * with another leaves the title's width unchanged. The size hint and the painting both measure
 * with tabularAdvance, so the space asked for fits the space drawn; a change to the digit layout
 * must reach both.
 */
#include "toolkit/BadgeView.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <cmath>

namespace {

qreal widestDigitAdvance(const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (char digit = '0'; digit <= '9'; ++digit)
        widest = std::max(widest, metrics.horizontalAdvance(QChar::fromLatin1(digit)));
    return widest;
}

/// The title's advance when every digit takes the widest digit's width.
qreal tabularAdvance(const QString& text, const QFontMetricsF& metrics)
{
    const qreal digitWidth = widestDigitAdvance(metrics);
    qreal advance = 0;
    QString run;
    for (const QChar character : text) {
        if (character.isDigit()) {
            // Text between digits is measured as a whole run, as it is later drawn; between
            // adjacent digits the run is empty and adds nothing.
            advance += metrics.horizontalAdvance(run) + digitWidth;
            run.clear();
        } else {
            run += character;
        }
    }
    return advance + metrics.horizontalAdvance(run);
}

}  // namespace

BadgeView::BadgeView(QWidget* parent)
    : TintedButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Clicks go to whatever lies below: a badge shows a count, it is not a control.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize BadgeView::sizeHint() const
{
    const QFontMetricsF metrics(font());
    const QSize platform = TintedButton::sizeHint();
    // The platform's hint counts digits at their natural widths. If "11" measures 10 but its cells
    // are 8 wide, the title needs 16, so 6 is added.
    const int extraForDigits = int(std::ceil(tabularAdvance(text(), metrics) - metrics.horizontalAdvance(text())));
    return {platform.width() + std::max(0, extraForDigits) + 10, platform.height()};
}

QSize BadgeView::minimumSizeHint() const
{
    return sizeHint();
}

void BadgeView::paintUntinted(QPainter& painter)
{
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString title = option.text;
    // The style draws only the bevel; the title kept above is painted by hand below.
    option.text.clear();
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);

    // Digits drawn one by one, each centred in the widest digit's cell.
    const QFontMetricsF metrics(font());
    const QRectF contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    const qreal digitWidth = widestDigitAdvance(metrics);
    qreal x = contents.center().x() - tabularAdvance(title, metrics) / 2;
    // With ascent 12 and descent 4 the baseline lies 4 below the centre, leaving 8 of text height
    // on either side.
    const qreal baseline = contents.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.setFont(font());
    painter.setPen(option.palette.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    QString run;
    // Moves x past the run it draws, so the next digit's cell starts where the run ends.
    const auto drawRun = [&] {
        painter.drawText(QPointF(x, baseline), run);
        x += metrics.horizontalAdvance(run);
        run.clear();
    };
    for (const QChar character : title) {
        if (!character.isDigit()) {
            run += character;
            continue;
        }
        drawRun();
        const QString digit(character);
        painter.drawText(QPointF(x + (digitWidth - metrics.horizontalAdvance(digit)) / 2, baseline), digit);
        x += digitWidth;
    }
    // Draws what follows the last digit, such as the "+" of "99+".
    drawRun();
}
