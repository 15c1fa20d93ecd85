#pragma once

#include <QPalette>

/// Whether a palette is dark: its window colour's lightness is below half.
bool isDarkAppearance(const QPalette& palette);
/// Whether the application's current palette is dark; drawing code and usage events ask this.
bool isDarkAppearance();
