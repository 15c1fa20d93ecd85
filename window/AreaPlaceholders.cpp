#include "window/AreaPlaceholders.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// A faint name in the middle of the area, so the window shows where its parts go.
void addPlaceholderText(QWidget* area, const QString& text)
{
    auto* label = new QLabel(text, area);
    label->setAlignment(Qt::AlignCenter);
    label->setEnabled(false);
    auto* layout = new QVBoxLayout(area);
    layout->addWidget(label);
}

} // namespace

PlaceholderTimelineArea::PlaceholderTimelineArea(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TimelinePlaceholder"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    addPlaceholderText(this, QStringLiteral("Timeline"));
}

PlaceholderEditorArea::PlaceholderEditorArea(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorPlaceholder"));
    setFocusPolicy(Qt::StrongFocus);
    addPlaceholderText(this, QStringLiteral("Commit editor"));
}
