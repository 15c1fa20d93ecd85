/*
 * Checks the gutter's labels both as plain data and as pixels. The label cases call a static
 * function with a line and an editable flag and compare what it returns, without a widget. The
 * painting tests show a hunk in a host, take row rectangles from its text view, and look in the
 * gutter's strip of the image for pixels that differ from the palette's base colour. The host must
 * be shown before the rectangles and the image are read.
 */
#include "hunkview/EditorHunkGutterView.h"
#include "tests/hunkview/HunkTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Label = EditorHunkGutterView::Label;
using Color = EditorHunkGutterView::LabelColor;

// The third value of an expected label follows the digits of a deleted line's old number, half a
// unit for each digit after the first: 7 gives 0, 10 gives 0.5 and 1234 gives 1.5.
struct LabelCase {
    const char* name;
    Line line;
    bool editable;
    Label expected;
};

// Has to stay in the namespace of LabelCase, where googletest finds it by argument-dependent
// lookup.
void PrintTo(const LabelCase& labelCase, std::ostream* os) { *os << labelCase.name; }

class GutterLabelTest : public testing::TestWithParam<LabelCase> { };

TEST_P(GutterLabelTest, ShowsTheWorkingDirectoryNumber)
{
    EXPECT_EQ(EditorHunkGutterView::label(GetParam().line, GetParam().editable), GetParam().expected);
}

// The line carries 3 as its own number, 5 as the projected one and the given number on its
// reverting line. The case passes 42 and expects 42, so the reverting line wins.
Line stagedWithRevertingNumber(int number)
{
    Line reverting = deletedLine("x\n", 7);
    reverting.newNumber = number;
    Line line = orphanedLine(addedLine("x\n", 3, true), reverting);
    line.projectedWorkdirNumber = 5;
    return line;
}

// The reverting line takes away the dot of a staged deletion, yet the third value still follows
// the two digits of 12.
Line deletedWithReverting()
{
    return orphanedLine(deletedLine("x\n", 12, true), addedLine("x\n", 12));
}

// With the projection cleared the label is empty; the line's own 3 is no fallback.
Line stagedWithoutNumber()
{
    Line line = addedLine("x\n", 3, true);
    line.projectedWorkdirNumber.reset();
    return line;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GutterLabelTest,
    testing::Values(
        LabelCase {"ContextReadOnly", contextLine("x\n", 4, 6), false, {"6", Color::tertiary, 0}},
        LabelCase {"ContextEditable", contextLine("x\n", 4, 6), true, {"6", Color::tertiary, 0}},
        LabelCase {"UnstagedAdded", addedLine("x\n", 9), true, {"9", Color::primary, 0}},
        LabelCase {"UnstagedAddedReadOnly", addedLine("x\n", 9), false, {"9", Color::tertiary, 0}},
        LabelCase {"StagedAdded", addedLine("x\n", 9, true), true, {"9", Color::staged, 0}},
        LabelCase {"StagedAddedReadOnly", addedLine("x\n", 9, true), false, {"9", Color::tertiary, 0}},
        LabelCase {"StagedUsesRevertingNumber", stagedWithRevertingNumber(42), true, {"42", Color::staged, 0}},
        LabelCase {"StagedWithoutNumber", stagedWithoutNumber(), true, {"", Color::staged, 0}},
        LabelCase {"DeletedOneDigit", deletedLine("x\n", 7), true, {"·", Color::secondary, 0}},
        LabelCase {"DeletedTwoDigits", deletedLine("x\n", 10), true, {"·", Color::secondary, 0.5}},
        LabelCase {"DeletedFourDigits", deletedLine("x\n", 1234), true, {"·", Color::secondary, 1.5}},
        LabelCase {"DeletedStaged", deletedLine("x\n", 99, true), true, {"·", Color::staged, 0.5}},
        LabelCase {"DeletedWithReverting", deletedWithReverting(), true, {"", Color::staged, 0.5}}),
    CaseName());

// Rows of the gutter image that hold any pixel unlike the sheet.
std::vector<int> drawnRows(const QImage& image, const QRect& area, const QColor& sheet)
{
    std::vector<int> rows;
    // QRect's bottom and right are inclusive, hence <=. The area must lie inside the image, since
    // a position outside yields an invalid colour and would count as drawn.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) != sheet) {
                rows.push_back(y);
                break;
            }
    return rows;
}

TEST(EditorHunkGutterView, NumbersAWrappedLineBesideItsFirstRowOnly)
{
    const QString longText = QString(120, u'w') + "\n";
    HunkTestHost host(FileDeltaHunk {{{contextLine("a\n", 1, 1), contextLine(longText, 2, 2), contextLine("b\n", 3, 3)}}}, false, 300);
    host.show();
    const auto wrapped = host.textView->lineInfo(1, false);
    ASSERT_TRUE(wrapped);
    // With a single row there would be nothing below the first to inspect, and the last check
    // would pass on an empty area.
    ASSERT_GE(wrapped->approximateRect.height(), 3 * wrapped->firstRowRect.height());

    const QImage image = host.image();
    const QPoint origin = host.textView->pos();
    const QRect firstRow = wrapped->firstRowRect.translated(origin).toRect();
    // bottom() is the first row's last pixel, so the later rows begin one pixel further down.
    const QRect laterRows(host.gutterView->x(), firstRow.bottom() + 1, host.gutterView->width(),
                          int(wrapped->approximateRect.height() - wrapped->firstRowRect.height()));
    const QColor sheet = host.palette().color(QPalette::Base);
    EXPECT_FALSE(drawnRows(image, QRect(host.gutterView->x(), firstRow.top(), host.gutterView->width(), firstRow.height()), sheet).empty());
    EXPECT_TRUE(drawnRows(image, laterRows, sheet).empty());
}

TEST(EditorHunkGutterView, TheEndOfFileLineGetsNoNumber)
{
    // A one-line file whose line changed, and the empty line after its final line feed.
    FileDeltaHunk hunk {{{deletedLine("one\n", 1), addedLine("ONE\n", 1)}, {contextLine("\n", 2, 2)}}};
    hunk.endsWithEndOfFileLine = true;
    HunkTestHost host(hunk, true, 300);
    host.show();
    const auto end = host.textView->lineInfo(2, false);
    ASSERT_TRUE(end);
    const QImage image = host.image();
    const QRect row = end->firstRowRect.translated(host.textView->pos()).toRect();
    const QColor sheet = host.palette().color(QPalette::Base);
    EXPECT_TRUE(drawnRows(image, QRect(host.gutterView->x(), row.top(), host.gutterView->width(), row.height()), sheet).empty());

    // The same empty line inside the file keeps its number.
    hunk.endsWithEndOfFileLine = false;
    // The row measured in the first host is used again here, which holds because both hosts lay
    // out the same text at the same size.
    HunkTestHost inside(hunk, true, 300);
    inside.show();
    const QImage insideImage = inside.image();
    EXPECT_FALSE(drawnRows(insideImage, QRect(inside.gutterView->x(), row.top(), inside.gutterView->width(), row.height()), sheet).empty());
}

TEST(EditorHunkGutterView, DrawsNothingWithoutAHunk)
{
    EditorHunkGutterView gutter;
    gutter.resize(30, 40);
    QImage image(gutter.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Empty render flags keep Qt from painting the window background, which would cover the
    // transparent fill.
    gutter.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    EXPECT_EQ(image.pixelColor(15, 10).alpha(), 0);
    EXPECT_TRUE(drawnRows(image, image.rect(), QColor(Qt::transparent)).empty());
}

TEST(EditorHunkGutterView, StagedNumbersAreWhiteWhenEditable)
{
    EXPECT_EQ(EditorHunkGutterView::color(Color::staged, QPalette()), QColor(255, 255, 255, 178));
    const QPalette palette;
    EXPECT_EQ(EditorHunkGutterView::color(Color::primary, palette), palette.color(QPalette::WindowText));
    EXPECT_LT(EditorHunkGutterView::color(Color::tertiary, palette).alphaF(),
              EditorHunkGutterView::color(Color::secondary, palette).alphaF());
}

}
