#include "editor/EditorFileOverviewViewController.h"

#include <QFile>
#include <QListWidget>
#include <QVBoxLayout>

namespace {

QString stageMark(const EditorViewFile::StageStatus& status)
{
    switch (status.statusCase()) {
    case EditorViewFile::StageStatus::Case::conflicting:
        return QStringLiteral("!");
    case EditorViewFile::StageStatus::Case::none:
        return QStringLiteral("\u25CB");
    case EditorViewFile::StageStatus::Case::part:
        return QStringLiteral("\u25D0");
    case EditorViewFile::StageStatus::Case::all:
        return QStringLiteral("\u25CF");
    }
    return {};
}

} // namespace

EditorFileOverviewViewController::EditorFileOverviewViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorFileOverviewViewController"));
    m_listView = new QListWidget(this);
    m_listView->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_listView);
    connect(m_listView, &QListWidget::currentRowChanged, this, [this](int row) {
        if (ignoreSelectionChanges || row < 0 || size_t(row) >= m_subject.files.size() || !onSelectFile)
            return;
        onSelectFile(m_subject.files[size_t(row)].url);
    });
}

QString EditorFileOverviewViewController::rowText(const EditorViewFile& file)
{
    return stageMark(file.stageStatus) + QLatin1Char(' ') + QFile::decodeName(file.path);
}

void EditorFileOverviewViewController::refresh()
{
    const bool wasIgnoring = ignoreSelectionChanges;
    ignoreSelectionChanges = true;
    m_listView->clear();
    for (const EditorViewFile& file : m_subject.files)
        m_listView->addItem(rowText(file));
    ignoreSelectionChanges = wasIgnoring;
}

void EditorFileOverviewViewController::selectFile(const QUrl& url)
{
    for (size_t row = 0; row < m_subject.files.size(); ++row) {
        if (m_subject.files[row].url == url) {
            m_listView->setCurrentRow(int(row));
            return;
        }
    }
}
