#include "editor/EditorFileDetailsTableView.h"

#include "editor/EditorFileDetailsViewController.h"

#include <QApplication>
#include <QFocusEvent>
#include <QScrollBar>

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

bool containsFocus(const QWidget* view)
{
    const QWidget* focus = QApplication::focusWidget();
    return view && focus && (focus == view || view->isAncestorOf(focus));
}

} // namespace

EditorFileDetailsTableView::EditorFileDetailsTableView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("EditorFileDetailsTableView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that comes and goes would change the width that the rows were measured at, and measure them again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Reached by Tab only: a click in the table gives the focus to what was clicked, never to the table.
    setFocusPolicy(Qt::TabFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Window);
    verticalScrollBar()->setSingleStep(20);
}

EditorFileDetailsTableView::~EditorFileDetailsTableView()
{
    for (auto& [row, placed] : m_placedRows)
        drop(placed);
    for (PlacedRow& placed : m_lingeringViews)
        drop(placed);
}

int EditorFileDetailsTableView::rowWidth() const { return std::max(0, viewport()->width() - intercellSpacingWidth()); }

void EditorFileDetailsTableView::reloadData(const std::vector<qreal>& knownHeights)
{
    const int count = dataSource.numberOfRows ? dataSource.numberOfRows() : 0;
    m_heights.assign(size_t(count), 0);
    m_measured.assign(size_t(count), false);
    for (int row = 0; row < count; ++row) {
        const qreal known = size_t(row) < knownHeights.size() ? knownHeights[size_t(row)] : qQNaN();
        m_heights[size_t(row)] = std::isnan(known) ? dataSource.estimatedHeightOfRow(row) : known;
    }
    m_offsetsValid = false;
    m_requestedRows.clear();
    std::map<int, PlacedRow> previous = std::exchange(m_placedRows, {});
    layoutRows();
    // Views that came back for another row are in place already; the rest go, unless they hold the focus, which
    // their owner may give back to them in a moment.
    std::set<const QWidget*> kept;
    for (const auto& [row, placed] : m_placedRows)
        kept.insert(placed.view.data());
    for (auto& [row, placed] : previous) {
        if (!placed.view || kept.count(placed.view.data()))
            continue;
        if (containsFocus(placed.view))
            m_lingeringViews.push_back(placed);
        else
            drop(placed);
    }
}

void EditorFileDetailsTableView::noteHeightOfRowsChanged(int first, int last)
{
    first = std::max(first, 0);
    last = std::min(last, numberOfRows() - 1);
    const TopAnchor anchor = topAnchor();
    // Many rows at once are summed again in one pass rather than row by row.
    if (last - first > numberOfRows() / 16)
        m_offsetsValid = false;
    for (int row = first; row <= last; ++row) {
        m_measured[size_t(row)] = false;
        setHeightOfRow(row, dataSource.estimatedHeightOfRow(row));
    }
    if (anchor.row > first)
        keepTopRowInPlace(anchor, anchor.row);
    if (first <= last)
        layoutRows();
}

// What is shown stays put: the row at the top keeps its place on screen, however the rows above it changed.

EditorFileDetailsTableView::TopAnchor EditorFileDetailsTableView::topAnchor()
{
    const qreal top = scrollPosition();
    const int row = rowAtY(top);
    return {row, row >= 0 ? top - offsetOfRow(row) : 0.0};
}

void EditorFileDetailsTableView::keepTopRowInPlace(const TopAnchor& anchor, int rowNow)
{
    if (anchor.row < 0 || rowNow < 0 || rowNow >= numberOfRows())
        return;
    const int top = int(std::lround(offsetOfRow(rowNow) + anchor.intoRow));
    if (top == scrollPosition())
        return;
    moveScrollBarItself([&] {
        updateScrollBar();
        verticalScrollBar()->setValue(top);
    });
}

void EditorFileDetailsTableView::replaceRows(int first, int removed, int inserted)
{
    const int count = numberOfRows();
    if (first < 0 || removed < 0 || inserted < 0 || first + removed > count)
        return;
    const TopAnchor anchor = topAnchor();
    // As many rows as before: the rows after them keep their places, without moving every one of a long list.
    if (removed != inserted) {
        m_heights.erase(m_heights.begin() + first, m_heights.begin() + first + removed);
        m_measured.erase(m_measured.begin() + first, m_measured.begin() + first + removed);
        m_heights.insert(m_heights.begin() + first, size_t(inserted), 0.0);
        m_measured.insert(m_measured.begin() + first, size_t(inserted), false);
        // Rows replaced at the end, as a long list's are placed a part at a time: the sums of the rows before them
        // stay, and only the new rows' are made, rather than all of them again at each part.
        if (m_offsetsValid && first + removed == count)
            extendOffsets(size_t(first));
        else
            m_offsetsValid = false;
    } else {
        std::fill(m_measured.begin() + first, m_measured.begin() + first + inserted, false);
    }
    for (int row = first; row < first + inserted; ++row)
        setHeightOfRow(row, dataSource.estimatedHeightOfRow(row));

    const auto moved = [&](int row) { return row < first ? row : row + inserted - removed; };
    std::map<int, PlacedRow> placedRows;
    for (auto& [row, placed] : m_placedRows) {
        if (row < first || row >= first + removed)
            placedRows[moved(row)] = placed;
        else if (containsFocus(placed.view))
            m_lingeringViews.push_back(placed);
        else
            drop(placed);
    }
    m_placedRows = std::move(placedRows);
    std::set<int> requestedRows;
    for (int row : m_requestedRows) {
        if (row < first || row >= first + removed)
            requestedRows.insert(moved(row));
    }
    m_requestedRows = std::move(requestedRows);

    if (anchor.row >= first + removed)
        keepTopRowInPlace(anchor, moved(anchor.row));
    if (!m_isLayingOut)
        layoutRows();
}

void EditorFileDetailsTableView::ensureOffsets()
{
    if (m_offsetsValid)
        return;
    const size_t count = m_heights.size();
    m_heightSums.assign(count + 1, 0.0);
    for (size_t index = 1; index <= count; ++index) {
        m_heightSums[index] += m_heights[index - 1];
        if (const size_t parent = index + (index & (~index + 1)); parent <= count)
            m_heightSums[parent] += m_heightSums[index];
    }
    m_offsetsValid = true;
}

void EditorFileDetailsTableView::extendOffsets(size_t keptRows)
{
    // Each sum covers the rows from its index less its lowest bit up to it: the new rows are of no height yet, so a
    // sum is the part of the kept rows it covers.
    const auto keptSum = [this](size_t rows) {
        qreal sum = 0;
        for (size_t index = rows; index > 0; index &= index - 1)
            sum += m_heightSums[index];
        return sum;
    };
    m_heightSums.resize(keptRows + 1);
    const qreal allKept = keptSum(keptRows);
    const size_t count = m_heights.size();
    m_heightSums.reserve(count + 1);
    for (size_t index = keptRows + 1; index <= count; ++index) {
        const size_t from = index - (index & (~index + 1));
        m_heightSums.push_back(from < keptRows ? allKept - keptSum(from) : 0.0);
    }
}

qreal EditorFileDetailsTableView::offsetOfRow(int row)
{
    ensureOffsets();
    qreal sum = 0;
    for (size_t index = size_t(std::clamp(row, 0, numberOfRows())); index > 0; index &= index - 1)
        sum += m_heightSums[index];
    return sum;
}

void EditorFileDetailsTableView::setHeightOfRow(int row, qreal height)
{
    const qreal change = height - m_heights[size_t(row)];
    m_heights[size_t(row)] = height;
    if (!m_offsetsValid || change == 0)
        return;
    for (size_t index = size_t(row) + 1; index < m_heightSums.size(); index += index & (~index + 1))
        m_heightSums[index] += change;
}

QRect EditorFileDetailsTableView::rectOfRow(int row)
{
    if (row < 0 || row >= numberOfRows())
        return {};
    ensureOffsets();
    const qreal offset = offsetOfRow(row);
    const int top = int(std::lround(offset));
    const int bottom = int(std::lround(offset + m_heights[size_t(row)]));
    return {horizontalInset, top, rowWidth(), bottom - top};
}

int EditorFileDetailsTableView::rowAtY(qreal y)
{
    if (m_heights.empty() || y < 0 || y >= contentHeight())
        return -1;
    // The most rows whose heights together reach no further than y: the row after them holds it.
    size_t rows = 0;
    qreal left = y;
    for (size_t step = std::bit_floor(m_heights.size()); step > 0; step /= 2) {
        if (rows + step < m_heightSums.size() && m_heightSums[rows + step] <= left) {
            rows += step;
            left -= m_heightSums[rows];
        }
    }
    return int(std::min(rows, m_heights.size() - 1));
}

qreal EditorFileDetailsTableView::contentHeight() { return offsetOfRow(numberOfRows()); }

int EditorFileDetailsTableView::scrollPosition() const { return verticalScrollBar()->value(); }

void EditorFileDetailsTableView::scrollToY(int y)
{
    updateScrollBar();
    verticalScrollBar()->setValue(y);
}

void EditorFileDetailsTableView::scrollRowToTop(int row)
{
    const QRect rect = rectOfRow(row);
    if (rect.isNull())
        return;
    scrollToY(rect.top());
}

void EditorFileDetailsTableView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int viewportHeight = viewport()->height();
    // Rows measured or decided change the range; a position it cuts back is not the user scrolling.
    moveScrollBarItself([&] {
        bar->setPageStep(viewportHeight);
        bar->setRange(0, std::max(0, int(std::ceil(contentHeight())) - viewportHeight));
    });
}

void EditorFileDetailsTableView::measureVisibleRows(int& first, int& last)
{
    // Measuring a row may change where the next ones lie: go again until the visible rows stand.
    for (int round = 0; round < 8; ++round) {
        const qreal top = scrollPosition(), bottom = top + viewport()->height();
        first = std::max(0, rowAtY(top));
        last = first;
        bool changed = false;
        qreal offset = offsetOfRow(first);
        for (int row = first; row < numberOfRows() && offset < bottom; ++row) {
            last = row;
            if (!m_measured[size_t(row)]) {
                m_measured[size_t(row)] = true;
                const qreal height = dataSource.heightOfRow(row);
                if (height != m_heights[size_t(row)]) {
                    setHeightOfRow(row, height);
                    changed = true;
                }
            }
            offset += m_heights[size_t(row)];
        }
        if (!changed)
            return;
        // The last row fills what the rows above it leave of the screen.
        m_measured.back() = false;
    }
}

void EditorFileDetailsTableView::layoutRows()
{
    if (m_isLayingOut || !dataSource.heightOfRow)
        return;
    m_isLayingOut = true;
    int first = 0, last = -1;
    if (numberOfRows() > 0) {
        measureVisibleRows(first, last);
        // Rows can change once they are about to be seen; those that came in their place are measured in turn.
        for (int round = 0; round < 32 && dataSource.prepareRows && dataSource.prepareRows(first, last); ++round)
            measureVisibleRows(first, last);
    }
    updateScrollBar();
    std::set<int> rows(m_requestedRows);
    for (int row = first; row <= last && row < numberOfRows(); ++row)
        rows.insert(row);
    for (auto placed = m_placedRows.begin(); placed != m_placedRows.end();) {
        if (rows.count(placed->first) || containsFocus(placed->second.view)) {
            ++placed;
            continue;
        }
        drop(placed->second);
        placed = m_placedRows.erase(placed);
    }
    for (int row : rows) {
        if (row >= numberOfRows())
            continue;
        place(row, m_placedRows[row]);
    }
    for (auto lingering = m_lingeringViews.begin(); lingering != m_lingeringViews.end();) {
        bool placedAgain = false;
        for (const auto& [row, placed] : m_placedRows)
            placedAgain = placedAgain || placed.view == lingering->view;
        if (!placedAgain && lingering->view && containsFocus(lingering->view)) {
            ++lingering;
            continue;
        }
        if (!placedAgain)
            drop(*lingering);
        lingering = m_lingeringViews.erase(lingering);
    }
    m_isLayingOut = false;
}

void EditorFileDetailsTableView::dropLingeringViews()
{
    for (PlacedRow& lingering : std::exchange(m_lingeringViews, {})) {
        bool placedAgain = false;
        for (const auto& [row, placed] : m_placedRows)
            placedAgain = placedAgain || placed.view == lingering.view;
        if (placedAgain || !lingering.view)
            continue;
        // Hiding a focused view would hand the focus to whatever comes next in the window.
        if (containsFocus(lingering.view))
            QApplication::focusWidget()->clearFocus();
        drop(lingering);
    }
}

void EditorFileDetailsTableView::place(int row, PlacedRow& placed)
{
    if (!placed.view) {
        const RowView made = dataSource.viewForRow(row);
        if (!made.view)
            return;
        // A view that moved from another row is that row's no longer.
        for (auto& [otherRow, other] : m_placedRows) {
            if (otherRow != row && other.view == made.view)
                other.view = nullptr;
        }
        placed = {made.view, made.ownedByTable};
    }
    QWidget* view = placed.view;
    if (view->parentWidget() != viewport())
        view->setParent(viewport());
    const QRect rect = rectOfRow(row);
    view->setGeometry(rect.translated(0, -scrollPosition()));
    view->show();
}

void EditorFileDetailsTableView::drop(PlacedRow& placed)
{
    if (!placed.view)
        return;
    if (placed.ownedByTable)
        placed.view->deleteLater();
    placed.view->hide();
    placed.view = nullptr;
}

QWidget* EditorFileDetailsTableView::viewAtRow(int row, bool makeIfNecessary)
{
    if (row < 0 || row >= numberOfRows())
        return nullptr;
    if (const auto placed = m_placedRows.find(row); placed != m_placedRows.end() && placed->second.view)
        return placed->second.view;
    if (!makeIfNecessary)
        return nullptr;
    m_requestedRows.insert(row);
    if (!m_measured[size_t(row)]) {
        m_measured[size_t(row)] = true;
        setHeightOfRow(row, dataSource.heightOfRow(row));
    }
    updateScrollBar();
    place(row, m_placedRows[row]);
    return m_placedRows[row].view;
}

void EditorFileDetailsTableView::enumerateAvailableRowViews(const std::function<void(int row, QWidget* view)>& body)
{
    const std::map<int, PlacedRow> placedRows = m_placedRows;
    for (const auto& [row, placed] : placedRows) {
        if (placed.view)
            body(row, placed.view);
    }
}

void EditorFileDetailsTableView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    layoutRows();
    emit sizeDidChange();
}

void EditorFileDetailsTableView::scrollContentsBy(int, int)
{
    layoutRows();
    if (m_ownScrolling == 0)
        emit scrollPositionDidChange();
}

bool EditorFileDetailsTableView::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        layoutRows();
        return handled;
    }
    // What the rows' views post to their parent when their size hint changes.
    if (event->type() == QEvent::LayoutRequest)
        emit rowViewsDidRequestLayout();
    return QAbstractScrollArea::viewportEvent(event);
}

void EditorFileDetailsTableView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    const bool byKeyboard = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (owner && owner->becomeFirstResponder(byKeyboard ? EventAffordance::keyboard : currentEventAffordance()))
        return;
    // Refused: the focus goes on past the table, the way it came.
    if (byKeyboard)
        focusNextPrevChild(event->reason() == Qt::TabFocusReason);
}
