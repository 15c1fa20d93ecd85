/*
 * Drives a combo box with synthetic key and wheel events in a real window and checks that it keeps
 * its value while its list is closed. The fixture shows a focused button with three items and the
 * middle one current, so a step in either direction would change the index. A signal spy counts
 * choices made by the user. One parameterised test sends a single key per case; the others cover
 * the wheel and a choice from the open list.
 */
#include "toolkit/PopUpButton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class PopUpButtonTest : public testing::Test {
protected:
    QWidget window;
    // The window owns the button and deletes it. The spy is declared last, so it is destroyed
    // first, while the button still exists.
    PopUpButton* button = new PopUpButton(&window);
    QSignalSpy activations{button, &QComboBox::activated};

    void SetUp() override
    {
        button->addItems({"main", "develop", "feature"});
        // Setting the index from code does not emit `activated`, so the spy still stands at zero
        // when a test begins.
        button->setCurrentIndex(1);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        button->setFocus(Qt::TabFocusReason);
    }
    // A key case may end with the list open; closing it here takes the pop-up down before the
    // members are destroyed.
    void TearDown() override { button->hidePopup(); }

    bool isOpen() const { return button->view()->isVisible(); }
};

struct KeyCase {
    const char* name;
    Qt::Key key;
    bool opens;
};

void PrintTo(const KeyCase& keyCase, std::ostream* out)
{
    *out << keyCase.name;
}

class PopUpButtonKeyTest : public PopUpButtonTest, public testing::WithParamInterface<KeyCase> {};

// No key changes the value of a closed pop-up: the arrows open its list, the rest leave it alone.
TEST_P(PopUpButtonKeyTest, AKeyOnTheClosedPopUpChangesNothing)
{
    QTest::keyClick(button, GetParam().key);
    EXPECT_EQ(button->currentIndex(), 1);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_EQ(isOpen(), GetParam().opens);
}

// F is the initial of "feature": the keyboard search of a stock QComboBox would move the index
// from 1 to 2.
INSTANTIATE_TEST_SUITE_P(Keys, PopUpButtonKeyTest,
                         testing::Values(KeyCase{"Down", Qt::Key_Down, true}, KeyCase{"Up", Qt::Key_Up, true},
                                         KeyCase{"Space", Qt::Key_Space, true}, KeyCase{"Left", Qt::Key_Left, false},
                                         KeyCase{"Right", Qt::Key_Right, false}, KeyCase{"Home", Qt::Key_Home, false},
                                         KeyCase{"End", Qt::Key_End, false}, KeyCase{"PageUp", Qt::Key_PageUp, false},
                                         KeyCase{"PageDown", Qt::Key_PageDown, false},
                                         KeyCase{"Letter", Qt::Key_F, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PopUpButtonTest, TheWheelOnTheClosedPopUpChangesNothingAndGivesNoFocus)
{
    // SetUp gave the button the focus, so without this the focus check below could not tell
    // whether the wheel had given it.
    button->clearFocus();
    const QPointF centre = QRectF(button->rect()).center();
    // An odd number of notches, so they cannot cancel out: a stock QComboBox would go from 1 to 2,
    // back to 1 and end at 2.
    for (const int delta : {-120, 120, -120}) {
        QWheelEvent wheel(centre, button->mapToGlobal(centre), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(button, &wheel);
    }
    EXPECT_EQ(button->currentIndex(), 1);
    EXPECT_EQ(activations.count(), 0);
    EXPECT_FALSE(button->hasFocus());
    EXPECT_EQ(button->focusPolicy(), Qt::StrongFocus);
}

// Once open, the list is chosen from as any list: the arrows move through it and Return chooses.
TEST_F(PopUpButtonTest, AChoiceFromTheOpenListChangesTheValue)
{
    // The first Down only opens the list and leaves the index at 1. The second goes to the list's
    // view and moves to row 2, which Return then chooses.
    QTest::keyClick(button, Qt::Key_Down);
    ASSERT_TRUE(isOpen());
    QTest::keyClick(button->view(), Qt::Key_Down);
    QTest::keyClick(button->view(), Qt::Key_Return);
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(button->currentIndex(), 2);
    ASSERT_EQ(activations.count(), 1);
    EXPECT_EQ(activations.at(0).at(0).toInt(), 2);
}

} // namespace
