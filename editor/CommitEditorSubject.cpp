/*
 * Decides what the editor shows for the selected commits and supplies the message, changes, status
 * and buttons. CommitEditorSubject::make is the way in: it realises the history and picks the kind
 * of subject by where that stopped. A commit at the stopping point takes its changes from the
 * working directory and stage, while the plain subject compares a commit with its first parent. A
 * message being typed is kept by the owning editor controller, not by the subject, and reaches the
 * history only when it is posted.
 */
#include "editor/CommitEditorSubject.h"

#include "editor/EditorMetadataViewController.h"

#include "editor/EditorViewController.h"
#include "model/CommitMessage.h"
#include "model/GitUpKitExtensions.h"
#include "model/Overloaded.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/ValidatableObject.h"

#include <QLabel>
#include <QLocale>
#include <QLoggingCategory>
#include <QPushButton>

#include <algorithm>

Q_LOGGING_CATEGORY(commitEditorSubjectLog, "thulen.vesko.Quilvo.CommitEditorSubject")

namespace {

// The subject needs an owner that has a repository; the assertion checks this in debug builds
// only.
VirtualizedRepository& repositoryOf(const EditorSubject& subject)
{
    Q_ASSERT(subject.owner() && subject.owner()->repository());
    return *subject.owner()->repository();
}

// Chooses by how far the history could be realised. With A, B and C selected in turn while it is
// paused at B, B gets the being-edited subject and A and C the editable one; a conflict at B works
// the same way with the conflicting subject. The match goes by lineage, since the commit handed in
// and the projected one are separate objects. A failing realisation throws from here, and make
// catches it.
std::unique_ptr<EditorSubject> historyCommitSubject(EditorViewController& owner, const AnyCommit& commit)
{
    const VirtualHistory::RealizationOutcome outcome = owner.repository()->history().realize();
    return std::visit(
        overloaded{
            [&](const VirtualHistory::RealizationOutcome::PausedForEditing& paused) -> std::unique_ptr<EditorSubject> {
                if (hasSameLineage(commit, paused.projectedCommit))
                    return std::make_unique<BeingEditedCommitEditorSubject>(&owner, commit, paused.generatedCommit);
                return std::make_unique<EditableCommitEditorSubject>(&owner, commit);
            },
            [&](const VirtualHistory::RealizationOutcome::PreventedByConflict& prevented) -> std::unique_ptr<EditorSubject> {
                std::optional<AnyCommit> conflicting;
                try {
                    conflicting = prevented.conflict.projectedCommit();
                } catch (const std::exception&) {
                    // A conflict whose commit cannot be projected concerns no shown commit.
                }
                if (hasSameLineage(commit, conflicting))
                    return std::make_unique<ConflictingCommitEditorSubject>(&owner, commit, prevented.conflict.index(),
                                                                            prevented.conflict.baseCommit());
                return std::make_unique<EditableCommitEditorSubject>(&owner, commit);
            },
            [&](const VirtualHistory::RealizationOutcome::Possible&) -> std::unique_ptr<EditorSubject> {
                return std::make_unique<EditableCommitEditorSubject>(&owner, commit);
            },
        },
        outcome.value);
}

/// Whether the working directory differs from the stage; false when either cannot be read.
bool hasUnstagedChanges(const DoughChanges& changes)
{
    try {
        return !changes.stageToWorkingDirectoryDiff(0, 0, 0).isEmpty();
    } catch (const std::exception&) {
        return false;
    }
}

QString changeFileCountText(qsizetype count)
{
    return count == 1 ? QStringLiteral("change 1 file") : QStringLiteral("change %1 files").arg(count);
}

} // namespace

// ---- CommitEditorSubject ----

CommitEditorSubject::CommitEditorSubject(EditorViewController* owner, AnyCommit commit)
    : EditorSubject(owner)
    , m_commit(std::move(commit))
{
}

// Anything but exactly one ID, an empty selection included, becomes a list subject. A single ID is
// sought among the history's own commits first and then among the secondary ancestors, which get
// the plain subject whose changes can't be edited. The result is null when neither has it or when
// the history can't be realised, so callers must check.
std::unique_ptr<EditorSubject> CommitEditorSubject::make(const std::vector<QUuid>& lineageIDs, EditorViewController& owner)
{
    if (lineageIDs.size() != 1)
        return std::make_unique<CommitListEditorSubject>(&owner, lineageIDs);
    VirtualizedRepository& repository = *owner.repository();
    if (const std::optional<AnyCommit> commit = repository.commitWithLineageID(lineageIDs.front())) {
        try {
            std::unique_ptr<EditorSubject> subject = historyCommitSubject(owner, *commit);
            if (auto* editable = dynamic_cast<EditableCommitEditorSubject*>(subject.get())) {
                // There may be no realised commit for this lineage; the subject then keeps just
                // the commit it was made with.
                if (std::optional<PhysicalCommit> realized = repository.realizedCommitWithLineageID(lineageIDs.front()))
                    editable->setRealizedCommit(AnyCommit(std::move(*realized)));
            }
            return subject;
        } catch (const std::exception&) {
            // A history that cannot be realised shows nothing; the timeline reports the failure.
            return nullptr;
        }
    }
    if (std::optional<PhysicalCommit> mergedIn = repository.secondaryAncestorWithLineageID(lineageIDs.front()))
        return std::make_unique<CommitEditorSubject>(&owner, AnyCommit(std::move(*mergedIn)));
    QStringList identifiers;
    for (const QUuid& lineageID : lineageIDs)
        identifiers << lineageID.toString(QUuid::WithoutBraces);
    qCInfo(commitEditorSubjectLog, "Couldn't read any commit info for lineage IDs: %s",
           qUtf8Printable(QLocale().createSeparatedList(identifiers)));
    return nullptr;
}

// An unposted draft goes before the commit's own message, so every reader of this method sees what
// the user has typed so far.
EditorViewCommitMessage CommitEditorSubject::message() const
{
    if (const std::optional<EditorViewCommitMessage>& edited = owner()->editedSubjectCommitMessage())
        return *edited;
    return viewCommitMessage(m_commit.message());
}

// The branch is chosen at compile time for each kind of commit: one without metadata has no SHA-1
// or signatures to show and gives nothing.
std::optional<EditorSubjectPhysicalCommitIdentity> CommitEditorSubject::physicalCommitIdentity() const
{
    return std::visit(
        [](const auto& commit) -> std::optional<EditorSubjectPhysicalCommitIdentity> {
            if constexpr (CommitWithMetadata<std::decay_t<decltype(commit)>>)
                return EditorSubjectPhysicalCommitIdentity {commit.sha1(), commit.authorSignature(), commit.committerSignature()};
            else
                return std::nullopt;
        },
        shownCommit().value());
}

// Empty for a kind of commit that carries no changes, and then changes() and difftoolRevisions()
// are empty as well.
std::optional<GCCommit> CommitEditorSubject::contentCommit() const
{
    return std::visit(
        [](const auto& commit) -> std::optional<GCCommit> {
            if constexpr (CommitWithChanges<std::decay_t<decltype(commit)>>)
                return commit.changes();
            else
                return std::nullopt;
        },
        shownCommit().value());
}

// The commit's index stands for both the stage and the working directory, so the comparison
// between those two is empty and the whole difference lies between base and stage. A merge is
// compared with its first parent only; a root commit has no base.
std::optional<DoughChanges> CommitEditorSubject::changes() const
{
    const std::optional<GCCommit> content = contentCommit();
    if (!content)
        return std::nullopt;
    GCLiveRepository& liveRepository = repositoryOf(*this).liveRepository();
    const std::vector<GCCommit> commitParents = parents(liveRepository, *content);
    const GCIndex index = inMemoryIndex(*content);
    std::optional<GCCommit> base;
    if (!commitParents.empty())
        base = commitParents.front();
    return DoughChanges {std::move(base), index, index, liveRepository};
}

std::optional<QStringList> CommitEditorSubject::difftoolRevisions() const
{
    const std::optional<GCCommit> content = contentCommit();
    if (!content)
        return std::nullopt;
    const QString sha1 = content->SHA1();
    const bool isRoot = parents(repositoryOf(*this).liveRepository(), *content).empty();
    // The caret means the first parent, the same base as in changes(): for a commit abc the pair
    // is "abc^" and "abc". A root commit has no parent to name, so the empty tree takes its place.
    return QStringList {isRoot ? emptyTreeSHA1 : sha1 + QLatin1Char('^'), sha1};
}

bool CommitEditorSubject::changesAreEditable() const
{
    return false;
}

EditorSubjectStatus CommitEditorSubject::status() const
{
    return EditorSubjectStatus::blank();
}

QWidget* CommitEditorSubject::makeActionView() const
{
    return nullptr;
}

// ---- EditableCommitEditorSubject ----

bool EditableCommitEditorSubject::isApplied() const
{
    try {
        const VirtualHistory history = repositoryOf(*this).history();
        const std::optional<std::size_t> pausePosition = history.realize().projectedPosition();
        // No position means that realisation did not stop anywhere, so every commit is applied.
        if (!pausePosition)
            return true;
        const std::vector<AnyCommit> projected = history.projectedCommits();
        const auto found = std::find_if(projected.begin(), projected.end(),
                                        [this](const AnyCommit& other) { return hasSameLineage(commit(), other); });
        if (found == projected.end())
            return true;
        // Positions past the stop are already applied, lower ones still wait. With the stop at 2,
        // the commit at 3 is applied, while those at 2, 1 and 0 are not. A commit that isn't in
        // the list, or a history that fails to realise, counts as applied above and below.
        return *pausePosition < std::size_t(found - projected.begin());
    } catch (const std::exception&) {
        return true;
    }
}

bool EditableCommitEditorSubject::isMarkedForEditing() const
{
    // A named local, so that the insertions referred to below stay alive during the search.
    const VirtualHistory history = repositoryOf(*this).history();
    const std::vector<VirtualHistory::CommitInsertion>& insertions = history.commitInsertions();
    return std::any_of(insertions.begin(), insertions.end(), [this](const VirtualHistory::CommitInsertion& insertion) {
        return insertion.pauseForEditing && insertion.lineageID == commit().lineageID();
    });
}

// The order sets the precedence: a commit still waiting says so whatever its flags, and one that
// was both edited and had a conflict resolved shows as edited.
EditorSubjectStatus EditableCommitEditorSubject::status() const
{
    if (!isApplied())
        return EditorSubjectStatus::notYetApplied();
    VirtualHistory::CommitFlags flags;
    try {
        const std::map<QUuid, VirtualHistory::CommitFlags> flagsByLineage = repositoryOf(*this).history().commitFlagsByLineageID();
        if (const auto found = flagsByLineage.find(commit().lineageID()); found != flagsByLineage.end())
            flags = found->second;
    } catch (const std::exception&) {
        // Flags that cannot be read count as none.
    }
    if (flags.contains(VirtualHistory::CommitFlag::userEdited))
        return EditorSubjectStatus::edited();
    if (flags.contains(VirtualHistory::CommitFlag::userResolvedConflict))
        return EditorSubjectStatus::conflictsResolved();
    return EditorSubjectStatus::blank();
}

// Being applied is asked first, so an applied commit shows "Edit" even if it is marked. That
// button sends the same action as "Mark for editing"; only the wording differs. A waiting commit
// gets the button that reverses its present mark.
QWidget* EditableCommitEditorSubject::makeActionView() const
{
    if (isApplied()) {
        QPushButton* edit = makeActionButton(QStringLiteral("Edit"), EditorAction::markForEditing, false,
                                             QStringLiteral("Edit commit (Ctrl+Shift+E)"));
        edit->setFixedWidth(74);
        return edit;
    }
    if (isMarkedForEditing())
        return makeActionButton(QStringLiteral("Unmark for editing"), EditorAction::unmarkForEditing, false,
                                QStringLiteral("Unmark commit for editing (Ctrl+Shift+E)"));
    return makeActionButton(QStringLiteral("Mark for editing"), EditorAction::markForEditing, false,
                            QStringLiteral("Mark commit for editing (Ctrl+Shift+E)"));
}

// Any other action gets a definite false, not an empty answer.
std::optional<bool> EditableCommitEditorSubject::validateUserInterfaceItem(const ValidatableObject& item) const
{
    return item.action() == EditorAction::markForEditing || item.action() == EditorAction::unmarkForEditing;
}

EditorViewCommitMessage EditableCommitEditorSubject::fallbackMessage() const
{
    return viewCommitMessage(commit().message());
}

bool EditableCommitEditorSubject::editedMessageIsPosted() const
{
    return !owner()->editedSubjectCommitMessage().has_value();
}

// The draft is compared as joined text, so typing the original wording back in clears it: "Fix"
// changed to "Fixes" and back to "Fix" leaves nothing to post, and editedMessageIsPosted() is true
// again.
void EditableCommitEditorSubject::setEditedMessage(const EditorViewCommitMessage& message)
{
    if (joinedCommitMessage(message) == joinedCommitMessage(fallbackMessage()))
        owner()->setEditedSubjectCommitMessage(std::nullopt);
    else
        owner()->setEditedSubjectCommitMessage(message);
}

void EditableCommitEditorSubject::postEditedMessage()
{
    // Kept in a local so that the steps after the message is applied don't have to reach the
    // editor through this subject.
    EditorViewController* editor = owner();
    // The comparison uses the completed message, not the raw draft: if completing it yields the
    // original text, no action runs and the history gains no operation. The draft is dropped at
    // the end in either case.
    const EditorViewCommitMessage completed = completedCommitMessage(fallbackMessage(), message());
    if (joinedCommitMessage(completed) != joinedCommitMessage(fallbackMessage())) {
        // Both lambdas hold `completed` by reference, so the two runners have to call them before
        // this method returns. The inner one changes the repository, and the metadata view is told
        // afterwards.
        editor->runEditorUserAction(Usage::TrackedCallSite::postEditedMessage, std::nullopt, [this, editor, &completed] {
            editor->runRepositoryAction(Usage::TrackedCallSite::postEditedMessage, std::nullopt,
                                        [this, &completed] { applyMessage(completed.title, completed.body); });
            editor->metadataViewController()->messageWasApplied();
        });
    }
    editor->setEditedSubjectCommitMessage(std::nullopt);
}

void EditableCommitEditorSubject::applyMessage(const QString& title, const QString& body)
{
    const QString message = joinCommitMessage(title, body);
    repositoryOf(*this).applyOperations(
        {VirtualHistory::Operation::MutateCommit{commit(), VirtualHistory::CommitMutation::setMessage(message)}});
}

// ---- StoppedCommitEditorSubject ----

std::optional<DoughChanges> StoppedCommitEditorSubject::changes() const
{
    // While the history is stopped at this commit, its content is what lies in the working
    // directory and stage, not what a finished commit holds.
    return physicalDoughChanges();
}

std::optional<QStringList> StoppedCommitEditorSubject::difftoolRevisions() const
{
    return snapshotRevisions(physicalDoughChanges());
}

bool StoppedCommitEditorSubject::difftoolRevisionsArePresent() const
{
    // The result is dropped: the answer is true unless reading the changes throws, and that
    // exception goes on to the caller.
    physicalDoughChanges();
    return true;
}

bool StoppedCommitEditorSubject::changesAreEditable() const
{
    return true;
}

// ---- BeingEditedCommitEditorSubject ----

BeingEditedCommitEditorSubject::BeingEditedCommitEditorSubject(EditorViewController* owner, AnyCommit commit,
                                                               GCCommit generatedCommit)
    : StoppedCommitEditorSubject(owner, std::move(commit))
    , m_generatedCommit(std::move(generatedCommit))
{
}

// Compares the stage with the commit as generated when the history paused, not with its parent. It
// is therefore empty until the user stages something different, and both the button texts and the
// validation of the revert rest on that. With rename detection a moved file can count as one
// change.
GCDiff BeingEditedCommitEditorSubject::stagedChanges() const
{
    const DoughChanges physical = physicalDoughChanges();
    return physical.repository.diffIndex(physical.stage, std::optional<GCCommit>(m_generatedCommit), std::nullopt,
                                         GCDiffOptionFindRenames, 0, 0);
}

EditorSubjectStatus BeingEditedCommitEditorSubject::status() const
{
    return EditorSubjectStatus::beingEdited();
}

QWidget* BeingEditedCommitEditorSubject::makeActionView() const
{
    qsizetype stagedFileCount = 0;
    // The two readings are guarded separately, so that a failure in one doesn't hide what the
    // other found. A failed count reads as 0 and a failed comparison as no unstaged changes.
    try {
        const GCDiff staged = stagedChanges();
        for (const GCDiffDelta& delta : staged.deltas()) {
            if (delta.change() != GCFileDiffChange::unmodified)
                ++stagedFileCount;
        }
    } catch (const std::exception&) {
        stagedFileCount = 0;
    }
    bool unstaged = false;
    try {
        unstaged = hasUnstagedChanges(physicalDoughChanges());
    } catch (const std::exception&) {
        unstaged = false;
    }

    QString information;
    // Unstaged changes take precedence because they block applying. Otherwise one staged file
    // reads "Will change 1 file." and three read "Will change 3 files."; with none the label stays
    // empty.
    if (unstaged)
        information = QStringLiteral("There are unstaged changes.");
    else if (stagedFileCount > 0)
        information = QStringLiteral("Will ") + changeFileCountText(stagedFileCount) + QLatin1Char('.');
    auto* informationLabel = new QLabel(information);
    informationLabel->setObjectName(QStringLiteral("informationLabel"));
    QFont smallFont = informationLabel->font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    informationLabel->setFont(smallFont);
    informationLabel->setForegroundRole(QPalette::PlaceholderText);
    // The label gives way first when the strip is narrow.
    informationLabel->setMinimumWidth(1);
    informationLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto* spacer = new QWidget;
    spacer->setFixedSize(0, 0);
    QPushButton* revert = makeActionButton(QStringLiteral("Revert Stage"), EditorAction::revertStageToInitialState, false,
                                           QStringLiteral("Revert the stage to the commit's initial state (files are not affected)"));
    // With nothing staged the same action simply continues, hence the other text.
    QPushButton* apply = makeActionButton(stagedFileCount > 0 ? QStringLiteral("Apply Changes") : QStringLiteral("Skip Edit"),
                                          EditorAction::applyEdit, true,
                                          QStringLiteral("Set commit changes to the staged changes, and continue"));
    // Applying takes the stage alone, so changes present only in the files would be left out of
    // the commit. The text is set again because the button reads "Skip Edit" when nothing is
    // staged.
    if (unstaged) {
        apply->setEnabled(false);
        apply->setText(QStringLiteral("Apply Changes"));
        apply->setToolTip(QStringLiteral("Can't apply changes: there are unstaged changes"));
    }
    return makeStack({informationLabel, spacer, revert, apply});
}

std::optional<bool> BeingEditedCommitEditorSubject::validateUserInterfaceItem(const ValidatableObject& item) const
{
    // Valid even with nothing staged, since the action then serves as "Skip Edit".
    if (item.action() == EditorAction::applyEdit)
        return true;
    if (item.action() == EditorAction::revertStageToInitialState) {
        try {
            // There is something to revert only once the stage differs from the generated commit.
            // If that can't be read, the action is off.
            return !stagedChanges().isEmpty();
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

// ---- ConflictingCommitEditorSubject ----

ConflictingCommitEditorSubject::ConflictingCommitEditorSubject(EditorViewController* owner, AnyCommit commit,
                                                               GCIndex generatedCommitIndex,
                                                               std::optional<GCCommit> generatedCommitBase)
    : StoppedCommitEditorSubject(owner, std::move(commit))
    , m_generatedCommitIndex(std::move(generatedCommitIndex))
    , m_generatedCommitBase(std::move(generatedCommitBase))
{
}

EditorSubjectStatus ConflictingCommitEditorSubject::status() const
{
    return EditorSubjectStatus::commitConflicts();
}

QWidget* ConflictingCommitEditorSubject::makeActionView() const
{
    QPushButton* revert = makeActionButton(QStringLiteral("Revert Changes\u2026"), EditorAction::revertDoughToInitialState,
                                           false, QStringLiteral("Revert working directory and stage to initial conflict state"));
    QPushButton* apply = makeActionButton(QStringLiteral("Apply Resolution"), EditorAction::applyConflictResolution, true,
                                          QStringLiteral("Set commit changes to the staged changes, and continue"));
    apply->setFixedWidth(apply->sizeHint().width());
    try {
        // Unstaged edits may hold part of the resolution, which the stage alone would not carry
        // into the commit. Entries still in conflict are a separate bar, checked in
        // validateUserInterfaceItem.
        if (hasUnstagedChanges(physicalDoughChanges())) {
            apply->setEnabled(false);
            apply->setToolTip(QStringLiteral("Can't apply resolution: there are unstaged changes"));
        }
    } catch (const std::exception&) {
        // Unreadable changes leave the button as validation set it.
    }
    return makeStack({revert, apply});
}

std::optional<bool> ConflictingCommitEditorSubject::validateUserInterfaceItem(const ValidatableObject& item) const
{
    if (item.action() == EditorAction::revertDoughToInitialState)
        return true;
    if (item.action() == EditorAction::applyConflictResolution) {
        try {
            // The resolution can be applied once no entry of the stage is in conflict any more; a
            // stage that can't be read counts as unresolved.
            return !physicalDoughChanges().stage.hasConflicts();
        } catch (const std::exception&) {
            return false;
        }
    }
    return false;
}

// ---- CommitListEditorSubject ----

CommitListEditorSubject::CommitListEditorSubject(EditorViewController* owner, std::vector<QUuid> lineageIDs)
    : EditorSubject(owner)
    , m_lineageIDs(std::move(lineageIDs))
{
}

EditorViewCommitMessage CommitListEditorSubject::message() const
{
    // Three IDs give "3 commits" and an empty selection "0 commits". The plural always fits, as
    // make sends a single ID elsewhere.
    return {QString::number(m_lineageIDs.size()) + QStringLiteral(" commits"), QString()};
}

std::optional<EditorSubjectPhysicalCommitIdentity> CommitListEditorSubject::physicalCommitIdentity() const
{
    return std::nullopt;
}

// Several commits have no single base and result to compare, so there are no changes here and no
// revisions for the difftool either.
std::optional<DoughChanges> CommitListEditorSubject::changes() const
{
    return std::nullopt;
}

std::optional<QStringList> CommitListEditorSubject::difftoolRevisions() const
{
    return std::nullopt;
}

bool CommitListEditorSubject::changesAreEditable() const
{
    return false;
}

EditorSubjectStatus CommitListEditorSubject::status() const
{
    return EditorSubjectStatus::blank();
}

QWidget* CommitListEditorSubject::makeActionView() const
{
    return nullptr;
}
