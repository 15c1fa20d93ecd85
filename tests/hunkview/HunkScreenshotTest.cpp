#include "tests/hunkview/HunkTestSupport.h"
#include "toolkit/ColorResource.h"

#include <QDir>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Context, a replaced line with word highlights, an unstaged and a staged group, and a staged line the working
// directory has reverted.
FileDeltaHunk editableHunk()
{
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
    EXPECT_EQ(editable->checkboxes[2]->abuttingEdges(), SequenceBoundaries::all);
    EXPECT_EQ(editable->checkboxes[0]->abuttingEdges(), SequenceBoundaries());

    const QImage image = window.grab().toImage();
    const QString folder = QStringLiteral(QUILVO_TEST_ARTEFACTS_DIR);
    QDir().mkpath(folder);
    const QString name = QGuiApplication::platformName() == QLatin1String("offscreen") ? "hunk-view-offscreen.png" : "hunk-view.png";
    ASSERT_TRUE(image.save(folder + "/" + name));

    // The word highlights of both hunks are drawn.
    const QImage pixels = image.convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(containsColor(pixels, editable->geometry(), ColorResource::fileDetailsAddedRangeBackgroundColor().color(), 1));
    EXPECT_TRUE(containsColor(pixels, readOnly->geometry(), ColorResource::fileDetailsDeletedRangeBackgroundColor().color(), 1));
    EXPECT_TRUE(containsColor(pixels, editable->geometry(), ColorResource::fileDetailsAddedOrphanedBackgroundStripesColor().color(), 2));
}

}
