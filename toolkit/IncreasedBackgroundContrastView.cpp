#include "toolkit/IncreasedBackgroundContrastView.h"

#include "toolkit/Appearance.h"

#include <QPainter>

IncreasedBackgroundContrastView::IncreasedBackgroundContrastView(QWidget* parent)
    : QWidget(parent)
{
}

QColor IncreasedBackgroundContrastView::backgroundColor()
{
    return isDarkAppearance() ? QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.3f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.5f);
}

void IncreasedBackgroundContrastView::paintEvent(QPaintEvent*)
{
    // Read at every paint: a change of palette repaints every widget, so the colour follows the appearance.
    QPainter(this).fillRect(rect(), backgroundColor());
}
