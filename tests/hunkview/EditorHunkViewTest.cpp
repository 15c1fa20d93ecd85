/*
 * Exercises the editor's view of one diff hunk: its layout, the staging checkboxes beside changed
 * line groups, and what survives when the hunk is replaced. Most tests build a harness around a
 * sample hunk, drive it with clicks, scrolling, resizing or setHunk, and then read geometry,
 * checkbox states, the selection or the stage requests the harness has collected. After scrolling
 * or resizing, settle() has to run before results are read. Checkboxes are looked up by line group
 * index, and that index counts context groups too.
 */
#include "hunkview/EditorHunkGutterView.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/GutterCheckbox.h"
#include "tests/hunkview/HunkViewHarness.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// alpha | +one | +two (staged) | +three (staged, reverted in the working directory) | omega
FileDeltaHunk joinedChanges()
{
    // Groups are numbered 0 to 4 with context included, so the changes are groups 1 to 3. No
    // context lies between them, which is why their checkboxes touch. By length, "alpha\n" fills
    // text positions 0 to 5, "one\n" starts at 6 and "two\n" at 10.
    return FileDeltaHunk {{
        {contextLine("alpha\n", 1, 1)},
        {addedLine("one\n", 2)},
        {addedLine("two\n", 3, true)},
        {orphanedLine(addedLine("three\n", 4, true), deletedLine("three\n", 4))},
        {contextLine("omega\n", 2, 5)},
    }};
}

std::vector<int> checkboxGroups(const EditorHunkView& view)
{
    // Iteration order is kept and the callers compare whole vectors, so the map must also yield
    // its groups in ascending order.
    std::vector<int> groups;
    for (const auto& [group, checkbox] : view.lineGroupCheckboxesByLineGroupIndex())
        groups.push_back(group);
    return groups;
}

TEST(EditorHunkView, StacksGutterAndTextOnTheSheetAndLeavesTheFileEndMargin)
{
    EditorHunkView view(QUuid::createUuid());
    view.setHunk(threeChanges());
    view.resize(400, view.heightForWidth(400));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The text starts at x = 63: 9 of left inset, 47 of gutter and 7 of gap. At width 400 it
    // therefore wraps within 337, and its height has to be measured at that width for the sums
    // below to hold.
    const int textHeight = view.textView()->heightForWidth(400 - 63);
    EXPECT_EQ(view.heightForWidth(400), 5 + textHeight + 4);
    EXPECT_EQ(view.gutterView()->geometry(), QRect(9, 5, 47, textHeight));
    EXPECT_EQ(view.textView()->geometry(), QRect(63, 5, 400 - 63, textHeight));

    // Both ends become file edges here, yet the height grows by 12 only once, because just the end
    // of the file gets the extra margin.
    view.setFileEdges(SequenceBoundaries::all);
    EXPECT_EQ(view.heightForWidth(400), 5 + textHeight + 4 + 12);
    // Only the gutter changes width. The inset of 9 and the gap of 7 stay, which puts the text at
    // 46.
    view.setGutterWidth(30);
    view.resize(400, view.heightForWidth(400));
    EXPECT_EQ(view.textView()->x(), 9 + 30 + 7);
    EXPECT_EQ(view.textView()->string(), threeChanges().text());
}

TEST(EditorHunkView, CheckboxesStandBesideTheVisibleChangeGroupsWithTheirStates)
{
    HunkViewHarness harness(joinedChanges());
    const auto& checkboxes = harness.hunkView->lineGroupCheckboxesByLineGroupIndex();
    // Groups 0 and 4 are context and get no checkbox.
    ASSERT_EQ(checkboxGroups(*harness.hunkView), (std::vector<int> {1, 2, 3}));

    const GutterCheckbox* unstaged = checkboxes.at(1);
    const GutterCheckbox* staged = checkboxes.at(2);
    const GutterCheckbox* orphaned = checkboxes.at(3);
    EXPECT_EQ(unstaged->state(), GutterCheckbox::State::off);
    EXPECT_EQ(staged->state(), GutterCheckbox::State::on);
    EXPECT_EQ(orphaned->state(), GutterCheckbox::State::mixed);
    EXPECT_EQ(staged->toolTip(), QString());
    EXPECT_EQ(orphaned->toolTip(), "This change is in the stage but no longer exists in the working directory.\n\n"
                                   "If you unstage this change, it will also be removed from this view.");
    // Neighbouring change groups join into one bar.
    EXPECT_EQ(unstaged->abuttingEdges(), SequenceBoundaries::end);
    EXPECT_EQ(staged->abuttingEdges(), SequenceBoundaries::all);
    EXPECT_EQ(orphaned->abuttingEdges(), SequenceBoundaries::start);

    // A checkbox takes its vertical extent from its line group. Horizontally it runs from x = 4 up
    // to the left edge of the text, so it also spans the gutter.
    const QRectF place = *harness.hunkView->lineGroupRect(2, false);
    EXPECT_EQ(staged->geometry(), QRectF(4, place.top(), harness.textView->x() - 4, place.height()).toRect());
}

TEST(EditorHunkView, ACheckboxClickStagesOrUnstagesItsWholeGroup)
{
    HunkViewHarness harness(joinedChanges());
    const auto& checkboxes = harness.hunkView->lineGroupCheckboxesByLineGroupIndex();
    // The gutter is drawn over the checkboxes and lets their clicks through.
    for (const int group : {1, 2}) {
        GutterCheckbox* checkbox = checkboxes.at(group);
        // mouseClick delivers the event straight to the widget it is given, even a covered one.
        // This hit test is what proves that a real click at that point would reach the checkbox.
        ASSERT_EQ(harness.hunkView->childAt(checkbox->geometry().center()), checkbox);
        QTest::mouseClick(checkbox, Qt::LeftButton, {}, checkbox->rect().center());
    }
    ASSERT_EQ(harness.stageRequests.size(), 2u);
    // Each click asks for the opposite of the group's current state: "one" was unstaged and is to
    // be staged, "two" was staged and is to be unstaged.
    EXPECT_EQ(texts(harness.stageRequests[0].lines), (std::vector<QString> {"one\n"}));
    EXPECT_TRUE(harness.stageRequests[0].staged);
    EXPECT_EQ(texts(harness.stageRequests[1].lines), (std::vector<QString> {"two\n"}));
    EXPECT_FALSE(harness.stageRequests[1].staged);
}

TEST(EditorHunkView, ShowsNoCheckboxesWhenReadOnlyOrNotShown)
{
    HunkViewHarness readOnly(joinedChanges(), 400, false);
    // Layout is requested explicitly, so the empty result comes from the view being read-only and
    // not from layout never having run.
    readOnly.hunkView->layoutLineGroupCheckboxes();
    EXPECT_TRUE(readOnly.hunkView->lineGroupCheckboxesByLineGroupIndex().empty());

    EditorHunkView hidden(QUuid::createUuid());
    // The view is editable but never shown, which leaves its being hidden as the only reason for
    // having no checkboxes and no visible range.
    hidden.setEditable(true);
    hidden.setHunk(joinedChanges());
    hidden.layoutLineGroupCheckboxes();
    EXPECT_TRUE(hidden.lineGroupCheckboxesByLineGroupIndex().empty());
    EXPECT_FALSE(hidden.visibleLineGroupRange());
}

TEST(EditorHunkView, CheckboxesAppearForGroupsScrolledIntoView)
{
    HunkViewHarness harness(longHunk(), 150);
    EXPECT_TRUE(harness.hunkView->lineGroupCheckboxesByLineGroupIndex().empty());
    // The rectangle of a group is available before it has a checkbox, so the test can work out
    // where to scroll.
    const auto deleted = harness.hunkView->lineGroupRect(3, true);
    ASSERT_TRUE(deleted);
    // The rectangle is relative to the hunk view, so the header height is added to get a scroll
    // position. Subtracting 50 leaves the group's top 50 pixels below the top of the viewport.
    harness.scrollArea->verticalScrollBar()->setValue(HunkViewHarness::headerHeight + int(deleted->top()) - 50);
    harness.settle();
    EXPECT_EQ(checkboxGroups(*harness.hunkView), (std::vector<int> {3}));
    harness.scrollArea->verticalScrollBar()->setValue(0);
    harness.settle();
    harness.scrollArea->verticalScrollBar()->setValue(HunkViewHarness::headerHeight + int(harness.hunkView->lineGroupRect(1, true)->top()) - 50);
    harness.settle();
    EXPECT_EQ(checkboxGroups(*harness.hunkView), (std::vector<int> {1, 3}));
}

TEST(EditorHunkView, ANewWidthPlacesTheCheckboxesAgain)
{
    FileDeltaHunk hunk {{
        {contextLine(QString(120, u'w') + "\n", 1, 1)},
        {addedLine("added\n", 2)},
    }};
    HunkViewHarness harness(hunk);
    const int before = harness.hunkView->lineGroupCheckboxesByLineGroupIndex().at(1)->y();
    // The long line wraps into more rows, so the group moves down.
    harness.window.resize(300, harness.window.height());
    harness.fitDocument();
    harness.settle();
    const auto place = harness.hunkView->lineGroupRect(1, false);
    ASSERT_TRUE(place);
    // Looked up again after the resize, so the test holds whether the checkbox was moved or
    // replaced.
    const GutterCheckbox* checkbox = harness.hunkView->lineGroupCheckboxesByLineGroupIndex().at(1);
    EXPECT_GT(checkbox->y(), before);
    EXPECT_EQ(checkbox->y(), int(place->top()));
}

TEST(EditorHunkView, AnEqualHunkLeavesTextSelectionAndCheckboxesAlone)
{
    HunkViewHarness harness(joinedChanges());
    // This is a copy of the map, not a reference. Its values are pointers, so the later comparison
    // fails if any checkbox was recreated, even one with the same state and place.
    const auto checkboxes = harness.hunkView->lineGroupCheckboxesByLineGroupIndex();
    harness.hunkView->setSelectedLineRange(FileDeltaHunk::IndexRange {1, 2});
    const TextRange selection = harness.textView->selectedRange();
    const size_t textHash = harness.textView->cachedStringHashValue();
    harness.hunkView->setHunk(joinedChanges());
    // Passing no hunk also has to leave the shown content as it is.
    harness.hunkView->setHunk(std::nullopt);
    harness.settle();
    EXPECT_EQ(harness.hunkView->lineGroupCheckboxesByLineGroupIndex(), checkboxes);
    EXPECT_EQ(harness.textView->selectedRange(), selection);
    EXPECT_EQ(harness.textView->cachedStringHashValue(), textHash);
}

TEST(EditorHunkView, ANewHunkKeepsTheSelectionWhereItStillFits)
{
    HunkViewHarness harness(threeChanges());
    harness.clickLine(1);
    ASSERT_NE(harness.shownPalette(), nullptr);
    harness.hunkView->setHunk(joinedChanges());
    // The same text positions; replacing the text is no selection of the user's, which would close the palette.
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {6, 5}));
    EXPECT_NE(harness.shownPalette(), nullptr);

    // This selection begins at the fourth line, position 14 or later, while the next hunk's text
    // "a\nb\n" has only 4 characters. Nothing of it fits, so it collapses to {4, 0} at the end of
    // the text, which is reported as the last line, index 1.
    harness.hunkView->setSelectedLineRange(FileDeltaHunk::IndexRange {3, 4});
    const FileDeltaHunk shorter {{{contextLine("a\n", 1, 1)}, {addedLine("b\n", 2)}}};
    harness.hunkView->setHunk(shorter);
    const int length = int(shorter.text().size());
    EXPECT_EQ(harness.textView->selectedRange(), (TextRange {length, 0}));
    EXPECT_EQ(harness.hunkView->selectedLineRange(), (FileDeltaHunk::IndexRange {1, 1}));
    EXPECT_TRUE(harness.stageRequests.empty());
}

TEST(EditorHunkView, ANewHunkShowsItsCheckboxesAndEmptiesTheChangedRanges)
{
    FileDeltaHunk first {{{deletedLine("let x = 1\n", 1), addedLine("let x = 2\n", 1)}}};
    FileDeltaHunk second {{{deletedLine("abc 1\n", 1), addedLine("abc 22\n", 1)}}};
    HunkViewHarness harness(first);
    // Ranges are positions in the whole hunk text. The deleted line takes 10 characters and the
    // changed digit is 8 into the added line, giving {18, 1}. Reading it before the swap matters:
    // ranges kept from this hunk would then show up in place of {10, 2}.
    EXPECT_EQ(harness.hunkView->changedRanges(1), (TextRanges {{10 + 8, 1}}));
    // Only the deleted line is marked as staged, yet the checkbox for the pair is expected to be
    // on, not mixed.
    second.lineGroups[0][0].staged = true;
    harness.setHunk(second);
    EXPECT_EQ(harness.hunkView->changedRanges(1), (TextRanges {{6 + 4, 2}}));
    EXPECT_EQ(harness.textView->string(), second.text());
    ASSERT_EQ(checkboxGroups(*harness.hunkView), (std::vector<int> {0}));
    EXPECT_EQ(harness.hunkView->lineGroupCheckboxesByLineGroupIndex().at(0)->state(), GutterCheckbox::State::on);
}

}
