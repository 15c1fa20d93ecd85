// The document's side of unfinished states: a journal left by a write that did not finish, offered back at
// opening, and a paused rewrite, which makes the document edited and must be confirmed away before closing.

#include "app/RepositoryDocument.h"

#include "app/QuilvoDocumentController.h"
#include "gitkit/GCDiff.h"
#include "model/ErrorWithDetails.h"
#include "model/QuilvoError.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/AlertHost.h"
#include "usage/UsageSignals.h"

#include <QCloseEvent>
#include <QFileInfo>

namespace {

using namespace std::chrono_literals;

// Both restore paths wait this long before they show the current changes and any alert, so the
// call that restored returns first.
constexpr MainThreadScheduler::Duration afterRestoreDelay = 100ms;

const QString couldNotRestore = QStringLiteral("Couldn't restore repository.");
// Shared by the two ways of getting rid of recovery data, discarding saved changes and removing
// data that cannot be read.
const QString couldNotClear = QStringLiteral("Couldn't clear recovery information.");

// The values follow the order of the button titles in offerRecovery, because the alert's response
// is cast straight to this type. Reordering the buttons without reordering these would, for
// instance, discard the changes when the user asked to restore them.
enum class RecoveryAnswer { resetToSaved = Alert::firstButtonResponse, discard, decideLater };

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

// Keeps the order of the names, so a list shown to the user follows the order of the repository's
// answer.
QStringList quotedNames(const QStringList& names)
{
    QStringList result;
    for (const QString& name : names)
        result.append(quoted(name));
    return result;
}

using OutsideChanges = VirtualizedRepository::OutsideChanges;

// Starts with a space and ends without punctuation, because callers put it right behind a verb and
// then go on with a full stop or with ", so Quilvo".
const QString afterTheWrite = QStringLiteral(" outside Quilvo after the interrupted write");

/// The line of the question for a branch that restoring leaves, since another program moved it.
QString leftBranchLine(const QString& name)
{
    return QStringLiteral("\n\u2013 Leave branch ") + quoted(name) + QStringLiteral(" as it is: it was changed")
        + afterTheWrite + u'.';
}

/// The line of the question for a branch that restoring creates again, since another program deleted it.
QString recreatedBranchLine(const VirtualizedRepository::RecoveryInfo::BranchTip& tip)
{
    // Reads the commit from before the write without checking for it, so a tip passed here must
    // carry one. Seven characters of it are shown: 0123456789 becomes 0123456.
    return QStringLiteral("\n\u2013 Create branch ") + quoted(tip.name) + QStringLiteral(" again at commit ")
        + tip.before->left(7) + QStringLiteral(": it was deleted") + afterTheWrite + u'.';
}

/// What the alerts after a restore say of what it kept of another program's work, or nothing.
QString outsideChangesNote(const OutsideChanges& outside)
{
    // Each kind of outside change adds one paragraph, and the paragraphs are joined by a blank
    // line at the end. With no outside change the result is empty, so callers test isEmpty()
    // before they put text in front of it.
    QStringList notes;
    const QStringList& moved = outside.movedBranches;
    if (!moved.isEmpty()) {
        const bool one = moved.size() == 1;
        notes.append((one ? QStringLiteral("Branch ") : QStringLiteral("Branches "))
                     + QuilvoDocumentController::formattedList(quotedNames(moved), int(moved.size()))
                     + (one ? QStringLiteral(" was changed") : QStringLiteral(" were changed")) + afterTheWrite
                     + (one ? QStringLiteral(", so Quilvo left it as it is, with the files of its new commits.")
                            : QStringLiteral(", so Quilvo left them as they are, with the files of their new commits.")));
    }
    if (!outside.deletedBranches.empty()) {
        QStringList names;
        for (const auto& tip : outside.deletedBranches)
            names.append(quoted(tip.name));
        const bool one = names.size() == 1;
        notes.append((one ? QStringLiteral("Branch ") : QStringLiteral("Branches "))
                     + QuilvoDocumentController::formattedList(names, int(names.size()))
                     + (one ? QStringLiteral(" was deleted") : QStringLiteral(" were deleted")) + afterTheWrite
                     + (one ? QStringLiteral(", so Quilvo created it again at commit ")
                                  + outside.deletedBranches.front().before->left(7) + u'.'
                            : QStringLiteral(", so Quilvo created them again at their commits from before the write.")));
    }
    if (outside.movedDetachedHead) {
        notes.append(QStringLiteral("HEAD was changed") + afterTheWrite + QStringLiteral(", so Quilvo left ")
                     + HeadRef::commit(*outside.movedDetachedHead).description()
                     + QStringLiteral(" as it is, with the files of its commit."));
    }
    // Independent of the branch paragraphs above: a branch can have been moved and another one
    // checked out, and then both are told.
    if (outside.checkedOutBranch) {
        QString note = QStringLiteral("HEAD was changed to branch ") + quoted(*outside.checkedOutBranch) + afterTheWrite
            + QStringLiteral(", so Quilvo left it checked out as it is, with its working directory.");
        // Set only when the restore really made a stash entry. The commit is named beside
        // stash@{0} because that number shifts as soon as another entry is pushed, while the
        // commit stays the same.
        if (outside.savedChangesStash) {
            note += QStringLiteral(" Your saved changes would have overwritten changes there, so Quilvo kept them whole "
                                   "in the stash entry \u201Cstash@{0}\u201D (commit ")
                + outside.savedChangesStash->shortSHA1()
                + QStringLiteral("): \u201Cgit stash apply\u201D puts them back.");
        }
        notes.append(note);
    }
    return notes.join(QStringLiteral("\n\n"));
}

/// The head branch's line of the question: what restoring does to the saved branch, or nothing.
QString headBranchLine(const VirtualizedRepository::RecoveryInfo& info, const OutsideChanges& outside)
{
    const LocalBranch* branch = info.head.localBranch();
    // A detached HEAD has no branch to describe; headLine alone tells what happens to it.
    if (!branch)
        return {};
    // Outside changes are looked at before the tips are compared. A branch that another program
    // moved also differs from its saved tip, and would otherwise be announced as moved back
    // although restoring leaves it.
    if (outside.movedBranches.contains(branch->name))
        return leftBranchLine(branch->name);
    for (const auto& tip : outside.deletedBranches) {
        if (tip.name == branch->name)
            return recreatedBranchLine(tip);
    }
    const std::optional<GCCommit> currentTip = branch->tipCommit();
    const QString head = info.head.description();
    // The branch has a commit now but had none when the state was saved, so going back to that
    // state means deleting it.
    if (currentTip && !info.headTip)
        return QStringLiteral("\n\u2013 Delete ") + head + QStringLiteral(".");
    // Already at its saved commit, so the question has nothing to announce for it.
    if (currentTip && info.headTip && currentTip->SHA1() == info.headTip->SHA1())
        return {};
    // With a saved tip the wording depends on whether the branch exists now. Saved at A and now at
    // B gives "Move … back to commit A"; saved at A and now missing gives "Create … at commit A".
    if (info.headTip) {
        const QString shortTip = info.headTip->shortSHA1();
        if (branch->tipCommit())
            return QStringLiteral("\n\u2013 Move ") + head + QStringLiteral(" back to commit ") + shortTip
                + QStringLiteral(".");
        return QStringLiteral("\n\u2013 Create ") + head + QStringLiteral(" at commit ") + shortTip + QStringLiteral(".");
    }
    // Neither a saved tip nor a current one: the branch had no commit and still has none.
    return {};
}

/// The branch lines of the question: the head branch's, then the other branches restoring leaves or creates again.
QString branchLines(const VirtualizedRepository::RecoveryInfo& info, const OutsideChanges& outside)
{
    QString lines = headBranchLine(info, outside);
    const LocalBranch* branch = info.head.localBranch();
    for (const QString& name : outside.movedBranches) {
        // The head branch already has its line from headBranchLine, so it is skipped here and in
        // the next loop. When HEAD is detached there is no such branch and all names pass.
        if (!branch || name != branch->name)
            lines += leftBranchLine(name);
    }
    for (const auto& tip : outside.deletedBranches) {
        if (!branch || tip.name != branch->name)
            lines += recreatedBranchLine(tip);
    }
    return lines;
}

/// The question's line on HEAD: the saved HEAD is checked out, unless another program checked out another commit
/// or another branch.
QString headLine(const VirtualizedRepository::RecoveryInfo& info, const OutsideChanges& outside)
{
    // Exactly one of three lines is returned, and a moved detached HEAD is tested first, so it
    // wins if a checked-out branch is reported as well.
    if (outside.movedDetachedHead)
        return QStringLiteral("\n\t\u2013 Leave ") + HeadRef::commit(*outside.movedDetachedHead).description()
            + QStringLiteral(" as it is: HEAD was changed") + afterTheWrite + u'.';
    if (outside.checkedOutBranch)
        return QStringLiteral("\n\t\u2013 Leave branch ") + quoted(*outside.checkedOutBranch)
            + QStringLiteral(" checked out as it is, with its working directory: HEAD was changed to it") + afterTheWrite
            + u'.';
    return QStringLiteral("\n\t\u2013 Check out ") + info.head.description() + u'.';
}

/// The question's line on the working directory: reset to the saved changes, unless another program checked out
/// another branch, whose working directory stays and takes the saved changes only where they overwrite nothing.
QString workingDirectoryLine(const OutsideChanges& outside, bool hasSavedChanges)
{
    if (!outside.checkedOutBranch) {
        return hasSavedChanges ? QStringLiteral("\n\t\u2013 Reset working directory changes to your saved changes.")
                               : QStringLiteral("\n\t\u2013 Reset working directory changes.");
    }
    // Another branch stays checked out and there is nothing to put into its working directory, so
    // this step is missing from the question.
    if (!hasSavedChanges)
        return {};
    // This is the forecast made by changesOutside before anything is restored. What really
    // happened is told afterwards from savedChangesStash in outsideChangesNote.
    if (outside.keepsSavedChangesInStash)
        return QStringLiteral("\n\t\u2013 Keep your saved changes in a new stash entry: they would overwrite changes in "
                              "the working directory of branch ")
            + quoted(*outside.checkedOutBranch) + u'.';
    return QStringLiteral("\n\t\u2013 Put your saved changes in the working directory of branch ")
        + quoted(*outside.checkedOutBranch) + QStringLiteral(", where they overwrite nothing.");
}

/// The step of the question that removes the locks the interrupted write left, or nothing.
QString removedLocksLine(const VirtualizedRepository::LockFiles& locks)
{
    const QStringList& left = locks.leftByInterruptedWrite;
    if (left.isEmpty())
        return {};
    return QStringLiteral("\n\t\u2013 Remove ") + (left.size() == 1 ? QStringLiteral("the lock file ") : QStringLiteral("the lock files "))
        + QuilvoDocumentController::formattedList(quotedNames(left), int(left.size()))
        + QStringLiteral(" left by the interrupted write.");
}

/// What the question says of older locks, which belong to someone else and stay, or nothing.
QString keptLocksNote(const VirtualizedRepository::LockFiles& locks)
{
    // Added at the very end of the question, not among its steps, since restoring does nothing to
    // these files.
    const QStringList& kept = locks.heldByOthers;
    if (kept.isEmpty())
        return {};
    const bool one = kept.size() == 1;
    return QStringLiteral("\n\n\t") + (one ? QStringLiteral("The lock file ") : QStringLiteral("The lock files "))
        + QuilvoDocumentController::formattedList(quotedNames(kept), int(kept.size()))
        + (one ? QStringLiteral(" is older than the saved changes and may belong to another program, so Quilvo leaves "
                                "it in place. If no other Git program is running, delete it before restoring.")
               : QStringLiteral(" are older than the saved changes and may belong to other programs, so Quilvo leaves "
                                "them in place. If no other Git program is running, delete them before restoring."));
}

} // namespace

// Diffs the commit that holds the saved working directory against its first parent and lists the
// names of the files. The result is nullopt when no file qualifies, which makes offerRecovery ask
// about a transient state instead of saved changes.
std::optional<QString> RepositoryDocument::describeSavedChanges(const GCCommit& commit, int limit) const
{
    // Thrown rather than returned as nullopt, since nullopt already means that there are no files
    // to name.
    if (!m_repository)
        throw QuilvoError::unexpectedState(QStringLiteral("no repository object"));
    const GCRepository& repository = m_repository->liveRepository();
    const std::vector<GCCommit> parents = repository.lookupParentsForCommit(commit);
    // A commit without parents is compared with no base commit at all, instead of reading the
    // front of an empty list.
    const GCDiff diff = repository.diffCommit(commit, parents.empty() ? std::nullopt : std::optional(parents.front()),
                                              std::nullopt, 0, 2, 2);
    // Modified files first, then added ones, then deleted ones; any other kind is left out.
    const std::vector<std::vector<GCFileDiffChange>> groups{
        {GCFileDiffChange::modified},
        {GCFileDiffChange::conflicted},
        {GCFileDiffChange::untracked, GCFileDiffChange::added},
        {GCFileDiffChange::deleted},
    };
    const std::vector<GCDiffDelta> deltas = diff.deltas();
    QStringList names;
    // Going through all deltas once for each group gives the order by kind and keeps the diff's
    // order within a kind. Deltas of a deleted a, an added b and a modified c come out as c, b, a.
    for (const auto& group : groups) {
        for (const GCDiffDelta& delta : deltas) {
            if (std::find(group.begin(), group.end(), delta.change()) == group.end())
                continue;
            QByteArray path = delta.newFile().path;
            // A delta may have no path on its new side, as a deleted file can, so the old side's
            // path stands in. One with neither path is skipped.
            if (path.isEmpty())
                path = delta.oldFile().path;
            if (path.isEmpty())
                continue;
            // Only the file name is kept: src/app/main.cpp becomes main.cpp. Without a slash
            // lastIndexOf gives -1, so the cut starts at 0 and the whole path remains. Files of
            // the same name in two folders appear twice.
            names.append(QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1)));
        }
    }
    if (names.isEmpty())
        return std::nullopt;
    return QuilvoDocumentController::formattedList(names, limit);
}

// Restores without asking, where offerRecovery puts the choice to the user first. With no recovery
// information it does nothing and opening goes on; a failed read or a failed restore is presented
// and ends the opening.
void RepositoryDocument::restoreFromRecoveryInfo()
{
    if (!m_repository)
        return;
    std::optional<VirtualizedRepository::RecoveryInfo> info;
    try {
        info = m_repository->readRecoveryInfo();
    } catch (...) {
        presentError(std::current_exception(),
                     QStringLiteral("Couldn't read recovery information in ") + quotedName() + QStringLiteral("."));
        m_shouldAbortOpening = true;
        return;
    }
    if (!info)
        return;
    const std::optional<OutsideChanges> outside = restoreOrAbortOpening(*info);
    // The error was already presented and the opening marked as aborted by restoreOrAbortOpening.
    if (!outside)
        return;
    // The document is held weakly, so closing it during the delay leaves nothing to do, and the
    // outside changes are copied because the local value is gone by then.
    m_services.scheduler->schedule(afterRestoreDelay, [document = weak_from_this(), outside = *outside] {
        const auto strong = document.lock();
        if (!strong)
            return;
        // Done before the alert, since runModal returns only once the user has answered.
        strong->revealCurrentChanges();
        // A restore that met no outside change stays silent on this path; the user is told only
        // when the result differs from the plain saved state.
        if (outside.isEmpty())
            return;
        Alert alert;
        alert.style = Alert::Style::Informational;
        alert.messageText = QStringLiteral("Restored changes");
        alert.informativeText = QStringLiteral("Your changes in ") + strong->quotedName()
            + QStringLiteral(" were restored.\n\n") + outsideChangesNote(outside);
        AlertHost::current().runModal(alert);
    });
}

// Asks what to do with the recovery information found at opening. Restoring and discarding let the
// opening go on if they succeed; deciding later aborts it and touches nothing in the repository.
void RepositoryDocument::offerRecovery()
{
    if (!m_repository)
        return;
    std::optional<VirtualizedRepository::RecoveryInfo> info;
    QString line;
    std::optional<QString> savedFiles;
    VirtualizedRepository::LockFiles locks;
    OutsideChanges outside;
    // All that the question needs is gathered inside this block, so a failure at any step, even in
    // naming the files, leads to the offer to discard the information instead of a half-filled
    // question.
    try {
        info = m_repository->readRecoveryInfo();
        if (!info)
            return;
        // Sent as soon as information is found, so it is also counted when one of the following
        // steps throws.
        Usage::sendBackgroundTaskEvent(BackgroundTaskTelemetryEvent::discoveredRecoveryInformation(),
                                       m_repository.get());
        locks = m_repository->lockFilesBesideJournal();
        outside = m_repository->changesOutside(*info);
        // The steps are joined in the order they are read: locks, branches, HEAD. The working
        // directory's step follows later, as its wording depends on whether there are saved files
        // to name.
        line = removedLocksLine(locks) + branchLines(*info, outside) + headLine(*info, outside);
        savedFiles = describeSavedChanges(info->workingDirectoryChanges, 5);
    } catch (...) {
        offerDiscardingUnusableRecoveryInfo();
        return;
    }

    Alert question;
    question.style = Alert::Style::Critical;
    question.messageText = QStringLiteral("Restore saved changes in ") + quotedName() + QStringLiteral("?");
    if (savedFiles) {
        question.informativeText =
            QStringLiteral("\tQuilvo encountered an error while rewriting, and your working directory changes in ")
            + quotedName()
            + QStringLiteral(" are still set aside.\n\tDo you want to restore these changes?\n\n\tThis will:") + line
            + workingDirectoryLine(outside, true) + QStringLiteral("\n\n\tYour saved changes are to: ") + *savedFiles
            + QStringLiteral(".") + keptLocksNote(locks);
    } else {
        question.informativeText =
            QStringLiteral("\tQuilvo encountered an error while rewriting, and your working directory in ")
            + quotedName()
            + QStringLiteral(" may be in a transient state.\n\tDo you want to restore to the last stable state?\n\n\t"
                             "This will:")
            + line + workingDirectoryLine(outside, false) + keptLocksNote(locks);
    }
    // The titles must keep the order of RecoveryAnswer, and the options below belong to the titles
    // by position.
    question.buttonTitles = {QStringLiteral("Reset to Saved"), QStringLiteral("Discard Saved Changes"),
                             QStringLiteral("Decide Later")};
    question.buttonOptions = {{},
                              {QStringLiteral("Ctrl+D"), QStringLiteral("Discard changes (Ctrl+D)"), true},
                              {QStringLiteral("Esc"), {}, false}};

    switch (static_cast<RecoveryAnswer>(AlertHost::current().runModal(question))) {
    case RecoveryAnswer::resetToSaved: {
        // Uses the information read before the question was asked. What restoring found is kept in
        // left, which may differ from the outside changes the question was built from, and the
        // alert reports left.
        const std::optional<OutsideChanges> left = restoreOrAbortOpening(*info);
        if (!left)
            return;
        // Both values are copied into the call, because it runs after this function and its locals
        // are gone.
        m_services.scheduler->schedule(afterRestoreDelay, [document = weak_from_this(), info = *info, left = *left] {
            if (const auto strong = document.lock())
                strong->showRestoreSucceededAlert(info, left);
        });
        return;
    }
    case RecoveryAnswer::discard:
        discardSavedChangesOrAbortOpening();
        return;
    case RecoveryAnswer::decideLater:
        break;
    }
    // Reached by Decide Later and by a response that matches no case. The recovery information is
    // still in place, so the next opening can offer it again.
    m_shouldAbortOpening = true;
}

// Called when the question could not be built, so restoring is not among the choices. Only the
// first button continues; another response leaves the data alone and aborts the opening.
void RepositoryDocument::offerDiscardingUnusableRecoveryInfo()
{
    Alert alert;
    alert.messageText = QStringLiteral("Couldn't read recovery information in ") + quotedName();
    alert.informativeText = QStringLiteral("The recovery data cannot be used. Move it to the trash and continue opening?");
    alert.buttonTitles = {QStringLiteral("Discard and Open"), QStringLiteral("Cancel Opening")};
    alert.buttonOptions = {{}, {QStringLiteral("Esc"), {}, false}};
    if (AlertHost::current().runModal(alert) == Alert::firstButtonResponse)
        removeRecoveryInfoOrAbortOpening();
    else
        m_shouldAbortOpening = true;
}

// Needs a repository, which both callers check. A nullopt means that restoring failed, with the
// error presented and the opening aborted; a successful restore without outside changes gives a
// value that is empty, so callers must not treat the two alike.
std::optional<VirtualizedRepository::OutsideChanges> RepositoryDocument::restoreOrAbortOpening(
    const VirtualizedRepository::RecoveryInfo& info)
{
    try {
        return m_repository->restoreSavedChanges(info);
    } catch (...) {
        presentError(std::current_exception(), couldNotRestore);
        m_shouldAbortOpening = true;
        return std::nullopt;
    }
}

// For information that could be read but that the user does not want. If it cannot be cleared, the
// opening is aborted rather than going on with the old state still lying there.
void RepositoryDocument::discardSavedChangesOrAbortOpening()
{
    try {
        m_repository->discardSavedChanges();
    } catch (...) {
        presentError(std::current_exception(), couldNotClear);
        m_shouldAbortOpening = true;
    }
}

// For information that could not be used, so it takes the data away without going through
// discardSavedChanges.
void RepositoryDocument::removeRecoveryInfoOrAbortOpening()
{
    try {
        m_repository->removeRecoveryInfo(true);
    } catch (...) {
        presentError(std::current_exception(), couldNotClear);
        m_shouldAbortOpening = true;
    }
}

void RepositoryDocument::showRestoreSucceededAlert(const VirtualizedRepository::RecoveryInfo& info,
                                                   const OutsideChanges& outside)
{
    revealCurrentChanges();
    Alert alert;
    alert.style = Alert::Style::Informational;
    alert.messageText = QStringLiteral("Successfully restored changes");
    alert.informativeText = QStringLiteral("Your changes in ") + quotedName()
        + QStringLiteral(" were successfully restored.\nIf you'd also like to recover commits from older versions of "
                         "the ")
        + (info.head.detachedCommit() ? QStringLiteral("head") : QStringLiteral("branch"))
        + QStringLiteral(", please browse the Git reflog.");
    // The same paragraphs as on the silent path, added here to an alert that is shown in either
    // case.
    if (!outside.isEmpty())
        alert.informativeText += QStringLiteral("\n\n") + outsideChangesNote(outside);
    AlertHost::current().runModal(alert);
}

void RepositoryDocument::revealCurrentChanges()
{
    // The hook may be unset, and then nothing is revealed.
    if (m_services.revealCurrentChanges)
        m_services.revealCurrentChanges(*this);
}

// A paused rewrite ----------------------------------------------------------------------------------------------

bool RepositoryDocument::hasPausedRewrite() const
{
    return m_repository && m_repository->pendingRewrite().has_value();
}

// Shows the state at the moment of the call and does not follow it, so it has to be called again
// once a rewrite pauses or ends.
void RepositoryDocument::updateChangeCount()
{
    if (!m_repository || !m_window)
        return;
    m_window->setWindowModified(hasPausedRewrite());
}

// Only asks and never aborts: true is the permission to do so. The reason completes the sentence
// "They will be lost if …", so it must be a clause without a full stop, such as "you close this
// repository window".
void RepositoryDocument::confirmAbortingPendingRewrite(const QString& reason, std::function<void(bool)> completion)
{
    // With nothing paused, or no window to attach the sheet to, the completion runs with true
    // before this function returns. Callers must cope with both an immediate and a later answer.
    if (!hasPausedRewrite() || !m_window) {
        completion(true);
        return;
    }
    QString subject = m_repository->pendingRewrite()->subject.description();
    // The description opens the sentence, so its first letter is raised; an empty one has no first
    // letter to index.
    if (!subject.isEmpty())
        subject[0] = subject[0].toUpper();
    Alert alert;
    alert.messageText = QStringLiteral("Abort rewrite?");
    alert.informativeText =
        subject + QStringLiteral(" has unapplied history changes. They will be lost if ") + reason + QStringLiteral(".");
    alert.buttonTitles = {QStringLiteral("Abort"), QStringLiteral("Cancel")};
    alert.buttonOptions = {{QStringLiteral("Ctrl+A"), QStringLiteral("Abort rewrite (Ctrl+A)"), true}};
    AlertHost::current().beginSheet(alert, m_window, [completion = std::move(completion)](int response) {
        completion(response == Alert::firstButtonResponse);
    });
}

// Confirms first, then aborts. The answer is true only if the document still exists, the user
// agreed and the abort succeeded; the checks stop at the first failure, so a refusal leaves the
// rewrite untouched.
void RepositoryDocument::canClose(std::function<void(bool)> answer)
{
    confirmClosing([document = weak_from_this(), answer = std::move(answer)](bool mayAbort) {
        const auto strong = document.lock();
        answer(strong && mayAbort && strong->abortPausedRewriteForClosing());
    });
}

void RepositoryDocument::confirmClosing(std::function<void(bool)> answer)
{
    // The answer is given at once here, before the caller gets control back.
    if (!hasPausedRewrite()) {
        answer(true);
        return;
    }
    // The answer comes later: the sheet is awaited without blocking.
    m_services.scheduler->schedule(MainThreadScheduler::Duration{0}, [document = weak_from_this(),
                                                                      answer = std::move(answer)]() mutable {
        const auto strong = document.lock();
        // The document went away before the sheet could open. The answer is still given, so that
        // whoever waits for it is not left waiting.
        if (!strong) {
            answer(false);
            return;
        }
        strong->confirmAbortingPendingRewrite(QStringLiteral("you close this repository window"), std::move(answer));
    });
}

// Returns true when it held the close back. A first close with a paused rewrite is ignored and
// starts the check; after a yes and a successful abort the window is closed again, and that second
// event passes because m_closeConfirmed is set.
bool RepositoryDocument::holdWindowClose(QCloseEvent& event)
{
    if (m_closeConfirmed || !hasPausedRewrite())
        return false;
    event.ignore();
    // Further attempts while the question is open are held too, but open no second sheet.
    if (m_closeCheckRunning)
        return true;
    m_closeCheckRunning = true;
    canClose([document = weak_from_this()](bool mayClose) {
        const auto strong = document.lock();
        if (!strong)
            return;
        // Cleared before the answer is looked at, so that after a refusal the next attempt asks
        // again.
        strong->m_closeCheckRunning = false;
        if (!mayClose)
            return;
        // Set before close(), which delivers its close event during the call; set afterwards, the
        // flag would come too late for that event.
        strong->m_closeConfirmed = true;
        if (strong->m_window)
            strong->m_window->close();
    });
    return true;
}

bool RepositoryDocument::abortPausedRewriteForClosing()
{
    // The rewrite may have ended while the question was open, and then nothing stands in the way
    // of closing.
    if (!hasPausedRewrite())
        return true;
    try {
        abortPausedRewrite();
        return true;
    } catch (const std::exception& error) {
        // The original error is wrapped together with advice on how to go on. Returning false then
        // keeps the window open, so the advice can still be followed.
        presentError(std::make_exception_ptr(ErrorWithDetails(
                         error, QStringLiteral("Please try undoing the unapplied changes using Edit > Undo, and close "
                                               "the window again.\nOtherwise, force-quit Quilvo. The app will offer to "
                                               "restore your saved working directory when relaunched."))),
                     QStringLiteral("Couldn't abort rewrite."));
        return false;
    }
}

// Uses the repository unchecked and lets errors through, so callers first make sure that a rewrite
// is paused, which implies a repository.
void RepositoryDocument::abortPausedRewrite()
{
    m_repository->abortRewrite();
}
