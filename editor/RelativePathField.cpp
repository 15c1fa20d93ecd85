/*
 * Paints a path as two runs of text on one baseline, the second starting where the advance of the
 * first ends. setText stores the text and the split point; the size hints and paintEvent measure
 * from those each time, so a font change needs no upkeep here.
 */
#include "editor/RelativePathField.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

RelativePathField::RelativePathField(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void RelativePathField::setText(const QString& text, qsizetype folderLength)
{
    // Keeps the split inside the text: for 9 characters, 20 becomes 9 and the second run is empty.
    folderLength = std::clamp<qsizetype>(folderLength, 0, text.size());
    if (text == m_text && folderLength == m_folderLength)
        return;
    // Measured before m_text is overwritten; at equal width a repaint is enough and the layout is
    // left alone.
    const bool widthChanged = fontMetrics().horizontalAdvance(text) != fontMetrics().horizontalAdvance(m_text);
    m_text = text;
    m_folderLength = folderLength;
    if (widthChanged)
        updateGeometry();
    update();
}

QSize RelativePathField::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

QSize RelativePathField::minimumSizeHint() const { return {0, fontMetrics().height()}; }

void RelativePathField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    const QString folder = m_text.left(m_folderLength);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(QPoint(0, baseline), folder);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(QPoint(metrics.horizontalAdvance(folder), baseline), m_text.mid(m_folderLength));
}
