/*
 * Lays out, paints and selects a hunk's text, counting wrapped rows per line in a tree of running
 * sums that turns a line into a height and a height into a line. Questions about positions first
 * call ensureLayout for the current width, then placedFragment, which makes a line's fragment on
 * demand and corrects its row count. A text over the size limits starts from estimated rows, and a
 * zero-delay timer measures the rest in short turns and announces lines that moved. New text, a
 * new fragment factory or another width drops the layout, so fragments must not be held across
 * those calls. Mouse selection is announced at release, keyboard selection at once.
 */
#include "hunkview/EditorHunkTextView.h"

#include "runtime/NotificationCenter.h"
#include "toolkit/ViewExtensions.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <QTimer>

#include <algorithm>
#include <cmath>

const QString EditorHunkTextView::didBecomeFirstResponderNotification = QStringLiteral("editorHunkTextViewDidBecomeFirstResponder");
const QString EditorHunkTextView::didResignFirstResponderNotification = QStringLiteral("editorHunkTextViewDidResignFirstResponder");

namespace {

// The work done per turn of the event loop while a long text is measured, so the window keeps answering input.
constexpr qint64 momentMilliseconds = 8;

// How far the line look-up searches above and below the text for a fragment.
constexpr qreal farthestLineSearch = 99999;

QTextOption hunkTextOption(const QFont& font)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tabs every four characters of the fixed-pitch font, and no other stops.
    option.setTabStopDistance(4.0 * QFontMetricsF(font).horizontalAdvance(u' '));
    return option;
}

}

QFont EditorHunkTextView::hunkFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    font.setWeight(QFont::Normal);
    return font;
}

// The vertical policy is Fixed, so the height comes from the size hint, and a changed text height
// reaches the parent's layout only through updateGeometry.
EditorHunkTextView::EditorHunkTextView(QWidget* parent)
    : QWidget(parent)
    , m_cachedStringHashValue(qHash(QString()))
{
    setFont(hunkFont());
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::IBeamCursor);
}

EditorHunkTextView::~EditorHunkTextView() = default;

// The text "a\nb\n" gives the break offsets 1 and 3 and so three lines, the last one empty.
// Offsets, hash and layout must all be renewed before the intrinsic size is invalidated, because
// that call measures the new text at once to compare heights.
void EditorHunkTextView::setString(const QString& string)
{
    m_string = string;
    m_cachedNewlineOffsets.clear();
    for (qsizetype offset = string.indexOf(u'\n'); offset >= 0; offset = string.indexOf(u'\n', offset + 1))
        m_cachedNewlineOffsets.push_back(int(offset));
    m_cachedStringHashValue = qHash(string);
    forgetLayout();
    invalidateCachedIntrinsicSize();
    update();
}

void EditorHunkTextView::setFragmentFactory(FragmentFactory factory)
{
    m_fragmentFactory = std::move(factory);
    forgetLayout();
    update();
}

void EditorHunkTextView::setNotificationCenter(std::shared_ptr<NotificationCenter> center)
{
    m_notificationCenter = std::move(center);
}

// The very first selection counts as a change even when it equals the initial caret at 0. The
// anchor goes to the start of the range even when nothing changed, so a caller that needs it at
// the other end sets it afterwards, as moveSelectionEnd does.
void EditorHunkTextView::setSelectedRange(TextRange range)
{
    const bool changed = !m_hasSelection || range != m_selectedRange;
    const TextRange previous = m_selectedRange;
    m_selectedRange = range;
    m_hasSelection = true;
    m_selectionAnchor = range.location;
    if (!changed)
        return;
    update();
    emit selectionDidChange(previous);
}

// The fragment answers in its own coordinates and counts characters from its line's start, so the
// point is shifted by the frame's corner on the way in and the line's offset is added on the way
// out.
int EditorHunkTextView::textOffsetAt(QPointF point)
{
    const TextLayoutFragment* fragment = layoutFragment(lineIndex(point));
    if (!fragment)
        return 0;
    return fragment->textOffset() + fragment->characterOffset(point - fragment->layoutFragmentFrame().topLeft());
}

int EditorHunkTextView::lineEndOffset(int lineIndex) const
{
    return lineIndex < int(m_cachedNewlineOffsets.size()) ? m_cachedNewlineOffsets[size_t(lineIndex)] : int(m_string.size());
}

// The line must exist, since the optional start is dereferenced unchecked. The view points into
// m_string and is valid only until the text changes.
QStringView EditorHunkTextView::lineText(int lineIndex) const
{
    const int start = *textOffset(lineIndex);
    return QStringView(m_string).mid(start, lineEndOffset(lineIndex) - start);
}

void EditorHunkTextView::forgetViewportLineInfo() const
{
    m_cachedViewportLineInfoByIndex.reset();
    m_cachedViewportLineInfoByIndexIsForViewportLines.reset();
}

// Must run before the first dragSelection of a press: that call overwrites the selection and sets
// m_hasSelection, the two things remembered here for the announcement at release.
void EditorHunkTextView::beginDrag()
{
    m_selectionBeforeDrag = m_selectedRange;
    m_dragAnnouncesAnyway = !m_hasSelection;
}

// The range runs forwards whichever way the pointer went: anchor 10 and offset 4 select location
// 4, length 6, and the anchor alone remembers the direction.
void EditorHunkTextView::dragSelection(int anchor, int offset)
{
    m_selectionAnchor = anchor;
    m_selectedRange = {std::min(anchor, offset), std::abs(offset - anchor)};
    m_hasSelection = true;
    update();
}

// The moving end is the one opposite the anchor. With the anchor at 8 and location 3, length 5
// selected, the moving end is 3; a step of -1 with extend selects location 2, length 6, and
// without extend leaves a caret at 2. At either end of the text the clamp keeps the position in
// range.
void EditorHunkTextView::moveSelectionEnd(int step, bool extend)
{
    const TextRange previous = m_selectedRange;
    const bool movingEndIsStart = m_selectionAnchor == previous.end() && previous.length > 0;
    const int movingEnd = movingEndIsStart ? previous.location : previous.end();
    const int offset = std::clamp(movingEnd + step, 0, int(m_string.size()));
    const int anchor = extend ? m_selectionAnchor : offset;
    setSelectedRange({std::min(anchor, offset), std::abs(offset - anchor)});
    // setSelectedRange has just put the anchor at the start of the range; without this line a
    // selection extended to the left would turn round at the next step.
    m_selectionAnchor = anchor;
}

// Builds a binary indexed tree in one pass: entry i, counted from 1, sums as many lines ending at
// i as the lowest set bit of i says. Rows 1, 3, 2, 1 give the entries 1, 4, 2, 7.
void EditorHunkTextView::LineRows::assign(std::vector<int> rows)
{
    m_rows = std::move(rows);
    m_tree.assign(m_rows.size() + 1, 0);
    m_total = 0;
    for (size_t index = 1; index <= m_rows.size(); ++index) {
        m_tree[index] += m_rows[index - 1];
        m_total += m_rows[index - 1];
        // The expression in brackets is the lowest set bit of the index; adding it leads to the
        // next entry that covers this one, as from 6 (binary 110) to 8.
        const size_t parent = index + (index & (~index + 1));
        if (parent <= m_rows.size())
            m_tree[parent] += m_tree[index];
    }
}

int EditorHunkTextView::LineRows::rowsBefore(int line) const
{
    int sum = 0;
    for (size_t index = size_t(std::clamp(line, 0, lineCount())); index > 0; index -= index & (~index + 1))
        sum += m_tree[index];
    return sum;
}

void EditorHunkTextView::LineRows::set(int line, int rows)
{
    const int change = rows - m_rows[size_t(line)];
    m_rows[size_t(line)] = rows;
    m_total += change;
    for (size_t index = size_t(line) + 1; index <= m_rows.size(); index += index & (~index + 1))
        m_tree[index] += change;
}

int EditorHunkTextView::LineRows::lineAtRow(int row) const
{
    // The most lines whose rows together do not pass the row: the next line holds it.
    size_t position = 0;
    size_t step = 1;
    // The search starts at the largest power of two that does not exceed the number of lines.
    while (step * 2 <= m_rows.size())
        step *= 2;
    for (; step > 0; step /= 2) {
        if (position + step <= m_rows.size() && m_tree[position + step] <= row) {
            position += step;
            row -= m_tree[position];
        }
    }
    return std::min(int(position), lineCount() - 1);
}

namespace {

// The rows a line would take without being shaped: its words in a fixed-pitch font, spaces hanging past the end of
// a row and a word longer than a row broken anywhere. Exact for most lines of printable ASCII; the others are
// measured before long.
int estimatedRows(QStringView text, qreal characterAdvance, qreal containerWidth)
{
    // At least one column, however narrow the container, so that the loop that breaks long words
    // comes to an end.
    const int columns = std::max(1, int((containerWidth - 1) / std::max<qreal>(characterAdvance, 1)));
    int rows = 1, used = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        qsizetype wordEnd = position;
        while (wordEnd < text.size() && text[wordEnd] != u' ')
            ++wordEnd;
        qsizetype spacesEnd = wordEnd;
        while (spacesEnd < text.size() && text[spacesEnd] == u' ')
            ++spacesEnd;
        int word = int(wordEnd - position);
        // With 10 columns, "hello  wonderful" has used 7 when the second word of 9 arrives, so
        // that word opens row 2. The check for used > 0 keeps a row's first word from leaving an
        // empty row above it.
        if (used > 0 && used + word > columns) {
            ++rows;
            used = 0;
        }
        // A word of 25 characters in 10 columns adds two rows and leaves 5 characters on the last
        // one.
        for (; word > columns; word -= columns)
            ++rows;
        // Spaces count towards the row but do not open one themselves; they may push used past
        // columns, and then the next word wraps.
        used += word + int(spacesEnd - wordEnd);
        position = spacesEnd;
    }
    return rows;
}

}

// Clearing the width is what makes the next ensureLayout build afresh. Until then there are no
// fragments to index, so placedFragment must not be called. A measuring turn already scheduled
// still arrives and finds no width to work with.
void EditorHunkTextView::forgetLayout()
{
    m_fragments.clear();
    m_lineRows.assign({});
    m_layoutWidth.reset();
    m_measuredLineCount = 0;
    m_linesBeingBroken.clear();
    forgetViewportLineInfo();
}

// One layout exists at a time, for one width. Asking for the width it already has costs a
// comparison; another width rebuilds everything, including the style shared by the fragments.
void EditorHunkTextView::ensureLayout(int width) const
{
    if (m_layoutWidth == width)
        return;
    auto style = std::make_shared<TextLayoutFragment::Style>();
    style->font = font();
    style->option = hunkTextOption(style->font);
    const QFontMetricsF metrics(style->font);
    style->rowHeight = std::ceil(metrics.height());
    // Only a font whose printable characters all advance alike can be measured by counting them.
    const qreal advance = metrics.horizontalAdvance(u'x');
    // Zero marks a font whose characters differ in width; the estimate below then uses the average
    // character width instead.
    style->characterAdvance = metrics.horizontalAdvance(u'W') == advance && metrics.horizontalAdvance(u'i') == advance ? advance : 0;
    m_style = std::move(style);
    // A view narrower than the inset still gets a container of positive width.
    m_containerWidth = std::max<qreal>(1, width - textInset);
    m_fragments.clear();
    m_fragments.resize(size_t(lineCount()));
    m_linesBeingBroken.clear();
    m_layoutWidth = width;
    forgetViewportLineInfo();
    // One row per line is a placeholder that placedFragment needs for reading tops. Going from the
    // first line down, each line finds the rows above it already corrected, so it is placed right
    // the first time.
    std::vector<int> rows(size_t(lineCount()), 1);
    if (isLaidOutWholeAtOnce()) {
        m_lineRows.assign(std::move(rows));
        for (int line = 0; line < lineCount(); ++line)
            placedFragment(line);
        m_measuredLineCount = lineCount();
        return;
    }
    const qreal estimateAdvance = m_style->characterAdvance > 0 ? m_style->characterAdvance : metrics.averageCharWidth();
    for (int line = 0; line < lineCount(); ++line)
        rows[size_t(line)] = estimatedRows(lineText(line), estimateAdvance, m_containerWidth);
    m_lineRows.assign(std::move(rows));
    m_measuredLineCount = 0;
    scheduleMeasuring();
}

// Needs ensureLayout first and a line in range. When rows change, the fragments below are not
// touched; each is moved here when it is next asked for, so a frame is current only just after
// this call.
TextLayoutFragment& EditorHunkTextView::placedFragment(int lineIndex) const
{
    std::unique_ptr<TextLayoutFragment>& fragment = m_fragments[size_t(lineIndex)];
    const qreal top = m_lineRows.rowsBefore(lineIndex) * m_style->rowHeight;
    if (fragment) {
        if (fragment->layoutFragmentFrame().top() != top)
            fragment->moveTo(top);
        return *fragment;
    }
    const int start = *textOffset(lineIndex);
    const QString text = lineText(lineIndex).toString();
    fragment = m_fragmentFactory ? m_fragmentFactory(lineIndex, start, text)
                                 : std::make_unique<TextLayoutFragment>(lineIndex, start, text);
    fragment->layout(m_style, m_containerWidth, QPointF(textInset, top));
    // Must come before takeMeasuredRows, which looks at the list: a short text with a line still
    // being broken has to report moved lines like a long one.
    if (!fragment->isBrokenWhole()) {
        m_linesBeingBroken.push_back(lineIndex);
        scheduleMeasuring();
    }
    takeMeasuredRows(lineIndex, fragment->rowCount());
    return *fragment;
}

// Records the move but leaves the signal and the new height to the next measuring turn, so that
// painting or answering a question does not set off a geometry change in the middle of its work.
void EditorHunkTextView::takeMeasuredRows(int lineIndex, int rows) const
{
    if (rows == m_lineRows.rows(lineIndex))
        return;
    m_lineRows.set(lineIndex, rows);
    // A text laid out whole is laid out before anything of it is shown.
    if (isLaidOutWholeAtOnce() && m_linesBeingBroken.empty())
        return;
    m_linesMoved = true;
    forgetViewportLineInfo();
    scheduleMeasuring();
}

qreal EditorHunkTextView::layoutHeight() const { return m_lineRows.total() * (m_style ? m_style->rowHeight : 0); }

bool EditorHunkTextView::isLayoutComplete() const
{
    return m_layoutWidth && m_measuredLineCount >= lineCount() && m_linesBeingBroken.empty();
}

// Both limits must hold. Ten lines with 50,000 UTF-16 units together are still measured across
// turns.
bool EditorHunkTextView::isLaidOutWholeAtOnce() const
{
    return lineCount() <= eagerlyLaidOutLineCount && m_string.size() <= eagerlyLaidOutCharacterCount;
}

void EditorHunkTextView::scheduleMeasuring() const
{
    if (m_measuringScheduled)
        return;
    m_measuringScheduled = true;
    // Scheduled from the layout's const questions; the work itself changes what the view shows.
    auto* self = const_cast<EditorHunkTextView*>(this);
    // The view is the timer's context object, so a turn still pending when the view is destroyed
    // is not run.
    QTimer::singleShot(0, self, [self] { self->measureSomeLines(); });
}

// Finishes long lines first, then estimated lines in order, until the time is used up, and reports
// moves once per turn rather than once per line.
void EditorHunkTextView::measureSomeLines()
{
    // Cleared before the work, or the calls to scheduleMeasuring below would be taken for
    // duplicates and measuring would stop.
    m_measuringScheduled = false;
    if (m_layoutWidth) {
        // A moment's work per turn keeps the window answering input while a long text is measured.
        QElapsedTimer moment;
        moment.start();
        // Long lines on screen first: their rows are what the user looks at.
        while (!m_linesBeingBroken.empty() && moment.elapsed() < momentMilliseconds) {
            const int line = m_linesBeingBroken.front();
            TextLayoutFragment& fragment = *m_fragments[size_t(line)];
            // The fragment gets only what is left of the turn, so several long lines share one
            // allowance.
            fragment.breakMoreRows(QDeadlineTimer(momentMilliseconds - moment.elapsed()));
            if (fragment.rowCount() != m_lineRows.rows(line)) {
                m_lineRows.set(line, fragment.rowCount());
                m_linesMoved = true;
            }
            // A line stays at the front until it is whole, so the next turn resumes the same one.
            if (fragment.isBrokenWhole())
                m_linesBeingBroken.erase(m_linesBeingBroken.begin());
        }
        while (m_measuredLineCount < lineCount() && moment.elapsed() < momentMilliseconds) {
            // The clock is read once per 64 lines rather than at every line; the counter also
            // advances past lines skipped with continue.
            for (const int stop = std::min(lineCount(), m_measuredLineCount + 64); m_measuredLineCount < stop; ++m_measuredLineCount) {
                const int line = m_measuredLineCount;
                // A line that has a fragment has already reported its rows, or is in the list of
                // lines being broken.
                if (m_fragments[size_t(line)])
                    continue;
                // A long line is broken a piece at a time by the fragment that keeps its rows.
                if (lineEndOffset(line) - *textOffset(line) > TextLayoutFragment::longLineLength) {
                    // This queues the line if it is not whole yet; the breaking loop above has
                    // already run, so a later turn takes it up.
                    placedFragment(line);
                    continue;
                }
                // A throwaway fragment at top 0, as only its row count is read; lines not seen
                // keep no layout in memory. The factory is not asked, so its fragments should wrap
                // like plain ones, or the lines below move again once they are made.
                TextLayoutFragment measured(line, *textOffset(line), lineText(line).toString());
                measured.layout(m_style, m_containerWidth, QPointF(textInset, 0));
                if (measured.rowCount() != m_lineRows.rows(line)) {
                    m_lineRows.set(line, measured.rowCount());
                    m_linesMoved = true;
                }
            }
        }
        if (m_measuredLineCount < lineCount() || !m_linesBeingBroken.empty())
            scheduleMeasuring();
    }
    // Takes the flag and clears it, which also covers moves noted by takeMeasuredRows since the
    // last turn.
    if (!std::exchange(m_linesMoved, false))
        return;
    forgetViewportLineInfo();
    invalidateCachedIntrinsicSize();
    update();
    emit linesDidMove();
}

const TextLayoutFragment* EditorHunkTextView::layoutFragment(int lineIndex)
{
    ensureLayout(width());
    if (lineIndex < 0 || lineIndex >= lineCount())
        return nullptr;
    return &placedFragment(lineIndex);
}

// Starts from the frame's left edge, so a line without text answers that edge rather than nothing.
std::optional<qreal> EditorHunkTextView::lineTextRight(int lineIndex)
{
    const TextLayoutFragment* fragment = layoutFragment(lineIndex);
    if (!fragment)
        return std::nullopt;
    qreal right = fragment->layoutFragmentFrame().left();
    for (const QRectF& segment : fragment->segmentRects({fragment->textOffset(), fragment->textLength()}))
        right = std::max(right, fragment->layoutFragmentFrame().left() + segment.right());
    return right;
}

std::optional<qreal> EditorHunkTextView::textRightBetween(qreal top, qreal bottom)
{
    ensureLayout(width());
    std::optional<qreal> right;
    if (bottom <= top)
        return right;
    // Laying a line out may move the ones below it: the last line is looked for as the lines are laid out.
    for (int line = fragmentIndexAtY(top); line < lineCount(); ++line) {
        const TextLayoutFragment& fragment = placedFragment(line);
        const QRectF frame = fragment.layoutFragmentFrame();
        if (frame.top() >= bottom)
            break;
        // The band in the fragment's coordinates: for 100 to 120 and a frame at 90, it runs from
        // 10 to 30.
        const QRectF band(0, top - frame.top(), frame.width(), bottom - top);
        for (const QRectF& segment : fragment.segmentRects({fragment.textOffset(), fragment.textLength()}, band)) {
            const QRectF row = segment.translated(frame.topLeft());
            // The strict comparisons leave out rows that merely touch the band's edge, and the
            // width check leaves out rows without text.
            if (row.bottom() > top && row.top() < bottom && row.width() > 0)
                right = std::max(right.value_or(row.right()), row.right());
        }
    }
    return right;
}

qreal EditorHunkTextView::rowHeight()
{
    ensureLayout(width());
    return m_style->rowHeight;
}

// With rows 16 high, y = 40 falls in row 2, and so does y = 32, since a boundary belongs to the
// row below. The quotient is capped at the total while still a floating-point number, so that a
// huge y cannot overflow the int. Needs an existing layout.
int EditorHunkTextView::fragmentIndexAtY(qreal y) const
{
    if (y < 0)
        return 0;
    return m_lineRows.lineAtRow(int(std::min(std::floor(y / m_style->rowHeight), qreal(m_lineRows.total()))));
}

QRect EditorHunkTextView::viewportBounds() const
{
    if (!isVisible())
        return {};
    return visibleRect(this);
}

// Rows between the first and last are not looked at, so a wider middle row may reach beyond the
// approximate rectangle.
EditorHunkTextView::LineInfo EditorHunkTextView::makeLineInfo(int lineIndex) const
{
    const TextLayoutFragment& fragment = placedFragment(lineIndex);
    const QPointF origin = fragment.layoutFragmentFrame().topLeft();
    const QRectF firstRow = fragment.rowRects().front().translated(origin);
    const QRectF lastRow = fragment.rowRects().back().translated(origin);
    return {lineIndex, firstRow.united(lastRow), firstRow};
}

// The pair of first and last line is the cache's key, so scrolling within the same lines reuses
// the map. Changes that keep the pair but move lines must call forgetViewportLineInfo.
std::map<int, EditorHunkTextView::LineInfo> EditorHunkTextView::viewportLineInfoByIndex()
{
    const QRect viewport = viewportBounds();
    if (viewport.isEmpty()) {
        if (m_cachedViewportLineInfoByIndexIsForViewportLines)
            forgetViewportLineInfo();
        return m_cachedViewportLineInfoByIndex.value_or(std::map<int, LineInfo>());
    }
    ensureLayout(width());
    const std::pair<int, int> lines {fragmentIndexAtY(viewport.top()), fragmentIndexAtY(viewport.bottom())};
    if (m_cachedViewportLineInfoByIndexIsForViewportLines != lines)
        m_cachedViewportLineInfoByIndex.reset();
    if (!m_cachedViewportLineInfoByIndex) {
        // Laying lines out in here may forget the cache, so the map and its key are stored only
        // after the call returns.
        m_cachedViewportLineInfoByIndex = lineInfos(lines.first, lines.second, false);
        m_cachedViewportLineInfoByIndexIsForViewportLines = lines;
    }
    return *m_cachedViewportLineInfoByIndex;
}

std::map<int, EditorHunkTextView::LineInfo> EditorHunkTextView::lineInfos(int firstLine, int lastLine, bool evenWithoutViewport)
{
    std::map<int, LineInfo> infos;
    if (!evenWithoutViewport && viewportBounds().isEmpty())
        return infos;
    ensureLayout(width());
    // Ascending order matters: laying a line out can move only those below it, so the entries
    // already made stay right.
    for (int line = std::max(firstLine, 0); line <= std::min(lastLine, lineCount() - 1); ++line)
        infos.emplace(line, makeLineInfo(line));
    return infos;
}

// While some of the view is on screen, a line outside the viewport is answered too;
// evenWithoutViewport matters only when no part is visible.
std::optional<EditorHunkTextView::LineInfo> EditorHunkTextView::lineInfo(int lineIndex, bool evenWithoutViewport)
{
    const auto viewportInfos = viewportLineInfoByIndex();
    if (const auto found = viewportInfos.find(lineIndex); found != viewportInfos.end())
        return found->second;
    if (!textOffset(lineIndex))
        return std::nullopt;
    const auto infos = lineInfos(lineIndex, lineIndex, evenWithoutViewport);
    if (const auto found = infos.find(lineIndex); found != infos.end())
        return found->second;
    return std::nullopt;
}

// Only y counts. Below the text the distance starts at 1: with a height of 100, y = 100098 is
// 99999 away and gives the last line, while y = 100099 is too far and gives 0.
int EditorHunkTextView::lineIndex(QPointF point)
{
    ensureLayout(width());
    // Above or below the text, the nearest fragment counts when the search reaches it.
    if (point.y() < 0 && -point.y() > farthestLineSearch)
        return 0;
    const qreal height = layoutHeight();
    if (point.y() >= height && std::floor(point.y() - height) + 1 > farthestLineSearch)
        return 0;
    return fragmentIndexAtY(std::max<qreal>(point.y(), 0));
}

int EditorHunkTextView::lineIndexOfOffset(int offset) const
{
    return int(std::lower_bound(m_cachedNewlineOffsets.begin(), m_cachedNewlineOffsets.end(), offset)
               - m_cachedNewlineOffsets.begin());
}

std::optional<int> EditorHunkTextView::textOffset(int lineIndex) const
{
    if (lineIndex == 0)
        return 0;
    if (lineIndex < 0 || lineIndex > int(m_cachedNewlineOffsets.size()))
        return std::nullopt;
    return m_cachedNewlineOffsets[size_t(lineIndex - 1)] + 1;
}

// Width and text hash do not reveal that measured rows replaced estimates, so measureSomeLines has
// to invalidate the value explicitly.
qreal EditorHunkTextView::intrinsicHeight()
{
    if (!m_cachedIntrinsicSize || m_cachedIntrinsicSize->inputWidth != width()
        || m_cachedIntrinsicSize->inputStringHash != m_cachedStringHashValue) {
        ensureLayout(width());
        m_cachedIntrinsicSize = CachedIntrinsicSize {std::ceil(layoutHeight()), width(), m_cachedStringHashValue};
    }
    return m_cachedIntrinsicSize->height;
}

// Without a cached height nothing was asked for yet, so there is nothing to compare. Otherwise the
// new height is computed at once, and the parent's layout is bothered only when it differs.
void EditorHunkTextView::invalidateCachedIntrinsicSize()
{
    if (!m_cachedIntrinsicSize)
        return;
    const qreal forgotten = m_cachedIntrinsicSize->height;
    m_cachedIntrinsicSize.reset();
    if (std::abs(intrinsicHeight() - forgotten) > 1e-10)
        updateGeometry();
}

QSize EditorHunkTextView::sizeHint() const
{
    return {QWidget::sizeHint().width(), heightForWidth(width())};
}

QSize EditorHunkTextView::minimumSizeHint() const { return {0, heightForWidth(width())}; }

// Asking for a width other than the current one replaces the layout; the next question about
// positions then builds it again for the view's own width.
int EditorHunkTextView::heightForWidth(int width) const
{
    ensureLayout(width);
    return int(std::ceil(layoutHeight()));
}

void EditorHunkTextView::paintEvent(QPaintEvent* event)
{
    ensureLayout(width());
    QPainter painter(this);
    const TextLayoutFragment::DrawContext context {palette(), m_selectedRange};
    const QRect area = event->rect();
    // The fragments draw what the clip reaches: a long line shapes only its rows in it.
    painter.setClipRect(area);
    // Laying a line out may move the ones below it: the last line is looked for as the lines are drawn.
    for (int index = fragmentIndexAtY(area.top()); index < lineCount(); ++index) {
        const TextLayoutFragment& fragment = placedFragment(index);
        if (fragment.layoutFragmentFrame().top() > area.bottom())
            break;
        painter.save();
        // A fragment draws from its own origin, so the painter is moved to the frame and restored
        // before the next line.
        painter.translate(fragment.layoutFragmentFrame().topLeft());
        fragment.draw(painter, context);
        painter.restore();
    }
}

void EditorHunkTextView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    forgetViewportLineInfo();
    // A change of height alone leaves the wrapping, and so the cached height, as it was.
    if (m_cachedIntrinsicSize && m_cachedIntrinsicSize->inputWidth != width())
        invalidateCachedIntrinsicSize();
}

void EditorHunkTextView::mousePressEvent(QMouseEvent* event)
{
    // A press the handler takes starts no drag, so the moves and the release after it go to the
    // base class.
    if (onMouseDown && onMouseDown(event))
        return;
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    beginDrag();
    const int offset = textOffsetAt(event->position());
    // Before anything was selected there is no anchor to extend from, so a first press with Shift
    // just sets the caret.
    const bool extend = m_hasSelection && event->modifiers().testFlag(Qt::ShiftModifier);
    dragSelection(extend ? m_selectionAnchor : offset, offset);
}

void EditorHunkTextView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selectionBeforeDrag || !event->buttons().testFlag(Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    dragSelection(m_selectionAnchor, textOffsetAt(event->position()));
}

void EditorHunkTextView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_selectionBeforeDrag || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const TextRange previous = *m_selectionBeforeDrag;
    m_selectionBeforeDrag.reset();
    // A press that put the caret where it already was changes nothing.
    if (m_selectedRange != previous || m_dragAnnouncesAnyway)
        emit selectionDidChange(previous);
}

// Qt sends this event in place of the second press, so it starts a drag of its own; the release
// that follows announces the word, and moving before it extends from the word's start.
void EditorHunkTextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (onMouseDown && onMouseDown(event))
        return;
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The word under the pointer, as the boundaries of the text's own language find it.
    beginDrag();
    const int offset = textOffsetAt(event->position());
    const int line = lineIndexOfOffset(offset);
    const int lineStart = *textOffset(line);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, lineText(line).toString());
    const int position = offset - lineStart;
    words.setPosition(position);
    // In "foo bar" at position 5 the previous boundary is 4 and the next is 7, which selects
    // "bar". On a boundary the word after it is taken.
    const int start = words.isAtBoundary() ? position : int(words.toPreviousBoundary());
    // The search backwards moved the finder, so it is put back before looking forwards.
    words.setPosition(position);
    const int end = int(words.toNextBoundary());
    // The finder answers -1 when it runs out of boundaries; at the end of a line this leaves an
    // empty selection there.
    dragSelection(lineStart + std::max(start, 0), lineStart + std::max(end, start));
}

void EditorHunkTextView::keyPressEvent(QKeyEvent* event)
{
    if (onKeyDown && onKeyDown(event))
        return;
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    if (event->matches(QKeySequence::SelectAll))
        setSelectedRange({0, int(m_string.size())});
    else if (event->matches(QKeySequence::Copy))
        copySelection();
    else if (event->key() == Qt::Key_Left)
        moveSelectionEnd(-1, extend);
    else if (event->key() == Qt::Key_Right)
        moveSelectionEnd(1, extend);
    else
        QWidget::keyPressEvent(event);
}

void EditorHunkTextView::copySelection()
{
    // As any text view does: an empty selection leaves the clipboard as it was.
    if (m_selectedRange.length > 0)
        QGuiApplication::clipboard()->setText(m_string.mid(m_selectedRange.location, m_selectedRange.length));
}

void EditorHunkTextView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    post(didBecomeFirstResponderNotification);
}

void EditorHunkTextView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    post(didResignFirstResponderNotification);
}

namespace {

// Tests the TabFocus bit, which StrongFocus contains as well.
bool takesTabFocus(const QWidget* widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled();
}

// The first widget from `start` along the window's focus chain that takes Tab focus and lies outside `skipped`;
// none after a full turn.
QWidget* nextOutside(QWidget* start, const QWidget* skipped, bool forward)
{
    // The start is tested last, after a full turn, so it can be the answer itself unless it is
    // skipped.
    QWidget* candidate = start;
    do {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (takesTabFocus(candidate) && candidate != skipped && !skipped->isAncestorOf(candidate))
            return candidate;
    } while (candidate != start);
    return nullptr;
}

}

// Skipping the enclosing widget with all its descendants is what passes over the other hunk texts
// inside it. If no other widget qualifies, the focus stays and false is returned.
bool EditorHunkTextView::focusNextPrevChild(bool next)
{
    QWidget* enclosing = parentWidget();
    while (enclosing && !takesTabFocus(enclosing))
        enclosing = enclosing->parentWidget();
    // Without an enclosing widget in the chain, Tab starts over at the window's first widget and Shift-Tab at
    // its last one.
    QWidget* target = enclosing ? nextOutside(enclosing, enclosing, next) : nextOutside(window(), this, next);
    if (!target)
        return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void EditorHunkTextView::post(const QString& name)
{
    if (m_notificationCenter)
        m_notificationCenter->post(name, this);
}

// Prints rectangles as position and size, for example "(5, 32, 200 x 16)".
void PrintTo(const EditorHunkTextView::LineInfo& info, std::ostream* os)
{
    const auto rect = [os](const QRectF& r) { *os << "(" << r.x() << ", " << r.y() << ", " << r.width() << " x " << r.height() << ")"; };
    *os << "line " << info.index << " approximate ";
    rect(info.approximateRect);
    *os << " first row ";
    rect(info.firstRowRect);
}
