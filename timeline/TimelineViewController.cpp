/*
 * Reads a repository into table rows and keeps them, the selection and the row animations in step
 * as the repository changes. Notifications, message edits and opened merges end in refresh, which
 * reads new rows, moves the table from the old ones to them, and puts the selection back by
 * lineage ID. Input travels the other way: the table's callbacks bring clicks, keys and drops
 * here, and a settled selection is announced to listeners when it differs from the last one
 * announced. setup must run once, with the repository already set, before the timeline shows
 * anything. A shared refreshing flag holds announcements back while rows and selection are briefly
 * out of step.
 */
#include "timeline/TimelineViewController.h"

#include "model/CommitMessage.h"
#include "repository/VirtualizedRepository.h"
#include "timeline/MissingCommitListController.h"
#include "timeline/TimelineCellDelegate.h"
#include "timeline/TimelineRowAnimation.h"
#include "timeline/TimelineSelectionModel.h"
#include "timeline/TimelineTableView.h"
#include "toolkit/AnimationContext.h"
#include "toolkit/CanPresentError.h"
#include "usage/EventAffordance.h"
#include "usage/TrackedAction.h"
#include "window/DoughMessageNotification.h"

#include <QApplication>
#include <QEasingCurve>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <unordered_map>

using namespace std::chrono_literals;

TimelineViewController::TimelineViewController(Services services, QWidget* parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_cachedDoughMessage(joinCommitMessage(QStringLiteral("Untitled commit"), std::nullopt))
    , m_readJunction([this](const VirtualizedRepository& repository, const VirtualHistory& history) {
        // The reader is looked up at the time of the call, so one assigned after construction is
        // the one used.
        return m_tailJunctionReader(repository, history);
    })
    , m_isRewritePaused([](const VirtualizedRepository& repository) { return repository.pendingRewrite().has_value(); })
{
    m_tableModel = new TimelineTableModel(this);
    m_tableView = new TimelineTableView(this);
    m_tableView->setObjectName(QStringLiteral("timelineTable"));
    m_tableView->setModel(m_tableModel);
    // Installed after setModel, because a Qt view makes itself a plain selection model whenever it
    // is given a model, and that would replace this one.
    m_selectionModel = new TimelineSelectionModel(
        m_tableModel,
        [this](const std::vector<int>& rows) {
            // During input the proposed rows are narrowed by the selection rules. A refresh that
            // restores the selection while no input is being handled gets exactly the rows it asks
            // for.
            return m_tableView->isHandlingInput() ? selectionIndexesForProposedSelection(rows) : rows;
        },
        this);
    m_tableView->setSelectionModel(m_selectionModel);
    m_cellDelegate = new TimelineCellDelegate(*m_tableModel, this);
    m_tableView->setItemDelegate(m_cellDelegate);
    m_rowAnimation = new TimelineRowAnimation(this);
    m_cellDelegate->setRowAnimation(m_rowAnimation);
    m_tableView->setRowAnimation(m_rowAnimation);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_tableView->setShowGrid(false);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setWordWrap(false);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // applyRowChanges subtracts the scroll bar's value from row tops as a distance in pixels;
    // scrolling by item would make that value a row number and misplace the animated rows.
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->horizontalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Rows are 52 points high but for the junction's; fixed sections keep a long history's layout free.
    QHeaderView* rowHeader = m_tableView->verticalHeader();
    rowHeader->hide();
    // A header clamps resizeSection to its minimum section size, which comes from the style unless
    // set; at 1 it cannot override the junction row's own height.
    rowHeader->setMinimumSectionSize(1);
    rowHeader->setDefaultSectionSize(TimelineTableModel::commitRowHeight);
    rowHeader->setSectionResizeMode(QHeaderView::Fixed);

    // In the middle of the table's empty area, below the working-directory row, not on the pane's bottom edge.
    m_noCommitLabel = new QLabel(QStringLiteral("No commits on this branch yet"), m_tableView->viewport());
    m_noCommitLabel->setAlignment(Qt::AlignCenter);
    m_noCommitLabel->setEnabled(false);
    // The label lies over the viewport, so mouse events have to pass through it to the table
    // beneath.
    m_noCommitLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_noCommitLabel->hide();
    auto* emptyLayout = new QVBoxLayout(m_tableView->viewport());
    emptyLayout->setContentsMargins(12, TimelineTableModel::commitRowHeight, 12, 0);
    emptyLayout->addWidget(m_noCommitLabel, 0, Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tableView, 1);

    m_fadeAnimation = new QVariantAnimation(this);
    m_fadeAnimation->setEasingCurve(QEasingCurve::InQuad);
    connect(m_fadeAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_tableModel->setEditedMarkOpacity(value.toReal()); });

    // A callback that answers false leaves the event to the table's own handling. The table calls
    // the release callback only for a press that was taken here.
    m_tableView->onMousePress = [this](QMouseEvent* event) { return mousePress(event); };
    m_tableView->onMouseRelease = [this](QMouseEvent* event) { return mouseRelease(event); };
    m_tableView->onKeyPress = [this](QKeyEvent* event) { return keyDown(event); };
    m_tableView->onContextMenu = [this](int row, const QPoint& globalPosition) { showContextMenu(row, globalPosition); };
    m_tableView->dropType = pasteboardTypeHandler().pasteboardType();
    m_tableView->onDragRows = [this](const std::vector<int>& rows) { return mimeDataForDraggedRows(rows); };
    m_tableView->onValidateDrop = [this](const QDropEvent& event, DropPosition proposed) { return validateDrop(event, proposed); };
    m_tableView->onAcceptDrop = [this](const QDropEvent& event, DropPosition position) { return acceptDrop(event, position.row); };

    connect(m_selectionModel, &TimelineSelectionModel::selectionDidSettle, this, [this] {
        if (m_isRefreshing)
            return;
        // The last row read so far is not the branch's last: the rows below come in before anything acts on it.
        if (const std::vector<int> selected = selectedRows(); !selected.empty())
            readWholeHistoryWhenReaching(selected.back());
        // Comes after the reading above, so listeners act on the longer history. If that reading
        // already led to an announcement, this call finds the same selection and stays silent.
        announceSelectionIfChanged();
    });
}

TimelineViewController::~TimelineViewController() = default;

// ---- Setup and notifications ----

void TimelineViewController::setup()
{
    // A second call would read the rows again and throw the user's selection back to row 0.
    if (m_didSetup)
        return;
    m_didSetup = true;
    // The controller holds the repository weakly, so its owner must have set it and still keep it
    // alive here; the observers below need it and its live repository.
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    Q_ASSERT(repository);
    const auto refreshWhileRepositoryExists = [](TimelineViewController& timeline, const Notification&) {
        if (timeline.repository())
            timeline.refresh(true);
    };
    const std::shared_ptr<NotificationCenter>& center = m_services.notificationCenter;
    // The observers are in place before the first refresh, so a change that comes between the two
    // is not missed. Editor messages are observed from any sender, because doughMessageDidChange
    // itself drops those that yield no message for this repository.
    m_observers = {
        BoundObserver(this, VirtualizedRepository::gitDataDidChangeNotification, repository.get(), {}, center,
                      refreshWhileRepositoryExists),
        BoundObserver(this, VirtualizedRepository::headChainDidGrowNotification, repository.get(), {}, center,
                      refreshWhileRepositoryExists),
        // The tags come after the first screen; their labels show once they are read.
        BoundObserver(this, VirtualizedRepository::tagsDidLoadNotification, repository.get(), {}, center,
                      refreshWhileRepositoryExists),
        BoundObserver(this, VirtualizedRepository::willWriteHistoryNotification, repository.get(), {}, center,
                      [](TimelineViewController& timeline, const Notification& notification) {
                          timeline.keepCommitFlagsForNextRefresh(notification);
                      }),
        BoundObserver(this, liveRepositoryWorkingDirectoryDidChangeNotification, &repository->liveRepository(), {},
                      center, refreshWhileRepositoryExists),
        BoundObserver(this, editorDoughMessageDidChangeNotification, BoundObserver::anyObject, {}, center,
                      [](TimelineViewController& timeline, const Notification& notification) {
                          timeline.doughMessageDidChange(notification);
                      }),
    };
    // The context menu's items are made each time it opens.
    m_contextMenu = new QMenu(m_tableView);
    m_contextMenu->setObjectName(QStringLiteral("timelineContextMenu"));
    refresh(false);
    // Row 0 exists only once the refresh has put rows into the table, so it is selected
    // afterwards.
    m_selectionModel->selectRows({0});
}

// Takes the commit flags by lineage ID just before history is written, so that the refresh after a
// paused rewrite can still show them. They last for one refresh, since rebuildCaches clears them
// whether it used them or not. A missing or foreign history, or a failure to read the flags,
// leaves none, and that refresh then keeps no marks.
void TimelineViewController::keepCommitFlagsForNextRefresh(const Notification& notification)
{
    m_nextRefreshCachedCommitFlags.reset();
    const QVariant history = notification.userInfo.value(QStringLiteral("history"));
    // A history cannot be made empty, so it is read in place rather than through qvariant_cast.
    if (history.metaType() != QMetaType::fromType<VirtualHistory>())
        return;
    try {
        // The metatype test above is what allows this cast: constData is an untyped pointer to
        // whatever the variant holds.
        m_nextRefreshCachedCommitFlags = static_cast<const VirtualHistory*>(history.constData())->commitFlagsByLineageID();
    } catch (...) {
        m_nextRefreshCachedCommitFlags.reset();
    }
}

void TimelineViewController::doughMessageDidChange(const Notification& notification)
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository)
        return;
    std::optional<QString> message = editorDoughMessage(notification, *repository);
    if (!message)
        return;
    // Stored before refreshing, because the refresh reads this cached text through
    // currentDoughInfo.
    m_cachedDoughMessage = std::move(*message);
    refresh(true);
}

// ---- Refresh ----

void TimelineViewController::refresh(bool animated)
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository)
        return;
    // The earlier value is put back at the end, so a refresh started inside another neither ends
    // the outer one's silence nor announces a half-restored selection.
    const bool wasRefreshing = std::exchange(m_isRefreshing, true);
    // A copy of the rows as shown now, since the table model gives them up below while the
    // animation still needs their old places.
    const std::shared_ptr<const TimelineRowModel> oldRows = std::make_shared<const TimelineRowModel>(rows());
    // Remembered as lineage IDs rather than row numbers, so it still fits after commits are
    // inserted, moved or removed.
    const Selection previousSelection = selection();

    const std::shared_ptr<UndoManager> undoManager = repository->liveRepository().undoManager();
    // Marks are kept only when a rewrite that was paused at the last refresh has ended, the change
    // is not an undo, and flags were saved beforehand. This must be worked out before
    // rebuildCaches, which overwrites the paused state and clears the flags.
    const bool keepCachedCommitFlags = m_lastRefreshWasPaused && !m_isRewritePaused(*repository)
        && !(undoManager && undoManager->isUndoing()) && m_nextRefreshCachedCommitFlags.has_value();
    const std::shared_ptr<const TimelineRowModel> newRows = rebuildCaches(keepCachedCommitFlags);
    m_noCommitLabel->setVisible(newRows->viewCommitCount() == 0);

    const std::optional<std::chrono::milliseconds> duration = animated ? refreshAnimationDuration() : std::nullopt;
    // Changes are animated only between two filled tables and after rows have been shown once, so
    // the first refresh simply puts its rows in place.
    if (duration && oldRows->rowCount() > 0 && newRows->rowCount() > 0 && m_didShowRows) {
        applyRowChanges(*oldRows, newRows, *duration);
    } else {
        // The animation refers to rows by number, and those numbers mean other commits after a
        // reset, so it stops first.
        m_rowAnimation->stop();
        m_tableModel->resetRows(newRows);
    }
    m_didShowRows = true;
    DoughInfo doughInfo = currentDoughInfo();
    // While the working directory is read again, the count last known stays rather than going blank for a moment.
    if (doughInfo.changesAreKnown)
        m_lastKnownDoughChangeCount = doughInfo.changeCount;
    else if (m_lastKnownDoughChangeCount && !doughInfo.isSwappedOut) {
        // With 3 changes last known and the count unknown now, the row goes on showing 3 as known.
        // A swapped-out state skips this and stays unknown.
        doughInfo.changeCount = *m_lastKnownDoughChangeCount;
        doughInfo.changesAreKnown = true;
    }
    m_tableModel->setDoughInfo(doughInfo);
    // Must follow the row change, because a reset lays out the sections again at the default
    // height, the junction's included.
    applyJunctionRowHeight();

    setSelection(previousSelection);
    // When nothing of an earlier selection is left, row 0 takes its place; a selection that was
    // already empty stays empty.
    if (!previousSelection.isNone() && selection().isNone())
        m_selectionModel->selectRows({0});

    // Withdraws a fade that is still waiting, and the next line stops one already running, so an
    // older refresh cannot fade the marks of this one.
    m_pendingFade.reset();
    m_fadeAnimation->stop();
    if (keepCachedCommitFlags) {
        // The number tells waiting fades apart. If a second refresh takes number 2 before the
        // first one's delay is over, the callback holding 1 finds 2 pending and does nothing.
        const quint64 generation = ++m_fadeGeneration;
        m_pendingFade = generation;
        // The callback may come after the timeline is gone, so it holds a QPointer, which turns
        // null then, instead of a plain pointer.
        m_services.scheduler->schedule(editedMarksFadeDelay, [timeline = QPointer(this), generation] {
            if (timeline && timeline->m_pendingFade == generation) {
                timeline->m_pendingFade.reset();
                timeline->fadeEditedMarks();
            }
        });
    }
    m_isRefreshing = wasRefreshing;
    if (!m_isRefreshing)
        announceSelectionIfChanged();
}

std::optional<std::chrono::milliseconds> TimelineViewController::refreshAnimationDuration() const
{
    // Changes from outside the timeline's own actions move at the default pace. During an action
    // the kind of input decides: pointerOther gives no animation and the keyboard its own
    // duration.
    if (!m_isPerformingTimelineUserAction)
        return defaultAnimationDuration;
    switch (currentEventAffordance()) {
    case EventAffordance::pointerOther:
        return std::nullopt;
    case EventAffordance::keyboard:
        return keyboardAnimationDuration;
    default:
        return defaultAnimationDuration;
    }
}

// Reads the new rows without putting them into the table, and refreshes the values the cell
// delegate draws with. The caller must hold the repository alive, since it is used here without a
// null test.
std::shared_ptr<const TimelineRowModel> TimelineViewController::rebuildCaches(bool keepCachedCommitFlags)
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    try {
        // An unset name and a failed read both end as an empty string, so trouble with the
        // configuration does not stop the rows from being read.
        m_cachedAuthorName = repository->liveRepository().readConfigOptionForVariable(QStringLiteral("user.name")).value_or(QString());
    } catch (...) {
        m_cachedAuthorName.clear();
    }
    // An absent value means that no flags are carried over, which is different from a map that is
    // present but empty.
    const std::optional<std::map<QUuid, VirtualHistory::CommitFlags>> keptFlags =
        keepCachedCommitFlags ? std::optional(m_nextRefreshCachedCommitFlags.value_or(std::map<QUuid, VirtualHistory::CommitFlags>{}))
                              : std::nullopt;
    auto rows = std::make_shared<const TimelineRowModel>(
        TimelineRowModel::readSource(*repository, m_openMergeCommits, keptFlags, m_readJunction));
    m_cellDelegate->setDefaultAuthorName(m_cachedAuthorName);
    rebuildJunctionCounts(*rows);
    // The paused state and the saved flags are updated only after the rows are read with them; the
    // next refresh compares its own state with what is stored here.
    m_lastRefreshWasPaused = m_isRewritePaused(*repository);
    m_nextRefreshCachedCommitFlags.reset();
    return rows;
}

// Counts the commits that HEAD is behind the junction's branch, for a local branch only. With no
// junction, another kind of reference, or a failed lookup there is no count, rather than a count
// of zero.
void TimelineViewController::rebuildJunctionCounts(const TimelineRowModel& rows)
{
    m_parentBranchMissingCommitCount.reset();
    const std::optional<Understanding::CentralBranchJunction>& junction = rows.junction();
    if (junction && junction->centralBranch.fullName().startsWith(QStringLiteral("refs/heads/"))) {
        try {
            const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
            const GCLocalBranch branch = repository->liveRepository().findLocalBranchWithName(junction->centralBranch.name());
            m_parentBranchMissingCommitCount = repository->headBehindAheadCounts(branch).behindCount;
        } catch (...) {
            m_parentBranchMissingCommitCount.reset();
        }
    }
    // Passed on even when absent, so the delegate does not keep the count of an earlier junction.
    m_cellDelegate->setParentBranchMissingCommitCount(m_parentBranchMissingCommitCount);
}

// Takes the table to the new rows in one of three ways: appending when rows only come in at the
// end, resetting when the steps are too many to animate, and otherwise applying the steps while
// rows slide and fade. The last way has a fixed order: picture the leaving rows, change the model,
// then start the movement.
void TimelineViewController::applyRowChanges(const TimelineRowModel& oldRows,
                                             const std::shared_ptr<const TimelineRowModel>& rows,
                                             std::chrono::milliseconds duration)
{
    const auto steps = CollectionDifference<RowID>::between(this->rows(), *rows).changeSteps();
    // Stopped before the pictures are taken below, so that they show rows at rest and not halfway
    // through an earlier movement.
    m_rowAnimation->stop();
    // Rows that only come in below the others (more of a long history read) keep every row where it is.
    const std::size_t oldCount = this->rows().size();
    // With 200 old rows, inserts at 200 and 201 count as an append, while an insert at 0 or a
    // removal does not. Empty steps are excluded explicitly because all_of is true for an empty
    // range; they go on to applyRowSteps, which still receives the new rows.
    if (!steps.empty() && std::all_of(steps.begin(), steps.end(), [&](const auto& step) {
            const auto* insert = std::get_if<CollectionDifference<RowID>::ChangeStep::Insert>(&step.value);
            return insert && insert->at >= oldCount;
        })) {
        m_tableModel->appendRows(rows);
        return;
    }
    if (steps.size() > maximumAnimatedSteps) {
        m_tableModel->resetRows(rows);
        return;
    }
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    const bool createsCommit = repository && repository->currentActionName() == QStringLiteral("Create Commit");

    // Rows are placed by their heights alone, so the old and the new places are both known from the rows; the
    // table's own geometry follows only later.
    QWidget* viewport = m_tableView->viewport();
    const int scrolled = m_tableView->verticalScrollBar()->value();
    // The first and last row in view, both inclusive, which is why 1 is taken off. In a viewport
    // 520 high, unscrolled and with rows of 52, the last pixel 519 lies in row 9, whereas 520
    // would belong to row 10.
    const auto shownRows = [&](const TimelineRowModel& shown) {
        return std::pair(TimelineTableModel::rowAtHeight(shown, scrolled),
                         TimelineTableModel::rowAtHeight(shown, scrolled + viewport->height() - 1));
    };
    // Turns a row's place in the whole table into viewport coordinates: a row whose top is at 156
    // sits at 56 when the table is scrolled by 100.
    const auto placeOf = [&](const TimelineRowModel& shown, int row) {
        return QRect(0, TimelineTableModel::topOfRow(shown, row) - scrolled, viewport->width(),
                     TimelineTableModel::heightForRow(shown, row));
    };
    const auto [firstOld, lastOld] = shownRows(oldRows);
    std::vector<TimelineRowAnimation::Leaving> leaving;
    std::vector<RowID> shownBefore;
    for (int row = firstOld; row <= lastOld; ++row) {
        const RowID rowID = oldRows.row(row);
        if (!rows->rowOf(rowID)) {
            const QRect place = placeOf(oldRows, row);
            // Grabbed while the model still holds the old rows; after the steps are applied there
            // is nothing left to picture.
            leaving.push_back({viewport->grab(place), place});
        }
        // Leaving rows are listed too; the second pass below skips them because they have no new
        // row.
        shownBefore.push_back(rowID);
    }

    // The model applies its steps inside the group, so whatever reads the animation context there
    // finds this duration.
    AnimationContext::runAnimationGroup([&](AnimationContext& context) {
        context.setDuration(duration);
        m_tableModel->applyRowSteps(rows, steps,
                                    createsCommit ? TimelineTableModel::InsertionEffect::slideDown
                                                  : TimelineTableModel::InsertionEffect::fade);
    });

    std::unordered_map<int, TimelineRowAnimation::Start> starts;
    const auto animate = [&](int row) {
        const std::optional<int> oldRow = oldRows.rowOf(rows->row(row));
        if (!oldRow) {
            // A new commit slides in from above; other new rows fade in at their place.
            starts[row] = {createsCommit ? -TimelineTableModel::heightForRow(*rows, row) : 0, 0.0};
            return;
        }
        // How far the row starts from its new place. A row going from 156 down to 208 gets -52, so
        // it starts 52 higher and slides down at full opacity. Both places use the same scroll
        // value, so scrolling cancels out, and a row that has not moved gets no entry.
        const int offset = placeOf(oldRows, *oldRow).top() - placeOf(*rows, row).top();
        if (offset != 0)
            starts[row] = {offset, 1.0};
    };
    const auto [firstNew, lastNew] = shownRows(*rows);
    for (int row = firstNew; row <= lastNew; ++row)
        animate(row);
    // Rows that were in view and now belong outside it must still be seen travelling out. The
    // range test leaves out those the loop above has already handled.
    for (const RowID& rowID : shownBefore) {
        const std::optional<int> row = rows->rowOf(rowID);
        if (row && (*row < firstNew || *row > lastNew))
            animate(*row);
    }
    // Started last, because the starts are keyed by new row numbers, which fit the model only once
    // it holds the new rows.
    m_rowAnimation->start(std::move(starts), std::move(leaving), animationDuration(duration));
}

void TimelineViewController::applyJunctionRowHeight()
{
    // Every other row keeps the default height; sections follow their rows through insertions, removals and moves.
    if (const std::optional<int> junction = rows().junctionRow())
        m_tableView->verticalHeader()->resizeSection(*junction, TimelineTableModel::junctionRowHeight);
}

void TimelineViewController::fadeEditedMarks()
{
    const std::chrono::milliseconds duration = animationDuration(editedMarksFadeDuration);
    // When the adjusted duration comes out as zero there is nothing to run, so the marks vanish at
    // once.
    if (duration <= 0ms) {
        m_tableModel->setEditedMarkOpacity(0.0);
        return;
    }
    // Stopped before its duration and end values are changed, so a fade already under way begins
    // again from full opacity.
    m_fadeAnimation->stop();
    m_fadeAnimation->setDuration(int(duration.count()));
    m_fadeAnimation->setStartValue(1.0);
    m_fadeAnimation->setEndValue(0.0);
    m_fadeAnimation->start();
}

TimelineViewController::DoughInfo TimelineViewController::currentDoughInfo() const
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository)
        return {};
    // Read afresh on each call and joined with the cached message, so a message edit shows without
    // being written to the repository here.
    return TimelineRowModel::readDoughInfo(*repository, m_cachedDoughMessage);
}

// ---- Selection ----

std::vector<int> TimelineViewController::selectionIndexesForProposedSelection(const std::vector<int>& proposedRows) const
{
    // Commits win over row 0: a proposal of {0, 2, 5} becomes {2, 5}, and {0} alone stays {0}.
    // Rows that carry no commit, such as the junction, are dropped, so proposing only such a row
    // selects nothing.
    std::vector<int> commitRows;
    bool keepsDough = false;
    for (const int row : proposedRows) {
        if (row == 0)
            keepsDough = true;
        else if (rows().commitForRow(row))
            commitRows.push_back(row);
    }
    if (!commitRows.empty())
        return commitRows;
    return keepsDough ? std::vector<int>{0} : std::vector<int>{};
}

TimelineViewController::Selection TimelineViewController::selection() const
{
    const std::vector<int> selectedRows = m_selectionModel->selectedRowList();
    if (selectedRows.empty())
        return Selection::none();
    // The test looks only at the first entry, so it relies on the list being in ascending order.
    // Row 0 then stands for the whole selection, even if the program selected commits along with
    // it.
    if (selectedRows.front() == 0)
        return Selection::dough();
    std::vector<QUuid> lineageIDs;
    for (const AnyCommit& commit : rows().commitsForRows(selectedRows))
        lineageIDs.push_back(commit.lineageID());
    return Selection::commits(std::move(lineageIDs));
}

// Looks the rows up anew from the lineage IDs, which is how refresh carries a selection over to
// rows that have moved.
void TimelineViewController::setSelection(const Selection& selection)
{
    if (const auto* commits = std::get_if<Selection::Commits>(&selection.value))
        m_selectionModel->selectRows(rows().rowsForLineageIDs(commits->lineageIDs));
    else if (std::holds_alternative<Selection::Dough>(selection.value))
        m_selectionModel->selectRows({0});
    else
        m_selectionModel->selectRows({});
}

void TimelineViewController::announceSelectionIfChanged()
{
    const Selection current = selection();
    if (current == m_announcedSelection)
        return;
    // Stored before the signal goes out, so a listener that leads back here finds the selection
    // already announced and does not set off a second signal.
    m_announcedSelection = current;
    emit selectionDidChange(current);
}

void TimelineViewController::setMergeCommitsOpen(const std::vector<QUuid>& lineageIDs, bool open)
{
    for (const QUuid& lineageID : lineageIDs) {
        if (open)
            m_openMergeCommits.insert(lineageID);
        else
            m_openMergeCommits.remove(lineageID);
    }
    // One refresh follows the whole batch; reading the rows takes the updated set into account and
    // adds or removes the merges' commits.
    refresh(true);
}

// ---- Actions ----

void TimelineViewController::runUserAction(Usage::UserAction::Type type, const Usage::UserAction::OptionalDetails& details,
                                           const std::function<void()>& action)
{
    // Refreshes that happen while the action runs see this flag and choose their animation by the
    // kind of input. It is cleared after success and after a reported failure alike.
    m_isPerformingTimelineUserAction = true;
    try {
        Usage::trackUserAction(Usage::TrackedAction{type, Usage::AppArea::timeline, details}, action);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        // A failed action may have stopped halfway, so the rows are read again, without animation,
        // before the message appears.
        refresh(false);
        CanPresentError::presentError(error, QStringLiteral("Couldn't perform action."), window());
    }
    m_isPerformingTimelineUserAction = false;
}

void TimelineViewController::runUserAction(Usage::TrackedCallSite site, qint64 count, const std::function<void()>& action)
{
    const Usage::TrackedAction tracked = Usage::trackedActionFor(site, count);
    runUserAction(tracked.type, tracked.optionalDetails, action);
}

bool TimelineViewController::readWholeHistory()
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    // Having no repository or nothing left to read counts as success. False means that reading
    // failed and the user has been told, so the caller should not go on.
    if (!repository || repository->isHeadChainComplete())
        return true;
    try {
        repository->finishReadingHeadChain();
    } catch (...) {
        CanPresentError::presentError(std::current_exception(), QStringLiteral("Couldn't read repository."), window());
        return false;
    }
    return true;
}

void TimelineViewController::readWholeHistoryWhenReaching(int row)
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    // With 201 rows, reaching row 200 reads the rest, while row 199 does not yet.
    if (repository && !repository->isHeadChainComplete() && row >= rows().rowCount() - 1)
        readWholeHistory();
}

bool TimelineViewController::becomeFirstResponder()
{
    if (!window() || !window()->isVisible())
        return false;
    m_tableView->setFocus(Qt::OtherFocusReason);
    // In a window that is not active the table cannot have the focus itself, but the window
    // remembers it as the widget to focus later, and that counts as success too.
    return m_tableView->hasFocus() || QWidget::focusWidget() == m_tableView;
}

// ---- Clicks in cells ----

bool TimelineViewController::mousePress(QMouseEvent* event)
{
    // Answering true takes the press away from the table: it selects nothing, starts no drag, and
    // sends the matching release to mouseRelease.
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint position = event->position().toPoint();
    const int row = m_tableView->rowAt(position.y());
    if (row < 0)
        return false;
    const QRect rowRect = m_tableView->visualRect(m_tableModel->index(row, 0));
    const QString kind = m_tableModel->index(row, 0).data(TimelineTableModel::RowKindRole).toString();
    if (kind == QLatin1String("junction")) {
        // Presses inside the row's text belong to the cell, which opens the missing-commit list on release.
        return m_cellDelegate->junctionCellForRow(row).layout(rowRect, m_tableView->font()).content.contains(position);
    }
    const std::optional<CommitCellView> cell = m_cellDelegate->commitCellForRow(row);
    const std::optional<QRect> disclosure = cell ? cell->disclosureRect(rowRect) : std::nullopt;
    if (!disclosure || !disclosure->contains(position))
        return false;
    // The press is still taken, so a click on a disabled disclosure gives a beep and leaves the
    // selection alone.
    if (cell->disclosure == CommitCellView::Disclosure::disabled) {
        QApplication::beep();
        return true;
    }
    // The cell was read before the change, so the opposite of its state is the one wanted.
    if (const std::optional<AnyCommit> commit = commitForRow(row))
        setMergeCommitsOpen({commit->lineageID()}, !cell->isDisclosureOpen);
    return true;
}

bool TimelineViewController::mouseRelease(QMouseEvent* event)
{
    // The release may follow a press on a disclosure or end over another row, so the row under the
    // pointer now is looked up and tested again.
    const QPoint position = event->position().toPoint();
    const int row = m_tableView->rowAt(position.y());
    if (row < 0 || m_tableModel->index(row, 0).data(TimelineTableModel::RowKindRole).toString() != QLatin1String("junction"))
        return false;
    const QRect rowRect = m_tableView->visualRect(m_tableModel->index(row, 0));
    const JunctionCellView::Layout layout = m_cellDelegate->junctionCellForRow(row).layout(rowRect, m_tableView->font());
    // Only the texts count, not the space between them.
    if (!layout.descriptionField.contains(position) && !layout.missingInfo.contains(position))
        return false;
    // The list is anchored to the missing-commit text, or to the description when the row shows no
    // such text.
    showMissingCommits(layout.missingInfo.isEmpty() ? layout.descriptionField : layout.missingInfo);
    return true;
}

// ---- The missing-commit list ----

void TimelineViewController::showMissingCommits(const QRect& missingInfoRect)
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository)
        return;
    // A list that is still open is closed first, so repeated clicks do not pile lists up.
    if (m_missingCommitList)
        m_missingCommitList->close();
    auto* list = new MissingCommitListController(repository, this);
    list->sendAction = sendAction;
    m_missingCommitList = list;
    // Leaves a little room around the text: a rectangle at (100, 20) of 80 by 16 becomes one at
    // (95, 17) of 90 by 22.
    const QRect anchor = missingInfoRect.adjusted(-5, -3, 5, 3);
    // The list is placed in global coordinates. Only the corner needs mapping, since moving from
    // viewport to screen does not change the size.
    list->showRelativeTo(QRect(m_tableView->viewport()->mapToGlobal(anchor.topLeft()), anchor.size()));
}
