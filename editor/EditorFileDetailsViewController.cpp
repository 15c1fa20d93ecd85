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
    const std::size_t count = m_subject.files.size();
    m_summaryField->setText(count == 0   ? QString()
                            : count == 1 ? QStringLiteral("1 changed file")
                                         : QStringLiteral("%1 changed files").arg(count));
}

void EditorFileDetailsViewController::scrollToFile(const QUrl&)
{
    // One summary line has nothing to scroll to.
}
