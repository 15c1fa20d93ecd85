#pragma once

#include "gitkit/GCCommit.h"
#include "model/HeadRef.h"
#include "toolkit/BoundObserver.h"
#include "toolkit/CanPresentError.h"

#include <QDialog>

#include <memory>
#include <optional>

class NicerComboBox;
class QLabel;
class QPushButton;
class RefComboBoxDataSource;
class VirtualizedRepository;

/// The sheet that merges a local branch, or a typed commit, into the current head as a history edit: a merge
/// commit on top of the branch as the user now sees it, undoable like every other edit. Main thread only.
class MergeBranchViewController : public QDialog, public CanPresentError {
    Q_OBJECT
public:
    /// The texts of a merge of `source` into `head`.
    struct MergeTexts {
        /// The undo name: "Merge “feature”", or "Merge Commit" for a typed commit.
        QString actionName;
        /// "Merge branch 'feature' into main"; a commit is named by its short SHA-1, a detached head as "HEAD".
        QString message;
    };

    /// Builds the sheet on the repository, with the current branch left out of the list; the source is pre-filled
    /// when the sheet is first shown.
    MergeBranchViewController(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent = nullptr);
    ~MergeBranchViewController() override;

    static MergeTexts mergeTexts(const HeadRef& source, const HeadRef& head);
    /// Whether merging the source commit into the head makes sense: both have a commit, they share history, and
    /// the source is not the head itself.
    static bool canMerge(const VirtualizedRepository& repository, const std::optional<HeadRef>& source,
                         const HeadRef& head);
    /// The edit itself: the source commit, under a fresh lineage, merged on top of the projected history.
    static void mergeOnTopOfHistory(VirtualizedRepository& repository, const GCCommit& sourceCommit,
                                    const QString& message);

    /// Shows the current head and enables Merge exactly when the typed source can be merged.
    void refreshHeadAndButton();
    /// Runs the merge as one tracked, undoable user action; closes the sheet on success, else keeps it open and
    /// shows why.
    void performMerge();
    /// What the source text names, or nothing.
    std::optional<HeadRef> source() const;
    /// The commit of the source, or nothing.
    std::optional<GCCommit> sourceCommit() const;

    NicerComboBox* sourceComboBox() const { return m_sourceComboBox; }
    QLabel* headLabel() const { return m_headLabel; }
    QPushButton* mergeButton() const { return m_mergeButton; }
    RefComboBoxDataSource* sourceComboBoxDataSource() const { return m_sourceComboBoxDataSource; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void configureSourceComboBox();
    void startObserving();

    NicerComboBox* m_sourceComboBox = nullptr;
    QLabel* m_headLabel = nullptr;
    QPushButton* m_mergeButton = nullptr;
    std::shared_ptr<VirtualizedRepository> m_repository;
    bool m_nextAppearAutoselectSource = false;
    // A child of the sheet: the combo box shows it but does not keep it.
    RefComboBoxDataSource* m_sourceComboBoxDataSource = nullptr;
    BoundObservers m_observers;
};
