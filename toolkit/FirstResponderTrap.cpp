#include "toolkit/FirstResponderTrap.h"

FirstResponderTrap::FirstResponderTrap(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void FirstResponderTrap::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (onTrapDidBecomeFirstResponder)
        onTrapDidBecomeFirstResponder(*this);
}
