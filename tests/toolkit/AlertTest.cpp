#include "toolkit/Alert.h"
#include "toolkit/AlertDialog.h"

#include <QAbstractButton>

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

}  // namespace
