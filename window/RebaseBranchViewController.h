#pragma once

#include "history/VirtualHistory.h"
#include "model/HeadRef.h"
#include "toolkit/BoundObserver.h"
#include "toolkit/CanPresentError.h"
#include "window/RebasePreview.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class NicerComboBox;
class QLabel;
class QPushButton;
class RefComboBoxDataSource;
class VirtualizedRepository;

/// The sheet that puts the current branch on top of another branch or a typed commit. Before anything changes it
/// works out the history edits the rebase needs and says in one sentence what they do; Rebase applies exactly those
/// edits as one undoable step. Main thread only.
class RebaseBranchViewController : public QDialog, public CanPresentError {
    Q_OBJECT
public:
    /// Builds the sheet on the repository, with the current branch left out of the list; the source is pre-filled
    /// when the sheet is first shown.
    RebaseBranchViewController(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent = nullptr);
    ~RebaseBranchViewController() override;

    /// The undo name of a rebase onto the source: "Rebase On “main”", or "Rebase On Commit" for a typed commit.
    static QString actionName(const HeadRef& source);

    /// Shows the current head and describes the rebase onto the typed source; while the list is open only the
    /// head is refreshed and Rebase is disabled, the sentence staying as it was.
    void updatePreview();
    /// Runs the rebase as one tracked, undoable user action; closes the sheet on success, else keeps it open with a
    /// fresh preview and shows why.
    void applyRebase();
    /// What the source text names, or nothing.
    std::optional<HeadRef> source() const;
    /// The history edits that put the current history on the source's commit; throws without a source.
    std::vector<VirtualHistory::Operation> rebaseOperations() const;

    /// The preview last shown.
    const RebasePreview& preview() const { return m_preview; }
    NicerComboBox* sourceComboBox() const { return m_sourceComboBox; }
    QLabel* headLabel() const { return m_headLabel; }
    QLabel* previewLabel() const { return m_previewLabel; }
    QPushButton* rebaseButton() const { return m_rebaseButton; }
    RefComboBoxDataSource* refComboBoxDataSource() const { return m_refComboBoxDataSource; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    // What a preview was computed from. Typing that keeps naming the same commit, on a history that has not changed,
    // shows the preview again without reading both chains anew.
    struct PreviewInputs {
        HeadRef head;
        std::optional<GCCommit> tip;
        VirtualHistory history;
        friend bool operator==(const PreviewInputs&, const PreviewInputs&) = default;
    };

    /// The commit to put the history on: a typed commit itself, or the branch's tip; a failing look-up throws.
    static std::optional<GCCommit> tipOf(const HeadRef& source);
    void setPreview(RebasePreview preview);

    QLabel* m_headLabel = nullptr;
    NicerComboBox* m_sourceComboBox = nullptr;
    QLabel* m_previewLabel = nullptr;
    QPushButton* m_rebaseButton = nullptr;
    std::shared_ptr<VirtualizedRepository> m_repository;
    bool m_nextAppearAutoselectSource = true;
    // A child of the sheet: the combo box shows it but does not keep it.
    RefComboBoxDataSource* m_refComboBoxDataSource = nullptr;
    BoundObservers m_observers;
    RebasePreview m_preview;
    std::optional<std::pair<PreviewInputs, RebasePreview>> m_computedPreview;
};

