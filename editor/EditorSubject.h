#pragma once

#include "editor/EditorViewCommitMessage.h"
#include "model/CommitSignature.h"
#include "model/DoughChanges.h"

#include <QByteArray>
#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

class EditorViewController;
class QPushButton;
class QWidget;
class ValidatableObject;

/// The hash and signatures of the commit whose metadata a subject shows.
struct EditorSubjectPhysicalCommitIdentity {
    QString sha1;
    CommitSignature author;
    CommitSignature committer;
    friend bool operator==(const EditorSubjectPhysicalCommitIdentity&, const EditorSubjectPhysicalCommitIdentity&) = default;
};

/// The state of a subject as the status strip shows it. The blank status has an empty description and nothing else.
struct EditorSubjectStatus {
    QString description;
    std::optional<QString> contextInformation;
    /// The name of a symbol image.
    std::optional<QString> icon;
    std::optional<QColor> iconTint;
    std::optional<QString> instructionsTitle;
    std::optional<QString> instructions;

    static EditorSubjectStatus blank() { return {}; }
    /// The working directory's changes are set aside while a rewrite is paused.
    static EditorSubjectStatus swappedOut();
    /// The working directory has conflicts.
    static EditorSubjectStatus workingDirectoryConflicts();
    /// A commit above the one at which the rewrite paused.
    static EditorSubjectStatus notYetApplied();
    static EditorSubjectStatus edited();
    static EditorSubjectStatus conflictsResolved();
    /// The commit at which the rewrite paused for editing.
    static EditorSubjectStatus beingEdited();
    /// The commit whose realisation stopped on a conflict.
    static EditorSubjectStatus commitConflicts();
    friend bool operator==(const EditorSubjectStatus&, const EditorSubjectStatus&) = default;
};

/// The actions the action bars send to the editor.
namespace EditorAction {
inline const QByteArray commitDough = QByteArrayLiteral("commitDough:");
inline const QByteArray toggleShouldAmendTipCommit = QByteArrayLiteral("toggleShouldAmendTipCommit:");
inline const QByteArray markForEditing = QByteArrayLiteral("markForEditing:");
inline const QByteArray unmarkForEditing = QByteArrayLiteral("unmarkForEditing:");
inline const QByteArray applyEdit = QByteArrayLiteral("applyEdit:");
inline const QByteArray revertStageToInitialState = QByteArrayLiteral("revertStageToInitialState:");
inline const QByteArray applyConflictResolution = QByteArrayLiteral("applyConflictResolution:");
inline const QByteArray revertDoughToInitialState = QByteArrayLiteral("revertDoughToInitialState:");
} // namespace EditorAction

/// What the commit editor shows at one moment. Made afresh from the editor's subject identifier whenever it is
/// needed, it reads everything from its owner and the owner's repository when asked, and keeps nothing.
class EditorSubject {
public:
    /// The tree of an empty folder, the "before" side of a root commit.
    static inline const QString emptyTreeSHA1 = QStringLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");
    /// Put at the end of a default button's tool tip.
    static inline const QString defaultButtonToolTipSuffix = QStringLiteral(" (Ctrl+Return)");

    explicit EditorSubject(EditorViewController* owner);
    virtual ~EditorSubject() = default;
    EditorSubject(const EditorSubject&) = delete;
    EditorSubject& operator=(const EditorSubject&) = delete;

    /// The editor the subject belongs to, or null once it is gone.
    EditorViewController* owner() const;

    virtual EditorViewCommitMessage message() const = 0;
    virtual std::optional<EditorSubjectPhysicalCommitIdentity> physicalCommitIdentity() const = 0;
    /// The base commit, working directory, stage and repository the file list is built from. Throws what the
    /// repository's reads throw.
    virtual std::optional<DoughChanges> changes() const = 0;
    /// The revision arguments of the external difftool for the whole subject. Throws like `changes`.
    virtual std::optional<QStringList> difftoolRevisions() const = 0;
    /// Whether `difftoolRevisions` has a value, found without writing to the repository. Throws like `changes`.
    virtual bool difftoolRevisionsArePresent() const { return difftoolRevisions().has_value(); }
    /// Whether files and lines may be staged, unstaged and discarded.
    virtual bool changesAreEditable() const = 0;
    virtual EditorSubjectStatus status() const = 0;
    /// A new bar of buttons for the status strip, owned by the caller; null for none.
    virtual QWidget* makeActionView() const = 0;
    /// Whether the editor's action should be enabled, or nothing when the subject has no answer for any action.
    virtual std::optional<bool> validateUserInterfaceItem(const ValidatableObject& item) const;

    /// A push button that sends the action to the owner, enabled by the owner's validation; a default button
    /// carries the editor's default key and says so in its tool tip.
    QPushButton* makeActionButton(const QString& title, const QByteArray& action, bool isDefault,
                                  const std::optional<QString>& toolTip) const;

protected:
    /// The working directory and stage as they are on disk now, on HEAD's commit.
    DoughChanges physicalDoughChanges() const;
    /// The two revisions that bracket a snapshot commit of the changes: its parent (or the empty tree) and itself.
    static QStringList snapshotRevisions(const DoughChanges& changes);
    /// A horizontal row of the views, left to right, centred vertically.
    static QWidget* makeStack(std::initializer_list<QWidget*> views);

private:
    QPointer<EditorViewController> m_owner;
};

/// A subject whose message the user may edit.
class EditorSubjectWithWritableMessage {
public:
    virtual ~EditorSubjectWithWritableMessage() = default;
    /// What stands when the user has typed nothing.
    virtual EditorViewCommitMessage fallbackMessage() const = 0;
    /// Whether no typed change is waiting to take effect.
    virtual bool editedMessageIsPosted() const = 0;
    virtual void setEditedMessage(const EditorViewCommitMessage& message) = 0;
    /// Makes the recorded edit take effect.
    virtual void postEditedMessage() = 0;
};
