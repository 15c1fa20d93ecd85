/*
 * Paints a checkbox either in the standard way or, when its state and background call for it, as
 * an empty standard box covered by an overlay image.
 */
#include "toolkit/ContrastingCheckbox.h"

#include "toolkit/Appearance.h"
#include "toolkit/ImageResource.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

const QString overlayName = QStringLiteral("ContrastingCheckboxOverlay");
const QString mixedOverlayName = QStringLiteral("ContrastingCheckboxMixedOverlay");

} // namespace

ContrastingCheckbox::ContrastingCheckbox(QWidget* parent)
    : QCheckBox(parent)
{
}

ContrastingCheckbox::ContrastingCheckbox(const QString& text, QWidget* parent)
    : QCheckBox(text, parent)
{
}

void ContrastingCheckbox::setEmphasizedBackground(bool emphasized)
{
    m_emphasizedBackground = emphasized;
    update();
}

bool ContrastingCheckbox::overlayImageExists()
{
    // The first answer holds for the whole process, even if the image becomes loadable later. The
    // size serves only this test; painting asks for the indicator's own size.
    static const bool exists = !ImageResource::loadNamed(overlayName, QSize(16, 16)).isNull();
    return exists;
}

bool ContrastingCheckbox::drawsOverlay() const
{
    // Either condition is enough: a selected row in the light appearance gets the overlay too.
    if (!m_emphasizedBackground && !isDarkAppearance())
        return false;
    // The mixed state counts as checked here. Without the image the answer is false, so painting
    // falls back to the standard box.
    return checkState() != Qt::Unchecked && overlayImageExists();
}

QRect ContrastingCheckbox::indicatorRect() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
}

QImage ContrastingCheckbox::overlayImage(Qt::CheckState state, QSize size, qreal devicePixelRatio)
{
    if (state == Qt::PartiallyChecked) {
        const QImage mixed = ImageResource::loadNamed(mixedOverlayName, size, devicePixelRatio);
        // Without a mixed image, the mixed state shows the ordinary overlay.
        if (!mixed.isNull())
            return mixed;
    }
    return ImageResource::loadNamed(overlayName, size, devicePixelRatio);
}

void ContrastingCheckbox::paintEvent(QPaintEvent* event)
{
    if (!drawsOverlay()) {
        QCheckBox::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The overlay is the whole box with its mark. Beneath it the style draws an empty box, so that its own mark
    // never shows through as a second one; the title beside it keeps the style's look.
    option.state &= ~(QStyle::State_On | QStyle::State_NoChange);
    option.state |= QStyle::State_Off;
    painter.drawControl(QStyle::CE_CheckBox, option);
    // Measured from the same option the box was drawn with, so that the overlay lands exactly on
    // it.
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    painter.drawImage(indicator.topLeft(), overlayImage(checkState(), indicator.size(), devicePixelRatioF()));
}
