/*
 * Draws one line of a hunk: its tint, stripes and borders first, then the changed ranges, the
 * text, and markers where a changed range is empty. The line's data is not stored here but looked
 * up through the owner by line index at each draw, so it follows the owner's current hunk. The
 * lines before and after are looked up too, because they decide which borders a line draws and
 * where a run of changes ends.
 */
#include "hunkview/HunkTextLayoutFragment.h"

#include "hunkview/DiagonalHatch.h"
#include "toolkit/ColorResource.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

using Change = FileDeltaHunk::Line::Change;

bool isChanged(const FileDeltaHunk::Line& line) { return line.change != Change::none; }
// Only whether a matching line is set counts here, not what it holds.
bool isOrphaned(const FileDeltaHunk::Line& line) { return bool(line.matchingRevertingWorkdirLine); }

QColor faint(QColor color)
{
    // Scales the alpha the colour already has, so a translucent border colour becomes fainter
    // still and not stronger.
    color.setAlphaF(color.alphaF() * float(HunkTextLayoutFragment::faintBorderAlpha));
    return color;
}

}

// The owner is kept as a plain pointer and must outlive the fragment's drawing.
HunkTextLayoutFragment::HunkTextLayoutFragment(int lineIndex, int textOffset, const QString& lineText, Owner* owner,
                                               qreal borderThickness)
    : TextLayoutFragment(lineIndex, textOffset, lineText)
    , m_owner(owner)
    , m_borderThickness(borderThickness)
{
}

// Keeps touching changed lines from doubling their borders. For context, deleted, added, context,
// the deleted line gets a full top and bottom, and the added one no top and a full bottom. The top
// rule therefore ignores the kind of change, while the bottom rule compares it. A missing
// neighbour counts as unchanged.
HunkTextLayoutFragment::Borders HunkTextLayoutFragment::borders(const FileDeltaHunk::Line& line,
                                                                const FileDeltaHunk::Line* previous,
                                                                const FileDeltaHunk::Line* next)
{
    const auto between = [&line](const FileDeltaHunk::Line& neighbour) {
        // Between lines of the same kind, only the one that is not orphaned draws the faint line,
        // so it appears once.
        return isOrphaned(neighbour) && !isOrphaned(line) ? Border::faint : Border::none;
    };
    Borders result;
    result.top = previous && isChanged(*previous) ? between(*previous) : Border::full;
    result.bottom = next && isChanged(*next) && next->change == line.change ? between(*next) : Border::full;
    return result;
}

// The last colour is taken from the opposite kind: an empty range marks a spot where this line has
// nothing and its counterpart has text. Every change other than added gets the deleted set, so
// drawLineBackground() rules out unchanged lines first.
HunkTextLayoutFragment::Colors HunkTextLayoutFragment::colors(Change change)
{
    if (change == Change::added)
        return {ColorResource::fileDetailsAddedBackgroundColor().color(),
                ColorResource::fileDetailsAddedOrphanedBackgroundStripesColor().color(),
                ColorResource::fileDetailsAddedBorderColor().color(),
                ColorResource::fileDetailsAddedRangeBackgroundColor().color(),
                ColorResource::fileDetailsDeletedEmptyRangeColor().color()};
    return {ColorResource::fileDetailsDeletedBackgroundColor().color(),
            ColorResource::fileDetailsDeletedOrphanedBackgroundStripesColor().color(),
            ColorResource::fileDetailsDeletedBorderColor().color(),
            ColorResource::fileDetailsDeletedRangeBackgroundColor().color(),
            ColorResource::fileDetailsAddedEmptyRangeColor().color()};
}

// Null without an owner, a hunk or such a line. The drawing methods use m_owner unchecked after a
// non-null result, since that proves there is an owner. Asking for the neighbours of the first and
// last line passes indices outside the hunk, which must yield null too.
const FileDeltaHunk::Line* HunkTextLayoutFragment::line(int lineIndex) const
{
    const IndexedHunk* hunk = m_owner ? m_owner->hunk() : nullptr;
    return hunk ? hunk->line(lineIndex) : nullptr;
}

// The order is the stacking: range backgrounds must lie under the text, while the markers stand on
// top of it.
void HunkTextLayoutFragment::draw(QPainter& painter, const DrawContext& context) const
{
    drawLineBackground(painter, context);
    drawChangedRangeBackgrounds(painter);
    drawText(painter, context);
    drawEmptyRangeMarkers(painter);
}

void HunkTextLayoutFragment::drawLineBackground(QPainter& painter, const DrawContext& context) const
{
    const auto current = line(lineIndex());
    if (rowRects().empty() || !current || !isChanged(*current))
        return;
    const auto previous = line(lineIndex() - 1), next = line(lineIndex() + 1);
    const Colors palette = colors(current->change);
    const QRectF surface = renderingSurfaceBounds();
    const qreal top = rowRects().front().top();
    // Whole coordinates keep the edges sharp: rows from 3.4 to 35.8 give a top of 3 and a height
    // of 32.
    const QRectF lineRect(std::trunc(surface.left()), std::trunc(top), std::trunc(surface.width()),
                          std::trunc(rowRects().back().bottom() - top));
    painter.fillRect(lineRect, palette.background);
    if (isOrphaned(*current)) {
        painter.save();
        painter.setClipRect(lineRect, Qt::IntersectClip);
        // The frame's place in the view as the phase continues the stripes from one line into the next.
        strokeDiagonalHatch(painter, palette.stripes, lineRect, stripeWidth, stripeSpacing, layoutFragmentFrame().top());
        painter.restore();
    }

    const Borders edges = borders(*current, previous, next);
    const qreal t = m_borderThickness;
    const auto strokeBorder = [&](Border border, qreal y) {
        if (border == Border::none)
            return;
        painter.fillRect(QRectF(lineRect.left(), y - t / 2, lineRect.width(), t),
                         border == Border::faint ? faint(palette.border) : palette.border);
    };
    // Half a thickness inwards, so the stroke stays within the line: with a top of 3 and a
    // thickness of 1 it covers 3 to 4.
    strokeBorder(edges.top, lineRect.top() + t / 2);
    strokeBorder(edges.bottom, lineRect.bottom() - t / 2);

    if (m_owner->editable())
        return;
    // A read-only run gets a thin left edge whose end pixels are half see-through, which rounds it off.
    const qreal x = surface.left();
    const qreal height = rowRects().back().bottom() - rowRects().front().top();
    // The left edge leaves out the pixel rows where a border is drawn, so that a translucent
    // colour is not laid on twice. A height of 16 with both borders leaves 14, starting at 1.
    const bool topDrawn = edges.top != Border::none, bottomDrawn = edges.bottom != Border::none;
    painter.fillRect(QRectF(x, topDrawn ? 1.0 : 0.0, 1.0, height - (topDrawn ? 1.0 : 0.0) - (bottomDrawn ? 1.0 : 0.0)),
                     palette.border);
    // Qt widgets share one backing store, so the ends are softened towards the sheet's colour instead of
    // being punched out of it.
    QColor softening = context.palette.color(QPalette::Base);
    softening.setAlphaF(0.5f);
    // Only the ends of the whole run are softened; between two changed lines the edge continues
    // unbroken.
    if (!previous || !isChanged(*previous))
        painter.fillRect(QRectF(x, 0, 1, 1), softening);
    if (!next || !isChanged(*next))
        painter.fillRect(QRectF(x, height - 1, 1, 1), softening);
}

void HunkTextLayoutFragment::drawChangedRangeBackgrounds(QPainter& painter) const
{
    const auto current = line(lineIndex());
    if (!current)
        return;
    const QColor color = colors(current->change).rangeBackground;
    for (const TextRange& range : m_owner->changedRanges(lineIndex())) {
        // Empty ranges are left to drawEmptyRangeMarkers().
        if (range.length < 1)
            continue;
        // A range that wraps can give several rectangles; the drawn area limits them to what is
        // being painted.
        for (const QRectF& rect : segmentRects(range, drawnArea(painter)))
            painter.fillRect(rect, color);
    }
}

void HunkTextLayoutFragment::drawEmptyRangeMarkers(QPainter& painter) const
{
    const auto current = line(lineIndex());
    if (!current)
        return;
    const QColor color = colors(current->change).emptyRange;
    const QColor haloColor = ColorResource::fileDetailsEmptyRangeHighlightColor().color();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const TextRange& range : m_owner->changedRanges(lineIndex())) {
        if (range.length != 0)
            continue;
        // An empty range covers no area, so the position comes from the character after it.
        for (const QRectF& segment : segmentRects({range.location, 1}, drawnArea(painter))) {
            // 1.75 points wide, 4 points shorter than the row, on the left edge of the following character.
            const QRectF core = QRectF(segment.left(), segment.top(), 0, segment.height()).adjusted(-0.875, 2.0, 0.875, -2.0);
            // For a character at 100 in a row from 0 to 16, the core spans 99.125 to 100.875 and 2
            // to 14, and the halo 98.125 to 101.875 and 1 to 15. Each radius is half the shape's
            // width, which makes both ends fully round.
            const QRectF halo = core.adjusted(-1.0, -1.0, 1.0, 1.0);
            QPainterPath haloPath;
            haloPath.addRoundedRect(halo, (2.0 + core.width()) * 0.5, (2.0 + core.width()) * 0.5);
            painter.fillPath(haloPath, haloColor);
            QPainterPath corePath;
            corePath.addRoundedRect(core, core.width() * 0.5, core.width() * 0.5);
            painter.fillPath(corePath, color);
        }
    }
    painter.restore();
}
