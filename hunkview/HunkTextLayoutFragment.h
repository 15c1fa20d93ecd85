#pragma once

#include "hunkview/IndexedHunk.h"
#include "hunkview/TextLayoutFragment.h"

#include <QColor>

/// The fragment of one diff line: around the text it draws the line's background, stripes over staged changes
/// that the working directory no longer has, one border above and one below each run of changed lines, a thin
/// left edge when the hunk is read-only, the backgrounds of the changed characters and markers where the other
/// side of the line has text that this one lacks.
class HunkTextLayoutFragment : public TextLayoutFragment {
public:
    /// What a fragment asks of the hunk view whose text it lays out. Asked afresh at every drawing, so a new
    /// hunk shows at the next redraw without new fragments.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual const IndexedHunk* hunk() const = 0;
        virtual bool editable() const = 0;
        /// The changed ranges of a flat line, in positions of the whole text.
        virtual TextRanges changedRanges(int lineIndex) = 0;
    };

    /// How one edge of a line's background is bordered.
    enum class Border { none, full, faint };
    struct Borders {
        Border top = Border::none;
        Border bottom = Border::none;
        friend bool operator==(const Borders&, const Borders&) = default;
    };
    /// The borders of a changed line between its neighbours: one border above and one below each run of changed
    /// lines, only the upper run's border between a deleted and an added run, and a fainter one drawn by the
    /// line that is not orphaned between it and an orphaned neighbour of the same kind.
    static Borders borders(const FileDeltaHunk::Line& line, const FileDeltaHunk::Line* previous,
                           const FileDeltaHunk::Line* next);

    struct Colors {
        QColor background;
        QColor stripes;
        QColor border;
        QColor rangeBackground;
        QColor emptyRange;
    };
    /// The palette of a changed line; the empty-range marker takes the other side's colour.
    static Colors colors(FileDeltaHunk::Line::Change change);

    static constexpr qreal stripeWidth = 8.0;
    static constexpr qreal stripeSpacing = 9.0;
    static constexpr qreal faintBorderAlpha = 0.65;

    /// The owner outlives the fragment: fragments belong to the text view, which the owner holds.
    HunkTextLayoutFragment(int lineIndex, int textOffset, const QString& lineText, Owner* owner, qreal borderThickness = 1.0);

    qreal borderThickness() const { return m_borderThickness; }

    void draw(QPainter& painter, const DrawContext& context) const override;
    virtual void drawLineBackground(QPainter& painter, const DrawContext& context) const;
    void drawChangedRangeBackgrounds(QPainter& painter) const;
    virtual void drawEmptyRangeMarkers(QPainter& painter) const;

private:
    const FileDeltaHunk::Line* line(int lineIndex) const;

    Owner* m_owner;
    qreal m_borderThickness;
};
