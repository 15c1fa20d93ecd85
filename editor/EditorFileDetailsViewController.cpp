#include "editor/EditorFileDetailsViewController.h"

#include <QLabel>
#include <QVBoxLayout>

EditorFileDetailsViewController::EditorFileDetailsViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorFileDetailsViewController"));
    m_summaryField = new QLabel(this);
    m_summaryField->setAlignment(Qt::AlignCenter);
    m_summaryField->setForegroundRole(QPalette::PlaceholderText);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_summaryField);
}

void EditorFileDetailsViewController::refresh()
{
    m_summaryField->setText(m_subject.files.empty() ? QString() : tr("%n changed file(s)", nullptr, int(m_subject.files.size())));
}

void EditorFileDetailsViewController::scrollToFile(const QUrl&)
{
    // One summary line has nothing to scroll to.
}
