/*
 * Puts an EditorHunkView into a scrolling window and drives it with simulated mouse and keyboard
 * input. Requests that the view sends through its callbacks are recorded in lists and not carried
 * out, so the hunk changes only when a test calls setHunk. The constructor and setHunk both fit
 * the document and then let events run, which leaves the view laid out before a test clicks. Two
 * sample hunks for such tests stand at the end.
 */
#include "tests/hunkview/HunkViewHarness.h"

#include "hunkview/EditorHunkTextView.h"
#include "hunkview/LineActionsPaletteController.h"
#include "toolkit/EventAffordanceDetector.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

HunkViewHarness::HunkViewHarness(FileDeltaHunk hunk, int viewportHeight, bool editable)
{
    startObservingMenuTracking(*qApp);
    window.setWindowTitle(QStringLiteral("Hunk view"));
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    scrollArea = new QScrollArea(&window);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A permanent scroll bar keeps the viewport's width, and with it the line wrapping,
    // independent of the document's height.
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollArea->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scrollArea);
    document = new QWidget;
    hunkView = new EditorHunkView(QUuid::createUuid(), document);
    textView = hunkView->textView();
    scrollArea->setWidget(document);
    window.resize(560, viewportHeight);

    // The callbacks are connected before the hunk is set, so that no request can be missed.
    hunkView->onSetLinesStaged = [this](const std::vector<Line>& lines, bool staged) { stageRequests.push_back({lines, staged}); };
    hunkView->onDiscardStageToWorkdirChangesInLinesWithConfirmation = [this](const std::vector<Line>& lines, bool confirm) {
        discardRequests.push_back({lines, confirm});
    };
    hunkView->onSelectNeighboringHunk = [this](EditorHunkView*, bool forward, bool farthest, bool scroll) {
        neighborRequests.push_back({forward, farthest, scroll});
    };
    hunkView->setEditable(editable);
    hunkView->setHunk(std::move(hunk));

    window.show();
    window.activateWindow();
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Has to follow the showing of the window, since the viewport has its final width only after
    // the layout has run.
    fitDocument();
    settle();
}

void HunkViewHarness::setHunk(FileDeltaHunk hunk)
{
    hunkView->setHunk(std::move(hunk));
    fitDocument();
    settle();
}

void HunkViewHarness::settle()
{
    // A paint finds the checkboxes waiting, and their layout runs at the turn after.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
}

void HunkViewHarness::fitDocument()
{
    const int width = scrollArea->viewport()->width();
    const int height = hunkView->heightForWidth(width);
    // The 600 spare pixels below the hunk let even a short hunk scroll in a viewport of 300.
    document->resize(width, headerHeight + height + 600);
    hunkView->setGeometry(0, headerHeight, width, height);
}

// A negative column means the middle of the row. Otherwise the point lies a quarter into the
// character, nearer to its left edge, so that it falls on the position before it: with an advance
// of 8, column 6 is 50 past the inset. This counts on a fixed-width font. For a wrapped line, the
// point is in its first row.
QPoint HunkViewHarness::linePoint(int lineIndex, int column)
{
    const auto info = textView->lineInfo(lineIndex, true);
    EXPECT_TRUE(info) << "line " << lineIndex;
    if (!info)
        return {};
    const QRectF row = info->firstRowRect;
    const qreal advance = QFontMetricsF(textView->font()).horizontalAdvance(u'x');
    const qreal x = column < 0 ? row.center().x() : EditorHunkTextView::textInset + (column + 0.25) * advance;
    return QPointF(x, row.center().y()).toPoint();
}

void HunkViewHarness::clickLine(int lineIndex, Qt::KeyboardModifiers modifiers, int column)
{
    QTest::mouseClick(textView, Qt::LeftButton, modifiers, linePoint(lineIndex, column));
}

void HunkViewHarness::drag(QPoint from, QPoint to)
{
    QTest::mousePress(textView, Qt::LeftButton, {}, from);
    // A stop halfway gives the view a real movement between press and release.
    QTest::mouseMove(textView, (from + to) / 2);
    QTest::mouseMove(textView, to);
    QTest::mouseRelease(textView, Qt::LeftButton, {}, to);
}

void HunkViewHarness::key(int key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(textView, Qt::Key(key), modifiers);
}

QWidget* HunkViewHarness::shownPalette() const
{
    LineActionsPaletteController* palette = hunkView->lineActionsPalette();
    // The order matters: window() is asked for only once the controller exists and its window is
    // loaded.
    if (!palette || !palette->isWindowLoaded() || !palette->window()->isVisible())
        return nullptr;
    return palette->window();
}

int HunkViewHarness::scrollPosition() const { return scrollArea->verticalScrollBar()->value(); }

std::vector<QString> texts(const std::vector<Line>& lines)
{
    std::vector<QString> result;
    for (const Line& line : lines)
        result.push_back(line.text);
    return result;
}

FileDeltaHunk longHunk()
{
    const auto context = [](int first, int count) {
        std::vector<Line> lines;
        for (int number = first; number < first + count; ++number)
            lines.push_back(contextLine(QStringLiteral("context line %1\n").arg(number), number, number));
        return lines;
    };
    // The added line has index 30 and the deleted one index 61, with 30 context lines between
    // them, so that moving from one to the other can require scrolling. Context lines carry the
    // same number on both sides.
    return FileDeltaHunk {{context(1, 30), {addedLine("added\n", 31)}, context(32, 30), {deletedLine("deleted\n", 62)}, context(63, 10)}};
}

FileDeltaHunk threeChanges()
{
    // Seven groups with eight lines: the replaced pair has indices 1 and 2, the staged addition 4
    // and the deletion 6. The addition moves the new numbers ahead by one (4 and 5 for epsilon)
    // and the deletion evens them out again at 6.
    return FileDeltaHunk {{
        {contextLine("alpha\n", 1, 1)},
        {deletedLine("beta\n", 2), addedLine("BETA\n", 2)},
        {contextLine("gamma\n", 3, 3)},
        {addedLine("delta\n", 4, true)},
        {contextLine("epsilon\n", 4, 5)},
        {deletedLine("zeta\n", 5)},
        {contextLine("eta\n", 6, 6)},
    }};
}
