#pragma once

#include "model/HeadRef.h"
#include "toolkit/BoundObserver.h"
#include "toolkit/CanPresentError.h"

#include <QDialog>

#include <memory>
#include <optional>

class NicerComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RefComboBoxDataSource;
class VirtualizedRepository;

/// The sheet that asks for a new branch's name and the commit it starts from (a branch name or a SHA-1 prefix),
/// tells while the user types whether the name can be used, and creates the branch and switches to it as one undo
/// step. A failed create leaves it open. Main thread only.
class CreateBranchViewController : public QDialog, public CanPresentError {
    Q_OBJECT
public:
    /// Why a name can or cannot be used, checked in this order.
    enum class NameValidity {
        noTipCommit,
        invalidName,
        alreadyExists,
        valid,
    };

    /// The sheet for the repository as the window opens it: configured, with the current head (a paused
    /// rewrite's, else HEAD) as the tip.
    static CreateBranchViewController* make(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent);

    /// Builds the sheet with the message row hidden; nothing is configured yet.
    CreateBranchViewController(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent = nullptr);
    ~CreateBranchViewController() override;

    QLineEdit* nameField() const { return m_nameField; }
    NicerComboBox* tipComboBox() const { return m_tipComboBox; }
    QWidget* messageGridRow() const { return m_messageGridRow; }
    QLabel* messageLabel() const { return m_messageLabel; }
    QPushButton* createButton() const { return m_createButton; }
    RefComboBoxDataSource* tipComboBoxDataSource() const { return m_tipComboBoxDataSource.get(); }

    /// Gives the tip box its list of branches, starts observing and validates once.
    void configureTipComboBox();
    /// Shows the head's short name as the tip, without validating; empty once the repository is gone.
    void setTip(const std::optional<HeadRef>& head);
    /// The typed tip as a branch or a commit; nothing when it names neither.
    std::optional<HeadRef> tip() const;
    /// The commit the typed tip stands for.
    std::optional<GCCommit> tipCommit() const;
    /// The name with spaces and tabs trimmed from both ends (line breaks stay).
    QString trimmedName() const;
    NameValidity nameValidity() const;

    /// Shows "Branch already exists." when it does; the row stays once shown.
    void updateMessage();
    void revalidate();
    /// Creates the branch at the tip and switches to it, then closes; on failure stays open and shows why.
    void createBranch();

private:
    void startObserving();

    QLineEdit* m_nameField;
    NicerComboBox* m_tipComboBox;
    QWidget* m_messageGridRow;
    QLabel* m_messageLabel;
    QPushButton* m_createButton;
    std::shared_ptr<VirtualizedRepository> m_repository;
    std::unique_ptr<RefComboBoxDataSource> m_tipComboBoxDataSource;
    BoundObservers m_observers;
};
