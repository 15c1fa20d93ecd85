// The hunk view's selection, keys, moves between change groups and the line-actions palette.

#include "hunkview/EditorHunkView.h"

#include "hunkview/EditorHunkTextView.h"
#include "hunkview/LineActionsPaletteController.h"
#include "toolkit/ViewExtensions.h"
#include "usage/EventAffordance.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollBar>

#include <algorithm>
#include <optional>

namespace {

// Decides both whether the palette offers discarding and which lines its discard passes on.
// Context lines and staged changes fail the test.
bool isDiscardable(const FileDeltaHunk::Line& line) { return line.change != FileDeltaHunk::Line::Change::none && !line.staged; }

}

std::optional<EditorHunkView::LineRange> EditorHunkView::selectedLineRange() const
{
    if (!m_textView->hasSelection())
        return std::nullopt;
    const TextRange selection = m_textView->selectedRange();
    const int first = m_textView->lineIndexOfOffset(selection.location);
    // A selection that ends just after a line break does not reach into the next line.
    const int end = selection.end() > 0 ? selection.end() - 1 : 0;
    // With a length of zero at the start of a line, the offset before the end lies on the previous
    // line. The maximum lifts it back, so last is never below first.
    return LineRange {first, std::max(first, m_textView->lineIndexOfOffset(end))};
}

// Selects the lines including the break after the last one, which selectedLineRange() undoes by
// stepping back one offset, so a range survives the round trip. A missing range, a missing hunk or
// a range not wholly inside the hunk clears the selection to an empty one at offset 0.
void EditorHunkView::setSelectedLineRange(std::optional<LineRange> range)
{
    if (!range || !m_hunk || range->first < 0 || range->last < range->first || range->last >= m_hunk->lineCount()) {
        m_textView->setSelectedRange({0, 0});
        return;
    }
    const int start = m_textView->textOffset(range->first).value_or(0);
    // The end is where the following line starts. After the hunk's last line there may be no such
    // offset, and the end of the text takes its place.
    const int end = m_textView->textOffset(range->last + 1).value_or(int(m_textView->string().size()));
    m_textView->setSelectedRange({start, end - start});
}

// Both ends of the range are inclusive. The result holds copies in line order, and an index for
// which the hunk has no line is skipped, so callers need not check the range first.
std::vector<EditorHunkView::Line> EditorHunkView::linesInRange(LineRange range, const std::function<bool(const Line&)>& keep) const
{
    std::vector<Line> lines;
    if (!m_hunk)
        return lines;
    for (int index = range.first; index <= range.last; ++index) {
        const Line* line = m_hunk->line(index);
        if (line && keep(*line))
            lines.push_back(*line);
    }
    return lines;
}

std::vector<EditorHunkView::Line> EditorHunkView::selectedChangedLines() const
{
    const auto range = selectedLineRange();
    if (!range)
        return {};
    return linesInRange(*range, [](const Line& line) { return line.change != Line::Change::none; });
}

// True also when no changed line is selected, because all_of accepts an empty list. The stage
// toggles negate this result: one unstaged line among staged ones makes it false, so the whole
// selection is staged first and only the next toggle unstages it.
bool EditorHunkView::allSelectedChangedLinesAreStaged() const
{
    const auto lines = selectedChangedLines();
    return std::all_of(lines.begin(), lines.end(), [](const Line& line) { return line.staged; });
}

// The text view's selection has already changed when this runs; previous is what it was before. It
// decides whether the click takes whole lines and whether the palette appears.
void EditorHunkView::textViewDidChangeSelection(TextRange previous)
{
    if (m_ignoreSelectionChanges)
        return;
    // Only selections of the pointer show the palette; any other selection closes it.
    if (currentEventAffordance() != EventAffordance::pointerOther || !containsFirstResponder(m_textView)) {
        closeLineActionsPalette();
        return;
    }
    const TextRange current = m_textView->selectedRange();
    // A click outside the previous selection takes whole lines; a click inside it leaves a caret.
    if (current.length == 0 && (current.location < previous.location || current.location - previous.location >= previous.length)) {
        // Setting the selection from here can report a change again. The flag makes that nested
        // call return at once, and it must be reset before anything else relies on such reports.
        // Example for the condition above: with a previous selection at 10 of length 5, a click at
        // 12 is inside (2 < 5), and a click at 15 is outside (5 >= 5).
        m_ignoreSelectionChanges = true;
        setSelectedLineRange(selectedLineRange());
        m_ignoreSelectionChanges = false;
    }
    // The selection is read afresh, since it may just have grown from a caret to whole lines.
    if (m_editable && m_textView->selectedRange().length > 0 && !selectedChangedLines().empty())
        showLineActionsPalette();
}

// Keys

bool EditorHunkView::handleKeyDown(QKeyEvent* event)
{
    QAbstractScrollArea* scrollArea = m_observedScrollArea;
    switch (event->key()) {
    case Qt::Key_Space:
        // The callback is copied before the call, so it stays alive even if the handler replaces
        // the member or destroys this view. Nothing here touches the view after the call.
        if (auto callback = onSetLinesStaged)
            callback(selectedChangedLines(), !allSelectedChangedLinesAreStaged());
        return true;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (auto callback = onDiscardStageToWorkdirChangesInLinesWithConfirmation) {
            // Unlike the palette's discard, this passes every line of the range, context and
            // staged ones included, and always asks for confirmation. Without a selection the
            // handler still gets a call, with an empty list.
            const auto range = selectedLineRange();
            callback(range ? linesInRange(*range, [](const Line&) { return true; }) : std::vector<Line>(), true);
        }
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Alt asks for the farthest group in the direction instead of the nearest.
        selectChangedLine(event->key() == Qt::Key_Down, true, event->modifiers().testFlag(Qt::AltModifier), true);
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (scrollArea)
            scrollArea->verticalScrollBar()->triggerAction(event->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub
                                                                                          : QAbstractSlider::SliderPageStepAdd);
        // The key counts as handled even when there is no scroll area to move.
        return true;
    case Qt::Key_Home:
    case Qt::Key_End:
        if (scrollArea) {
            QScrollBar* vertical = scrollArea->verticalScrollBar();
            vertical->setValue(event->key() == Qt::Key_Home ? vertical->minimum() : vertical->maximum());
            scrollArea->horizontalScrollBar()->setValue(scrollArea->horizontalScrollBar()->minimum());
        }
        return true;
    default:
        return false;
    }
}

// Moving between change groups

void EditorHunkView::selectChangedLine(bool forward, bool relativeToSelection, bool farthest, bool scroll)
{
    if (!m_hunk)
        return;
    // The candidates are the groups after (or before) the selected ones, nearest first; or all groups from the
    // first (or the last). The farthest one wins when asked for, so the order turns round.
    const int groupCount = int(m_hunk->hunk().lineGroups.size());
    // Without a selection, or when the caller does not want it considered, both group indices stay
    // empty and all groups are candidates.
    const auto selection = relativeToSelection ? selectedLineRange() : std::nullopt;
    const auto firstSelected = selection ? m_hunk->groupIndex(selection->first) : std::nullopt;
    const auto lastSelected = selection ? m_hunk->groupIndex(selection->last) : std::nullopt;
    int lowest = 0, highest = groupCount - 1;
    // With groups 0 to 4 and a selection across groups 1 and 2, forward searches 3 to 4 and
    // backward searches 0 to 0. From group 4, forward gives 5 to 4, an empty range that ends in
    // the neighbouring hunk.
    if (firstSelected && lastSelected) {
        lowest = forward ? *lastSelected + 1 : 0;
        highest = forward ? groupCount - 1 : *firstSelected - 1;
    }
    // Forward to the nearest and backward to the farthest both climb from the lowest candidate;
    // the other two combinations descend from the highest.
    const bool ascending = forward != farthest;
    std::optional<int> target;
    for (int group = ascending ? lowest : highest; group >= lowest && group <= highest && !target; group += ascending ? 1 : -1) {
        if (isChangeGroup(group))
            target = group;
    }
    // The same flags go to the owner, so that it can carry the move on in the next hunk.
    if (!target) {
        if (auto callback = onSelectNeighboringHunk)
            callback(this, forward, farthest, scroll);
        return;
    }
    const int group = *target;
    // Focus comes first: if the text view does not get it, the old selection and the palette stay
    // as they are.
    m_textView->setFocus(Qt::OtherFocusReason);
    if (!m_textView->isVisible() || !containsFirstResponder(m_textView))
        return;
    closeLineActionsPalette();
    // The group ends one line before the next group starts. For the last group this asks for the
    // index equal to the group count, which firstLineIndex() must answer with the line count.
    setSelectedLineRange(LineRange {m_hunk->firstLineIndex(group), m_hunk->firstLineIndex(group + 1) - 1});
    if (scroll)
        scrollToLineGroup(group);
}

void EditorHunkView::scrollToLineGroup(int groupIndex)
{
    const auto target = lineGroupRect(groupIndex, true);
    if (!target)
        return;
    const auto viewportInfos = m_textView->viewportLineInfoByIndex();
    // Leaves two and a half rows of context above the group: with rows 16 high and a group at 300,
    // the view scrolls to 260.
    const qreal margin = viewportInfos.empty() ? 0 : 2.5 * viewportInfos.begin()->second.firstRowRect.height();
    if (QRectF(visibleRect(this)).contains(*target))
        return;
    // Stays false when every earlier group is context, and also for group 0, where the loop does
    // not run.
    bool changeBefore = false;
    for (int group = 0; group < groupIndex && !changeBefore; ++group)
        changeBefore = isChangeGroup(group);
    // The first change of a file brings the file's header row into sight as well.
    if (m_fileEdges.contains(SequenceBoundaries::start) && !changeBefore)
        scrollToTop(QPointF(0, -fileHeaderHeight));
    else
        scrollToTop(QPointF(0, target->top() - margin));
}

void EditorHunkView::scrollToTop(QPointF point)
{
    QAbstractScrollArea* scrollArea = m_observedScrollArea;
    if (!scrollArea)
        return;
    // The mapped point is its present distance from the viewport's corner, so adding it to the
    // scroll value brings it there: a value of 200 and a distance of 150 give 350. The viewport
    // must be an ancestor of this view for mapTo().
    const QPointF inViewport = mapTo(scrollArea->viewport(), point);
    QScrollBar* vertical = scrollArea->verticalScrollBar();
    QScrollBar* horizontal = scrollArea->horizontalScrollBar();
    // Rounding down keeps the point from being cut off at the top: -10.4 becomes -11, where a
    // plain cast would give -10. The scroll bar limits the value to its own range.
    vertical->setValue(vertical->value() + int(std::floor(inViewport.y())));
    horizontal->setValue(horizontal->value() + int(std::floor(inViewport.x())));
}

// The line-actions palette

void EditorHunkView::showLineActionsPalette()
{
    // At most one palette is held at a time.
    closeLineActionsPalette();
    auto* palette = new LineActionsPaletteController(this);
    const auto range = selectedLineRange();
    // The panel is asked for only when it can be shown; otherwise the new controller is deleted
    // directly, as nothing else refers to it yet.
    QWidget* panel = isVisible() && range ? palette->window() : nullptr;
    if (!panel) {
        delete palette;
        return;
    }
    // Must be set before the update below, which works on the member and not on the local pointer.
    m_lineActionsPalette = palette;
    const QPointer<EditorHunkView> weakSelf(this);
    palette->onToggleStage = [weakSelf] {
        if (weakSelf)
            weakSelf->toggleStageOfSelectedLines();
    };
    palette->onDiscard = [weakSelf] {
        if (weakSelf)
            weakSelf->discardSelectedLines();
    };
    // An overlay inside the window, above everything else in it.
    panel->setParent(window());
    // Needs the parent set above, because placing converts to the parent's coordinates. It may
    // also close the palette, for instance when the selection is scrolled out of sight, hence the
    // check before showing.
    updateLineActionsPalette();
    if (m_lineActionsPalette) {
        panel->show();
        panel->raise();
    }
}

void EditorHunkView::placeLineActionsPalette()
{
    if (!m_lineActionsPalette || !m_lineActionsPalette->isWindowLoaded())
        return;
    const auto range = selectedLineRange();
    if (!range)
        return;
    const auto first = m_textView->lineInfo(range->first, true), last = m_textView->lineInfo(range->last, true);
    if (!first || !last)
        return;
    // Spans first to last selected line, a point larger on each side. Only its visible part counts
    // for the placing, and a selection with none closes the palette.
    const QRectF lines = first->approximateRect.united(last->approximateRect).adjusted(-1, -1, 1, 1);
    const QRectF shown = lines.intersected(QRectF(visibleRect(m_textView)));
    if (shown.isEmpty()) {
        closeLineActionsPalette();
        return;
    }
    QWidget* panel = m_lineActionsPalette->window();
    QWidget* host = panel->parentWidget();
    if (!host)
        return;
    // Beside the selection, right of the text of every row it reaches across, so that it covers no line's text
    // and a click on any other line reaches that line. A long line wraps up to the view's edge: the palette then
    // goes down the selection's rows, row by row, to the first place where the rows beside it leave room. Where
    // none does, it hangs 3 points below the visible part of the selection. The band's ends give a point to
    // the rows it only touches.
    const qreal height = panel->height();
    const qreal visibleRight = visibleRect(m_textView).right();
    // The lower limit of 1 guarantees that the loop advances even if the row height is zero.
    const qreal rowHeight = std::max<qreal>(1.0, m_textView->rowHeight());
    std::optional<QPointF> beside;
    for (qreal top = shown.top(); !beside && top <= shown.bottom(); top += rowHeight) {
        // Looks at the text of all rows the panel would cover at this height, not only the row at
        // its top. With text up to 500, a panel 200 wide and a visible edge at 760, it fits if the
        // gap is at most 60.
        const qreal textRight = std::max(shown.left(), m_textView->textRightBetween(top + 1.0, top + height - 1.0).value_or(shown.left()));
        const qreal left = textRight + paletteGapBesideText;
        if (left + panel->width() <= visibleRight)
            beside = QPointF(left, top);
    }
    const QPointF place = beside.value_or(QPointF(shown.left(), shown.bottom() + 3.0));
    const QPoint inHost = m_textView->mapTo(host, place).toPoint();
    // Keeps the panel inside the host. The inner maximum holds the upper bound at 0 when the panel
    // is larger than the host, as std::clamp requires bounds in order; the panel then starts at
    // the edge.
    panel->move(std::clamp(inHost.x(), 0, std::max(0, host->width() - panel->width())),
                std::clamp(inHost.y(), 0, std::max(0, host->height() - panel->height())));
}

// Brings an open palette in line with the present selection and hunk, and closes it once no
// changed line is selected.
void EditorHunkView::updateLineActionsPalette()
{
    if (!m_lineActionsPalette)
        return;
    const auto range = selectedLineRange();
    if (!range || selectedChangedLines().empty()) {
        closeLineActionsPalette();
        return;
    }
    const auto lines = linesInRange(*range, [](const Line&) { return true; });
    m_lineActionsPalette->setCanDiscard(std::any_of(lines.begin(), lines.end(), isDiscardable));
    m_lineActionsPalette->setToggleStageAction(allSelectedChangedLinesAreStaged() ? StageStatusAction::unstage
                                                                                  : StageStatusAction::stage);
    m_lineActionsPalette->setLineCount(range->last - range->first + 1);
    // Comes last because the placing reads the panel's size.
    placeLineActionsPalette();
}

void EditorHunkView::closeLineActionsPalette()
{
    if (!m_lineActionsPalette)
        return;
    m_lineActionsPalette->orderOut();
    // Later: a press of the palette's own button may be what closes it.
    m_lineActionsPalette->deleteLater();
    m_lineActionsPalette = nullptr;
}

// The handler may destroy this view, so the weak pointer is checked before any member is used
// again.
void EditorHunkView::toggleStageOfSelectedLines()
{
    const QPointer<EditorHunkView> weakSelf(this);
    if (auto callback = onSetLinesStaged)
        callback(selectedChangedLines(), !allSelectedChangedLinesAreStaged());
    if (weakSelf)
        closeLineActionsPalette();
}

// Passes only the unstaged changes of the selection. Confirmation is asked for above the limit,
// not at it.
void EditorHunkView::discardSelectedLines()
{
    const QPointer<EditorHunkView> weakSelf(this);
    const auto range = selectedLineRange();
    const auto lines = range ? linesInRange(*range, isDiscardable) : std::vector<Line>();
    if (auto callback = onDiscardStageToWorkdirChangesInLinesWithConfirmation)
        callback(lines, int(lines.size()) > maximumSelectedLineCountToDiscardUsingPaletteWithoutConfirmation);
    if (weakSelf)
        closeLineActionsPalette();
}
