#pragma once

#include <QList>
#include <QWidget>

/// The widgets that contain this one within its window, nearest first.
QList<QWidget*> superviews(const QWidget* view);

/// Whether the widget that has (or last had) the keyboard focus in the view's window is the view or inside it.
bool containsFirstResponder(const QWidget* view);

/// The part of the view that its ancestors leave uncut, in its own coordinates: what scrolling shows of it.
/// Siblings that cover it do not count. Empty while the view is hidden.
QRect visibleRect(const QWidget* view);

/// Puts the view above its siblings, so it is drawn on top.
void bringToFront(QWidget* view);

/// The first widget of type T among the view's descendants, searched depth first in child order, each child
/// before its own children; the view itself is not considered.
template <typename T>
T* firstDescendant(const QWidget* view)
{
    for (QObject* child : view->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (!widget)
            continue;
        if (auto* match = qobject_cast<T*>(widget))
            return match;
        if (auto* match = firstDescendant<T>(widget))
            return match;
    }
    return nullptr;
}
