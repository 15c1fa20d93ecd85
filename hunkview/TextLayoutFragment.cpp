/*
 * Breaks one line of text into rows of equal height, then measures, hit-tests and draws them.
 * `layout` must come first, as it stores the style and width that the rest reads. Lines up to
 * `longLineLength` share one QTextLayout, made at once or on first use; longer ones record row
 * starts in `breakMoreRows` and have single rows shaped when needed. Both paths meet in `row`,
 * through which selection rectangles and caret positions reach the shaped text.
 */
#include "hunkview/TextLayoutFragment.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

#include <algorithm>
#include <cmath>

TextLayoutFragment::TextLayoutFragment(int lineIndex, int textOffset, const QString& lineText)
    : m_lineIndex(lineIndex)
    , m_textOffset(textOffset)
    , m_text(lineText)
{
}

namespace {

// Tabs and other control characters fail, since their width is not one character advance; an empty
// text passes.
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
    m_rowLayouts.clear();
    m_rowStarts.clear();
    m_brokenLength = textLength();
    m_frame.moveTopLeft(origin);
    if (textLength() > longLineLength) {
        m_brokenLength = 0;
        breakMoreRows(QDeadlineTimer(0));
        return;
    }
    // A margin of one pixel keeps the estimate on the side of the shaper's own line breaking.
    const bool fitsOneRow = isPrintableASCII(m_text) && m_style->characterAdvance > 0
        && qreal(m_text.size()) * m_style->characterAdvance <= containerWidth - 1;
    // With 80 characters of advance 8, a width of 641 takes the shortcut and leaves `m_layout`
    // null, while 640 has the text shaped here and the layout kept for drawing.
    placeRows(fitsOneRow ? 1 : layOutRows(*(m_layout = std::make_unique<QTextLayout>(m_text))));
}

void TextLayoutFragment::placeRows(int rows)
{
    m_rowRects.clear();
    for (int row = 0; row < rows; ++row)
        m_rowRects.emplace_back(0, row * m_style->rowHeight, m_containerWidth, m_style->rowHeight);
    m_frame.setSize(QSizeF(m_containerWidth, rows * m_style->rowHeight));
}

// The deadline is checked after a piece, so a call makes progress even when it has already passed.
// New row starts are added to those of earlier calls, and the rows still to come are then
// estimated afresh.
void TextLayoutFragment::breakMoreRows(const QDeadlineTimer& deadline)
{
    // Pieces of this many characters are broken as a whole line would be: all their rows but the last, which
    // may go on in the next piece.
    constexpr int pieceLength = 2048;
    do {
        if (isBrokenWhole())
            break;
        const int length = std::min(pieceLength, textLength() - m_brokenLength);
        const bool last = m_brokenLength + length >= textLength();
        QTextLayout piece(m_text.mid(m_brokenLength, length));
        piece.setFont(m_style->font);
        piece.setTextOption(m_style->option);
        std::vector<int> starts;
        piece.beginLayout();
        for (QTextLine row = piece.createLine(); row.isValid(); row = piece.createLine()) {
            row.setLineWidth(m_containerWidth);
            starts.push_back(row.textStart());
        }
        piece.endLayout();
        // A single row has start 0, so leaving it to the next piece would not advance
        // `m_brokenLength` and the same piece would be broken again.
        if (last || starts.size() == 1) {
            // A row wider than the piece ends with it.
            for (const int start : starts)
                m_rowStarts.push_back(m_brokenLength + start);
            m_brokenLength += length;
        } else {
            // The last row may go on in the next piece, which starts where it does.
            for (size_t index = 0; index + 1 < starts.size(); ++index)
                m_rowStarts.push_back(m_brokenLength + starts[index]);
            // If the piece at 0 has rows starting at 0, 900 and 1800, the first two are kept and
            // the next piece starts at 1800, not 2048.
            m_brokenLength += starts.back();
        }
    } while (!deadline.hasExpired());
    int rows = int(m_rowStarts.size());
    if (!isBrokenWhole()) {
        // The rest counted from its characters, as if each row held as many as a row of the fixed-pitch font does.
        const qreal advance = m_style->characterAdvance > 0 ? m_style->characterAdvance : QFontMetricsF(m_style->font).averageCharWidth();
        const int perRow = std::max(1, int(m_containerWidth / std::max<qreal>(advance, 1)));
        // The division rounds up: 8001 characters left at 100 per row count as 81 rows. Until the
        // line is broken whole, `rowCount()` therefore exceeds `brokenRowCount()`.
        rows += (textLength() - m_brokenLength + perRow - 1) / perRow;
    }
    placeRows(std::max(rows, 1));
}

// The width must be set before the height is read, since that is when Qt fills the line. Each row
// is centred in its slot: with a row height of 20, a text height of 16 puts row 2 at 42.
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

int TextLayoutFragment::brokenRowCount() const
{
    if (textLength() > longLineLength)
        return int(m_rowStarts.size());
    // The shaper may find more rows than the one the shortcut assumed; the smaller count keeps
    // indexes inside `m_rowRects`.
    return std::min(textLayout().lineCount(), int(m_rowRects.size()));
}

// The QTextLine points into a layout owned by this fragment, so use it before another `row` call,
// which may empty the cache. `index` must be below `brokenRowCount()`.
TextLayoutFragment::Row TextLayoutFragment::row(int index) const
{
    if (textLength() <= longLineLength)
        return {textLayout().lineAt(index), 0};
    // Rows scrolled past are shaped again when they come back rather than kept for the whole line.
    constexpr size_t keptRowLayouts = 512;
    if (m_rowLayouts.size() >= keptRowLayouts && !m_rowLayouts.count(index))
        m_rowLayouts.clear();
    std::unique_ptr<QTextLayout>& layout = m_rowLayouts[index];
    const int start = m_rowStarts[size_t(index)];
    if (!layout) {
        const int end = size_t(index) + 1 < m_rowStarts.size() ? m_rowStarts[size_t(index) + 1] : m_brokenLength;
        layout = std::make_unique<QTextLayout>(m_text.mid(start, end - start));
        layout->setFont(m_style->font);
        QTextOption option = m_style->option;
        // The break is already settled; wrapping again could push text to a second line, which is
        // not created here.
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        line.setLineWidth(m_containerWidth);
        line.setPosition(QPointF(0, index * m_style->rowHeight + (m_style->rowHeight - line.height()) / 2));
        layout->endLayout();
    }
    return {layout->lineAt(0), start};
}

// With rows 20 high, an area from 30 to 65 gives rows 1 to 3, and one above all rows still gives
// row 0. Without rows the result is 0 to -1, so a loop over it does nothing. Clamping before the
// conversion to int keeps huge areas from overflowing.
std::pair<int, int> TextLayoutFragment::rowsIn(const QRectF& area) const
{
    const int rows = brokenRowCount();
    if (rows == 0 || !m_style || m_style->rowHeight <= 0)
        return {0, rows - 1};
    const int first = int(std::clamp<qreal>(std::floor(area.top() / m_style->rowHeight), 0, rows - 1));
    const int last = int(std::clamp<qreal>(std::floor(area.bottom() / m_style->rowHeight), 0, rows - 1));
    return {first, last};
}

QRectF TextLayoutFragment::drawnArea(const QPainter& painter)
{
    constexpr qreal everywhere = 1e9;
    return painter.hasClipping() ? painter.clipBoundingRect() : QRectF(-everywhere, -everywhere, 2 * everywhere, 2 * everywhere);
}

QRectF TextLayoutFragment::renderingSurfaceBounds() const
{
    // The view's left edge lies at minus the frame's left: a frame at 40 with a container of 600
    // spans -40 to 600.
    return QRectF(-m_frame.left(), 0, m_frame.left() + m_containerWidth, m_frame.height());
}

std::vector<QRectF> TextLayoutFragment::segmentRects(TextRange range) const
{
    return segmentRects(range, QRectF(0, 0, m_containerWidth, m_frame.height()));
}

std::vector<QRectF> TextLayoutFragment::segmentRects(TextRange range, const QRectF& area) const
{
    std::vector<QRectF> rects;
    // A range that begins in an earlier line, as a selection over several lines does, covers this one from its start.
    const int start = range.location - m_textOffset, end = range.end() - m_textOffset;
    // For a line at 100, a range from 90 to 110 becomes -10 to 10 and is clamped row by row below.
    // A start equal to the text length stays, as the range may cover the line break.
    if (start > textLength() || (start < 0 && end <= 0) || area.bottom() < 0 || area.top() > m_frame.height())
        return rects;
    const bool longLine = textLength() > longLineLength;
    const auto [first, last] = rowsIn(area);
    for (int index = first; index <= last; ++index) {
        // A long line's rows outside the range are not shaped to learn it.
        if (longLine) {
            const int rowStart = m_rowStarts[size_t(index)];
            const int rowEnd = size_t(index) + 1 < m_rowStarts.size() ? m_rowStarts[size_t(index) + 1] : m_brokenLength;
            if (end < rowStart || start > rowEnd)
                continue;
        }
        const Row shaped = row(index);
        const int rowStart = shaped.start + shaped.line.textStart(), rowEnd = rowStart + shaped.line.textLength();
        const int segmentStart = std::max(start, rowStart), segmentEnd = std::min(end, rowEnd);
        // The line break belongs to the last row.
        const bool reachesLineBreak = index == rowCount() - 1 && end > rowEnd;
        // An empty segment counts only when the range takes the line break, so an empty line
        // inside a selection yields a rectangle of zero width.
        if (segmentStart >= segmentEnd && !(reachesLineBreak && segmentStart <= segmentEnd))
            continue;
        const qreal left = shaped.line.cursorToX(segmentStart - shaped.start), right = shaped.line.cursorToX(segmentEnd - shaped.start);
        const QRectF& rowRect = m_rowRects[size_t(index)];
        rects.emplace_back(left, rowRect.top(), right - left, rowRect.height());
    }
    return rects;
}

// Only broken rows can be hit, so a point over rows that are still estimated goes to the last
// broken one. In a row starting at 2000, cursor 15 gives 2015.
int TextLayoutFragment::characterOffset(QPointF point) const
{
    const int rows = brokenRowCount();
    if (rows == 0)
        return 0;
    int index = 0;
    if (m_style && m_style->rowHeight > 0)
        index = int(std::clamp<qreal>(std::floor(point.y() / m_style->rowHeight), 0, rows - 1));
    const Row shaped = row(index);
    return std::clamp(shaped.start + shaped.line.xToCursor(point.x()), 0, textLength());
}

void TextLayoutFragment::draw(QPainter& painter, const DrawContext& context) const { drawText(painter, context); }

// The painter must already be moved to the fragment's origin. The selection is filled first so
// that the text lies on top.
void TextLayoutFragment::drawText(QPainter& painter, const DrawContext& context) const
{
    const QRectF area = drawnArea(painter);
    const TextRange selection = context.selectedRange;
    const int lineEnd = m_textOffset + textLength();
    if (selection.length > 0 && selection.location <= lineEnd && selection.end() > m_textOffset) {
        const QColor highlight = context.palette.color(QPalette::Highlight);
        QColor fill = highlight;
        fill.setAlphaF(0.35f);
        for (QRectF rect : segmentRects(selection, area))
            painter.fillRect(rect, fill);
        // A selection that takes the line break reaches the right edge, as whole selected lines do.
        if (selection.end() > lineEnd && !m_rowRects.empty() && brokenRowCount() == rowCount()) {
            // This fill begins where the last row's segment ends, because overlapping it would
            // darken the translucent colour.
            const QTextLine lastRow = row(rowCount() - 1).line;
            const qreal textEnd = lastRow.cursorToX(lastRow.textStart() + lastRow.textLength());
            const QRectF surface = renderingSurfaceBounds();
            const QRectF& rowRect = m_rowRects.back();
            painter.fillRect(QRectF(textEnd, rowRect.top(), surface.right() - textEnd, rowRect.height()), fill);
        }
    }
    painter.setPen(context.palette.color(QPalette::Text));
    if (textLength() <= longLineLength) {
        textLayout().draw(&painter, QPointF(0, 0));
        return;
    }
    const auto [first, last] = rowsIn(area);
    for (int index = first; index <= last && index < brokenRowCount(); ++index)
        row(index).line.draw(&painter, QPointF(0, 0));
}
