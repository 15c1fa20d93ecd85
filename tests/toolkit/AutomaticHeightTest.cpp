/*
 * Exercises a text view and a text field whose reported height follows their text, and checks both
 * the height and how often it is worked out. Counting subclasses override the measuring hooks, so
 * a count that stands still means a cached size was used. An event filter on the container counts
 * layout requests, which show that a child announced a new size. The caching tests first show the
 * widget and let it measure, then note or clear the counts, and only then change something and
 * compare.
 */
#include "toolkit/AutomaticHeightTextField.h"
#include "toolkit/AutomaticHeightTextView.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

// Counts the passes through the measuring hook and leaves the result to the base class, so the
// sizes under test stay the real ones.
class CountingTextView : public AutomaticHeightTextView {
public:
    using AutomaticHeightTextView::AutomaticHeightTextView;
    // Mutable because the overridden hook is const.
    mutable int measurements = 0;

protected:
    CachedIntrinsicSize computeIntrinsicSize() const override
    {
        ++measurements;
        return AutomaticHeightTextView::computeIntrinsicSize();
    }
};

class CountingTextField : public AutomaticHeightTextField {
public:
    using AutomaticHeightTextField::AutomaticHeightTextField;
    mutable int measurements = 0;

protected:
    int measureHeight(int fieldWidth, const QString& text) const override
    {
        ++measurements;
        return AutomaticHeightTextField::measureHeight(fieldWidth, text);
    }
};

/// Counts the layout requests that reach a container, to see whether a child invalidated its size.
class LayoutRequestCounter : public QObject {
public:
    // Tests set this back to zero once showing the window has settled, since showing can cause
    // layout requests of its own.
    int requests = 0;

protected:
    // Sees the events of the object it is installed on, here the container. Returning false lets
    // the container handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            ++requests;
        return false;
    }
};

// Sums the laid-out lines over the blocks. A block that has not been laid out yet has no lines, so
// the result means something only after the widget has a width and a layout.
int lineCount(const QTextDocument& document)
{
    int lines = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        lines += block.layout()->lineCount();
    return lines;
}

}  // namespace

TEST(AutomaticHeightTextView, EmptyTextHasNoHeight)
{
    AutomaticHeightTextView view;
    view.resize(200, 10);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.intrinsicContentSize().height(), 0);
    // The width is checked by sign alone: a negative value is no real width.
    EXPECT_LT(view.intrinsicContentSize().width(), 0);
}

TEST(AutomaticHeightTextView, HeightIsTheLastLineBottomRoundedUp)
{
    AutomaticHeightTextView view;
    view.setPlainText(QStringLiteral("one\ntwo\nthree"));
    view.resize(300, 10);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const QFontMetricsF metrics(view.document()->defaultFont());
    const qreal height = view.intrinsicContentSize().height();
    EXPECT_EQ(height, std::ceil(height));
    // The bounds leave room for rounding but not for a margin. With a font height of 17 and a line
    // spacing of 17.5 the result must be at least 51 and below 53.5, so 53, the rounded-up 52.5,
    // passes and a fourth line would not.
    EXPECT_GE(height, 3 * metrics.height());
    EXPECT_LT(height, 3 * metrics.lineSpacing() + 1);
}

TEST(AutomaticHeightTextView, MeasuresOnlyWhenWidthOrTextChange)
{
    CountingTextView view;
    view.setPlainText(QStringLiteral("A hunk line that is long enough to wrap once the view gets narrow enough."));
    view.resize(900, 40);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const qreal wide = view.intrinsicContentSize().height();
    view.intrinsicContentSize();
    // Showing the view and asking for its size twice must add up to a single measurement.
    EXPECT_EQ(view.measurements, 1);

    view.move(view.pos() + QPoint(15, 25));
    view.resize(900, 80);  // same width, another height
    QApplication::processEvents();
    view.intrinsicContentSize();
    EXPECT_EQ(view.measurements, 1);

    // Setting text replaces the document's content even when it is equal, so the cache has to
    // survive a replacement that leaves the text as it was.
    view.setPlainText(view.toPlainText());  // the same text again
    view.intrinsicContentSize();
    EXPECT_EQ(view.measurements, 1);

    // Narrow enough to force a wrap, which makes the cached height wrong. The count goes from 1 to
    // 2 however many events the resize causes.
    view.resize(120, 80);
    QApplication::processEvents();
    const qreal narrow = view.intrinsicContentSize().height();
    EXPECT_EQ(view.measurements, 2);
    EXPECT_GT(narrow, wide);

    view.insertPlainText(QStringLiteral(" More."));
    view.intrinsicContentSize();
    EXPECT_EQ(view.measurements, 3);
}

TEST(AutomaticHeightTextField, GrowsByOneLineWhenTheTextWraps)
{
    QWidget container;
    auto* field = new CountingTextField(&container);
    field->setText(QStringLiteral("Fix"));
    field->setGeometry(0, 0, 220, 40);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    const int oneLine = field->sizeHint().height();

    // Type until the text wraps onto a second line.
    QTest::keyClick(field, Qt::Key_End);
    // The container has no layout that could widen the field, so it stays 220 wide and the growing
    // text must wrap at some point.
    while (lineCount(*field->document()) < 2)
        QTest::keyClicks(field, QStringLiteral(" word"));
    const int twoLines = field->sizeHint().height();
    const int lineHeight = int(std::ceil(QFontMetricsF(field->document()->defaultFont()).lineSpacing()));
    // The tolerance of 1 absorbs rounding. With a line spacing of 17.5 one line rounds up to 18
    // and two lines are exactly 35, a difference of 17 where lineHeight is 18.
    EXPECT_NEAR(twoLines - oneLine, lineHeight, 1);
}

TEST(AutomaticHeightTextField, MeasuresAgainOnlyWhenWidthOrTextChange)
{
    QWidget container;
    LayoutRequestCounter counter;
    container.installEventFilter(&counter);
    auto* field = new CountingTextField(&container);
    field->setText(QStringLiteral("Short title"));
    field->setGeometry(0, 0, 300, 40);
    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    field->sizeHint();
    // Taken as a baseline instead of assuming 1, because showing the window may already have
    // measured at other moments.
    const int measured = field->measurements;
    field->sizeHint();
    field->move(10, 10);
    field->resize(300, 60);
    field->setText(field->text());
    EXPECT_EQ(field->measurements, measured);

    // A new width that needs the same height measures once and leaves the layout alone.
    QApplication::processEvents();
    // Layout requests are posted events. The pending ones are delivered first, otherwise they
    // would be counted against the resize below.
    counter.requests = 0;
    field->resize(280, 60);
    QApplication::processEvents();
    // The test does not ask for the size hint after the resize, so the field measures by itself to
    // find out whether its height changed.
    EXPECT_EQ(field->measurements, measured + 1);
    EXPECT_EQ(counter.requests, 0);

    // A width at which the text wraps asks for a new layout.
    field->resize(40, 60);
    QApplication::processEvents();
    EXPECT_EQ(field->measurements, measured + 2);
    EXPECT_GT(counter.requests, 0);
}

// --- Changes that are neither of width nor of text ---------------------------------------------------------

namespace {

// One way to alter the layout while width and text stay the same. The change takes a QTextEdit,
// the common base through which both the view and the field are passed. The name becomes part of
// the test's name, so it must be unique and made of letters and digits.
struct LayoutChangeCase {
    const char* name;
    std::function<void(QTextEdit&)> change;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const LayoutChangeCase& c, std::ostream* stream)
{
    *stream << c.name;
}

// Expects a font sized in points: pointSizeF() is -1 for a font sized in pixels.
QFont tripled(QFont font)
{
    font.setPointSizeF(font.pointSizeF() * 3);
    return font;
}

// The first three reach a text field too; the formats only a text view.
const LayoutChangeCase layoutChanges[] = {
    {"WidgetFont", [](QTextEdit& edit) { edit.setFont(tripled(edit.font())); }},
    {"DocumentFont", [](QTextEdit& edit) { edit.document()->setDefaultFont(tripled(edit.document()->defaultFont())); }},
    {"StyleSheet", [](QTextEdit& edit) { edit.setStyleSheet(QStringLiteral("font-size: 40px")); }},
    {"CharacterFormat",
     [](QTextEdit& edit) {
         // A cursor on the document changes its content directly, without moving the widget's own
         // cursor. Merging sets the size and keeps the other character properties.
         QTextCursor cursor(edit.document());
         cursor.select(QTextCursor::Document);
         QTextCharFormat format;
         format.setFontPointSize(edit.font().pointSizeF() * 3);
         cursor.mergeCharFormat(format);
     }},
    {"BlockFormat",
     [](QTextEdit& edit) {
         // On the last block: the first block's top margin merges into the document's own.
         QTextCursor cursor(edit.document()->lastBlock());
         QTextBlockFormat format;
         // Large enough for the 1.5 factor checked below: adding 60 to a height h exceeds 1.5 h as
         // long as h is under 120, and two ordinary lines are far below that.
         format.setTopMargin(60);
         cursor.mergeBlockFormat(format);
     }},
};

// Gives the parameterized tests a container whose layout requests are counted from before the
// widget is created.
class AutomaticHeightLayoutChange : public testing::TestWithParam<LayoutChangeCase> {
protected:
    QWidget container;
    LayoutRequestCounter counter;

    void SetUp() override { container.installEventFilter(&counter); }

    // The container owns the returned widget. The wait is checked with EXPECT because ASSERT
    // returns without a value and does not compile in a function that returns one.
    template <typename View>
    View* showView(const QString& text)
    {
        auto* view = new View(&container);
        view->setPlainText(text);
        view->setGeometry(0, 0, 300, 200);
        container.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&container));
        return view;
    }
};

}  // namespace

// Two names for one fixture, so that the view and the field can be instantiated with different
// ranges of the table.
class AutomaticHeightTextViewLayoutChange : public AutomaticHeightLayoutChange {};
class AutomaticHeightTextFieldLayoutChange : public AutomaticHeightLayoutChange {};

TEST_P(AutomaticHeightTextViewLayoutChange, MeasuresAgainAndAsksForALayout)
{
    auto* view = showView<AutomaticHeightTextView>(QStringLiteral("Two lines\nof text"));
    const qreal before = view->intrinsicContentSize().height();
    QApplication::processEvents();
    counter.requests = 0;

    GetParam().change(*view);
    QApplication::processEvents();

    // The height reaches the bottom of the text as it is laid out now: nothing is clipped.
    QTextDocument* document = view->document();
    const qreal bottom = document->documentLayout()->blockBoundingRect(document->lastBlock()).bottom();
    // Proves that the change really moved the text. Without it the next check could pass on a
    // layout that never changed.
    EXPECT_GT(bottom, before * 1.5);
    EXPECT_EQ(view->intrinsicContentSize().height(), std::ceil(bottom));
    EXPECT_GT(counter.requests, 0);
}

TEST_P(AutomaticHeightTextFieldLayoutChange, MeasuresAgainAndAsksForALayout)
{    auto* field = showView<AutomaticHeightTextField>(QStringLiteral("A commit title"));
    const int before = field->sizeHint().height();
    QApplication::processEvents();
    counter.requests = 0;

    GetParam().change(*field);
    QApplication::processEvents();

    // The factor leaves room for parts of the height that do not grow with the font: a line of 20
    // plus a fixed 10 becomes 70, well above the required 45.
    EXPECT_GT(field->sizeHint().height(), before * 1.5);
    EXPECT_GT(counter.requests, 0);
}

const auto caseName = [](const auto& info) { return std::string(info.param.name); };
// The view runs all five cases. The field's range ends before index 3, so the order of the table
// decides which cases it gets.
INSTANTIATE_TEST_SUITE_P(Changes, AutomaticHeightTextViewLayoutChange, testing::ValuesIn(layoutChanges), caseName);
// The field holds plain text: formats are not its own.
INSTANTIATE_TEST_SUITE_P(Changes, AutomaticHeightTextFieldLayoutChange,
                         testing::ValuesIn(layoutChanges, layoutChanges + 3), caseName);

TEST(AutomaticHeightTextView, InvalidatingTheCacheMeasuresAgainButAsksForALayoutOnlyWhenTheHeightChanged)
{
    QWidget container;
    LayoutRequestCounter counter;
    container.installEventFilter(&counter);
    auto* view = new CountingTextView(&container);
    view->setPlainText(QStringLiteral("A hunk"));
    view->setGeometry(0, 0, 300, 100);

    view->invalidateCachedIntrinsicSize();
    // The view is not shown yet and nobody has asked for its size, so invalidating must not start
    // a measurement.
    EXPECT_EQ(view->measurements, 0) << "nothing measured, nothing to forget";

    container.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&container));
    view->intrinsicContentSize();
    const int measured = view->measurements;
    QApplication::processEvents();
    counter.requests = 0;

    view->invalidateCachedIntrinsicSize();
    QApplication::processEvents();
    // No size is requested after invalidating. The view measures on its own, since comparing the
    // old height with the new one is what decides whether a layout request is due.
    EXPECT_EQ(view->measurements, measured + 1);
    EXPECT_EQ(counter.requests, 0) << "the same height needs no new layout";
}
