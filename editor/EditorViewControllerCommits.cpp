// The editor's commands on the working-directory changes and on the shown commit: committing and amending with the
// typed message, the amend switch, and marking the commit for editing; with the message bookkeeping they share.

#include "editor/EditorViewController.h"

#include "editor/CommitEditorSubject.h"
#include "editor/EditorMetadataViewController.h"
#include "editor/EditorSubject.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/UndoManager.h"
#include "usage/TrackedAction.h"
#include "window/RepositoryOperations.h"

#include <QTimer>

using Usage::TrackedCallSite;

// Each pair binds an action name to a member function without parameters, so a command that needs
// an argument goes through a wrapper, as the edit marks do with `setSubjectMarkedForEditing`.
void EditorViewController::installCommitActions()
{
    const std::pair<QByteArray, void (EditorViewController::*)()> commands[] = {
        {EditorAction::commitDough, &EditorViewController::commitDough},
        {EditorAction::toggleShouldAmendTipCommit, &EditorViewController::toggleShouldAmendTipCommit},
        {EditorAction::markForEditing, &EditorViewController::markForEditing},
        {EditorAction::unmarkForEditing, &EditorViewController::unmarkForEditing},
        {EditorAction::revertStageToInitialState, &EditorViewController::revertStageToInitialState},
        {EditorAction::applyEdit, &EditorViewController::applyEdit},
        {EditorAction::applyConflictResolution, &EditorViewController::applyConflictResolution},
        {EditorAction::revertDoughToInitialState, &EditorViewController::revertDoughToInitialState},
    };
    // `command` is captured by value because the table is a local that is gone when the handlers
    // run. They also hold a bare `this`, which holds up because the editor keeps them in its own
    // `m_actionHandlers`.
    for (const auto& [action, command] : commands)
        setActionHandler(action, [this, command] { (this->*command)(); });
}

// The caller owns the result, and each call makes another one. It is null without an identifier,
// so test it before use.
std::unique_ptr<EditorSubject> EditorViewController::currentSubject()
{
    return m_subjectIdentifier ? m_subjectIdentifier->makeSubject(*this) : nullptr;
}

void EditorViewController::runEditorUserAction(TrackedCallSite site, std::optional<qint64> count,
                                               const std::function<void()>& body,
                                               std::optional<EventAffordance> affordanceTakenFirst)
{
    // The call site is turned into a type, details and affordance here, so both overloads run the
    // body along the same path.
    const Usage::TrackedAction action = Usage::trackedActionFor(site, count, affordanceTakenFirst);
    runEditorUserAction(action.type, action.optionalDetails, action.affordance, body);
}

void EditorViewController::runRepositoryAction(TrackedCallSite site, std::optional<qint64> count,
                                               const std::function<void()>& body)
{
    // Callers must have checked for a repository already, as the assertion is compiled out of
    // release builds.
    Q_ASSERT(m_repository);
    RepositoryOperations::performUserAction(*m_repository, Usage::undoActionNameFor(site, count), body);
}

// ---- Messages ----

std::optional<EditorViewController::ViewCommitMessage> EditorViewController::tipCommitMessage() const
{
    if (!m_repository)
        return std::nullopt;
    try {
        const VirtualHistory history = m_repository->history();
        // Index 0 is the newest commit, and an unborn branch has none, so the count must be tested
        // before the look-up.
        if (history.projectedCommitCount() == 0)
            return std::nullopt;
        return viewCommitMessage(history.projectedCommitAt(0).message());
    } catch (const std::exception&) {
        // An unreadable tip has no message to offer.
        return std::nullopt;
    }
}

EditorViewController::ViewCommitMessage EditorViewController::doughFallbackMessage() const
{
    // An amend whose tip cannot be read falls through to the untitled name, so the result never
    // depends on the tip being readable.
    if (m_shouldAmendTipCommit) {
        if (std::optional<ViewCommitMessage> tip = tipCommitMessage())
            return *tip;
    }
    return {QStringLiteral("Untitled commit"), QString()};
}

// The step is handed the undo manager again so that it can register its own opposite while it
// runs. `m_selfHandle` points to a `QPointer`, which turns null when the editor is destroyed.
void EditorViewController::registerUndo(const std::shared_ptr<UndoManager>& undoManager,
                                        std::function<void(EditorViewController& editor, const std::shared_ptr<UndoManager>& undoManager)> step)
{
    // The undo manager keeps the handler, so it holds the undo manager weakly; the step lapses with the editor.
    undoManager->registerUndo<QPointer<EditorViewController>>(
        m_selfHandle, [step = std::move(step), weakUndo = std::weak_ptr(undoManager)](QPointer<EditorViewController>& editor) {
            if (editor)
                step(*editor, weakUndo.lock());
        });
}

void EditorViewController::storeEditedDoughMessage(ViewCommitMessage message)
{
    m_editedDoughMessage = std::move(message);
    // Set even when the new text equals the old one; nothing is compared here.
    m_editedDoughMessageHasUnpostedChanges = true;
}

void EditorViewController::setEditedDoughMessage(ViewCommitMessage message, const std::shared_ptr<UndoManager>& undoManager)
{
    if (undoManager) {
        // The old message has to be copied before the store below overwrites it. Going from "A" to
        // an empty message registers "A"; running that step calls this method again, which
        // registers the empty message in turn.
        registerUndo(undoManager, [previous = m_editedDoughMessage](EditorViewController& editor, const std::shared_ptr<UndoManager>& undo) {
            editor.setEditedDoughMessage(previous, undo);
        });
    }
    // Stored first, since both the display and the announcement read the member.
    storeEditedDoughMessage(std::move(message));
    updateSubjectDisplay();
    postDoughMessageDidChange();
}

void EditorViewController::setShouldAmendTipCommit(bool amend, const std::shared_ptr<UndoManager>& undoManager)
{
    if (undoManager) {
        // Only the switch is remembered, not the text: the step runs the message rules below again
        // with the tip of that moment.
        registerUndo(undoManager, [previous = m_shouldAmendTipCommit](EditorViewController& editor, const std::shared_ptr<UndoManager>& undo) {
            editor.setShouldAmendTipCommit(previous, undo);
        });
    }
    // Worked on as a copy, so the member keeps the old text until the switch has been shown. With
    // the tip "Fix" and nothing typed, switching on gives "Fix"; switching off then clears it, but
    // if it was changed to "Fix typo" it stays.
    ViewCommitMessage edited = m_editedDoughMessage;
    const std::optional<ViewCommitMessage> tip = tipCommitMessage();
    if (amend) {
        // Amending starts from the tip's message unless something was typed already.
        if (joinedCommitMessage(edited).isEmpty())
            edited = tip.value_or(ViewCommitMessage());
    } else if (tip && edited == *tip) {
        // The tip's message was only borrowed for amending.
        edited = ViewCommitMessage();
    }
    // The switch must change before anything is announced, because `doughFallbackMessage` reads
    // it. The first announcement and refresh thus see the new switch with the old text, the second
    // pair sees both new.
    m_shouldAmendTipCommit = amend;
    postDoughMessageDidChange();
    updateSubjectDisplay();
    storeEditedDoughMessage(std::move(edited));
    updateSubjectDisplay();
    postDoughMessageDidChange();
}

// ---- Commit and amend ----

void EditorViewController::toggleShouldAmendTipCommit()
{
    // No undo manager is passed, so a switch made by hand is not an undo step, unlike the reset
    // after an amend.
    setShouldAmendTipCommit(!m_shouldAmendTipCommit);
}

void EditorViewController::writeDoughCommit(void (VirtualizedRepository::*operation)(const QString& message))
{
    // The fallback depends on the amend switch, so this has to run before the switch is reset.
    // `m_repository` must be set.
    const QString message = joinedCommitMessage(completedCommitMessage(doughFallbackMessage(), m_editedDoughMessage));
    ((*m_repository).*operation)(message);
}

void EditorViewController::commitDough()
{
    if (!m_repository)
        return;
    const std::shared_ptr<UndoManager> undo = undoManager();
    VirtualizedRepository& repository = *m_repository;
    if (m_shouldAmendTipCommit) {
        // The outer call tracks the action and reports a failure, the inner one makes the change a
        // single undoable step. If amending throws, the lines after it are skipped and the switch
        // stays on.
        runEditorUserAction(TrackedCallSite::amendCommit, std::nullopt, [&] {
            runRepositoryAction(TrackedCallSite::amendCommit, std::nullopt,
                                [&] { writeDoughCommit(&VirtualizedRepository::amendHeadWithStage); });
            m_metadataViewController->messageWasApplied();
            setShouldAmendTipCommit(false, undo);
        });
    } else {
        runEditorUserAction(TrackedCallSite::createCommit, std::nullopt, [&] {
            // While a rewrite is pending, the head is taken from its subject instead of from the
            // live repository.
            const std::optional<VirtualizedRepository::PendingRewrite>& pending = repository.pendingRewrite();
            const HeadRef head = pending ? pending->subject : headRef(repository.liveRepository());
            // Only a branch can be unborn; a failed look-up ends the action before anything is written.
            const LocalBranch* branch = head.localBranch();
            // Has to be found out before committing, as the commit gives the branch its first
            // target. A head that is not a local branch counts as born.
            const bool unborn = branch && !branch->gcBranch();
            runRepositoryAction(TrackedCallSite::createCommit, std::nullopt,
                                [&] { writeDoughCommit(&VirtualizedRepository::commitStage); });
            m_metadataViewController->messageWasApplied();
            // The zero timer waits for the event loop, so the undo step that the message reset
            // registers at the end of this method is removed too. Clearing right here would leave
            // that step behind.
            if (unborn) {
                // A branch's first commit cannot be undone: there is no commit to go back to.
                QTimer::singleShot(0, this, [weakUndo = std::weak_ptr(undo)] {
                    if (const std::shared_ptr<UndoManager> manager = weakUndo.lock())
                        manager->removeAllActions();
                });
            }
        });
    }
    // Also after a failure, so that undo brings the message back either way.
    setEditedDoughMessage(ViewCommitMessage(), undo);
}

// ---- Edit marks ----

void EditorViewController::markForEditing()
{
    setSubjectMarkedForEditing(true);
}

void EditorViewController::unmarkForEditing()
{
    setSubjectMarkedForEditing(false);
}

void EditorViewController::setSubjectMarkedForEditing(bool marked)
{
    if (!m_repository)
        return;
    std::vector<AnyCommit> commits;
    const std::unique_ptr<EditorSubject> subject = currentSubject();
    // The cast gives null for no subject as well as for another kind. The list then stays empty,
    // and the action runs with a count of 0 and no operations.
    if (const auto* commitSubject = dynamic_cast<const CommitEditorSubject*>(subject.get()))
        commits.push_back(commitSubject->commit());
    const TrackedCallSite site = marked ? TrackedCallSite::markForEditing : TrackedCallSite::unmarkForEditing;
    const qint64 count = qint64(commits.size());
    runEditorUserAction(site, count, [&] {
        runRepositoryAction(site, count, [&] {
            std::vector<VirtualHistory::Operation> operations;
            // The operations are collected first and applied in one call.
            for (const AnyCommit& commit : commits)
                operations.push_back(VirtualHistory::Operation::SetCommitMarkedForEditing {commit, marked});
            m_repository->applyOperations(operations);
        });
    });
}
