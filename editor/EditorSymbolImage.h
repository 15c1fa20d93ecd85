#pragma once

#include <QColor>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <optional>

/// A symbol of the editor's status drawn at a square size in the tint, or in the palette's text colour without
/// one; a null pixmap for a name the editor has no symbol of.
QPixmap symbolPixmap(const QString& name, int size, const std::optional<QColor>& tint, const QPalette& palette,
                     qreal devicePixelRatio);

/// Whether the editor has a symbol of that name.
bool hasSymbolImage(const QString& name);
