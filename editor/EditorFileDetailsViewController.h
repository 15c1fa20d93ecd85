#pragma once

#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewFile.h"

#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class VirtualizedRepository;

/// The per-file diffs of the subject. Here it keeps its subject and says how many files there are; the headers,
/// hunk views and fallbacks come with the file details work.
class EditorFileDetailsViewController : public QWidget {
    Q_OBJECT
public:
    struct Subject {
        std::optional<EditorSubjectIdentifier> editorSubjectIdentifier;
        std::vector<EditorViewFile> files;
        friend bool operator==(const Subject&, const Subject&) = default;
    };

    explicit EditorFileDetailsViewController(QWidget* parent = nullptr);

    void setRepository(std::shared_ptr<VirtualizedRepository> repository) { m_repository = std::move(repository); }
    const Subject& subject() const { return m_subject; }
    void setSubject(Subject subject) { m_subject = std::move(subject); }
    bool contextIsDough() const { return m_contextIsDough; }
    void setContextIsDough(bool contextIsDough) { m_contextIsDough = contextIsDough; }
    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    void refresh();
    /// Brings the file at the URL into view.
    void scrollToFile(const QUrl& url);

private:
    std::shared_ptr<VirtualizedRepository> m_repository;
    Subject m_subject;
    bool m_contextIsDough = false;
    bool m_editable = false;
    QLabel* m_summaryField = nullptr;
};
