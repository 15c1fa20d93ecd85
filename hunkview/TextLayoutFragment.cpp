#include "hunkview/TextLayoutFragment.h"

#include <QPainter>
#include <QTextLine>

#include <algorithm>

TextLayoutFragment::TextLayoutFragment(int lineIndex, int textOffset, const QString& lineText)
    : m_lineIndex(lineIndex)
    , m_textOffset(textOffset)
    , m_layout(lineText)
{
}

void TextLayoutFragment::layout(const QFont& font, const QTextOption& option, qreal containerWidth, qreal rowHeight,
                                QPointF origin)
{
    m_layout.setFont(font);
    m_layout.setTextOption(option);
    m_layout.setCacheEnabled(true);
    m_containerWidth = containerWidth;
    m_rowRects.clear();
    m_layout.beginLayout();
    for (QTextLine row = m_layout.createLine(); row.isValid(); row = m_layout.createLine()) {
        row.setLineWidth(containerWidth);
        // Whole-pixel rows keep every line's top on a pixel, so backgrounds and stripes of neighbours meet.
        const qreal top = qreal(m_rowRects.size()) * rowHeight;
        row.setPosition(QPointF(0, top + (rowHeight - row.height()) / 2));
        m_rowRects.emplace_back(0, top, containerWidth, rowHeight);
    }
    m_layout.endLayout();
    m_frame = QRectF(origin, QSizeF(containerWidth, qreal(m_rowRects.size()) * rowHeight));
}

QRectF TextLayoutFragment::renderingSurfaceBounds() const
{
    return QRectF(-m_frame.left(), 0, m_frame.left() + m_containerWidth, m_frame.height());
}

std::vector<QRectF> TextLayoutFragment::segmentRects(TextRange range) const
{
    std::vector<QRectF> rects;
    const int start = range.location - m_textOffset, end = range.end() - m_textOffset;
    if (start < 0 || start > textLength())
        return rects;
    for (int index = 0; index < m_layout.lineCount(); ++index) {
        const QTextLine row = m_layout.lineAt(index);
        const int rowStart = row.textStart(), rowEnd = rowStart + row.textLength();
        const int segmentStart = std::max(start, rowStart), segmentEnd = std::min(end, rowEnd);
        // The line break belongs to the last row.
        const bool reachesLineBreak = index == m_layout.lineCount() - 1 && end > rowEnd;
        if (segmentStart >= segmentEnd && !(reachesLineBreak && segmentStart <= segmentEnd))
            continue;
        const qreal left = row.cursorToX(segmentStart), right = row.cursorToX(segmentEnd);
        const QRectF& rowRect = m_rowRects[size_t(index)];
        rects.emplace_back(left, rowRect.top(), right - left, rowRect.height());
    }
    return rects;
}

void TextLayoutFragment::draw(QPainter& painter, const DrawContext& context) const { drawText(painter, context); }

void TextLayoutFragment::drawText(QPainter& painter, const DrawContext& context) const
{
    const TextRange selection = context.selectedRange;
    const int lineEnd = m_textOffset + textLength();
    if (selection.length > 0 && selection.location <= lineEnd && selection.end() > m_textOffset) {
        const QColor highlight = context.palette.color(QPalette::Highlight);
        QColor fill = highlight;
        fill.setAlphaF(0.35f);
        for (QRectF rect : segmentRects(selection))
            painter.fillRect(rect, fill);
        // A selection that takes the line break reaches the right edge, as whole selected lines do.
        if (selection.end() > lineEnd && !m_rowRects.empty()) {
            const QTextLine lastRow = m_layout.lineAt(m_layout.lineCount() - 1);
            const qreal textEnd = lastRow.cursorToX(lastRow.textStart() + lastRow.textLength());
            const QRectF surface = renderingSurfaceBounds();
            const QRectF& rowRect = m_rowRects.back();
            painter.fillRect(QRectF(textEnd, rowRect.top(), surface.right() - textEnd, rowRect.height()), fill);
        }
    }
    painter.setPen(context.palette.color(QPalette::Text));
    m_layout.draw(&painter, QPointF(0, 0));
}
