/*
 * Checks how changed lines are drawn: which borders a line gets from its neighbours, and whether
 * backgrounds, stripes, edges and word highlights land on the right pixels. The border table calls
 * the decision function directly, without a widget. The other tests, apart from the one that
 * strokes hatch tiles by hand, show a HunkTestHost, render its text view alone into an image and
 * look up pixels through the view's own line rectangles.
 */
#include "hunkview/DiagonalHatch.h"
#include "hunkview/HunkTextLayoutFragment.h"
#include "tests/hunkview/HunkTestSupport.h"
#include "toolkit/ColorResource.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

using Border = HunkTextLayoutFragment::Border;
using Borders = HunkTextLayoutFragment::Borders;

const Line context = contextLine("c\n", 1, 1);
const Line added = addedLine("a\n", 1);
const Line deleted = deletedLine("d\n", 1);
const Line orphanedAdded = orphanedLine(addedLine("o\n", 1, true), deletedLine("o\n", 1));

struct BorderCase {
    const char* name;
    // No value here or in next stands for the edge of the hunk.
    std::optional<Line> previous;
    Line line;
    std::optional<Line> next;
    // The border above comes first, then the one below.
    Borders expected;
};

// GoogleTest finds this by argument lookup and prints the name in failure messages; without it,
// the struct would appear as raw bytes.
void PrintTo(const BorderCase& borderCase, std::ostream* os) { *os << borderCase.name; }

class BorderDecisionTest : public testing::TestWithParam<BorderCase> { };

TEST_P(BorderDecisionTest, OneBorderAboveAndBelowEachRun)
{
    const auto& borderCase = GetParam();
    // The function under test takes a null pointer for a missing neighbour.
    const Line* previous = borderCase.previous ? &*borderCase.previous : nullptr;
    const Line* next = borderCase.next ? &*borderCase.next : nullptr;
    EXPECT_EQ(HunkTextLayoutFragment::borders(borderCase.line, previous, next), borderCase.expected);
}

// Where two changed lines meet, at most one of them draws a border. A deleted line before an added
// one has a full border below, and the added line has none above. Between a plain and an orphaned
// added line, the plain one draws a faint border on the side where they touch and the orphaned one
// draws nothing there. Both sides of such a meeting have their own case, so a change to the rule
// has to keep the pair in step.
INSTANTIATE_TEST_SUITE_P(
    Neighbours, BorderDecisionTest,
    testing::Values(
        BorderCase {"SingleAddedBetweenContext", context, added, context, {Border::full, Border::full}},
        BorderCase {"AloneInTheHunk", std::nullopt, added, std::nullopt, {Border::full, Border::full}},
        BorderCase {"FirstOfDeletedRun", context, deleted, deleted, {Border::full, Border::none}},
        BorderCase {"InsideDeletedRun", deleted, deleted, deleted, {Border::none, Border::none}},
        // Between a deleted run and the added run after it, only the deleted run's border.
        BorderCase {"LastDeletedBeforeAdded", deleted, deleted, added, {Border::none, Border::full}},
        BorderCase {"FirstAddedAfterDeleted", deleted, added, added, {Border::none, Border::none}},
        BorderCase {"LastAdded", added, added, context, {Border::none, Border::full}},
        BorderCase {"AddedBeforeOrphanedAdded", added, added, orphanedAdded, {Border::none, Border::faint}},
        BorderCase {"AddedAfterOrphanedAdded", orphanedAdded, added, added, {Border::faint, Border::none}},
        BorderCase {"OrphanedBetweenAdded", added, orphanedAdded, added, {Border::none, Border::none}},
        BorderCase {"OrphanedAfterOrphaned", orphanedAdded, orphanedAdded, context, {Border::none, Border::full}},
        BorderCase {"AddedBeforeDeletedRun", context, added, deleted, {Border::full, Border::full}}),
    CaseName());

// Renders the text view without its window background or child widgets, so whatever the view
// leaves undrawn stays white. Pixel coordinates are the view's, not the host's: the gutter and the
// sheet are not in the picture.
QImage textImage(HunkTestHost& host)
{
    QImage image(host.textView->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    host.textView->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

TEST(HunkTextLayoutFragment, StripesContinueAcrossOrphanedLines)
{
    // The texts are empty, so no glyphs disturb the comparison of the stripes.
    const Line first = orphanedLine(addedLine("\n", 1, true), deletedLine("\n", 1));
    const Line second = orphanedLine(addedLine("\n", 2, true), deletedLine("\n", 2));
    HunkTestHost host(FileDeltaHunk {{{contextLine("\n", 1, 1)}, {first, second}, {contextLine("\n", 2, 3)}}}, true, 200);
    host.show();
    const auto top = host.textView->lineInfo(1, false), bottom = host.textView->lineInfo(2, false);
    ASSERT_TRUE(top && bottom);
    const QImage drawn = textImage(host);

    // The two lines as one striped rectangle, drawn at once in the view's coordinates.
    const QRectF both(0, top->firstRowRect.top(), host.textView->width(), bottom->approximateRect.bottom() - top->firstRowRect.top());
    QImage reference(drawn.size(), QImage::Format_ARGB32);
    reference.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&reference);
        const auto colors = HunkTextLayoutFragment::colors(Change::added);
        painter.fillRect(both, colors.background);
        // Keeps the diagonal strokes from running out above and below the rectangle.
        painter.setClipRect(both);
        // The phase is 0 because this painter's origin is that of the view. A fragment drawn from
        // its own origin has to pass its offset instead, as the tile test below does.
        strokeDiagonalHatch(painter, colors.stripes, both, HunkTextLayoutFragment::stripeWidth,
                            HunkTextLayoutFragment::stripeSpacing, 0);
    }
    // Between the outer borders the pattern runs on through the place where the lines meet.
    const QRect band(0, int(both.top()) + 1, drawn.width(), int(both.height()) - 2);
    // An empty band would have no differing pixels either, and the next check would pass without
    // comparing anything.
    ASSERT_GT(band.width() * band.height(), 1000);
    EXPECT_EQ(differingPixels(drawn, reference, band), 0);
    // The stripes are there at all: the background colour alone does not fill the band.
    EXPECT_TRUE(containsColor(drawn, both.toRect(), HunkTextLayoutFragment::colors(Change::added).stripes, 2));
}

// Strokes a 60 pixel square once in full and once as three tiles 20 high, and expects the same
// picture from both.
TEST(HunkTextLayoutFragment, HatchTilesJoinWhenPhasedByTheirPlace)
{
    const QRectF whole(0, 0, 60, 60);
    QImage once(60, 60, QImage::Format_ARGB32), tiled(60, 60, QImage::Format_ARGB32);
    once.fill(Qt::white);
    tiled.fill(Qt::white);
    {
        QPainter painter(&once);
        strokeDiagonalHatch(painter, Qt::black, whole, 2.5, 3.0, 0.0);
    }
    for (int tile = 0; tile < 3; ++tile) {
        QPainter painter(&tiled);
        // Moves the origin to the tile, as for a fragment that draws itself from its own top. The
        // phase gives that offset back to the pattern: the third tile starts at 40 and passes 40.
        // With phase 0, each tile would start the pattern afresh.
        painter.translate(0, tile * 20);
        painter.setClipRect(QRectF(0, 0, 60, 20));
        strokeDiagonalHatch(painter, Qt::black, QRectF(0, 0, 60, 20), 2.5, 3.0, tile * 20.0);
    }
    // Antialiasing may round an edge pixel differently by a step or two; a break in the pattern differs by far more.
    EXPECT_EQ(differingPixels(once.convertToFormat(QImage::Format_ARGB32), tiled.convertToFormat(QImage::Format_ARGB32), once.rect(), 4), 0);
}

// Shows a hunk in a host 300 wide and keeps the rendered picture. The image is taken once in the
// constructor, after show(), so later changes to the host do not appear in it.
struct DrawnHunk {
    explicit DrawnHunk(FileDeltaHunk hunk, bool editable)
        : host(std::move(hunk), editable, 300)
    {
        host.show();
        image = textImage(host);
    }
    QRect lineRect(int line)
    {
        // The text rectangle may be narrow, so its right side is pushed out by the view's width to
        // take in the whole row. It can then reach beyond the image, which containsColor clips;
        // tests that read single pixels choose their own x.
        return host.textView->lineInfo(line, false)->approximateRect.toRect().adjusted(0, 0, host.textView->width(), 0);
    }
    HunkTestHost host;
    QImage image;
};

TEST(HunkTextLayoutFragment, UnchangedLinesDrawNoBackground)
{
    // Only spaces, so the pixels sampled at x = 50 show background or border and no glyph.
    DrawnHunk drawn(FileDeltaHunk {{{contextLine("    \n", 1, 1)}, {addedLine("    \n", 2)}, {contextLine("    \n", 2, 3)}}}, true);
    const auto colors = HunkTextLayoutFragment::colors(Change::added);
    EXPECT_FALSE(containsColor(drawn.image, drawn.lineRect(0), colors.background, 1));
    EXPECT_FALSE(containsColor(drawn.image, drawn.lineRect(0), colors.border, 1));
    EXPECT_TRUE(containsColor(drawn.image, drawn.lineRect(1), colors.background, 1));
    // The single added line is bordered above and below.
    const QRect added = drawn.lineRect(1);
    // QRect::bottom() is the last row inside the rectangle, so the two borders are the first and
    // last pixel rows of the line.
    EXPECT_EQ(drawn.image.pixelColor(50, added.top()), colors.border);
    EXPECT_EQ(drawn.image.pixelColor(50, added.bottom()), colors.border);
    EXPECT_EQ(drawn.image.pixelColor(50, added.center().y()), colors.background);
}

TEST(HunkTextLayoutFragment, DeletedRunThenAddedRunShareOneBorder)
{
    DrawnHunk drawn(FileDeltaHunk {{{deletedLine("   \n", 1), deletedLine("   \n", 2), deletedLine("   \n", 3),
                                     addedLine("   \n", 1), addedLine("   \n", 2)}}},
                    true);
    const auto deletedColors = HunkTextLayoutFragment::colors(Change::deleted);
    const auto addedColors = HunkTextLayoutFragment::colors(Change::added);
    EXPECT_EQ(drawn.image.pixelColor(50, drawn.lineRect(0).top()), deletedColors.border);
    EXPECT_EQ(drawn.image.pixelColor(50, drawn.lineRect(1).top()), deletedColors.background);
    EXPECT_EQ(drawn.image.pixelColor(50, drawn.lineRect(2).bottom()), deletedColors.border);
    EXPECT_EQ(drawn.image.pixelColor(50, drawn.lineRect(3).top()), addedColors.background);
    EXPECT_EQ(drawn.image.pixelColor(50, drawn.lineRect(4).bottom()), addedColors.border);
}

TEST(HunkTextLayoutFragment, ReadOnlyRunsGetASoftenedLeftEdge)
{
    const FileDeltaHunk hunk {{{contextLine("   \n", 1, 1)}, {addedLine("   \n", 2), addedLine("   \n", 3)}, {contextLine("   \n", 2, 4)}}};
    const auto colors = HunkTextLayoutFragment::colors(Change::added);
    DrawnHunk readOnly(hunk, false);
    const QRect first = readOnly.lineRect(1), second = readOnly.lineRect(2);
    // Read-only lines have an edge in the border colour at x = 0. It runs on where the two lines
    // meet and is softened only at the outer ends of the run, which the unequal pixels below
    // check.
    EXPECT_EQ(readOnly.image.pixelColor(0, first.top() + 3), colors.border);
    EXPECT_EQ(readOnly.image.pixelColor(0, second.top()), colors.border);
    EXPECT_NE(readOnly.image.pixelColor(0, first.top()), colors.border);
    EXPECT_NE(readOnly.image.pixelColor(0, second.bottom()), colors.border);
    // The edge is one pixel wide, so the background begins at x = 1.
    EXPECT_EQ(readOnly.image.pixelColor(1, first.top() + 3), colors.background);

    DrawnHunk editable(hunk, true);
    // An editable hunk draws no such edge.
    EXPECT_EQ(editable.image.pixelColor(0, first.top() + 3), colors.background);
}

TEST(HunkTextLayoutFragment, ChangedRangesAndEmptyRangeMarkers)
{
    // "foo(a, b)" against "foo(a, b, c)": ", c" is highlighted, and the deleted line has a marker before ")".
    DrawnHunk drawn(FileDeltaHunk {{{deletedLine("foo(a, b)\n", 1), addedLine("foo(a, b, c)\n", 1)}}}, true);
    const auto deletedColors = HunkTextLayoutFragment::colors(Change::deleted);
    const auto addedColors = HunkTextLayoutFragment::colors(Change::added);
    EXPECT_TRUE(containsColor(drawn.image, drawn.lineRect(1), addedColors.rangeBackground, 1));
    // Nothing was taken out of the deleted line, so it gets a marker but no highlighted range.
    EXPECT_FALSE(containsColor(drawn.image, drawn.lineRect(0), deletedColors.rangeBackground, 1));
    // The marker in the deleted line takes the added side's colour, at the left edge of ")".
    const auto fragment = drawn.host.textView->layoutFragment(0);
    ASSERT_TRUE(fragment);
    // In "foo(a, b)" the closing parenthesis is the character at offset 8, hence the range of one
    // character from there.
    const auto segments = fragment->segmentRects({8, 1});
    ASSERT_EQ(segments.size(), 1u);
    // Segment rectangles are relative to the fragment, so the fragment's left is added to reach
    // view coordinates.
    const int markerX = int(fragment->layoutFragmentFrame().left() + segments.front().left());
    const QRect line = drawn.lineRect(0);
    // Looks at three columns around the marker and stays 3 pixels clear of the line's borders. The
    // wide tolerance accepts a marker that is blended with what lies beneath it.
    EXPECT_TRUE(containsColor(drawn.image, QRect(markerX - 1, line.top() + 3, 3, line.height() - 6),
                              deletedColors.emptyRange, 30));
    // The counter-check: further left, from 30 to 11 pixels before the marker, the same colour
    // must be missing.
    EXPECT_FALSE(containsColor(drawn.image, QRect(markerX - 30, line.top() + 3, 20, line.height() - 6),
                               deletedColors.emptyRange, 30));
    EXPECT_EQ(deletedColors.emptyRange, ColorResource::fileDetailsAddedEmptyRangeColor().color());
}

TEST(HunkTextLayoutFragment, WrappedLineGetsOneBackground)
{
    // The text view is 254 wide here, too narrow for 120 characters, so the line wraps.
    DrawnHunk drawn(FileDeltaHunk {{{addedLine(QString(60, u' ') + QString(60, u'w') + "\n", 1)}, {contextLine("\n", 1, 2)}}}, true);
    const QRect wrapped = drawn.lineRect(0);
    const auto colors = HunkTextLayoutFragment::colors(Change::added);
    // More than twice the height of the first row means that the line has wrapped onto further
    // rows.
    ASSERT_GT(wrapped.height(), 2 * drawn.host.textView->lineInfo(0, false)->firstRowRect.height());
    // Close to the right edge at half height, this shows that the background fills the full width
    // and not just the text.
    EXPECT_EQ(drawn.image.pixelColor(drawn.image.width() - 2, wrapped.top() + wrapped.height() / 2), colors.background);
    EXPECT_EQ(drawn.image.pixelColor(50, wrapped.bottom()), colors.border);
    // Skips the first pixel row, where the rectangles of the two lines may meet after rounding.
    EXPECT_FALSE(containsColor(drawn.image, drawn.lineRect(1).adjusted(0, 1, 0, 0), colors.background, 1));
}

}
