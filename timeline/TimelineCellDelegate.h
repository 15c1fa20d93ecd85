#pragma once

#include "timeline/CommitCellView.h"
#include "timeline/DoughCellView.h"
#include "timeline/JunctionCellView.h"

#include <QStyledItemDelegate>

#include <optional>

class TimelineRowAnimation;
class TimelineTableModel;

/// The table side of the timeline's cells: makes the cell of each row from the rows (the working-directory row,
/// commit and merged-in commit rows, the junction row), with the separator hidden where the rows say, and draws it.
class TimelineCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TimelineCellDelegate(const TimelineTableModel& model, QObject* parent = nullptr);

    /// The author shown for commits without metadata (the Git user name).
    void setDefaultAuthorName(const QString& name) { m_defaultAuthorName = name; }
    /// Commits the central branch lacks from its upstream, shown after the junction's missing count.
    void setParentBranchMissingCommitCount(std::optional<int> count) { m_parentBranchMissingCommitCount = count; }
    /// Rows on their way to a new place are drawn where this animation has them.
    void setRowAnimation(const TimelineRowAnimation* animation) { m_rowAnimation = animation; }

    /// The cell of a commit or merged-in commit row, with its disclosure's state; none for other rows.
    std::optional<CommitCellView> commitCellForRow(int row) const;
    JunctionCellView junctionCellForRow(int row) const;
    DoughCellView doughCellForRow(int row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    bool isSeparatorHidden(int row) const;

    const TimelineTableModel& m_model;
    QString m_defaultAuthorName;
    std::optional<int> m_parentBranchMissingCommitCount;
    const TimelineRowAnimation* m_rowAnimation = nullptr;
};
