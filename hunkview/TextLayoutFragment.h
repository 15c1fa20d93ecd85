#pragma once

#include "hunkview/TextRange.h"

#include <QPalette>
#include <QRectF>
#include <QString>
#include <QDeadlineTimer>
#include <QTextLayout>

#include <map>
#include <memory>
#include <utility>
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

    /// The part of the fragment to draw, in fragment coordinates: the painter's clip where it has one.
    static QRectF drawnArea(const QPainter& painter);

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

    /// Lines longer than this are broken into rows a piece at a time, and each row is shaped alone where it is
    /// drawn or asked about: shaping such a line whole takes seconds.
    static constexpr int longLineLength = 4096;

    /// Breaks the line into rows of the container's width with the frame's top left at `origin` in the view's
    /// coordinates. A line of printable ASCII that fits in one row is measured without shaping; its glyphs are
    /// laid out when it is first drawn or asked about. A long line breaks its first piece only, and counts the
    /// rows of the rest from its characters until `breakMoreRows` has broken them.
    void layout(std::shared_ptr<const Style> style, qreal containerWidth, QPointF origin);
    /// Whether every row is broken, not counted from characters.
    bool isBrokenWhole() const { return m_brokenLength >= textLength(); }
    /// Breaks more rows of a long line, a piece at a time, until the line is broken whole or the deadline passes.
    void breakMoreRows(const QDeadlineTimer& deadline);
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
    /// The same for the rows that reach into `area` only.
    std::vector<QRectF> segmentRects(TextRange range, const QRectF& area) const;
    /// The caret position in the line's text (0 to its length) nearest a point in fragment coordinates; a point
    /// above or below the rows counts for the nearest row.
    int characterOffset(QPointF point) const;

    /// Draws the selection and the text.
    virtual void draw(QPainter& painter, const DrawContext& context) const;

protected:
    void drawText(QPainter& painter, const DrawContext& context) const;

private:
    /// One laid-out row: for a long line the only line of the row's own layout, whose text starts at `start`.
    struct Row {
        QTextLine line;
        int start = 0;
    };

    const QTextLayout& textLayout() const;
    int layOutRows(QTextLayout& layout) const;
    /// The rows that are laid out, not counted from characters.
    int brokenRowCount() const;
    Row row(int index) const;
    /// The rows first to last (clamped to the broken ones) that reach into the area.
    std::pair<int, int> rowsIn(const QRectF& area) const;
    void placeRows(int rows);

    int m_lineIndex;
    int m_textOffset;
    QString m_text;
    std::shared_ptr<const Style> m_style;
    mutable std::unique_ptr<QTextLayout> m_layout;
    QRectF m_frame;
    qreal m_containerWidth = 0;
    std::vector<QRectF> m_rowRects;
    /// A long line's row starts, and the length of its text broken into them so far.
    std::vector<int> m_rowStarts;
    int m_brokenLength = 0;
    /// A long line's rows, each shaped alone, made as they are drawn or asked about.
    mutable std::map<int, std::unique_ptr<QTextLayout>> m_rowLayouts;
};
