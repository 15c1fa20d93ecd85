#include "editor/DoughEditorSubject.h"

#include "editor/EditorViewController.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/ValidatableObject.h"

#include <QCheckBox>
#include <QPushButton>

DoughEditorSubject::DoughEditorSubject(EditorViewController* owner)
    : EditorSubject(owner)
{
}

EditorViewCommitMessage DoughEditorSubject::doughFallbackMessage() const
{
    return owner()->doughFallbackMessage();
}

EditorViewCommitMessage DoughEditorSubject::message() const
{
    return completedCommitMessage(doughFallbackMessage(), owner()->editedDoughMessage());
}

std::optional<EditorSubjectPhysicalCommitIdentity> DoughEditorSubject::physicalCommitIdentity() const
{
    return std::nullopt;
}

std::optional<DoughChanges> DoughEditorSubject::changes() const
{
    VirtualizedRepository& repository = *owner()->repository();
    if (std::holds_alternative<VirtualizedRepository::DoughState::Saved>(repository.primaryDoughState().value))
        return repository.doughChanges();
    return physicalDoughChanges();
}

std::optional<QStringList> DoughEditorSubject::difftoolRevisions() const
{
    return snapshotRevisions(*changes());
}

bool DoughEditorSubject::difftoolRevisionsArePresent() const
{
    // Reading the changes is what can fail; the snapshot commit is only made for the tool. A look still under way
    // is waited for by the tool itself, not by the menus it is asked for.
    if (owner()->repository()->liveRepository().isReadingWorkingDirectory())
        return false;
    return changes().has_value();
}

bool DoughEditorSubject::changesAreEditable() const
{
    return false;
}

EditorSubjectStatus DoughEditorSubject::status() const
{
    return EditorSubjectStatus::swappedOut();
}

QWidget* DoughEditorSubject::makeActionView() const
{
    auto* amend = new QCheckBox(QStringLiteral("Amend tip commit"));
    amend->setFocusPolicy(Qt::TabFocus);
    QPointer<EditorViewController> target = owner();
    QObject::connect(amend, &QCheckBox::clicked, amend, [target] {
        if (target)
            target->performAction(EditorAction::toggleShouldAmendTipCommit);
    });
    const ValidatableObject item(EditorAction::toggleShouldAmendTipCommit, 0);
    amend->setEnabled(target && target->validateUserInterfaceItem(item));
    amend->setChecked(target && target->shouldAmendTipCommit());
    return makeStack({amend, makeActionButton(QStringLiteral("Commit"), EditorAction::commitDough, true, std::nullopt)});
}

EditableDoughEditorSubject::EditableDoughEditorSubject(EditorViewController* owner)
    : DoughEditorSubject(owner)
{
}

EditorViewCommitMessage EditableDoughEditorSubject::message() const
{
    return owner()->editedDoughMessage();
}

bool EditableDoughEditorSubject::changesAreEditable() const
{
    return true;
}

EditorSubjectStatus EditableDoughEditorSubject::status() const
{
    try {
        // A stage still being read as the window opens is shown with the change notice that ends the first look.
        const std::shared_ptr<VirtualizedRepository>& repository = owner()->repository();
        if (!repository->isReadingStageAtOpening() && repository->readIndex().hasConflicts())
            return EditorSubjectStatus::workingDirectoryConflicts();
    } catch (const std::exception&) {
        // An unreadable index shows no status; reading the files reports the failure.
    }
    return EditorSubjectStatus::blank();
}

std::optional<bool> EditableDoughEditorSubject::validateUserInterfaceItem(const ValidatableObject& item) const
{
    if (item.action() == EditorAction::toggleShouldAmendTipCommit)
        return !owner()->repository()->liveRepository().history().isHEADUnborn();
    if (item.action() == EditorAction::commitDough) {
        // Asked again with the change notice that ends a look still under way.
        if (owner()->repository()->liveRepository().isReadingWorkingDirectory())
            return false;
        std::optional<DoughChanges> current;
        try {
            current = changes();
        } catch (const std::exception&) {
            return false;
        }
        if (!current || current->stage.hasConflicts())
            return false;
        try {
            // Counted against the commit's files kept with the handle: a diff reads every tree of the commit anew, at
            // each change notice.
            if (current->repository.countIndexChanges(current->stage, current->baseCommit, 0) > 0)
                return true;
        } catch (const std::exception&) {
            // Without the diff, committing is possible only as a message-only amend.
        }
        return owner()->shouldAmendTipCommit();
    }
    return false;
}

EditorViewCommitMessage EditableDoughEditorSubject::fallbackMessage() const
{
    return doughFallbackMessage();
}

bool EditableDoughEditorSubject::editedMessageIsPosted() const
{
    return !owner()->editedDoughMessageHasUnpostedChanges();
}

void EditableDoughEditorSubject::setEditedMessage(const EditorViewCommitMessage& message)
{
    owner()->storeEditedDoughMessage(message);
}

void EditableDoughEditorSubject::postEditedMessage()
{
    if (owner()->editedDoughMessageHasUnpostedChanges())
        owner()->postDoughMessageDidChange();
}
