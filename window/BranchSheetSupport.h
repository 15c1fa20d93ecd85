#pragma once

#include "gitkit/GCCommit.h"
#include "gitkit/GCLocalBranch.h"
#include "model/HeadRef.h"
#include "toolkit/BoundObserver.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class NicerComboBox;
class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;
class RefComboBoxDataSource;
class VirtualizedRepository;

// What the Merge and Rebase sheets share: the head they act on, how they show it, the branches they leave out of
// their lists, the branch they offer first, and how they read what was typed.
namespace BranchSheetSupport {

/// The head the sheets act on: the paused rewrite's subject, else HEAD as the repository has it now.
HeadRef currentHead(const VirtualizedRepository& repository);
/// The head label's text: the branch's name, or "Detached head".
QString headLabelText(const HeadRef& head);

/// Offers every branch but the current one. The filter holds the sheet weakly: once the sheet is gone there is no
/// current branch, and every branch is offered; the sheet must hold the repository while it lives.
std::function<bool(const GCLocalBranch& branch)> currentBranchExclusionFilter(
    QPointer<QObject> sheet, std::weak_ptr<VirtualizedRepository> repository);

/// The source combo box of a sheet, for branch names or typed commits.
NicerComboBox* makeSourceComboBox(QWidget* sheet, const VirtualizedRepository& repository);
/// Gives the source combo box its list, the repository's local branches less the current one, and empties its text.
/// The list is a child of the sheet: the box shows it but does not keep it.
RefComboBoxDataSource* installSourceList(QWidget* sheet, NicerComboBox* sourceComboBox,
                                         const std::shared_ptr<VirtualizedRepository>& repository);
/// The observers that keep the sheet current: an edit of the source text, a choice from its list (once the list has
/// closed) and a change of the repository's data while the sheet is visible each run `refresh`, which is never run
/// once the sheet is gone.
BoundObservers refreshingObservers(QWidget* sheet, NicerComboBox* sourceComboBox,
                                   const VirtualizedRepository& repository, std::function<void()> refresh);
/// Adds Cancel, which rejects the sheet, and the default button with the title, disabled, which runs `action`.
QPushButton* addSheetButtons(QDialog* sheet, QBoxLayout* layout, const QString& title, std::function<void()> action);

/// The name of the long-lived branch that the current branch grew out of, which the sheets pre-fill; nothing for a
/// detached head, a long-lived branch itself, or when it cannot be told.
std::optional<QString> centralBranchNameToPreselect(const VirtualizedRepository& repository);
/// Puts that name in the source combo box when there is one; otherwise leaves the box alone.
void preselectCentralBranch(NicerComboBox* sourceComboBox, const VirtualizedRepository& repository);

/// What the text names: a local branch of that name, else the commit its SHA-1 prefix (of four or more characters)
/// names; nothing when it names neither, when the repository is gone or the look-up fails.
std::optional<HeadRef> headForUserInput(const std::weak_ptr<VirtualizedRepository>& repository, const QString& text);
/// The commit a head stands for: a detached head's own commit, or the branch's tip; nothing when the branch has no
/// tip or the look-up fails.
std::optional<GCCommit> commitOfHead(const HeadRef& head);

} // namespace BranchSheetSupport
