#pragma once

#include "model/HeadRef.h"
#include "toolkit/BoundObserver.h"
#include "toolkit/CanPresentError.h"
#include "window/BranchList.h"
#include "usage/EventAffordance.h"
#include "window/CommandTarget.h"

#include <QCoro/QCoroTask>
#include <QMainWindow>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class AlwaysLargePopupButton;
class AlwaysLargeSegmentedControl;
class CommandRouter;
class PullPushToolbarItem;
class QAction;
class QToolBar;
class RepositoryViewController;
class VirtualizedRepository;

/// The window of one repository: its toolbar (back/forward, the branch pop-up, the pull/push item), its title
/// with a status suffix while it is in the background, and the branch pop-up's content. Its content is the
/// repository view. Commands of its menus go through one command router. Main thread only.
class RepositoryWindowController : public QMainWindow, public CommandTarget, public CanPresentError {
    Q_OBJECT
public:
    /// What the window shows: the folder and its repository model, and what it asks of its document.
    struct Document {
        std::optional<QUrl> folderURL;
        std::shared_ptr<VirtualizedRepository> repository;
        /// Asks whether the paused rewrite may be thrown away "if <reason>", answering later; it aborts nothing.
        /// Without it the window never throws a paused rewrite away.
        std::function<void(const QString& reason, std::function<void(bool mayAbort)> answer)>
            confirmAbortingPendingRewrite;
    };

    static constexpr int navigationSegmentBack = 0;
    static constexpr int navigationSegmentForward = 1;

    explicit RepositoryWindowController(QWidget* parent = nullptr);
    ~RepositoryWindowController() override;

    /// Attaches the document, then wires the window once.
    void setDocument(Document document);
    const Document& document() const { return m_document; }

    RepositoryViewController* repositoryViewController() const { return m_viewController; }
    CommandRouter* commandRouter() const { return m_router; }
    QToolBar* toolbar() const { return m_toolbar; }
    AlwaysLargeSegmentedControl* navigationSegmentedControl() const { return m_navigationSegmentedControl; }
    AlwaysLargePopupButton* branchList() const { return m_branchList; }
    const BranchListContent& branchListContent() const { return m_branchListContent; }

    /// The toolbar's items in order: "navigate", "branchList", the sidebar-tracking separator, "pullPush".
    static QStringList toolbarDefaultItemIdentifiers();
    static QStringList toolbarImmovableItemIdentifiers();
    static inline const QString sidebarTrackingSeparatorIdentifier = QStringLiteral("sidebarTrackingSeparator");

    /// The status a background window shows after its name: "paused" with a paused rewrite, else how many files
    /// changed ("3 changed"); none for a clean repository or when the count cannot be had.
    static std::optional<QString> titleSuffix(const VirtualizedRepository& repository);

    /// One-time wiring once the document is attached: observers, the repository view's repository, then the
    /// title, the navigation and the branch pop-up.
    void setupIfNeeded();
    void updateTabTitle();
    void updateBranchList();
    /// Records the head, then enables the back and forward segments where there is somewhere to go.
    void updateNavigationSegments();
    /// Opens the branch pop-up.
    void focusBranchList();

    // Head history and switching (RepositoryWindowControllerHeadHistory.cpp) ------------------------------------

    /// The head the window shows: the paused rewrite's subject, else HEAD; none without a repository.
    std::optional<HeadRef> currentHead() const;
    /// Pushes the head the history knew onto the back stack when the head has changed since, emptying the forward
    /// stack; the first call only takes the head.
    void recordHeadHistory();
    /// The entries of each stack that can still be gone to, in stack order: detached commits, and branches that
    /// still exist with a tip, other than the current head.
    std::vector<HeadRef> navigableBackHeads() const;
    std::vector<HeadRef> navigableForwardHeads() const;
    const std::optional<HeadRef>& headHistoryCurrentHead() const { return m_headHistoryCurrentHead; }
    const std::vector<HeadRef>& headHistoryBackStack() const { return m_headHistoryBackStack; }
    const std::vector<HeadRef>& headHistoryForwardStack() const { return m_headHistoryForwardStack; }
    /// Switch to the most recent head of the back (forward) stack that can be gone to, in a main-thread task.
    void navigateBack();
    void navigateForward();
    /// The back/forward control was clicked on `segment`.
    void navigationSegmentClicked(int segment);
    /// The window's one way of moving HEAD: offers to abort a paused rewrite (declining shows the real head in the
    /// pop-up again and ends here), runs `beforeSwitch`, lets the editor store a message being edited, then checks
    /// out the target. Shows its own errors; does nothing once the window is gone.
    QCoro::Task<> switchToHead(HeadRef target, std::function<void()> beforeSwitch = {});
    /// Checks out the repository's central branch unless it is the head already.
    void checkoutHomeBranch();
    /// The item of the branch pop-up the user picked: a local branch is checked out; an untracked remote branch
    /// becomes a local branch of its name that tracks it, checked out, in one undoable step.
    void didSelectBranchItem(const BranchListItem& item);
    /// A new toolbar item for the identifier, as the toolbar asks for one: the pull/push item, wired to the
    /// repository when the document has one; nothing for every other identifier.
    QAction* toolbarItemForIdentifier(const QString& identifier);
    /// The pull/push items in the toolbar, in toolbar order.
    std::vector<PullPushToolbarItem*> pullPushItems() const;

    bool respondsToCommand(const QByteArray& command) const override;
    CommandValidation validateCommand(const QByteArray& command) override;
    void performCommand(const QByteArray& command) override;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void makeToolbar();
    /// Hands the item the repository and has it show the counts and tool tips now and on every change.
    void wirePullPushItem(PullPushToolbarItem& item);
    void makeMenus();
    void didSelectBranch(int index);
    void repositoryDidChange();
    std::vector<HeadRef> navigableHeads(const std::vector<HeadRef>& stack) const;
    void navigate(bool back);
    /// Makes entries of the pop stack current, moving the current one onto the push stack each time, until the
    /// target is current or the pop stack is empty.
    void shiftHeadHistory(const HeadRef& target, std::vector<HeadRef>& pushStack, std::vector<HeadRef>& popStack);
    /// Creates the local branch of the remote branch, tracking it and checked out.
    QCoro::Task<> checkOutRemoteBranch(RemoteBranch remoteBranch, EventAffordance affordance);
    CommandValidation validateCheckoutHomeBranch() const;

    Document m_document;
    bool m_didSetup = false;
    RepositoryViewController* m_viewController;
    CommandRouter* m_router;
    QToolBar* m_toolbar = nullptr;
    AlwaysLargeSegmentedControl* m_navigationSegmentedControl = nullptr;
    AlwaysLargePopupButton* m_branchList = nullptr;
    BranchListContent m_branchListContent;
    std::optional<HeadRef> m_headHistoryCurrentHead;
    std::vector<HeadRef> m_headHistoryBackStack;
    std::vector<HeadRef> m_headHistoryForwardStack;
    // The suffix as of the last change of the repository; none until it is first wanted.
    std::optional<std::optional<QString>> m_cachedTitleSuffix;
    BoundObservers m_observers;
    QMetaObject::Connection m_focusChangedConnection;
};
