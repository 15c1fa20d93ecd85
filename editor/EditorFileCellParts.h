#pragma once

#include "model/FileChangeKind.h"
#include "toolkit/RelativePath.h"

#include <QColor>
#include <QPixmap>
#include <QString>

/// The square badge that tells how a file changed, in the change's tint.
QPixmap changeBadgePixmap(const StatusIconAndTint& badge, int size, qreal devicePixelRatio);

/// A relative path as rich text: the folder part in the secondary colour, the name as it is.
QString relativePathMarkup(const AttributedText& path, const QColor& secondary);
