#include "toolkit/IncreasedBackgroundContrastView.h"

#include "toolkit/Appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

IncreasedBackgroundContrastView::IncreasedBackgroundContrastView(QWidget* parent)
    : QWidget(parent)
{
    // Its content stands on this view's background, not on the parent's: without a role of its own, content
    // would take the parent's (a selected row's highlighted text, say) and ignore the colour set here.
    setBackgroundRole(QPalette::Window);
}

QColor IncreasedBackgroundContrastView::backgroundColor()
{
    return isDarkAppearance() ? QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.3f) : QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.5f);
}

QColor IncreasedBackgroundContrastView::backgroundBehind() const
{
    for (const QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor->autoFillBackground() || ancestor->isWindow())
            return ancestor->palette().color(ancestor->backgroundRole());
    }
    return QApplication::palette().color(QPalette::Window);
}

QColor IncreasedBackgroundContrastView::readableTextColor() const
{
    const QColor shown = composedOver(backgroundColor(), backgroundBehind());
    const QColor text = parentWidget() ? parentWidget()->palette().color(parentWidget()->foregroundRole())
                                       : QApplication::palette().color(QPalette::WindowText);
    constexpr double readable = 4.5;
    if (contrastRatio(text, shown) >= readable)
        return text;
    const QColor black(Qt::black), white(Qt::white);
    return contrastRatio(black, shown) >= contrastRatio(white, shown) ? black : white;
}

void IncreasedBackgroundContrastView::updateTextColor()
{
    const QColor text = readableTextColor();
    if (palette().color(QPalette::WindowText) == text && palette().color(QPalette::Text) == text)
        return;
    QPalette own = palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text}) {
        own.setColor(QPalette::Active, role, text);
        own.setColor(QPalette::Inactive, role, text);
    }
    setPalette(own);
}

void IncreasedBackgroundContrastView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // What lies behind is known for sure only when painting; look again then.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        update();
}

void IncreasedBackgroundContrastView::paintEvent(QPaintEvent*)
{
    // Read at every paint: a change of palette repaints every widget, so the colours follow the appearance.
    updateTextColor();
    QPainter(this).fillRect(rect(), backgroundColor());
}
