#include "toolkit/ContrastingCheckbox.h"

#include "toolkit/Appearance.h"
#include "toolkit/ImageResource.h"

#include <QPainter>
#include <QStyleOptionButton>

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
    static const bool exists = !ImageResource::loadNamed(QStringLiteral("ContrastingCheckboxOverlay"), QSize(16, 16)).isNull();
    return exists;
}

bool ContrastingCheckbox::drawsOverlay() const
{
    if (!m_emphasizedBackground && !isDarkAppearance())
        return false;
    return checkState() != Qt::Unchecked && overlayImageExists();
}

void ContrastingCheckbox::paintEvent(QPaintEvent* event)
{
    QCheckBox::paintEvent(event);
    if (!drawsOverlay())
        return;
    // Over the box itself: the title beside it keeps its own contrast.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect indicator = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    const QImage overlay = ImageResource::loadNamed(QStringLiteral("ContrastingCheckboxOverlay"), indicator.size(),
                                                    devicePixelRatioF());
    QPainter(this).drawImage(indicator.topLeft(), overlay);
}
