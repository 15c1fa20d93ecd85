#pragma once

#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewCommitMessage.h"
#include "model/CommitSignature.h"
#include "toolkit/AutomaticHeightTextField.h"
#include "toolkit/FirstResponderTrap.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QLabel;
class VirtualizedRepository;

/// A field of the message pane. Unlike its base it takes line breaks: Return inserts one and pasted ones stay, so
/// that the pane can move what follows a break in the title into the body. Ctrl+Return is left to the editor.
/// Shift+Tab never lands on a FirstResponderTrap, which would only send the focus straight back. With nothing of its
/// own to undo (or redo), as right after a commit emptied it, the field leaves Ctrl+Z (Ctrl+Shift+Z) to the window.
class EditorMetadataViewControllerTextField : public AutomaticHeightTextField {
    Q_OBJECT
public:
    using AutomaticHeightTextField::AutomaticHeightTextField;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool focusNextPrevChild(bool next) override;
};

/// The message and signature pane of the commit editor: the subject's message as a title and a body field, the
/// author and committer lines and the hash. For a subject whose message can be written, every change of the fields
/// goes up through `onMessageDidChange`, and the moments when the edit should take effect (the focus leaves the
/// message, the window stops being active) through `onApplyMessage`.
class EditorMetadataViewController : public QWidget, public FirstResponderTrap::Delegate {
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
        /// What an empty message stands for; shown as the fields' placeholders.
        EditorViewCommitMessage fallbackMessage;
        friend bool operator==(const Subject&, const Subject&) = default;
    };

    explicit EditorMetadataViewController(QWidget* parent = nullptr);

    void setRepository(std::shared_ptr<VirtualizedRepository> repository) { m_repository = std::move(repository); }
    const Subject& subject() const { return m_subject; }
    void setSubject(Subject subject) { m_subject = std::move(subject); }
    /// Shows the subject in the fields. A field that already holds its text keeps its caret.
    void updateFields();

    /// The message of the fields, completed with the subject's fallback where nothing was typed.
    EditorViewCommitMessage message() const;
    /// Gives the title field the focus, even when the field refuses the keyboard focus, with its whole text
    /// selected, so that typing replaces it; nothing while the pane is not on screen.
    void focusTitleField();
    /// The message as typed became a step of the document (a reword, a commit): the fields forget their own undo
    /// and redo, so that Ctrl+Z undoes that step instead of taking back typing that was already applied.
    void messageWasApplied();

    EditorMetadataViewControllerTextField* titleField() const { return m_titleField; }
    EditorMetadataViewControllerTextField* bodyField() const { return m_bodyField; }
    QLabel* authorField() const { return m_authorField; }
    QLabel* committerField() const { return m_committerField; }
    QLabel* hashField() const { return m_hashField; }
    FirstResponderTrap* firstResponderTrap() const { return m_trap; }

    /// The title and body as typed, not completed.
    std::function<void(const EditorViewCommitMessage& message)> onMessageDidChange;
    std::function<void()> onApplyMessage;

    void trapDidBecomeFirstResponder(FirstResponderTrap& trap) override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fieldTextDidChange(EditorMetadataViewControllerTextField* field);
    /// Moves what follows the first line break of the title to the start of the body.
    void splitTitle();
    void updatePlaceholders();
    void updateSignatureFields();
    /// Handles the keys that move between the two fields; answers whether it did.
    bool handleKey(EditorMetadataViewControllerTextField* field, const QKeyEvent& event);
    /// Moves the caret from the first or last line of one field to the other, keeping its horizontal place.
    bool moveFocusVertically(EditorMetadataViewControllerTextField* source,
                             EditorMetadataViewControllerTextField* destination, bool down);
    /// Gives the field the focus even when it refuses the keyboard focus, and the caret at `position`.
    static void focusField(EditorMetadataViewControllerTextField* field, int position);
    void applyMessage();

    std::shared_ptr<VirtualizedRepository> m_repository;
    Subject m_subject;
    FirstResponderTrap* m_trap = nullptr;
    EditorMetadataViewControllerTextField* m_titleField = nullptr;
    EditorMetadataViewControllerTextField* m_bodyField = nullptr;
    QLabel* m_authorField = nullptr;
    QLabel* m_committerField = nullptr;
    QLabel* m_hashField = nullptr;
    /// Set while the pane itself writes the fields, so that only the user's edits are reported.
    bool m_isWritingFields = false;
};
