/*
 * Checks how a build number text becomes an integer and what the updater is told about telemetry
 * and channels. The parsing cases run from a table through one parameterised test; the updater
 * answers are compared directly with fixed values.
 */
#include "app/BuildInfo.h"
#include "app/UpdaterAnswers.h"

#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct ParseCase {
    const char* name;
    std::optional<QString> text;
    // `nullopt` means the text is refused, which differs from a valid 0.
    std::optional<qint64> expected;
};

void PrintTo(const ParseCase& testCase, std::ostream* out)
{
    *out << testCase.name;
}

class BuildNumberParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(BuildNumberParseTest, AcceptsOnlyWholeDecimalIntegers)
{
    EXPECT_EQ(parseBuildNumber(GetParam().text), GetParam().expected);
}

// The two ends of the range must parse; one step beyond either end must give `nullopt`, not the
// nearest limit.
constexpr qint64 largest = std::numeric_limits<qint64>::max();
constexpr qint64 smallest = std::numeric_limits<qint64>::min();

// The whole text has to be an optional single sign and ASCII digits: " 42" and "42\n" are refused,
// not trimmed, and digits of another script do not count.
INSTANTIATE_TEST_SUITE_P(
    Texts, BuildNumberParseTest,
    testing::Values(ParseCase{"Plain", "42", 42}, ParseCase{"Plus", "+42", 42}, ParseCase{"Minus", "-7", -7},
                    ParseCase{"Zero", "0", 0}, ParseCase{"Decimal", "1.2", std::nullopt},
                    ParseCase{"TrailingLetter", "12a", std::nullopt}, ParseCase{"Empty", "", std::nullopt},
                    ParseCase{"Missing", std::nullopt, std::nullopt}, ParseCase{"LeadingSpace", " 42", std::nullopt},
                    ParseCase{"TrailingNewline", "42\n", std::nullopt}, ParseCase{"SignOnly", "+", std::nullopt},
                    ParseCase{"TwoSigns", "+-1", std::nullopt}, ParseCase{"Largest", "9223372036854775807", largest},
                    ParseCase{"Smallest", "-9223372036854775808", smallest},
                    ParseCase{"AboveRange", "9223372036854775808", std::nullopt},
                    ParseCase{"BelowRange", "-9223372036854775809", std::nullopt},
                    ParseCase{"ArabicIndicDigits", QString::fromUtf8("\u0664\u0662"), std::nullopt}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(UpdaterAnswersTest, TelemetryParameterOnlyWithTheSystemProfile)
{
    EXPECT_TRUE(feedParametersForUpdater(false).isEmpty());
    const auto parameters = feedParametersForUpdater(true);
    // Stops the test before `parameters[0]` is read from an empty list.
    ASSERT_EQ(parameters.size(), 1);
    EXPECT_EQ(parameters[0].value("key"), "telemetry");
    EXPECT_EQ(parameters[0].value("value"), "true");
    EXPECT_EQ(parameters[0].value("displayKey"), "Telemetry events");
    EXPECT_EQ(parameters[0].value("displayValue"), "Feature usage statistics");
    EXPECT_EQ(allowedChannelsForUpdater(), QSet<QString>{"release"});
}

} // namespace
