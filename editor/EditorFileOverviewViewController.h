#pragma once

#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewFile.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QListWidget;
class VirtualizedRepository;

/// The list of the subject's changed files. Here it lists each file with a mark of its stage status; the stage
/// checkboxes, icons, badges, keys and the file actions come with the staging work.
class EditorFileOverviewViewController : public QWidget {
    Q_OBJECT
public:
    struct Subject {
        std::optional<EditorSubjectIdentifier> editorSubjectIdentifier;
        std::vector<EditorViewFile> files;
        bool diffActionWillOpenMergetool = false;
        friend bool operator==(const Subject&, const Subject&) = default;
    };

    explicit EditorFileOverviewViewController(QWidget* parent = nullptr);

    void setRepository(std::shared_ptr<VirtualizedRepository> repository) { m_repository = std::move(repository); }
    const Subject& subject() const { return m_subject; }
    void setSubject(Subject subject) { m_subject = std::move(subject); }
    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    /// Shows the subject's files.
    void refresh();
    /// Selects the file at the URL, when it is listed.
    void selectFile(const QUrl& url);

    QListWidget* listView() const { return m_listView; }
    /// The line shown for a file: its stage mark and its path.
    static QString rowText(const EditorViewFile& file);

    bool ignoreSelectionChanges = false;
    std::function<void(const QUrl& url)> onSelectFile;

private:
    std::shared_ptr<VirtualizedRepository> m_repository;
    Subject m_subject;
    bool m_editable = false;
    QListWidget* m_listView = nullptr;
};
