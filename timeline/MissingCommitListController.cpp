/*
 * Builds a popup that lists the commits a branch lacks from its central branch, followed by a row
 * counting what the local central branch lacks from its upstream. The constructor makes the
 * widgets, then viewDidLoad reads the repository once into the cached members. Model keeps no rows
 * of its own: it asks the controller for each cell, and Delegate draws what Model answers. The
 * table's height follows from the same caches, so they must be filled before the model is reset
 * and the height is set. showRelativeTo sizes and places the popup, and the button sends a command
 * and closes it.
 */
#include "timeline/MissingCommitListController.h"

#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRemoteBranch.h"
#include "history/Understanding.h"
#include "model/Commit.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "timeline/TimelineRowModel.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

const QByteArray pullParentBranchAndRebaseCommand = "pullParentBranchAndRebase:";
constexpr int tableInset = 4;
constexpr int cellInset = 10;

} // namespace

MissingCommitCellView MissingCommitCellView::configure(const std::optional<AnyCommit>& commit)
{
    if (!commit)
        return {QStringLiteral("?"), QStringLiteral("?")};
    // A commit without a SHA-1 keeps its summary and shows "?" only in place of the hash.
    const std::optional<QString> sha1 = TimelineRowModel::metadataSHA1(*commit);
    return {messageSummary(*commit), sha1 ? sha1->left(7) : QStringLiteral("?")};
}

// The rows as the table sees them: one per missing commit, then the count row.
class MissingCommitListController::Model : public QAbstractListModel {
public:
    explicit Model(const MissingCommitListController& controller)
        : QAbstractListModel(nullptr)
        , m_controller(controller)
    {
    }

    // The rows live in the controller's caches, so the reset carries no data: it makes the view
    // ask rowCount and data again.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

    // A valid parent is itself a row, and rows of a list have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_controller.numberOfRows(); }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        // No cell means the count row, whose text comes from parentMissingCommitCountText instead.
        const std::optional<MissingCommitCellView> cell = m_controller.commitCellForRow(index.row());
        if (role == Qt::DisplayRole)
            return cell ? cell->title : m_controller.parentMissingCommitCountText(index.row());
        // The empty hash of the count row is what tells Delegate to draw it as a single line of
        // text.
        if (role == Qt::UserRole)
            return cell ? cell->hash : QString();
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        // No row can be selected.
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

private:
    const MissingCommitListController& m_controller;
};

class MissingCommitListController::Delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // A section is rowHeight + intercellSpacing high, 34 + 2 = 36, so cutting 2 from the
        // bottom centres the text in the row proper and leaves the gap below it.
        const QRect cell = option.rect.adjusted(cellInset, 0, -cellInset, -intercellSpacing);
        const QString hash = index.data(Qt::UserRole).toString();
        QColor secondary = option.palette.color(QPalette::Text);
        secondary.setAlphaF(0.6f);
        if (hash.isEmpty()) {
            painter->setPen(secondary);
            painter->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, index.data().toString());
            painter->restore();
            return;
        }
        QFont hashFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // A font sized in pixels reports a point size of -1, and the hash then falls back to 9
        // points; a 13 point font gives 11.5.
        hashFont.setPointSizeF(option.font.pointSizeF() > 0 ? option.font.pointSizeF() - 1.5 : 9);
        const int hashWidth = QFontMetrics(hashFont).horizontalAdvance(hash);
        painter->setFont(hashFont);
        painter->setPen(secondary);
        painter->drawText(cell, Qt::AlignRight | Qt::AlignVCenter, hash);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(QPalette::Text));
        // The title gives up the hash's width and a gap of 10: in a cell 300 wide with a hash of
        // 60 it has 230, and a longer summary is elided rather than drawn over the hash.
        const QRect title = cell.adjusted(0, 0, -hashWidth - 10, 0);
        painter->drawText(title, Qt::AlignLeft | Qt::AlignVCenter,
                          QFontMetrics(option.font).elidedText(index.data().toString(), Qt::ElideRight, title.width()));
        painter->restore();
    }
};

MissingCommitListController::MissingCommitListController(std::shared_ptr<VirtualizedRepository> repository, QWidget* parent)
    : QWidget(parent, Qt::Popup)
    , m_repository(std::move(repository))
{
    setObjectName(QStringLiteral("MissingCommitListController"));
    // Closing deletes the popover, so it must be made with new, and a pointer kept to it is not
    // valid after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    m_titleField = new QLabel(this);
    QFont titleFont = m_titleField->font();
    titleFont.setWeight(QFont::DemiBold);
    m_titleField->setFont(titleFont);

    // The caches are still unset here, so the table starts with no rows until viewDidLoad resets
    // the model.
    m_model = new Model(*this);
    m_model->setParent(this);
    m_tableView = new QTableView(this);
    m_tableView->setModel(m_model);
    // A view does not take ownership of its delegate, so the table is made its parent to have it
    // deleted.
    m_tableView->setItemDelegate(new Delegate(m_tableView));
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_tableView->setFocusPolicy(Qt::NoFocus);
    m_tableView->setShowGrid(false);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->horizontalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_tableView->verticalHeader()->hide();
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Keeps a style's larger minimum from overriding the section size set next, on which
    // heightForRows depends.
    m_tableView->verticalHeader()->setMinimumSectionSize(1);
    // The table has no spacing between cells, so the gap is made part of each section and Delegate
    // leaves it blank.
    m_tableView->verticalHeader()->setDefaultSectionSize(rowHeight + intercellSpacing);
    // heightForRows reads these margins back, so changing them here changes the computed height
    // too.
    m_tableView->setContentsMargins(0, tableInset, 0, tableInset);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_rebaseButton = new QPushButton(QStringLiteral("Pull and Rebase"), this);
    connect(m_rebaseButton, &QPushButton::clicked, this, &MissingCommitListController::rebase);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addWidget(m_titleField);
    layout->addWidget(m_tableView);
    layout->addWidget(m_rebaseButton, 0, Qt::AlignRight);
    setMinimumWidth(340);

    // Runs last because it uses the label, the table and the model made above.
    viewDidLoad();
}

MissingCommitListController::~MissingCommitListController() = default;

// Finds the branch, its central branch and the missing commits, then the upstream count. Each
// early return leaves the title empty, the caches unset and the table at the height of no rows, 4
// + 4 = 8 with the insets alone.
void MissingCommitListController::viewDidLoad()
{
    m_tableViewHeight = heightForRows(0);
    m_tableView->setFixedHeight(m_tableViewHeight);
    const GCLiveRepository& live = m_repository->liveRepository();
    std::optional<GCLocalBranch> centralBranch;
    try {
        const std::optional<VirtualizedRepository::PendingRewrite>& paused = m_repository->pendingRewrite();
        // While a rewrite is paused, its subject stands for the head, so the list concerns the
        // branch being rewritten.
        const HeadRef head = paused ? paused->subject : headRef(live);
        const LocalBranch* branch = head.localBranch();
        const std::optional<GCLocalBranch> gcBranch = branch ? branch->gcBranch() : std::nullopt;
        if (!gcBranch)
            return;
        const std::optional<GCBranch> central = Understanding(live).centralBranchJunction(*gcBranch);
        // The steps below need a local branch for its tip and its upstream: "refs/heads/main" goes
        // on, while "refs/remotes/origin/main" ends here.
        if (!central || !central->fullName().startsWith(QStringLiteral("refs/heads/")))
            return;
        centralBranch = live.findLocalBranchWithName(central->name());
        const GCCommit tip = live.lookupTipCommitForBranch(*centralBranch);
        std::vector<AnyCommit> missing;
        // The operations may hold other kinds than insertions; those stand for no missing commit
        // and are passed over.
        for (const VirtualHistory::Operation& operation : m_repository->missingCommitsFromHistory(tip)) {
            const auto* insertion = std::get_if<VirtualHistory::Operation::InsertCommit>(&operation.value);
            if (!insertion)
                continue;
            AnyCommit commit(insertion->commit);
            // Commits without a SHA-1 are left out, so a listed row has a hash to show.
            if (TimelineRowModel::metadataSHA1(commit))
                missing.push_back(std::move(commit));
        }
        // Stored only after the whole walk, so an exception halfway leaves the cache unset rather
        // than partly filled.
        m_cachedMissingCommits = std::move(missing);
    } catch (...) {
        return;
    }
    // Kept apart from the first block so that a failure here costs just the count row: the commits
    // found above are still shown.
    try {
        const std::variant<GCLocalBranch, GCRemoteBranch> upstream = live.lookupUpstreamForLocalBranch(*centralBranch);
        const int behind = int(m_repository->headBehindAheadCounts(*centralBranch).behindCount);
        // Name and count are set after both lookups succeed and reset together on failure, since
        // the count row's text needs both.
        m_cachedParentTrackedBranchComposedName = std::visit([](const GCBranch& branch) { return branch.name(); }, upstream);
        m_cachedParentMissingCommitCount = behind;
    } catch (...) {
        m_cachedParentTrackedBranchComposedName.reset();
        m_cachedParentMissingCommitCount.reset();
    }
    m_titleField->setText(QStringLiteral("Missing ") + centralBranch->name() + QStringLiteral(" commits"));
    // The caches are final from here on, so the rows the view asks for and the height computed
    // next agree.
    m_model->reload();
    m_tableViewHeight = heightForRows(numberOfRows());
    m_tableView->setFixedHeight(m_tableViewHeight);
}

// Gaps count between rows only, and std::max keeps that term at zero for an empty list. Four rows
// need 4 * 34 + 3 * 2 + 8 = 150.
int MissingCommitListController::heightForRows(int rows) const
{
    const QMargins insets = m_tableView->contentsMargins();
    return rows * rowHeight + std::max(rows - 1, 0) * intercellSpacing + insets.top() + insets.bottom();
}

// The count row exists only for a positive count: five commits with a count of 2 make six rows,
// with a count of 0 or none just five.
int MissingCommitListController::numberOfRows() const
{
    const int commits = m_cachedMissingCommits ? int(m_cachedMissingCommits->size()) : 0;
    return commits + (m_cachedParentMissingCommitCount.value_or(0) > 0 ? 1 : 0);
}

// None is the answer for the count row alone; a row outside the list gets the "?" cell. With three
// commits and a count of 2, rows 0 to 2 are commits, row 3 is none and row 4 is "?".
std::optional<MissingCommitCellView> MissingCommitListController::commitCellForRow(int row) const
{
    const int commits = m_cachedMissingCommits ? int(m_cachedMissingCommits->size()) : 0;
    // Tested before the range check, because the count row's index equals the number of commits
    // and would otherwise pass for a row outside the list.
    if (row >= commits && m_cachedParentMissingCommitCount.value_or(0) > 0 && row == numberOfRows() - 1)
        return std::nullopt;
    if (row < 0 || row >= commits)
        return MissingCommitCellView::configure(std::nullopt);
    return MissingCommitCellView::configure((*m_cachedMissingCommits)[std::size_t(row)]);
}

QString MissingCommitListController::parentMissingCommitCountText(int row) const
{
    const int count = m_cachedParentMissingCommitCount.value_or(0);
    if (count <= 0 || row != numberOfRows() - 1 || !m_cachedParentTrackedBranchComposedName)
        return {};
    // The plus sign joins the count to the commits above it, and is dropped when the list was read
    // and is empty: "+ 2 commits from “origin/main”" becomes "2 commits from “origin/main”". The
    // no-break space keeps number and noun together.
    const bool follows = !m_cachedMissingCommits || !m_cachedMissingCommits->empty();
    return (follows ? QStringLiteral("+ ") : QString()) + QString::number(count) + QChar(0x00A0)
        + (count == 1 ? QStringLiteral("commit") : QStringLiteral("commits")) + QStringLiteral(" from \u201C")
        + *m_cachedParentTrackedBranchComposedName + QStringLiteral("\u201D");
}

void MissingCommitListController::showRelativeTo(const QRect& anchor)
{
    // Must come before width and height are read, so that they reflect the table height set by
    // viewDidLoad.
    adjustSize();
    const QScreen* screen = QWidget::screen();
    const QRect available = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size());
    // A long list scrolls rather than leave the screen.
    const QSize popupSize(width(), std::min(height(), available.height()));
    resize(popupSize);
    QPoint origin(anchor.right() + 1, anchor.center().y() - popupSize.height() / 2);
    // Without room on the right the popup goes below the anchor, centred on it: an anchor ending
    // at 1700 and a width of 340 reach 2041, past a right edge of 1919.
    if (origin.x() + popupSize.width() > available.right())
        origin = QPoint(anchor.center().x() - popupSize.width() / 2, anchor.bottom() + 1);
    // std::clamp needs its upper bound not below its lower one; std::max ensures that for a popup
    // wider than the screen, which then starts at the left edge.
    origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() - popupSize.width())));
    origin.setY(std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() - popupSize.height())));
    move(origin);
    show();
}

void MissingCommitListController::rebase()
{
    // An unset std::function would throw when called, so without a dispatcher the button just
    // closes the popover.
    if (sendAction)
        sendAction(pullParentBranchAndRebaseCommand);
    // Comes last, since closing also disposes of this object.
    close();
}
