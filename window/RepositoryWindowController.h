#pragma once

#include "toolkit/BoundObserver.h"
#include "toolkit/CanPresentError.h"
#include "window/BranchList.h"
#include "window/CommandTarget.h"

#include <QMainWindow>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class AlwaysLargePopupButton;
class AlwaysLargeSegmentedControl;
class CommandRouter;
class QToolBar;
class RepositoryViewController;
class VirtualizedRepository;

/// The window of one repository: its toolbar (back/forward, the branch pop-up, the pull/push item), its title
/// with a status suffix while it is in the background, and the branch pop-up's content. Its content is the
/// repository view. Commands of its menus go through one command router. Main thread only.
class RepositoryWindowController : public QMainWindow, public CommandTarget, public CanPresentError {
    Q_OBJECT
public:
    /// What the window shows: the folder and its repository model.
    struct Document {
        std::optional<QUrl> folderURL;
        std::shared_ptr<VirtualizedRepository> repository;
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
    /// Enables the back and forward segments; head navigation fills this in.
    void updateNavigationSegments();
    /// Opens the branch pop-up.
    void focusBranchList();

    /// Called with the item the user picked in the branch pop-up; head switching fills this in. Without it the
    /// pop-up goes back to showing the head.
    std::function<void(const BranchListItem& item)> onSelectBranch;
    /// Makes the pull/push toolbar item; none leaves its place empty.
    std::function<QWidget*(QWidget* parent)> makePullPushItem;

    bool respondsToCommand(const QByteArray& command) const override;
    CommandValidation validateCommand(const QByteArray& command) override;
    void performCommand(const QByteArray& command) override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void makeToolbar();
    void makeMenus();
    void didSelectBranch(int index);
    void repositoryDidChange();

    Document m_document;
    bool m_didSetup = false;
    RepositoryViewController* m_viewController;
    CommandRouter* m_router;
    QToolBar* m_toolbar = nullptr;
    AlwaysLargeSegmentedControl* m_navigationSegmentedControl = nullptr;
    AlwaysLargePopupButton* m_branchList = nullptr;
    BranchListContent m_branchListContent;
    // The suffix as of the last change of the repository; none until it is first wanted.
    std::optional<std::optional<QString>> m_cachedTitleSuffix;
    BoundObservers m_observers;
};
