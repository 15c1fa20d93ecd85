// The timeline's commands by name: the one validation for the main menu, the key equivalents and the context
// menu, and the context menu made from the main menu's commit commands.
#include "timeline/TimelineViewController.h"

#include "repository/VirtualizedRepository.h"
#include "timeline/TimelineTableView.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace {

// Tests for an unbroken block by comparing its span with its size: 3, 4, 5 spans three and has
// three, while 3, 5 spans three but has two. This needs ascending indices without repeats. Empty
// gives false, so callers may use front() and back() right after it.
bool isContiguous(const std::vector<std::size_t>& indices)
{
    return !indices.empty() && indices.back() - indices.front() + 1 == indices.size();
}

// Finds the commit menu by object name, which may be set on the menu bar's item or on the menu
// itself. The result is null when the window is no main window, has no menu bar or has no such
// menu.
QMenu* mainCommitMenu(QWidget* window)
{
    auto* mainWindow = qobject_cast<QMainWindow*>(window);
    // Not menuBar(): it would make a menu bar for a window that has none.
    auto* menuBar = mainWindow ? qobject_cast<QMenuBar*>(mainWindow->menuWidget()) : nullptr;
    if (!menuBar)
        return nullptr;
    for (QAction* item : menuBar->actions()) {
        if (item->objectName() == TimelineViewController::commitMenuIdentifier
            || (item->menu() && item->menu()->objectName() == TimelineViewController::commitMenuIdentifier))
            return item->menu();
    }
    return nullptr;
}

} // namespace

// The commands this controller carries out itself. rewordSelectedCommand is not among them, which
// is why menuNeedsUpdate tests for it separately.
const std::vector<QByteArray>& TimelineViewController::commands()
{
    static const std::vector<QByteArray> all{copyCommand,     copyCommitPreviewCommand,    moveUpCommand,
                                             moveDownCommand, deleteKeepingChangesCommand, deleteDiscardingChangesCommand,
                                             fixupCommand,    toggleEditingCommand,        rewordTargetCommand};
    return all;
}

bool TimelineViewController::respondsToCommand(const QByteArray& command) const
{
    const std::vector<QByteArray>& all = commands();
    return std::find(all.begin(), all.end(), command) != all.end();
}

// The gate for both the context menu's enabled state and performCommand. The command methods lean
// on it, as several do not check again that their commits form one block.
bool TimelineViewController::validateUserInterfaceItem(const QByteArray& command) const
{
    const std::shared_ptr<VirtualizedRepository> repository = m_repository.lock();
    if (!repository || !m_tableView)
        return false;
    const std::size_t count = rows().viewCommitCount();
    // Copying needs just a commit on some targeted row, not a place in the view's commit list, so
    // it has a looser test than the edits.
    if (command == copyCommand || command == copyCommitPreviewCommand)
        return !rowsWithCommits(targetedRows()).empty();
    if (command == moveUpCommand) {
        const std::vector<std::size_t> selected = viewCommitIndices(selectedRows());
        return isContiguous(selected) && selected.front() > 0;
    }
    if (command == moveDownCommand) {
        const std::vector<std::size_t> selected = viewCommitIndices(selectedRows());
        // The block needs a commit below it to move past. This matches the bound in
        // moveSelectedCommitsDown: with five commits, a block ending at 3 can move and one ending
        // at 4 cannot.
        return isContiguous(selected) && selected.back() + 1 < count;
    }
    const std::vector<std::size_t> targeted = viewCommitIndices(targetedRows());
    // The block must start at index 0 because the edit passes on only how many commits to take
    // off: for commits 1 and 2 it would pass 2 without saying which two.
    if (command == deleteKeepingChangesCommand)
        return !m_isRewritePaused(*repository) && isContiguous(targeted) && targeted.front() == 0;
    // Removing and marking name each commit on its own, so gaps between the targets are allowed.
    if (command == deleteDiscardingChangesCommand || command == toggleEditingCommand)
        return !targeted.empty();
    if (command == fixupCommand)
        return isContiguous(targeted) && targeted.back() + 1 < count;
    if (command == rewordTargetCommand)
        return targeted.size() == 1;
    return false;
}

bool TimelineViewController::performCommand(const QByteArray& command)
{
    // Checked again when the command fires: a key equivalent never runs a command that no longer applies.
    // An edit is computed from the whole branch's rows.
    if (command != copyCommand && command != copyCommitPreviewCommand && !readWholeHistory())
        return false;
    // Comes after the history has been read, because the count of commits decides some answers:
    // the last commit read so far gains a parent row once more are read below it. Unknown commands
    // are also stopped here.
    if (!validateUserInterfaceItem(command))
        return false;
    if (command == copyCommand)
        copy();
    else if (command == copyCommitPreviewCommand)
        copyCommitPreview();
    else if (command == moveUpCommand)
        moveSelectedCommitsUp();
    else if (command == moveDownCommand)
        moveSelectedCommitsDown();
    else if (command == deleteKeepingChangesCommand)
        deleteTargetCommitsKeepingChanges();
    else if (command == deleteDiscardingChangesCommand)
        deleteTargetCommitsAndDiscardChanges();
    else if (command == fixupCommand)
        fixupTargetCommitsWithParent();
    else if (command == toggleEditingCommand)
        toggleTargetCommitsForEditing();
    else if (command == rewordTargetCommand)
        rewordTargetCommit();
    return true;
}

// ---- The context menu ----

void TimelineViewController::menuNeedsUpdate(QMenu* menu)
{
    if (!m_repository.lock() || !m_tableView)
        return;
    // Looked up before the menu is cleared, so that a window without a commit menu leaves the
    // given menu as it was.
    QMenu* commitMenu = mainCommitMenu(window());
    if (!commitMenu)
        return;
    menu->clear();
    // Only commit rows have commands: the working-directory, junction and merged-in commit rows show no menu.
    if (viewCommitIndices(targetedRows()).empty())
        return;

    // The enabled state is a snapshot from when the menu is built. performCommand validates again
    // when the item is triggered.
    const auto addItem = [this, menu](const QString& title, const QByteArray& command) {
        QAction* item = menu->addAction(title);
        item->setObjectName(QString::fromLatin1(command));
        item->setEnabled(validateUserInterfaceItem(command));
        connect(item, &QAction::triggered, this, [this, command] { performCommand(command); });
    };
    addItem(QStringLiteral("Copy Hash"), copyCommand);
    addItem(QStringLiteral("Copy Preview"), copyCommitPreviewCommand);
    menu->addSeparator();
    for (const QAction* source : commitMenu->actions()) {
        const QByteArray command = source->objectName().toLatin1();
        if (source->isSeparator() || command.isEmpty())
            continue;
        if (!respondsToCommand(command) && command != rewordSelectedCommand)
            continue;
        // The move commands work on the selected rows and ignore the clicked one, so they are left
        // out of a menu about the clicked row.
        if (command == moveUpCommand || command == moveDownCommand)
            continue;
        if (command == deleteKeepingChangesCommand)
            menu->addSeparator();
        // The main menu's reword works on the selection. Here it is swapped for the variant that
        // first selects the targeted commit, with the title kept.
        addItem(source->text(), command == rewordSelectedCommand ? rewordTargetCommand : command);
    }
}

void TimelineViewController::prepareContextMenu(int clickedRow)
{
    readWholeHistoryWhenReaching(clickedRow);
    // Has to be set before the menu is filled, since the targets, and with them the items and
    // their enabled state, depend on it.
    m_clickedRow = clickedRow;
    menuNeedsUpdate(m_contextMenu);
}

void TimelineViewController::showContextMenu(int row, const QPoint& globalPosition)
{
    prepareContextMenu(row);
    // The clicked row stays the target while the chosen item runs, which happens before the menu's loop ends.
    if (!m_contextMenu->isEmpty())
        m_contextMenu->exec(globalPosition);
    // Called whether or not a menu was shown, so that each prepareContextMenu made here is matched
    // by one close.
    contextMenuDidClose();
}
