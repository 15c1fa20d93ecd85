#pragma once

#include "editor/EditorSubject.h"
#include "editor/EditorViewController.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "toolkit/ScriptedAlertHost.h"
#include "usage/AnalyticsClient.h"
#include "usage/RecordingTransport.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <memory>
#include <optional>

/// A repository, its model and an editor on it, with alerts and usage signals recorded instead of shown or sent.
class EditorTest : public RepositoryModelTest {
protected:
    EditorTest();
    ~EditorTest() override;

    /// Opens the model on the repository and an editor on the model.
    void openEditor();
    /// Tells the model that the working directory, the stage or the history changed, and lets the panes follow.
    void deliverChanges();
    /// The lineage identifier of the commit with that SHA-1.
    QUuid lineageOf(const QString& sha1) const;
    EditorSubjectIdentifier commitIdentifier(const QString& sha1) const;
    /// The editor's subject for the identifier.
    std::unique_ptr<EditorSubject> subjectFor(const EditorSubjectIdentifier& identifier) const;
    /// "EditableDough", "Dough", "Commit", "EditableCommit", "BeingEditedCommit", "ConflictingCommit", "CommitList"
    /// or "none".
    static QString subjectKind(const EditorSubject* subject);

    /// A - B - C - D  main: A makes f "1" and g, B sets f to "2", C sets f to "3", D adds h.
    void commitLinearHistory();
    /// Pauses a rewrite of the history (as the model would keep it) that marks `marked` for editing.
    void pauseForEditing(const QStringList& markedSHA1s);
    /// Pauses a rewrite that moves C onto A, where it conflicts on f.
    void pauseOnConflict();
    /// The commit generated for editing by the paused rewrite, checked out as HEAD with its tree in the working
    /// directory and stage, as the model leaves a paused rewrite.
    QString checkOutPausingCommit();

    /// Puts the conflict of C picked onto A in the working directory and stage (HEAD detached at A), as Git leaves it.
    void checkOutConflict();

    /// Ends the turn of the event loop: the undo step closes and the model hears of its own write.
    virtual void endTurn();
    void undo();
    void redo();

    /// The usage signals sent so far, by name.
    QStringList sentSignalNames() const;

    QString shaA, shaB, shaC, shaD;
    std::shared_ptr<VirtualizedRepository> model;
    std::unique_ptr<EditorViewController> editor;
    ScriptedAlertHost alerts;

private:
    AlertHost::Replacement m_alertReplacement {alerts};
    RecordingTransport* m_recorder = nullptr;
    std::shared_ptr<AnalyticsClient> m_previousClient;
};

/// The texts of the status, for messages.
void PrintTo(const EditorSubjectStatus& status, std::ostream* os);
void PrintTo(const EditorViewCommitMessage& message, std::ostream* os);
