#include "hunkview/EditorHunkTextView.h"
#include "hunkview/LineActionsPaletteController.h"
#include "tests/hunkview/HunkViewHarness.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QApplication>
#include <QDialog>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using LineRange = FileDeltaHunk::IndexRange;

// Dereferences the palette, so a test first has to assert that one is shown.
QString toggleTitle(HunkViewHarness& harness) { return harness.hunkView->lineActionsPalette()->toggleStageButton()->text(); }

// Needs an open palette too, for the same reason.
bool canDiscard(HunkViewHarness& harness) { return harness.hunkView->lineActionsPalette()->discardButton()->isEnabled(); }

// Pointer selections

TEST(HunkViewSelection, AClickOnAChangedLineSelectsTheWholeLineAndShowsThePalette)
{
    HunkViewHarness harness(threeChanges());
    // The click lands at column 2, yet the whole line is selected: it starts at offset 6 and has 5
    // characters, counting its line break.
    harness.clickLine(1, {}, 2);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {1, 1}));
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {6, 5}));
    ASSERT_NE(harness.shownPalette(), nullptr);
    EXPECT_EQ(toggleTitle(harness), "Stage line");
    EXPECT_TRUE(canDiscard(harness));
    // The palette is a child of the window and not of the scrolled content, so its position is in
    // window coordinates.
    EXPECT_EQ(harness.shownPalette()->parentWidget(), &harness.window);
}

TEST(HunkViewSelection, AClickInsideTheSelectionLeavesACaretAndNoPalette)
{
    HunkViewHarness harness(threeChanges());
    harness.drag(harness.linePoint(1, 0), harness.linePoint(2, 3));
    ASSERT_NE(harness.shownPalette(), nullptr);
    // The point lies inside the dragged selection. The caret goes to 6 + 2 = 8 with length 0, and
    // an empty selection still names the line it is in.
    harness.clickLine(1, {}, 2);
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {8, 0}));
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {1, 1}));
    EXPECT_EQ(harness.shownPalette(), nullptr);
}

// The title says "Stage" as soon as one selected change is unstaged, and "Unstage" when all of
// them are staged. Its plural follows the count of selected lines with context included, so one
// staged line plus one context line reads "Unstage lines". Discarding needs at least one unstaged
// change.
struct DragCase {
    std::string name;
    int fromLine, fromColumn, toLine, toColumn;
    LineRange lines;
    QString toggleTitle;
    bool canDiscard;
};

class HunkViewDrag : public testing::TestWithParam<DragCase> {};

TEST_P(HunkViewDrag, SelectsEveryLineItTouches)
{
    const DragCase& c = GetParam();
    HunkViewHarness harness(threeChanges());
    harness.drag(harness.linePoint(c.fromLine, c.fromColumn), harness.linePoint(c.toLine, c.toColumn));
    EXPECT_EQ(harness.hunkView->selectedLineRange(), c.lines);
    ASSERT_NE(harness.shownPalette(), nullptr);
    EXPECT_EQ(toggleTitle(harness), c.toggleTitle);
    EXPECT_EQ(canDiscard(harness), c.canDiscard);
    EXPECT_EQ(harness.hunkView->lineActionsPalette()->lineCount(), c.lines.last - c.lines.first + 1);
}

INSTANTIATE_TEST_SUITE_P(HunkView, HunkViewDrag,
                         testing::Values(DragCase {"DownwardsWithContext", 0, 2, 2, 2, {0, 2}, "Stage lines", true},
                                         DragCase {"Upwards", 6, 1, 4, 1, {4, 6}, "Stage lines", true},
                                         DragCase {"WithinOneStagedLine", 4, 1, 4, 3, {4, 4}, "Unstage line", false},
                                         DragCase {"StagedLineAndContext", 3, 2, 4, 2, {3, 4}, "Unstage lines", false},
                                         // Ending at the start of a line does not take that line.
                                         DragCase {"ToTheStartOfTheNextLine", 1, 0, 3, 0, {1, 2}, "Stage lines", true}),
                         CaseName());

TEST(HunkViewSelection, AShiftClickExtendsTheSelection)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(1);
    // The range runs from the line clicked first to this one and holds both unstaged and staged
    // changes, so the title is "Stage lines".
    harness.clickLine(4, Qt::ShiftModifier);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {1, 4}));
    ASSERT_NE(harness.shownPalette(), nullptr);
    EXPECT_EQ(harness.hunkView->lineActionsPalette()->lineCount(), 4);
    EXPECT_EQ(toggleTitle(harness), "Stage lines");
}

TEST(HunkViewSelection, PointerSelectionsShowNoPaletteForContextLinesOrAReadOnlyHunk)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(0);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {0, 0}));
    EXPECT_EQ(harness.shownPalette(), nullptr);

    // The false makes the hunk read-only. Lines can still be selected there, but no palette opens
    // even on a changed line.
    HunkViewHarness readOnly(threeChanges(), 400, false);
    readOnly.clickLine(1);
    EXPECT_EQ(readOnly.hunkView->selectedLineRange(), (LineRange {1, 1}));
    EXPECT_EQ(readOnly.shownPalette(), nullptr);
}

TEST(HunkViewSelection, KeyboardSelectionsCloseThePaletteAndNeverShowOne)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(1);
    ASSERT_NE(harness.shownPalette(), nullptr);
    // The click left the selection's moving end after the line break, at 11, so Shift+Right takes
    // in the first character of the next line: length 5 becomes 6.
    harness.key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {6, 6}));
    EXPECT_EQ(harness.shownPalette(), nullptr);
    harness.key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {0, 7}));
    EXPECT_EQ(harness.shownPalette(), nullptr);
}

TEST(HunkViewSelection, SettingALineRangeSelectsWholeLinesOrNothing)
{
    HunkViewHarness harness(threeChanges());
    // Before anything is selected there is no range at all, which differs from the {0, 0} that a
    // caret at the start gives further down.
    EXPECT_EQ(harness.hunkView->selectedLineRange(), std::nullopt);
    harness.hunkView->setSelectedLineRange(LineRange {1, 2});
    // "beta\n" and "BETA\n" have 5 characters each, so the two lines make a length of 10 from
    // offset 6.
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {6, 10}));
    EXPECT_EQ(texts(harness.hunkView->selectedChangedLines()), (std::vector<QString> {"beta\n", "BETA\n"}));
    EXPECT_FALSE(harness.hunkView->allSelectedChangedLinesAreStaged());
    // The last line has no line break of its own in the text.
    harness.hunkView->setSelectedLineRange(LineRange {7, 7});
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {int(harness.textView->string().size()) - 3, 3}));
    harness.hunkView->setSelectedLineRange(LineRange {6, 8});
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {0, 0}));
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {0, 0}));
    EXPECT_TRUE(harness.hunkView->selectedChangedLines().empty());
    // With no changed line selected this is true, because there is nothing unstaged. A caller that
    // must know whether there is anything to unstage has to check the list for emptiness too.
    EXPECT_TRUE(harness.hunkView->allSelectedChangedLinesAreStaged());
}

// Keys

TEST(HunkViewKeys, SpaceStagesOrUnstagesTheSelectedChangedLines)
{
    HunkViewHarness harness(threeChanges());
    // Space with nothing selected still sends a request, so an owner must accept an empty list.
    harness.key(Qt::Key_Space);
    harness.drag(harness.linePoint(0, 1), harness.linePoint(2, 1));
    harness.key(Qt::Key_Space);
    harness.clickLine(4);
    harness.key(Qt::Key_Space);
    harness.clickLine(3);
    harness.key(Qt::Key_Space);
    ASSERT_EQ(harness.stageRequests.size(), 4u);
    // Nothing selected, then context and changes, a staged line, only context.
    EXPECT_TRUE(harness.stageRequests[0].lines.empty());
    // The flag is the state asked for, not the current one. An empty selection counts as fully
    // staged, so its request asks for unstaging.
    EXPECT_FALSE(harness.stageRequests[0].staged);
    EXPECT_EQ(texts(harness.stageRequests[1].lines), (std::vector<QString> {"beta\n", "BETA\n"}));
    EXPECT_TRUE(harness.stageRequests[1].staged);
    EXPECT_EQ(texts(harness.stageRequests[2].lines), (std::vector<QString> {"delta\n"}));
    EXPECT_FALSE(harness.stageRequests[2].staged);
    EXPECT_TRUE(harness.stageRequests[3].lines.empty());
    EXPECT_FALSE(harness.stageRequests[3].staged);
}

TEST(HunkViewKeys, DeleteHandsOverEverySelectedLineAndAsksFirst)
{
    HunkViewHarness harness(threeChanges());
    harness.key(Qt::Key_Backspace);
    // The drag covers context, a staged line and an unstaged one. The key hands over all four
    // unfiltered, unlike the palette's discard button, which leaves out context and staged lines.
    harness.drag(harness.linePoint(3, 1), harness.linePoint(6, 1));
    harness.key(Qt::Key_Delete);
    harness.key(Qt::Key_Backspace);
    ASSERT_EQ(harness.discardRequests.size(), 3u);
    EXPECT_TRUE(harness.discardRequests[0].lines.empty());
    const std::vector<QString> selected {"gamma\n", "delta\n", "epsilon\n", "zeta\n"};
    EXPECT_EQ(texts(harness.discardRequests[1].lines), selected);
    EXPECT_EQ(texts(harness.discardRequests[2].lines), selected);
    for (const auto& request : harness.discardRequests)
        EXPECT_TRUE(request.confirm);
}

// The keys are pressed in order on a fresh hunk. In a neighbour request the first value is true
// for Down, the second is true when Alt is held, and the third is true in each arrow case here.
struct ArrowCase {
    std::string name;
    std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
    std::optional<LineRange> selection;
    std::vector<HunkViewHarness::NeighborRequest> neighborRequests;
};

class HunkViewArrows : public testing::TestWithParam<ArrowCase> {};

TEST_P(HunkViewArrows, MoveBetweenChangeGroupsAndOnToTheNeighbours)
{
    const ArrowCase& c = GetParam();
    HunkViewHarness harness(threeChanges());
    for (const auto& [key, modifiers] : c.keys)
        harness.key(key, modifiers);
    // When the keys run past the last group the selection stays where it was, and the request
    // alone tells the owner to move on.
    EXPECT_EQ(harness.hunkView->selectedLineRange(), c.selection);
    EXPECT_EQ(harness.neighborRequests, c.neighborRequests);
    EXPECT_EQ(harness.shownPalette(), nullptr);
}

const Qt::KeyboardModifiers none {};
const Qt::KeyboardModifiers option {Qt::AltModifier};

INSTANTIATE_TEST_SUITE_P(
    HunkView, HunkViewArrows,
    testing::Values(ArrowCase {"DownSelectsTheFirstChange", {{Qt::Key_Down, none}}, LineRange {1, 2}, {}},
                    ArrowCase {"DownTwice", {{Qt::Key_Down, none}, {Qt::Key_Down, none}}, LineRange {4, 4}, {}},
                    ArrowCase {"UpSelectsTheLastChange", {{Qt::Key_Up, none}}, LineRange {6, 6}, {}},
                    ArrowCase {"DownPastTheLastChangeAsksForTheNextHunk",
                               {{Qt::Key_Up, none}, {Qt::Key_Down, none}},
                               LineRange {6, 6},
                               {{true, false, true}}},
                    ArrowCase {"UpPastTheFirstChangeAsksForThePreviousHunk",
                               {{Qt::Key_Down, none}, {Qt::Key_Up, none}},
                               LineRange {1, 2},
                               {{false, false, true}}},
                    ArrowCase {"OptionDownSelectsTheLastChange", {{Qt::Key_Down, none}, {Qt::Key_Down, option}}, LineRange {6, 6}, {}},
                    ArrowCase {"OptionUpSelectsTheFirstChange", {{Qt::Key_Up, none}, {Qt::Key_Up, option}}, LineRange {1, 2}, {}},
                    ArrowCase {"OptionDownAtTheLastChangeAsksForTheFarthestHunk",
                               {{Qt::Key_Up, none}, {Qt::Key_Down, option}},
                               LineRange {6, 6},
                               {{true, true, true}}}),
    CaseName());

TEST(HunkViewKeys, AnOwnerEntersAHunkAtItsFirstOrLastChange)
{
    HunkViewHarness harness(threeChanges());
    harness.hunkView->setSelectedLineRange(LineRange {6, 6});
    // The second argument is false, so the current selection is ignored: the first one picks the
    // hunk's first change when true and its last when false. The text view takes the focus as
    // well.
    harness.hunkView->selectChangedLine(true, false, false, false);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {1, 2}));
    EXPECT_TRUE(harness.textView->hasFocus());
    harness.hunkView->selectChangedLine(false, false, false, false);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {6, 6}));

    const FileDeltaHunk contextOnly {{{contextLine("a\n", 1, 1)}}};
    harness.setHunk(contextOnly);
    // A hunk without changes has nothing to select, so the call turns into a neighbour request. It
    // carries the direction and the third argument on, and its last value is false here where the
    // arrow keys give true.
    harness.hunkView->selectChangedLine(false, false, true, false);
    EXPECT_EQ(harness.neighborRequests, (std::vector<HunkViewHarness::NeighborRequest> {{false, true, false}}));
}

TEST(HunkViewKeys, PageAndHomeAndEndKeysScrollTheEnclosingArea)
{
    HunkViewHarness harness(longHunk(), 150);
    QScrollBar* bar = harness.scrollArea->verticalScrollBar();
    harness.key(Qt::Key_PageDown);
    EXPECT_EQ(bar->value(), bar->pageStep());
    harness.key(Qt::Key_End);
    EXPECT_EQ(bar->value(), bar->maximum());
    harness.key(Qt::Key_PageUp);
    // PageUp starts from the maximum that End left, so the expected value is one page step less.
    EXPECT_EQ(bar->value(), bar->maximum() - bar->pageStep());
    harness.key(Qt::Key_Home);
    EXPECT_EQ(bar->value(), 0);
    // These keys are for scrolling; none of them may end up as a stage request.
    EXPECT_TRUE(harness.stageRequests.empty());
}

// Scrolling to a change group

TEST(HunkViewScrolling, AGroupOutOfSightIsScrolledToBelowAMargin)
{
    HunkViewHarness harness(longHunk(), 150);
    // Without file edges the first change is not treated as the start of the file, which would
    // scroll to the top instead, as the next test shows.
    harness.hunkView->setFileEdges({});
    QScrollBar* bar = harness.scrollArea->verticalScrollBar();
    harness.key(Qt::Key_Down);
    const QRectF added = *harness.hunkView->lineGroupRect(1, true);
    const qreal margin = 2.5 * harness.textView->lineInfo(0, true)->firstRowRect.height();
    // The header sits above the text in the scrolled content, so its height is added to a position
    // in the text. With a group top of 480 and rows of 16 pixels the margin is 40, and the bar
    // goes to the header's height plus 440.
    EXPECT_EQ(bar->value(), HunkViewHarness::headerHeight + int(std::floor(added.top() - margin)));

    // A group already in sight does not scroll.
    bar->setValue(bar->value() - 10);
    const int shown = bar->value();
    harness.hunkView->selectChangedLine(true, false, false, true);
    EXPECT_EQ(bar->value(), shown);
}

TEST(HunkViewScrolling, TheFirstChangeOfAFileBringsTheFileHeaderIntoSight)
{
    HunkViewHarness harness(longHunk(), 150);
    ASSERT_TRUE(harness.hunkView->fileEdges().contains(SequenceBoundaries::start));
    QScrollBar* bar = harness.scrollArea->verticalScrollBar();
    // Starts at the far end, so reaching 0 proves that the key scrolled.
    bar->setValue(bar->maximum());
    harness.key(Qt::Key_Down);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {30, 30}));
    EXPECT_EQ(bar->value(), 0);
    harness.key(Qt::Key_Down);
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {61, 61}));
    // The second change is not the first of the file, so the view leaves the top to show it.
    EXPECT_GT(bar->value(), 0);
}

// The palette

TEST(HunkViewPalette, SitsBesideTheSelectionWhereItCoversNoLinesText)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(1);
    const QWidget* palette = harness.shownPalette();
    ASSERT_NE(palette, nullptr);
    // The selection is measured with one pixel added on each side, so the palette's top lies one
    // pixel above the line.
    const QRectF line = harness.textView->lineInfo(1, true)->approximateRect.adjusted(-1, -1, 1, 1);
    EXPECT_EQ(palette->y(), harness.textView->mapTo(&harness.window, line.topLeft()).toPoint().y());
    // Every character of every line, the next ones first of all, still takes the pointer's click.
    for (int index = 0; index < harness.hunkView->hunk()->lineCount(); ++index) {
        // Leaves out the line break, which has no character to click on.
        const int length = int(harness.hunkView->hunk()->line(index)->text.size()) - 1;
        for (int column = 0; column < length; ++column) {
            const QPoint point = harness.textView->mapTo(&harness.window, harness.linePoint(index, column));
            // childAt returns the topmost child at the point, so a palette lying over the
            // character would be found instead of the text view.
            EXPECT_EQ(harness.window.childAt(point), harness.textView) << "line " << index << " column " << column;
        }
    }
}

// A long line wraps up to the view's edge; its last row leaves room, and the palette sits there, beside the
// selection, instead of over the lines below it.
TEST(HunkViewPalette, SitsBesideTheShortLastRowOfALongWrappedLine)
{
    HunkViewHarness harness(threeChanges());
    const qreal advance = QFontMetricsF(harness.textView->font()).horizontalAdvance(u'w');
    const int rowCharacters = int(harness.textView->width() / advance);
    // Two full rows and a quarter of a third: at 40 characters a row that makes 90, so the last
    // row is mostly empty and the palette has room beside it.
    const QString longLine = QString(rowCharacters * 2 + rowCharacters / 4, u'w') + "\n";
    harness.setHunk(FileDeltaHunk {{{contextLine("before\n", 1, 1)},
                                    {addedLine(longLine, 2)},
                                    {contextLine("after one\n", 2, 3), contextLine("after two\n", 3, 4),
                                     contextLine("after three\n", 4, 5)}}});
    // Guards the setup: without a short third row there would be no free space to test.
    ASSERT_GE(harness.textView->layoutFragment(1)->rowCount(), 3);

    harness.clickLine(1);
    const QWidget* palette = harness.shownPalette();
    ASSERT_NE(palette, nullptr);
    const QRectF line = harness.textView->lineInfo(1, true)->approximateRect;
    const QRect selection(harness.textView->mapTo(&harness.window, line.topLeft().toPoint()),
                          harness.textView->mapTo(&harness.window, line.bottomRight().toPoint()));
    EXPECT_LE(palette->geometry().top(), selection.bottom()) << "beside the selection, not below it";
    // Allows for the one pixel that the selection's rectangle may reach above the line.
    EXPECT_GE(palette->geometry().top(), selection.top() - 1);
    // Every character of every row of every line still takes the pointer's click.
    for (int index = 0; index < harness.hunkView->hunk()->lineCount(); ++index) {
        const TextLayoutFragment* fragment = harness.textView->layoutFragment(index);
        const QPointF origin = fragment->layoutFragmentFrame().topLeft();
        int row = 0;
        // Gives one rectangle for each row, relative to the fragment, which is why the fragment's
        // origin is added before mapping to the window.
        for (const QRectF& rowText : fragment->segmentRects({fragment->textOffset(), fragment->textLength()})) {
            // Starts in the middle of the first character and moves on by one advance, so each
            // probe lands inside a character and not on an edge.
            for (qreal x = rowText.left() + advance / 2; x < rowText.right(); x += advance) {
                const QPoint point = harness.textView->mapTo(&harness.window, (origin + QPointF(x, rowText.center().y())).toPoint());
                EXPECT_EQ(harness.window.childAt(point), harness.textView) << "line " << index << " row " << row << " at " << x;
            }
            ++row;
        }
    }
}

TEST(HunkViewPalette, HangsJustBelowTheSelectionWhenTheTextLeavesNoRoomBeside)
{
    const QString wide = QString(200, u'w') + "\n";
    // The lines above and below are as wide as the selected one, so no row next to it leaves a gap
    // for the palette.
    HunkViewHarness harness(FileDeltaHunk {{{contextLine(wide, 1, 1)}, {addedLine(wide, 2)}, {contextLine(wide, 2, 3)}}});
    harness.clickLine(1);
    const QWidget* palette = harness.shownPalette();
    ASSERT_NE(palette, nullptr);
    const QRectF lines = harness.textView->lineInfo(1, true)->approximateRect.adjusted(-1, -1, 1, 1);
    // Clipped to the part on screen, because the palette is placed by what can be seen of the
    // selection.
    const QRectF shown = lines.intersected(QRectF(harness.textView->visibleRegion().boundingRect()));
    const QPoint expected = harness.textView->mapTo(&harness.window, QPointF(shown.left(), shown.bottom() + 3)).toPoint();
    // The palette hangs 3 pixels below the selection. The added pixel on the left can make x
    // negative, so it is held at 0.
    EXPECT_EQ(palette->pos(), QPoint(std::max(0, expected.x()), expected.y()));
}

TEST(HunkViewPalette, TitlesFollowTheSelectedLinesWhenTheyAreStagedElsewhere)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(1);
    ASSERT_NE(harness.shownPalette(), nullptr);
    EXPECT_EQ(toggleTitle(harness), "Stage line");
    EXPECT_TRUE(canDiscard(harness));

    // Space stages the line; the owner gives the hunk with the line staged.
    harness.key(Qt::Key_Space);
    ASSERT_EQ(harness.stageRequests.size(), 1u);
    FileDeltaHunk staged = threeChanges();
    // Group 0 is the leading context, so this is "beta", the line selected above.
    staged.lineGroups[1][0].staged = true;
    harness.setHunk(staged);
    // Setting a hunk with the same text keeps the selection and the open palette; title and
    // discard button are worked out again from the new lines.
    ASSERT_NE(harness.shownPalette(), nullptr);
    EXPECT_EQ(toggleTitle(harness), "Unstage line");
    EXPECT_FALSE(canDiscard(harness));
    // Its button now does what it says.
    harness.hunkView->lineActionsPalette()->toggleStageButton()->click();
    ASSERT_EQ(harness.stageRequests.size(), 2u);
    EXPECT_FALSE(harness.stageRequests[1].staged);
}

TEST(HunkViewPalette, StageButtonStagesTheSelectedChangedLinesAndCloses)
{
    HunkViewHarness harness(threeChanges());
    harness.drag(harness.linePoint(0, 1), harness.linePoint(4, 1));
    ASSERT_NE(harness.shownPalette(), nullptr);
    EXPECT_EQ(toggleTitle(harness), "Stage lines");
    harness.hunkView->lineActionsPalette()->toggleStageButton()->click();
    ASSERT_EQ(harness.stageRequests.size(), 1u);
    // "delta" is staged already but is sent along, because the request covers the selected changed
    // lines whatever their state. The context lines are left out.
    EXPECT_EQ(texts(harness.stageRequests[0].lines), (std::vector<QString> {"beta\n", "BETA\n", "delta\n"}));
    EXPECT_TRUE(harness.stageRequests[0].staged);
    // Null after the click: code that uses the palette must fetch it again after a button was
    // pressed.
    EXPECT_EQ(harness.hunkView->lineActionsPalette(), nullptr);
    // The text keeps the focus, and the selection stays.
    EXPECT_TRUE(harness.textView->hasFocus());
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (LineRange {0, 4}));
}

TEST(HunkViewPalette, DiscardButtonHandsOverOnlyDiscardableLines)
{
    HunkViewHarness harness(threeChanges());
    harness.drag(harness.linePoint(0, 1), harness.linePoint(6, 1));
    QWidget* palette = harness.shownPalette();
    ASSERT_NE(palette, nullptr);
    QAbstractButton* discard = harness.hunkView->lineActionsPalette()->discardButton();
    QTest::mouseClick(discard, Qt::LeftButton, {}, discard->rect().center());
    ASSERT_EQ(harness.discardRequests.size(), 1u);
    // "delta" is left out because it is staged, and the context lines because they hold no change.
    EXPECT_EQ(texts(harness.discardRequests[0].lines), (std::vector<QString> {"beta\n", "BETA\n", "zeta\n"}));
    // Three lines are below the limit for asking, while the Delete key asks whatever the count.
    EXPECT_FALSE(harness.discardRequests[0].confirm);
    // Reads the pointer fetched before the click, so closing has to hide the palette without
    // deleting it on the spot.
    EXPECT_FALSE(palette->isVisible());
}

class HunkViewPaletteDiscardCount : public testing::TestWithParam<int> {};

// Runs on both sides of the limit: 15 lines go without a question, 16 ask for one.
TEST_P(HunkViewPaletteDiscardCount, AsksForConfirmationFromSixteenLines)
{
    const int count = GetParam();
    std::vector<Line> deleted;
    for (int number = 1; number <= count; ++number)
        deleted.push_back(deletedLine(QStringLiteral("line %1\n").arg(number), number));
    HunkViewHarness harness(FileDeltaHunk {{{contextLine("top\n", 0, 0)}, deleted, {contextLine("end\n", count + 1, 1)}}}, 600);
    // Starts on the context line at the top, which must not count: otherwise 15 deleted lines
    // would already reach 16.
    harness.drag(harness.linePoint(0, 1), harness.linePoint(count, 2));
    ASSERT_NE(harness.shownPalette(), nullptr);
    harness.hunkView->lineActionsPalette()->discardButton()->click();
    ASSERT_EQ(harness.discardRequests.size(), 1u);
    EXPECT_EQ(int(harness.discardRequests[0].lines.size()), count);
    EXPECT_EQ(harness.discardRequests[0].confirm, count > 15);
}

INSTANTIATE_TEST_SUITE_P(HunkView, HunkViewPaletteDiscardCount, testing::Values(15, 16));

TEST(HunkViewPalette, ClosesWhenTheSelectionScrollsOutOfSight)
{
    HunkViewHarness harness(longHunk(), 150);
    harness.scrollArea->verticalScrollBar()->setValue(HunkViewHarness::headerHeight + int(harness.hunkView->lineGroupRect(1, true)->top()) - 40);
    QApplication::processEvents();
    harness.clickLine(30);
    ASSERT_NE(harness.shownPalette(), nullptr);
    const QPoint before = harness.shownPalette()->pos();
    harness.scrollArea->verticalScrollBar()->setValue(harness.scrollArea->verticalScrollBar()->value() + 10);
    ASSERT_NE(harness.shownPalette(), nullptr);
    // The palette doesn't scroll with the content, being a child of the window, so it has to be
    // moved by the same 10 pixels to stay beside its line.
    EXPECT_EQ(harness.shownPalette()->pos(), before - QPoint(0, 10));
    harness.scrollArea->verticalScrollBar()->setValue(harness.scrollArea->verticalScrollBar()->maximum());
    // At the far end the selected line is out of view, and the palette closes instead of staying
    // beside nothing.
    EXPECT_EQ(harness.shownPalette(), nullptr);
}

TEST(HunkViewPalette, ClosesForASheetOnTheWindow)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(1);
    ASSERT_NE(harness.shownPalette(), nullptr);
    QDialog sheet(&harness.window);
    // Must be set before the dialog is shown, since Qt applies a modality change to a visible
    // window only after it is hidden and shown again.
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    QApplication::processEvents();
    EXPECT_EQ(harness.shownPalette(), nullptr);
}

TEST(HunkViewPalette, ClosesWhenTheTextLosesTheFocusOrTheViewIsHidden)
{
    HunkViewHarness harness(threeChanges());
    auto* field = new QLineEdit(&harness.window);
    harness.window.layout()->addWidget(field);
    harness.clickLine(1);
    ASSERT_NE(harness.shownPalette(), nullptr);
    field->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(harness.shownPalette(), nullptr);

    // The click opens a new palette and brings the focus back to the text, so that hiding the view
    // can be tested separately.
    harness.clickLine(2);
    ASSERT_NE(harness.shownPalette(), nullptr);
    harness.hunkView->hide();
    // Checked without running the event loop, so the palette must close as part of hiding.
    EXPECT_EQ(harness.shownPalette(), nullptr);
}

TEST(HunkViewPalette, AMouseDownInTheTextClosesIt)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(1);
    ASSERT_NE(harness.shownPalette(), nullptr);
    QTest::mousePress(harness.textView, Qt::LeftButton, {}, harness.linePoint(3));
    EXPECT_EQ(harness.shownPalette(), nullptr);
    QTest::mouseRelease(harness.textView, Qt::LeftButton, {}, harness.linePoint(3));
    EXPECT_EQ(harness.shownPalette(), nullptr);
}

}

namespace {

TEST(HunkViewCopy, CtrlCPutsTheSelectedLinesTextOnTheClipboard)
{
    HunkViewHarness harness(threeChanges());
    // Puts known text on the clipboard, so that a copy that did nothing would be noticed.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // A click selects its whole line.
    harness.clickLine(1);
    harness.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta\n");
    harness.hunkView->setSelectedLineRange(LineRange {1, 2});
    harness.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta\nBETA\n");
    // A drag copies what it highlights, as any text does.
    harness.drag(harness.linePoint(1, 1), harness.linePoint(2, 1));
    harness.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "eta\nB");

    // A selection made with the keyboard too; a caret alone copies nothing.
    harness.hunkView->selectChangedLine(true, true, false, false);
    harness.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "delta\n");
    harness.textView->setSelectedRange({3, 0});
    // The text set here would be lost if an empty selection were copied as an empty string.
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    harness.key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

}
