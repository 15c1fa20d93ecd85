/*
 * Presents a row model to Qt views and carries them to the next one by reset, by appended rows or
 * step by step. During the steps the new row model is already in place, while a list of pieces
 * (runs of old rows and single inserted rows) records what the views have been told so far. Row
 * count, flags and data answer from that list while it exists, and from the row model otherwise.
 * The static geometry helpers depend only on the row model passed to them.
 */
#include "timeline/TimelineTableModel.h"

#include "model/Commit.h"
#include "model/Overloaded.h"

#include <QSize>

#include <algorithm>

namespace {

QString rowKindName(const TimelineRowModel::RowID& rowID)
{
    using RowID = TimelineRowModel::RowID;
    return std::visit(overloaded{
                          [](const RowID::Dough&) { return QStringLiteral("dough"); },
                          [](const RowID::Commit&) { return QStringLiteral("commit"); },
                          [](const RowID::SecondaryCommit&) { return QStringLiteral("secondaryCommit"); },
                          [](const RowID::Junction&) { return QStringLiteral("junction"); },
                      },
                      rowID.value);
}

int rowHeight(const TimelineRowModel::RowID& rowID)
{
    return std::holds_alternative<TimelineRowModel::RowID::Junction>(rowID.value) ? TimelineTableModel::junctionRowHeight
                                                                                   : TimelineTableModel::commitRowHeight;
}

// The order sets the priority: a commit that is both pausing and edited shows only "Paused for
// editing". Fading out the edited mark clears `hasBeenEdited` alone, so the other two marks stay.
QString statusMark(const TimelineRowModel::ViewCommit& viewCommit)
{
    if (viewCommit.isPausing)
        return QStringLiteral("Paused for editing");
    if (viewCommit.isMarkedForEditing)
        return QStringLiteral("Will pause for editing");
    if (viewCommit.hasBeenEdited)
        return QStringLiteral("Was edited");
    return {};
}

}

TimelineTableModel::TimelineTableModel(QObject* parent)
    : QAbstractTableModel(parent)
    , m_rows(std::make_shared<const TimelineRowModel>())
{
}

void TimelineTableModel::setDoughInfo(const TimelineRowModel::DoughInfo& doughInfo)
{
    if (m_doughInfo == doughInfo)
        return;
    m_doughInfo = doughInfo;
    emit dataChanged(index(0, 0), index(0, 0));
}

void TimelineTableModel::resetRows(std::shared_ptr<const TimelineRowModel> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    // A faded-out mark would otherwise stay hidden in the new rows.
    m_editedMarkOpacity = 1.0;
    endResetModel();
}

void TimelineTableModel::appendRows(std::shared_ptr<const TimelineRowModel> rows)
{
    // Both counts are taken before the swap, because Qt must hear of the insertion while the old
    // row count still holds. With equal counts there is no insertion, and only the refresh of the
    // old rows follows.
    const int oldCount = m_rows->rowCount();
    const int newCount = rows->rowCount();
    Q_ASSERT(newCount >= oldCount);
    if (newCount > oldCount)
        beginInsertRows({}, oldCount, newCount - 1);
    m_rows = std::move(rows);
    if (newCount > oldCount)
        endInsertRows();
    // The rows above may show something else now that rows follow them (a separator, say).
    if (oldCount > 0)
        emit dataChanged(index(0, 0), index(oldCount - 1, 0));
}

void TimelineTableModel::applyRowSteps(std::shared_ptr<const TimelineRowModel> rows, const Steps& steps,
                                       InsertionEffect effect)
{
    // Set before the first step, so that a slot on the insertion signal already reads this
    // update's effect.
    m_lastInsertionEffect = effect;
    // The old rows must outlive the steps: the pieces refer to them by row number, and rows on
    // their way out still take their commits from them.
    m_previousRows = std::exchange(m_rows, std::move(rows));
    m_editedMarkOpacity = 1.0;
    m_pieces = std::vector<Piece>{};
    // Starts as one run covering all old rows. An empty run is left out, as every piece is
    // expected to hold at least one row.
    if (m_previousRows->rowCount() > 0)
        m_pieces->push_back({std::nullopt, 0, m_previousRows->rowCount()});

    // The steps' positions count the rows as the earlier steps have left them, so the order
    // matters. Each change to the pieces sits between Qt's begin and end calls, which keeps
    // `rowCount` in line with what views and selection are told.
    for (const auto& step : steps) {
        std::visit(overloaded{
                       [&](const CollectionDifference<RowID>::ChangeStep::Insert& insert) {
                           const int row = int(insert.at);
                           beginInsertRows({}, row, row);
                           insertDisplayedRow(row, insert.element);
                           endInsertRows();
                       },
                       [&](const CollectionDifference<RowID>::ChangeStep::Remove& remove) {
                           const int row = int(remove.at);
                           beginRemoveRows({}, row, row);
                           removeDisplayedRow(row);
                           endRemoveRows();
                       },
                       [&](const CollectionDifference<RowID>::ChangeStep::Move& move) {
                           const int from = int(move.from);
                           const int to = int(move.to);
                           // Qt refuses to move a row onto its own place, so such a step is
                           // dropped before `beginMoveRows`.
                           if (from == to)
                               return;
                           // Qt names the row before which the moved row goes, counted before the move.
                           const bool moved = beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
                           Q_ASSERT(moved);
                           // `to` counts without the moved row, which is why the identifier is
                           // read first, then removed, then inserted. Moving row 2 to 5 gives Qt
                           // the destination 6, but the pieces get 5.
                           const RowID rowID = displayedRow(from);
                           removeDisplayedRow(from);
                           insertDisplayedRow(to, rowID);
                           if (moved)
                               endMoveRows();
                       },
                   },
                   step.value);
    }
    Q_ASSERT(displayedRowCount() == m_rows->rowCount());
    // The pieces go before the final refresh, so that views asking again are answered from the new
    // rows, separators included.
    m_pieces.reset();
    m_previousRows.reset();
    if (m_rows->rowCount() > 0)
        emit dataChanged(index(0, 0), index(m_rows->rowCount() - 1, 0));
}

void TimelineTableModel::setEditedMarkOpacity(qreal opacity)
{
    m_editedMarkOpacity = opacity;
    if (m_rows->rowCount() > 0)
        emit dataChanged(index(0, 0), index(m_rows->rowCount() - 1, 0), {Qt::DisplayRole, StatusMarkRole});
}

// ---- Rows while steps are applied ----

int TimelineTableModel::displayedRowCount() const
{
    int count = 0;
    for (const Piece& piece : *m_pieces)
        count += piece.count;
    return count;
}

TimelineRowModel::RowID TimelineTableModel::displayedRow(int row) const
{
    // Skips whole pieces, making `row` relative to the piece that holds it. With old rows 0 to 3,
    // one inserted row and old rows 4 to 9, row 7 becomes 3, then 2, and shows old row 6.
    for (const Piece& piece : *m_pieces) {
        if (row < piece.count)
            return piece.single ? *piece.single : m_previousRows->row(piece.start + row);
        row -= piece.count;
    }
    Q_ASSERT(false);
    return RowID::dough();
}

void TimelineTableModel::removeDisplayedRow(int row)
{
    std::vector<Piece>& pieces = *m_pieces;
    for (auto piece = pieces.begin(); piece != pieces.end(); ++piece) {
        if (row >= piece->count) {
            row -= piece->count;
            continue;
        }
        if (piece->single) {
            pieces.erase(piece);
            return;
        }
        // Cuts the run around the removed row: taking row 4 from old rows 0 to 9 leaves 0 to 3 and
        // 5 to 9. Empty halves are dropped.
        const Piece before{std::nullopt, piece->start, row};
        const Piece after{std::nullopt, piece->start + row + 1, piece->count - row - 1};
        piece = pieces.erase(piece);
        // `after` goes in first and `before` in front of it, which leaves them in row order. The
        // iterator is renewed each time because changing the vector invalidates it.
        if (after.count > 0)
            piece = pieces.insert(piece, after);
        if (before.count > 0)
            pieces.insert(piece, before);
        return;
    }
    Q_ASSERT(false);
}

void TimelineTableModel::insertDisplayedRow(int row, const RowID& rowID)
{
    std::vector<Piece>& pieces = *m_pieces;
    const Piece inserted{rowID, 0, 1};
    for (auto piece = pieces.begin(); piece != pieces.end(); ++piece) {
        // A row at the seam of two pieces passes to the next one and goes in front of it. Only the
        // last piece takes a row at its end.
        if (row > piece->count || (row == piece->count && std::next(piece) != pieces.end())) {
            row -= piece->count;
            continue;
        }
        if (row == 0) {
            pieces.insert(piece, inserted);
        } else if (row == piece->count) {
            pieces.insert(std::next(piece), inserted);
        } else {
            // Only a run can be split here, since a single row has no position strictly inside it.
            // Inserting at 4 into old rows 0 to 9 gives 0 to 3, the new row, then 4 to 9. `after`
            // is worked out before the run is shortened.
            const Piece after{std::nullopt, piece->start + row, piece->count - row};
            piece->count = row;
            piece = pieces.insert(std::next(piece), inserted);
            pieces.insert(std::next(piece), after);
        }
        return;
    }
    // With no pieces left, after all old rows were removed, row 0 is the one valid place.
    Q_ASSERT(row == 0);
    pieces.push_back(inserted);
}

// ---- Data ----

std::optional<TimelineRowModel::ViewCommit> TimelineTableModel::viewCommitForRow(int row) const
{
    std::optional<TimelineRowModel::ViewCommit> viewCommit;
    if (!m_pieces) {
        viewCommit = m_rows->viewCommitForRow(row);
    } else if (row >= 0 && row < displayedRowCount()) {
        // Rows that stay or come in are shown as the new rows have them; rows on their way out as they were.
        const RowID rowID = displayedRow(row);
        if (const auto* commit = std::get_if<RowID::Commit>(&rowID.value)) {
            viewCommit = m_rows->viewCommitForLineageID(commit->lineageID);
            if (!viewCommit)
                viewCommit = m_previousRows->viewCommitForLineageID(commit->lineageID);
        } else if (const auto* secondary = std::get_if<RowID::SecondaryCommit>(&rowID.value)) {
            // A merge closed in the new rows has no merged-in commits there, so its disappearing
            // rows are found in the old rows instead.
            for (const TimelineRowModel* rows : {m_rows.get(), m_previousRows.get()}) {
                const std::optional<TimelineRowModel::ViewCommit> merge = rows->viewCommitForLineageID(secondary->parentLineageID);
                if (merge && std::size_t(secondary->index) < merge->secondaryAncestors.size()) {
                    viewCommit = merge->secondaryAncestors[std::size_t(secondary->index)];
                    break;
                }
            }
        }
    }
    // Changes only the copy made for this call; the shared row model keeps the flag.
    if (viewCommit && m_editedMarkOpacity <= 0.0)
        viewCommit->hasBeenEdited = false;
    return viewCommit;
}

int TimelineTableModel::heightForRow(const TimelineRowModel& rows, int row)
{
    if (row < 0 || row >= rows.rowCount())
        return 0;
    return rowHeight(rows.row(row));
}

int TimelineTableModel::topOfRow(const TimelineRowModel& rows, int row)
{
    // Every row has the commit row's height but the junction's.
    const std::optional<int> junction = rows.junctionRow();
    // The junction is 8 shorter than the other rows, which moves up only the rows below it. With
    // the junction at row 3, row 3 starts at 156 and row 4 at 200 instead of 208.
    return row * commitRowHeight - (junction && *junction < row ? commitRowHeight - junctionRowHeight : 0);
}

int TimelineTableModel::rowAtHeight(const TimelineRowModel& rows, int height)
{
    // A first guess as if all rows were 52 high, with negative heights taken as 0. It holds above
    // the junction; from there on the 8 missing units are added back. With the junction at row 3,
    // height 199 gives 207 / 52 = 3, and height 200 gives 208 / 52 = 4.
    int row = std::max(0, height) / commitRowHeight;
    const std::optional<int> junction = rows.junctionRow();
    if (junction && row >= *junction)
        row = std::max(*junction, (std::max(0, height) + commitRowHeight - junctionRowHeight) / commitRowHeight);
    // The clamp needs at least one row, as its upper limit would otherwise be below 0.
    return std::clamp(row, 0, rows.rowCount() - 1);
}

int TimelineTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_pieces ? displayedRowCount() : m_rows->rowCount();
}

int TimelineTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

Qt::ItemFlags TimelineTableModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Qt may ask for flags in the middle of the steps, when row numbers match the pieces and not
    // yet the new rows.
    const RowID rowID = m_pieces ? displayedRow(index.row()) : m_rows->row(index.row());
    if (std::holds_alternative<RowID::Junction>(rowID.value))
        return Qt::ItemIsEnabled;
    // Only the branch's own commits can be dragged to a new place.
    if (std::holds_alternative<RowID::Commit>(rowID.value))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TimelineTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= rowCount())
        return {};
    const int row = index.row();
    const RowID rowID = m_pieces ? displayedRow(row) : m_rows->row(row);
    return rowData(rowID, row, role);
}

QVariant TimelineTableModel::rowData(const RowID& rowID, int row, int role) const
{
    switch (role) {
    case RowKindRole:
        return rowKindName(rowID);
    case Qt::SizeHintRole:
        return QSize(-1, rowHeight(rowID));
    case SeparatorHiddenRole:
        // During the steps, a displayed row number may mean another row in the new model, so no
        // separator is hidden until the refresh at the end.
        return m_pieces ? false : m_rows->isSeparatorHiddenForRow(row);
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
    case StatusMarkRole:
        break;
    // Leaves early for unsupported roles, before a view commit is made for nothing.
    default:
        return {};
    }
    if (std::holds_alternative<RowID::Dough>(rowID.value))
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("Working directory")) : QVariant();
    if (const auto* junction = std::get_if<RowID::Junction>(&rowID.value)) {
        const QString name = junction->centralBranch.name();
        return role == Qt::DisplayRole ? QVariant(QStringLiteral("Shared with ") + (name.isEmpty() ? QStringLiteral("?") : name))
                                       : QVariant();
    }
    // Only commit and merged-in commit rows get this far. The lookup goes through
    // `viewCommitForRow`, so the status mark and tooltip follow the fading of the edited mark.
    const std::optional<TimelineRowModel::ViewCommit> viewCommit = viewCommitForRow(row);
    if (!viewCommit)
        return {};
    if (role == StatusMarkRole || role == Qt::ToolTipRole)
        return statusMark(*viewCommit);
    return messageSummary(viewCommit->commit);
}
