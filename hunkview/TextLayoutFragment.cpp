#include "hunkview/TextLayoutFragment.h"

#include <QPainter>
#include <QTextLine>

#include <algorithm>

TextLayoutFragment::TextLayoutFragment(int lineIndex, int textOffset, const QString& lineText)
    : m_lineIndex(lineIndex)
    , m_textOffset(textOffset)
    , m_text(lineText)
{
}

namespace {

bool isPrintableASCII(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar character) { return character.unicode() >= 0x20 && character.unicode() < 0x7F; });
}

}

void TextLayoutFragment::layout(std::shared_ptr<const Style> style, qreal containerWidth, QPointF origin)
{
    m_style = std::move(style);
    m_containerWidth = containerWidth;
    m_layout.reset();
    // A margin of one pixel keeps the estimate on the side of the shaper's own line breaking.
    const bool fitsOneRow = isPrintableASCII(m_text) && m_style->characterAdvance > 0
        && qreal(m_text.size()) * m_style->characterAdvance <= containerWidth - 1;
    const int rows = fitsOneRow ? 1 : layOutRows(*(m_layout = std::make_unique<QTextLayout>(m_text)));
    m_rowRects.clear();
    for (int row = 0; row < rows; ++row)
        m_rowRects.emplace_back(0, row * m_style->rowHeight, containerWidth, m_style->rowHeight);
    m_frame = QRectF(origin, QSizeF(containerWidth, rows * m_style->rowHeight));
}

int TextLayoutFragment::layOutRows(QTextLayout& layout) const
{
    layout.setFont(m_style->font);
    layout.setTextOption(m_style->option);
    layout.setCacheEnabled(true);
    int rows = 0;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine(), ++rows) {
        row.setLineWidth(m_containerWidth);
        // Whole-pixel rows keep every line's top on a pixel, so backgrounds and stripes of neighbours meet.
        row.setPosition(QPointF(0, rows * m_style->rowHeight + (m_style->rowHeight - row.height()) / 2));
    }
    layout.endLayout();
    return rows;
}

const QTextLayout& TextLayoutFragment::textLayout() const
{
    if (!m_layout) {
        m_layout = std::make_unique<QTextLayout>(m_text);
        layOutRows(*m_layout);
    }
    return *m_layout;
}

QRectF TextLayoutFragment::renderingSurfaceBounds() const
{
    return QRectF(-m_frame.left(), 0, m_frame.left() + m_containerWidth, m_frame.height());
}

std::vector<QRectF> TextLayoutFragment::segmentRects(TextRange range) const
{
    std::vector<QRectF> rects;
    // A range that begins in an earlier line, as a selection over several lines does, covers this one from its start.
    const int start = range.location - m_textOffset, end = range.end() - m_textOffset;
    if (start > textLength() || (start < 0 && end <= 0))
        return rects;
    const QTextLayout& layout = textLayout();
    const int rows = std::min(layout.lineCount(), int(m_rowRects.size()));
    for (int index = 0; index < rows; ++index) {
        const QTextLine row = layout.lineAt(index);
        const int rowStart = row.textStart(), rowEnd = rowStart + row.textLength();
        const int segmentStart = std::max(start, rowStart), segmentEnd = std::min(end, rowEnd);
        // The line break belongs to the last row.
        const bool reachesLineBreak = index == rows - 1 && end > rowEnd;
        if (segmentStart >= segmentEnd && !(reachesLineBreak && segmentStart <= segmentEnd))
            continue;
        const qreal left = row.cursorToX(segmentStart), right = row.cursorToX(segmentEnd);
        const QRectF& rowRect = m_rowRects[size_t(index)];
        rects.emplace_back(left, rowRect.top(), right - left, rowRect.height());
    }
    return rects;
}

int TextLayoutFragment::characterOffset(QPointF point) const
{
    const QTextLayout& layout = textLayout();
    const int rows = std::min(layout.lineCount(), int(m_rowRects.size()));
    if (rows == 0)
        return 0;
    int row = 0;
    while (row < rows - 1 && point.y() >= m_rowRects[size_t(row)].bottom())
        ++row;
    return std::clamp(layout.lineAt(row).xToCursor(point.x()), 0, textLength());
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
            const QTextLine lastRow = textLayout().lineAt(textLayout().lineCount() - 1);
            const qreal textEnd = lastRow.cursorToX(lastRow.textStart() + lastRow.textLength());
            const QRectF surface = renderingSurfaceBounds();
            const QRectF& rowRect = m_rowRects.back();
            painter.fillRect(QRectF(textEnd, rowRect.top(), surface.right() - textEnd, rowRect.height()), fill);
        }
    }
    painter.setPen(context.palette.color(QPalette::Text));
    textLayout().draw(&painter, QPointF(0, 0));
}
