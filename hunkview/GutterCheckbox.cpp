/*
 * Paints the button in layers, each over the one before: background, stripes, border line, glyph.
 * The static functions work out colours, corners and the glyph from their arguments alone, and
 * paintEvent() feeds them the stored state, the abutting edges, the pressed flag and the widget's
 * palette. The state setters only store a value and ask for a repaint, so a click by itself
 * changes no state here.
 */
#include "hunkview/GutterCheckbox.h"

#include "hunkview/DiagonalHatch.h"
#include "toolkit/Appearance.h"
#include "toolkit/ColorResource.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr QSizeF checkmarkGlyphSize(14.0, 13.0);

// A rectangle with only the given left corners rounded.
QPainterPath leftRoundedRect(const QRectF& rect, qreal radius, GutterCheckbox::Corners corners)
{
    QPainterPath path;
    // No more than half of either side, so that the two curves cannot cross: a rectangle 4 high
    // with a radius of 3 gets 2.
    const qreal r = std::min({radius, rect.width() / 2, rect.height() / 2});
    // Runs down the right side, along the bottom and up the left. Each rounded corner is a curve
    // with the square corner as its control point.
    path.moveTo(rect.right(), rect.top());
    path.lineTo(rect.right(), rect.bottom());
    if (corners.bottomLeft) {
        path.lineTo(rect.left() + r, rect.bottom());
        path.quadTo(rect.left(), rect.bottom(), rect.left(), rect.bottom() - r);
    } else {
        path.lineTo(rect.left(), rect.bottom());
    }
    if (corners.topLeft) {
        path.lineTo(rect.left(), rect.top() + r);
        path.quadTo(rect.left(), rect.top(), rect.left() + r, rect.top());
    } else {
        path.lineTo(rect.left(), rect.top());
    }
    path.closeSubpath();
    return path;
}

// Open lines meant for stroking, at fixed offsets from the frame's corner; they do not scale with
// the frame. Any other name gives an empty path.
QPainterPath glyphPath(const GutterCheckbox::Glyph& glyph)
{
    QPainterPath path;
    const QPointF origin = glyph.frame.topLeft();
    if (glyph.symbolName == QLatin1String("checkmark")) {
        path.moveTo(origin + QPointF(3.5, 6.5));
        path.lineTo(origin + QPointF(6.0, 9.5));
        path.lineTo(origin + QPointF(10.5, 3.5));
    } else if (glyph.symbolName == QLatin1String("minus")) {
        path.moveTo(origin + QPointF(3.5, 6.5));
        path.lineTo(origin + QPointF(10.5, 6.5));
    }
    return path;
}

}

GutterCheckbox::GutterCheckbox(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click leaves the keyboard focus where it is, so the hunk's keys go on working.
    setFocusPolicy(Qt::NoFocus);
    // Qt's checked flag has only two values and would flip on a click; the three states are kept
    // in m_state instead.
    setCheckable(false);
}

void GutterCheckbox::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    update();
}

void GutterCheckbox::setAbuttingEdges(SequenceBoundaries edges)
{
    m_abuttingEdges = edges;
    update();
}

// Moves edge bit 2 to bit 4, keeps bit 1, then inverts both, since a joined edge means a square
// corner. Edges 0, 1, 2 and 3 give 5, 4, 1 and 0.
int GutterCheckbox::rawCornerMask(SequenceBoundaries abuttingEdges)
{
    const int edges = abuttingEdges.rawValue;
    return ((edges & 2) * 2 + (edges & 1)) ^ 5;
}

GutterCheckbox::Corners GutterCheckbox::maskedCorners(SequenceBoundaries abuttingEdges)
{
    // Bit 1 is the corner towards the previous group, bit 4 the one towards the next.
    const int mask = rawCornerMask(abuttingEdges);
    return {bool(mask & 1), bool(mask & 4)};
}

QRectF GutterCheckbox::borderRect(const QRectF& bounds, SequenceBoundaries abuttingEdges)
{
    // The top border line then falls just above the widget and is clipped away, leaving the
    // neighbour's bottom line as the only one between them.
    if (abuttingEdges.contains(SequenceBoundaries::start))
        return bounds.adjusted(0, -borderWidth, 0, 0);
    return bounds;
}

QColor GutterCheckbox::onColor(const QColor& accent, bool dark)
{
    const QColor rgb = accent.toRgb();
    if (!rgb.isValid())
        return QColor();
    const qreal hueShift = dark ? 0.03 : 0.012;
    const qreal saturationFactor = dark ? 1.16 : 0.9;
    const qreal brightnessFactor = dark ? 0.7 : 0.86;
    float hue = 0, saturation = 0, brightness = 0, alpha = 0;
    rgb.getHsvF(&hue, &saturation, &brightness, &alpha);
    // An achromatic accent has no hue; it counts as red.
    const qreal h = hue < 0 ? 0 : hue;
    // Moves the hue towards the nearer end of the colour circle, and both ends are red. In the
    // dark appearance 0.3 becomes 0.291 and 0.6 becomes 0.612; the result cannot leave the range 0
    // to 1.
    const qreal shiftedHue = h * (1 - hueShift) + (h > 0.5 ? hueShift : 0);
    // The caps matter because fromHsvF() rejects values above 1: a saturation of 0.9 times 1.16
    // would be 1.044. The accent's alpha is dropped and the result is opaque.
    return QColor::fromHsvF(float(shiftedHue), float(std::min(1.0, saturationFactor * saturation)),
                            float(std::min(1.0, brightnessFactor * brightness)), 1.0f);
}

QColor GutterCheckbox::backgroundColor(State state, bool highlighted, const QColor& onColor, const QColor& offColor)
{
    QColor color;
    switch (state) {
    case State::off: color = offColor; break;
    case State::on:
    case State::mixed: color = onColor; break;
    }
    // Qt divides the brightness by 1.25 here, so 0.8 becomes 0.64.
    if (highlighted && color.isValid())
        color = color.darker(125);
    return color;
}

QColor GutterCheckbox::borderColor(const QColor& background, bool dark)
{
    const QColor base = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const qreal fraction = dark ? 0.12 : 0.11;
    if (!background.isValid())
        return QColor();
    const QColor from = background.toRgb();
    // In the light appearance a channel of 0.5 goes to 0.445, in the dark one to 0.56. Alpha is
    // blended towards opaque in the same way, so even a fully transparent background gets a faint
    // border.
    const auto blend = [fraction](float a, float b) { return float(a * (1 - fraction) + b * fraction); };
    return QColor::fromRgbF(blend(from.redF(), base.redF()), blend(from.greenF(), base.greenF()),
                            blend(from.blueF(), base.blueF()), blend(from.alphaF(), 1.0f));
}

GutterCheckbox::Glyph GutterCheckbox::glyph(State state)
{
    // Centres on the nominal width and not on the widget's: 11 minus 7 gives 4, which the
    // adjustment turns into 4.5 for the checkmark and 3.75 for the minus. The top is fixed, so in
    // a tall checkbox the glyph stays near the upper end.
    const auto placed = [](QString name, qreal adjustment) {
        return Glyph {std::move(name), QRectF(QPointF(adjustment + nominalWidth * 0.5 - 0.5 * checkmarkGlyphSize.width(), 1.0),
                                              checkmarkGlyphSize)};
    };
    switch (state) {
    case State::mixed: return placed(QStringLiteral("minus"), -0.25);
    case State::on: return placed(QStringLiteral("checkmark"), 0.5);
    case State::off: break;
    }
    return {};
}

void GutterCheckbox::paintEvent(QPaintEvent*)
{
    const bool dark = isDarkAppearance(palette());
    QColor on = onColor(palette().color(QPalette::Highlight), dark);
    if (!on.isValid())
        on = palette().color(QPalette::Highlight);
    const QColor background = backgroundColor(m_state, isDown(), on,
                                              ColorResource::fileDetailsGutterCheckboxOffBackgroundColor().color(palette()));
    const Corners corners = maskedCorners(m_abuttingEdges);
    const QRectF bounds = rect();
    const QRectF border = borderRect(bounds, m_abuttingEdges);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(leftRoundedRect(bounds, cornerRadius, corners), background);

    if (m_state == State::mixed) {
        // The inset undoes the growth of a joined border, so the stripes then start right at the
        // widget's top edge and run on from the neighbour.
        const QRectF stripes = border.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
        painter.save();
        painter.setClipPath(leftRoundedRect(stripes, cornerRadius - borderWidth, corners));
        strokeDiagonalHatch(painter, QColor::fromRgbF(1, 1, 1, 0.62f), stripes, 2.5, 3.0, 0.0);
        // Lifts the clip, which would otherwise cut the border line.
        painter.restore();
    }

    // The border line lies inside its rectangle, as a layer's border does.
    const QColor borderLine = borderColor(background, dark);
    if (borderLine.isValid()) {
        // A pen straddles its path, so half a width of inset puts the whole line inside, and the
        // radius shrinks by the same half.
        const QRectF inner = border.adjusted(borderWidth / 2, borderWidth / 2, -borderWidth / 2, -borderWidth / 2);
        painter.setPen(QPen(borderLine, borderWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(leftRoundedRect(inner, cornerRadius - borderWidth / 2, corners));
    }

    const Glyph shown = glyph(m_state);
    if (!shown.symbolName.isEmpty()) {
        const QPainterPath path = glyphPath(shown);
        // A halo in the background colour keeps the glyph clear of the stripes.
        painter.setPen(QPen(background, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Twice as wide as the white stroke that follows, it leaves a rim of 1 on each side.
        painter.drawPath(path);
        painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(path);
    }
}
