// The write routine: every change the model makes to the repository, with its journal and its undo step.

#include "repository/VirtualizedRepository.h"

#include <QLocale>

namespace {

QString quoted(const QString& name)
{
    return QStringLiteral("\u201C") + name + QStringLiteral("\u201D");
}

}

QString BranchTipAssignments::branchListText() const
{
    const std::vector<Assignment> assignments = allAssignments();
    if (assignments.empty())
        return QStringLiteral("No branch");
    constexpr qsizetype limit = 10;
    QStringList names;
    for (const Assignment& assignment : assignments) {
        if (names.size() == limit)
            break;
        names.append(quoted(assignment.branch.name));
    }
    const qsizetype others = qsizetype(assignments.size()) - names.size();
    if (others > 0)
        names.append(QStringLiteral("%1 more").arg(others));
    const QString list = QLocale(QLocale::English, QLocale::UnitedStates).createSeparatedList(names);
    return (assignments.size() == 1 ? QStringLiteral("Branch ") : QStringLiteral("Branches ")) + list;
}

QuilvoError VirtualizedRepository::branchChangedOutsideError(const QString& branchName)
{
    return QuilvoError::unexpectedState(QStringLiteral("Branch %1 was changed outside Quilvo").arg(quoted(branchName)));
}

QuilvoError VirtualizedRepository::branchCheckedOutElsewhereError(const QString& branchName, const QString& worktreePath)
{
    return QuilvoError::informative(QStringLiteral("Branch %1 is checked out in the worktree at %2, so Quilvo can't "
                                                   "move or delete it.")
                                        .arg(quoted(branchName), quoted(worktreePath)));
}

void VirtualizedRepository::write(const HeadRef&, const BranchTipAssignments&, const std::optional<PendingRewrite>&,
                                  const PhysicalDoughMutation&, const std::optional<DoughChanges>&, const QString&,
                                  const std::shared_ptr<UndoManager>&)
{
    throw QuilvoError::notImplemented(QStringLiteral("Writing to the repository"));
}

std::optional<HeadRef> VirtualizedRepository::undoHeadRef(const BranchTipAssignments&, const HeadRef&) const
{
    throw QuilvoError::notImplemented(QStringLiteral("Writing to the repository"));
}

void VirtualizedRepository::performUndoWrite(const WriteUndo&)
{
}

void VirtualizedRepository::undoWrite(const WriteUndo&)
{
    throw QuilvoError::notImplemented(QStringLiteral("Undoing a write"));
}

ErrorWithDetails VirtualizedRepository::mustAbortRewriteError(const std::exception& error, const QString& details)
{
    return ErrorWithDetails(error, details);
}

void VirtualizedRepository::reopenDocument()
{
}

void VirtualizedRepository::checkAssignmentsAgainstOtherWorktrees(const BranchTipAssignments&) const
{
}

QSet<QByteArray> VirtualizedRepository::capturedWorkingDirectoryPaths(const DoughChanges&) const
{
    return {};
}
