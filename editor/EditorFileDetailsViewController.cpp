#include "editor/EditorFileDetailsViewController.h"
#include "editor/EditorViewFilePositions.h"

#include "editor/EditorFileDetailsTableView.h"
#include "editor/EditorSingleFileDetailsViewController.h"
#include "editor/FileButton.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "repository/VirtualizedRepository.h"
#include "runtime/SlicedRelease.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <ostream>

namespace {

using RowKind = EditorFileDetailsViewController::RowID::Kind;

} // namespace

EditorFileDetailsViewController::EditorFileDetailsViewController(QWidget* parent)
    : QWidget(parent)
    , m_hunkViewForMeasuringParent(std::make_unique<QWidget>())
{
    setObjectName(QStringLiteral("EditorFileDetailsViewController"));
    m_hunkViewForMeasuring = new EditorHunkView(QUuid::createUuid(), m_hunkViewForMeasuringParent.get());

    m_tableView = new EditorFileDetailsTableView(this);
    m_tableView->owner = this;
    m_tableView->dataSource = {
        .numberOfRows = [this] { return int(rows().size()); },
        .heightOfRow = [this](int row) { return heightOfRow(row); },
        .estimatedHeightOfRow = [this](int row) { return estimatedHeightOfRow(row); },
        .viewForRow =
            [this](int row) {
                EditorFileDetailsTableView::RowView made;
                made.view = viewForRow(row, made.ownedByTable);
                return made;
            },
        .prepareRows = [this](int first, int last) { return decideContentsOfRows(first, last); },
    };
    connect(m_tableView, &EditorFileDetailsTableView::sizeDidChange, this, [this] { updateRowHeightEstimate(); });
    connect(m_tableView, &EditorFileDetailsTableView::scrollPositionDidChange, this, [this] { reportScrollPosition(); });
    connect(m_tableView, &EditorFileDetailsTableView::rowViewsDidRequestLayout, this, [this] { followLongHunkHeights(); });

    m_noChangesLabel = new QLabel(tr("No Changes"), this);
    m_noChangesLabel->setObjectName(QStringLiteral("noChangesLabel"));
    m_noChangesLabel->setAlignment(Qt::AlignCenter);
    m_noChangesLabel->setForegroundRole(QPalette::PlaceholderText);
    m_noChangesLabel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tableView);
    layout->addWidget(m_noChangesLabel);
    reloadTable();
}

EditorFileDetailsViewController::~EditorFileDetailsViewController()
{
    // The children's views sit in the table; they go before it does, also those of children already dropped.
    m_childOwner.reset();
    // A long list leaves what each of its files' children kept.
    releaseInSlices(m_repository ? m_repository->scheduler().get() : nullptr, std::move(m_slots));
}

void EditorFileDetailsViewController::setSubject(Subject subject)
{
    const bool subjectDidChange = subject.editorSubjectIdentifier != m_subject.editorSubjectIdentifier;
    m_subject = std::move(subject);
    refresh(subjectDidChange);
}

std::optional<size_t> EditorFileDetailsViewController::indexOfFile(const QUrl& url) const
{
    const std::vector<EditorViewFile>& files = m_slotFiles;
    const std::optional<QByteArray> path = m_slotFiles.pathOfURL(url);
    if (!path)
        return std::nullopt;
    const auto found = std::find_if(files.begin(), files.end(), [&](const EditorViewFile& file) { return file.path == *path; });
    return found == files.end() ? std::nullopt : std::optional(size_t(found - files.begin()));
}

EditorSingleFileDetailsViewController* EditorFileDetailsViewController::childForFile(const QUrl& url)
{
    const std::optional<size_t> index = indexOfFile(url);
    return index ? childAt(*index) : nullptr;
}

const std::optional<EditorSingleFileDetailsViewController::ViewContent>&
EditorFileDetailsViewController::decidedContentOfFile(size_t index) const
{
    static const std::optional<EditorSingleFileDetailsViewController::ViewContent> none;
    if (index >= m_slots.size())
        return none;
    const FileSlot& slot = m_slots[index];
    if (slot.child)
        return slot.child->decidedContent();
    return slot.kept ? slot.kept->content : none;
}

std::optional<EditorViewFile> EditorFileDetailsViewController::targetFile() const
{
    // A file with a menu open, the focus or a selection keeps its child: the made ones are all to look at.
    for (EditorSingleFileDetailsViewController* child : m_madeChildren) {
        if (child->fileButton() && child->fileButton()->isMenuOpen())
            return child->viewFile();
    }
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return std::nullopt;
    for (EditorSingleFileDetailsViewController* child : m_madeChildren) {
        const bool inHeader = child->isViewLoaded() && child->view()->isAncestorOf(focus);
        if (inHeader || child->focusedHunkView())
            return child->viewFile();
    }
    return std::nullopt;
}

// ---- Refreshing ----

void EditorFileDetailsViewController::refresh(bool subjectDidChange)
{
    QPointer<EditorSingleFileDetailsViewController> focusedChild;
    QPointer<EditorHunkView> focusedHunkView;
    int focusedHunkIndex = 0;
    std::optional<EditorHunkView::LineRange> focusedLines;
    for (EditorSingleFileDetailsViewController* child : m_madeChildren) {
        if (EditorHunkView* view = child->focusedHunkView()) {
            focusedChild = child;
            focusedHunkView = view;
            focusedHunkIndex = child->hunkIndexForLineageID(view->lineageID()).value_or(0);
            focusedLines = view->selectedLineRange();
            break;
        }
    }

    // The rows the table shows now, while they are what it shows: the files whose content stays keep their heights.
    std::optional<std::vector<Row>> before;
    if (!subjectDidChange && m_rows && int(m_rows->size()) == m_tableView->numberOfRows())
        before = std::exchange(m_rows, std::nullopt);
    std::vector<MovedContent> moved;
    const std::vector<EditorSingleFileDetailsViewController*> dropped = matchSlotsToFiles(moved);
    invalidateRowIDs();
    // Later: the event that led here may come from one of their views.
    for (EditorSingleFileDetailsViewController* child : dropped)
        child->deleteLater();

    // The reload estimates every row again; a new subject also starts at the top, with its first files placed.
    if (subjectDidChange) {
        m_estimatedRowHeightToLineCountRatio.reset();
        m_placedFileCount = 0;
    }
    if (before)
        reloadTableWithRows(heightsOfMovedRows(*before, moved));
    else
        reloadTable();
    if (subjectDidChange)
        m_tableView->scrollToY(0);

    if (focusedHunkView && focusedChild && focusedChild->viewFile()) {
        const int row = rowForID(RowID::hunk(focusedChild->viewFile()->url(), focusedHunkView->lineageID()));
        if (row >= 0) {
            m_tableView->viewAtRow(row, true);
            if (focusedHunkView && focusedHunkView->isVisible())
                focusedHunkView->setFocus(Qt::OtherFocusReason);
        } else {
            focusHunkInPlaceOf(*focusedChild, focusedHunkIndex, focusedLines);
        }
    }
    // A view whose hunk is gone would stand over the rows now in its place, and its lines are no longer the file's.
    m_tableView->dropLingeringViews();
}

std::vector<EditorSingleFileDetailsViewController*> EditorFileDetailsViewController::matchSlotsToFiles(std::vector<MovedContent>& moved)
{
    // Only the records that hold something (a child, or what one left) are matched, each first at its own place
    // moved as far as the last one moved (files mostly come in the order they came before), and only then by its
    // path among the new files: a refresh of a long list costs what its records hold, not its length.
    std::vector<FileSlot> old = std::exchange(m_slots, {});
    const EditorViewFiles oldFiles = std::exchange(m_slotFiles, m_subject.files);
    const bool contextDidChange = std::exchange(m_slotsContextIsDough, m_contextIsDough) != m_contextIsDough;
    const std::vector<EditorViewFile>& files = m_slotFiles;
    std::vector<char> taken(old.size(), false);
    std::vector<char> given;
    const auto isFree = [&given](size_t index) { return given.empty() || !given[index]; };
    // A list built on a worker brings where each file is by its path; another gets a table the first time it is
    // needed.
    const EditorViewFiles::PositionsByPath* table = m_slotFiles.positionsByPath();
    std::optional<EditorViewFiles::PositionsByPath> ownTable;
    // A list built after the one matched last says which of its files stayed the same at their places.
    const std::vector<char>* sameAtPlace = contextDidChange ? nullptr : m_slotFiles.sameAtTheSamePlaceIn(oldFiles);
    std::ptrdiff_t shift = 0;
    // Records mostly come back for the same files, at the same places: growing the records one at a time would move
    // them all again and again.
    m_slots.reserve(std::min(old.size(), files.size()));
    moved.reserve(std::min(old.size(), files.size()));
    // Paths name the same files only in the same working directory.
    const bool sameFolder = oldFiles.empty() || files.empty() || oldFiles[0].workingDirectory == files[0].workingDirectory;
    for (size_t oldIndex = 0; sameFolder && oldIndex < old.size(); ++oldIndex) {
        if (!old[oldIndex].child && !old[oldIndex].kept)
            continue;
        const QByteArray& path = oldFiles[oldIndex].path;
        std::optional<size_t> to;
        const bool same = sameAtPlace && oldIndex < sameAtPlace->size() && (*sameAtPlace)[oldIndex] && isFree(oldIndex);
        const auto place = std::ptrdiff_t(oldIndex) + shift;
        if (same) {
            to = oldIndex;
        } else if (place >= 0 && size_t(place) < files.size() && files[size_t(place)].path == path && isFree(size_t(place))) {
            to = size_t(place);
        } else {
            if (!table)
                table = &ownTable.emplace(files);
            // A file listed twice is found at its first place, and takes a record only once.
            if (const std::optional<std::size_t> found = table->find(files, path); found && isFree(*found))
                to = *found;
        }
        if (!to)
            continue;
        if (given.empty())
            given.assign(files.size(), false);
        given[*to] = true;
        taken[oldIndex] = true;
        shift = std::ptrdiff_t(*to) - std::ptrdiff_t(oldIndex);
        const EditorViewFile& file = files[*to];
        FileSlot& slot = slotAt(*to) = std::move(old[oldIndex]);
        if (slot.child) {
            slot.child->ownerMark.index = *to;
            configureChild(*slot.child, file);
        } else if (slot.kept && slot.kept->content) {
            // As a child drops its content for another state of its file.
            if (contextDidChange || !(same || oldFiles[oldIndex] == file))
                slot.kept->content.reset();
            else
                moved.push_back({quint32(*to), quint32(oldIndex)});
        }
    }
    std::vector<EditorSingleFileDetailsViewController*> dropped;
    std::vector<EditorSingleFileDetailsViewController*> made;
    for (size_t oldIndex = 0; oldIndex < old.size(); ++oldIndex) {
        if (!taken[oldIndex] && old[oldIndex].child)
            dropped.push_back(old[oldIndex].child);
    }
    for (EditorSingleFileDetailsViewController* child : m_madeChildren) {
        if (child->ownerMark.index < m_slots.size() && m_slots[child->ownerMark.index].child == child)
            made.push_back(child);
    }
    m_madeChildren = std::move(made);
    return dropped;
}

void EditorFileDetailsViewController::configureChild(EditorSingleFileDetailsViewController& child, const EditorViewFile& file)
{
    child.setViewFile(file);
    child.setEditable(m_editable);
    child.setContextIsDough(m_slotsContextIsDough);
    child.setFileActionMenu(m_fileActionMenu);
}

EditorFileDetailsViewController::FileSlot& EditorFileDetailsViewController::slotAt(size_t index)
{
    Q_ASSERT(index < fileCount());
    if (index >= m_slots.size())
        m_slots.resize(index + 1);
    return m_slots[index];
}

EditorSingleFileDetailsViewController* EditorFileDetailsViewController::childAt(size_t index)
{
    if (index >= fileCount())
        return nullptr;
    FileSlot& slot = slotAt(index);
    if (!slot.child) {
        EditorSingleFileDetailsViewController* child = makeChild();
        child->ownerMark.index = index;
        configureChild(*child, m_slotFiles[index]);
        if (const std::unique_ptr<EditorSingleFileDetailsViewController::KeptState> kept = std::move(slot.kept))
            child->restoreKeptState(std::move(*kept));
        slot.child = child;
        m_madeChildren.push_back(child);
        scheduleChildDrops();
    }
    return slot.child;
}

void EditorFileDetailsViewController::scheduleChildDrops()
{
    if (m_childDropsScheduled || m_madeChildren.size() <= maximumMadeChildCount)
        return;
    m_childDropsScheduled = true;
    // Later: the children made now are being used by whatever made them.
    QTimer::singleShot(0, this, [this] { dropUnusedChildren(); });
}

void EditorFileDetailsViewController::dropUnusedChildren()
{
    m_childDropsScheduled = false;
    // The table's row views belong to the children of their files.
    std::vector<size_t> shown;
    m_tableView->enumerateAvailableRowViews([&](int row, QWidget*) { shown.push_back(fileOfRow(row)); });
    std::sort(shown.begin(), shown.end());
    std::vector<EditorSingleFileDetailsViewController*> kept;
    for (EditorSingleFileDetailsViewController* child : m_madeChildren) {
        const size_t index = child->ownerMark.index;
        if (std::binary_search(shown.begin(), shown.end(), index) || !child->canBeDropped()) {
            kept.push_back(child);
            continue;
        }
        m_slots[index].kept = std::make_unique<EditorSingleFileDetailsViewController::KeptState>(child->takeKeptState());
        m_slots[index].child = nullptr;
        delete child;
    }
    m_madeChildren = std::move(kept);
}

void EditorFileDetailsViewController::focusHunkInPlaceOf(EditorSingleFileDetailsViewController& child, int index,
                                                         std::optional<EditorHunkView::LineRange> lines)
{
    const int count = child.hunkCount();
    if (count == 0 || !child.viewFile())
        return;
    index = std::clamp(index, 0, count - 1);
    EditorHunkView* view = child.hunkView(index);
    const auto* hunks = child.viewContent().hunks();
    if (!view || !hunks)
        return;
    const int row = rowForID(RowID::hunk(child.viewFile()->url(), (*hunks)[size_t(index)].lineageID));
    if (row < 0 || !m_tableView->viewAtRow(row, true) || !view->isVisible())
        return;
    view->setFocus(Qt::OtherFocusReason);
    // The lines that took the place of those the user was on.
    if (lines && view->hunk()) {
        const int last = view->hunk()->lineCount() - 1;
        const int first = std::min(lines->first, last);
        view->setSelectedLineRange(EditorHunkView::LineRange {first, std::clamp(lines->last, first, last)});
    }
}

EditorSingleFileDetailsViewController* EditorFileDetailsViewController::makeChild()
{
    auto* child = new EditorSingleFileDetailsViewController(m_childOwner.get());
    child->repository = m_repository;
    // The children live no longer than this (they are deleted with it): the callbacks hold a plain pointer, which
    // each keeps without an allocation of its own, a hundred thousand files over.
    EditorFileDetailsViewController* const self = this;
    child->onSelectNeighboringFile = [self](EditorSingleFileDetailsViewController* from, bool forward, bool farthest, bool scroll) {
        const std::ptrdiff_t count = std::ptrdiff_t(self->fileCount());
        const size_t index = from ? from->ownerMark.index : self->fileCount();
        std::ptrdiff_t next = -1;
        if (index >= self->m_slots.size() || self->m_slots[index].child != from)
            next = forward ? 0 : count - 1;
        else
            next = std::ptrdiff_t(index) + (forward ? 1 : -1);
        if (next >= 0 && next < count)
            self->childAt(size_t(next))->selectNeighboringHunk(forward, nullptr, farthest, scroll);
    };
    child->onSetFileStaged = [self](const QUrl& url, bool staged) {
        if (self->onSetFilesStaged)
            self->onSetFilesStaged({url}, staged);
    };
    child->onSetLinesStaged = [self](const QUrl& url, const std::vector<FileDeltaHunk::Line>& lines, bool staged) {
        if (self->onSetLinesStaged)
            self->onSetLinesStaged(url, lines, staged);
    };
    child->onDiscardStageToWorkdirChangesInLinesWithConfirmation = [self](const QUrl& url,
                                                                               const std::vector<FileDeltaHunk::Line>& lines,
                                                                               bool confirm) {
        if (self->onDiscardStageToWorkdirChangesInLinesWithConfirmation)
            self->onDiscardStageToWorkdirChangesInLinesWithConfirmation(url, lines, confirm);
    };
    child->onLoadHunkRow = [self](EditorSingleFileDetailsViewController* from, const QUuid& lineageID) {
        if (!from->viewFile())
            return;
        if (const int row = self->rowForID(RowID::hunk(from->viewFile()->url(), lineageID)); row >= 0)
            self->m_tableView->viewAtRow(row, true);
    };
    child->onReloadRows = [self] { self->reloadTable(); };
    child->onDidDecideContent = [self](EditorSingleFileDetailsViewController* from) { self->childDidDecideContent(from); };
    return child;
}

void EditorFileDetailsViewController::reloadTable()
{
    invalidateRowIDs();
    reloadTableWithRows({});
}

void EditorFileDetailsViewController::reloadTableWithRows(const std::vector<qreal>& knownHeights)
{
    m_tableView->reloadData(knownHeights);
    m_noChangesLabel->setHidden(m_tableView->numberOfRows() > 0);
    QTimer::singleShot(0, this, [this] { updateRowHeightEstimate(); });
    m_firstUndecidedFile = 0;
    scheduleContentDecisions();
}

// ---- Deciding the files' content ----

// A file's content is its diff: a commit of a thousand files would make a thousand diffs before the first paint.
// Files are decided when their rows are about to be seen, when asked for, and otherwise a few at a time while the
// event loop is idle.

void EditorFileDetailsViewController::childDidDecideContent(EditorSingleFileDetailsViewController* child)
{
    const size_t file = child->ownerMark.index;
    // A file not placed yet gets the rows of its content when it is.
    if (!m_rows || !child->viewFile() || file >= m_placedFileCount || file >= m_slots.size() || m_slots[file].child != child)
        return;
    std::vector<Row>& rows = *m_rows;
    if (int(rows.size()) != m_tableView->numberOfRows()) {
        invalidateRowIDs();
        QTimer::singleShot(0, this, [this] { reloadTable(); });
        return;
    }
    // Decisions come mostly in row order (the idle pass, rows coming on screen): the search starts where the last
    // replacement ended, so that deciding every file costs one walk over the rows, not one per file.
    const auto isHeader = [&](size_t row) { return rows[row].file == file && rows[row].kind == RowKind::header; };
    size_t headerRow = std::min(m_rowSearchStart, rows.size());
    while (headerRow < rows.size() && !isHeader(headerRow))
        ++headerRow;
    if (headerRow == rows.size()) {
        headerRow = 0;
        while (headerRow < rows.size() && !isHeader(headerRow))
            ++headerRow;
    }
    if (headerRow == rows.size())
        return;
    const auto contentBegin = rows.begin() + std::ptrdiff_t(headerRow) + 1;
    auto contentEnd = contentBegin;
    while (contentEnd != rows.end() && contentEnd->kind != RowKind::header && contentEnd->kind != RowKind::bottomPadding)
        ++contentEnd;
    std::vector<Row> content;
    appendContentRows(quint32(file), child->decidedContent(), content);
    const int first = int(contentBegin - rows.begin());
    const int removed = int(contentEnd - contentBegin);
    // Most often one row takes the place of one: the rows after it, all the others' in a long list, stay where they are.
    if (size_t(removed) == content.size()) {
        std::move(content.begin(), content.end(), contentBegin);
    } else {
        rows.erase(contentBegin, contentEnd);
        rows.insert(rows.begin() + first, content.begin(), content.end());
    }
    m_rowSearchStart = size_t(first) + content.size();
    m_tableView->replaceRows(first, removed, int(content.size()));
}

bool EditorFileDetailsViewController::decideContentsOfRows(int first, int last)
{
    std::vector<size_t> undecided;
    const std::vector<Row>& all = rows();
    for (int row = std::max(0, first); row <= last && row < int(all.size()); ++row) {
        if (all[size_t(row)].kind == RowKind::pending)
            undecided.push_back(all[size_t(row)].file);
    }
    // Each decision puts the file's rows in place through the child's report; a large file's comes from a worker
    // thread, later.
    bool decided = false;
    for (const size_t file : undecided) {
        if (EditorSingleFileDetailsViewController* child = childAt(file)) {
            child->startDecidingContent();
            decided = decided || child->hasDecidedContent();
        }
    }
    return decided;
}

void EditorFileDetailsViewController::scheduleContentDecisions()
{
    if (m_contentDecisionsScheduled)
        return;
    m_contentDecisionsScheduled = true;
    QTimer::singleShot(0, this, [this] { decideSomeContents(); });
}

void EditorFileDetailsViewController::decideSomeContents()
{
    m_contentDecisionsScheduled = false;
    // Only the files near those shown: deciding every file of a long list would read and keep each one's diff while
    // the user looks at a few. Scrolling moves the files decided with it.
    m_idlyDecidedAround = shownFile();
    const auto [begin, end] = filesDecidedAround(m_idlyDecidedAround);
    m_firstUndecidedFile = std::max(m_firstUndecidedFile, begin);
    const size_t madeChildCount = m_madeChildren.size();
    QElapsedTimer slice;
    slice.start();
    while (m_firstUndecidedFile < end && slice.elapsed() < contentDecisionSliceMilliseconds) {
        const size_t file = m_firstUndecidedFile++;
        if (!decidedContentOfFile(file))
            childAt(file)->startDecidingContent();
    }
    if (m_firstUndecidedFile < end)
        scheduleContentDecisions();
    // The controllers made only to decide go with the slice.
    if (m_madeChildren.size() > madeChildCount)
        dropUnusedChildren();
}

// ---- Observers and scrolling ----

void EditorFileDetailsViewController::setupObservers()
{
    if (m_didSetupObservers || !m_repository)
        return;
    m_didSetupObservers = true;
    m_observers = {
        BoundObserver(this, EditorHunkTextView::didBecomeFirstResponderNotification, BoundObserver::anyObject, {},
                      m_repository->notificationCenter(),
                      [](EditorFileDetailsViewController& details, const Notification& notification) {
                          const QWidget* focus = QApplication::focusWidget();
                          if (focus && ObjectIdentity(focus) == notification.object)
                              details.hunkTextViewDidBecomeFirstResponder(focus);
                      }),
    };
}

void EditorFileDetailsViewController::hunkTextViewDidBecomeFirstResponder(const QWidget* textView)
{
    if (!qobject_cast<const EditorHunkTextView*>(textView) || !isAncestorOf(textView))
        return;
    // Only made children have hunk views.
    for (EditorSingleFileDetailsViewController* child : m_madeChildren)
        child->deselectHunks(true);
}

std::pair<size_t, size_t> EditorFileDetailsViewController::filesDecidedAround(size_t shown) const
{
    const size_t around = idlyDecidedFilesAround;
    return {shown > around ? shown - around : 0, std::min(fileCount(), shown + around)};
}

bool EditorFileDetailsViewController::filesNearTheShownOneAreDecided()
{
    const auto [begin, end] = filesDecidedAround(shownFile());
    for (size_t file = begin; file < end; ++file) {
        if (!decidedContentOfFile(file))
            return false;
    }
    return true;
}

size_t EditorFileDetailsViewController::shownFile()
{
    const int row = m_tableView->rowAtY(m_tableView->scrollPosition());
    const std::vector<Row>& rows = this->rows();
    if (row < 0 || row >= int(rows.size()))
        return 0;
    // Past the last file, the padding: the last placed file is the one nearest.
    return rows[size_t(row)].file != noFile ? rows[size_t(row)].file : m_placedFileCount > 0 ? m_placedFileCount - 1 : 0;
}

void EditorFileDetailsViewController::reportScrollPosition()
{
    // Far from where the files were decided, the idle pass starts again around the files shown now.
    const size_t shown = shownFile();
    if (std::max(shown, m_idlyDecidedAround) - std::min(shown, m_idlyDecidedAround) > idlyDecidedFilesAround / 2) {
        m_firstUndecidedFile = 0;
        m_idlyDecidedAround = shown;
        scheduleContentDecisions();
    }
    if (m_ignoreScrollPositionChanges)
        return;
    const int row = m_tableView->rowAtY(m_tableView->scrollPosition());
    const std::vector<Row>& rows = this->rows();
    if (row < 0 || row >= int(rows.size()) || rows[size_t(row)].kind == RowKind::bottomPadding)
        return;
    if (onRevealFile)
        onRevealFile(m_slotFiles[rows[size_t(row)].file].url());
}

void EditorFileDetailsViewController::scrollToFile(const QUrl& url)
{
    const int row = rowForID(RowID::header(url));
    if (row < 0)
        return;
    m_ignoreScrollPositionChanges = true;
    m_tableView->viewAtRow(row, true);
    m_tableView->scrollRowToTop(row);
    m_ignoreScrollPositionChanges = false;
}

// ---- Keyboard focus ----

bool EditorFileDetailsViewController::becomeFirstResponder(EventAffordance affordance)
{
    if (affordance != EventAffordance::keyboard)
        return false;
    QWidget* viewport = m_tableView->viewport();
    const QPoint probe(viewport->width() / 2, 4);
    const int probeRow = m_tableView->rowAtY(m_tableView->scrollPosition() + probe.y());
    EditorHunkView* hunkView = nullptr;
    for (int row = std::max(0, probeRow); row < m_tableView->numberOfRows() && !hunkView; ++row)
        hunkView = qobject_cast<EditorHunkView*>(m_tableView->viewAtRow(row, false));
    if (hunkView) {
        const QPoint inTextView = hunkView->textView()->mapFrom(viewport, probe);
        const int line = hunkView->textView()->lineIndex(inTextView);
        const IndexedHunk* hunk = hunkView->hunk();
        const auto groups = hunk ? hunk->hunk().lineGroupRange({line, line}) : std::nullopt;
        if (groups) {
            hunkView->setSelectedLineRange(hunk->hunk().lineIndices(*groups));
            hunkView->selectChangedLine(true, true, false, false);
        } else {
            hunkView->selectChangedLine(true, false, false, false);
        }
        return true;
    }
    if (fileCount() == 0)
        return false;
    childAt(fileCount() - 1)->selectNeighboringHunk(false, nullptr, false, false);
    return true;
}

void PrintTo(const EditorFileDetailsViewController::RowID& id, std::ostream* os)
{
    static const char* const names[] = {"header", "hunk", "fallback", "bottomPadding", "pending"};
    *os << names[int(id.kind)];
    if (!id.file.isEmpty())
        *os << "(" << id.file.fileName().toStdString();
    if (!id.lineageID.isNull())
        *os << ", " << id.lineageID.toString().toStdString().substr(1, 8);
    if (!id.file.isEmpty())
        *os << ")";
}
