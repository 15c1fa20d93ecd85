#pragma once

#include <QItemSelectionModel>

#include <functional>
#include <vector>

/// The table's selection, narrowed after every change by the timeline's rules (the working-directory row only ever
/// alone, the junction row never). Tells once per change, after the narrowing, that the selection has settled.
class TimelineSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    /// Answers the rows to select instead of the proposed ones (both ascending).
    using Narrowing = std::function<std::vector<int>(const std::vector<int>& proposedRows)>;

    TimelineSelectionModel(QAbstractItemModel* model, Narrowing narrowing, QObject* parent = nullptr);

    using QItemSelectionModel::select;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;

    /// The selected rows, ascending.
    std::vector<int> selectedRowList() const;
    /// Replaces the selection by these rows.
    void selectRows(const std::vector<int>& rows);

signals:
    void selectionDidSettle();

private:
    QItemSelection selectionOfRows(const std::vector<int>& rows) const;

    Narrowing m_narrowing;
    int m_depth = 0;
};
