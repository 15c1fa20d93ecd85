/*
 * Paints its whole rectangle in one colour with rounded corners; the setters store a value and
 * schedule a repaint, and child widgets draw on top.
 */
#include "toolkit/FilledBox.h"

#include <QPainter>

FilledBox::FilledBox(QWidget* parent)
    : QWidget(parent)
{
}

void FilledBox::setFillColor(const QColor& color)
{
    m_fillColor = color;
    update();
}

void FilledBox::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

void FilledBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fillColor);
    painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
}
