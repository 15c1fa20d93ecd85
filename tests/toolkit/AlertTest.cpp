/*
 * Checks how an alert's response numbers map to its buttons and how the dialog built from it
 * reacts to typed keys. Each test fills in an Alert as plain data, constructs an AlertDialog from
 * it, then either queries the dialog unshown or shows it and sends input events. Responses count
 * up from the first button, so with two titles 1000 and 1001 are valid. The key tests depend on
 * the application-wide focus widget, which is why they wait for the window before typing and let
 * each dialog go before opening the next.
 */
#include "toolkit/Alert.h"
#include "toolkit/AlertDialog.h"

#include "toolkit/LinkButton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QKeySequence>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>

namespace {

struct ResponseCase {
    const char* name;
    int response;
    // Title expected for the response; nullopt means that neither the alert nor the dialog may
    // come up with a button.
    std::optional<QString> button;
};

// GoogleTest finds this overload through the argument's namespace and prints the name in failure
// messages instead of the bytes of the struct.
void PrintTo(const ResponseCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class AlertButtonForResponse : public testing::TestWithParam<ResponseCase> {};

// Puts the same question to the alert and to the dialog, so that the two lookups can't drift
// apart.
TEST_P(AlertButtonForResponse, FindsTheButtonOnlyWithinTheButtonList)
{
    const ResponseCase& c = GetParam();
    Alert alert;
    alert.messageText = QStringLiteral("Delete branch “topic”?");
    alert.buttonTitles = {QStringLiteral("Delete Branch"), QStringLiteral("Cancel")};

    EXPECT_EQ(alert.buttonForResponse(c.response), c.button);

    // The dialog is never shown here, so its buttons have to exist as soon as it is constructed.
    const AlertDialog dialog(alert);
    const QAbstractButton* button = dialog.buttonForResponse(c.response);
    if (c.button) {
        // Must be an ASSERT, as the next line dereferences the pointer.
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), *c.button);
    } else {
        EXPECT_EQ(button, nullptr);
    }
}

// The values surround the two valid responses: 999 would be index -1 and 1002 index 2, one past
// the last title. INT_MIN is there because subtracting 1000 from it overflows an int, so the range
// has to be checked without relying on that difference. The names become part of the test names
// and must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Responses, AlertButtonForResponse,
    testing::Values(ResponseCase{"First", 1000, QStringLiteral("Delete Branch")},
                    ResponseCase{"Second", 1001, QStringLiteral("Cancel")},
                    ResponseCase{"PastTheLast", 1002, std::nullopt},
                    ResponseCase{"BelowTheFirst", 999, std::nullopt},
                    ResponseCase{"Zero", 0, std::nullopt},
                    ResponseCase{"Smallest", INT_MIN, std::nullopt},
                    ResponseCase{"Largest", INT_MAX, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The parameterized tests run under the prefix "Responses/", so this plain test can share their
// suite name without a clash of fixtures.
TEST(AlertButtonForResponse, AnAlertWithoutTitlesAnswersWithItsOK)
{
    const Alert alert;
    EXPECT_EQ(alert.buttonForResponse(1000), QStringLiteral("OK"));
    EXPECT_EQ(alert.buttonForResponse(1001), std::nullopt);
}

// Return answers with the first button unless the alert wants the choice made deliberately; the dialog is shown
// and Return typed, so the platform's default-button rules are what is tested.
class AlertDialogReturnKey : public testing::TestWithParam<bool> {};

TEST_P(AlertDialogReturnKey, ChoosesTheFirstButtonOnlyWhenAllowed)
{
    Alert alert;
    alert.messageText = QStringLiteral("Sparse checkout is not supported");
    alert.buttonTitles = {QStringLiteral("Open Anyway"), QStringLiteral("Cancel")};
    alert.returnChoosesFirstButton = GetParam();
    AlertDialog dialog(alert);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Without a focus widget, for instance when the window was exposed but not activated, the key
    // goes to the dialog itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Return);
    if (GetParam()) {
        // Hidden plus the first button's response shows that Return pressed that button and did
        // not merely close the dialog.
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), Alert::firstButtonResponse);
    } else {
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), Alert::firstButtonResponse);
    }
}

INSTANTIATE_TEST_SUITE_P(Alert, AlertDialogReturnKey, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "ReturnAllowed" : "ReturnTakenOff";
                         });

// ---- Keys of the program's alerts whose first button has a key of its own or throws something away ----

struct KeyedAlertCase {
    const char* name;
    Alert alert;
    /// The response Return gives as the alert opens; none when Return presses nothing.
    std::optional<int> returnResponse;
};

void PrintTo(const KeyedAlertCase& keyedCase, std::ostream* stream)
{
    *stream << keyedCase.name;
}

// Options belong to titles by position. The list may be shorter than the titles: most cases give
// options for the first button only, and the tests still ask for those of "Cancel".
Alert keyedAlert(const QString& message, const QStringList& titles, const QList<Alert::ButtonOptions>& options,
                 bool returnChoosesFirstButton = true)
{
    Alert alert;
    alert.messageText = message;
    alert.buttonTitles = titles;
    alert.buttonOptions = options;
    alert.returnChoosesFirstButton = returnChoosesFirstButton;
    return alert;
}

// The expected response follows from the options. "DiscardFiles" has its own key and is
// destructive, so Return does nothing. In "ForcePushWithReturnOnCancel" the second button claims
// Return, which gives the first response plus 1. In "RestoreWithADestructiveSecondButton" the
// first button has no options, so it keeps Return although the one beside it is destructive.
const KeyedAlertCase keyedAlertCases[] = {
    {"DiscardFiles",
     keyedAlert(QStringLiteral("Discard changes in 2 files?"), {QStringLiteral("Discard 2 Files"), QStringLiteral("Cancel")},
                {{QStringLiteral("Ctrl+D"), QStringLiteral("Discard files (Ctrl+D)"), true}}),
     std::nullopt},
    {"DiscardLineChanges",
     keyedAlert(QStringLiteral("Discard 2 changes?"), {QStringLiteral("Discard 2 Line Changes"), QStringLiteral("Cancel")},
                {{QStringLiteral("Ctrl+D"), QStringLiteral("Discard lines (Ctrl+D)"), true}}),
     std::nullopt},
    {"AbortRewrite",
     keyedAlert(QStringLiteral("Abort rewrite?"), {QStringLiteral("Abort"), QStringLiteral("Cancel")},
                {{QStringLiteral("Ctrl+A"), QStringLiteral("Abort rewrite (Ctrl+A)"), true}}),
     std::nullopt},
    {"InsertCommit",
     keyedAlert(QStringLiteral("Insert new commit?"), {QStringLiteral("Insert Commit"), QStringLiteral("Cancel")},
                {{QStringLiteral("Ctrl+I"), QStringLiteral("Insert commit (Ctrl+I)")}}),
     std::nullopt},
    {"RevertChanges",
     keyedAlert(QStringLiteral("Revert changes?"), {QStringLiteral("Revert"), QStringLiteral("Cancel")},
                {{QStringLiteral("Ctrl+R"), QStringLiteral("Revert changes (Ctrl+R)")}}),
     std::nullopt},
    {"ForcePushWithReturnOnCancel",
     keyedAlert(QStringLiteral("Couldn't push \u201Cmain\u201D."), {QStringLiteral("Force Push"), QStringLiteral("Cancel")},
                {{QStringLiteral("Ctrl+F"), QStringLiteral("Force push (Ctrl+F)")}, {QStringLiteral("Return"), QString()}},
                false),
     Alert::firstButtonResponse + 1},
    {"RestoreWithADestructiveSecondButton",
     keyedAlert(QStringLiteral("Restore saved changes in \u201Crepo\u201D?"),
                {QStringLiteral("Reset to Saved"), QStringLiteral("Discard Saved Changes"), QStringLiteral("Decide Later")},
                {{}, {QStringLiteral("Ctrl+D"), QStringLiteral("Discard changes (Ctrl+D)"), true}, {QStringLiteral("Esc"), {}, false}}),
     Alert::firstButtonResponse},
};

class AlertDialogKeyedButtons : public testing::TestWithParam<KeyedAlertCase> {
protected:
    /// The dialog shown and active, with the focus on the button at `focusIndex` when one is given.
    static std::unique_ptr<AlertDialog> shownDialog(const Alert& alert, std::optional<int> focusIndex = std::nullopt)
    {
        auto dialog = std::make_unique<AlertDialog>(alert);
        dialog->show();
        // An ASSERT can't be used in a function that returns a value, so a failed wait is recorded
        // and the test goes on. Being exposed is not enough here: keyboard focus belongs to the
        // active window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        if (focusIndex)
            dialog->buttons().at(*focusIndex)->setFocus();
        return dialog;
    }
    // Call it after the dialog is shown, since it reads the application's focus at that moment.
    // The caller doesn't own the returned widget.
    static QWidget* keyTarget(AlertDialog& dialog)
    {
        return QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
    }
    /// The response the dialog finished with, none while it is open. A button's own key clicks it only after it
    /// has been seen pressed, so the dialog is given that time.
    static std::optional<int> response(const AlertDialog& dialog)
    {
        // Processes events and returns as soon as the dialog hides, so only a key that presses
        // nothing costs the full 500 ms. The outcome is ignored because visibility is read again
        // below.
        QTest::qWaitFor([&] { return !dialog.isVisible(); }, 500);
        // result() yields a number even for an open dialog, so it counts only once the dialog is
        // hidden.
        return dialog.isVisible() ? std::nullopt : std::optional<int>(dialog.result());
    }
    // "Return" as a key doesn't count, since such a button is meant to answer to it. "Esc" does
    // count, so in the restore case Return must not press "Decide Later" even when it has the
    // focus.
    static bool hasOwnKeyOrIsDestructive(const Alert::ButtonOptions& options)
    {
        return options.destructive
            || (!options.keyEquivalent.isEmpty() && options.keyEquivalent != QLatin1String("Return"));
    }
};

TEST_P(AlertDialogKeyedButtons, ReturnNeverPressesAButtonWithAKeyOfItsOwnOrADestructiveOne)
{
    const KeyedAlertCase& keyedCase = GetParam();
    const Alert& alert = keyedCase.alert;
    {
        // The enclosing block destroys this dialog before the loop below opens others, which keeps
        // the focus widget from belonging to an earlier one.
        const std::unique_ptr<AlertDialog> dialog = shownDialog(alert);
        // Null when nothing or something other than a button has the focus; both are acceptable
        // starts.
        const auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (focused) {
            const qsizetype index = dialog->buttons().indexOf(const_cast<QAbstractButton*>(focused));
            EXPECT_FALSE(hasOwnKeyOrIsDestructive(alert.optionsForButton(index)))
                << "the focus starts on " << focused->text().toStdString();
        }
        QTest::keyClick(keyTarget(*dialog), Qt::Key_Return);
        // An empty optional on both sides means that the dialog was still open when the wait
        // ended.
        EXPECT_EQ(response(*dialog), keyedCase.returnResponse);
    }
    // Not even once the user has moved the focus onto it.
    for (int index = 0; index < alert.buttonTitles.size(); ++index) {
        if (!hasOwnKeyOrIsDestructive(alert.optionsForButton(index)))
            continue;
        const std::unique_ptr<AlertDialog> dialog = shownDialog(alert, index);
        QTest::keyClick(keyTarget(*dialog), Qt::Key_Return);
        // An empty optional differs from every int, so this holds both when the dialog stays open
        // and when another button answers.
        EXPECT_NE(response(*dialog), Alert::firstButtonResponse + index) << alert.buttonTitles[index].toStdString();
    }
}

TEST_P(AlertDialogKeyedButtons, AButtonsOwnKeyPressesIt)
{
    const Alert& alert = GetParam().alert;
    for (int index = 0; index < alert.buttonTitles.size(); ++index) {
        const QString key = alert.optionsForButton(index).keyEquivalent;
        // Leaves the buttons with a combination such as Ctrl+D. Return is covered by the test
        // above.
        if (key.isEmpty() || key == QLatin1String("Return") || key == QLatin1String("Esc"))
            continue;
        // A fresh dialog for each key, because the previous one closes when its button is pressed.
        const std::unique_ptr<AlertDialog> dialog = shownDialog(alert);
        // PortableText reads "Ctrl+D" the same way in every locale. Element 0 is the first
        // combination of the sequence, here Key_D with ControlModifier.
        const QKeyCombination combination = QKeySequence(key, QKeySequence::PortableText)[0];
        QTest::keyClick(keyTarget(*dialog), combination.key(), combination.keyboardModifiers());
        EXPECT_EQ(response(*dialog), Alert::firstButtonResponse + index) << key.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(ProgramAlerts, AlertDialogKeyedButtons, testing::ValuesIn(keyedAlertCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An "&" in a title is part of the title: shown, not taken for a mnemonic.
TEST(AlertDialog, AnAmpersandInAButtonTitleIsShownAsItIs)
{
    Alert alert;
    alert.messageText = QStringLiteral("Create branch on \u201Corigin\u201D?");
    alert.buttonTitles = {QStringLiteral("Create & Push"), QStringLiteral("Track & Force Push"), QStringLiteral("Cancel")};
    const AlertDialog dialog(alert);
    // Only the first two titles contain an "&"; "Cancel" has nothing to check.
    for (int index = 0; index < 2; ++index) {
        QAbstractButton* button = dialog.buttons().at(index);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        // The accessible name is compared because the button's raw text may hold the "&" doubled
        // to escape it, while the name gives what the user reads.
        EXPECT_EQ(accessible->text(QAccessible::Name), alert.buttonTitles.at(index));
        // mnemonic() skips a doubled "&&", whereas a single "&" would yield an Alt shortcut.
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << button->text().toStdString();
    }
}

TEST(AlertDialog, ShowsTheLinkUnderTheTextsAndOpensItsAddress)
{
    Alert alert;
    alert.messageText = QStringLiteral("No valid SSH key found");
    alert.link = Alert::Link{QStringLiteral("SSH authentication help"), QUrl(QStringLiteral("https://example.com/ssh"))};
    AlertDialog dialog(alert);
    ASSERT_TRUE(dialog.linkButton());
    EXPECT_EQ(dialog.linkButton()->text(), "SSH authentication help");
    QList<QUrl> opened;
    // Collects the addresses in a list, so the comparison below catches a missing click, a wrong
    // address and a second call alike.
    dialog.linkButton()->onOpenURL = [&opened](const QUrl& url) { opened.append(url); };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.linkButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/ssh"))});
    // An alert without a link gets no link button. The temporary dialog lives until the end of the
    // statement.
    EXPECT_EQ(AlertDialog(Alert{}).linkButton(), nullptr);
}

}  // namespace
