#include "window/AreaPlaceholders.h"

PlaceholderTimelineArea::PlaceholderTimelineArea(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TimelinePlaceholder"));
    setFocusPolicy(Qt::StrongFocus);
}

PlaceholderEditorArea::PlaceholderEditorArea(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorPlaceholder"));
    setFocusPolicy(Qt::StrongFocus);
}
