/*
 * Puts a hunk's sheet, line numbers, text and staging checkboxes together in one widget and keeps
 * them in step. A new hunk enters through setHunk, which drops what was derived from the old one,
 * hands the hunk to the gutter and then the text to the text view. Checkboxes follow lazily:
 * resetting them clears m_gutterCheckboxesAreForBounds and queues one layout pass, and a finished
 * pass stores the view's size there, so an empty value means they are still to be placed.
 * Scrolling, resizing and painting consult that value to choose between updating now and leaving
 * it to the queued pass. Events of the enclosing scroll area, the window and the text are watched
 * to move or close the line-actions palette.
 */
#include "hunkview/EditorHunkView.h"

#include "hunkview/EditorHunkGutterView.h"
#include "hunkview/EditorHunkTextView.h"
#include "hunkview/GutterCheckbox.h"
#include "hunkview/LineActionsPaletteController.h"
#include "toolkit/Appearance.h"
#include "toolkit/FreeSheetLayer.h"

#include <QAbstractScrollArea>
#include <QFocusEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <cmath>

namespace {

// The text starts at gutterLeft + gutter width + gutterToText: with the default gutter width of 47
// that is 9 + 47 + 7 = 63. Checkboxes start at 4 and reach to the text, behind the line numbers.
constexpr qreal gutterLeft = 9.0;
constexpr qreal gutterToText = 7.0;
constexpr qreal checkboxLeft = 4.0;

const QString orphanedGroupToolTip = QStringLiteral(
    "This change is in the stage but no longer exists in the working directory.\n\n"
    "If you unstage this change, it will also be removed from this view.");

// The border and the padding above the text, 1 + 4 = 5. Height measuring and layout both use it,
// so they have to agree on it.
qreal topSpace() { return EditorHunkView::topBorderThickness + EditorHunkView::verticalPadding; }

}

EditorHunkView::EditorHunkView(QUuid lineageID, QWidget* parent)
    : QWidget(parent)
    , m_lineageID(lineageID)
{
    m_freeSheetLayer = FreeSheetLayer::make(SequenceBoundaries(), this);

    m_textView = new EditorHunkTextView(this);
    m_textView->setFragmentFactory([this](int lineIndex, int textOffset, const QString& lineText) {
        return std::make_unique<HunkTextLayoutFragment>(lineIndex, textOffset, lineText, this, 1.0);
    });
    // The handlers below are stored in the text view, so they hold a guarded pointer and do
    // nothing once this view is gone.
    const QPointer<EditorHunkView> weakSelf(this);
    m_textView->onMouseDown = [weakSelf](QMouseEvent*) {
        if (weakSelf)
            weakSelf->closeLineActionsPalette();
        return false;
    };
    m_textView->onKeyDown = [weakSelf](QKeyEvent* event) { return weakSelf && weakSelf->handleKeyDown(event); };
    connect(m_textView, &EditorHunkTextView::selectionDidChange, this, &EditorHunkView::textViewDidChangeSelection);
    // The handler uses m_gutterView, which is created only further down, so the text view must not
    // report moved lines before the constructor gets there.
    connect(m_textView, &EditorHunkTextView::linesDidMove, this, [this] {
        m_gutterView->update();
        resetLineGroupCheckboxes();
    });
    m_textView->installEventFilter(this);

    m_gutterView = new EditorHunkGutterView(this);
    m_gutterView->setTargetTextView(m_textView);

    // The hunk view itself takes no keys: the focus goes to its text.
    setFocusProxy(m_textView);
    // The height is fixed to the size hint, which is computed from the text; every change to the
    // height's ingredients therefore has to call updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layoutSubviews();
}

EditorHunkView::~EditorHunkView() { closeLineActionsPalette(); }

TextRanges EditorHunkView::changedRanges(int lineIndex)
{
    // Passes a lookup of each line's offset in the text view, which lets the result be in
    // positions of the whole text rather than of the line.
    return m_intraLineChanges.changedRanges(hunk(), lineIndex, [this](int line) { return m_textView->textOffset(line); });
}

void EditorHunkView::setHunk(std::optional<FileDeltaHunk> hunk)
{
    // Compares by content, not by pointer, so giving the same hunk again keeps the selection, the
    // checkboxes and the cached intra-line changes.
    if (!hunk || (m_hunk && m_hunk->hunk() == *hunk))
        return;
    setHunk(std::make_shared<const IndexedHunk>(std::move(*hunk)), std::nullopt);
}

void EditorHunkView::setHunk(std::shared_ptr<const IndexedHunk> hunk, std::optional<QString> text)
{
    if (!hunk || (m_hunk && m_hunk->hunk() == hunk->hunk()))
        return;
    // The cached changes and the checkbox map are keyed to the old hunk's lines and groups; kept
    // past the swap they would describe the wrong lines.
    m_intraLineChanges.clear();
    resetLineGroupCheckboxes();
    m_hunk = std::move(hunk);
    m_gutterView->setIndexedHunk(m_hunk);

    // Replacing the text is no selection of the user's; the old selection stays where it still fits.
    const bool hadSelection = m_textView->hasSelection();
    // Read before setString, because the range refers to the old text.
    const TextRange selection = m_textView->selectedRange();
    m_ignoreSelectionChanges = true;
    m_textView->setString(text ? *text : m_hunk->hunk().text());
    if (hadSelection) {
        const int length = int(m_textView->string().size());
        // Both ends are clamped to the new length. A selection from 10 to 30 becomes {10, 15} in a
        // text of 25 characters, and an empty one at 8 in a text of 8.
        const int start = std::min(selection.location, length), end = std::min(selection.end(), length);
        m_textView->setSelectedRange({start, end - start});
    }
    m_ignoreSelectionChanges = false;
    updateGeometry();
    // Staging from elsewhere (a key, a checkbox, another program) changes what the palette's buttons would do.
    updateLineActionsPalette();
}

void EditorHunkView::setEditable(bool editable)
{
    if (editable == m_editable)
        return;
    m_editable = editable;
    m_gutterView->setEditable(editable);
    resetLineGroupCheckboxes();
    if (!editable)
        closeLineActionsPalette();
    m_textView->update();
}

void EditorHunkView::setGutterWidth(qreal width)
{
    if (width == m_gutterWidth)
        return;
    m_gutterWidth = width;
    // A checkbox's width follows from where the text starts, and a laid-out checkbox is never
    // moved, so a new gutter width needs them placed afresh.
    resetLineGroupCheckboxes();
    layoutSubviews();
    updateGeometry();
}

void EditorHunkView::setFileEdges(SequenceBoundaries edges)
{
    if (edges == m_fileEdges)
        return;
    m_fileEdges = edges;
    layoutSubviews();
    updateGeometry();
    update();
}

bool EditorHunkView::isChangeGroup(const FileDeltaHunk& hunk, int groupIndex)
{
    // Out-of-range indices answer false, which lets callers ask about groupIndex - 1 and
    // groupIndex + 1 at the ends of a hunk without checking.
    if (groupIndex < 0 || groupIndex >= int(hunk.lineGroups.size()))
        return false;
    const auto& group = hunk.lineGroups[size_t(groupIndex)];
    return !group.empty() && group.front().change != Line::Change::none;
}

bool EditorHunkView::isChangeGroup(int groupIndex) const { return m_hunk && isChangeGroup(m_hunk->hunk(), groupIndex); }

// The group must exist and hold at least one line, as its front is taken unchecked;
// layoutLineGroupCheckboxes asks isChangeGroup first.
void EditorHunkView::updateCheckbox(GutterCheckbox& checkbox, const FileDeltaHunk& hunk, int groupIndex)
{
    // Only the group's first line tells how the group is staged.
    const Line& leader = hunk.lineGroups[size_t(groupIndex)].front();
    // A staged leader with a matching reverting line is the orphaned case: shown as mixed with the
    // tooltip that explains it. The else branch clears the tooltip because checkboxes are recycled
    // between groups.
    if (leader.staged && leader.matchingRevertingWorkdirLine) {
        checkbox.setState(GutterCheckbox::State::mixed);
        checkbox.setToolTip(orphanedGroupToolTip);
    } else {
        checkbox.setState(leader.staged ? GutterCheckbox::State::on : GutterCheckbox::State::off);
        checkbox.setToolTip(QString());
    }
    SequenceBoundaries edges;
    if (isChangeGroup(hunk, groupIndex - 1))
        edges = edges | SequenceBoundaries::start;
    if (isChangeGroup(hunk, groupIndex + 1))
        edges = edges | SequenceBoundaries::end;
    checkbox.setAbuttingEdges(edges);
}

// Layout and drawing

qreal EditorHunkView::bottomMarginHeight() const { return m_fileEdges.contains(SequenceBoundaries::end) ? fileEndMargin : 0; }

int EditorHunkView::textLeft() const { return int(std::lround(gutterLeft + m_gutterWidth + gutterToText)); }

int EditorHunkView::heightForWidth(int width) const
{
    // The width is kept at 1 or more for a view narrower than its gutter. With a text height of
    // 100 the result is 1 + 4 + 100 + 4 = 109, or 121 for the last hunk of a file, which adds its
    // margin of 12.
    const int textHeight = m_textView->heightForWidth(std::max(1, width - textLeft()));
    return int(std::ceil(topSpace() + textHeight + verticalPadding + bottomMarginHeight()));
}

QSize EditorHunkView::sizeHint() const { return {textLeft() + 200, heightForWidth(width())}; }

QSize EditorHunkView::minimumSizeHint() const { return {textLeft() + 1, heightForWidth(width())}; }

// The inverse of heightForWidth: the same spaces are taken off the actual height, and what remains
// goes to the gutter and the text alike, so their rows line up. The sheet spans the full width but
// stops above the file-end margin.
void EditorHunkView::layoutSubviews()
{
    const qreal top = topSpace();
    const qreal height = std::max<qreal>(0, this->height() - top - verticalPadding - bottomMarginHeight());
    m_gutterView->setGeometry(QRectF(gutterLeft, top, m_gutterWidth, height).toRect());
    m_textView->setGeometry(QRectF(textLeft(), top, std::max(0, width() - textLeft()), height).toRect());
    m_freeSheetLayer->setFrame(QRectF(0, 0, width(), this->height() - bottomMarginHeight()));
}

void EditorHunkView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
    // Only checkboxes already placed for another size are redone here. If none are placed yet, the
    // pass that is still due will use the new size.
    if (m_gutterCheckboxesAreForBounds && *m_gutterCheckboxesAreForBounds != size()) {
        resetLineGroupCheckboxes();
        layoutLineGroupCheckboxes();
    }
}

void EditorHunkView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_freeSheetLayer->paint(painter);
    const QColor border = isDarkAppearance() ? QColor::fromRgbF(1, 1, 1, 0.13f) : QColor::fromRgbF(0, 0, 0, 0.1f);
    painter.fillRect(QRectF(0, 0, width(), topBorderThickness), border);
    // Catches the cases where an earlier pass gave up, for instance because no line was on screen
    // yet.
    if (!m_gutterCheckboxesAreForBounds)
        scheduleCheckboxLayout();
}

void EditorHunkView::prepareForReuse()
{
    m_textView->invalidateCachedIntrinsicSize();
    m_textView->updateGeometry();
}

// Group checkboxes

std::optional<QRectF> EditorHunkView::lineGroupRect(int groupIndex, bool evenWithoutViewport)
{
    if (!m_hunk)
        return std::nullopt;
    const int first = m_hunk->firstLineIndex(groupIndex), last = m_hunk->firstLineIndex(groupIndex + 1) - 1;
    if (groupIndex < 0 || last < first)
        return std::nullopt;
    const auto firstInfo = m_textView->lineInfo(first, evenWithoutViewport);
    const auto lastInfo = m_textView->lineInfo(last, evenWithoutViewport);
    if (!firstInfo || !lastInfo)
        return std::nullopt;
    // Line rectangles are in the text view's coordinates; the translation brings them into this
    // view's, where the checkboxes live.
    return firstInfo->approximateRect.united(lastInfo->approximateRect).translated(m_textView->pos());
}

std::optional<EditorHunkView::LineRange> EditorHunkView::visibleLineGroupRange()
{
    if (!m_hunk)
        return std::nullopt;
    const auto infos = m_textView->viewportLineInfoByIndex();
    if (infos.empty())
        return std::nullopt;
    // The entries are ordered by line index, so the first and last suffice to find the outermost
    // groups on screen.
    const auto first = m_hunk->groupIndex(infos.begin()->first), last = m_hunk->groupIndex(infos.rbegin()->first);
    if (!first || !last)
        return std::nullopt;
    return LineRange {*first, *last};
}

void EditorHunkView::layoutLineGroupCheckboxes()
{
    // Returning early here or below leaves m_gutterCheckboxesAreForBounds as it was, so a pass
    // that was still due remains due.
    if (!isVisible() || !m_editable)
        return;
    const auto visible = visibleLineGroupRange();
    if (!visible)
        return;
    for (int group = visible->first; group <= visible->last; ++group) {
        if (!isChangeGroup(group))
            continue;
        GutterCheckbox* checkbox = nullptr;
        // An existing checkbox keeps its geometry and only has its state refreshed. Whoever
        // changes where groups lie must call resetLineGroupCheckboxes first.
        if (const auto found = m_lineGroupCheckboxesByLineGroupIndex.find(group); found != m_lineGroupCheckboxesByLineGroupIndex.end()) {
            checkbox = found->second;
        } else {
            const auto place = lineGroupRect(group, false);
            if (!place)
                continue;
            if (!m_reusableCheckboxes.empty()) {
                checkbox = m_reusableCheckboxes.back();
                m_reusableCheckboxes.pop_back();
            } else {
                checkbox = new GutterCheckbox(this);
                // Connected once, at creation. A recycled checkbox keeps this connection, so the
                // handler gets the checkbox and looks up its current group instead of capturing a
                // group index.
                connect(checkbox, &QAbstractButton::clicked, this, [this, checkbox] { didClickLineGroupCheckbox(checkbox); });
            }
            checkbox->setGeometry(QRectF(checkboxLeft, place->top(), m_textView->x() - checkboxLeft, place->height()).toRect());
            // The line numbers are drawn over the checkboxes; the gutter lets the clicks through.
            checkbox->stackUnder(m_gutterView);
            checkbox->show();
            m_lineGroupCheckboxesByLineGroupIndex.emplace(group, checkbox);
        }
        updateCheckbox(*checkbox, m_hunk->hunk(), group);
    }
    m_gutterCheckboxesAreForBounds = size();
}

// The checkboxes just taken down become the pool and the previous pool is deleted, so the pool
// never grows beyond one set. When nothing was shown, the existing pool stays.
void EditorHunkView::resetLineGroupCheckboxes()
{
    std::vector<GutterCheckbox*> removed;
    for (const auto& [group, checkbox] : m_lineGroupCheckboxesByLineGroupIndex) {
        checkbox->hide();
        removed.push_back(checkbox);
    }
    m_lineGroupCheckboxesByLineGroupIndex.clear();
    if (!removed.empty()) {
        // Later, not now: the click of a dropped checkbox may be what asked for the reset.
        for (GutterCheckbox* dropped : m_reusableCheckboxes)
            dropped->deleteLater();
        m_reusableCheckboxes = std::move(removed);
    }
    m_gutterCheckboxesAreForBounds.reset();
    scheduleCheckboxLayout();
}

void EditorHunkView::scheduleCheckboxLayout()
{
    // Repeated requests within one turn collapse into a single pass. While hidden nothing is
    // queued; showEvent asks again.
    if (m_checkboxLayoutScheduled || !isVisible())
        return;
    m_checkboxLayoutScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_checkboxLayoutScheduled = false;
        // A resize may have laid the checkboxes out between the request and this turn.
        if (m_gutterCheckboxesAreForBounds)
            return;
        layoutLineGroupCheckboxes();
        m_textView->invalidateCachedIntrinsicSize();
    });
}

void EditorHunkView::didClickLineGroupCheckbox(GutterCheckbox* checkbox)
{
    for (const auto& [group, shown] : m_lineGroupCheckboxesByLineGroupIndex) {
        if (shown != checkbox)
            continue;
        // The click asks for the opposite of the leader's state, so a mixed group, whose leader is
        // staged, asks to be unstaged.
        const auto& lines = m_hunk->hunk().lineGroups[size_t(group)];
        // The checkbox shows the new state when the owner gives the changed hunk.
        if (auto callback = onSetLinesStaged; callback && !lines.empty())
            callback(lines, !lines.front().staged);
        // Leaves the loop at once: the callback may lead to setHunk, which clears the map being
        // walked here.
        return;
    }
}

// Surroundings: the enclosing scroll area, the window and the text's focus

bool EditorHunkView::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // The text's height changed.
        updateGeometry();
        layoutSubviews();
        break;
    case QEvent::ParentChange:
        if (!parentWidget())
            closeLineActionsPalette();
        observeSurroundings();
        break;
    case QEvent::WindowBlocked:
        closeLineActionsPalette();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void EditorHunkView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    observeSurroundings();
    scheduleCheckboxLayout();
}

void EditorHunkView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    closeLineActionsPalette();
}

// Can be run repeatedly, since it undoes its earlier connections and filters before making new
// ones. It runs on show as well as on ParentChange because Qt sends that event only to the
// reparented widget itself, not to this view when an ancestor moves.
void EditorHunkView::observeSurroundings()
{
    for (const auto& connection : m_scrollConnections)
        disconnect(connection);
    m_scrollConnections.clear();
    if (m_observedScrollArea)
        m_observedScrollArea->removeEventFilter(this);
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);

    m_observedScrollArea = nullptr;
    // The nearest scroll area wins; outer ones are not observed.
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(ancestor)) {
            m_observedScrollArea = area;
            break;
        }
    }
    if (m_observedScrollArea) {
        m_observedScrollArea->installEventFilter(this);
        for (QScrollBar* bar : {m_observedScrollArea->verticalScrollBar(), m_observedScrollArea->horizontalScrollBar()})
            m_scrollConnections.push_back(connect(bar, &QScrollBar::valueChanged, this, &EditorHunkView::scrollAreaDidScroll));
    }
    // A sheet on the window blocks it; the window's own events say so.
    m_observedWindow = window() != this ? window() : nullptr;
    if (m_observedWindow)
        m_observedWindow->installEventFilter(this);
}

// Only observes. The result comes from the base class, so the watched objects still get their
// events.
bool EditorHunkView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_observedScrollArea && event->type() == QEvent::Resize)
        scrollAreaFrameDidChange();
    else if (watched == m_observedWindow && event->type() == QEvent::WindowBlocked)
        closeLineActionsPalette();
    // Another window coming to the front leaves the text the focus of its own window.
    else if (watched == m_textView && event->type() == QEvent::FocusOut
             && static_cast<QFocusEvent*>(event)->reason() != Qt::ActiveWindowFocusReason)
        closeLineActionsPalette();
    return QWidget::eventFilter(watched, event);
}

void EditorHunkView::scrollAreaFrameDidChange()
{
    m_textView->invalidateCachedIntrinsicSize();
    placeLineActionsPalette();
    if (m_gutterCheckboxesAreForBounds) {
        // Unlike scrolling, a new frame size can move the groups, so the checkboxes are dropped
        // and placed again at once rather than in a later turn.
        resetLineGroupCheckboxes();
        layoutLineGroupCheckboxes();
    }
}

void EditorHunkView::scrollAreaDidScroll()
{
    m_textView->invalidateCachedIntrinsicSize();
    placeLineActionsPalette();
    if (!m_gutterCheckboxesAreForBounds)
        return;
    // Scrolling leaves the groups where they are within this view, so no reset is needed: groups
    // coming into sight gain a checkbox and those scrolled away keep theirs until the next reset.
    layoutLineGroupCheckboxes();
    // Once more when the scrolling is over: the area moves its content after announcing the new position.
    QTimer::singleShot(0, this, [this] {
        // Asked again because a reset may have come in between; its own queued pass then does the
        // work.
        if (m_gutterCheckboxesAreForBounds)
            layoutLineGroupCheckboxes();
    });
}
