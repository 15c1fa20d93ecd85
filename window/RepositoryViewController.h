#pragma once

#include "model/HeadRef.h"
#include "toolkit/BoundObserver.h"
#include "toolkit/CanPresentError.h"
#include "usage/EventAffordance.h"
#include "usage/TrackedCallSite.h"
#include "window/CommandTarget.h"
#include "window/EditorArea.h"
#include "window/PushExecution.h"
#include "window/RemoteBranchWriteQueues.h"
#include "window/TaskTracker.h"
#include "window/TimelineArea.h"

#include <QByteArray>
#include <QPointer>
#include <QSet>
#include <QSplitter>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class SidebarViewController;
class UndoManager;
class VirtualizedRepository;

/// The content of a repository window: the sidebar (timeline above, task strip below) beside the commit editor.
/// It hands the repository model to both, keeps the window's tasks and shows the first visible one, and answers
/// the repository-wide commands with their validation. Main thread only.
class RepositoryViewController : public QSplitter, public CommandTarget, public CanPresentError {
    Q_OBJECT
public:
    /// The pull that is running and the branch it pulls into.
    struct PullTaskInfo {
        QUuid id;
        QString branchName;
    };

    /// What the commands need from the desktop; each has a working default.
    struct Services {
        /// Opens a folder in the file manager.
        std::function<void(const QUrl& folder)> openFolder;
        /// Opens a folder in the chosen terminal application; none does nothing.
        std::function<void(const QUrl& folder)> openInTerminal;
        /// Makes the content of a branch sheet ("ShowCreateBranchWindow", "ShowMergeBranchWindow",
        /// "ShowRebaseBranchWindow") for the repository; the view opens it as a window-modal dialog. None gives an
        /// empty sheet with a Cancel button.
        std::function<QDialog*(const QString& identifier, QWidget* window)> makeBranchSheet;
    };

    explicit RepositoryViewController(QWidget* parent = nullptr);
    ~RepositoryViewController() override;

    Services services;

    // Areas --------------------------------------------------------------------------------------------------

    /// Puts the timeline in the sidebar's upper area in place of what was there. The area's object must be its
    /// view or be owned by it; the view then belongs to the sidebar. When the repository is already set, the
    /// timeline receives it at once.
    void setTimelineArea(TimelineArea* timeline);
    /// Puts the editor in the second split area, likewise.
    void setEditorArea(EditorArea* editor);
    TimelineArea* timelineViewController() const;
    EditorArea* editorViewController() const;
    SidebarViewController* sidebarViewController() const { return m_sidebar; }

    // Repository and tasks -------------------------------------------------------------------------------------

    const std::shared_ptr<VirtualizedRepository>& repository() const { return m_repository; }
    /// Hands the repository to the editor, then to the timeline, and follows its changes.
    void setRepository(std::shared_ptr<VirtualizedRepository> repository);

    const std::shared_ptr<TaskTracker>& taskTracker() const { return m_taskTracker; }
    const std::optional<PullTaskInfo>& pullTaskInfo() const { return m_pullTaskInfo; }
    /// The queues that keep writes to one remote branch in order.
    const std::shared_ptr<RemoteBranchWriteQueues>& remoteBranchWriteQueues() const { return m_remoteBranchWriteQueues; }

    /// The current head: the paused rewrite's subject, else the live HEAD.
    std::optional<HeadRef> currentHead() const;
    /// The first remote, or none; a failing list throws.
    std::optional<GCRemote> firstRemote() const;

    /// Starts a pull's task (hidden, cancellable) after cancelling the pull that runs, and remembers it as the
    /// window's pull into `branchName`: it is cancelled when HEAD leaves that branch.
    QUuid startPullTask(const QString& description, const QString& branchName, TaskTracker::Operation operation,
                        TaskTracker::ErrorHandler onError);
    void cancelPullTask();
    /// Shows the first visible task in the sidebar's strip, or hides the strip.
    void updateTrackedTaskDisplay(bool animated);

    // Commands ------------------------------------------------------------------------------------------------

    bool respondsToCommand(const QByteArray& command) const override;
    CommandValidation validateCommand(const QByteArray& command) override;
    /// The branches' upstreams and the remotes are read once for the pass.
    std::shared_ptr<void> validationPass() override;
    void performCommand(const QByteArray& command) override;

    void focusEditor();
    /// Selects the working-directory row and focuses the editor; with a paused rewrite, reveals its commit.
    void revealCurrentChanges();
    void deleteCurrentBranch();
    void stageAllChanges();
    void unstageAllChanges();
    void discardAllChanges();
    void clearPendingHistoryChanges();
    void focusNextPane();
    void openRepositoryInFileBrowser();
    void openRepositoryInTerminal();
    /// Opens a branch sheet as a window-modal dialog.
    void showBranchSheet(const QString& identifier);

    // Remote operations: fetch and pull, push and its undo ------------------------------------------------------

    using BranchUpstreamAction = ::BranchUpstreamAction;
    /// Called with the target remote branch and what the push does to the upstream; at most once.
    using UpstreamCompletion = std::function<void(const RemoteBranch& target, std::optional<BranchUpstreamAction> action)>;

    /// Fetches every remote as a visible task.
    void fetchAll();
    /// Fetches the current branch's upstream and brings its commits into the branch as one undoable edit.
    void pullBranch();
    /// Brings the parent branch up to date with its upstream, then rebases the current branch on it.
    void pullParentBranchAndRebase();
    /// Pushes the current branch; from the toolbar item with Alt held, force pushes it.
    void pushBranch(bool fromToolbarItem = false);
    void forcePushBranch();
    /// Finds the remote branch to push the branch to, asking the user when it has no remote-tracking upstream.
    void promptForUpstream(const LocalBranch& branch, bool force, UpstreamCompletion completion);
    /// Starts one execution of a push (the user's, or an undo or redo) as a task and registers its opposite.
    void performPush(PushExecution execution);
    /// The push lineages whose remote write failed; their queued writes do nothing.
    const std::shared_ptr<OperationLineageTokenSet>& failedOperationLineageTokens() const
    {
        return m_failedOperationLineageTokens;
    }
    /// Fetches the remote after a force push was refused because the remote branch moved, so that the next push
    /// expects the remote's new tip; a remote that is gone is left alone.
    void fetchRemoteAfterRefusedPush(const QString& remoteName);
    /// Checks out a head as the window does it; the parent-conflict sheet's "Switch to Parent" calls it.
    std::function<void(const HeadRef& head)> onSwitchToHead;

    /// The timeline's selection changed: the editor follows it.
    void timelineSelectionDidChange(const TimelineSelection& selection);

    /// The window the sheets and alerts go to: this view's window while it has one.
    QWidget* windowForSheet() const;
    /// The document's undo manager, or null without a document.
    std::shared_ptr<UndoManager> undoManager() const;

private:
    void installTimeline(TimelineArea* timeline);
    void gitDataDidChange();
    void stageOrUnstageAll(bool stage);
    void openWorkingDirectory(Usage::TrackedCallSite site, const std::function<void(const QUrl& folder)>& open);
    /// The files with unstaged changes, as the discard-all question names them.
    struct UnstagedFiles {
        QStringList names;
        /// Both sides of every change: the untracked ones among them are the files the discard may delete.
        QSet<QByteArray> paths;
    };
    UnstagedFiles unstagedFiles() const;
    CommandValidation validateOrThrow(const QByteArray& command);
    /// The handler of a task's error: shown with the title on this view's window while the view exists.
    TaskTracker::ErrorHandler errorAlert(const QString& title) const;
    void pushCurrentBranch(bool force);
    void undoOrRedoPush(const PushExecution& step);
    /// Gives the non-fast-forward refusal its force-push offer; shows every other failure.
    void presentPushFailure(const std::exception_ptr& error, const PushExecution& execution);
    void showParentConflictSheet(const LocalBranch& parent, const QString& currentBranchName);

    std::shared_ptr<VirtualizedRepository> m_repository;
    std::shared_ptr<TaskTracker> m_taskTracker;
    std::optional<PullTaskInfo> m_pullTaskInfo;
    std::shared_ptr<RemoteBranchWriteQueues> m_remoteBranchWriteQueues;
    std::shared_ptr<OperationLineageTokenSet> m_failedOperationLineageTokens;
    SidebarViewController* m_sidebar;
    TimelineArea* m_timeline = nullptr;
    QPointer<QWidget> m_timelineView;
    EditorArea* m_editor = nullptr;
    QPointer<QWidget> m_editorView;
    QPointer<QDialog> m_openSheet;
    BoundObservers m_observers;
};
