/*
 * Paints the rows of the timeline table and answers their tool tips. For each call it builds a
 * cell value from the model's current state, sets its separator flag and lets it draw itself, so
 * nothing has to be refreshed when the model changes. The row kind picks the dough or junction
 * cell; other rows are tried as commits. A row animation shifts and fades the painter before
 * anything is drawn.
 */
#include "timeline/TimelineCellDelegate.h"

#include "timeline/TimelineRowAnimation.h"
#include "timeline/TimelineTableModel.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

TimelineCellDelegate::TimelineCellDelegate(const TimelineTableModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_model(model)
{
}

bool TimelineCellDelegate::isSeparatorHidden(int row) const
{
    return m_model.index(row, 0).data(TimelineTableModel::SeparatorHiddenRole).toBool();
}

std::optional<CommitCellView> TimelineCellDelegate::commitCellForRow(int row) const
{
    // The model's answer decides whether this is a commit row; paint and helpEvent both rely on
    // none for the others.
    const std::optional<TimelineRowModel::ViewCommit> viewCommit = m_model.viewCommitForRow(row);
    if (!viewCommit)
        return std::nullopt;
    // Only commit rows stand for merges that the user opens; merged-in commits never show theirs open.
    CommitCellView cell = CommitCellView::configure(*viewCommit, viewCommit->isSecondaryCommit ? QString() : m_defaultAuthorName);
    cell.isDisclosureOpen = !viewCommit->isSecondaryCommit
        && m_model.rows().source().openMergeCommits.contains(viewCommit->commit.lineageID());
    cell.isSeparatorHidden = isSeparatorHidden(row);
    return cell;
}

JunctionCellView TimelineCellDelegate::junctionCellForRow(int row) const
{
    // The junction comes from the model's rows, but the missing count is the delegate's own
    // member, so the two can change separately.
    JunctionCellView cell = JunctionCellView::update(m_model.rows().junction(), m_parentBranchMissingCommitCount);
    cell.isSeparatorHidden = isSeparatorHidden(row);
    return cell;
}

DoughCellView TimelineCellDelegate::doughCellForRow(int row) const
{
    DoughCellView cell = DoughCellView::configure(m_model.doughInfo());
    cell.isSeparatorHidden = isSeparatorHidden(row);
    return cell;
}

QSize TimelineCellDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The height is the model's to decide; the style option and the font play no part.
    return index.data(Qt::SizeHintRole).toSize();
}

void TimelineCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_rowAnimation) {
        // Moves the painter and not option.rect, so background, text and symbols shift together
        // while the cells compute their layout as usual. The save and restore around it keep the
        // shift from reaching the next row.
        painter->translate(0, m_rowAnimation->offset(index.row()));
        painter->setOpacity(painter->opacity() * m_rowAnimation->opacity(index.row()));
    }
    // The base class's paint is not called, so the background and the selection colour have to be
    // filled here.
    painter->fillRect(option.rect, selected ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));

    const int row = index.row();
    const QString kind = index.data(TimelineTableModel::RowKindRole).toString();
    if (kind == QLatin1String("dough")) {
        doughCellForRow(row).paint(*painter, option.rect, palette, option.font, selected);
    } else if (kind == QLatin1String("junction")) {
        // The junction cell takes the hover state where the others take the selection, because its
        // disclosure shows only under the pointer.
        junctionCellForRow(row).paint(*painter, option.rect, palette, option.font, option.state & QStyle::State_MouseOver);
    } else if (const std::optional<CommitCellView> cell = commitCellForRow(row)) {
        // A row without a commit cell ends up with its background alone.
        cell->paint(*painter, option.rect, palette, option.font, selected, m_model.editedMarkOpacity());
    }
    painter->restore();
}

bool TimelineCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Built afresh just as for painting, so the tip's position is tested against the same content
    // the row shows.
    const std::optional<CommitCellView> cell = commitCellForRow(index.row());
    const QString text = cell ? cell->toolTipAt(event->pos(), option.rect) : QString();
    if (text.isEmpty()) {
        // Hides a tip left from another spot, and answers true so that the event counts as
        // handled.
        QToolTip::hideText();
        return true;
    }
    // Passing the row's rectangle makes the tip vanish once the pointer leaves the row.
    QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
    return true;
}
