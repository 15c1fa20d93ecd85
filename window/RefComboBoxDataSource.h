#pragma once

#include "gitkit/GCLocalBranch.h"
#include "toolkit/BoundObserver.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NicerComboBox;
class VirtualizedRepository;

/// The list of a branch sheet's combo box: the repository's local branches by name in a human order (digit runs
/// compared as numbers), less those the sheet's filter leaves out, with completion of typed text from branch names
/// or else from a commit's SHA-1 prefix. Every question is answered from the repository afresh; only the rows
/// shown in the box's list are the names as of its last reload (at `attach`, and whenever the repository's Git
/// data changes), since a list view may change its row count only when told. Main thread only.
class RefComboBoxDataSource : public QAbstractListModel {
    Q_OBJECT
public:
    explicit RefComboBoxDataSource(QObject* parent = nullptr);

    /// Whether a branch is offered; none offers every branch.
    using BranchFilter = std::function<bool(const GCLocalBranch& branch)>;

    /// Points the list at a repository (held weakly) and follows its changes of Git data.
    void setRepository(const std::weak_ptr<VirtualizedRepository>& repository);
    const std::weak_ptr<VirtualizedRepository>& repository() const { return m_repository; }
    /// Set before `attach`, or `reload` after changing it, for the list's rows to follow.
    BranchFilter branchFilter;

    /// The repository's local branches as the repository lists them; empty when it is gone or cannot list them.
    std::vector<GCLocalBranch> localBranches() const;
    /// The local branches sorted by name, then filtered.
    std::vector<GCLocalBranch> offeredBranches() const;

    int numberOfItems() const;
    /// The name of the offered branch at `index`; nothing outside the list.
    std::optional<QString> objectValueForItemAtIndex(int index) const;
    /// The position of the first offered branch named exactly `text`; nothing when there is none.
    std::optional<int> indexOfItemWithStringValue(const QString& text) const;
    /// The first offered branch whose name begins with the text, ignoring case, in its own case; else, for four or
    /// more characters, the full SHA-1 of the one commit whose SHA-1 begins with it; else nothing.
    std::optional<QString> completedString(const QString& text) const;

    /// Makes this the list of the combo box (which does not own it) and completes what is typed into it; a
    /// completion is reported as a text change, as typing is.
    void attach(NicerComboBox* comboBox);
    /// Takes the offered names again as the list's rows, keeping the text being edited.
    void reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void complete(const QString& typedText);
    QStringList offeredNames() const;

    std::weak_ptr<VirtualizedRepository> m_repository;
    QPointer<NicerComboBox> m_comboBox;
    QStringList m_listedNames;
    // What the user typed, without the completion after it: only an edit that makes it longer completes, so
    // deleting never brings back what was just deleted.
    QString m_typedText;
    bool m_completing = false;
    BoundObservers m_observers;
};
