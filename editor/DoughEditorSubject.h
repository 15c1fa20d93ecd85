#pragma once

#include "editor/EditorSubject.h"

/// The working directory's changes while a rewrite is paused: they are swapped out, so nothing can be done with them.
class DoughEditorSubject : public EditorSubject {
public:
    explicit DoughEditorSubject(EditorViewController* owner);

    EditorViewCommitMessage message() const override;
    std::optional<EditorSubjectPhysicalCommitIdentity> physicalCommitIdentity() const override;
    /// The saved changes while they are swapped out, else the working directory and stage as they are.
    std::optional<DoughChanges> changes() const override;
    std::optional<QStringList> difftoolRevisions() const override;
    bool difftoolRevisionsArePresent() const override;
    bool changesAreEditable() const override;
    EditorSubjectStatus status() const override;
    QWidget* makeActionView() const override;

    /// What the next commit is called when nothing was typed: the tip's message while amending, else "Untitled commit".
    EditorViewCommitMessage doughFallbackMessage() const;
};

/// The working directory's changes, ready to be staged and committed.
class EditableDoughEditorSubject final : public DoughEditorSubject, public EditorSubjectWithWritableMessage {
public:
    explicit EditableDoughEditorSubject(EditorViewController* owner);

    EditorViewCommitMessage message() const override;
    bool changesAreEditable() const override;
    EditorSubjectStatus status() const override;
    std::optional<bool> validateUserInterfaceItem(const ValidatableObject& item) const override;

    EditorViewCommitMessage fallbackMessage() const override;
    bool editedMessageIsPosted() const override;
    void setEditedMessage(const EditorViewCommitMessage& message) override;
    void postEditedMessage() override;
};
