/*
 * Keeps the application's named colours as light and dark pairs and picks one of the two by the
 * appearance of a palette. An accessor yields a shared descriptor, whose color() tests the palette
 * and returns one value. The names are only stored, not looked up, since the values stand in the
 * code. A helper writes one of the colours into a button's palette.
 */
#include "toolkit/ColorResource.h"

#include "toolkit/Appearance.h"

#include <QAbstractButton>
#include <QGuiApplication>

// Private, so a new colour needs a static member of its own that makes the descriptor.
ColorResource::ColorResource(QString name, QColor light, QColor dark)
    : m_name(std::move(name))
    , m_light(light)
    , m_dark(dark)
{
}

QColor ColorResource::color() const
{
    // Looks at the application's palette alone; a widget whose own palette differs in appearance
    // needs the overload.
    return color(QGuiApplication::palette());
}

QColor ColorResource::color(const QPalette& palette) const
{
    // The result is a plain copy: a caller that stores it keeps the old variant after the
    // appearance changes and has to ask again.
    return isDarkAppearance(palette) ? m_dark : m_light;
}

// Function-local statics: each descriptor is made on its first use, once, even when first asked from two
// threads, and is never destroyed before the program ends.

const ColorResource& ColorResource::accentColor()
{
    // A light palette gives 0A64D6, a dark one 3B8EEA. Light comes first; both arguments are
    // QColor, so a swap would still compile.
    static const ColorResource resource(QStringLiteral("AccentColor"), QColor(0x0A, 0x64, 0xD6), QColor(0x3B, 0x8E, 0xEA));
    return resource;
}

const ColorResource& ColorResource::fileDetailsAddedBackgroundColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/AddedBackgroundColor"), QColor(0xE6, 0xF6, 0xE6),
                                        QColor(0x1F, 0x3A, 0x24));
    return resource;
}

const ColorResource& ColorResource::fileDetailsAddedBorderColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/AddedBorderColor"), QColor(0xA6, 0xD8, 0xA8),
                                        QColor(0x2F, 0x6B, 0x3A));
    return resource;
}

const ColorResource& ColorResource::fileDetailsAddedOrphanedBackgroundStripesColor()
{
    // The stripes are darker than the added background in the light variant (CDEBCD against
    // E6F6E6) and lighter in the dark one (29482F against 1F3A24), so they differ from it in both.
    static const ColorResource resource(QStringLiteral("FileDetails/AddedOrphanedBackgroundStripesColor"),
                                        QColor(0xCD, 0xEB, 0xCD), QColor(0x29, 0x48, 0x2F));
    return resource;
}

const ColorResource& ColorResource::fileDetailsDeletedBackgroundColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/DeletedBackgroundColor"), QColor(0xFB, 0xE9, 0xEA),
                                        QColor(0x44, 0x25, 0x2A));
    return resource;
}

const ColorResource& ColorResource::fileDetailsDeletedBorderColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/DeletedBorderColor"), QColor(0xEB, 0xB0, 0xB5),
                                        QColor(0x7A, 0x35, 0x40));
    return resource;
}

const ColorResource& ColorResource::fileDetailsDeletedOrphanedBackgroundStripesColor()
{
    // The same relation to the deleted background: F4D3D6 is darker than FBE9EA, and 553038 is
    // lighter than 44252A.
    static const ColorResource resource(QStringLiteral("FileDetails/DeletedOrphanedBackgroundStripesColor"),
                                        QColor(0xF4, 0xD3, 0xD6), QColor(0x55, 0x30, 0x38));
    return resource;
}

const ColorResource& ColorResource::fileDetailsAddedEmptyRangeColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/AddedEmptyRangeColor"), QColor(0x2D, 0xA4, 0x4E),
                                        QColor(0x3F, 0xB9, 0x50));
    return resource;
}

const ColorResource& ColorResource::fileDetailsDeletedEmptyRangeColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/DeletedEmptyRangeColor"), QColor(0xCF, 0x22, 0x2E),
                                        QColor(0xF8, 0x51, 0x49));
    return resource;
}

const ColorResource& ColorResource::fileDetailsAddedRangeBackgroundColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/AddedRangeBackgroundColor"), QColor(0xAB, 0xF2, 0xBC),
                                        QColor(0x2E, 0x6B, 0x3C));
    return resource;
}

const ColorResource& ColorResource::fileDetailsDeletedRangeBackgroundColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/DeletedRangeBackgroundColor"),
                                        QColor(0xFF, 0xC1, 0xC0), QColor(0x8A, 0x3A, 0x42));
    return resource;
}

const ColorResource& ColorResource::fileDetailsEmptyRangeHighlightColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/EmptyRangeHighlightColor"), QColor(0xE0, 0x9B, 0x00),
                                        QColor(0xFF, 0xCC, 0x4D));
    return resource;
}

const ColorResource& ColorResource::fileDetailsGutterCheckboxOffBackgroundColor()
{
    static const ColorResource resource(QStringLiteral("FileDetails/GutterCheckboxOffBackgroundColor"),
                                        QColor(0xE8, 0xE8, 0xE8), QColor(0x3A, 0x3A, 0x3A));
    return resource;
}

const ColorResource& ColorResource::nonVibratingTextRedColor()
{
    // The dark variant is the lighter red, FF6961 against D0312D, which keeps text readable on a
    // dark ground.
    static const ColorResource resource(QStringLiteral("NonVibratingTextRedColor"), QColor(0xD0, 0x31, 0x2D),
                                        QColor(0xFF, 0x69, 0x61));
    return resource;
}

const ColorResource& ColorResource::strongGrayColor()
{
    static const ColorResource resource(QStringLiteral("StrongGrayColor"), QColor(0x6E, 0x6E, 0x73),
                                        QColor(0xA1, 0xA1, 0xA6));
    return resource;
}

const ColorResource& ColorResource::strongYellowGlyphColor()
{
    static const ColorResource resource(QStringLiteral("StrongYellowGlyphColor"), QColor(0xD8, 0x9B, 0x00),
                                        QColor(0xFF, 0xD6, 0x0A));
    return resource;
}

// Calling this makes every descriptor not yet made. The pointers refer to the accessors' own
// statics, so they can be compared with an accessor's address and must not be deleted.
QList<const ColorResource*> ColorResource::all()
{
    // Kept by hand: a new accessor is missing from the list until its address is added here.
    return {&accentColor(),
            &fileDetailsAddedBackgroundColor(),
            &fileDetailsAddedBorderColor(),
            &fileDetailsAddedOrphanedBackgroundStripesColor(),
            &fileDetailsDeletedBackgroundColor(),
            &fileDetailsDeletedBorderColor(),
            &fileDetailsDeletedOrphanedBackgroundStripesColor(),
            &fileDetailsAddedEmptyRangeColor(),
            &fileDetailsDeletedEmptyRangeColor(),
            &fileDetailsAddedRangeBackgroundColor(),
            &fileDetailsDeletedRangeBackgroundColor(),
            &fileDetailsEmptyRangeHighlightColor(),
            &fileDetailsGutterCheckboxOffBackgroundColor(),
            &nonVibratingTextRedColor(),
            &strongGrayColor(),
            &strongYellowGlyphColor()};
}

// The variant is chosen once, at the call, from the application's palette. A button that outlives
// a change of appearance keeps the old red until this is called again.
void setDiscardButtonTitleColor(QAbstractButton& button)
{
    QPalette palette = button.palette();
    // Setting the colour without a group would overwrite the disabled text as well.
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, ColorResource::nonVibratingTextRedColor().color());
    // The palette above is a copy, so the button changes only when it is set back.
    button.setPalette(palette);
}
