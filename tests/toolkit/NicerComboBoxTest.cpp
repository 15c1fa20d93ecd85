/*
 * Tests an editable combo box inside a real dialog, where one press of Return could both pick from
 * the open list and press OK. The fixture builds the dialog, counts the box's text notifications
 * and offers helpers to set the text, open the list and press Return; setting the text also resets
 * the count, so it comes before the action being counted. Parameterised cases close the list in
 * different ways, and the last tests look at a failing observer and at when the box observes at
 * all.
 */
#include "toolkit/NicerComboBox.h"

#include "model/QuilvoError.h"
#include "runtime/PlatformNotifications.h"
#include "toolkit/ScriptedAlertHost.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A branch sheet in miniature: the combo box above an OK button that Return presses.
class ComboBoxDialog : public testing::Test {
protected:
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    QDialog dialog;
    // Members are built in the order declared, so the center and the dialog have to stand before
    // the box that takes them.
    NicerComboBox* box = new NicerComboBox(center, &dialog);
    int textChanges = 0;

    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(box);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(buttons);

        box->addItems({ "main", "feature" });
        box->addItem(QString());
        // An item whose value in the list is no text.
        box->setItemData(2, 42, Qt::DisplayRole);
        // Listens to this box only. The list now has three rows: 0 is main, 1 is feature and 2
        // holds the number 42.
        center->addObserver(NSControlTextDidChangeNotification, box, [this](const Notification&) { ++textChanges; });

        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        box->setFocus();
    }

    void setText(const QString& text)
    {
        box->lineEdit()->setText(text);
        textChanges = 0;
    }

    // Opens the list with `row` highlighted, as arrowing through it would.
    void openListAt(int row)
    {
        box->showPopup();
        QApplication::processEvents();
        ASSERT_TRUE(box->isOpen());
        box->view()->setCurrentIndex(box->model()->index(row, 0));
    }

    // One press of Return, delivered as the window system does: to the open list when there is one.
    void pressReturn()
    {
        QTest::keyClick(dialog.windowHandle(), Qt::Key_Return);
        QApplication::processEvents();
    }
};

TEST_F(ComboBoxDialog, TheReturnThatClosesTheListDoesNotAcceptTheDialogButASecondReturnDoes)
{
    setText("ma");
    openListAt(1);

    pressReturn();
    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(box->currentText(), "feature");
    EXPECT_EQ(textChanges, 1);
    EXPECT_TRUE(dialog.isVisible());
    // A dialog that has not finished also reports Rejected, whose value is 0, so the check on
    // visibility above is what tells that it is still waiting.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);

    pressReturn();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ComboBoxDialog, WithoutTheCatchTheClosingReturnAcceptsTheDialog)
{
    // With the switch off, the same single press picks the row and goes on to the OK button.
    box->catchReturnWhenDismissing = false;
    openListAt(0);

    pressReturn();

    EXPECT_EQ(box->currentText(), "main");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ComboBoxDialog, AReturnAfterTheListClosedOtherwiseAcceptsTheDialog)
{
    openListAt(0);
    // Escape closes the list without a Return, so nothing may be held back: the next Return
    // belongs to the dialog.
    QTest::keyClick(box->view(), Qt::Key_Escape);
    QApplication::processEvents();
    ASSERT_FALSE(box->isOpen());

    pressReturn();

    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ComboBoxDialog, APickThatIsNoTextKeepsTheTextAndStillNotifies)
{
    setText("zz");
    openListAt(2);

    pressReturn();

    // The row becomes current although its value gives no text; the edit field keeps zz, and the
    // one notification still goes out.
    EXPECT_EQ(box->currentIndex(), 2);
    EXPECT_EQ(box->currentText(), "zz");
    EXPECT_EQ(textChanges, 1);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ComboBoxDialog, AClickedPickIsATextChange)
{
    setText("ma");
    openListAt(0);
    // visualRect() is in viewport coordinates, which is why the click goes to the viewport. Row 0
    // is highlighted, so getting feature shows that the clicked row counts and not the highlighted
    // one.
    const QRect item = box->view()->visualRect(box->model()->index(1, 0));

    QTest::mouseClick(box->view()->viewport(), Qt::LeftButton, {}, item.center());
    QApplication::processEvents();

    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(box->currentText(), "feature");
    EXPECT_EQ(textChanges, 1);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(ComboBoxDialog, TypingCompletesFromTheListAndNotifies)
{
    setText("");

    QTest::keyClicks(box, "fea");

    EXPECT_EQ(box->currentText(), "feature");
    // The completed part is selected, so further typing replaces it. Three keys give three
    // notifications, and the list keeps its three rows, as typing adds none.
    EXPECT_EQ(box->lineEdit()->selectedText(), "ture");
    EXPECT_EQ(textChanges, 3);
    EXPECT_EQ(box->count(), 3);
}

TEST_F(ComboBoxDialog, TypingIntoAPrefilledBoxReplacesItsTextUnlessTheBoxWasClicked)
{
    QWidget* okButton = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    for (const Qt::FocusReason reason : {Qt::OtherFocusReason, Qt::ActiveWindowFocusReason, Qt::TabFocusReason}) {
        // Moves the focus away first, so that each round is a real arrival in the box. Then the
        // whole text is selected and a single x replaces main.
        okButton->setFocus();
        setText("main");
        box->setFocus(reason);
        EXPECT_EQ(box->lineEdit()->selectedText(), "main") << int(reason);
        QTest::keyClicks(box, "x");
        EXPECT_EQ(box->currentText(), "x") << int(reason);
    }

    okButton->setFocus();
    setText("main");
    box->lineEdit()->setCursorPosition(4);
    box->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(box->lineEdit()->selectedText(), "");
}

TEST_F(ComboBoxDialog, TheWindowComingBackKeepsTheSelectionTheUserLeft)
{
    setText("main");
    box->lineEdit()->setCursorPosition(2);
    // The box holds the focus here, and the pair of events plays the window losing and regaining
    // activation. The test above uses the same reason for a box that did not have the focus, where
    // the text is selected; here the cursor has to stay at 2.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(box, &out);
    QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(box, &in);
    EXPECT_EQ(box->lineEdit()->selectedText(), "");
    EXPECT_EQ(box->lineEdit()->cursorPosition(), 2);
}

TEST_F(ComboBoxDialog, AnEmptyListNeverCountsAsOpen)
{
    box->clear();
    box->showPopup();
    QApplication::processEvents();
    EXPECT_FALSE(box->isOpen());
}

struct ClosingCase {
    const char* name;
    std::function<void(QDialog& dialog, NicerComboBox& box)> close;
};

void PrintTo(const ClosingCase& c, std::ostream* stream)
{
    *stream << c.name;
}

// The base fixture is already a testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ComboBoxClosing : public ComboBoxDialog, public testing::WithParamInterface<ClosingCase> {};

TEST_P(ComboBoxClosing, EveryClosingOfTheListIsReportedOnce)
{
    int willDismiss = 0;
    center->addObserver(NSComboBoxWillDismissNotification, box, [&](const Notification&) { ++willDismiss; });
    openListAt(0);

    GetParam().close(dialog, *box);
    QApplication::processEvents();

    EXPECT_FALSE(box->view()->isVisible());
    EXPECT_FALSE(box->isOpen());
    EXPECT_EQ(willDismiss, 1);

    // And the list opens and reports as before.
    openListAt(1);
    EXPECT_TRUE(box->isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, ComboBoxClosing,
    testing::Values(
        ClosingCase{"Escape", [](QDialog&, NicerComboBox& box) { QTest::keyClick(box.view(), Qt::Key_Escape); }},
        ClosingCase{"ClickOutside",
                    [](QDialog& dialog, NicerComboBox&) {
                        // An open popup takes the application's mouse input, so the click is sent
                        // to the list, with a point 2 in from the dialog's lower right corner
                        // mapped to the list's coordinates.
                        const QPoint outside = dialog.mapToGlobal(QPoint(dialog.width() - 2, dialog.height() - 2));
                        QWidget* list = QApplication::activePopupWidget();
                        ASSERT_NE(list, nullptr);
                        QTest::mouseClick(list, Qt::LeftButton, {}, list->mapFromGlobal(outside));
                    }},
        ClosingCase{"Pick", [](QDialog&, NicerComboBox& box) { QTest::keyClick(box.view(), Qt::Key_Return); }},
        ClosingCase{"BoxHidesIt", [](QDialog&, NicerComboBox& box) { box.hidePopup(); }},
        ClosingCase{"ListWindowClosedDirectly", [](QDialog&, NicerComboBox& box) { box.view()->window()->close(); }},
        ClosingCase{"ListWindowHiddenDirectly", [](QDialog&, NicerComboBox& box) { box.view()->window()->hide(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComboBoxDialog, AFailingObserverOfTheListIsPresentedNotThrownIntoTheEventLoop)
{
    ScriptedAlertHost host;
    // Collects alerts for the length of this test; declared after the host, so it is undone before
    // the host goes.
    AlertHost::Replacement replacement(host);
    int later = 0;
    center->addObserver(NSComboBoxWillPopUpNotification, box,
                        [](const Notification&) { throw QuilvoError::failedOperation(QStringLiteral("list the branches")); });
    center->addObserver(NSComboBoxWillPopUpNotification, box, [&](const Notification&) { ++later; });

    EXPECT_NO_THROW(openListAt(0));

    ASSERT_EQ(host.shown().size(), 1);
    EXPECT_EQ(host.shown().front().alert.informativeText, QStringLiteral("Failed to list the branches."));
    EXPECT_EQ(later, 1) << "the other observers still hear of it";
}

TEST(NicerComboBox, ObservesItsListOnlyWhileInAWindow)
{
    auto center = std::make_shared<NotificationCenter>();
    QWidget window;
    auto* box = new NicerComboBox(center);
    EXPECT_EQ(center->observerCount(), 0);

    box->setParent(&window);
    EXPECT_EQ(center->observerCount(), 3);

    QWidget otherWindow;
    box->setParent(&otherWindow);
    // Moving from one window to another leaves three observers, not six, so a move must not
    // register a second set.
    EXPECT_EQ(center->observerCount(), 3);

    box->setParent(nullptr);
    EXPECT_EQ(center->observerCount(), 0);
    // Without a parent the box has no owner, so it is deleted by hand.
    delete box;
}

} // namespace
