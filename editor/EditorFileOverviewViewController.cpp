/*
 * Shows the subject's files as a list of one-line rows with a stage checkbox, a path and status
 * images, above buttons for staging, discarding and opening a diff tool. A plain list view handles
 * rows, selection and scrolling, while cell widgets laid over its viewport are made for the rows
 * in view and dropped once they are far outside it. New lists come in through setSubject, which
 * updates model, cells and selection in place and ends in refresh. Clicks and keys change no file
 * here: they go out through callbacks, and until a newer list arrives the boxes show the requested
 * stage instead of the listed one.
 */
#include "editor/EditorFileOverviewViewController.h"

#include "editor/EditorFileCellParts.h"
#include "editor/EditorSymbolImage.h"
#include "editor/RelativePathField.h"
#include "model/GitUpKitExtensions.h"
#include "repository/VirtualizedRepository.h"
#include "toolkit/ColorResource.h"
#include "toolkit/RelativePath.h"
#include "toolkit/RowsTargetedByAction.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>

namespace {

using StageCase = EditorViewFile::StageStatus::Case;

constexpr int iconSize = 16;
constexpr int badgeSize = 14;

/// Rows are drawn by their cells: an item paints its selection only, never its text, which is there for type-select.
class RowDelegate : public QStyledItemDelegate {
public:
    // Takes a function rather than a size, because the size is measured from a cell when it is
    // first asked for.
    RowDelegate(std::function<QSize()> rowSize, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_rowSize(std::move(rowSize))
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        // After initStyleOption, which fills in the text from the model; cleared before it, the
        // name would come back and be painted under the cell.
        item.text.clear();
        item.icon = QIcon();
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return m_rowSize(); }

private:
    std::function<QSize()> m_rowSize;
};

} // namespace

// ---- The rows ----

EditorFileOverviewListModel::EditorFileOverviewListModel(const EditorViewFiles& files, QObject* parent)
    : QAbstractListModel(parent)
    , m_files(files)
{
}

// The count last announced to the view, which differs from the size of the file list between the
// arrival of a new list and filesDidChange.
int EditorFileOverviewListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rowCount; }

QVariant EditorFileOverviewListModel::data(const QModelIndex& index, int role) const
{
    // Checked against the files and not the announced row count: when a list shrinks from five
    // files to three, the view may still ask for row 4 before the removal is announced.
    if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= m_files.size())
        return {};
    // From the path's bytes where there are any: a URL's local file costs more.
    const EditorViewFile& file = m_files[size_t(index.row())];
    // For `src/main.cpp` the last slash is at 3, so the name starts at 4. For `README` the search
    // gives -1, and the start becomes 0, the whole path.
    return file.path.isEmpty() ? QFileInfo(file.url().toLocalFile()).fileName()
                               : QFile::decodeName(file.path.mid(file.path.lastIndexOf('/') + 1));
}

// Runs once the files have their new content, and announces the difference as rows added or
// removed at the end, wherever the files really changed. Going from five files to three removes
// rows 3 to 4; going from three to five inserts them. All remaining rows are then reported as
// changed. Selection therefore sticks to row numbers here, and setSubject moves it back to the
// right files.
void EditorFileOverviewListModel::filesDidChange()
{
    const int count = int(m_files.size());
    if (count < m_rowCount) {
        beginRemoveRows({}, count, m_rowCount - 1);
        m_rowCount = count;
        endRemoveRows();
    } else if (count > m_rowCount) {
        beginInsertRows({}, m_rowCount, count - 1);
        m_rowCount = count;
        endInsertRows();
    }
    if (count > 0)
        emit dataChanged(index(0), index(count - 1), {Qt::DisplayRole});
}

// ---- The cell ----

EditorFileOverviewFileCellView::EditorFileOverviewFileCellView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorFileOverviewFileCellView"));
    m_stageCheckbox = new QCheckBox(this);
    // Lets the box show a partly staged file. It also makes a click step through three states,
    // which is why the click handler sets the state again.
    m_stageCheckbox->setTristate(true);
    // A click on the box leaves the keyboard focus on the list, where Space and Delete are
    // handled.
    m_stageCheckbox->setFocusPolicy(Qt::NoFocus);
    m_iconImageView = new QLabel(this);
    m_iconImageView->setFixedSize(iconSize, iconSize);
    m_filePathField = new RelativePathField(this);
    m_conflictImage = new QLabel(this);
    m_conflictImage->setFixedSize(iconSize, iconSize);
    m_changeBadgeImage = new QLabel(this);
    m_changeBadgeImage->setFixedSize(badgeSize, badgeSize);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 6, 1);
    layout->setSpacing(5);
    layout->addWidget(m_stageCheckbox);
    layout->addWidget(m_iconImageView);
    layout->addWidget(m_filePathField, 1);
    layout->addWidget(m_conflictImage);
    layout->addWidget(m_changeBadgeImage);
    // The click decides by the file's status, not by the box's own cycle of states.
    connect(m_stageCheckbox, &QCheckBox::clicked, this, [this] { didToggleStageStatus(); });
}

// Fills the cell from the file. Without a file it keeps what it showed, apart from forgetting the
// old file. A cell stays with its row while the files change, so every part has to be set or
// cleared for the new file.
void EditorFileOverviewFileCellView::setViewFile(std::optional<EditorViewFile> file, const QString& workingDirectoryPath)
{
    m_viewFile = std::move(file);
    if (!m_viewFile)
        return;
    const EditorViewFile& viewFile = *m_viewFile;
    const StageCase stageCase = viewFile.stageStatus.statusCase();
    m_stageCheckbox->setCheckState(stageCheckState(viewFile.stageStatus));

    // One provider shared by all cells, made at the first use.
    static QFileIconProvider iconProvider;
    // A deleted file has no icon of its own.
    QIcon icon = iconProvider.icon(QFileInfo(viewFile.url().toLocalFile()));
    if (icon.isNull() || icon.availableSizes().isEmpty())
        icon = iconProvider.icon(QFileIconProvider::File);
    m_iconImageView->setPixmap(icon.pixmap(iconSize, iconSize));

    // The slash at the end makes the base a directory, so that paths are taken relative to what is
    // inside it. An empty working directory gives no base at all.
    const std::optional<QUrl> base = workingDirectoryPath.isEmpty()
        ? std::nullopt
        : std::optional(QUrl::fromLocalFile(workingDirectoryPath + u'/'));
    const AttributedText path = relativePathAttributedString(viewFile.url(), base, {});
    m_filePathField->setText(path.text, path.formats.isEmpty() ? 0 : path.formats.first().length);
    m_filePathField->setToolTip(path.text);

    m_conflictImage->setVisible(stageCase == StageCase::conflicting);
    // Drawn for conflicting files alone: for others the label is hidden, so an old pixmap in it is
    // not seen.
    if (stageCase == StageCase::conflicting)
        m_conflictImage->setPixmap(symbolPixmap(QStringLiteral("exclamationmark.triangle.fill"), iconSize,
                                                ColorResource::strongYellowGlyphColor().color(), palette(),
                                                devicePixelRatioF()));

    const std::optional<StatusIconAndTint> badge = viewFile.headToWorkdirDelta
        ? statusIconAndTint(viewFile.headToWorkdirDelta->delta)
        : std::nullopt;
    if (badge)
        m_changeBadgeImage->setPixmap(changeBadgePixmap(*badge, badgeSize, devicePixelRatioF()));
    else
        m_changeBadgeImage->clear();
    m_changeBadgeImage->setToolTip(badge ? badge->imageName : QString());
}

// Any shown state but Checked asks for staging, so a partly staged file gets staged whole and a
// second click unstages it. The box has already moved to its own next state by now, so the
// decision is taken from the owner's shownCheckState instead of from the box.
void EditorFileOverviewFileCellView::didToggleStageStatus()
{
    if (!m_viewFile || !owner || !owner->onSetFilesStaged) {
        // Put the box back to what the file says.
        setViewFile(m_viewFile, {});
        return;
    }
    // By what the box shows: the list on show may have been read before the last click.
    const bool stage = owner->shownCheckState(*m_viewFile) != Qt::Checked;
    // If the handler leads to setSubject, this cell may get another file or be dropped meanwhile.
    // A dropped cell is deleted later, from the event loop, so its members can still be read after
    // the call.
    owner->onSetFilesStaged({m_viewFile->url()}, stage);
    // What the stage took, or the file as it is when it took nothing, rather than the box's own next state.
    if (m_viewFile)
        m_stageCheckbox->setCheckState(owner->shownCheckState(*m_viewFile));
}

// ---- The list ----

QString EditorFileOverviewViewController::rowText(const EditorViewFile& file)
{
    // The mark tells the stage state: an exclamation mark for a conflict, an empty circle for
    // nothing staged, a half circle for a part, a full one for all. The whole path follows, where
    // the model's text has the file name alone.
    switch (file.stageStatus.statusCase()) {
    case StageCase::conflicting:
        return QStringLiteral("! ") + QFile::decodeName(file.path);
    case StageCase::none:
        return QStringLiteral("\u25CB ") + QFile::decodeName(file.path);
    case StageCase::part:
        return QStringLiteral("\u25D0 ") + QFile::decodeName(file.path);
    case StageCase::all:
        return QStringLiteral("\u25CF ") + QFile::decodeName(file.path);
    }
    return {};
}

EditorFileOverviewViewController::EditorFileOverviewViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EditorFileOverviewViewController"));
    m_openDifftoolButton = new QPushButton(QStringLiteral("Open Difftool"), this);
    m_openDifftoolButton->setObjectName(QStringLiteral("openDifftoolButton"));
    m_toggleStageButton = new QPushButton(QStringLiteral("Stage All"), this);
    m_toggleStageButton->setObjectName(QStringLiteral("toggleStageButton"));
    m_discardUnstagedButton = new QPushButton(QStringLiteral("Discard\u2026"), this);
    m_discardUnstagedButton->setObjectName(QStringLiteral("discardUnstagedButton"));
    setDiscardButtonTitleColor(*m_discardUnstagedButton);
    // Pressing a button keeps the focus, and with it the keys, where it was.
    for (QPushButton* button : {m_openDifftoolButton, m_toggleStageButton, m_discardUnstagedButton})
        button->setFocusPolicy(Qt::NoFocus);

    m_model = new EditorFileOverviewListModel(m_subject.files, this);
    m_tableView = new QListView(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setModel(m_model);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Every row is as high as rowSize says. rowRect and loadVisibleCells rely on this when they
    // work out positions by multiplying and dividing.
    m_tableView->setUniformItemSizes(true);
    // Makes the scroll bar's value an offset in pixels, as rowRect and loadVisibleCells read it.
    // Scrolling per item would make it a row number, and the cells would be misplaced.
    m_tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tableView->setItemDelegate(new RowDelegate([this] { return rowSize(); }, m_tableView));
    // Two filters, because key presses arrive at the list itself and the size of the visible area
    // changes on its viewport.
    m_tableView->installEventFilter(this);
    m_tableView->viewport()->installEventFilter(this);
    // Focus given to the overview goes to its list.
    setFocusProxy(m_tableView);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 4, 6, 4);
    buttons->addWidget(m_openDifftoolButton);
    buttons->addStretch(1);
    buttons->addWidget(m_discardUnstagedButton);
    buttons->addWidget(m_toggleStageButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(buttons);
    layout->addWidget(m_tableView, 1);

    // Must come after setModel, which gives the view a new selection model; a connection to an
    // earlier one would stay silent.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadVisibleCells(); });
    // A scroll area reports this point in its viewport's coordinates, so it fits indexAt directly
    // and is mapped from the viewport. A point below the last row gives an invalid index, whose
    // row is -1.
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        showFileActionMenu(m_tableView->indexAt(point).row(), m_tableView->viewport()->mapToGlobal(point));
    });
    connect(m_toggleStageButton, &QPushButton::clicked, this, [this] { toggleStage(); });
    connect(m_discardUnstagedButton, &QPushButton::clicked, this, [this] {
        if (onSendAction)
            onSendAction("discardAllChanges:");
    });
    connect(m_openDifftoolButton, &QPushButton::clicked, this, [this] {
        if (onSendAction)
            onSendAction("diffSubjectInGitDifftoolOrMergetool:");
    });
    // Gives the buttons and the context menu policy their state for the empty subject.
    refresh();
}

// Replaces the list in a fixed order: note the selected paths, swap the files, tell the model,
// drop surplus cells, select the same files again, then refresh. Only another subject selects the
// first row, and that is reported like a selection by the user.
void EditorFileOverviewViewController::setSubject(Subject subject)
{
    const bool otherSubject = subject.editorSubjectIdentifier != m_subject.editorSubjectIdentifier;
    // The selected files stay selected wherever the new list puts them; mostly they keep their rows.
    std::vector<std::pair<int, QByteArray>> selected;
    // Read before the swap, since both the rows and the paths belong to the old list. Another
    // subject's selection is not carried over.
    if (!otherSubject) {
        for (int row : selectedRows())
            selected.emplace_back(row, m_subject.files[size_t(row)].path);
    }
    // Removing rows and selecting anew both change the selection, and each change would otherwise
    // be reported as a file picked by the user. The earlier value is put back afterwards, so a
    // caller that was already ignoring changes goes on doing so.
    const bool wasIgnoring = ignoreSelectionChanges;
    ignoreSelectionChanges = true;
    m_subject = std::move(subject);
    // The table holds positions in the old list and has to go with it; rowOfFile makes another
    // when needed.
    m_rowsByPath = {};
    // A list of the subject read after a request shows what the stage made of it.
    if (!m_requestedStages.isEmpty() && m_subject.editorSubjectIdentifier == m_requestedStagesSubject) {
        // With 7 requests included, request 7 is dropped because the list already shows its
        // outcome, while request 8 stays and keeps overriding the list.
        m_requestedStages.removeIf([this](QHash<QUrl, RequestedStage>::iterator requested) {
            return requested->request <= m_subject.includedStageRequests;
        });
    }
    // The rows are updated in place, their cells too: the editor hands over a new list for every change.
    m_model->filesDidChange();
    // Cells are ordered by row, so the surplus ones are at the end. They must be gone before
    // refresh, which updates each remaining cell from the file at its row.
    while (!m_cells.empty() && std::prev(m_cells.end())->first >= m_model->rowCount())
        dropCell(std::prev(m_cells.end()));
    std::vector<int> rows;
    rows.reserve(selected.size());
    // A file that moved from row 4 to row 2 is selected at 2; one that left the list drops out of
    // the selection.
    for (const auto& [row, path] : selected) {
        if (const int now = rowOfFile(path, row); now >= 0)
            rows.push_back(now);
    }
    std::sort(rows.begin(), rows.end());
    // One range per run of rows: a range per row costs the selection a merge for each.
    QItemSelection selection;
    // Rows 2, 3, 4 and 7 become the ranges 2 to 4 and 7 to 7. Comparing with `<=` also keeps equal
    // rows in one run, which can come up when a path is listed twice.
    for (size_t first = 0; first < rows.size();) {
        size_t last = first;
        while (last + 1 < rows.size() && rows[last + 1] <= rows[last] + 1)
            ++last;
        selection.select(m_model->index(rows[first]), m_model->index(rows[last]));
        first = last + 1;
    }
    m_tableView->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    ignoreSelectionChanges = wasIgnoring;
    refresh();
    // Changes are no longer ignored, unless the caller had asked for that, so selecting the first
    // row tells onSelectFile which file to show. An empty list reports nothing.
    if (otherSubject && !m_subject.files.empty()) {
        m_tableView->clearSelection();
        m_tableView->selectionModel()->setCurrentIndex(m_model->index(0), QItemSelectionModel::ClearAndSelect);
    }
}

void EditorFileOverviewViewController::setEditable(bool editable)
{
    m_editable = editable;
    refresh();
}

void EditorFileOverviewViewController::setFileActionMenu(QMenu* menu)
{
    m_fileActionMenu = menu;
    refresh();
}

// While the menu is open, m_clickedRow tells rowsTargetedByAction which row was clicked; at -1 no
// row was. It is reset as soon as the menu closes.
void EditorFileOverviewViewController::showFileActionMenu(int clickedRow, const QPoint& globalPosition)
{
    if (!m_fileActionMenu)
        return;
    // The chosen item runs inside the menu's loop, so the clicked row is still the target then.
    m_clickedRow = clickedRow;
    // exec runs an event loop of its own, in which this widget may be deleted; the guarded pointer
    // keeps the reset from writing to a widget that is gone.
    const QPointer<EditorFileOverviewViewController> self(this);
    m_fileActionMenu->exec(globalPosition);
    if (self)
        m_clickedRow = -1;
}

QList<int> EditorFileOverviewViewController::rowsTargetedByAction() const
{
    return ::rowsTargetedByAction(*m_tableView, m_clickedRow);
}

void EditorFileOverviewViewController::showRequestedStage(const QList<QUrl>& urls, bool staged, std::uint64_t request)
{
    // Requests are kept for one subject at a time; the first one for another subject discards the
    // rest.
    if (m_requestedStagesSubject != m_subject.editorSubjectIdentifier) {
        m_requestedStages.clear();
        m_requestedStagesSubject = m_subject.editorSubjectIdentifier;
    }
    // The list on show already includes this request, so an override could only hide what the list
    // says, with no later list needed to clear it.
    if (request <= m_subject.includedStageRequests)
        return;
    // A later request for the same file replaces the earlier one, so the last click decides what
    // the box shows.
    for (const QUrl& url : urls)
        m_requestedStages.insert(url, {staged, request});
    updateLoadedCells();
}

void EditorFileOverviewViewController::forgetRequestedStages()
{
    if (m_requestedStages.isEmpty())
        return;
    m_requestedStages.clear();
    updateLoadedCells();
}

// A pending request wins over the status in the list. The subject is compared here too, because
// setSubject leaves requests of an earlier subject in place, and the same file may be listed in
// both.
Qt::CheckState EditorFileOverviewViewController::shownCheckState(const EditorViewFile& file) const
{
    if (!m_requestedStages.isEmpty() && m_subject.editorSubjectIdentifier == m_requestedStagesSubject) {
        if (const auto requested = m_requestedStages.constFind(file.url()); requested != m_requestedStages.cend())
            return requested->staged ? Qt::Checked : Qt::Unchecked;
    }
    return stageCheckState(file.stageStatus);
}

// No files gives no answer: all_of is true for an empty list, which would otherwise label the
// button as unstaging.
std::optional<bool> EditorFileOverviewViewController::allFilesStaged() const
{
    if (m_subject.files.empty())
        return std::nullopt;
    return std::all_of(m_subject.files.begin(), m_subject.files.end(),
                       [](const EditorViewFile& file) { return file.stageStatus.statusCase() == StageCase::all; });
}

// Returns the row's cell, making and placing it if there is none yet. Both counts are checked
// because the model's and the list's differ while a new list is being put in.
EditorFileOverviewFileCellView* EditorFileOverviewViewController::cellAtRow(int row)
{
    if (row < 0 || row >= m_model->rowCount() || size_t(row) >= m_subject.files.size())
        return nullptr;
    if (EditorFileOverviewFileCellView* cell = loadedCellAtRow(row))
        return cell;
    auto* cell = new EditorFileOverviewFileCellView(m_tableView->viewport());
    cell->owner = this;
    updateCell(*cell, row, workingDirectoryPath());
    cell->setGeometry(rowRect(row));
    cell->show();
    m_cells.emplace(row, cell);
    return cell;
}

QString EditorFileOverviewViewController::workingDirectoryPath() const
{
    return m_repository ? m_repository->liveRepository().workingDirectoryPath() : QString();
}

// The directory is looked up once for all cells rather than for each.
void EditorFileOverviewViewController::updateLoadedCells()
{
    const QString workingDirectory = workingDirectoryPath();
    for (const auto& [row, cell] : m_cells)
        updateCell(*cell, row, workingDirectory);
}

void EditorFileOverviewViewController::updateCell(EditorFileOverviewFileCellView& cell, int row,
                                                  const QString& workingDirectory)
{
    cell.setEditable(m_editable);
    cell.stageCheckbox()->setVisible(m_editable);
    const EditorViewFile& file = m_subject.files[size_t(row)];
    // Setting a file looks up its icon and draws pixmaps, so cells whose file is unchanged skip
    // it.
    if (cell.viewFile() != file)
        cell.setViewFile(file, workingDirectory);
    // Also for the same file: a click may have turned the box to a state of its own.
    cell.stageCheckbox()->setCheckState(shownCheckState(file));
}

QRect EditorFileOverviewViewController::rowRect(int row)
{
    // As the list places its rows of one size, one below the other and as wide as the list, but without asking it:
    // while new rows wait for their layout, it would lay out all of them at once.
    const QSize size = rowSize();
    // With rows 22 high and the bar at 100, row 10 starts at 220 - 100 = 120 in the viewport. Rows
    // scrolled off the top get a negative position.
    return QRect(-m_tableView->horizontalScrollBar()->value(), row * size.height() - m_tableView->verticalScrollBar()->value(),
                 std::max(size.width(), m_tableView->viewport()->width()), size.height());
}

int EditorFileOverviewViewController::loadedCellCount() const { return int(m_cells.size()); }

EditorFileOverviewFileCellView* EditorFileOverviewViewController::loadedCellAtRow(int row) const
{
    const auto cell = m_cells.find(row);
    return cell == m_cells.end() ? nullptr : cell->second;
}

// Takes the cell out of the map at once, so the row can get a new one right away, and hides the
// old one until it is deleted. The iterator is invalid afterwards; other iterators into the map
// stay valid.
void EditorFileOverviewViewController::dropCell(std::map<int, EditorFileOverviewFileCellView*>::iterator cell)
{
    // Later: the cell may be the one whose checkbox is being clicked.
    cell->second->hide();
    cell->second->deleteLater();
    m_cells.erase(cell);
}

QSize EditorFileOverviewViewController::rowSize()
{
    // Measured once, from a cell that is not shown, with a short text standing for a line of path.
    // The height is at least 1 because loadVisibleCells divides by it.
    if (!m_rowSize) {
        EditorFileOverviewFileCellView prototype;
        prototype.filePathField()->setText(QStringLiteral("Xy"));
        const QSize size = prototype.sizeHint();
        m_rowSize = QSize(size.width(), std::max(1, size.height()));
    }
    return *m_rowSize;
}

// Brings the cells in line with the scroll position. With 100 rows of height 22, the bar at 100
// and a viewport 220 high, the rows in view are 100 / 22 = 4 to 320 / 22 = 14. That makes a margin
// of 11, so cells from row -7 to 25 stay and the others go.
void EditorFileOverviewViewController::loadVisibleCells()
{
    const int count = std::min(m_model->rowCount(), int(m_subject.files.size()));
    if (count == 0)
        return;
    const int height = rowSize().height();
    const int top = m_tableView->verticalScrollBar()->value();
    const int first = std::clamp(top / height, 0, count - 1);
    const int last = std::clamp((top + m_tableView->viewport()->height()) / height, first, count - 1);
    // A screen's worth of cells either side stays; the rest go.
    const int margin = last - first + 1;
    for (auto cell = m_cells.begin(); cell != m_cells.end();) {
        // The iterator has to move on before its cell is erased, hence the step inside the call to
        // dropCell.
        if (cell->first >= first - margin && cell->first <= last + margin)
            ++cell;
        else
            dropCell(cell++);
    }
    for (int row = first; row <= last; ++row)
        cellAtRow(row);
    // After a scroll, a change of rows or of the list's size.
    for (const auto& [row, cell] : m_cells)
        cell->setGeometry(rowRect(row));
}

std::vector<int> EditorFileOverviewViewController::selectedRows() const
{
    // From the selection's ranges: asking each of a long list's rows whether it is selected costs a walk over them
    // all.
    const int count = std::min(m_model->rowCount(), int(m_subject.files.size()));
    std::vector<int> rows;
    for (const QItemSelectionRange& range : m_tableView->selectionModel()->selection()) {
        for (int row = range.top(); row <= std::min(range.bottom(), count - 1); ++row)
            rows.push_back(row);
    }
    // The ranges need not be in row order: rows 7 and 8 chosen before 2 and 3 can come as 7, 8, 2,
    // 3. Callers get each row once, from the top down.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QList<QUrl> EditorFileOverviewViewController::selectedURLs() const
{
    QList<QUrl> urls;
    for (int row : selectedRows())
        urls.append(m_subject.files[size_t(row)].url());
    return urls;
}

// Sets everything that depends on the subject, the editable setting, the repository or the menu,
// and can be repeated freely. The configuration is read only when there are files and a
// repository.
void EditorFileOverviewViewController::refresh()
{
    bool hasDifftool = false;
    if (!m_subject.files.empty() && m_repository) {
        try {
            hasDifftool = m_repository->liveRepository().readConfigOptionForVariable(QStringLiteral("diff.tool")).has_value();
        } catch (const std::exception&) {
            // An unreadable configuration names no difftool; the list itself still follows every change.
        }
    }
    m_openDifftoolButton->setEnabled(hasDifftool);
    m_openDifftoolButton->setText(hasDifftool && m_subject.diffActionWillOpenMergetool ? QStringLiteral("Open Mergetool")
                                                                                        : QStringLiteral("Open Difftool"));
    // One file that is not fully staged is enough to offer discarding.
    m_discardUnstagedButton->setEnabled(
        m_editable && std::any_of(m_subject.files.begin(), m_subject.files.end(), [](const EditorViewFile& file) {
            return file.stageStatus.statusCase() != StageCase::all;
        }));
    // Without files there is no value, which disables the button and leaves it at "Stage All".
    const std::optional<bool> allStaged = allFilesStaged();
    m_toggleStageButton->setEnabled(m_editable && allStaged.has_value());
    m_toggleStageButton->setText(m_editable && allStaged.value_or(false) ? QStringLiteral("Unstage All")
                                                                          : QStringLiteral("Stage All"));
    // Without a menu the list does not handle the request, and Qt passes it on to the parent
    // widget.
    m_tableView->setContextMenuPolicy(m_fileActionMenu ? Qt::CustomContextMenu : Qt::NoContextMenu);

    // Existing cells first: those made by loadVisibleCells afterwards are filled from the current
    // settings as they are made.
    updateLoadedCells();
    loadVisibleCells();
}

void EditorFileOverviewViewController::selectionDidChange()
{
    if (ignoreSelectionChanges)
        return;
    if (!onSelectFile)
        return;
    // The top row of the selection, from its ranges: a whole list selected is one range.
    const int count = std::min(m_model->rowCount(), int(m_subject.files.size()));
    // Starts at the count, which stands for nothing selected: with no range it stays there and the
    // test below reports no file. Of several selected files the topmost is reported.
    int top = count;
    for (const QItemSelectionRange& range : m_tableView->selectionModel()->selection())
        top = std::min(top, range.top());
    if (top >= 0 && top < count)
        onSelectFile(m_subject.files[size_t(top)].url());
}

void EditorFileOverviewViewController::selectFile(const QUrl& url)
{
    const std::optional<QByteArray> path = m_subject.files.pathOfURL(url);
    // The current row is tried first, so that of a file listed twice the entry already in use is
    // kept.
    const int row = path ? rowOfFile(*path, m_tableView->currentIndex().row()) : -1;
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row);
    // A row that is already selected is left alone, as selecting it again would reduce a selection
    // of several files to this one. Otherwise the change is reported through selectionDidChange as
    // usual.
    if (!m_tableView->selectionModel()->isSelected(index))
        m_tableView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_tableView->scrollTo(index);
}

// Tries the likely row first, which spares the table when a file kept its place. Otherwise it
// looks in the table, and returns -1 for a path that is not listed.
int EditorFileOverviewViewController::rowOfFile(const QByteArray& path, int likely)
{
    const std::vector<EditorViewFile>& files = m_subject.files;
    if (likely >= 0 && size_t(likely) < files.size() && files[size_t(likely)].path == path)
        return likely;
    if (files.empty())
        return -1;
    // A table of hashes rather than a QHash of paths, made once per list. A list built on a worker brings its own.
    const EditorViewFiles::PositionsByPath* table = m_subject.files.positionsByPath();
    if (!table) {
        if (m_rowsByPath.empty())
            m_rowsByPath = EditorViewFiles::PositionsByPath(files);
        table = &m_rowsByPath;
    }
    // The files are passed along because the table has hashes and positions, not the paths
    // themselves.
    const std::optional<std::size_t> row = table->find(files, path);
    return row ? int(*row) : -1;
}

void EditorFileOverviewViewController::toggleStage()
{
    const std::optional<bool> allStaged = allFilesStaged();
    if (!allStaged || !onSendAction)
        return;
    onSendAction(*allStaged ? "unstageAllChanges:" : "stageAllChanges:");
}

// True means the key is used up and the list must not see it, even when no callback is set to act
// on it.
bool EditorFileOverviewViewController::handleKey(int key)
{
    if (key == Qt::Key_Space) {
        // A commit's files are not the working directory's: Space must not stage or unstage the user's changes.
        if (!m_editable) {
            QApplication::beep();
            return true;
        }
        const std::vector<int> rows = selectedRows();
        QList<QUrl> urls;
        for (int row : rows)
            urls.append(m_subject.files[size_t(row)].url());
        // A mixed selection is staged: with one box checked and one not, both files are sent for
        // staging. Only when all boxes show Checked are they unstaged. Pending requests count, so
        // pressing Space twice quickly goes back and forth.
        const bool stage = std::any_of(rows.begin(), rows.end(), [this](int row) {
            return shownCheckState(m_subject.files[size_t(row)]) != Qt::Checked;
        });
        if (onSetFilesStaged)
            onSetFilesStaged(urls, stage);
        return true;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        if (onDiscardStageToWorkdirChangesInFiles)
            onDiscardStageToWorkdirChangesInFiles(selectedURLs());
        return true;
    }
    return false;
}

bool EditorFileOverviewViewController::eventFilter(QObject* watched, QEvent* event)
{
    // A taller list brings more rows into view and a wider one needs wider cells. The event is not
    // used up, so the list still lays itself out.
    if (watched == m_tableView->viewport() && event->type() == QEvent::Resize)
        loadVisibleCells();
    // The filter sees the key before the list does; otherwise Space would reach the list's own key
    // handling.
    if (watched == m_tableView && event->type() == QEvent::KeyPress) {
        // Modifiers do not change what these keys do.
        if (handleKey(static_cast<QKeyEvent*>(event)->key()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
