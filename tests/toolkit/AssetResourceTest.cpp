/*
 * Checks that named colours and images follow light and dark palettes and that their descriptors
 * are complete and unique. Two fixed palettes stand for the appearances; they are passed in
 * directly or, for the one test of a colour looked up without a palette, installed on the
 * application. The lists of names are compared in order, so adding, removing or moving a resource
 * means updating them here.
 */
#include "toolkit/Appearance.h"
#include "toolkit/ColorResource.h"
#include "toolkit/ImageResource.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSet>

namespace {

QPalette lightPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xEC, 0xEC, 0xEC));
    palette.setColor(QPalette::WindowText, Qt::black);
    return palette;
}

QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
    palette.setColor(QPalette::WindowText, Qt::white);
    return palette;
}

// Partly transparent pixels are left out, as smoothed edges could carry rounded colour values and
// spoil an exact comparison.
QSet<QRgb> opaqueColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                colours.insert(image.pixel(x, y));
    return colours;
}

// Switches the application's palette for one test and puts the previous one back.
class PaletteSwitch {
public:
    // Only saves the palette; the test sets its own afterwards. The destructor restores it even
    // when an ASSERT leaves the test early.
    PaletteSwitch()
        : m_saved(QApplication::palette())
    {
    }
    ~PaletteSwitch() { QApplication::setPalette(m_saved); }

private:
    QPalette m_saved;
};

TEST(AppearanceTest, DarkWhenTheWindowColourIsBelowHalfLightness)
{
    EXPECT_FALSE(isDarkAppearance(lightPalette()));
    EXPECT_TRUE(isDarkAppearance(darkPalette()));
    QPalette middle;
    middle.setColor(QPalette::Window, QColor::fromHslF(0, 0, 0.49));
    EXPECT_TRUE(isDarkAppearance(middle));
    // Exactly one half already counts as light.
    middle.setColor(QPalette::Window, QColor::fromHslF(0, 0, 0.5));
    EXPECT_FALSE(isDarkAppearance(middle));
}

TEST(ColorResourceTest, NamedColourFollowsThePaletteWithTheSameDescriptor)
{
    // Has to come before the first setPalette, or it would save the test's palette as the one to
    // restore.
    PaletteSwitch restore;
    const ColorResource* descriptor = &ColorResource::fileDetailsAddedBackgroundColor();
    EXPECT_EQ(descriptor->name(), "FileDetails/AddedBackgroundColor");

    QApplication::setPalette(lightPalette());
    const QColor light = descriptor->color();
    QApplication::setPalette(darkPalette());
    // Fetched through the accessor again, to show that the same descriptor resolves anew after the
    // palette has changed.
    const QColor dark = ColorResource::fileDetailsAddedBackgroundColor().color();

    EXPECT_EQ(&ColorResource::fileDetailsAddedBackgroundColor(), descriptor) << "the descriptor is made once";
    EXPECT_NE(light, dark);
    EXPECT_EQ(light, descriptor->lightColor());
    EXPECT_EQ(dark, descriptor->darkColor());
}

TEST(ColorResourceTest, EveryNameIsDistinctAndDiffersBetweenLightAndDark)
{
    const QStringList expected = {"AccentColor",
                                  "FileDetails/AddedBackgroundColor",
                                  "FileDetails/AddedBorderColor",
                                  "FileDetails/AddedOrphanedBackgroundStripesColor",
                                  "FileDetails/DeletedBackgroundColor",
                                  "FileDetails/DeletedBorderColor",
                                  "FileDetails/DeletedOrphanedBackgroundStripesColor",
                                  "FileDetails/AddedEmptyRangeColor",
                                  "FileDetails/DeletedEmptyRangeColor",
                                  "FileDetails/AddedRangeBackgroundColor",
                                  "FileDetails/DeletedRangeBackgroundColor",
                                  "FileDetails/EmptyRangeHighlightColor",
                                  "FileDetails/GutterCheckboxOffBackgroundColor",
                                  "NonVibratingTextRedColor",
                                  "StrongGrayColor",
                                  "StrongYellowGlyphColor"};
    QStringList names;
    for (const ColorResource* resource : ColorResource::all()) {
        names << resource->name();
        // The palettes are passed in, so the result doesn't depend on the application's current
        // one.
        EXPECT_NE(resource->color(lightPalette()), resource->color(darkPalette())) << resource->name().toStdString();
    }
    EXPECT_EQ(names, expected);
}

TEST(ImageResourceTest, EveryNamedImageDrawsAndTemplatesTakeThePaletteTextColour)
{
    const QStringList expected = {"AppIconPauseOverlay", "asterisk.square.fill",
                                  "character.cursor.ibeam.square.fill", "text.slash"};
    QStringList names;
    for (const ImageResource* resource : ImageResource::all()) {
        names << resource->name();
        const QImage image = resource->image(QSize(24, 24), 2.0, lightPalette());
        ASSERT_FALSE(image.isNull()) << resource->name().toStdString();
        // The size is given in logical units: 24 by 24 at a scale of 2.0 makes 48 by 48 pixels.
        EXPECT_EQ(image.size(), QSize(48, 48));
        EXPECT_FALSE(opaqueColours(image).isEmpty()) << resource->name().toStdString() << " draws nothing";
        if (resource->isTemplate()) {
            // A template keeps only its shape, so its opaque pixels must all have the one text
            // colour: black here, white with the dark palette below.
            EXPECT_EQ(opaqueColours(image), QSet<QRgb>({QColor(Qt::black).rgba()})) << resource->name().toStdString();
            const QImage dark = resource->image(QSize(24, 24), 2.0, darkPalette());
            EXPECT_EQ(opaqueColours(dark), QSet<QRgb>({QColor(Qt::white).rgba()})) << resource->name().toStdString();
        }
    }
    EXPECT_EQ(names, expected);
    // Compares addresses: repeated calls must return the same object, not an equal copy.
    EXPECT_EQ(&ImageResource::textSlash(), &ImageResource::textSlash());
}

TEST(ImageResourceTest, ImagesLoadedByPlainName)
{
    EXPECT_FALSE(ImageResource::loadNamed("ContrastingCheckboxOverlay", QSize(16, 16)).isNull());
    EXPECT_FALSE(ImageResource::loadNamed("MicroBreakpoint", QSize(12, 8)).isNull());
    // An unknown name gives a null image, which callers can test for.
    EXPECT_TRUE(ImageResource::loadNamed("NoSuchImage", QSize(12, 8)).isNull());
}

} // namespace
