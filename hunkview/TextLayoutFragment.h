#pragma once

#include "hunkview/TextRange.h"

#include <QPalette>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <vector>

class QPainter;

/// The layout of one text line of a hunk text view: its rows (more than one when it wraps) and the frame they
/// fill. Drawing happens in the fragment's own coordinates: the origin is the frame's top left, y grows
/// downwards. The view owns its fragments and lays them out again when its width or text changes.
class TextLayoutFragment {
public:
    /// What the view hands each fragment for one drawing.
    struct DrawContext {
        QPalette palette;
        /// The view's selection in positions of its whole text.
        TextRange selectedRange;
    };

    /// How a view lays out all its lines.
    struct Style {
        QFont font;
        QTextOption option;
        /// Every row is this high, a whole number of pixels.
        qreal rowHeight = 0;
        /// The advance of a printable ASCII character in the fixed-pitch font.
        qreal characterAdvance = 0;
    };

    TextLayoutFragment(int lineIndex, int textOffset, const QString& lineText);
    virtual ~TextLayoutFragment() = default;
    TextLayoutFragment(const TextLayoutFragment&) = delete;
    TextLayoutFragment& operator=(const TextLayoutFragment&) = delete;

    /// The flat line index of the line, fixed when the fragment is made.
    int lineIndex() const { return m_lineIndex; }
    /// Where the line starts in the view's whole text, in UTF-16 units.
    int textOffset() const { return m_textOffset; }
    /// The line's length without its line break.
    int textLength() const { return int(m_text.size()); }

    /// Breaks the line into rows of the container's width with the frame's top left at `origin` in the view's
    /// coordinates. A line of printable ASCII that fits in one row is measured without shaping; its glyphs are
    /// laid out when it is first drawn or asked about.
    void layout(std::shared_ptr<const Style> style, qreal containerWidth, QPointF origin);
    /// The fragment's place in the view.
    QRectF layoutFragmentFrame() const { return m_frame; }
    /// Moves the laid-out rows to another top, as when lines above found they take other rows than thought.
    void moveTo(qreal top) { m_frame.moveTop(top); }
    /// The rows of the laid-out line.
    int rowCount() const { return int(m_rowRects.size()); }
    /// Each row's typographic bounds, in fragment coordinates.
    const std::vector<QRectF>& rowRects() const { return m_rowRects; }
    /// Where the fragment may draw, in fragment coordinates: from the view's left edge to its right edge.
    virtual QRectF renderingSurfaceBounds() const;
    /// The rectangles, one per row, that a range of the view's text covers in this line, in fragment coordinates.
    /// A range that begins before the line covers it from its start; one that reaches past the line's text ends
    /// at the end of its last row's text.
    std::vector<QRectF> segmentRects(TextRange range) const;
    /// The caret position in the line's text (0 to its length) nearest a point in fragment coordinates; a point
    /// above or below the rows counts for the nearest row.
    int characterOffset(QPointF point) const;

    /// Draws the selection and the text.
    virtual void draw(QPainter& painter, const DrawContext& context) const;

protected:
    void drawText(QPainter& painter, const DrawContext& context) const;

private:
    const QTextLayout& textLayout() const;
    int layOutRows(QTextLayout& layout) const;

    int m_lineIndex;
    int m_textOffset;
    QString m_text;
    std::shared_ptr<const Style> m_style;
    mutable std::unique_ptr<QTextLayout> m_layout;
    QRectF m_frame;
    qreal m_containerWidth = 0;
    std::vector<QRectF> m_rowRects;
};
