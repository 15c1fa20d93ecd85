/*
 * Checks how a gutter checkbox derives its look from its state, its joined edges, the accent
 * colour and the light or dark appearance. The first tests call static functions with plain
 * values, so corners, borders, colours and glyphs are compared as numbers without a widget. The
 * last one paints real checkboxes into images and samples pixels, which shows that those pieces
 * come together in the drawing.
 */
#include "hunkview/GutterCheckbox.h"
#include "tests/hunkview/HunkTestSupport.h"
#include "toolkit/ColorResource.h"

#include <gtest/gtest.h>

namespace {

using State = GutterCheckbox::State;
using Corners = GutterCheckbox::Corners;

// One way of joining a checkbox to its neighbours, with the results expected for it. In rawMask,
// bit 1 stands for the top left corner and bit 4 for the bottom left one; corners holds the same
// two answers as booleans, top first.
struct CornerCase {
    const char* name;
    SequenceBoundaries edges;
    int rawMask;
    Corners corners;
    QRectF border; // for bounds (0, 0, 16, 30)
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// CornerCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const CornerCase& cornerCase, std::ostream* os) { *os << cornerCase.name; }

class GutterCheckboxCornerTest : public testing::TestWithParam<CornerCase> { };

TEST_P(GutterCheckboxCornerTest, RoundsOnlyTheFreeLeftCorners)
{
    const auto& cornerCase = GetParam();
    EXPECT_EQ(GutterCheckbox::rawCornerMask(cornerCase.edges), cornerCase.rawMask);
    EXPECT_EQ(GutterCheckbox::maskedCorners(cornerCase.edges), cornerCase.corners);
    EXPECT_EQ(GutterCheckbox::borderRect(QRectF(0, 0, 16, 30), cornerCase.edges), cornerCase.border);
}

// A joined edge clears its corner's bit: 5 becomes 4 when joined above, 1 when joined below and 0
// for both. Joining above also moves the border's top to -1 and its height to 31, so the bottom
// stays at 30 while the top line falls outside the bounds. Joining below leaves the rectangle
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Edges, GutterCheckboxCornerTest,
    testing::Values(CornerCase {"Alone", {}, 5, {true, true}, QRectF(0, 0, 16, 30)},
                    CornerCase {"JoinedAbove", SequenceBoundaries::start, 4, {false, true}, QRectF(0, -1, 16, 31)},
                    CornerCase {"JoinedBelow", SequenceBoundaries::end, 1, {true, false}, QRectF(0, 0, 16, 30)},
                    CornerCase {"JoinedBoth", SequenceBoundaries::all, 0, {false, false}, QRectF(0, -1, 16, 31)}),
    CaseName());

// Hues use Qt's scale from 0 to 1, on which the middle is 0.5.
struct HueCase {
    double accentHue;
    bool dark;
    double onHue;
};

class GutterCheckboxOnColorTest : public testing::TestWithParam<HueCase> { };

TEST_P(GutterCheckboxOnColorTest, MovesTheAccentHueAwayFromTheMiddle)
{
    const auto& hueCase = GetParam();
    const QColor accent = QColor::fromHsvF(float(hueCase.accentHue), 0.8f, 0.9f);
    const QColor on = GutterCheckbox::onColor(accent, hueCase.dark);
    EXPECT_NEAR(on.hsvHueF(), hueCase.onHue, 1e-3);
    // With the accent used here, saturation 0.8 becomes 0.928 in dark and 0.72 in light, while
    // value 0.9 becomes 0.63 and 0.774. The cap at 1 is not reached by these cases.
    EXPECT_NEAR(on.hsvSaturationF(), std::min(1.0, (hueCase.dark ? 1.16 : 0.9) * 0.8), 1e-2);
    EXPECT_NEAR(on.valueF(), (hueCase.dark ? 0.7 : 0.86) * 0.9, 1e-2);
    EXPECT_EQ(on.alphaF(), 1.0f);
}

// The shift is 0.012 in dark and 0.0048 in light. It goes up for 0.6 and down for 0.4, so both
// sides of the middle and both appearances are covered.
INSTANTIATE_TEST_SUITE_P(Hues, GutterCheckboxOnColorTest,
                         testing::Values(HueCase {0.6, true, 0.612}, HueCase {0.6, false, 0.6048},
                                         HueCase {0.4, true, 0.388}, HueCase {0.4, false, 0.3952}));

TEST(GutterCheckbox, BackgroundByStateAndPress)
{
    const QColor on(10, 100, 200), off(220, 220, 220);
    EXPECT_EQ(GutterCheckbox::backgroundColor(State::off, false, on, off), off);
    EXPECT_EQ(GutterCheckbox::backgroundColor(State::on, false, on, off), on);
    EXPECT_EQ(GutterCheckbox::backgroundColor(State::mixed, false, on, off), on);
    // The exact pressed shade is left open; it only has to differ from the normal one and be
    // darker.
    const QColor pressed = GutterCheckbox::backgroundColor(State::on, true, on, off);
    EXPECT_NE(pressed, on);
    EXPECT_LT(pressed.valueF(), on.valueF());
}

TEST(GutterCheckbox, BorderBlendsTheBackgroundTowardsTheAppearanceBase)
{
    // In light the border is 11% of the way to black: 200 / 255 is 0.784, times 0.89 gives 0.698.
    // In dark it is 12% of the way to white, so a black background gives 0.12.
    const QColor light = GutterCheckbox::borderColor(QColor(200, 200, 200), false);
    EXPECT_NEAR(light.redF(), 200 / 255.0 * 0.89, 1e-3);
    const QColor dark = GutterCheckbox::borderColor(QColor(0, 0, 0), true);
    EXPECT_NEAR(dark.redF(), 0.12, 1e-3);
    // An invalid background yields an invalid border colour, not a blend with black.
    EXPECT_FALSE(GutterCheckbox::borderColor(QColor(), true).isValid());
}

TEST(GutterCheckbox, GlyphByState)
{
    EXPECT_EQ(GutterCheckbox::glyph(State::on), (GutterCheckbox::Glyph {"checkmark", QRectF(4.5, 1.0, 14.0, 13.0)}));
    EXPECT_EQ(GutterCheckbox::glyph(State::mixed), (GutterCheckbox::Glyph {"minus", QRectF(3.75, 1.0, 14.0, 13.0)}));
    // The off state is recognised by its empty symbol name.
    EXPECT_TRUE(GutterCheckbox::glyph(State::off).symbolName.isEmpty());
    EXPECT_EQ(GutterCheckbox::extraGutterWidth, 16.0);
}

QImage rendered(State state, SequenceBoundaries edges = {})
{
    GutterCheckbox checkbox;
    checkbox.resize(20, 30);
    checkbox.setState(state);
    checkbox.setAbuttingEdges(edges);
    // A new QImage holds uninitialised pixels, so it is cleared first. The empty render flags
    // leave out the window background, so pixels outside the rounded corners stay transparent and
    // can be tested by their alpha.
    QImage image(checkbox.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    checkbox.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

int whitishPixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Counts opaque pixels with all three channels above 200. The off background is
            // excluded by exact match, since it could be light enough to pass for part of a glyph.
            count += pixel.alpha() == 255 && pixel.red() > 200 && pixel.green() > 200 && pixel.blue() > 200 && pixel != QColor(ColorResource::fileDetailsGutterCheckboxOffBackgroundColor().color());
        }
    return count;
}

TEST(GutterCheckbox, DrawsItsStates)
{
    const QImage off = rendered(State::off), on = rendered(State::on), mixed = rendered(State::mixed);
    // Off: the neutral colour and no glyph; its left corners are rounded, its right ones square.
    EXPECT_TRUE(containsColor(off, QRect(8, 15, 4, 4), ColorResource::fileDetailsGutterCheckboxOffBackgroundColor().color(), 2));
    EXPECT_LT(off.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(off.pixelColor(19, 0).alpha(), 255);
    // On: a white checkmark in the first row only; mixed: the minus and stripes all the way down.
    EXPECT_GT(whitishPixels(on), 5);
    int onBelowGlyph = 0, mixedBelowGlyph = 0;
    // Rows 16 to 27 lie below the glyph rectangle, which ends at 14, and the outermost pixels are
    // skipped to keep the border out. Red above 120 marks anything lighter than the fill: none is
    // expected when on, while the stripes of the mixed state must give more than 10 such pixels.
    for (int y = 16; y < 28; ++y)
        for (int x = 2; x < 18; ++x) {
            onBelowGlyph += on.pixelColor(x, y).red() > 120;
            mixedBelowGlyph += mixed.pixelColor(x, y).red() > 120;
        }
    EXPECT_EQ(onBelowGlyph, 0);
    EXPECT_GT(mixedBelowGlyph, 10);
    // Joined on both sides, no corner is rounded.
    const QImage joined = rendered(State::on, SequenceBoundaries::all);
    EXPECT_EQ(joined.pixelColor(0, 0).alpha(), 255);
    EXPECT_EQ(joined.pixelColor(0, 29).alpha(), 255);
}

}
