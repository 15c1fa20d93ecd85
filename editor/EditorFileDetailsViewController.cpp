#include "editor/EditorFileDetailsViewController.h"

#include "editor/EditorFileDetailsTableView.h"
#include "editor/EditorSingleFileDetailsViewController.h"
#include "editor/FileButton.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/EditorHunkView.h"
#include "repository/VirtualizedRepository.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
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
        .numberOfRows = [this] { return int(rowIDs().size()); },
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
}

void EditorFileDetailsViewController::setSubject(Subject subject)
{
    const bool subjectDidChange = subject.editorSubjectIdentifier != m_subject.editorSubjectIdentifier;
    m_subject = std::move(subject);
    refresh(subjectDidChange);
}

EditorSingleFileDetailsViewController* EditorFileDetailsViewController::childForFile(const QUrl& url) const
{
    return m_childrenByURL.value(url, nullptr);
}

std::optional<EditorViewFile> EditorFileDetailsViewController::targetFile() const
{
    for (EditorSingleFileDetailsViewController* child : m_children) {
        if (child->fileButton() && child->fileButton()->isMenuOpen())
            return child->viewFile();
    }
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return std::nullopt;
    for (EditorSingleFileDetailsViewController* child : m_children) {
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
    for (EditorSingleFileDetailsViewController* child : m_children) {
        if (EditorHunkView* view = child->focusedHunkView()) {
            focusedChild = child;
            focusedHunkView = view;
            focusedHunkIndex = child->hunkIndexForLineageID(view->lineageID()).value_or(0);
            focusedLines = view->selectedLineRange();
            break;
        }
    }

    const std::vector<EditorSingleFileDetailsViewController*> dropped = matchChildrenToFiles();
    invalidateRowIDs();
    // Later: the event that led here may come from one of their views.
    for (EditorSingleFileDetailsViewController* child : dropped)
        child->deleteLater();

    // The reload estimates every row again; a new subject also starts at the top.
    if (subjectDidChange)
        m_estimatedRowHeightToLineCountRatio.reset();
    reloadTable();
    if (subjectDidChange)
        m_tableView->scrollToY(0);

    if (focusedHunkView && focusedChild && focusedChild->viewFile()) {
        const int row = rowForID(RowID::hunk(focusedChild->viewFile()->url, focusedHunkView->lineageID()));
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

std::vector<EditorSingleFileDetailsViewController*> EditorFileDetailsViewController::matchChildrenToFiles()
{
    // The files mostly come in the order they came before: each file's child is first looked for after the
    // previous file's, then by its URL among those kept already, so that no table of the files is built again.
    const std::vector<EditorSingleFileDetailsViewController*> old = std::exchange(m_children, {});
    std::vector<EditorSingleFileDetailsViewController*> made;
    m_children.reserve(m_subject.files.size());
    size_t next = 0;
    for (const EditorViewFile& file : m_subject.files) {
        EditorSingleFileDetailsViewController* child = nullptr;
        if (next < old.size() && old[next]->viewFile() && old[next]->viewFile()->url == file.url)
            child = old[next];
        else if (EditorSingleFileDetailsViewController* known = m_childrenByURL.value(file.url, nullptr))
            child = known;
        // A file listed twice takes the child only once.
        if (child && !child->ownerMark.matched) {
            child->ownerMark.matched = true;
            next = child->ownerMark.index + 1;
        } else {
            child = makeChild();
            child->ownerMark.matched = true;
            made.push_back(child);
        }
        child->setViewFile(file);
        child->setEditable(m_editable);
        child->setContextIsDough(m_contextIsDough);
        child->setFileActionMenu(m_fileActionMenu);
        m_children.push_back(child);
    }
    std::vector<EditorSingleFileDetailsViewController*> dropped;
    for (EditorSingleFileDetailsViewController* child : old) {
        if (!child->ownerMark.matched)
            dropped.push_back(child);
    }
    for (size_t index = 0; index < m_children.size(); ++index)
        m_children[index]->ownerMark = {index, false};

    // The look-up by URL gives each file's first child: it changes only for the files that came or went.
    for (EditorSingleFileDetailsViewController* child : dropped) {
        if (const auto found = m_childrenByURL.find(child->viewFile()->url); found != m_childrenByURL.end() && *found == child)
            m_childrenByURL.erase(found);
    }
    const auto addFirst = [this](EditorSingleFileDetailsViewController* child) {
        if (!m_childrenByURL.contains(child->viewFile()->url))
            m_childrenByURL.insert(child->viewFile()->url, child);
    };
    m_childrenByURL.reserve(m_childrenByURL.size() + qsizetype(made.size()));
    for (EditorSingleFileDetailsViewController* child : made)
        addFirst(child);
    // A file listed twice: which child comes first may have changed.
    if (size_t(m_childrenByURL.size()) != m_children.size()) {
        m_childrenByURL.clear();
        for (EditorSingleFileDetailsViewController* child : m_children)
            addFirst(child);
    }
    return dropped;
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
    const int row = rowForID(RowID::hunk(child.viewFile()->url, (*hunks)[size_t(index)].lineageID));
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
        const auto& children = self->m_children;
        const std::ptrdiff_t count = std::ptrdiff_t(children.size());
        const size_t index = from ? from->ownerMark.index : children.size();
        std::ptrdiff_t next = -1;
        if (index >= children.size() || children[index] != from)
            next = forward ? 0 : count - 1;
        else
            next = std::ptrdiff_t(index) + (forward ? 1 : -1);
        if (next >= 0 && next < count)
            children[size_t(next)]->selectNeighboringHunk(forward, nullptr, farthest, scroll);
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
        if (const int row = self->rowForID(RowID::hunk(from->viewFile()->url, lineageID)); row >= 0)
            self->m_tableView->viewAtRow(row, true);
    };
    child->onReloadRows = [self] { self->reloadTable(); };
    child->onDidDecideContent = [self](EditorSingleFileDetailsViewController* from) { self->childDidDecideContent(from); };
    return child;
}

void EditorFileDetailsViewController::reloadTable()
{
    invalidateRowIDs();
    m_tableView->reloadData();
    m_noChangesLabel->setHidden(m_tableView->numberOfRows() > 0);
    QTimer::singleShot(0, this, [this] { updateRowHeightEstimate(); });
    m_firstUndecidedChild = 0;
    scheduleContentDecisions();
}

// ---- Deciding the files' content ----

// A file's content is its diff: a commit of a thousand files would make a thousand diffs before the first paint.
// Files are decided when their rows are about to be seen, when asked for, and otherwise a few at a time while the
// event loop is idle.

void EditorFileDetailsViewController::childDidDecideContent(EditorSingleFileDetailsViewController* child)
{
    if (!m_rowIDs || !child->viewFile() || childForFile(child->viewFile()->url) != child)
        return;
    std::vector<RowID>& rows = *m_rowIDs;
    if (int(rows.size()) != m_tableView->numberOfRows()) {
        invalidateRowIDs();
        QTimer::singleShot(0, this, [this] { reloadTable(); });
        return;
    }
    // Decisions come mostly in row order (the idle pass, rows coming on screen): the search starts where the last
    // replacement ended, so that deciding every file costs one walk over the rows, not one per file.
    const auto isHeader = [&](size_t row) { return m_rowChildren[row] == child && rows[row].kind == RowKind::header; };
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
    std::vector<RowID> content;
    appendContentRows(*child, content);
    const int first = int(contentBegin - rows.begin());
    const int removed = int(contentEnd - contentBegin);
    // Most often one row takes the place of one: the rows after it, all the others' in a long list, stay where they are.
    if (size_t(removed) == content.size()) {
        std::move(content.begin(), content.end(), contentBegin);
    } else {
        rows.erase(contentBegin, contentEnd);
        rows.insert(rows.begin() + first, content.begin(), content.end());
        m_rowChildren.erase(m_rowChildren.begin() + first, m_rowChildren.begin() + first + removed);
        m_rowChildren.insert(m_rowChildren.begin() + first, content.size(), child);
    }
    m_rowSearchStart = size_t(first) + content.size();
    m_tableView->replaceRows(first, removed, int(content.size()));
}

bool EditorFileDetailsViewController::decideContentsOfRows(int first, int last)
{
    std::vector<EditorSingleFileDetailsViewController*> undecided;
    const std::vector<RowID>& rows = rowIDs();
    for (int row = std::max(0, first); row <= last && row < int(rows.size()); ++row) {
        if (rows[size_t(row)].kind != RowKind::pending)
            continue;
        if (EditorSingleFileDetailsViewController* child = childOfRow(row))
            undecided.push_back(child);
    }
    // Each decision puts the file's rows in place through the child's report; a large file's comes from a worker
    // thread, later.
    bool decided = false;
    for (EditorSingleFileDetailsViewController* child : undecided) {
        child->startDecidingContent();
        decided = decided || child->hasDecidedContent();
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
    QElapsedTimer slice;
    slice.start();
    while (m_firstUndecidedChild < m_children.size() && slice.elapsed() < contentDecisionSliceMilliseconds) {
        EditorSingleFileDetailsViewController* child = m_children[m_firstUndecidedChild++];
        if (child->viewFile() && !child->hasDecidedContent())
            child->startDecidingContent();
    }
    if (m_firstUndecidedChild < m_children.size())
        scheduleContentDecisions();
}

// ---- Rows ----

const std::vector<EditorFileDetailsViewController::RowID>& EditorFileDetailsViewController::rowIDs()
{
    if (m_rowIDs)
        return *m_rowIDs;
    std::vector<RowID> rows;
    rows.reserve(2 * m_children.size() + 1);
    m_rowChildren.clear();
    m_rowChildren.reserve(rows.capacity());
    for (EditorSingleFileDetailsViewController* child : m_children) {
        if (!child->viewFile())
            continue;
        rows.push_back(RowID::header(child->viewFile()->url));
        appendContentRows(*child, rows);
        m_rowChildren.resize(rows.size(), child);
    }
    rows.push_back(RowID::bottomPadding());
    m_rowChildren.push_back(nullptr);
    m_rowIDs = std::move(rows);
    return *m_rowIDs;
}

EditorSingleFileDetailsViewController* EditorFileDetailsViewController::childOfRow(int row)
{
    rowIDs();
    return row >= 0 && size_t(row) < m_rowChildren.size() ? m_rowChildren[size_t(row)] : nullptr;
}

void EditorFileDetailsViewController::appendContentRows(EditorSingleFileDetailsViewController& child, std::vector<RowID>& rows)
{
    const QUrl& url = child.viewFile()->url;
    if (!child.hasDecidedContent()) {
        rows.push_back(RowID::pending(url));
        return;
    }
    const auto* hunks = child.viewContent().hunks();
    if (hunks && !hunks->empty()) {
        for (const auto& hunk : *hunks)
            rows.push_back(RowID::hunk(url, hunk.lineageID));
    } else {
        rows.push_back(RowID::fallback(url));
    }
}

int EditorFileDetailsViewController::rowForID(const RowID& id)
{
    const std::vector<RowID>& rows = rowIDs();
    const auto found = std::find(rows.begin(), rows.end(), id);
    return found == rows.end() ? -1 : int(found - rows.begin());
}

QWidget* EditorFileDetailsViewController::viewForRow(int row, bool& ownedByTable)
{
    ownedByTable = false;
    const std::vector<RowID>& rows = rowIDs();
    if (row < 0 || row >= int(rows.size()))
        return nullptr;
    const RowID id = rows[size_t(row)];
    if (id.kind == RowKind::bottomPadding || id.kind == RowKind::pending) {
        ownedByTable = true;
        return new QWidget;
    }
    EditorSingleFileDetailsViewController* child = childOfRow(row);
    if (!child)
        return nullptr;
    switch (id.kind) {
    case RowKind::header:
        return child->view();
    case RowKind::hunk: {
        const std::optional<int> index = child->hunkIndexForLineageID(id.lineageID);
        return index ? child->hunkView(*index) : nullptr;
    }
    case RowKind::fallback:
        ownedByTable = true;
        return child->fallbackView();
    case RowKind::bottomPadding:
    case RowKind::pending:
        break;
    }
    return nullptr;
}

qreal EditorFileDetailsViewController::heightOfRow(int row)
{
    const std::vector<RowID>& rows = rowIDs();
    if (row < 0 || row >= int(rows.size()))
        return unknownRowHeight;
    const RowID id = rows[size_t(row)];
    switch (id.kind) {
    case RowKind::header:
        return EditorSingleFileDetailsViewController::headerHeight;
    case RowKind::pending:
        return pendingRowHeight;
    case RowKind::fallback: {
        EditorSingleFileDetailsViewController* child = childOfRow(row);
        const auto* fallback = child ? child->viewContent().fallback() : nullptr;
        if (!fallback)
            return unknownRowHeight;
        return EditorSingleFileDetailsViewController::fallbackHeight(*fallback);
    }
    case RowKind::hunk: {
        EditorSingleFileDetailsViewController* child = childOfRow(row);
        const FileDeltaHunk* hunk = child ? child->hunkForLineageID(id.lineageID) : nullptr;
        if (!hunk)
            return unknownRowHeight;
        const int lineCount = hunk->lineCount();
        const auto estimate = [&] {
            return m_estimatedRowHeightToLineCountRatio ? std::round(lineCount * *m_estimatedRowHeightToLineCountRatio)
                                                        : unknownRowHeight;
        };
        const qreal width = measuringWidth();
        const std::optional<int> index = child->hunkIndexForLineageID(id.lineageID);
        if (!index)
            return estimate();
        // A hunk of more lines than are ever laid out whole is not even handed to the measuring view: its text is
        // long to take.
        if (lineCount <= EditorHunkTextView::eagerlyLaidOutLineCount) {
            if (!child->configureHunkView(*m_hunkViewForMeasuring, *index))
                return estimate();
            m_hunkViewForMeasuring->prepareForReuse();
            if (m_hunkViewForMeasuring->textView()->isLaidOutWholeAtOnce())
                return m_hunkViewForMeasuring->heightForWidth(std::max(1, int(width)));
        }
        // Too long to lay out whole: the row's own view lays out what is seen and measures the rest bit by bit, and
        // the row follows its height as it settles (`followLongHunkHeights`).
        EditorHunkView* view = child->hunkView(*index);
        return view ? view->heightForWidth(std::max(1, int(width))) : estimate();
    }
    case RowKind::bottomPadding: {
        int lastHeader = -1;
        for (int index = int(rows.size()) - 1; index >= 0 && lastHeader < 0; --index) {
            if (rows[size_t(index)].kind == RowKind::header)
                lastHeader = index;
        }
        if (lastHeader < 0)
            return 1.0;
        qreal sum = 0;
        for (int index = lastHeader; index < row; ++index)
            sum += heightOfRow(index);
        return std::max<qreal>(1.0, m_tableView->viewport()->height() - sum);
    }
    }
    return unknownRowHeight;
}

qreal EditorFileDetailsViewController::estimatedHeightOfRow(int row)
{
    const std::vector<RowID>& rows = rowIDs();
    if (row < 0 || row >= int(rows.size()))
        return unknownRowHeight;
    const RowID& id = rows[size_t(row)];
    if (id.kind == RowKind::bottomPadding)
        return 1.0;
    if (id.kind != RowKind::hunk)
        return heightOfRow(row);
    EditorSingleFileDetailsViewController* child = childOfRow(row);
    const FileDeltaHunk* hunk = child ? child->hunkForLineageID(id.lineageID) : nullptr;
    if (!hunk)
        return unknownRowHeight;
    // Without rows seen yet, a line's height in the hunk font and the hunk's paddings.
    static const qreal lineHeight = QFontMetricsF(EditorHunkTextView::hunkFont()).lineSpacing();
    return m_estimatedRowHeightToLineCountRatio ? std::round(hunk->lineCount() * *m_estimatedRowHeightToLineCountRatio)
                                                : std::round(hunk->lineCount() * lineHeight + 10.0);
}

void EditorFileDetailsViewController::updateRowHeightEstimate()
{
    const qreal tableWidth = m_tableView->viewport()->width();
    const qreal scrollViewHeight = m_tableView->viewport()->height();
    if (m_estimatedRowHeightToLineCountRatio && m_estimatedRowHeightIsForTableViewWidth == tableWidth) {
        if (m_bottomPaddingHeightIsForScrollViewHeight == scrollViewHeight)
            return;
        const int last = m_tableView->numberOfRows() - 1;
        m_tableView->noteHeightOfRowsChanged(last, last);
        m_bottomPaddingHeightIsForScrollViewHeight = scrollViewHeight;
        return;
    }
    qreal lineTotal = 0, heightTotal = 0;
    // Only hunk rows of decided files are read: nothing here decides a file and changes the rows.
    const std::vector<RowID>& rows = rowIDs();
    m_tableView->enumerateAvailableRowViews([&](int row, QWidget* view) {
        if (row >= int(rows.size()) || rows[size_t(row)].kind != RowKind::hunk)
            return;
        EditorSingleFileDetailsViewController* child = childOfRow(row);
        const FileDeltaHunk* hunk = child ? child->hunkForLineageID(rows[size_t(row)].lineageID) : nullptr;
        if (!hunk)
            return;
        lineTotal += hunk->lineCount();
        heightTotal += view->height();
    });
    if (lineTotal == 0) {
        m_estimatedRowHeightToLineCountRatio.reset();
        m_estimatedRowHeightIsForTableViewWidth.reset();
        m_bottomPaddingHeightIsForScrollViewHeight.reset();
        return;
    }
    m_estimatedRowHeightToLineCountRatio = heightTotal / lineTotal;
    m_estimatedRowHeightIsForTableViewWidth = tableWidth;
    m_bottomPaddingHeightIsForScrollViewHeight = scrollViewHeight;
    m_tableView->noteHeightOfRowsChanged(0, m_tableView->numberOfRows() - 1);
}

qreal EditorFileDetailsViewController::measuringWidth() const
{
    return m_estimatedRowHeightIsForTableViewWidth.value_or(m_tableView->viewport()->width())
        - m_tableView->intercellSpacingWidth();
}

void EditorFileDetailsViewController::followLongHunkHeights()
{
    const std::vector<RowID>& rows = rowIDs();
    std::vector<int> changed;
    m_tableView->enumerateAvailableRowViews([&](int row, QWidget* view) {
        if (row >= int(rows.size()) || rows[size_t(row)].kind != RowKind::hunk)
            return;
        auto* hunkView = qobject_cast<EditorHunkView*>(view);
        if (!hunkView || !hunkView->hunk() || hunkView->textView()->isLaidOutWholeAtOnce())
            return;
        // At the width the row was measured for: a height asked at another would never stand.
        if (hunkView->heightForWidth(std::max(1, int(measuringWidth()))) != m_tableView->currentHeightOfRow(row))
            changed.push_back(row);
    });
    for (const int row : changed)
        m_tableView->noteHeightOfRowsChanged(row, row);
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
    for (EditorSingleFileDetailsViewController* child : m_children)
        child->deselectHunks(true);
}

void EditorFileDetailsViewController::reportScrollPosition()
{
    if (m_ignoreScrollPositionChanges)
        return;
    const int row = m_tableView->rowAtY(m_tableView->scrollPosition());
    const std::vector<RowID>& rows = rowIDs();
    if (row < 0 || row >= int(rows.size()) || rows[size_t(row)].kind == RowKind::bottomPadding)
        return;
    if (onRevealFile)
        onRevealFile(rows[size_t(row)].file);
}

void EditorFileDetailsViewController::scrollToFile(const QUrl& url)
{
    if (!childForFile(url))
        return;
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
    if (m_children.empty())
        return false;
    m_children.back()->selectNeighboringHunk(false, nullptr, false, false);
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
