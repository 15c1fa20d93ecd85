#pragma once

#include "history/VirtualHistory.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "timeline/MissingCommitListController.h"
#include "timeline/TableViewRowPasteboardTypeHandler.h"
#include "timeline/TailJunctionReader.h"
#include "timeline/TimelineDragAndDrop.h"
#include "timeline/TimelineRowModel.h"
#include "timeline/TimelineTableModel.h"
#include "toolkit/BoundObserver.h"
#include "usage/TrackedCallSite.h"

#include <QByteArray>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

class QKeyEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QMimeData;
class QMouseEvent;
class QVariantAnimation;
class TimelineCellDelegate;
class TimelineRowAnimation;
class TimelineSelectionModel;
class TimelineTableView;
class UndoManager;
class VirtualizedRepository;

/// The list of the current branch's commits as the repository's virtual history projects them: the
/// working-directory row on top, one row per commit, newest first, the merged-in commits of opened merges and the
/// junction with the central branch. Rebuilds its rows on every change of the repository and brings the table up to
/// date by insertions, removals and moves; keeps the selection across refreshes and announces every change of it.
///
/// A self-contained pane: a repository window hosts it in its timeline area, hands it the repository, calls
/// `setup`, and connects `selectionDidChange` to whatever shows the selected commits.
///
/// Turns keys, menu commands and its context menu into history edits of the branch: each one tracked user action
/// that runs through the repository's action wrapper as one undo step, which also restores the selection.
class TimelineViewController : public QWidget {
    Q_OBJECT
public:
    using RowID = TimelineRowModel::RowID;
    using ViewCommit = TimelineRowModel::ViewCommit;
    using DoughInfo = TimelineRowModel::DoughInfo;
    using RowSearch = TimelineRowModel::RowSearch;

    /// What the timeline's selection names: commits (by lineage identifier, in row order), nothing, or the working
    /// directory.
    struct Selection {
        struct Commits {
            std::vector<QUuid> lineageIDs;
            friend bool operator==(const Commits&, const Commits&) = default;
        };
        struct None {
            friend bool operator==(const None&, const None&) = default;
        };
        struct Dough {
            friend bool operator==(const Dough&, const Dough&) = default;
        };
        std::variant<Commits, None, Dough> value = None{};

        static Selection commits(std::vector<QUuid> lineageIDs) { return {Commits{std::move(lineageIDs)}}; }
        static Selection none() { return {None{}}; }
        static Selection dough() { return {Dough{}}; }
        bool isNone() const { return std::holds_alternative<None>(value); }

        friend bool operator==(const Selection&, const Selection&) = default;
    };

    /// What the timeline needs besides its repository.
    struct Services {
        std::shared_ptr<NotificationCenter> notificationCenter;
        /// Runs the delayed fade of the "Was edited" marks.
        std::shared_ptr<MainThreadScheduler> scheduler;
    };

    /// The live repository's working directory or stage changed (object: the live repository).
    static inline const QString liveRepositoryWorkingDirectoryDidChangeNotification =
        QStringLiteral("GCLiveRepositoryWorkingDirectoryDidChangeNotification");

    static constexpr std::chrono::milliseconds defaultAnimationDuration{290};
    static constexpr std::chrono::milliseconds keyboardAnimationDuration{120};
    static constexpr std::chrono::milliseconds editedMarksFadeDelay{1700};
    static constexpr std::chrono::milliseconds editedMarksFadeDuration{230};
    /// Larger changes are shown at once: animating thousands of rows shows nothing and costs a step per row.
    static constexpr std::size_t maximumAnimatedSteps = 500;

    explicit TimelineViewController(Services services, QWidget* parent = nullptr);
    ~TimelineViewController() override;

    /// The repository model, held weakly; set before `setup`.
    void setRepository(std::weak_ptr<VirtualizedRepository> repository) { m_repository = std::move(repository); }
    std::shared_ptr<VirtualizedRepository> repository() const { return m_repository.lock(); }
    /// How the junction with the central branch is read; by default from the history's unreplaced commits.
    void setJunctionReader(TimelineRowModel::JunctionReader reader) { m_readJunction = std::move(reader); }

    /// How the timeline tells that a rewrite is paused; the repository model's paused rewrite by default.
    void setPausedRewriteReader(std::function<bool(const VirtualizedRepository&)> reader)
    {
        m_isRewritePaused = std::move(reader);
    }

    /// Observes the repository, shows the rows without animation and selects the working-directory row. Once.
    void setup();
    /// Rebuilds the rows and brings the table up to date, keeping the selection.
    void refresh(bool animated);

    Selection selection() const;
    /// Replaces the table's selection; lineage identifiers without a row select nothing.
    void setSelection(const Selection& selection);
    /// Opens or closes the merges' lists of merged-in commits.
    void setMergeCommitsOpen(const std::vector<QUuid>& lineageIDs, bool open);
    /// Runs a timeline edit as a tracked user action; an error reloads the rows and is shown, and goes no further.
    void runUserAction(Usage::UserAction::Type type, const Usage::UserAction::OptionalDetails& details,
                       const std::function<void()>& action);
    /// The same for one of the timeline's tracked call sites, with the count of commits or rows it acts on.
    void runUserAction(Usage::TrackedCallSite site, qint64 count, const std::function<void()>& action);
    /// Has the repository read the rest of a history it is still reading, so that an edit, or a row at the end of
    /// what was read, is seen as in the whole history; a failure is shown and answers false.
    bool readWholeHistory();
    /// The same when the row is the last one shown while the rest is still being read.
    void readWholeHistoryWhenReaching(int row);
    /// Gives the table the keyboard focus; false when the timeline is not in a window.
    bool becomeFirstResponder();

    // Commands ----------------------------------------------------------------------------------------------------

    static inline const QByteArray copyCommand = "copy:";
    static inline const QByteArray copyCommitPreviewCommand = "copyCommitPreview:";
    static inline const QByteArray moveUpCommand = "moveSelectedCommitsUp:";
    static inline const QByteArray moveDownCommand = "moveSelectedCommitsDown:";
    static inline const QByteArray deleteKeepingChangesCommand = "deleteTargetCommitsKeepingChanges:";
    static inline const QByteArray deleteDiscardingChangesCommand = "deleteTargetCommitsAndDiscardChanges:";
    static inline const QByteArray fixupCommand = "fixupTargetCommitsWithParent:";
    static inline const QByteArray toggleEditingCommand = "toggleTargetCommitsForEditing:";
    static inline const QByteArray rewordTargetCommand = "rewordTargetCommit:";
    /// Answered by the repository view: starts rewording the selected commit in the editor.
    static inline const QByteArray rewordSelectedCommand = "rewordSelectedCommit:";
    /// Answered by the repository view: pulls the central branch and rebases the current branch onto it.
    static inline const QByteArray pullParentBranchAndRebaseCommand = "pullParentBranchAndRebase:";
    /// The identifier of the main menu's item whose submenu holds the commit commands.
    static inline const QString commitMenuIdentifier = QStringLiteral("commit");

    /// The commands the timeline answers itself.
    static const std::vector<QByteArray>& commands();
    bool respondsToCommand(const QByteArray& command) const;
    /// Whether the command applies now, to the rows it would act on (the one rule for menus, keys and the context
    /// menu).
    bool validateUserInterfaceItem(const QByteArray& command) const;
    /// Runs the command when it applies now; answers whether it ran.
    bool performCommand(const QByteArray& command);

    void copy();
    void copyCommitPreview();
    /// A commit in one line: its summary in quotation marks and its short SHA-1, or the summary alone without
    /// metadata.
    static QString commitPreview(const AnyCommit& commit);
    void moveSelectedCommitsUp();
    void moveSelectedCommitsDown();
    void deleteTargetCommitsKeepingChanges();
    void deleteTargetCommitsAndDiscardChanges();
    void fixupTargetCommitsWithParent();
    void toggleTargetCommitsForEditing();
    void rewordTargetCommit();
    /// Selects and scrolls to the commit where the paused rewrite waits, then asks for the editor's focus.
    void revealPausingCommit();
    /// Left and Right Arrow close and open the selected merges; answers whether the key was handled.
    bool keyDown(QKeyEvent* event);

    /// Runs the body between two registrations of the selection's undo handler, so that undoing the step selects
    /// again what was selected before it and redoing selects what was selected after it. Rethrows.
    void withViewStateUndo(const std::function<void()>& body);
    /// Runs a history edit as one undoable user action named `undoName`, with the selection's undo around it.
    void performHistoryEdit(const QString& undoName, const std::function<void(VirtualizedRepository&)>& edit);
    /// Runs a history edit of `count` commits as the call site's tracked user action, under the site's undo name.
    void runHistoryEdit(Usage::TrackedCallSite site, std::size_t count,
                        const std::function<void(VirtualizedRepository&)>& edit, const std::function<void()>& after = {});

    /// The view-commit indices of the rows, in row order; rows without one skipped.
    std::vector<std::size_t> viewCommitIndices(const std::vector<int>& rows) const;
    /// The rows that have a commit, in order.
    std::vector<int> rowsWithCommits(const std::vector<int>& rows) const;
    static std::vector<VirtualHistory::CommitInsertion> commitInsertionsPausingForEditing(
        const std::vector<VirtualHistory::CommitInsertion>& insertions);
    /// The selected rows, ascending.
    std::vector<int> selectedRows() const;
    /// The rows a command acts on: the context-clicked row alone when it lies outside the selection, else the
    /// selected rows.
    std::vector<int> targetedRows() const;

    // The context menu ----------------------------------------------------------------------------------------

    /// The table's context menu, rebuilt each time it opens.
    QMenu* contextMenu() const { return m_contextMenu; }
    /// Rebuilds the menu from the main menu's commit commands for the targeted rows.
    void menuNeedsUpdate(QMenu* menu);
    /// The row of the context click whose menu is open; -1 otherwise.
    int clickedRow() const { return m_clickedRow; }
    /// Sets the context-clicked row and rebuilds the menu for it, as a context click does before the menu shows.
    void prepareContextMenu(int clickedRow);
    /// Forgets the context-clicked row, as the menu's closing does.
    void contextMenuDidClose() { m_clickedRow = -1; }

    // The missing-commit list ---------------------------------------------------------------------------------

    /// Opens the popover listing the central branch's commits that the branch lacks, beside the junction row's
    /// missing information (in the table viewport's coordinates).
    void showMissingCommits(const QRect& missingInfoRect);
    MissingCommitListController* missingCommitList() const { return m_missingCommitList; }

    /// The application's action dispatch: sends a command to the window's first target that answers it and
    /// answers whether it ran. Set by whoever hosts the timeline; without it commands sent go nowhere.
    std::function<bool(const QByteArray& command)> sendAction;
    /// Asks the host to move the keyboard focus to the commit editor.
    std::function<void()> onFocusEditor;

    // Drag and drop -------------------------------------------------------------------------------------------

    using DropPosition = TimelineDragAndDrop::Position;
    /// The type dragged rows travel under, named after this class, made on first use.
    const TableViewRowPasteboardTypeHandler& pasteboardTypeHandler() const;
    /// Whether the row can be dragged: a commit row of the branch (not the working directory, the junction or a
    /// merged-in commit).
    bool canDragRow(int row) const;
    /// The drag's content for those of the rows that can be dragged; null when none can.
    QMimeData* mimeDataForDraggedRows(const std::vector<int>& rows) const;
    /// The row numbers the drag carries, in item order; none when it carries no items or an item has no row number.
    std::optional<std::vector<int>> draggedRows(const QMimeData* mimeData) const;
    /// The drag as the timeline reads it at one callback: its rows, whether it began in this timeline's table, and
    /// whether Ctrl is held.
    TimelineDragAndDrop::Drag readDrag(const QDropEvent& event) const;
    /// Where a drop proposed at `proposed` would land, or none when it is refused.
    std::optional<DropPosition> validateDrop(const QDropEvent& event, DropPosition proposed) const;
    /// Moves the dragged commits to the gap above `row`, or with Ctrl folds them into the commit there, as one
    /// tracked, undoable edit; answers false, changing nothing, when the drop is refused. A failed edit is shown and
    /// still counts as taken.
    bool acceptDrop(const QDropEvent& event, int row);
    /// Runs the edit of an accepted drop.
    void performDropEdit(const TimelineDragAndDrop::Edit& edit);

    // The rows as last built --------------------------------------------------------------------------------------

    const TimelineRowModel& rows() const { return m_tableModel->rows(); }
    std::optional<AnyCommit> commitForRow(int row) const { return rows().commitForRow(row); }
    std::optional<std::size_t> viewCommitIndexForRow(int row, RowSearch search) const
    {
        return rows().viewCommitIndexForRow(row, search);
    }
    std::optional<int> rowForViewCommitIndex(std::size_t index) const { return rows().rowForViewCommitIndex(index); }
    std::optional<ViewCommit> viewCommitForLineageID(const QUuid& lineageID) const
    {
        return rows().viewCommitForLineageID(lineageID);
    }
    bool isSeparatorHiddenForRow(int row) const { return rows().isSeparatorHiddenForRow(row); }
    DoughInfo currentDoughInfo() const;
    /// The rows the selection keeps of the proposed ones: commit rows, or else the working-directory row alone.
    std::vector<int> selectionIndexesForProposedSelection(const std::vector<int>& proposedRows) const;
    static int heightOfRow(const TimelineRowModel& rows, int row) { return TimelineTableModel::heightForRow(rows, row); }

    const QSet<QUuid>& openMergeCommits() const { return m_openMergeCommits; }
    bool isPerformingTimelineUserAction() const { return m_isPerformingTimelineUserAction; }
    const QString& cachedDoughMessage() const { return m_cachedDoughMessage; }
    const QString& cachedAuthorName() const { return m_cachedAuthorName; }
    std::optional<int> parentBranchMissingCommitCount() const { return m_parentBranchMissingCommitCount; }
    /// Whether a fade of the "Was edited" marks is scheduled.
    bool hasPendingEditedMarksFade() const { return m_pendingFade.has_value(); }

    TimelineTableView* tableView() const { return m_tableView; }
    QLabel* noCommitLabel() const { return m_noCommitLabel; }
    TimelineTableModel& tableModel() const { return *m_tableModel; }
    /// How the rows move to the places the last animated refresh gave them.
    const TimelineRowAnimation& rowAnimation() const { return *m_rowAnimation; }

signals:
    /// The selection changed, by the user or by a refresh (never announced twice for one change). The repository
    /// window turns it into the editor's subject: none, the working directory, or these commits.
    void selectionDidChange(const TimelineViewController::Selection& selection);

private:
    std::shared_ptr<const TimelineRowModel> rebuildCaches(bool keepCachedCommitFlags);
    void rebuildJunctionCounts(const TimelineRowModel& rows);
    void applyRowChanges(const TimelineRowModel& oldRows, const std::shared_ptr<const TimelineRowModel>& rows,
                         std::chrono::milliseconds duration);
    std::optional<std::chrono::milliseconds> refreshAnimationDuration() const;
    void keepCommitFlagsForNextRefresh(const Notification& notification);
    void doughMessageDidChange(const Notification& notification);
    void fadeEditedMarks();
    void applyJunctionRowHeight();
    void announceSelectionIfChanged();

    // Actions.
    struct ViewStateCells;
    void registerViewStateUndo(const std::shared_ptr<ViewStateCells>& cells);
    void restoreViewState(const std::shared_ptr<ViewStateCells>& cells);
    std::shared_ptr<UndoManager> undoManager() const;
    /// Lets the live repository deliver a pending change notice now, so that the rows follow a write at once.
    void bringRowsUpToDate();
    bool targetsComeFromSelection(const std::vector<int>& targeted) const;
    std::vector<AnyCommit> commitsAtIndices(const std::vector<std::size_t>& indices) const;
    void moveCommits(const std::vector<AnyCommit>& commits, const std::optional<AnyCommit>& newParent,
                     Usage::TrackedCallSite site);
    void selectCommits(const std::vector<QUuid>& lineageIDs);
    void putOnClipboard(const QStringList& lines);
    bool mousePress(QMouseEvent* event);
    bool mouseRelease(QMouseEvent* event);
    void showContextMenu(int row, const QPoint& globalPosition);

    Services m_services;
    std::weak_ptr<VirtualizedRepository> m_repository;
    QSet<QUuid> m_openMergeCommits;
    bool m_isPerformingTimelineUserAction = false;
    bool m_lastRefreshWasPaused = false;
    std::optional<std::map<QUuid, VirtualHistory::CommitFlags>> m_nextRefreshCachedCommitFlags;
    bool m_didSetup = false;
    std::optional<int> m_parentBranchMissingCommitCount;
    QString m_cachedDoughMessage;
    std::optional<int> m_lastKnownDoughChangeCount;
    QString m_cachedAuthorName;
    TailJunctionReader m_tailJunctionReader;
    TimelineRowModel::JunctionReader m_readJunction;
    std::function<bool(const VirtualizedRepository&)> m_isRewritePaused;

    // The pending fade: a number that a newer refresh replaces, so that a timer of an older one does nothing.
    std::optional<quint64> m_pendingFade;
    quint64 m_fadeGeneration = 0;
    QVariantAnimation* m_fadeAnimation = nullptr;
    TimelineRowAnimation* m_rowAnimation = nullptr;

    bool m_isRefreshing = false;
    // The table has shown rows: the first refresh has nothing to animate from.
    bool m_didShowRows = false;
    Selection m_announcedSelection;

    TimelineTableModel* m_tableModel = nullptr;
    TimelineSelectionModel* m_selectionModel = nullptr;
    TimelineCellDelegate* m_cellDelegate = nullptr;
    TimelineTableView* m_tableView = nullptr;
    QLabel* m_noCommitLabel = nullptr;
    QMenu* m_contextMenu = nullptr;
    int m_clickedRow = -1;
    QPointer<MissingCommitListController> m_missingCommitList;
    mutable std::optional<TableViewRowPasteboardTypeHandler> m_pasteboardTypeHandler;
    BoundObservers m_observers;
};

Q_DECLARE_METATYPE(TimelineViewController::Selection)
