/*
 * Builds a main window around one repository view and keeps its title, branch pop-up, back/forward
 * segments and menu commands in step with the repository. The constructor makes the menus and the
 * toolbar before there is a repository; setDocument brings one, and setupIfNeeded then connects
 * the panes, the change observer and the toolbar items to it. From then on each change notice ends
 * in repositoryDidChange, which drops the cached title suffix and refreshes the same parts. Menu
 * commands run through the router, which can hand them back to this window through validateCommand
 * and performCommand. The rows of the pop-up line up with m_branchListContent.items, so a picked
 * row leads back to its item by index.
 */
#include "window/RepositoryWindowController.h"

#include "model/DoughChanges.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/MainThreadTask.h"
#include "runtime/UndoManager.h"
#include "toolkit/ToolbarItemLabelCorrection.h"
#include "window/CommandRouter.h"
#include "window/PullPushToolbarItem.h"
#include "window/RepositoryCommands.h"
#include "window/RepositoryViewController.h"
#include "window/SymbolImages.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QStandardItemModel>
#include <QToolBar>

#include <algorithm>
#include <utility>

namespace {

// The router passes commands as byte arrays, so the names are converted once here and compared by
// value in validateCommand and performCommand.
const QByteArray focusBranchListCommand = RepositoryCommands::focusBranchList.command();
const QByteArray navigateBackCommand = RepositoryCommands::navigateBack.command();
const QByteArray navigateForwardCommand = RepositoryCommands::navigateForward.command();
const QByteArray checkoutHomeBranchCommand = RepositoryCommands::checkoutHomeBranch.command();
const QByteArray undoCommand = RepositoryCommands::undo.command();
const QByteArray redoCommand = RepositoryCommands::redo.command();

/// "Undo" or "Redo", followed by the step's name when it has one.
QString undoTitle(const char* verb, const QString& actionName)
{
    const QString title = QString::fromLatin1(verb);
    // With the verb "Undo" and the step name "Reword" this gives "Undo Reword"; an empty name
    // gives the bare verb without a trailing space.
    return actionName.isEmpty() ? title : title + QLatin1Char(' ') + actionName;
}

// Searches the four command tables in the order listed, so the first match wins if a name stands
// in more than one. The result points into the table itself and is not owned by the caller; an
// unknown name gives nullptr.
const RepositoryCommands::Command* findCommand(const char* name)
{
    const auto find = [name](const auto& commands) -> const RepositoryCommands::Command* {
        const auto found = std::find_if(commands.begin(), commands.end(),
                                        [name](const auto& command) { return qstrcmp(command.name, name) == 0; });
        return found == commands.end() ? nullptr : &*found;
    };
    for (const RepositoryCommands::Command* command :
         {find(RepositoryCommands::viewCommands), find(RepositoryCommands::commitCommands),
          find(RepositoryCommands::fileCommands), find(RepositoryCommands::windowCommands)}) {
        if (command)
            return command;
    }
    return nullptr;
}

QAction* addCommand(CommandRouter* router, const RepositoryCommands::Command& command)
{
    // Portable text is parsed the same way whatever the user's language, so the tables can hold
    // one spelling of each shortcut.
    return router->addCommand(command.command(), QString::fromUtf8(command.title),
                              QKeySequence(QString::fromLatin1(command.shortcut), QKeySequence::PortableText));
}

} // namespace

RepositoryWindowController::RepositoryWindowController(QWidget* parent)
    : QMainWindow(parent)
    , m_viewController(new RepositoryViewController)
    , m_router(new CommandRouter(this))
{
    setObjectName(QStringLiteral("RepositoryWindowController"));
    // Closing only hides the window. It has to be deleted by its owner or its parent, and it can
    // be shown again until then.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The view controller was created without a parent; from here on the window owns it.
    setCentralWidget(m_viewController);
    resize(1000, 640);
    // The list is put together anew on each call, so a pane that does not exist at that moment is
    // left out and a new one is picked up without telling the router.
    m_router->targets = [this] {
        std::vector<CommandTarget*> targets{m_viewController};
        // In place of the responder chain: the view first, then what it hands actions on to, then the window.
        if (TimelineArea* timeline = m_viewController->timelineViewController())
            targets.push_back(timeline);
        if (EditorArea* editor = m_viewController->editorViewController())
            targets.push_back(editor);
        targets.push_back(this);
        return targets;
    };
    m_viewController->onSwitchToHead = [this](const HeadRef& head) {
        // The task gets a guarded pointer and its own copy of the head, since it may get to run
        // when the window or the caller's reference is already gone.
        startMainThreadTask([self = QPointer(this), head](MainThreadTask) -> QCoro::Task<> {
            if (self)
                co_await self->switchToHead(head);
        });
    };
    // The menus first: the toolbar's items follow the commands' actions.
    makeMenus();
    makeToolbar();
    // The signal reports focus moves in the whole application; the check for the active window
    // keeps this one from validating when the focus moves inside another. The connection is stored
    // because the destructor has to cut it early.
    m_focusChangedConnection = connect(qApp, &QApplication::focusChanged, this, [this] {
        if (isActiveWindow())
            m_router->validateAll();
    });
    // A shortcut runs only when its action is enabled, and what enables a command (the selection, say) changes
    // without telling the window; so the commands are validated as a key that may be a shortcut is pressed.
    qApp->installEventFilter(this);
}

RepositoryWindowController::~RepositoryWindowController()
{
    // The children are destroyed after this body, and each gives up the focus as it goes: the commands must not be
    // validated against views that are half gone.
    disconnect(m_focusChangedConnection);
    qApp->removeEventFilter(this);
}

std::optional<QString> RepositoryWindowController::titleSuffix(const VirtualizedRepository& repository)
{
    // A paused rewrite is tested first: it wins over the count and spares the work of counting.
    if (repository.pendingRewrite())
        return QObject::tr("paused", "Repository status suffix in window tab title");
    // The count follows with the change notice that ends a look still under way.
    if (repository.liveRepository().isReadingWorkingDirectory())
        return std::nullopt;
    try {
        const DoughChanges changes = repository.doughChanges();
        const std::size_t count = changes.repository.countIndexChanges(
            changes.workingDirectory, changes.baseCommit, GCDiffOptionFindRenames | GCDiffOptionFindTypeChanges);
        // Three changes give "3 changed"; a count of zero falls through to the end and gives no
        // suffix.
        if (count > 0)
            return QStringLiteral("%1 changed").arg(count);
    } catch (...) {
        // Without a count the title goes without a suffix.
    }
    return std::nullopt;
}

QStringList RepositoryWindowController::toolbarDefaultItemIdentifiers()
{
    // makeToolbar adds its items by hand in this same order and does not read the list, so the two
    // have to be changed together.
    return {QStringLiteral("navigate"), QStringLiteral("branchList"), sidebarTrackingSeparatorIdentifier,
            QStringLiteral("pullPush")};
}

QStringList RepositoryWindowController::toolbarImmovableItemIdentifiers()
{
    return {QStringLiteral("navigate"), QStringLiteral("branchList")};
}

void RepositoryWindowController::makeToolbar()
{
    m_toolbar = addToolBar(QStringLiteral("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);

    m_navigationSegmentedControl = new AlwaysLargeSegmentedControl(m_toolbar);
    m_navigationSegmentedControl->setObjectName(QStringLiteral("navigate"));
    m_navigationSegmentedControl->setSegmentCount(2);
    m_navigationSegmentedControl->setLabel(navigationSegmentBack, QStringLiteral("\u2039"));
    m_navigationSegmentedControl->setLabel(navigationSegmentForward, QStringLiteral("\u203A"));
    m_navigationSegmentedControl->setControlSize(ControlSize::large);
    // The clicked signal is answered by asking the control for its selected segment, which
    // navigationSegmentClicked compares against the back and forward constants.
    connect(m_navigationSegmentedControl, &SegmentedControl::clicked, this,
            [this] { navigationSegmentClicked(m_navigationSegmentedControl->selectedSegment()); });
    m_toolbar->addWidget(m_navigationSegmentedControl);

    m_branchList = new AlwaysLargePopupButton(m_toolbar);
    m_branchList->setObjectName(QStringLiteral("branchList"));
    m_branchList->setControlSize(ControlSize::large);
    // Together with the size policy below, this fixes the width at about 18 characters plus an
    // icon. The toolbar does not shift when a longer branch name is shown, and the width is found
    // without measuring thousands of items.
    m_branchList->setMinimumContentsLength(18);
    m_branchList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // QComboBox emits activated only when the user picks an item, so updateBranchList can set the
    // current index without starting a checkout.
    connect(m_branchList, &QComboBox::activated, this, [this](int index) { didSelectBranch(index); });
    m_toolbar->addWidget(m_branchList);

    // The separator follows the sidebar's edge: the items after it stand over the editor.
    auto* separator = new QWidget(m_toolbar);
    separator->setObjectName(sidebarTrackingSeparatorIdentifier);
    // The expanding policy takes up the spare width and so pushes the items added later towards
    // the far end.
    separator->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(separator);
    m_toolbar->addAction(toolbarItemForIdentifier(QStringLiteral("pullPush")));
    installToolbarItemLabelCorrection(m_toolbar);
}

QAction* RepositoryWindowController::toolbarItemForIdentifier(const QString& identifier)
{
    if (identifier != QLatin1String("pullPush"))
        return nullptr;
    auto* item = new PullPushToolbarItem(m_toolbar);
    // In place of the responder chain: each segment runs its command and is enabled with it.
    for (QAction* subitem : item->subitems()) {
        // Each subitem carries the name of its command as its data; that name is the only link
        // between the segment and the router's action.
        const QByteArray command = subitem->data().toString().toLatin1();
        if (QAction* commandAction = m_router->action(command)) {
            subitem->setEnabled(commandAction->isEnabled());
            // The subitem is the context object, so the connection ends with it and the lambda
            // never touches a deleted segment, even though the command's action may live longer.
            connect(commandAction, &QAction::changed, subitem,
                    [subitem, commandAction] { subitem->setEnabled(commandAction->isEnabled()); });
        }
        connect(subitem, &QAction::triggered, this, [this, command] {
            // Pushing from the item with Alt held forces the push.
            if (command == "pushBranch:") {
                // This path calls the view directly because it has an argument to pass, so it
                // checks for itself that the command is enabled at this moment.
                if (m_router->validate(command).enabled)
                    m_viewController->pushBranch(true);
                return;
            }
            m_router->perform(command);
        });
    }
    // An item made before the document came stays unwired here; setupIfNeeded finds it in the
    // toolbar and wires it then.
    if (m_document.repository)
        wirePullPushItem(*item);
    return item;
}

// Looks the items up among the toolbar's actions instead of keeping a list, so an item that was
// created but not added to the toolbar is not found.
std::vector<PullPushToolbarItem*> RepositoryWindowController::pullPushItems() const
{
    std::vector<PullPushToolbarItem*> items;
    for (QAction* action : m_toolbar->actions()) {
        if (auto* item = qobject_cast<PullPushToolbarItem*>(action))
            items.push_back(item);
    }
    return items;
}

void RepositoryWindowController::wirePullPushItem(PullPushToolbarItem& item)
{
    item.repository = m_document.repository;
    item.startObserving();
    item.updateCounts();
    item.updateToolTips();
}

void RepositoryWindowController::makeMenus()
{
    // Adds one menu. A null entry in the list stands for a separator; every other entry must be a
    // name that findCommand knows. A command the router already has keeps its action, so its
    // shortcut and enabled state are shared wherever it appears.
    const auto menu = [this](const QString& title, std::initializer_list<const char*> commands) {
        QMenu* menu = menuBar()->addMenu(title);
        for (const char* name : commands) {
            if (!name) {
                menu->addSeparator();
                continue;
            }
            QAction* action = m_router->action(name);
            if (!action) {
                const RepositoryCommands::Command* command = findCommand(name);
                Q_ASSERT(command);
                action = addCommand(m_router, *command);
            }
            menu->addAction(action);
            // Shortcuts work while the menus are closed.
            addAction(action);
        }
        // The selection and other state may have changed since the last validation, so the items
        // are brought up to date just before they become visible.
        connect(menu, &QMenu::aboutToShow, m_router, &CommandRouter::validateAll);
        return menu;
    };
    menu(QStringLiteral("Repository"), {"fetchAll:", "pullBranch:", "pullParentBranchAndRebase:", "pushBranch:",
                                        "forcePushBranch:", nullptr, "openRepositoryInFileBrowser:",
                                        "openRepositoryInTerminal:"});
    menu(QStringLiteral("Edit"), {"undo:", "redo:"});
    menu(QStringLiteral("Branch"), {"focusBranchList:", "checkoutHomeBranch:", nullptr, "showCreateBranchWindow:", "showMergeBranchWindow:",
                                    "showRebaseBranchWindow:", nullptr, "deleteCurrentBranch:"});
    menu(QStringLiteral("Changes"), {"revealChanges:", nullptr, "stageAllChanges:", "unstageAllChanges:",
                                     "discardAllChanges:", nullptr, "clearPendingHistoryChanges:"});
    QMenu* commit = menu(QStringLiteral("Commit"), {"rewordSelectedCommit:", "toggleTargetCommitsForEditing:",
                                                    "fixupTargetCommitsWithParent:", nullptr, "moveSelectedCommitsUp:",
                                                    "moveSelectedCommitsDown:", nullptr,
                                                    "deleteTargetCommitsKeepingChanges:",
                                                    "deleteTargetCommitsAndDiscardChanges:"});
    commit->menuAction()->setObjectName(QStringLiteral("commit"));
    menu(QStringLiteral("Files"), {"openTargetFilesInDefaultApp:", "diffTargetFilesInGitDifftool:",
                                   "revealTargetFilesInFileBrowser:", nullptr, "copyTargetFilePaths:", nullptr,
                                   "diffSubjectInGitDifftoolOrMergetool:", nullptr,
                                   "discardTargetFilesStageToWorkdirChanges:"});
    menu(QStringLiteral("View"), {"navigateBack:", "navigateForward:", nullptr, "focusNextPane:", "revealPausingCommit:"});
}

void RepositoryWindowController::setDocument(Document document)
{
    m_document = std::move(document);
    setupIfNeeded();
}

void RepositoryWindowController::setupIfNeeded()
{
    // Only the first document is wired. A later setDocument call replaces m_document and returns
    // here, leaving the panes, the observer and the toolbar items as they were set up.
    if (m_didSetup)
        return;
    m_didSetup = true;
    if (const std::shared_ptr<VirtualizedRepository>& repository = m_document.repository) {
        // The panes first: they hear of each change before the window validates its commands, so no command asks
        // the editor about a commit that the change took away before the timeline has chosen another.
        m_viewController->setRepository(repository);
        // The observer is bound to this window and to this one repository, so notices about other
        // repositories do not arrive. It is registered after the panes got the repository, which
        // gives the order described above.
        m_observers = BoundObservers(BoundObserver(
            this, VirtualizedRepository::gitDataDidChangeNotification, repository.get(), {},
            repository->notificationCenter(),
            [](RepositoryWindowController& controller, const Notification&) { controller.repositoryDidChange(); }));
        for (PullPushToolbarItem* item : pullPushItems())
            wirePullPushItem(*item);
    }
    updateTabTitle();
    updateNavigationSegments();
    updateBranchList();
    m_router->validateAll();
}

void RepositoryWindowController::repositoryDidChange()
{
    // The cache must be emptied before the title is updated, because updateTabTitle would
    // otherwise show the old count again.
    m_cachedTitleSuffix.reset();
    updateTabTitle();
    updateNavigationSegments();
    updateBranchList();
    // Validation comes last: updateNavigationSegments has recorded the new head by then, and
    // whether back and forward are enabled depends on that history.
    m_router->validateAll();
}

void RepositoryWindowController::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // Activation decides whether the title carries a suffix: it appears as the window goes to the
    // background and disappears as it becomes active.
    if (event->type() == QEvent::ActivationChange) {
        updateTabTitle();
        m_router->validateAll();
    }
}

bool RepositoryWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The key comes to the platform window first, then to the focused widget and up its parents to this one:
    // validating at those two ends is enough.
    if (event->type() == QEvent::ShortcutOverride && (watched->isWindowType() || watched == this) && isActiveWindow()) {
        const auto modifiers = static_cast<QKeyEvent*>(event)->modifiers();
        // Plain typing and Shift alone skip the validation, which would otherwise run for each
        // letter entered in a text field.
        if (modifiers & (Qt::ControlModifier | Qt::AltModifier))
            m_router->validateAll();
    }
    // The key is only observed, so it goes on to its receiver as usual.
    return QMainWindow::eventFilter(watched, event);
}

void RepositoryWindowController::updateTabTitle()
{
    // A folder such as /work/app gives "app"; without a folder the title is a question mark.
    const QString base = m_document.folderURL ? QFileInfo(m_document.folderURL->toLocalFile()).fileName()
                                               : QStringLiteral("?");
    std::optional<QString> suffix;
    // A window hidden on purpose, as a closed one is, shows its title nowhere: losing the focus as it goes does not
    // count its changes.
    const bool hiddenOnPurpose = isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
    if (!isActiveWindow() && !hiddenOnPurpose && m_document.repository) {
        // Counting reads the whole working directory: done once per change of the repository, not per focus change.
        if (!m_cachedTitleSuffix)
            m_cachedTitleSuffix = titleSuffix(*m_document.repository);
        suffix = *m_cachedTitleSuffix;
    }
    // The placeholder shows the edited mark of a paused rewrite.
    const QString marked = base + QStringLiteral("[*]");
    // Both values are filled in by one arg call, so a percent sign followed by a digit in the
    // folder name is not taken for a placeholder. For "app" with three changes the result is
    // "app[*] — 3 changed".
    setWindowTitle(suffix ? QStringLiteral("%1 \u2014 %2").arg(marked, *suffix) : marked);
}

void RepositoryWindowController::updateBranchList()
{
    if (!m_document.repository)
        return;
    const VirtualizedRepository& repository = *m_document.repository;
    // Taken before the content is touched, because selectHead overwrites the selected index and
    // the old row has to be redrawn as well.
    const std::optional<std::size_t> previousSelection = m_branchListContent.selectedIndex;
    // Stays empty when only the selection was read again, and holds the old content after a full
    // read; the choice between the three ways of updating below rests on this.
    std::optional<BranchListContent> previous;
    try {
        // With thousands of branches an edit moves one or two of them and names none anew: the items stay, and
        // only the head's selection is read again.
        if (m_branchListContent.source == BranchListContent::sourceOf(repository)) {
            m_branchListContent.selectHead(repository);
        } else {
            // The new content is read completely before it replaces the old, so a read that throws
            // leaves both the stored content and the pop-up as they were.
            BranchListContent next = BranchListContent::read(repository);
            previous = std::exchange(m_branchListContent, std::move(next));
        }
    } catch (...) {
        return;
    }
    // Keeps the combo box from announcing the intermediate states while its rows are changed;
    // signals are let through again when the function returns.
    const QSignalBlocker blocker(m_branchList);
    auto* model = qobject_cast<QStandardItemModel*>(m_branchList->model());
    const auto isSeparator = [](const BranchListItem& item) { return item.kind == BranchListItem::Kind::separator; };
    const std::vector<BranchListItem>& items = m_branchListContent.items;
    // Writes one item into a row: a row equal to the current count is appended, a lower one is
    // changed in place. The item's index is stored as data only when appending; it stays right
    // afterwards because separators take up a row too, so row and index are equal.
    const auto showItem = [&](std::size_t index, int row) {
        const BranchListItem& item = items[index];
        const bool selected = m_branchListContent.selectedIndex == index;
        const int pointSize = item.kind == BranchListItem::Kind::remoteBranch ? 11 : 13;
        // The accent colour is used only for the pause symbol while it is selected, so the icon
        // can change with the selection even when the item itself does not.
        const QIcon icon = item.symbolName.isEmpty() ? QIcon()
            : symbolIcon(item.symbolName, selected && item.symbolName == QLatin1String("pause.circle.fill")
                                              ? std::optional(accentColor())
                                              : std::nullopt,
                         pointSize);
        if (row == m_branchList->count()) {
            m_branchList->addItem(icon, item.title, qulonglong(index));
        } else {
            m_branchList->setItemIcon(row, icon);
            m_branchList->setItemText(row, item.title);
        }
        if (model)
            model->item(row)->setEnabled(item.enabled);
    };
    if (!previous) {
        // Only the items of the old and the new selection can have changed.
        for (const std::optional<std::size_t>& index : {previousSelection, m_branchListContent.selectedIndex}) {
            // Either selection may be absent, and the bounds checks keep a stale index from
            // reaching past the items or the rows.
            if (index && *index < items.size() && int(*index) < m_branchList->count())
                showItem(*index, int(*index));
        }
    } else if (previous->items.size() == items.size() && std::size_t(m_branchList->count()) == items.size()
               && std::equal(items.begin(), items.end(), previous->items.begin(),
                             [&](const BranchListItem& a, const BranchListItem& b) { return isSeparator(a) == isSeparator(b); })) {
        // The pop-up is rebuilt only where its items changed.
        for (std::size_t index = 0; index < items.size(); ++index) {
            const bool wasSelected = previous->selectedIndex == index;
            const bool isSelected = m_branchListContent.selectedIndex == index;
            // Going from "main, separator, dev" to "main, separator, fix" with main still selected
            // rewrites row 2 alone. If only the selection moves from row 0 to row 2, both are
            // redrawn because of their icons.
            if (!isSeparator(items[index]) && (!(items[index] == previous->items[index]) || wasSelected != isSelected))
                showItem(index, int(index));
        }
    } else {
        m_branchList->clear();
        for (std::size_t index = 0; index < items.size(); ++index) {
            // Inserting at the count appends the separator. It gets no index as data, which is how
            // didSelectBranch tells it from a branch.
            if (isSeparator(items[index]))
                m_branchList->insertSeparator(m_branchList->count());
            else
                showItem(index, m_branchList->count());
        }
    }
    // Set last, when all rows are there; -1 leaves the pop-up without a current item.
    m_branchList->setCurrentIndex(m_branchListContent.selectedIndex ? int(*m_branchListContent.selectedIndex) : -1);
    m_branchList->setToolTip(m_branchListContent.toolTip);
}

void RepositoryWindowController::didSelectBranch(int index)
{
    const QVariant data = m_branchList->itemData(index);
    const std::size_t itemIndex = std::size_t(data.toULongLong());
    // Invalid data would convert to 0 and pick the first item, so validity is tested as well as
    // the range.
    if (!data.isValid() || itemIndex >= m_branchListContent.items.size())
        return;
    didSelectBranchItem(m_branchListContent.items[itemIndex]);
}

void RepositoryWindowController::focusBranchList()
{
    m_branchList->showPopup();
}

bool RepositoryWindowController::respondsToCommand(const QByteArray& command) const
{
    // Only the window's own table counts here; commands of the view, the commits and the files are
    // left to the other targets.
    return std::any_of(RepositoryCommands::windowCommands.begin(), RepositoryCommands::windowCommands.end(),
                       [&command](const RepositoryCommands::Command& known) { return command == known.name; });
}

// Answers from the present state without storing anything, so the router may ask as often as it
// likes. For undo and redo the answer also carries a title naming the step, which changes with the
// undo stack.
CommandValidation RepositoryWindowController::validateCommand(const QByteArray& command)
{
    if (command == navigateBackCommand)
        return {!navigableBackHeads().empty()};
    if (command == navigateForwardCommand)
        return {!navigableForwardHeads().empty()};
    if (command == checkoutHomeBranchCommand)
        return validateCheckoutHomeBranch();
    if (command == undoCommand || command == redoCommand) {
        const std::shared_ptr<UndoManager> undoManager = m_viewController->undoManager();
        if (!undoManager)
            return {};
        if (command == undoCommand)
            return {undoManager->canUndo(), undoTitle(RepositoryCommands::undo.title, undoManager->undoActionName())};
        return {undoManager->canRedo(), undoTitle(RepositoryCommands::redo.title, undoManager->redoActionName())};
    }
    // Opening the branch pop-up is possible at any time; a command not handled above comes out as
    // disabled.
    return {command == focusBranchListCommand};
}

// Does not ask validateCommand first, so whether a command is enabled has to be settled by the
// caller or by the method it leads to.
void RepositoryWindowController::performCommand(const QByteArray& command)
{
    if (command == focusBranchListCommand)
        focusBranchList();
    else if (command == navigateBackCommand)
        navigateBack();
    else if (command == navigateForwardCommand)
        navigateForward();
    else if (command == checkoutHomeBranchCommand)
        checkoutHomeBranch();
    else if (command == undoCommand || command == redoCommand) {
        // The local shared pointer keeps the undo manager alive while the step runs, even if the
        // step makes the view let go of it. Without a manager nothing happens.
        if (const std::shared_ptr<UndoManager> undoManager = m_viewController->undoManager())
            command == undoCommand ? undoManager->undo() : undoManager->redo();
    }
}
