#pragma once

#include "toolkit/SequenceBoundaries.h"

#include <QAbstractButton>
#include <QColor>
#include <QRectF>

/// The button beside a group of changed lines that stages or unstages the whole group: a rounded background in
/// a tint of the accent colour (on, mixed) or a neutral colour (off), a white checkmark or minus, a hairline
/// border and stripes in the mixed state. Checkboxes of neighbouring groups join into one bar: where they meet
/// the corners are square. The owner sets the state and the frame; a click only emits `clicked`.
class GutterCheckbox : public QAbstractButton {
    Q_OBJECT
public:
    enum class State { off = 0, on = 1, mixed = -1 };

    /// Corners of the left side that are rounded; the right side's never are.
    struct Corners {
        bool topLeft = false;    // towards the previous group
        bool bottomLeft = false; // towards the next group
        friend bool operator==(const Corners&, const Corners&) = default;
    };
    struct Glyph {
        QString symbolName; // "checkmark" or "minus"; empty for none
        QRectF frame;
        friend bool operator==(const Glyph&, const Glyph&) = default;
    };

    /// The nominal width, in which the glyph is centred; with the offset, what the gutter adds to its numbers.
    static constexpr qreal nominalWidth = 22.0;
    static constexpr qreal horizontalOffset = -6.0;
    static constexpr qreal extraGutterWidth = nominalWidth + horizontalOffset;
    static constexpr qreal borderWidth = 1.0;
    static constexpr qreal cornerRadius = 3.0;

    /// The corners rounded for these abutting edges, and the same as the platform's raw corner mask.
    static Corners maskedCorners(SequenceBoundaries abuttingEdges);
    static int rawCornerMask(SequenceBoundaries abuttingEdges);
    /// The border's rectangle: the bounds, grown over the previous neighbour's edge when joined to it, so that
    /// one line separates the two.
    static QRectF borderRect(const QRectF& bounds, SequenceBoundaries abuttingEdges);
    /// The accent colour moved in hue, saturation and brightness for the appearance.
    static QColor onColor(const QColor& accent, bool dark);
    static QColor backgroundColor(State state, bool highlighted, const QColor& onColor, const QColor& offColor);
    static QColor borderColor(const QColor& background, bool dark);
    static Glyph glyph(State state);

    explicit GutterCheckbox(QWidget* parent = nullptr);

    State state() const { return m_state; }
    void setState(State state);
    SequenceBoundaries abuttingEdges() const { return m_abuttingEdges; }
    void setAbuttingEdges(SequenceBoundaries edges);

    QSize sizeHint() const override { return {}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    State m_state = State::off;
    SequenceBoundaries m_abuttingEdges;
};
