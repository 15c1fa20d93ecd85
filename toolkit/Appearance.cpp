/*
 * Judges colours by lightness and by contrast, working on their RGB values; contrastRatio builds
 * on relativeLuminance, which ignores alpha, so a translucent colour needs composedOver first.
 */
#include "toolkit/Appearance.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>

bool isDarkAppearance(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

bool isDarkAppearance()
{
    return isDarkAppearance(QGuiApplication::palette());
}

double relativeLuminance(const QColor& color)
{
    const auto linear = [](float channel) {
        // Undoes the sRGB transfer curve, since luminance weights apply to linear light only.
        return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& first, const QColor& second)
{
    const double a = relativeLuminance(first);
    const double b = relativeLuminance(second);
    // Sorting the luminances makes the argument order irrelevant; black and white give 1.05 / 0.05
    // = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor composedOver(const QColor& top, const QColor& bottom)
{
    const QColor upper = top.toRgb();
    const QColor lower = bottom.toRgb();
    const float alpha = upper.alphaF();
    const auto mix = [alpha](float over, float under) { return over * alpha + under * (1 - alpha); };
    // The result is opaque: white at alpha 0.25 over black gives 0.25 per channel.
    return QColor::fromRgbF(mix(upper.redF(), lower.redF()), mix(upper.greenF(), lower.greenF()),
                            mix(upper.blueF(), lower.blueF()));
}
