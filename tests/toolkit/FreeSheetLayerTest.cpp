/*
 * Checks the sheet layer at three levels: the frames and corner masks it works out, the pixels it
 * paints, and the colours it takes from the application's palette. One table of four edge
 * combinations feeds both the geometry tests and the pixel tests, the latter once per palette. A
 * pixel test sets the palette first, then builds a host that fills itself blue and paints the
 * sheet over it, and last reads single pixels of a grab.
 */
#include "toolkit/FreeSheetLayer.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

const QColor hostColor(0, 0, 255);
const QColor lightBase(255, 255, 255);
const QColor darkBase(30, 30, 30);

QPalette paletteWithBase(const QColor& base)
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Base, base);
    return palette;
}

// Sets the application's palette for one test and puts the old one back. Widgets hear of a new palette
// from posted events, as they would in the next turn of the event loop.
class ScopedApplicationPalette {
public:
    explicit ScopedApplicationPalette(const QPalette& palette)
        : m_previous(QApplication::palette())
    {
        QApplication::setPalette(palette);
        QApplication::processEvents();
    }
    ~ScopedApplicationPalette()
    {
        QApplication::setPalette(m_previous);
        QApplication::processEvents();
    }

private:
    QPalette m_previous;
};

// A strongly coloured host that paints one sheet in its middle.
class SheetHost : public QWidget {
public:
    static constexpr QRect sheetFrame { 30, 30, 100, 40 };

    explicit SheetHost(SequenceBoundaries abuttingEdges)
        : sheet(FreeSheetLayer::make(abuttingEdges, this))
    {
        resize(160, 100);
        sheet->setFrame(sheetFrame);
    }

    FreeSheetLayer* sheet;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The fill comes first and covers the whole widget, so a pixel the sheet leaves uncovered
        // reads as pure blue and one it half covers as a mix.
        painter.fillRect(rect(), hostColor);
        sheet->paint(painter);
    }
};

// Mixes channel by channel and returns an opaque colour: white at 0.13 over a grey of 30 gives 30
// * 0.87 + 255 * 0.13 = 59.25, rounded to 59.
QColor blend(const QColor& under, const QColor& over, qreal alpha)
{
    const auto mix = [&](qreal a, qreal b) { return qRound(a * (1 - alpha) + b * alpha); };
    return QColor(mix(under.red(), over.red()), mix(under.green(), over.green()), mix(under.blue(), over.blue()));
}

bool isNear(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

int distance(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// One combination of abutting edges with the corners expected to stay round. In the mask, 12
// stands for the two top corners and 3 for the two bottom ones, so 15 is all four and an abutting
// start leaves 3.
struct BoundaryCase {
    const char* name;
    SequenceBoundaries abuttingEdges;
    int cornerMask;
    bool topCornersRounded;
    bool bottomCornersRounded;
};

const BoundaryCase boundaryCases[] = {
    { "Lone", {}, 15, true, true },
    { "AbuttingAtStart", { SequenceBoundaries::start }, 3, false, true },
    { "AbuttingAtEnd", { SequenceBoundaries::end }, 12, true, false },
    { "AbuttingAtBoth", { SequenceBoundaries::start, SequenceBoundaries::end }, 0, false, false },
};

void PrintTo(const BoundaryCase& c, std::ostream* stream) { *stream << c.name; }

class SheetBoundaries : public testing::TestWithParam<BoundaryCase> { };

TEST_P(SheetBoundaries, SquaresTheAbuttingCornersAndPushesTheRimOutThere)
{
    const BoundaryCase& c = GetParam();
    QWidget host;
    FreeSheetLayer* sheet = FreeSheetLayer::make(c.abuttingEdges, &host);
    sheet->setFrame(QRectF(10, 20, 200, 50));

    EXPECT_EQ(sheet->maskedCorners(), c.cornerMask);
    EXPECT_EQ(sheet->hairlineShadowLayer.maskedCorners, c.cornerMask);
    EXPECT_EQ(sheet->rimHighlightLayer.actualBorderLayer.maskedCorners, c.cornerMask);
    EXPECT_EQ(sheet->hairlineShadowLayer.cornerRadius, 5);
    EXPECT_EQ(sheet->rimHighlightLayer.actualBorderLayer.cornerRadius, 5);

    // Half a unit outside the sheet on each side, whichever edges abut: 10 - 0.5 = 9.5 and 200 + 1
    // = 201.
    EXPECT_EQ(sheet->hairlineShadowLayer.frame, QRectF(9.5, 19.5, 201, 51));
    EXPECT_EQ(sheet->rimHighlightLayer.bounds(), QRectF(10, 20, 200, 50));
    EXPECT_EQ(sheet->rimHighlightLayer.verticalEdgesWithBorders, c.abuttingEdges.complement());
    // On an abutting edge the rim's frame reaches 5 beyond the sheet, as far as its corner radius,
    // while its bounds stay those of the sheet. With both edges abutting it runs from 15 to 75, a
    // height of 60 against the sheet's 50.
    const qreal top = c.abuttingEdges.contains(SequenceBoundaries::start) ? 15 : 20;
    const qreal bottom = c.abuttingEdges.contains(SequenceBoundaries::end) ? 75 : 70;
    EXPECT_EQ(sheet->rimHighlightLayer.actualBorderLayer.frame, QRectF(10, top, 200, bottom - top));
}

TEST_P(SheetBoundaries, ChangingTheEdgesLaterReshapesTheSheet)
{
    const BoundaryCase& c = GetParam();
    QWidget host;
    // Starts with both edges abutting, so that the lone case has to bring back all the corners and
    // pull the rim in from -5 to 0.
    FreeSheetLayer* sheet = FreeSheetLayer::make({ SequenceBoundaries::start, SequenceBoundaries::end }, &host);
    sheet->setFrame(QRectF(0, 0, 100, 30));

    sheet->abuttingEdges = c.abuttingEdges;
    // The frame is not set again, so this call has to bring the mask, the bordered edges and the
    // rim's frame in line with the new edges.
    sheet->applyAbuttingEdges();

    EXPECT_EQ(sheet->maskedCorners(), c.cornerMask);
    EXPECT_EQ(sheet->rimHighlightLayer.verticalEdgesWithBorders, c.abuttingEdges.complement());
    const qreal top = c.abuttingEdges.contains(SequenceBoundaries::start) ? -5 : 0;
    EXPECT_EQ(sheet->rimHighlightLayer.actualBorderLayer.frame.top(), top);
}

INSTANTIATE_TEST_SUITE_P(All, SheetBoundaries, testing::ValuesIn(boundaryCases),
    [](const auto& info) { return std::string(info.param.name); });

struct GrabCase {
    BoundaryCase boundaries;
    bool dark;
};

void PrintTo(const GrabCase& c, std::ostream* stream) { *stream << c.boundaries.name << (c.dark ? " dark" : " light"); }

class SheetGrab : public testing::TestWithParam<GrabCase> { };

// Reads the corner pixels of an offscreen grab: a rounded corner leaves the host's colour showing, a square
// one is covered by the sheet. The middle of the top and bottom edges shows the rim only where it is bordered.
TEST_P(SheetGrab, CornerPixelsFollowTheBoundaries)
{
    const auto& [c, dark] = GetParam();
    const QColor base = dark ? darkBase : lightBase;
    // Declared before the host, so the host is built under this palette and is gone before the old
    // one returns.
    ScopedApplicationPalette palette(paletteWithBase(base));
    SheetHost host(c.abuttingEdges);
    const QImage image = host.grab().toImage();
    // The points below are in widget units but are used as pixel positions, and the two agree only
    // at a ratio of 1.
    ASSERT_EQ(image.devicePixelRatio(), 1.0);

    const QRect frame = SheetHost::sheetFrame;
    // A corner pixel may be a mix, so it counts as whichever of the two colours it is nearer to. A
    // pixel of (50, 50, 255) is 100 from the host's blue and 410 from white, so it shows the host.
    const auto showsHost = [&](QPoint point) {
        const QColor pixel = image.pixelColor(point);
        return distance(pixel, hostColor) < distance(pixel, base);
    };
    EXPECT_EQ(showsHost(frame.topLeft()), c.topCornersRounded);
    EXPECT_EQ(showsHost(frame.topRight()), c.topCornersRounded);
    EXPECT_EQ(showsHost(frame.bottomLeft()), c.bottomCornersRounded);
    EXPECT_EQ(showsHost(frame.bottomRight()), c.bottomCornersRounded);

    // On the dark base the rim is about 29 brighter per channel, far past the tolerance. On the
    // light base the mix stays white, so there rim and base are the same colour.
    const QColor rim = blend(base, Qt::white, 0.13);
    const QColor topMiddle = image.pixelColor(frame.center().x(), frame.top());
    const QColor bottomMiddle = image.pixelColor(frame.center().x(), frame.bottom());
    EXPECT_TRUE(isNear(topMiddle, c.abuttingEdges.contains(SequenceBoundaries::start) ? base : rim)) << qPrintable(topMiddle.name());
    EXPECT_TRUE(isNear(bottomMiddle, c.abuttingEdges.contains(SequenceBoundaries::end) ? base : rim)) << qPrintable(bottomMiddle.name());
    EXPECT_TRUE(isNear(image.pixelColor(frame.center()), base));
    // The hairline lies just outside the sheet on every edge, abutting or not.
    EXPECT_TRUE(isNear(image.pixelColor(frame.center().x(), frame.top() - 1), blend(hostColor, Qt::black, 0.08)));
}

std::vector<GrabCase> grabCases()
{
    std::vector<GrabCase> cases;
    for (bool dark : { false, true })
        for (const auto& boundaries : boundaryCases)
            cases.push_back({ boundaries, dark });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(All, SheetGrab, testing::ValuesIn(grabCases()), [](const auto& info) {
    return std::string(info.param.boundaries.name) + (info.param.dark ? "Dark" : "Light");
});

TEST(FreeSheetLayer, RecoloursOnAPaletteChangeWithoutANewLayout)
{
    ScopedApplicationPalette light(paletteWithBase(lightBase));
    SheetHost host(SequenceBoundaries::end);
    const QRectF rimFrame = host.sheet->rimHighlightLayer.actualBorderLayer.frame;
    const QRectF hairlineFrame = host.sheet->hairlineShadowLayer.frame;
    ASSERT_EQ(host.sheet->backgroundColor(), lightBase);

    {
        // Inside this block the host is neither rebuilt nor resized; the palette change alone has
        // to reach the sheet.
        ScopedApplicationPalette dark(paletteWithBase(darkBase));
        EXPECT_EQ(host.sheet->backgroundColor(), darkBase);
        EXPECT_TRUE(isNear(host.grab().toImage().pixelColor(SheetHost::sheetFrame.center()), darkBase));
        EXPECT_EQ(host.sheet->rimHighlightLayer.actualBorderLayer.frame, rimFrame);
        EXPECT_EQ(host.sheet->hairlineShadowLayer.frame, hairlineFrame);
        EXPECT_EQ(host.sheet->rimHighlightLayer.actualBorderLayer.borderColor, QColor::fromRgbF(1, 1, 1, 0.13f));
        EXPECT_EQ(host.sheet->hairlineShadowLayer.borderColor, QColor::fromRgbF(0, 0, 0, 0.16f));
    }
    EXPECT_EQ(host.sheet->backgroundColor(), lightBase);
}

TEST(SequenceBoundaries, IsASetOfTheTwoEdges)
{
    const SequenceBoundaries both { SequenceBoundaries::start, SequenceBoundaries::end };
    EXPECT_EQ(both, SequenceBoundaries::all);
    // The two edges are separate bits of the raw value, which together make 3. Further down,
    // contains() asks for every member of its argument, so one edge does not contain both.
    EXPECT_EQ(both.rawValue, 3);
    EXPECT_TRUE(SequenceBoundaries {}.isEmpty());
    EXPECT_EQ(both - SequenceBoundaries::start, SequenceBoundaries::end);
    EXPECT_EQ(SequenceBoundaries::start.complement(), SequenceBoundaries::end);
    EXPECT_EQ(SequenceBoundaries {}.complement(), both);
    EXPECT_TRUE(both.contains(SequenceBoundaries::end));
    EXPECT_FALSE(SequenceBoundaries::start.contains(both));
}

} // namespace
