#pragma once

#include "model/AnyCommit.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;
class VirtualizedRepository;

/// One missing commit of the list: its summary and short SHA-1, or "?" for both without a commit.
struct MissingCommitCellView {
    QString title;
    QString hash;

    static MissingCommitCellView configure(const std::optional<AnyCommit>& commit);
};

/// The popover that lists the central branch's commits that the current branch lacks, with the count of commits
/// the local central branch lacks from its upstream, and offers to pull the central branch and rebase onto it.
/// Computes its content once, when it is made, and does not follow later changes. Closes when the user clicks
/// outside it.
class MissingCommitListController : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 34;
    static constexpr int intercellSpacing = 2;

    MissingCommitListController(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent = nullptr);
    ~MissingCommitListController() override;

    /// The application's action dispatch, as the timeline has it.
    std::function<bool(const QByteArray& command)> sendAction;

    /// Shows the popover beside the rectangle (in global coordinates), preferring its right edge.
    void showRelativeTo(const QRect& anchor);

    const std::optional<std::vector<AnyCommit>>& cachedMissingCommits() const { return m_cachedMissingCommits; }
    const std::optional<QString>& cachedParentTrackedBranchComposedName() const { return m_cachedParentTrackedBranchComposedName; }
    const std::optional<int>& cachedParentMissingCommitCount() const { return m_cachedParentMissingCommitCount; }

    QLabel* titleField() const { return m_titleField; }
    QTableView* tableView() const { return m_tableView; }
    /// The table's height, made to fit its rows.
    int tableViewHeight() const { return m_tableViewHeight; }

    int numberOfRows() const;
    /// The commit of a row, or none for the count row and rows outside the list.
    std::optional<MissingCommitCellView> commitCellForRow(int row) const;
    /// The text of the last row with the central branch's own missing count; empty for other rows and without one.
    QString parentMissingCommitCountText(int row) const;
    /// The height the rows need, with the table's insets.
    int heightForRows(int rows) const;

    /// Pulls the central branch and rebases the current branch onto it, then closes the popover.
    void rebase();

private:
    class Model;
    class Delegate;

    void viewDidLoad();

    std::shared_ptr<VirtualizedRepository> m_repository;
    std::optional<std::vector<AnyCommit>> m_cachedMissingCommits;
    std::optional<QString> m_cachedParentTrackedBranchComposedName;
    std::optional<int> m_cachedParentMissingCommitCount;
    QLabel* m_titleField = nullptr;
    QTableView* m_tableView = nullptr;
    QPushButton* m_rebaseButton = nullptr;
    Model* m_model = nullptr;
    int m_tableViewHeight = 0;
};
