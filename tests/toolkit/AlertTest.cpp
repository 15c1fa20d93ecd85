#include "toolkit/Alert.h"
#include "toolkit/AlertDialog.h"

#include "toolkit/LinkButton.h"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>

namespace {

struct ResponseCase {
    const char* name;
    int response;
    std::optional<QString> button;
};

void PrintTo(const ResponseCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class AlertButtonForResponse : public testing::TestWithParam<ResponseCase> {};

TEST_P(AlertButtonForResponse, FindsTheButtonOnlyWithinTheButtonList)
{
    const ResponseCase& c = GetParam();
    Alert alert;
    alert.messageText = QStringLiteral("Delete branch “topic”?");
    alert.buttonTitles = {QStringLiteral("Delete Branch"), QStringLiteral("Cancel")};

    EXPECT_EQ(alert.buttonForResponse(c.response), c.button);

    const AlertDialog dialog(alert);
    const QAbstractButton* button = dialog.buttonForResponse(c.response);
    if (c.button) {
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), *c.button);
    } else {
        EXPECT_EQ(button, nullptr);
    }
}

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
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Return);
    if (GetParam()) {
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

TEST(AlertDialog, ShowsTheLinkUnderTheTextsAndOpensItsAddress)
{
    Alert alert;
    alert.messageText = QStringLiteral("No valid SSH key found");
    alert.link = Alert::Link{QStringLiteral("SSH authentication help"), QUrl(QStringLiteral("https://example.com/ssh"))};
    AlertDialog dialog(alert);
    ASSERT_TRUE(dialog.linkButton());
    EXPECT_EQ(dialog.linkButton()->text(), "SSH authentication help");
    QList<QUrl> opened;
    dialog.linkButton()->onOpenURL = [&opened](const QUrl& url) { opened.append(url); };
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.linkButton(), Qt::LeftButton);
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://example.com/ssh"))});
    EXPECT_EQ(AlertDialog(Alert{}).linkButton(), nullptr);
}

}  // namespace
