/*
 * Checks how the text view turns a string into lines, rows and offsets, and how it handles focus,
 * keys and selection. Geometry is compared with whole multiples of one row height, and wrap widths
 * are counted in character columns. Short texts are answered immediately; for long ones the tests
 * first read a provisional answer, then run the event loop until the layout is complete and
 * compare it with the exact result, taken from a plain QTextLayout where rows have to match. The
 * last tests build a small window to follow Tab out of a nested view.
 */
#include "hunkview/EditorHunkTextView.h"
#include "runtime/NotificationCenter.h"
#include "tests/hunkview/HunkTestSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Rounded up to a whole pixel, as the view's rows are. The geometry checks multiply this value, so
// it must follow the same font and rounding as the view.
qreal rowHeight() { return std::ceil(QFontMetricsF(EditorHunkTextView::hunkFont()).height()); }
// The advance of one letter stands for a column, so a case such as 25 letters at 10 columns relies
// on the hunk font giving each letter the same width.
qreal characterWidth() { return QFontMetricsF(EditorHunkTextView::hunkFont()).horizontalAdvance(u'x'); }

// A text view on screen at a width that fits `columns` characters.
struct ShownTextView {
    explicit ShownTextView(const QString& text, int columns = 40)
    {
        view.setString(text);
        // int() cuts off the fraction and the + 1 makes up for it: a sum of 82.4 becomes 83, where
        // 82 would push the last column onto the next row. The extra is at most one pixel, too
        // little for another column.
        view.resize(int(EditorHunkTextView::textInset + columns * characterWidth()) + 1, 400);
        view.show();
    }
    EditorHunkTextView view;
};

// rowsBefore counts rows, not lines, because lines above may wrap. Multiplied by the row height it
// gives the expected top of the line.
struct GeometryCase {
    const char* name;
    QString text;
    int line;
    int rowsBefore; // rows of the lines above
    int rows;       // rows of this line
};

void PrintTo(const GeometryCase& geometryCase, std::ostream* os) { *os << geometryCase.name; }

class LineGeometryTest : public testing::TestWithParam<GeometryCase> { };

TEST_P(LineGeometryTest, LineInfoFollowsRows)
{
    const auto& geometryCase = GetParam();
    ShownTextView shown(geometryCase.text, 10);
    const auto info = shown.view.lineInfo(geometryCase.line, false);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->index, geometryCase.line);
    EXPECT_DOUBLE_EQ(info->firstRowRect.top(), geometryCase.rowsBefore * rowHeight());
    EXPECT_DOUBLE_EQ(info->firstRowRect.height(), rowHeight());
    EXPECT_DOUBLE_EQ(info->approximateRect.top(), info->firstRowRect.top());
    EXPECT_DOUBLE_EQ(info->approximateRect.height(), geometryCase.rows * rowHeight());
    // The row's middle, and the top of the line's last row, find the line.
    EXPECT_EQ(shown.view.lineIndex(info->firstRowRect.center()), geometryCase.line);
    // The bottom edge of a line is the top edge of the next one, so the point is taken one pixel
    // higher.
    EXPECT_EQ(shown.view.lineIndex(QPointF(0, info->approximateRect.bottom() - 1)), geometryCase.line);
}

// The wrapped line breaks into 10, 10 and 5 characters. It starts after one row and takes three,
// so the line below it starts after 1 + 3 = 4 rows.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineGeometryTest,
    testing::Values(GeometryCase {"SingleLine", "abc", 0, 0, 1},
                    GeometryCase {"SecondLine", "abc\ndef\n", 1, 1, 1},
                    // The empty line after a final line break is a line of its own, one row high.
                    GeometryCase {"EmptyLineAfterFinalBreak", "abc\ndef\n", 2, 2, 1},
                    // 25 characters at 10 columns wrap over three rows; the number goes beside the first.
                    GeometryCase {"WrappedLine", "abc\nabcdefghijabcdefghijabcde\nxyz\n", 1, 1, 3},
                    GeometryCase {"LineBelowWrappedLine", "abc\nabcdefghijabcdefghijabcde\nxyz\n", 2, 4, 1}),
    CaseName());

TEST(EditorHunkTextView, LineOffsetsComeFromTheLineBreaks)
{
    EditorHunkTextView view;
    view.setString("ab\n\ncd\n");
    // The breaks sit at 2, 3 and 6. Each line starts one past the break before it, giving starts
    // 0, 3, 4 and 7; the last equals the length of the text and belongs to the empty final line.
    EXPECT_EQ(view.cachedNewlineOffsets(), (std::vector<int> {2, 3, 6}));
    EXPECT_EQ(view.lineCount(), 4);
    EXPECT_EQ(view.textOffset(0), 0);
    EXPECT_EQ(view.textOffset(1), 3);
    EXPECT_EQ(view.textOffset(2), 4);
    EXPECT_EQ(view.textOffset(3), 7);
    EXPECT_EQ(view.textOffset(4), std::nullopt);
    EXPECT_EQ(view.textOffset(-1), std::nullopt);
    EXPECT_EQ(view.lineIndexOfOffset(0), 0);
    EXPECT_EQ(view.lineIndexOfOffset(2), 0);
    EXPECT_EQ(view.lineIndexOfOffset(3), 1);
    EXPECT_EQ(view.lineIndexOfOffset(7), 3);

    // A new string has to replace the cached breaks and hash as well; stale breaks would still
    // report four lines.
    view.setString("no break");
    EXPECT_EQ(view.lineCount(), 1);
    EXPECT_EQ(view.textOffset(1), std::nullopt);
    EXPECT_EQ(view.cachedStringHashValue(), qHash(QStringLiteral("no break")));
}

TEST(EditorHunkTextView, PointsOutsideTheTextFindTheNearestLineWithinReach)
{
    ShownTextView shown("a\nb\nc");
    EXPECT_EQ(shown.view.lineIndex(QPointF(0, -50)), 0);
    EXPECT_EQ(shown.view.lineIndex(QPointF(0, 3 * rowHeight() + 500)), 2);
    EXPECT_EQ(shown.view.lineIndex(QPointF(0, 3 * rowHeight() + 200000)), 0);
    EXPECT_EQ(shown.view.lineIndex(QPointF(0, -200000)), 0);
}

TEST(EditorHunkTextView, OffScreenAnswersLinesOnlyWhenAskedEvenWithoutViewport)
{
    EditorHunkTextView view;
    view.setString("a\nb\n");
    view.resize(200, 100);
    // This view is never shown. With false as second argument lineInfo has no answer here, while
    // true makes it work out the line anyway.
    EXPECT_EQ(view.lineInfo(0, false), std::nullopt);
    EXPECT_TRUE(view.viewportLineInfoByIndex().empty());
    const auto info = view.lineInfo(1, true);
    ASSERT_TRUE(info);
    EXPECT_DOUBLE_EQ(info->firstRowRect.top(), rowHeight());
    EXPECT_EQ(view.lineInfo(3, true), std::nullopt);
}

TEST(EditorHunkTextView, ViewportMapCoversTheVisibleLinesAndFollowsResizesAndText)
{
    QString text;
    for (int line = 0; line < 200; ++line)
        text += QStringLiteral("line %1\n").arg(line);
    QScrollArea area;
    auto* view = new EditorHunkTextView;
    view->setString(text);
    area.setWidget(view);
    // The area must not resize the view: the view needs its full text height for scrolling, and
    // the test sets its width itself below.
    area.setWidgetResizable(false);
    view->resize(300, view->heightForWidth(300));
    area.resize(320, int(10 * rowHeight()));
    area.show();

    const auto visible = view->viewportLineInfoByIndex();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.begin()->first, 0);
    // Ten rows fit the area. The bound of 15 leaves room for partly visible rows while still
    // showing that the map doesn't hold all 200 lines.
    EXPECT_LT(visible.rbegin()->first, 15);

    area.verticalScrollBar()->setValue(int(100 * rowHeight()));
    const auto scrolled = view->viewportLineInfoByIndex();
    ASSERT_FALSE(scrolled.empty());
    EXPECT_EQ(scrolled.begin()->first, 100);

    // A narrower view wraps "line 123" at 4 columns; the map is made again.
    view->resize(int(EditorHunkTextView::textInset + 4 * characterWidth()) + 1, view->height());
    const auto wrapped = view->lineInfo(scrolled.begin()->first, true);
    ASSERT_TRUE(wrapped);
    EXPECT_DOUBLE_EQ(wrapped->approximateRect.height(), 2 * rowHeight());

    view->setString("one line");
    EXPECT_EQ(view->lineInfo(1, true), std::nullopt);
}

TEST(EditorHunkTextView, HeightFollowsTheLaidOutText)
{
    EditorHunkTextView view;
    view.setString("a\nb\n");
    view.resize(200, 10);
    EXPECT_DOUBLE_EQ(view.intrinsicHeight(), 3 * rowHeight());
    EXPECT_EQ(view.heightForWidth(200), int(3 * rowHeight()));
    view.setString("a");
    EXPECT_DOUBLE_EQ(view.intrinsicHeight(), rowHeight());
    // Dropping the cached height must lead to the same value again, since neither text nor width
    // has changed.
    view.invalidateCachedIntrinsicSize();
    EXPECT_DOUBLE_EQ(view.intrinsicHeight(), rowHeight());
}

// A text too long to lay out at once: lines are guessed from their characters, answered at once, and measured a
// few at a time as the event loop turns, until the height is the laid-out text's own.
TEST(EditorHunkTextView, ALongTextAnswersAtOnceAndIsMeasuredAcrossTurnsOfTheEventLoop)
{
    // Derived from the view's own limit so the text stays above it if the limit changes. Being a
    // multiple of three, it also gives equal numbers of the three kinds of line below.
    const int lineCount = 3 * EditorHunkTextView::eagerlyLaidOutLineCount;
    QString text;
    for (int line = 0; line < lineCount; ++line) {
        switch (line % 3) {
        case 0: text += QStringLiteral("line %1\n").arg(line); break;
        case 1: text += QStringLiteral("words that wrap once they pass the forty columns of the view\n"); break;
        // Thirty characters, but the tabs take four columns each: two rows, where counting guesses one.
        default: text += QStringLiteral("x\t").repeated(15) + u'\n'; break;
        }
    }
    ShownTextView shown(text);
    EditorHunkTextView& view = shown.view;
    // Attached after the view is shown, so it counts moves from the later measuring and not from
    // the first layout.
    QSignalSpy moved(&view, &EditorHunkTextView::linesDidMove);
    // Has to be read before the event loop runs again, or some lines would already be measured.
    const qreal guessedHeight = view.intrinsicHeight();
    EXPECT_FALSE(view.isLayoutComplete());
    EXPECT_TRUE(view.lineInfo(lineCount - 10, true).has_value());

    // Waiting here also drives the work: the wait runs the event loop, and the remaining lines are
    // measured in its turns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isLayoutComplete(); }, 120'000));
    QApplication::processEvents();
    const qreal height = view.intrinsicHeight();
    // Each tab line was guessed at one row and takes two, so the height must grow.
    EXPECT_GT(height, guessedHeight);
    EXPECT_GT(moved.count(), 0);
    qreal laidOut = 0;
    // The bound is inclusive because the final break adds an empty line with index lineCount. Each
    // fragment must begin exactly where the rows above it end, without gaps or overlaps.
    for (int line = 0; line <= lineCount; ++line) {
        const TextLayoutFragment* fragment = view.layoutFragment(line);
        ASSERT_NE(fragment, nullptr);
        EXPECT_DOUBLE_EQ(fragment->layoutFragmentFrame().top(), laidOut) << "line " << line;
        laidOut += fragment->rowCount() * rowHeight();
    }
    EXPECT_DOUBLE_EQ(laidOut, height);
    EXPECT_EQ(view.layoutFragment(2)->rowCount(), 2);
    // One pixel below the top keeps the point inside the line and off the edge it shares with the
    // line above.
    EXPECT_EQ(view.lineIndex(QPointF(0, view.layoutFragment(lineCount / 2)->layoutFragmentFrame().top() + 1)), lineCount / 2);
}

/// The rows a line takes when it is laid out whole at a width, as a text view lays lines out.
std::unique_ptr<QTextLayout> laidOutWhole(const QString& line, qreal width)
{
    // Serves as the reference for row breaks, so its font, wrap mode and width must match those of
    // the view, or correct rows would be reported as wrong.
    auto layout = std::make_unique<QTextLayout>(line, EditorHunkTextView::hunkFont());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->beginLayout();
    // A row must get its width before the next one is created, because the next row starts where
    // this one ends. createLine returns an invalid row once the text is used up.
    for (QTextLine row = layout->createLine(); row.isValid(); row = layout->createLine())
        row.setLineWidth(width);
    layout->endLayout();
    return layout;
}

// Lines few enough to lay out at once, but long enough to wrap over many rows each: laid out whole, they would hold
// the window for longer than it may stand still.
TEST(EditorHunkTextView, FewLinesOfManyRowsAreMeasuredAcrossTurnsOfTheEventLoop)
{
    constexpr int lineCount = 1'000;
    QString line;
    for (int word = 0; line.size() < 300; ++word)
        line += QStringLiteral("word%1 ").arg(word);
    QStringList lines;
    for (int index = 0; index < lineCount; ++index)
        lines.append(line);
    // Joining adds no final break, so there are exactly lineCount lines and the last has index
    // lineCount - 1.
    ShownTextView shown(lines.join(u'\n'));
    EditorHunkTextView& view = shown.view;
    EXPECT_TRUE(view.lineInfo(lineCount - 1, true).has_value());
    EXPECT_FALSE(view.isLayoutComplete()) << "laid out whole at once";

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isLayoutComplete(); }, 120'000));
    QApplication::processEvents();
    // Text wraps in the view's width less the inset; the full width could fit an extra character
    // and give fewer rows.
    const int rows = laidOutWhole(line, view.width() - EditorHunkTextView::textInset)->lineCount();
    ASSERT_GT(rows, 1);
    EXPECT_DOUBLE_EQ(view.intrinsicHeight(), lineCount * rows * rowHeight());
    EXPECT_DOUBLE_EQ(view.layoutFragment(lineCount - 1)->layoutFragmentFrame().top(), (lineCount - 1) * rows * rowHeight());
}

// A line of 200,000 characters takes seconds to shape whole: it is broken into rows a piece at a time across turns
// of the event loop, into the rows it would have whole, and its end can be reached and selected.
TEST(EditorHunkTextView, ALineTooLongToShapeAtOnceIsBrokenIntoRowsAcrossTurnsOfTheEventLoop)
{
    QString line;
    // Numbers up to 96 mix words of five and six letters, so row breaks fall at uneven places and
    // a piece joined wrongly shows up as a shifted row start.
    for (int word = 0; line.size() < 200'000; ++word)
        line += QStringLiteral("word%1 ").arg(word % 97);
    ShownTextView shown(QStringLiteral("before\n") + line + QStringLiteral("\nafter"), 100);
    EditorHunkTextView& view = shown.view;
    EXPECT_TRUE(view.lineInfo(2, true).has_value());
    EXPECT_FALSE(view.isLayoutComplete()) << "shaped whole at once";

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.isLayoutComplete(); }, 120'000));
    QApplication::processEvents();
    const auto whole = laidOutWhole(line, view.width() - EditorHunkTextView::textInset);
    const TextLayoutFragment* fragment = view.layoutFragment(1);
    ASSERT_NE(fragment, nullptr);
    // Stops on unequal counts, since the loop below compares the two layouts row by row.
    ASSERT_EQ(fragment->rowCount(), whole->lineCount());
    int mismatches = 0;
    for (int row = 0; row < whole->lineCount(); ++row) {
        // The point lies at the left edge, halfway down the row, in the fragment's own
        // coordinates. The offset found there counts from the start of the line, as textStart
        // does.
        const int start = fragment->characterOffset(QPointF(0, (row + 0.5) * rowHeight()));
        // Each mismatch is counted but only the first is described, because one wrong break
        // usually shifts the rows after it.
        if (start != whole->lineAt(row).textStart() && mismatches++ == 0)
            ADD_FAILURE() << "row " << row << " starts at " << start << ", not " << whole->lineAt(row).textStart();
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_DOUBLE_EQ(view.intrinsicHeight(), (whole->lineCount() + 2) * rowHeight());
    // One row for "before" plus the rows of the long line lie above "after".
    EXPECT_DOUBLE_EQ(view.layoutFragment(2)->layoutFragmentFrame().top(), (whole->lineCount() + 1) * rowHeight());

    // The last characters, at the end of the last row.
    const int lineEnd = 7 + int(line.size());
    // View coordinates include the row of "before", so the last row of the long line has index
    // lineCount. The fragment's rectangles below leave that row out and use lineCount - 1.
    const QPointF lastRowEnd(view.width() - 1, (whole->lineCount() + 0.5) * rowHeight());
    EXPECT_EQ(view.textOffsetAt(lastRowEnd), lineEnd);
    const auto segments = fragment->segmentRects({lineEnd - 3, 3});
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_DOUBLE_EQ(segments.front().top(), (whole->lineCount() - 1) * rowHeight());
    EXPECT_GT(segments.front().width(), 0);
}

TEST(EditorHunkTextView, PostsFocusChangesAndAsksItsOwnerFirst)
{
    auto center = std::make_shared<NotificationCenter>();
    std::vector<QString> posted;
    center->addObserver(EditorHunkTextView::didBecomeFirstResponderNotification, nullptr,
                        [&](const Notification& notification) { posted.push_back(notification.name); });
    center->addObserver(EditorHunkTextView::didResignFirstResponderNotification, nullptr,
                        [&](const Notification& notification) { posted.push_back(notification.name); });
    QWidget window;
    auto* view = new EditorHunkTextView(&window);
    auto* other = new QWidget(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    view->setNotificationCenter(center);
    view->setString("text");
    view->resize(100, 40);
    window.show();
    // Focus events reach widgets of the active window, so the window is activated before focus is
    // set.
    QApplication::setActiveWindow(&window);
    view->setFocus();
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(posted, (std::vector<QString> {"editorHunkTextViewDidBecomeFirstResponder", "editorHunkTextViewDidResignFirstResponder"}));

    int keys = 0, clicks = 0;
    // The comma expression counts each key but returns true for Down alone. The count of 2 shows
    // that the callback is asked about both keys.
    view->onKeyDown = [&](QKeyEvent* event) { return ++keys, event->key() == Qt::Key_Down; };
    view->onMouseDown = [&](QMouseEvent*) { return ++clicks, true; };
    // keyClick sends the event straight to the view, although the focus has moved to the other
    // widget.
    QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_A);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(keys, 2);
    EXPECT_EQ(clicks, 1);
}

TEST(EditorHunkTextView, ARangeFromAnEarlierLineCoversTheNextFromItsStart)
{
    EditorHunkTextView view;
    view.setString("ab\ncdef\n");
    view.resize(300, 100);
    const TextLayoutFragment* second = view.layoutFragment(1);
    ASSERT_TRUE(second);
    // Offsets count from the start of the whole text. {1, 5} covers 1 up to but not including 6;
    // the second line starts at 3, which leaves {3, 3}, the letters "cde".
    const auto rects = second->segmentRects({1, 5});
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects.front().left(), second->segmentRects({3, 3}).front().left());
    EXPECT_EQ(rects.front().right(), second->segmentRects({3, 3}).front().right());
    // {0, 3} ends at offset 3, exactly where the second line starts, so it covers nothing there.
    EXPECT_TRUE(second->segmentRects({0, 3}).empty());
}

TEST(EditorHunkTextView, SelectionChangesAreAnnounced)
{
    EditorHunkTextView view;
    view.setString("ab\ncd\n");
    int changes = 0;
    QObject::connect(&view, &EditorHunkTextView::selectionDidChange, [&] { ++changes; });
    view.setSelectedRange({3, 3});
    // Setting the same range again must not emit the signal, so one change is counted.
    view.setSelectedRange({3, 3});
    EXPECT_EQ(view.selectedRange(), (TextRange {3, 3}));
    EXPECT_EQ(changes, 1);
}

}

namespace {

// before | container [ first hunk text, second hunk text ] | after
struct TabChain {
    // containerTakesTab decides whether the widget around the two views is itself a stop in the
    // focus chain, which is what the two tests below differ in. The window is shown and activated
    // before the first view takes the focus.
    explicit TabChain(bool containerTakesTab)
    {
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        container = new QWidget(&window);
        container->setFocusPolicy(containerTakesTab ? Qt::StrongFocus : Qt::NoFocus);
        auto* inner = new QVBoxLayout(container);
        first = new EditorHunkTextView(container);
        second = new EditorHunkTextView(container);
        inner->addWidget(first);
        inner->addWidget(second);
        after = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(container);
        layout->addWidget(after);
        window.show();
        QApplication::setActiveWindow(&window);
        first->setFocus();
    }
    // Owns the widgets below through Qt's parent links, so the plain pointers are valid as long as
    // this struct lives.
    QWidget window;
    QLineEdit* before;
    QWidget* container;
    EditorHunkTextView* first;
    EditorHunkTextView* second;
    QLineEdit* after;
};

TEST(EditorHunkTextView, TabLeavesForTheWidgetsAroundTheEnclosingOne)
{
    TabChain forward(true);
    // Neither the second text view nor the container gets the focus: Tab starts from the
    // container's place in the chain and goes to the next widget outside it.
    QTest::keyClick(forward.first, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), forward.after);

    TabChain backward(true);
    QTest::keyClick(backward.first, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), backward.before);
}

TEST(EditorHunkTextView, WithoutAnEnclosingWidgetInTheChainTabStartsOver)
{
    TabChain forward(false);
    // The focus is still on the first view; the key goes straight to the second. Its next widget
    // in the layout would be "after", but without a container in the chain Tab goes to the
    // window's first widget.
    QTest::keyClick(forward.second, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), forward.before);

    TabChain backward(false);
    QTest::keyClick(backward.first, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), backward.after);
}

}
