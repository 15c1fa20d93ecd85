#include "toolkit/ViewExtensions.h"

QList<QWidget*> superviews(const QWidget* view)
{
    QList<QWidget*> chain;
    // A window's parent widget is the window it belongs to, not a container, so the chain stops at the window.
    for (const QWidget* current = view; !current->isWindow() && current->parentWidget();
         current = current->parentWidget())
        chain.append(current->parentWidget());
    return chain;
}

bool containsFirstResponder(const QWidget* view)
{
    const QWidget* focus = view->window()->focusWidget();
    return focus && (focus == view || view->isAncestorOf(focus));
}

void bringToFront(QWidget* view)
{
    if (view->parentWidget())
        view->raise();
}
