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

QRect visibleRect(const QWidget* view)
{
    if (!view->isVisible())
        return {};
    // Walks up in the coordinates of each ancestor in turn, cutting by its bounds: cheap however many siblings.
    QRect visible = view->rect();
    QPoint offset;
    for (const QWidget* current = view; !current->isWindow() && current->parentWidget(); current = current->parentWidget()) {
        offset += current->pos();
        visible = visible.intersected(current->parentWidget()->rect().translated(-offset));
    }
    return visible;
}

void bringToFront(QWidget* view)
{
    if (view->parentWidget())
        view->raise();
}
