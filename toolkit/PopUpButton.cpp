#include "toolkit/PopUpButton.h"

#include <QKeyEvent>
#include <QWheelEvent>

PopUpButton::PopUpButton(QWidget* parent)
    : QComboBox(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void PopUpButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        showPopup();
        event->accept();
        return;
    case Qt::Key_Space:
    case Qt::Key_F4:
    case Qt::Key_Select:
        // The keys that open the list.
        QComboBox::keyPressEvent(event);
        return;
    default:
        // Every other key, a letter included, would step or search through the choices of the closed list.
        event->ignore();
        return;
    }
}

void PopUpButton::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}
