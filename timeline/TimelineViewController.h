#pragma once

#include "history/VirtualHistory.h"
#include "runtime/MainThreadScheduler.h"
#include "runtime/NotificationCenter.h"
#include "timeline/TailJunctionReader.h"
#include "timeline/TimelineRowModel.h"
#include "timeline/TimelineTableModel.h"
#include "toolkit/BoundObserver.h"
#include "usage/UserAction.h"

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

class QLabel;
class QVariantAnimation;
class TimelineCellDelegate;
class TimelineSelectionModel;
class TimelineTableView;
class VirtualizedRepository;

/// The list of the current branch's commits as the repository's virtual history projects them: the
/// working-directory row on top, one row per commit, newest first, the merged-in commits of opened merges and the
/// junction with the central branch. Rebuilds its rows on every change of the repository and brings the table up to
/// date by insertions, removals and moves; keeps the selection across refreshes and announces every change of it.
///
/// A self-contained pane: a repository window hosts it in its timeline area, hands it the repository, calls
/// `setup`, and connects `selectionDidChange` to whatever shows the selected commits.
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

    /// Posted by the commit editor when the working directory's message changes.
    static inline const QString editorDoughMessageDidChangeNotification = QStringLiteral("editorDoughMessageDidChange");
    /// User information: the repository model the message belongs to, as `QVariant::fromValue(ObjectIdentity)`.
    static inline const QString doughMessageRepositoryKey = QStringLiteral("repository");
    /// User information: the message as one text.
    static inline const QString doughMessageMessageKey = QStringLiteral("message");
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
    /// Gives the table the keyboard focus; false when the timeline is not in a window.
    bool becomeFirstResponder();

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

signals:
    /// The selection changed, by the user or by a refresh (never announced twice for one change). The repository
    /// window turns it into the editor's subject: none, the working directory, or these commits.
    void selectionDidChange(const TimelineViewController::Selection& selection);

private:
    std::shared_ptr<const TimelineRowModel> rebuildCaches(bool keepCachedCommitFlags);
    void rebuildJunctionCounts(const TimelineRowModel& rows);
    void applyRowChanges(const std::shared_ptr<const TimelineRowModel>& rows, std::chrono::milliseconds duration);
    std::optional<std::chrono::milliseconds> refreshAnimationDuration() const;
    void keepCommitFlagsForNextRefresh(const Notification& notification);
    void doughMessageDidChange(const Notification& notification);
    void fadeEditedMarks();
    void applyJunctionRowHeight();
    void announceSelectionIfChanged();

    Services m_services;
    std::weak_ptr<VirtualizedRepository> m_repository;
    QSet<QUuid> m_openMergeCommits;
    bool m_isPerformingTimelineUserAction = false;
    bool m_lastRefreshWasPaused = false;
    std::optional<std::map<QUuid, VirtualHistory::CommitFlags>> m_nextRefreshCachedCommitFlags;
    bool m_didSetup = false;
    std::optional<int> m_parentBranchMissingCommitCount;
    QString m_cachedDoughMessage;
    QString m_cachedAuthorName;
    TailJunctionReader m_tailJunctionReader;
    TimelineRowModel::JunctionReader m_readJunction;
    std::function<bool(const VirtualizedRepository&)> m_isRewritePaused;

    // The pending fade: a number that a newer refresh replaces, so that a timer of an older one does nothing.
    std::optional<quint64> m_pendingFade;
    quint64 m_fadeGeneration = 0;
    QVariantAnimation* m_fadeAnimation = nullptr;

    bool m_isRefreshing = false;
    // The table has shown rows: the first refresh has nothing to animate from.
    bool m_didShowRows = false;
    Selection m_announcedSelection;

    TimelineTableModel* m_tableModel = nullptr;
    TimelineSelectionModel* m_selectionModel = nullptr;
    TimelineCellDelegate* m_cellDelegate = nullptr;
    TimelineTableView* m_tableView = nullptr;
    QLabel* m_noCommitLabel = nullptr;
    BoundObservers m_observers;
};

Q_DECLARE_METATYPE(TimelineViewController::Selection)
