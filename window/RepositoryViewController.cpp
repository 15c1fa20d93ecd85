/*
 * Joins a repository window's sidebar, timeline and editor, and runs the commands aimed at its
 * repository. The timeline's selection decides what the editor shows. validateCommand checks a
 * command against the head, the remotes and any pending rewrite, and performCommand then
 * dispatches it by name. Staging, discarding, deleting a branch and clearing a rewrite go through
 * RepositoryOperations inside a tracked action, and their failures are presented on the window.
 * Sheets and tasks answer later, so their callbacks test a guarded pointer first. Shared state is
 * m_repository, which may be null, and m_pullTaskInfo, which ties a pull to its branch.
 */
#include "window/RepositoryViewController.h"

#include "gitkit/GCConfigurationReadScope.h"
#include "history/Understanding.h"
#include "model/DoughChanges.h"
#include "model/GitUpKitExtensions.h"
#include "model/LiveRepositoryContent.h"
#include "repository/VirtualizedRepository.h"
#include "model/QuilvoError.h"
#include "toolkit/AlertHost.h"
#include "toolkit/DesktopOpener.h"
#include "toolkit/StringExtensions.h"
#include "toolkit/ViewExtensions.h"
#include "usage/TrackedCallSite.h"
#include "window/AreaPlaceholders.h"
#include "window/CreateBranchViewController.h"
#include "window/MergeBranchViewController.h"
#include "window/RebaseBranchViewController.h"
#include "window/RepositoryCommands.h"
#include "window/RepositoryOperations.h"
#include "window/SidebarViewController.h"
#include "window/SymbolImages.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Usage::TrackedCallSite;

// These spellings have to agree with RepositoryCommands::viewCommands: respondsToCommand answers
// from that table, while validation and dispatch compare with these constants. A name found in the
// table but not here would validate as available and then do nothing.
const QByteArray fetchAllCommand = "fetchAll:";
const QByteArray pullBranchCommand = "pullBranch:";
const QByteArray pullParentCommand = "pullParentBranchAndRebase:";
const QByteArray pushCommand = "pushBranch:";
const QByteArray forcePushCommand = "forcePushBranch:";
const QByteArray createBranchCommand = "showCreateBranchWindow:";
const QByteArray rebaseBranchCommand = "showRebaseBranchWindow:";
const QByteArray mergeBranchCommand = "showMergeBranchWindow:";
const QByteArray deleteBranchCommand = "deleteCurrentBranch:";
const QByteArray revealChangesCommand = "revealChanges:";
const QByteArray stageAllCommand = "stageAllChanges:";
const QByteArray unstageAllCommand = "unstageAllChanges:";
const QByteArray discardAllCommand = "discardAllChanges:";
const QByteArray rewordCommand = "rewordSelectedCommit:";
const QByteArray focusNextPaneCommand = "focusNextPane:";
const QByteArray revealPausingCommitCommand = "revealPausingCommit:";
const QByteArray clearPendingCommand = "clearPendingHistoryChanges:";
const QByteArray openInFileBrowserCommand = "openRepositoryInFileBrowser:";
const QByteArray openInTerminalCommand = "openRepositoryInTerminal:";

const QString quote(const QString& name)
{
    return QStringLiteral("\u201C%1\u201D").arg(name);
}

// Whether the branch of the head has a commit (a detached head always has one).
bool headHasTip(const HeadRef& head)
{
    const LocalBranch* branch = head.localBranch();
    return !branch || branch->tipCommit().has_value();
}

// An identifier other than the two tested gets the rebase title, so a further kind of sheet needs
// its own test here.
QString sheetTitle(const QString& identifier)
{
    if (identifier == QLatin1String("ShowCreateBranchWindow"))
        return QStringLiteral("Create Branch");
    if (identifier == QLatin1String("ShowMergeBranchWindow"))
        return QStringLiteral("Merge Branch");
    return QStringLiteral("Rebase Branch");
}

} // namespace

RepositoryViewController::RepositoryViewController(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
    , m_taskTracker(TaskTracker::make())
    , m_remoteBranchWriteQueues(std::make_shared<RemoteBranchWriteQueues>())
    , m_failedOperationLineageTokens(std::make_shared<OperationLineageTokenSet>())
    , m_sidebar(new SidebarViewController)
{
    setObjectName(QStringLiteral("RepositoryViewController"));
    setChildrenCollapsible(false);
    // The sidebar goes in first and the editor area is appended after it. The timeline takes no
    // slot of the splitter, because it is shown inside the sidebar.
    addWidget(m_sidebar);
    installTimeline(new PlaceholderTimelineArea);
    setEditorArea(new PlaceholderEditorArea);
    // Index 0 is the sidebar and index 1 the editor, so both must have been added by now. With
    // factors 0 and 1 a wider window gives its extra width to the editor, and the sidebar keeps
    // its own.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setSizes({320, 680});

    // The tracker may outlive this view while an operation still runs: everything it calls back checks first.
    m_taskTracker->onTasksDidChange = [self = QPointer(this)] {
        if (self)
            self->updateTrackedTaskDisplay(true);
    };
    m_sidebar->onCancelTrackedTask = [self = QPointer(this)](const QUuid& id) {
        if (!self)
            return;
        // The task may have ended before the click is handled, in which case there is nothing to
        // cancel. The display is refreshed in both cases, so a task that is gone also leaves the
        // sidebar.
        if (const TaskTracker::Task* task = self->m_taskTracker->task(id))
            task->cancelTask();
        if (self->m_taskTracker->onTasksDidChange)
            self->m_taskTracker->onTasksDidChange();
    };
    updateTrackedTaskDisplay(false);
}

RepositoryViewController::~RepositoryViewController() = default;

// Areas ----------------------------------------------------------------------------------------------------------

void RepositoryViewController::installTimeline(TimelineArea* timeline)
{
    m_timeline = timeline;
    m_timelineView = timeline->view();
    m_sidebar->setTimelineView(timeline->view());
    timeline->onSelectionDidChange = [self = QPointer(this)](const TimelineSelection& selection) {
        if (self)
            self->timelineSelectionDidChange(selection);
    };
    timeline->onFocusEditor = [self = QPointer(this)] {
        if (self)
            self->focusEditor();
    };
    // The window opens with the timeline focused: left without a focus, the window would give it to the first
    // control of its toolbar, the branch pop-up.
    if (QWidget* target = timeline->focusTarget(); target && !window()->isVisible())
        target->setFocus(Qt::OtherFocusReason);
}

void RepositoryViewController::setTimelineArea(TimelineArea* timeline)
{
    // The callbacks are connected before the repository is handed over, so a selection that the
    // timeline makes while it loads already reaches the editor.
    installTimeline(timeline);
    if (m_repository)
        timeline->setRepository(m_repository);
}

void RepositoryViewController::setEditorArea(EditorArea* editor)
{
    QWidget* view = editor->view();
    // The new view takes the old one's slot, which keeps the editor at index 1, where the stretch
    // factor was set. On the first call there is no old view and the new one is appended.
    if (m_editorView)
        replaceWidget(indexOf(m_editorView), view);
    else
        addWidget(view);
    // QSplitter::replaceWidget leaves the replaced widget alive, so it is deleted here, before the
    // member is pointed at the new view. On the first call the pointer is null and the delete does
    // nothing.
    delete m_editorView.data();
    m_editor = editor;
    m_editorView = view;
    if (m_repository)
        editor->setRepository(m_repository);
    // The timeline may have chosen its rows before the editor came: it shows that choice from the start.
    if (TimelineArea* timeline = timelineViewController())
        timelineSelectionDidChange(timeline->selection());
}

TimelineArea* RepositoryViewController::timelineViewController() const
{
    // The view stands for the life of its area: once the view is gone, the stored area pointer is
    // no longer handed out. Callers therefore have to test the result for null.
    return m_timelineView ? m_timeline : nullptr;
}

EditorArea* RepositoryViewController::editorViewController() const
{
    return m_editorView ? m_editor : nullptr;
}

// Repository and tasks -------------------------------------------------------------------------------------------

void RepositoryViewController::setRepository(std::shared_ptr<VirtualizedRepository> repository)
{
    m_repository = std::move(repository);
    // The timeline first: it hears of each change before the editor, so the editor's refresh already shows the
    // timeline's selection of the changed history, never a commit that the change took away.
    if (TimelineArea* timeline = timelineViewController())
        timeline->setRepository(m_repository);
    if (EditorArea* editor = editorViewController())
        editor->setRepository(m_repository);
    // The observers bound to the former repository are dropped before a new one is bound, so a
    // change there no longer reaches gitDataDidChange. Setting a null repository leaves none
    // bound.
    m_observers = {};
    if (m_repository) {
        m_observers = BoundObservers(BoundObserver(
            this, VirtualizedRepository::gitDataDidChangeNotification, m_repository.get(), {},
            m_repository->notificationCenter(),
            [](RepositoryViewController& controller, const Notification&) { controller.gitDataDidChange(); }));
    }
}

// During a pending rewrite the answer is the rewrite's subject, not what the live repository's
// HEAD says at that moment. Validation, branch deletion and the pull check thus keep working with
// the branch being rewritten.
std::optional<HeadRef> RepositoryViewController::currentHead() const
{
    if (!m_repository)
        return std::nullopt;
    if (const auto& pending = m_repository->pendingRewrite())
        return pending->subject;
    return headRef(static_cast<const GCRepository&>(m_repository->liveRepository()));
}

// Needs a repository, since m_repository is used without a test. With several remotes the first in
// the repository's listing order is taken, and with none the result is empty.
std::optional<GCRemote> RepositoryViewController::firstRemote() const
{
    const std::vector<GCRemote> remotes = m_repository->liveRepository().listRemotes();
    return remotes.empty() ? std::nullopt : std::optional(remotes.front());
}

// One pull is tracked at a time: an earlier one is cancelled before the new task starts. The
// branch name is kept beside the task's id so that gitDataDidChange can tell when the head has
// left that branch.
QUuid RepositoryViewController::startPullTask(const QString& description, const QString& branchName,
                                              TaskTracker::Operation operation, TaskTracker::ErrorHandler onError)
{
    cancelPullTask();
    const QUuid id = m_taskTracker->startTask(description, true, true, std::move(operation), std::move(onError));
    m_pullTaskInfo = PullTaskInfo{id, branchName};
    return id;
}

void RepositoryViewController::cancelPullTask()
{
    if (!m_pullTaskInfo)
        return;
    const QUuid id = m_pullTaskInfo->id;
    // Cleared before the task is cancelled, so a call that comes back here during the cancel stops
    // at the test above. The id was copied out first because the reset destroys it.
    m_pullTaskInfo.reset();
    const TaskTracker::Task* task = m_taskTracker->task(id);
    // The record can outlast its task. When the tracker no longer knows the id, forgetting the
    // record is all that is left to do.
    if (!task)
        return;
    task->cancelTask();
    if (m_taskTracker->onTasksDidChange)
        m_taskTracker->onTasksDidChange();
}

void RepositoryViewController::updateTrackedTaskDisplay(bool animated)
{
    const std::vector<TaskTracker::Task>& tasks = m_taskTracker->tasks();
    // The first visible task in the tracker's order is shown. With A hidden and B and C visible,
    // the sidebar gets a copy of B; with none visible it gets an empty value, which clears the
    // display.
    const auto visible = std::find_if(tasks.begin(), tasks.end(), [](const TaskTracker::Task& task) { return task.visible; });
    m_sidebar->setTrackedTask(visible == tasks.end() ? std::nullopt : std::optional(*visible), animated);
}

// Cancels the pull once the head is no longer on the branch it was started for. With a pull on
// "main", a new commit on "main" keeps it running, while switching to "topic", detaching the head
// or renaming the branch cancels it. A rewrite whose subject is "main" keeps it running too,
// because currentHead answers with the subject.
void RepositoryViewController::gitDataDidChange()
{
    if (!m_pullTaskInfo)
        return;
    const std::optional<HeadRef> head = currentHead();
    const LocalBranch* branch = head ? head->localBranch() : nullptr;
    if (branch && branch->name == m_pullTaskInfo->branchName)
        return;
    cancelPullTask();
}

void RepositoryViewController::timelineSelectionDidChange(const TimelineSelection& selection)
{
    EditorArea* editor = editorViewController();
    if (!editor)
        return;
    // Stays empty when the selection is neither the dough nor commits, and the editor is then told
    // that it has no subject.
    std::optional<EditorAreaSubject> subject;
    if (std::holds_alternative<TimelineSelection::Dough>(selection.value))
        subject = EditorAreaSubject{EditorAreaSubject::Dough{}};
    else if (const auto* commits = std::get_if<TimelineSelection::Commits>(&selection.value))
        subject = EditorAreaSubject{EditorAreaSubject::Commits{commits->lineageIDs}};
    editor->setSubjectIdentifier(subject);
}

QWidget* RepositoryViewController::windowForSheet() const
{
    return window();
}

// Validation -----------------------------------------------------------------------------------------------------

bool RepositoryViewController::respondsToCommand(const QByteArray& command) const
{
    return std::any_of(RepositoryCommands::viewCommands.begin(), RepositoryCommands::viewCommands.end(),
                       [&command](const RepositoryCommands::Command& known) { return command == known.name; });
}

CommandValidation RepositoryViewController::validateCommand(const QByteArray& command)
{
    // The default result stands for a disabled command. This test also lets validateOrThrow use
    // m_repository without testing it again.
    if (!m_repository)
        return {};
    try {
        return validateOrThrow(command);
    } catch (...) {
        // A look-up that fails while validating disables the command; it is never reported.
        return {};
    }
}

std::shared_ptr<void> RepositoryViewController::validationPass()
{
    if (!m_repository)
        return nullptr;
    // The read scope lasts as long as the caller holds the returned pointer, so one pass can span
    // several validateCommand calls. The shared pointer still destroys the scope correctly
    // although its type is hidden behind void.
    return std::make_shared<GCConfigurationReadScope>(m_repository->liveRepository());
}

// Needs a repository and lets exceptions out, because validateCommand turns them into a disabled
// command. Some of the tests below rely on that instead of catching a failed look-up themselves.
CommandValidation RepositoryViewController::validateOrThrow(const QByteArray& command)
{
    GCLiveRepository& live = m_repository->liveRepository();
    const bool pending = m_repository->pendingRewrite().has_value();
    const std::optional<HeadRef> head = currentHead();
    const LocalBranch* branch = head ? head->localBranch() : nullptr;

    if (command == fetchAllCommand)
        return {live.hasRemotes()};
    // Needs a local branch for which a central branch is found. The title names the central one
    // and not the current one: on "topic" with the central branch "main" it reads Pull “main” And
    // Rebase.
    if (command == pullParentCommand) {
        const std::optional<GCLocalBranch> gcBranch = branch ? branch->gcBranch() : std::nullopt;
        const std::optional<GCBranch> central =
            gcBranch ? Understanding(live).centralBranchJunction(*gcBranch) : std::nullopt;
        if (!central)
            return {};
        return {true, QStringLiteral("Pull %1 And Rebase").arg(quote(central->name()))};
    }
    // A new branch needs a commit to start from, so a head without a tip disables the command. A
    // pending rewrite disables it as well, unlike rebase and merge below, which test the tip
    // alone.
    if (command == createBranchCommand)
        return {!pending && head && headHasTip(*head)};
    if (command == rebaseBranchCommand || command == mergeBranchCommand)
        return {head && headHasTip(*head)};
    if (command == pullBranchCommand) {
        const std::optional<GCLocalBranch> gcBranch = branch ? branch->gcBranch() : std::nullopt;
        if (!gcBranch)
            return {};
        // The result is dropped on purpose: the call is made for its exception, which a failed
        // look-up of the upstream throws and validateCommand turns into a disabled command.
        live.lookupUpstreamForLocalBranch(*gcBranch);
        return {true};
    }
    if (command == pushCommand || command == forcePushCommand)
        return {!pending && branch && live.hasRemotes()};
    if (command == deleteBranchCommand) {
        // Deleting the checked-out branch means switching to another one first, so at least two
        // local branches must exist. With just one, the command is disabled.
        if (!branch || !live.hasLocalBranches(2))
            return {};
        return {true, QStringLiteral("Delete %1").arg(quote(branch->name))};
    }
    if (command == rewordCommand) {
        const TimelineArea* timeline = timelineViewController();
        // Kept in a local variable because the pointer taken from it on the next line points
        // inside it. Without a timeline an empty selection stands in.
        const TimelineSelection selection = timeline ? timeline->selection() : TimelineSelection{};
        const auto* commits = std::get_if<TimelineSelection::Commits>(&selection.value);
        // The title field edits one commit, so a selection of several disables the command, as
        // does a selection of something other than commits.
        return {commits && commits->lineageIDs.size() == 1};
    }
    if (command == revealPausingCommitCommand) {
        // Realizes the history to learn whether it works out; an outcome other than Possible means
        // there is a commit to reveal.
        const VirtualHistory::RealizationOutcome outcome = m_repository->history().realize();
        return {!std::holds_alternative<VirtualHistory::RealizationOutcome::Possible>(outcome.value)};
    }
    if (command == clearPendingCommand) {
        // Both results carry an icon, so the control also shows the state while disabled: filled
        // and in the accent colour with a rewrite pending, plain without one.
        if (pending)
            return {true, std::nullopt, symbolIcon(QStringLiteral("backward.fill"), accentColor())};
        return {false, std::nullopt, symbolIcon(QStringLiteral("backward"), std::nullopt)};
    }
    // Reveal, stage, unstage, discard, focus and opening the folder are always available.
    return {true};
}

// Commands -------------------------------------------------------------------------------------------------------

void RepositoryViewController::performCommand(const QByteArray& command)
{
    // Dispatch does not validate again, so the state may have changed since the command was
    // enabled; the methods defined below test for a missing repository or branch themselves. A
    // name that matches nothing is ignored.
    if (command == fetchAllCommand) {
        fetchAll();
    } else if (command == pullBranchCommand) {
        pullBranch();
    } else if (command == pullParentCommand) {
        pullParentBranchAndRebase();
    } else if (command == pushCommand) {
        pushBranch();
    } else if (command == forcePushCommand) {
        forcePushBranch();
    } else if (command == createBranchCommand) {
        showBranchSheet(QStringLiteral("ShowCreateBranchWindow"));
    } else if (command == rebaseBranchCommand) {
        showBranchSheet(QStringLiteral("ShowRebaseBranchWindow"));
    } else if (command == mergeBranchCommand) {
        showBranchSheet(QStringLiteral("ShowMergeBranchWindow"));
    } else if (command == deleteBranchCommand) {
        deleteCurrentBranch();
    } else if (command == revealChangesCommand) {
        // Goes to the working directory row even while a rewrite is pending, unlike
        // revealCurrentChanges, which then shows the pausing commit.
        if (TimelineArea* timeline = timelineViewController())
            timeline->selectWorkingDirectoryRow();
        focusEditor();
    } else if (command == stageAllCommand) {
        stageAllChanges();
    } else if (command == unstageAllCommand) {
        unstageAllChanges();
    } else if (command == discardAllCommand) {
        discardAllChanges();
    } else if (command == rewordCommand) {
        // Nothing is rewritten here: the editor already shows the selected commit, and the command
        // just puts the focus in its title field.
        if (EditorArea* editor = editorViewController())
            editor->focusTitleField();
    } else if (command == focusNextPaneCommand) {
        focusNextPane();
    } else if (command == revealPausingCommitCommand) {
        if (TimelineArea* timeline = timelineViewController())
            timeline->revealPausingCommit();
    } else if (command == clearPendingCommand) {
        clearPendingHistoryChanges();
    } else if (command == openInFileBrowserCommand) {
        openRepositoryInFileBrowser();
    } else if (command == openInTerminalCommand) {
        openRepositoryInTerminal();
    }
}

void RepositoryViewController::focusEditor()
{
    EditorArea* editor = editorViewController();
    if (editor && window())
        editor->focusTarget()->setFocus(Qt::OtherFocusReason);
}

// Moves between two stops. From the timeline the focus goes to the editor; from anywhere else, the
// editor and the window's other controls included, it goes to the timeline.
void RepositoryViewController::focusNextPane()
{
    TimelineArea* timeline = timelineViewController();
    if (timeline && containsFirstResponder(timeline->view())) {
        focusEditor();
        return;
    }
    if (timeline && window())
        timeline->focusTarget()->setFocus(Qt::OtherFocusReason);
}

// Brings into view what a stage or discard command is about to change. With a rewrite pending that
// is the pausing commit, and the focus stays where it is; otherwise the working directory row is
// selected and the editor takes the focus.
void RepositoryViewController::revealCurrentChanges()
{
    TimelineArea* timeline = timelineViewController();
    if (m_repository && m_repository->pendingRewrite()) {
        if (timeline)
            timeline->revealPausingCommit();
        return;
    }
    if (timeline)
        timeline->selectWorkingDirectoryRow();
    focusEditor();
}

void RepositoryViewController::deleteCurrentBranch()
{
    const std::optional<HeadRef> head = currentHead();
    if (!head || !head->localBranch())
        return;
    // Copied because the answer to the sheet arrives after this method has returned and `head` is
    // gone. The branch deleted is therefore the one named in the question, even if the head has
    // moved meanwhile.
    const LocalBranch branch = *head->localBranch();
    // Taken before the sheet, so that the click that confirms it is not taken for the trigger.
    const EventAffordance affordance = currentEventAffordance();
    Alert alert;
    alert.messageText = QStringLiteral("Delete branch %1?").arg(quote(branch.name));
    alert.buttonTitles = {QStringLiteral("Delete Branch"), QStringLiteral("Cancel")};
    AlertHost::current().beginSheet(alert, windowForSheet(), [self = QPointer(this), alert, branch, affordance](int response) {
        // The sheet may be answered after the view has gone or its repository has been unset, so
        // both are tested before anything is used.
        if (!self || !self->m_repository || alert.buttonForResponse(response) != QStringLiteral("Delete Branch"))
            return;
        VirtualizedRepository& repository = *self->m_repository;
        try {
            Usage::trackUserAction(Usage::trackedActionFor(TrackedCallSite::deleteCurrentBranch, {}, affordance), [&] {
                RepositoryOperations::performUserAction(
                    repository, Usage::undoActionNameFor(TrackedCallSite::deleteCurrentBranch, {}, branch.name), [&] {
                        // Tested at the time of the answer, since a rewrite may have begun or
                        // ended while the sheet was open. The abort comes first, so that the
                        // rewrite's subject is back before the branch is switched and deleted.
                        // Sharing one user action makes both a single undo step.
                        if (repository.pendingRewrite())
                            RepositoryOperations::abortRewrite(repository);
                        RepositoryOperations::deleteBranch(repository, branch);
                    });
            });
        } catch (...) {
            presentError(std::current_exception(), QStringLiteral("Couldn't delete branch."), self->windowForSheet());
        }
    });
}

void RepositoryViewController::stageAllChanges()
{
    stageOrUnstageAll(true);
}

void RepositoryViewController::unstageAllChanges()
{
    stageOrUnstageAll(false);
}

void RepositoryViewController::stageOrUnstageAll(bool stage)
{
    if (!m_repository)
        return;
    revealCurrentChanges();
    VirtualizedRepository& repository = *m_repository;
    const TrackedCallSite site = stage ? TrackedCallSite::stageAllChanges : TrackedCallSite::unstageAllChanges;
    try {
        Usage::trackUserAction(Usage::trackedActionFor(site), [&] {
            RepositoryOperations::performUserAction(repository, Usage::undoActionNameFor(site), [&] {
                // Has to come before the stage is written. Read afterwards, the index would
                // already be the new one, and undoing would put back what had just been staged or
                // unstaged.
                RepositoryOperations::registerStageUndo(repository, repository.readIndex());
                if (stage)
                    RepositoryOperations::syncIndexWithWorkingDirectory(repository);
                else
                    RepositoryOperations::resetIndexToHEAD(repository);
                // Sent after the write, so that whoever reacts by reading the stage finds the new
                // one.
                repository.liveRepository().notifyRepositoryChanged();
            });
        });
    } catch (...) {
        presentError(std::current_exception(),
                     stage ? QStringLiteral("Couldn't stage files.") : QStringLiteral("Couldn't unstage files."),
                     windowForSheet());
    }
}

// Needs a repository and may throw, for instance when the working directory can't be read. It
// gathers base names for the question and full paths for the write that follows.
RepositoryViewController::UnstagedFiles RepositoryViewController::unstagedFiles() const
{
    GCLiveRepository& live = m_repository->liveRepository();
    const DoughChanges changes{m_repository->headCommit(), requireWorkingDirectoryContent(live),
                               m_repository->readIndex(), live};
    UnstagedFiles files;
    // With rename detection a.txt moved to b.txt is one delta: it adds one name but both paths,
    // since either may matter to the write. Names are a list, so src/a.h and test/a.h count as two
    // files, while the set of paths holds each path once.
    for (const GCDiffDelta& delta : changes.stageToWorkingDirectoryDiff(GCDiffOptionFindRenames, 0, 0).deltas()) {
        files.names.append(QFileInfo(QString::fromUtf8(delta.canonicalPath())).fileName());
        files.paths.insert(delta.oldFile().path);
        files.paths.insert(delta.newFile().path);
    }
    return files;
}

void RepositoryViewController::discardAllChanges()
{
    if (!m_repository)
        return;
    // Captured here for the same reason as in deleteCurrentBranch: the confirming click must not
    // count as the trigger.
    const EventAffordance affordance = currentEventAffordance();
    revealCurrentChanges();
    UnstagedFiles files;
    try {
        files = unstagedFiles();
    } catch (...) {
        // A failed look-up isn't reported. The question falls back to its general wording, and
        // with no paths collected an untracked file in the way makes the discard refuse.
        files = {};
    }
    const QStringList& names = files.names;
    Alert alert;
    alert.style = Alert::Style::Warning;
    // No names means that the look-up failed or that nothing is unstaged. The question is asked in
    // both cases, without a count.
    if (names.isEmpty()) {
        alert.messageText = QStringLiteral("Discard changes in working directory?");
        alert.informativeText =
            QStringLiteral("Unstaged changes in the working directory will be removed. This cannot be undone.");
        alert.buttonTitles = {QStringLiteral("Discard changes"), QStringLiteral("Cancel")};
    } else {
        // The count picks singular or plural in both the question and the button: 1 gives "Discard
        // changes in 1 file?" and "Discard 1 File", 3 gives "Discard changes in 3 files?" and
        // "Discard 3 Files".
        const qsizetype count = names.size();
        alert.messageText = QStringLiteral("Discard changes in %1 %2?")
                                .arg(count)
                                .arg(count == 1 ? QStringLiteral("file") : QStringLiteral("files"));
        alert.informativeText = QStringLiteral("Unstaged changes in %1 will be removed. This cannot be undone.")
                                    .arg(formattedList(names, 3));
        alert.buttonTitles = {QStringLiteral("Discard %1 %2")
                                  .arg(count)
                                  .arg(count == 1 ? QStringLiteral("File") : QStringLiteral("Files")),
                              QStringLiteral("Cancel")};
    }
    alert.buttonOptions = {{QStringLiteral("Ctrl+D"), QStringLiteral("Discard files (Ctrl+D)"), true}};
    // Untracked files go only when the question named them: one that appears meanwhile refuses the discard.
    AlertHost::current().beginSheet(alert, windowForSheet(), [self = QPointer(this), affordance,
                                                              named = std::move(files.paths)](int response) {
        // Compared by position and not by title, because the first button's title changes with the
        // number of files.
        if (!self || !self->m_repository || response != Alert::firstButtonResponse)
            return;
        VirtualizedRepository& repository = *self->m_repository;
        try {
            Usage::trackUserAction(Usage::trackedActionFor(TrackedCallSite::discardAllChanges, {}, affordance), [&] {
                // Runs without performUserAction, so no undo step is registered here, in line with
                // the warning in the question. An exception skips the notification below and is
                // presented instead.
                RepositoryOperations::syncWorkingDirectoryWithIndex(repository, named);
                // Reports the working directory alone, since the write puts the stage back with
                // the content it had.
                repository.liveRepository().notifyWorkingDirectoryChanged();
            });
        } catch (...) {
            presentError(std::current_exception(), QStringLiteral("Couldn't discard changes."), self->windowForSheet());
        }
    });
}

void RepositoryViewController::clearPendingHistoryChanges()
{
    if (!m_repository)
        return;
    VirtualizedRepository& repository = *m_repository;
    try {
        // Asks nothing first; the abort is wrapped as a named user action. A pending rewrite isn't
        // tested for here, because validation enables the command just while there is one.
        Usage::trackUserAction(Usage::trackedActionFor(TrackedCallSite::clearPendingHistoryChanges), [&] {
            RepositoryOperations::performUserAction(repository,
                                                    Usage::undoActionNameFor(TrackedCallSite::clearPendingHistoryChanges),
                                                    [&] { RepositoryOperations::abortRewrite(repository); });
        });
    } catch (...) {
        presentError(std::current_exception(), QStringLiteral("Couldn't abort rewrite."), windowForSheet());
    }
}

void RepositoryViewController::openRepositoryInFileBrowser()
{
    openWorkingDirectory(TrackedCallSite::openRepositoryInFileBrowser, [this](const QUrl& folder) {
        // A handler in `services` takes over completely when set. Otherwise the desktop opens the
        // folder, and a failure there is reported on the window.
        if (services.openFolder) {
            services.openFolder(folder);
            return;
        }
        // The failure may be reported after the view has gone, so the callback holds a guarded
        // pointer and its own copy of the folder.
        openWithDesktop(folder, [view = QPointer<RepositoryViewController>(this), folder](const QString& reason) {
            if (view)
                view->presentError(QuilvoError::informative(desktopOpeningFailureText(folder, reason)),
                                   QStringLiteral("Couldn't open the folder in the file manager."), view->windowForSheet());
        });
    });
}

void RepositoryViewController::openRepositoryInTerminal()
{
    openWorkingDirectory(TrackedCallSite::openRepositoryInTerminal, [this](const QUrl& folder) {
        // There is no fallback as there is for the file manager: without a handler the command is
        // tracked but opens nothing.
        if (services.openInTerminal)
            services.openInTerminal(folder);
    });
}

void RepositoryViewController::openWorkingDirectory(Usage::TrackedCallSite site,
                                                    const std::function<void(const QUrl& folder)>& open)
{
    if (!m_repository)
        return;
    const QUrl folder = QUrl::fromLocalFile(m_repository->liveRepository().workingDirectoryPath());
    // The body refers to `open` and `folder` by reference, so it has to run before this method
    // returns.
    Usage::trackUserAction(Usage::trackedActionFor(site), [&] { open(folder); });
}

void RepositoryViewController::showBranchSheet(const QString& identifier)
{
    // One branch sheet at a time: while one is open, a further request is ignored, whichever sheet
    // it asks for.
    if (m_openSheet)
        return;
    QWidget* parentWindow = window();
    // The handler in `services` has the first say. If it is unset or returns null, the tests below
    // build the sheet that fits the identifier, and each of them needs a repository.
    QDialog* sheet = services.makeBranchSheet ? services.makeBranchSheet(identifier, parentWindow) : nullptr;
    if (!sheet && m_repository && identifier == QLatin1String("ShowCreateBranchWindow"))
        sheet = CreateBranchViewController::make(m_repository, parentWindow);
    if (!sheet && m_repository && identifier == QLatin1String("ShowMergeBranchWindow"))
        sheet = new MergeBranchViewController(m_repository, parentWindow);
    if (!sheet && m_repository && identifier == QLatin1String("ShowRebaseBranchWindow"))
        sheet = new RebaseBranchViewController(m_repository, parentWindow);
    if (!sheet) {
        sheet = new QDialog(parentWindow);
        auto* layout = new QVBoxLayout(sheet);
        layout->addWidget(new QLabel(sheetTitle(identifier), sheet));
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
        connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
        layout->addWidget(buttons);
    }
    sheet->setObjectName(identifier);
    sheet->setWindowTitle(sheetTitle(identifier));
    // A sheet takes the size of its content and is not resized: window managers then draw no resize handle
    // under its buttons.
    if (sheet->layout())
        sheet->layout()->setSizeConstraint(QLayout::SetFixedSize);
    sheet->setWindowModality(Qt::WindowModal);
    // The sheet deletes itself when closed, so nothing here has to free it.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_openSheet = sheet;
    // Returns at once instead of waiting for an answer, so the sheet has to be fully set up, and
    // recorded as the open one, before this call.
    sheet->open();
}
