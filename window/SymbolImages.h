#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

#include <optional>

/// A symbol of the window's (or the application's) images by name ("plus.circle.fill", "text.slash"), drawn in
/// the tint when one is given and otherwise in the palette's text colour, as an icon of the point size.
QIcon symbolIcon(const QString& name, const std::optional<QColor>& tint, int pointSize = 16);

/// The application's accent colour for the current palette.
QColor accentColor();
