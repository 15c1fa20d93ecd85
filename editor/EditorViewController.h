#pragma once

#include "editor/EditorSubjectIdentifier.h"
#include "editor/EditorViewCommitMessage.h"
#include "editor/EditorViewFile.h"
#include "editor/EditorViewFilePositions.h"
#include "gitkit/GCCommit.h"
#include "model/DoughChanges.h"
#include "model/FileDeltaHunk.h"
#include "toolkit/BoundObserver.h"
#include "toolkit/CanPresentError.h"
#include "usage/EventAffordance.h"
#include "usage/TrackedCallSite.h"
#include "usage/UserAction.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

class EditorFileActions;
class EditorFileDetailsViewController;
class EditorFileOverviewViewController;
class EditorMetadataViewController;
class EditorStatusViewController;
class EditorSubject;
class MainThreadScheduler;
class QKeyEvent;
class QLabel;
class QMenu;
class QSplitter;
class UndoManager;
class ValidatableObject;
class VirtualizedRepository;

/// The commit editor: the right-hand pane of a repository window. It shows what its subject identifier names
/// (set from the timeline's selection by whoever holds both) through its child panes: the status strip with the
/// subject's action bar, the message pane, the file overview and the file details. When there is nothing to show,
/// one centred label takes the place of the panes.
///
/// The subject is never kept: every refresh, validation and action makes it again from the identifier, so it
/// always reflects the repository as it is.
class EditorViewController : public QWidget, public CanPresentError {
    Q_OBJECT
public:
    using ViewCommitMessage = EditorViewCommitMessage;
    using ViewFile = EditorViewFile;

    /// Posted when the message typed for the next commit changes; the object is the editor.
    /// Marks the action bar's default button, which Ctrl+Return clicks.
    static constexpr const char* defaultButtonProperty = "editorDefaultButton";

    explicit EditorViewController(QWidget* parent = nullptr);
    ~EditorViewController() override;

    // Input ------------------------------------------------------------------------------------------------------

    const std::shared_ptr<VirtualizedRepository>& repository() const { return m_repository; }
    /// Set once by the window: hands the repository to the panes and starts following its changes.
    void setRepository(std::shared_ptr<VirtualizedRepository> repository);

    const std::optional<EditorSubjectIdentifier>& subjectIdentifier() const { return m_subjectIdentifier; }
    /// A different value first applies a pending message edit to the old subject, then shows the new one; an
    /// equal value does nothing at all.
    void setSubjectIdentifier(std::optional<EditorSubjectIdentifier> subjectIdentifier);

    // What the subjects read and write --------------------------------------------------------------------------

    const std::optional<ViewCommitMessage>& editedSubjectCommitMessage() const { return m_editedSubjectCommitMessage; }
    void setEditedSubjectCommitMessage(std::optional<ViewCommitMessage> message) { m_editedSubjectCommitMessage = std::move(message); }
    const ViewCommitMessage& editedDoughMessage() const { return m_editedDoughMessage; }
    /// Keeps what was typed for the next commit, to be announced later; shows nothing.
    void storeEditedDoughMessage(ViewCommitMessage message);
    /// Replaces the message typed for the next commit, shows and announces it; with an undo manager, the old
    /// message comes back on undo.
    void setEditedDoughMessage(ViewCommitMessage message, const std::shared_ptr<UndoManager>& undoManager = nullptr);
    bool editedDoughMessageHasUnpostedChanges() const { return m_editedDoughMessageHasUnpostedChanges; }
    bool shouldAmendTipCommit() const { return m_shouldAmendTipCommit; }
    /// Switches whether committing amends the tip. Switching on with nothing typed takes the tip's message;
    /// switching off while that message stands untouched clears it. With an undo manager the switch can be undone.
    void setShouldAmendTipCommit(bool amend, const std::shared_ptr<UndoManager>& undoManager = nullptr);
    /// What the next commit is called when nothing was typed: the tip's message while amending, else "Untitled commit".
    ViewCommitMessage doughFallbackMessage() const;
    /// The message of the branch's newest commit as the current history shows it; nothing on an unborn branch or
    /// when it cannot be read.
    std::optional<ViewCommitMessage> tipCommitMessage() const;

    // Display ----------------------------------------------------------------------------------------------------

    /// Makes the subject again and fills every pane from it.
    void updateSubjectDisplay();
    /// The text of the centred label, or nothing while the panes show.
    std::optional<QString> emptyMessage() const;
    /// Puts the caret in the message pane's title field.
    void focusTitleField();

    EditorMetadataViewController* metadataViewController() const { return m_metadataViewController; }
    EditorFileOverviewViewController* fileOverviewViewController() const { return m_fileOverviewViewController; }
    EditorFileDetailsViewController* fileDetailsViewController() const { return m_fileDetailsViewController; }
    EditorStatusViewController* statusViewController() const { return m_statusViewController; }

    // The file list ----------------------------------------------------------------------------------------------

    /// The file list of the current subject and its changes as they are now: the one shown when it still matches
    /// them, the one being built on a worker for them once it arrives (waited for), else built now. Empty when
    /// building failed; a failure stays until the next refresh.
    const std::vector<ViewFile>& currentFiles();
    /// Builds the file list of the current subject from three diffs and the stage's conflicts. Throws.
    std::vector<ViewFile> viewFiles();
    /// How many file lists this editor built, here or on a worker: a refresh whose subject and changes (the
    /// working directory's snapshot, the stage and the base commit) are those of the list it has keeps that list.
    int fileListBuildCount() const { return m_fileListBuildCount; }
    /// From how many entries of the working directory's snapshot on the list of its changes is built on a worker
    /// thread, the list shown staying until it arrives; smaller ones are built at once, as they take little time.
    static constexpr std::size_t defaultBackgroundFileListEntryCount = 20'000;
    void setBackgroundFileListEntryCount(std::size_t count) { m_backgroundFileListEntryCount = count; }
    /// Whether a file list is being built on a worker for the editor.
    bool isBuildingFileList() const { return m_fileListBuild != nullptr; }
    /// How many file lists of any editor are being built on workers; one whose editor is gone still ends.
    static int runningFileListBuilds();
    /// The entry of `currentFiles` at the path (compared as bytes), or nothing.
    std::optional<ViewFile> viewFileForPath(const QByteArray& path);
    /// `viewFileForPath` of each path that has an entry, in the order given.
    std::vector<ViewFile> viewFilesForPaths(const std::vector<QByteArray>& paths);
    /// Those of the paths' files whose change from HEAD to the working directory is a rename, as the files now are;
    /// none, without waiting for a look or a build under way, when the list on show has each of them and none is.
    std::vector<ViewFile> renamedFilesForPaths(const std::vector<QByteArray>& paths);
    /// The location of a repository-relative path in the working directory.
    QUrl fileURLForPath(const QByteArray& path) const;

    /// The paths whose file is not listed or has nothing staged, in order.
    std::vector<QByteArray> pathsWithoutStagedChanges(const std::vector<QByteArray>& paths);
    /// The paths whose file is not listed or is staged as a whole, in order.
    std::vector<QByteArray> pathsFullyStaged(const std::vector<QByteArray>& paths);
    /// The paths that are folders in the working directory; a symbolic link is never followed, so a link to a
    /// folder is not one.
    std::set<QByteArray> existingDirectoryPaths(const std::set<QByteArray>& paths) const;
    /// The paths that exist in the working directory; a dangling symbolic link exists.
    std::set<QByteArray> existingFilePaths(const std::set<QByteArray>& paths) const;

    // Staging and discarding (EditorStaging.cpp) ----------------------------------------------------------------

    /// Stages whole files as one undoable step: existing files are added, missing ones removed from the stage,
    /// folders added as submodules.
    void stagePaths(const std::set<QByteArray>& paths);
    /// Puts HEAD's version of the files back into the stage, as one undoable step.
    void unstagePaths(const std::vector<QByteArray>& paths);
    /// Stages or unstages the changed lines among `lines` that are not in that state yet, as one tracked, undoable
    /// action; nothing at all happens when there are none.
    void setLinesStaged(const QByteArray& path, const std::vector<FileDeltaHunk::Line>& lines, bool staged);
    /// Asks, then throws away the unstaged changes of the files; submodules refuse the whole request.
    void discardFilesStageToWorkdirChangesWithConfirmation(const std::vector<QByteArray>& paths);
    /// Throws away the unstaged changes of the files; a file HEAD does not have is deleted (never a folder).
    void discardFilesStageToWorkdirChanges(const std::vector<QByteArray>& paths);
    /// Throws away the unstaged changes among the lines, after asking when `ask` is set.
    void discardLinesStageToWorkdirChangesWithConfirmation(const QByteArray& path, const std::vector<FileDeltaHunk::Line>& lines,
                                                           bool ask);
    void discardLinesStageToWorkdirChanges(const QByteArray& path, const std::vector<FileDeltaHunk::Line>& lines);

    /// What the panes ask for, by file URL; URLs outside the working directory are dropped.
    void setFilesStaged(const QList<QUrl>& urls, bool staged);
    void discardStageToWorkdirChangesInFiles(const QList<QUrl>& urls);
    void setLinesStaged(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool staged);
    void discardStageToWorkdirChangesInLines(const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool ask);

    // Messages ---------------------------------------------------------------------------------------------------

    /// Lets a pending message edit of the current subject take effect.
    void postEditedMessage();
    /// Announces the message typed for the next commit, as it would be committed.
    void postDoughMessageDidChange();

    // Actions ----------------------------------------------------------------------------------------------------

    /// The commands on files: open, diff, reveal, copy paths, discard (EditorFileActions.h).
    EditorFileActions& fileActions() const { return *m_fileActions; }
    /// A new menu of the file commands for a list of files or a file's header, owned by `parent`.
    QMenu* fileActionMenu(QWidget* parent);

    /// Whether an action of the editor should be enabled now: the editor's own answer, else the subject's, else no.
    bool validateUserInterfaceItem(const ValidatableObject& item);
    /// Runs an action that a control sent, when it is enabled.
    void performAction(const QByteArray& action);
    /// Installs the command behind an action; the commit, edit and staging commands are installed this way.
    void setActionHandler(const QByteArray& action, std::function<void()> handler);
    /// Runs one tracked user action of the editor; a failure rebuilds the panes and is shown as
    /// "Couldn't perform action.".
    void runEditorUserAction(Usage::UserAction::Type type, const Usage::UserAction::OptionalDetails& details,
                             std::optional<EventAffordance> affordance, const std::function<void()>& body);
    /// Sends a command of the window ("stageAllChanges:", "discardAllChanges:") to whoever answers it; set by
    /// whoever puts the editor into the window.
    std::function<void(const QByteArray& command)> onSendAction;
    /// The same for one of the editor's tracked call sites: its type, details and count, and, for a site that takes
    /// it first, the affordance read before a confirmation.
    void runEditorUserAction(Usage::TrackedCallSite site, std::optional<qint64> count, const std::function<void()>& body,
                             std::optional<EventAffordance> affordanceTakenFirst = std::nullopt);
    /// Runs the body as the repository's one undoable user action, named after the call site with the count.
    void runRepositoryAction(Usage::TrackedCallSite site, std::optional<qint64> count, const std::function<void()>& body);
    /// The editor's own key: Ctrl+Return applies a typed message of a commit that is not being edited.
    bool handleKeyEquivalent(const QKeyEvent& event);

    // Commit, amend and edit marks -------------------------------------------------------------------------------

    /// Commits the stage with the typed message, or amends the tip with it while amending is on; then empties the
    /// typed message (an undoable step, also when committing failed).
    void commitDough();
    void toggleShouldAmendTipCommit();
    /// Makes the next rewrite pause at the shown commit for editing, or stop doing so.
    void markForEditing();
    void unmarkForEditing();
    void setSubjectMarkedForEditing(bool marked);
    /// Builds the message of the next commit and hands it to `commitStage` or `amendHeadWithStage`.
    void writeDoughCommit(void (VirtualizedRepository::*operation)(const QString& message));

    // Finishing a paused rewrite ---------------------------------------------------------------------------------

    /// Makes the stage the content of the commit being edited again; undoable.
    void revertStageToInitialState();
    /// Continues the paused rewrite with the stage as the edited commit, asking first when nothing is staged but
    /// the working directory has changes.
    void applyEdit();
    /// Continues the rewrite stopped on a conflict with the stage as the resolution.
    void applyConflictResolution();
    /// After confirmation, puts the working directory and stage back to the conflict as it first stood.
    void revertDoughToInitialState();

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    /// The HEAD version of a rename's source, for one line operation.
    struct MovedFileSource {
        QByteArray path;
        std::optional<ViewFile> viewFile;
        QByteArray contents;
        GCFileMode mode = GCFileMode::blob;
    };
    /// The paths whose file is not listed or has that stage status, in order.
    std::vector<QByteArray> pathsUnlistedOrStaged(const std::vector<QByteArray>& paths,
                                                  EditorViewFile::StageStatus::Case stageCase);
    /// Registers the undo step that puts the current stage back, then runs the change.
    void performFileStageChange(const std::function<void()>& change);
    void performStageChange(const std::set<int>& oldNumbers, const std::set<int>& newNumbers, const QByteArray& path,
                            bool staged);
    void applyStageChange(const std::set<int>& oldNumbers, const std::set<int>& newNumbers, const QByteArray& path,
                          bool staged);
    std::optional<MovedFileSource> movedFileSource(const QByteArray& path);
    std::optional<GCCommit> translatedMovedFileSource(const QByteArray& path, const std::optional<MovedFileSource>& source);
    /// The stage's entry of the old name when the path's unstaged change is a rename from it: what the path's
    /// unstaged lines are numbered against. Nothing when the stage has the path itself or no rename was found.
    std::optional<GCIndexFile> stagedRenameSource(const QByteArray& path);
    /// Repository-relative paths of the URLs inside the working directory, in order.
    std::vector<QByteArray> pathsForURLs(const QList<QUrl>& urls) const;
    /// Whether the current subject exists and lets its changes be edited.
    bool subjectChangesAreEditable();

    /// Connects the commit, amend, edit-mark and rewrite-finishing actions to their commands.
    void installCommitActions();
    /// The subject as the repository is now, or null.
    std::unique_ptr<EditorSubject> currentSubject();
    /// Registers one of the editor's own undo steps; it gets the editor and the undo manager when it runs.
    void registerUndo(const std::shared_ptr<UndoManager>& undoManager,
                      std::function<void(EditorViewController& editor, const std::shared_ptr<UndoManager>& undoManager)> step);
    /// The document's undo manager, which every step of this window goes to.
    std::shared_ptr<UndoManager> undoManager() const;
    void setupObservers();
    void showEmptyMessage(const QString& message);
    void showPanes();
    /// Clicks the enabled default button of the current action bar.
    bool performDefaultButton();

    std::shared_ptr<VirtualizedRepository> m_repository;
    std::optional<EditorSubjectIdentifier> m_subjectIdentifier;
    std::optional<ViewCommitMessage> m_editedSubjectCommitMessage;
    ViewCommitMessage m_editedDoughMessage;
    bool m_editedDoughMessageHasUnpostedChanges = false;
    bool m_shouldAmendTipCommit = false;
    /// What a file list is built from: lists of equal keys are equal. The working directory's own snapshot is
    /// named by its generation, since a look may bring the index of the last one up to date in place.
    struct FileListKey {
        std::optional<EditorSubjectIdentifier> subject;
        bool lookingAhead = false;
        std::optional<GCCommit> baseCommit;
        std::optional<GCIndex> stage;
        std::optional<GCIndex> workingDirectory;
        std::optional<std::uint64_t> workingDirectoryGeneration;
        /// How many requests to stage or unstage files the editor had made when the stage was read. Not compared:
        /// it says when the list was read, not what from.
        std::uint64_t includedStageRequests = 0;
        /// A stage read again from an unchanged file is the same stage.
        friend bool operator==(const FileListKey& a, const FileListKey& b)
        {
            return a.subject == b.subject && a.lookingAhead == b.lookingAhead && a.baseCommit == b.baseCommit
                && a.workingDirectory == b.workingDirectory && a.workingDirectoryGeneration == b.workingDirectoryGeneration
                && a.stage.has_value() == b.stage.has_value() && (!a.stage || a.stage->hasSameEntries(*b.stage));
        }
    };
    /// The key of the current subject and the changes its list is built from (none: nothing to list).
    struct FileListSource {
        FileListKey key;
        std::optional<DoughChanges> changes;
    };
    /// A built list, with the position of each path in it, which the panes share.
    struct BuiltFileList {
        std::shared_ptr<const std::vector<ViewFile>> files;
        std::shared_ptr<const EditorViewFiles::PositionsByPath> positions;
        // For the panes, when built on a worker after another list was shown.
        std::shared_ptr<const EditorViewFiles::SameAsBefore> sameAsBefore;
    };
    /// The files shared, let go of in slices on the scheduler's later turns once no one holds them.
    static BuiltFileList indexedByPath(std::vector<ViewFile> files, std::shared_ptr<MainThreadScheduler> scheduler);
    struct FileList {
        FileListKey key;
        std::variant<BuiltFileList, std::exception_ptr> value;
        /// A failure that arrived from a worker and has not been shown yet; shown once, then tried again.
        bool unshownFailure = false;
    };
    /// What a build on a worker shares with it; the worker keeps it after the editor is gone.
    struct FileListBuild;
    /// Throws when the subject's changes cannot be read.
    FileListSource currentFileListSource();
    /// The list of the current subject and changes: kept, waited for or built now.
    const FileList& currentFileList();
    /// Makes the list of the source unless it is kept or being built: on a worker for a large working directory,
    /// else now.
    void requestFileList(FileListSource source, bool inBackground);
    void storeFileList(FileListKey key, std::variant<BuiltFileList, std::exception_ptr> value);
    bool buildsInBackground(const FileListSource& source) const;
    void startFileListBuild(FileListSource source);
    void fileListBuildDidEnd(const std::shared_ptr<FileListBuild>& build);
    /// Waits for the build on the worker and keeps what it found.
    void takeFileListBuild();

    /// The file list of the current subject, or why it could not be built.
    std::optional<FileList> m_fileList;
    /// The list the panes show.
    std::shared_ptr<const std::vector<ViewFile>> m_shownFiles;
    std::shared_ptr<FileListBuild> m_fileListBuild;
    FileListKey m_fileListBuildKey;
    /// The working directory as last read, standing in while it is read again.
    std::optional<GCIndex> m_lastWorkingDirectory;
    int m_fileListBuildCount = 0;
    /// How many requests to stage or unstage whole files the editor has made: the file overview shows each until a
    /// list read after it comes.
    std::uint64_t m_stageRequestCount = 0;
    /// The live repository's count of the program's own changes right after the last of those requests: once it
    /// moves, something else changed (an undo, say), and what was asked for may no longer hold.
    std::optional<std::uint64_t> m_toldChangeCountAfterRequests;
    std::size_t m_backgroundFileListEntryCount = defaultBackgroundFileListEntryCount;
    bool m_didSetupObservers = false;
    /// How many of the editor's tracked actions are running; a message edit is not written in the middle of one.
    int m_runningUserActions = 0;
    /// A handle on the editor that its undo steps and its file list's worker hold weakly, so both lapse with it.
    std::shared_ptr<QPointer<EditorViewController>> m_selfHandle;
    BoundObservers m_observers;
    std::map<QByteArray, std::function<void()>> m_actionHandlers;
    std::unique_ptr<EditorFileActions> m_fileActions;

    QLabel* m_emptyMessageField = nullptr;
    QWidget* m_panes = nullptr;
    EditorStatusViewController* m_statusViewController = nullptr;
    EditorMetadataViewController* m_metadataViewController = nullptr;
    EditorFileOverviewViewController* m_fileOverviewViewController = nullptr;
    EditorFileDetailsViewController* m_fileDetailsViewController = nullptr;
};
