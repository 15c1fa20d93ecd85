#pragma once

#include <QStyledItemDelegate>

#include <optional>

class TimelineTableModel;

/// Draws the timeline's rows: the working-directory row, commit rows (status mark, summary, tags, author, date,
/// short hash, conflict mark; merged-in commits indented), and the junction row.
class TimelineCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int secondaryCommitIndentAmount = 25;

    TimelineCellDelegate(const TimelineTableModel& model, QObject* parent = nullptr);

    /// The author shown for commits without metadata (the Git user name).
    void setDefaultAuthorName(const QString& name) { m_defaultAuthorName = name; }
    /// Commits the central branch lacks from its upstream, shown after the junction's missing count.
    void setParentBranchMissingCommitCount(std::optional<int> count) { m_parentBranchMissingCommitCount = count; }

    /// The junction row's "(n missing)" text; empty when nothing is missing.
    static QString missingCountText(std::size_t missingCommitCount, std::optional<int> parentBranchMissingCommitCount);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintDough(QPainter* painter, const QRect& rect, const QPalette& palette, bool selected) const;
    void paintCommit(QPainter* painter, const QRect& rect, const QPalette& palette, bool selected, int row) const;
    void paintJunction(QPainter* painter, const QRect& rect, const QPalette& palette) const;

    const TimelineTableModel& m_model;
    QString m_defaultAuthorName;
    std::optional<int> m_parentBranchMissingCommitCount;
};
