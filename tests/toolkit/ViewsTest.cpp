/*
 * Builds toolkit views inside small windows and checks what a user would meet: which interface
 * file a view loads and where its content lies, how a translucent backing looks under light and
 * dark palettes, and where the Tab key leaves the focus. The view's content, its geometry and its
 * colours settle through the event loop, so the tests wait for exposure or flush posted events
 * before reading them. The palette belongs to the whole application, so the two appearance tests
 * save it first and put it back last. The focus tests share a fixture of three stacked widgets and
 * a delegate that either passes the focus on or throws.
 */
#include "model/QuilvoError.h"
#include "toolkit/Appearance.h"
#include "toolkit/CommitTagView.h"
#include "toolkit/FirstResponderTrap.h"
#include "toolkit/IncreasedBackgroundContrastView.h"
#include "toolkit/InterfaceFile.h"
#include "toolkit/NibLoadedView.h"
#include "toolkit/ScriptedAlertHost.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace {

/// A view with an interface file of its own, beside a base-class file that must never be loaded for it.
class SidebarHeaderView : public NibLoadedView {
    Q_OBJECT
public:
    explicit SidebarHeaderView(QWidget* parent = nullptr)
        : NibLoadedView(parent)
    {
        // Called here because C++ virtual calls made while the base constructor runs still answer
        // for the base class. Once this body runs, the object's class is this one, so a name taken
        // from the object is its own.
        loadContentView();
    }
};

// The initializer runs before main, so both files are registered before a test builds a view. The
// widgets are made inside the inner lambdas, not here, because a QWidget needs a QApplication to
// exist first.
const bool filesAdded = [] {
    InterfaceFile::add(QStringLiteral("SidebarHeaderView"), [](QObject*) -> QList<QObject*> {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("sidebar header content"));
        content->setMinimumSize(40, 20);
        return {content};
    });
    // A decoy under the base class's name. Its content differs by object name, so loading it by
    // mistake shows up in the objectName check.
    InterfaceFile::add(QStringLiteral("NibLoadedView"), [](QObject*) -> QList<QObject*> {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("base content"));
        return {content};
    });
    return true;
}();

}  // namespace

TEST(NibLoadedView, LoadsTheFileNamedAfterItsOwnClassAndFillsItself)
{
    ASSERT_TRUE(filesAdded);
    SidebarHeaderView view;
    EXPECT_EQ(view.interfaceName(), QStringLiteral("SidebarHeaderView"));
    ASSERT_NE(view.contentView(), nullptr);
    EXPECT_EQ(view.contentView()->objectName(), QStringLiteral("sidebar header content"));
    // As a child of the view, the content is deleted along with it.
    EXPECT_EQ(view.contentView()->parentWidget(), &view);

    // Made without a size, the content is there and follows the view's four edges once it is sized.
    view.resize(120, 50);
    view.show();
    // Showing a window is asynchronous, so the geometry is read after exposure, when pending
    // layout work has had its turn.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.contentView()->geometry(), QRect(0, 0, 120, 50));
}

TEST(CommitTagView, LoadsItsFileConnectsTheTitleAndSitsTwoPointsLower)
{
    CommitTagView tag;
    EXPECT_EQ(tag.interfaceName(), QStringLiteral("CommitTagView"));
    ASSERT_NE(tag.titleField(), nullptr);
    tag.titleField()->setText(QStringLiteral("v1.2"));
    // QMargins takes left, top, right, bottom, so the 2 pushes the content down at the top edge
    // alone.
    EXPECT_EQ(tag.contentInsets(), QMargins(0, 2, 0, 0));

    tag.resize(tag.sizeHint());
    tag.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tag));
    EXPECT_EQ(tag.contentView()->geometry().top(), 2);
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, on both sides of
    // this check. In a tag 20 high the content runs from 2 to 19 and is 18 high: it gives up
    // height at the top and does not spill out below.
    EXPECT_EQ(tag.contentView()->geometry().bottom(), tag.rect().bottom());
}

TEST(IncreasedBackgroundContrastView, PaintsForTheCurrentAppearance)
{
    const QPalette previous = QApplication::palette();
    QWidget window;
    // The view's colour is translucent, so the window has to paint something beneath it for the
    // grabbed pixel to be a blend.
    window.setAutoFillBackground(true);
    window.resize(40, 40);
    auto* view = new IncreasedBackgroundContrastView(&window);
    view->setGeometry(0, 0, 40, 40);

    QApplication::setPalette(QApplication::style()->standardPalette());
    // Widgets learn of a new application palette through events, so the queue is emptied before
    // the window is grabbed.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(IncreasedBackgroundContrastView::backgroundColor(), QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.5f));
    const QRgb light = window.grab().toImage().pixel(20, 20);

    // The same static backgroundColor() is asked again after this change, so its answer has to
    // follow the palette in force and not one remembered from the light half.
    QPalette dark = QApplication::style()->standardPalette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(IncreasedBackgroundContrastView::backgroundColor(), QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.3f));
    const QRgb darkPixel = window.grab().toImage().pixel(20, 20);

    // White at half strength lifts the light window; grey at 30% barely darkens the dark one.
    EXPECT_GT(qGray(light), qGray(QApplication::style()->standardPalette().color(QPalette::Window).rgb()));
    // The tint's grey is about 38, so over 40 the blend is 0.3 × 38 + 0.7 × 40, about 39. Had the
    // light tint stayed in use, 0.5 × 255 + 0.5 × 40 would give about 147 and fail.
    EXPECT_LT(qGray(darkPixel), 60);
    QApplication::setPalette(previous);
}

// One row to place the view on. The name becomes part of the test's name, where GoogleTest accepts
// letters, digits and underscores, so it has no spaces.
struct ContrastTextCase {
    const char* name;
    bool darkAppearance;
    bool selected;
    QColor parentBackground;
    QColor parentText;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failures instead of its raw bytes.
void PrintTo(const ContrastTextCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class IncreasedBackgroundContrastText : public testing::TestWithParam<ContrastTextCase> {};

// Puts a label inside the view on a coloured row and asks whether its text contrasts with the row
// and the view's tint combined. The row lives in an inner block, so it is destroyed before the
// saved palette returns.
TEST_P(IncreasedBackgroundContrastText, ItsLabelReadsOnTheBackgroundBehind)
{
    const ContrastTextCase& c = GetParam();
    const QPalette previous = QApplication::palette();
    QPalette application = QApplication::style()->standardPalette();
    if (c.darkAppearance) {
        application.setColor(QPalette::Window, QColor(46, 46, 48));
        application.setColor(QPalette::WindowText, QColor(228, 228, 230));
    }
    QApplication::setPalette(application);
    QCoreApplication::sendPostedEvents();
    {
        // A row that paints its own background and text colours; a selected row uses the highlight's roles.
        QWidget row;
        row.setAutoFillBackground(true);
        if (c.selected)
            row.setBackgroundRole(QPalette::Highlight);
        // The colours are stored under the roles the row uses at this moment, so the background
        // role has to be chosen first. With Highlight as background, Qt answers HighlightedText
        // for an unset foreground role; otherwise the pair is Window and WindowText.
        QPalette rowPalette = row.palette();
        rowPalette.setColor(row.backgroundRole(), c.parentBackground);
        rowPalette.setColor(row.foregroundRole(), c.parentText);
        row.setPalette(rowPalette);
        auto* view = new IncreasedBackgroundContrastView(&row);
        auto* layout = new QVBoxLayout(view);
        auto* label = new QLabel(QStringLiteral("Content"), view);
        layout->addWidget(label);
        view->setGeometry(0, 0, 160, 40);
        row.resize(160, 40);
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        // Delivers what is still queued after exposure, so the label's palette is read once it has
        // settled.
        QApplication::processEvents();

        // What the eye sees behind the text is the translucent tint over the row, not either
        // colour alone. For the plain light window, half white over 239 gives 247.
        const QColor shown = composedOver(IncreasedBackgroundContrastView::backgroundColor(), c.parentBackground);
        const QColor text = label->palette().color(label->foregroundRole());
        EXPECT_GE(contrastRatio(text, shown), 4.5) << text.name().toStdString() << " on " << shown.name().toStdString();
        // A replacement is acceptable just when the row's own colour falls short. Black on 247
        // must come back unchanged, while white on the light tint over a mid blue is too faint to
        // keep.
        if (contrastRatio(c.parentText, shown) >= 4.5) {
            EXPECT_EQ(text, c.parentText) << "a text colour that reads is kept";
        }
    }
    QApplication::setPalette(previous);
    QCoreApplication::sendPostedEvents();
}

// In DarkOnSelectedRow and LightOnPlainWindow the row's text already reads on the tinted
// background and has to survive. In the other three it drops below 4.5 and another colour must be
// found.
INSTANTIATE_TEST_SUITE_P(
    Backgrounds, IncreasedBackgroundContrastText,
    testing::Values(ContrastTextCase{"LightOnSelectedRow", false, true, QColor(48, 140, 198), Qt::white},
                    ContrastTextCase{"LightOnRowWithWhiteText", false, false, QColor(0, 90, 200), Qt::white},
                    ContrastTextCase{"DarkOnLightRow", true, false, Qt::white, QColor(228, 228, 230)},
                    ContrastTextCase{"DarkOnSelectedRow", true, true, QColor(10, 95, 200), Qt::white},
                    ContrastTextCase{"LightOnPlainWindow", false, false, QColor(239, 239, 239), Qt::black}),
    [](const auto& info) { return std::string(info.param.name); });

class FirstResponderTrapTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        // Creation order sets Qt's default tab order, so Tab goes from before to the trap and then
        // to the title. Creating them in another order would send the key press elsewhere.
        before = new QLineEdit(&window);
        trap = new FirstResponderTrap(&window);
        title = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(trap);
        layout->addWidget(title);
        window.show();
        window.activateWindow();
        // QApplication::focusWidget() reports a widget of the active window, so the focus checks
        // mean nothing until activation has arrived.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        before->setFocus();
    }

    QWidget window;
    // The window is the parent of these three widgets and deletes them; the pointers own nothing.
    QLineEdit* before = nullptr;
    FirstResponderTrap* trap = nullptr;
    QLineEdit* title = nullptr;
};

/// The metadata pane in miniature: passes the focus on to its title field.
class TitleFocusingDelegate : public QObject, public FirstResponderTrap::Delegate {
public:
    explicit TitleFocusingDelegate(QWidget* title)
        : m_title(title)
    {
    }
    QList<FirstResponderTrap*> reached;
    bool fails = false;

    void trapDidBecomeFirstResponder(FirstResponderTrap& trap) override
    {
        // Recorded before the possible throw, so a failing delegate still shows that it was
        // reached.
        reached.append(&trap);
        if (fails)
            throw QuilvoError::failedOperation(QStringLiteral("focus the title"));
        m_title->setFocus(Qt::TabFocusReason);
    }

private:
    QWidget* m_title;
};

// The list must equal exactly one entry, so moving the focus on to the title may not make the trap
// call its delegate a second time.
TEST_F(FirstResponderTrapTest, TellsItsDelegateWhoPassesTheFocusOn)
{
    TitleFocusingDelegate delegate(title);
    trap->setDelegate(&delegate);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(delegate.reached, QList<FirstResponderTrap*>({trap}));
    EXPECT_EQ(QApplication::focusWidget(), title);
}

TEST_F(FirstResponderTrapTest, WithoutADelegateKeepsTheFocus)
{
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), trap);
}

// Nothing tells the trap that the delegate is gone: it has to notice the deletion itself. Tab then
// behaves as if no delegate had been set, where a stale pointer would be called.
TEST_F(FirstResponderTrapTest, HoldsItsDelegateWeakly)
{
    auto delegate = std::make_unique<TitleFocusingDelegate>(title);
    trap->setDelegate(delegate.get());
    delegate.reset();
    EXPECT_EQ(trap->delegate(), nullptr);
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), trap);
}

TEST_F(FirstResponderTrapTest, AFailingDelegateIsPresentedNotThrownIntoTheEventLoop)
{
    ScriptedAlertHost host;
    AlertHost::Replacement replacement(host);
    TitleFocusingDelegate delegate(title);
    delegate.fails = true;
    trap->setDelegate(&delegate);

    // Qt does not support exceptions passing through its event handlers, so the trap has to catch
    // the error while the key press is being delivered.
    EXPECT_NO_THROW(QTest::keyClick(before, Qt::Key_Tab));

    ASSERT_EQ(host.shown().size(), 1);
    // The error wraps the operation's words, turning "focus the title" into a full sentence, which
    // is why the delegate passes a bare verb phrase.
    EXPECT_EQ(host.shown().front().alert.informativeText, QStringLiteral("Failed to focus the title."));
    // The delegate throws before its setFocus call, so the focus stays where Tab had put it.
    EXPECT_EQ(QApplication::focusWidget(), trap);
}

#include "ViewsTest.moc"
