#pragma once

#include <QColor>
#include <QPalette>

/// Whether a palette is dark: its window colour's lightness is below half.
bool isDarkAppearance(const QPalette& palette);
/// Whether the application's current palette is dark; drawing code and usage events ask this.
bool isDarkAppearance();

/// The relative luminance of an opaque colour (its alpha is ignored), from 0 for black to 1 for white.
double relativeLuminance(const QColor& color);
/// How two opaque colours stand apart, from 1 (the same) to 21 (black and white); text needs 4.5 to read well.
double contrastRatio(const QColor& first, const QColor& second);
/// The colour seen where a translucent colour is painted over an opaque one.
QColor composedOver(const QColor& top, const QColor& bottom);
