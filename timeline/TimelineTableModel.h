#pragma once

#include "timeline/DifferenceTracker.h"
#include "timeline/TimelineRowModel.h"

#include <QAbstractTableModel>

#include <memory>
#include <optional>
#include <vector>

/// The timeline's rows as the table sees them: one column, one row per `TimelineRowModel` row. A new row model is
/// taken either at once (a reset) or through ordered insertions, removals and moves, so that rows that stay keep
/// their place, their selection and their views. Between those calls the model answers for the rows as the calls
/// so far have left them.
class TimelineTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using RowID = TimelineRowModel::RowID;
    using Steps = std::vector<CollectionDifference<RowID>::ChangeStep>;

    enum Role {
        /// The row's kind: "dough", "commit", "secondaryCommit" or "junction".
        RowKindRole = Qt::UserRole + 1,
        /// The status mark a commit row shows: "Paused for editing", "Will pause for editing", "Was edited" or empty.
        StatusMarkRole,
        /// Whether the row's separator is hidden.
        SeparatorHiddenRole,
    };

    /// How inserted rows come in.
    enum class InsertionEffect { fade, slideDown };

    static constexpr int doughRowHeight = 52;
    static constexpr int commitRowHeight = 52;
    static constexpr int junctionRowHeight = 44;

    explicit TimelineTableModel(QObject* parent = nullptr);

    const TimelineRowModel& rows() const { return *m_rows; }
    /// The working-directory row's content, set with each new row model and when the message changes.
    const TimelineRowModel::DoughInfo& doughInfo() const { return m_doughInfo; }
    void setDoughInfo(const TimelineRowModel::DoughInfo& doughInfo);

    /// Takes the rows at once.
    void resetRows(std::shared_ptr<const TimelineRowModel> rows);
    /// Takes rows that keep the current ones and add rows below them, as one insertion.
    void appendRows(std::shared_ptr<const TimelineRowModel> rows);
    /// Takes the rows through the steps that lead from the current rows to them, then refreshes every row's data.
    void applyRowSteps(std::shared_ptr<const TimelineRowModel> rows, const Steps& steps, InsertionEffect effect);
    /// The effect of the last animated update's insertions.
    InsertionEffect lastInsertionEffect() const { return m_lastInsertionEffect; }

    /// The "Was edited" marks are drawn with this opacity; at 0 they are gone until the next row model.
    qreal editedMarkOpacity() const { return m_editedMarkOpacity; }
    void setEditedMarkOpacity(qreal opacity);

    /// The view commit a commit or merged-in commit row shows (as the mark's fading has left it).
    std::optional<TimelineRowModel::ViewCommit> viewCommitForRow(int row) const;
    static int heightForRow(const TimelineRowModel& rows, int row);
    /// Where the row's top lies below the top of the first row.
    static int topOfRow(const TimelineRowModel& rows, int row);
    /// The row that covers the height below the top of the first row, limited to the rows there are.
    static int rowAtHeight(const TimelineRowModel& rows, int height);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // A run of the old rows, or one row put in by a step, while steps are applied.
    struct Piece {
        std::optional<RowID> single;
        int start = 0;
        int count = 1;
    };

    RowID displayedRow(int row) const;
    int displayedRowCount() const;
    void removeDisplayedRow(int row);
    void insertDisplayedRow(int row, const RowID& rowID);
    QVariant rowData(const RowID& rowID, int row, int role) const;

    std::shared_ptr<const TimelineRowModel> m_rows;
    // While steps are applied: the old rows and what the steps have made of them so far.
    std::shared_ptr<const TimelineRowModel> m_previousRows;
    std::optional<std::vector<Piece>> m_pieces;
    TimelineRowModel::DoughInfo m_doughInfo;
    InsertionEffect m_lastInsertionEffect = InsertionEffect::fade;
    qreal m_editedMarkOpacity = 1.0;
};
