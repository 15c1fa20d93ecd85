/*
 * Turns each arrival of keyboard focus into one call to the delegate and shows whatever that call
 * throws.
 */
#include "toolkit/FirstResponderTrap.h"

#include "toolkit/CanPresentError.h"

FirstResponderTrap::FirstResponderTrap(QWidget* parent)
    : QWidget(parent)
{
    // Lets both Tab and a click bring the focus here.
    setFocusPolicy(Qt::StrongFocus);
}

void FirstResponderTrap::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    Delegate* target = delegate();
    if (!target)
        return;
    // Called from Qt's event loop: a failure ends here, shown.
    try {
        target->trapDidBecomeFirstResponder(*this);
    } catch (...) {
        CanPresentError::presentError(std::current_exception(), CanPresentError::performActionSummary);
    }
}
