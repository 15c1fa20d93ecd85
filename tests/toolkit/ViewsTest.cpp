#include "toolkit/CommitTagView.h"
#include "toolkit/FirstResponderTrap.h"
#include "toolkit/IncreasedBackgroundContrastView.h"
#include "toolkit/InterfaceFile.h"
#include "toolkit/NibLoadedView.h"

#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

/// A view with an interface file of its own, beside a base-class file that must never be loaded for it.
class SidebarHeaderView : public NibLoadedView {
    Q_OBJECT
public:
    explicit SidebarHeaderView(QWidget* parent = nullptr)
        : NibLoadedView(parent)
    {
        loadContentView();
    }
};

const bool filesAdded = [] {
    InterfaceFile::add(QStringLiteral("SidebarHeaderView"), [](QObject*) -> QList<QObject*> {
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("sidebar header content"));
        content->setMinimumSize(40, 20);
        return {content};
    });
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
    EXPECT_EQ(view.contentView()->parentWidget(), &view);

    // Made without a size, the content is there and follows the view's four edges once it is sized.
    view.resize(120, 50);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    EXPECT_EQ(view.contentView()->geometry(), QRect(0, 0, 120, 50));
}

TEST(CommitTagView, LoadsItsFileConnectsTheTitleAndSitsTwoPointsLower)
{
    CommitTagView tag;
    EXPECT_EQ(tag.interfaceName(), QStringLiteral("CommitTagView"));
    ASSERT_NE(tag.titleField(), nullptr);
    tag.titleField()->setText(QStringLiteral("v1.2"));
    EXPECT_EQ(tag.contentInsets(), QMargins(0, 2, 0, 0));

    tag.resize(tag.sizeHint());
    tag.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&tag));
    EXPECT_EQ(tag.contentView()->geometry().top(), 2);
    EXPECT_EQ(tag.contentView()->geometry().bottom(), tag.rect().bottom());
}

TEST(IncreasedBackgroundContrastView, PaintsForTheCurrentAppearance)
{
    const QPalette previous = QApplication::palette();
    QWidget window;
    window.setAutoFillBackground(true);
    window.resize(40, 40);
    auto* view = new IncreasedBackgroundContrastView(&window);
    view->setGeometry(0, 0, 40, 40);

    QApplication::setPalette(QApplication::style()->standardPalette());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(IncreasedBackgroundContrastView::backgroundColor(), QColor::fromRgbF(1.0f, 1.0f, 1.0f, 0.5f));
    const QRgb light = window.grab().toImage().pixel(20, 20);

    QPalette dark = QApplication::style()->standardPalette();
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    QApplication::setPalette(dark);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(IncreasedBackgroundContrastView::backgroundColor(), QColor::fromRgbF(0.15f, 0.15f, 0.15f, 0.3f));
    const QRgb darkPixel = window.grab().toImage().pixel(20, 20);

    // White at half strength lifts the light window; grey at 30% barely darkens the dark one.
    EXPECT_GT(qGray(light), qGray(QApplication::style()->standardPalette().color(QPalette::Window).rgb()));
    EXPECT_LT(qGray(darkPixel), 60);
    QApplication::setPalette(previous);
}

class FirstResponderTrapTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        before = new QLineEdit(&window);
        trap = new FirstResponderTrap(&window);
        title = new QLineEdit(&window);
        layout->addWidget(before);
        layout->addWidget(trap);
        layout->addWidget(title);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        before->setFocus();
    }

    QWidget window;
    QLineEdit* before = nullptr;
    FirstResponderTrap* trap = nullptr;
    QLineEdit* title = nullptr;
};

TEST_F(FirstResponderTrapTest, TellsItsOwnerWhoPassesTheFocusOn)
{
    int calls = 0;
    trap->onTrapDidBecomeFirstResponder = [&](FirstResponderTrap& reached) {
        ++calls;
        EXPECT_EQ(&reached, trap);
        title->setFocus(Qt::TabFocusReason);
    };
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(QApplication::focusWidget(), title);
}

TEST_F(FirstResponderTrapTest, WithoutAnOwnerKeepsTheFocus)
{
    QTest::keyClick(before, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), trap);
}

#include "ViewsTest.moc"
