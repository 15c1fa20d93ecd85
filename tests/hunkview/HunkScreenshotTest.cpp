/*
 * Draws whole hunk views, saves their pictures and checks them by widget state and pixel colour.
 * The first test stacks an editable and a read-only host in one window; the second selects lines
 * with a simulated drag and expects the palette over the hunk. Both save the picture ahead of the
 * colour checks, so a colour that fails still leaves a picture to look at.
 */
#include "hunkview/LineActionsPaletteController.h"
#include "tests/hunkview/HunkTestSupport.h"
#include "tests/hunkview/HunkViewHarness.h"
#include "toolkit/ColorResource.h"

#include <QDir>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Pictures from the offscreen platform get their own names, so that a run under X keeps both.
bool saveArtefact(const QImage& image, const QString& name)
{
    // The result is that of QImage::save, so a folder that cannot be created or written shows up
    // as a failed assertion in the caller.
    const QString folder = QStringLiteral(QUILVO_TEST_ARTEFACTS_DIR);
    QDir().mkpath(folder);
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    return image.save(folder + "/" + name + (offscreen ? "-offscreen" : "") + ".png");
}

// Context, a replaced line with word highlights, an unstaged and a staged group, and a staged line the working
// directory has reverted.
FileDeltaHunk editableHunk()
{
    // The inner braces are line groups, and line indices count through them: 1 and 2 are the
    // replaced pair, 4 the staged line, 5 the orphaned one. Those last two have no old number of
    // their own, which puts the closing brace at 14 old and 16 new.
    return FileDeltaHunk {{
        {contextLine("func area(width: Int, height: Int) -> Int {\n", 10, 10)},
        {deletedLine("    let result = width * height\n", 11), addedLine("    let result = width * height * depth\n", 11)},
        {contextLine("    log(\"area\", result)\n", 12, 12)},
        {addedLine("    assert(result >= 0)\n", 13, true)},
        {orphanedLine(addedLine("    cache[key] = result\n", 14, true), deletedLine("    cache[key] = result\n", 14))},
        {deletedLine("    return result\n", 13), addedLine("    return result + 1\n", 15)},
        {contextLine("}\n", 14, 16)},
    }};
}

FileDeltaHunk readOnlyHunk()
{
    return FileDeltaHunk {{
        {contextLine("version = \"1.2.3\"\n", 3, 3)},
        {deletedLine("version = \"1.2.3\"\n", 4), addedLine("version = \"1.2.4\"\n", 4)},
        {contextLine("name = \"quilvo\"\n", 5, 5)},
    }};
}

TEST(HunkScreenshot, AddedDeletedOrphanedAndReadOnlyParts)
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("Hunk view"));
    auto* editable = new HunkTestHost(editableHunk(), true, 520, &window);
    auto* readOnly = new HunkTestHost(readOnlyHunk(), false, 520, &window);
    // The host sizes itself in its constructor, so its height is known before anything is shown.
    readOnly->move(0, editable->height());
    window.resize(520, editable->height() + readOnly->height() + 12);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    editable->placeCheckboxes();
    QApplication::processEvents();

    // Four change groups: unstaged, staged, orphaned, unstaged; the middle three join.
    ASSERT_EQ(editable->checkboxes.size(), 4u);
    EXPECT_EQ(editable->checkboxes[0]->state(), GutterCheckbox::State::off);
    EXPECT_EQ(editable->checkboxes[1]->state(), GutterCheckbox::State::on);
    EXPECT_EQ(editable->checkboxes[2]->state(), GutterCheckbox::State::mixed);
    EXPECT_EQ(editable->checkboxes[3]->state(), GutterCheckbox::State::off);
    // The orphaned group has a change group directly above and below it, while context lines
    // surround the first group.
    EXPECT_EQ(editable->checkboxes[2]->abuttingEdges(), SequenceBoundaries::all);
    EXPECT_EQ(editable->checkboxes[0]->abuttingEdges(), SequenceBoundaries());

    const QImage image = window.grab().toImage();
    ASSERT_TRUE(saveArtefact(image, "hunk-view"));

    // The word highlights of both hunks are drawn.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(containsColor(pixels, editable->geometry(), ColorResource::fileDetailsAddedRangeBackgroundColor().color(), 1));
    EXPECT_TRUE(containsColor(pixels, readOnly->geometry(), ColorResource::fileDetailsDeletedRangeBackgroundColor().color(), 1));
    EXPECT_TRUE(containsColor(pixels, editable->geometry(), ColorResource::fileDetailsAddedOrphanedBackgroundStripesColor().color(), 2));
}

TEST(HunkScreenshot, LineActionsPaletteUnderAPointerSelection)
{
    HunkViewHarness harness(editableHunk(), 300);
    // The drag runs from the deleted to the added line of the first pair, which is unstaged, hence
    // the offer to stage.
    harness.drag(harness.linePoint(1, 6), harness.linePoint(2, 20));
    QApplication::processEvents();
    const QWidget* palette = harness.shownPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_TRUE(harness.window.rect().contains(palette->geometry()));
    EXPECT_EQ(harness.hunkView->lineActionsPalette()->toggleStageButton()->text(), "Stage lines");

    const QImage image = harness.window.grab().toImage();
    ASSERT_TRUE(saveArtefact(image, "hunk-view-palette"));
    // The palette's own pixels are in the picture, over the hunk.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    // The grabbed picture is in device pixels, the geometry in logical ones: at a ratio of 2, a
    // palette 200 wide covers 400 pixels.
    const QRect inPicture(palette->geometry().topLeft() * image.devicePixelRatio(), palette->size() * image.devicePixelRatio());
    EXPECT_TRUE(containsColor(pixels, inPicture, ColorResource::nonVibratingTextRedColor().color(), 40));
}

}
