#pragma once

#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewCommitMessage.h"
#include "model/CommitSignature.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class VirtualizedRepository;

/// The message and signature pane of the commit editor. Here it shows the subject's message, signatures and hash
/// read-only; editing, the caret rules and the "on" callbacks' users come with the message editor.
class EditorMetadataViewController : public QWidget {
    Q_OBJECT
public:
    /// Whose signatures are shown: the user's own (the next commit), a commit's, or none.
    struct CurrentUser {
        friend bool operator==(const CurrentUser&, const CurrentUser&) = default;
    };
    struct SpecificSignatures {
        CommitSignature author;
        CommitSignature committer;
        friend bool operator==(const SpecificSignatures&, const SpecificSignatures&) = default;
    };
    using Signatures = std::variant<CurrentUser, SpecificSignatures>;

    struct Subject {
        std::optional<EditorSubjectIdentifier> editorSubjectIdentifier;
        EditorViewCommitMessage message;
        std::optional<Signatures> signatures;
        std::optional<QString> hash;
        bool isEditable = false;
        EditorViewCommitMessage fallbackMessage;
        friend bool operator==(const Subject&, const Subject&) = default;
    };

    explicit EditorMetadataViewController(QWidget* parent = nullptr);

    void setRepository(std::shared_ptr<VirtualizedRepository> repository) { m_repository = std::move(repository); }
    const Subject& subject() const { return m_subject; }
    void setSubject(Subject subject) { m_subject = std::move(subject); }
    /// Shows the subject in the fields.
    void updateFields();

    QLineEdit* titleField() const { return m_titleField; }
    QPlainTextEdit* bodyField() const { return m_bodyField; }
    QLabel* signaturesField() const { return m_signaturesField; }

    std::function<void(const EditorViewCommitMessage& message)> onMessageDidChange;
    std::function<void()> onApplyMessage;

private:
    std::shared_ptr<VirtualizedRepository> m_repository;
    Subject m_subject;
    QLineEdit* m_titleField = nullptr;
    QPlainTextEdit* m_bodyField = nullptr;
    QLabel* m_signaturesField = nullptr;
};
