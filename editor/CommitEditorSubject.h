#pragma once

#include "editor/EditorSubject.h"
#include "model/AnyCommit.h"

#include <QUuid>

#include <memory>
#include <optional>
#include <vector>

/// One commit, read-only: a commit that a merge brought in. Its files are what it changed against its first parent,
/// all of them staged.
class CommitEditorSubject : public EditorSubject {
public:
    CommitEditorSubject(EditorViewController* owner, AnyCommit commit);

    /// The subject of a selection of commits: several (or none) give the list subject; one is looked up in the
    /// projected history and then among the commits merges brought in; nothing when it is found nowhere or the
    /// history cannot be realised.
    static std::unique_ptr<EditorSubject> make(const std::vector<QUuid>& lineageIDs, EditorViewController& owner);

    const AnyCommit& commit() const { return m_commit; }
    /// The commit the repository already made for this one, shown in its place (its SHA-1, its changes) while edits
    /// still act on `commit`.
    void setRealizedCommit(AnyCommit commit) { m_realizedCommit = std::move(commit); }

    EditorViewCommitMessage message() const override;
    std::optional<EditorSubjectPhysicalCommitIdentity> physicalCommitIdentity() const override;
    std::optional<DoughChanges> changes() const override;
    std::optional<QStringList> difftoolRevisions() const override;
    bool changesAreEditable() const override;
    EditorSubjectStatus status() const override;
    QWidget* makeActionView() const override;

protected:
    /// The repository commit whose tree is the commit's content, or nothing for a commit known without content.
    std::optional<GCCommit> contentCommit() const;

private:
    const AnyCommit& shownCommit() const { return m_realizedCommit ? *m_realizedCommit : m_commit; }

    AnyCommit m_commit;
    std::optional<AnyCommit> m_realizedCommit;
};

/// A commit of the branch's history: its message can be reworded and it can be marked for editing.
class EditableCommitEditorSubject : public CommitEditorSubject, public EditorSubjectWithWritableMessage {
public:
    using CommitEditorSubject::CommitEditorSubject;

    /// Whether the commit is older than the one at which a paused rewrite waits (true when nothing waits).
    bool isApplied() const;
    /// Whether the current history pauses at the commit for editing.
    bool isMarkedForEditing() const;

    EditorSubjectStatus status() const override;
    QWidget* makeActionView() const override;
    std::optional<bool> validateUserInterfaceItem(const ValidatableObject& item) const override;

    EditorViewCommitMessage fallbackMessage() const override;
    bool editedMessageIsPosted() const override;
    void setEditedMessage(const EditorViewCommitMessage& message) override;
    void postEditedMessage() override;
    /// Writes the reword of the commit as a history edit. Throws what the repository throws.
    void applyMessage(const QString& title, const QString& body);
};

/// A commit at which a paused rewrite stopped: its content is what the working directory and stage hold, and the
/// user works on it there.
class StoppedCommitEditorSubject : public EditableCommitEditorSubject {
public:
    using EditableCommitEditorSubject::EditableCommitEditorSubject;

    std::optional<DoughChanges> changes() const override;
    std::optional<QStringList> difftoolRevisions() const override;
    bool difftoolRevisionsArePresent() const override;
    bool changesAreEditable() const override;
};

/// The commit at which a paused rewrite waits for editing.
class BeingEditedCommitEditorSubject final : public StoppedCommitEditorSubject {
public:
    BeingEditedCommitEditorSubject(EditorViewController* owner, AnyCommit commit, GCCommit generatedCommit);

    const GCCommit& generatedCommit() const { return m_generatedCommit; }
    /// The changes of the stage against the commit that was checked out for editing. Throws.
    GCDiff stagedChanges() const;

    EditorSubjectStatus status() const override;
    QWidget* makeActionView() const override;
    std::optional<bool> validateUserInterfaceItem(const ValidatableObject& item) const override;

private:
    GCCommit m_generatedCommit;
};

/// The commit whose realisation stopped on a conflict: the working directory and stage hold the conflict.
class ConflictingCommitEditorSubject final : public StoppedCommitEditorSubject {
public:
    ConflictingCommitEditorSubject(EditorViewController* owner, AnyCommit commit, GCIndex generatedCommitIndex,
                                   std::optional<GCCommit> generatedCommitBase);

    const GCIndex& generatedCommitIndex() const { return m_generatedCommitIndex; }
    const std::optional<GCCommit>& generatedCommitBase() const { return m_generatedCommitBase; }

    EditorSubjectStatus status() const override;
    QWidget* makeActionView() const override;
    std::optional<bool> validateUserInterfaceItem(const ValidatableObject& item) const override;

private:
    GCIndex m_generatedCommitIndex;
    std::optional<GCCommit> m_generatedCommitBase;
};

/// Several commits (or none) selected at once: only their number is shown.
class CommitListEditorSubject final : public EditorSubject {
public:
    CommitListEditorSubject(EditorViewController* owner, std::vector<QUuid> lineageIDs);

    const std::vector<QUuid>& lineageIDs() const { return m_lineageIDs; }

    EditorViewCommitMessage message() const override;
    std::optional<EditorSubjectPhysicalCommitIdentity> physicalCommitIdentity() const override;
    std::optional<DoughChanges> changes() const override;
    std::optional<QStringList> difftoolRevisions() const override;
    bool changesAreEditable() const override;
    EditorSubjectStatus status() const override;
    QWidget* makeActionView() const override;

private:
    std::vector<QUuid> m_lineageIDs;
};
