/*
 * Checks two number formatters against fixed tables: one rounds to a power of ten and keeps the
 * sign, the other cuts off the fraction. Both stop at the edges of the signed 64-bit range for
 * huge and infinite values. They differ on NaN, which the first prints as nan and the second as 0.
 */
#include "usage/Ballpark.h"
#include "tests/support/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct BallparkCase {
    double value;
    const char* text;
};

void PrintTo(const BallparkCase& row, std::ostream* out)
{
    *out << row.value << " -> " << row.text;
}

class BallparkTest : public testing::TestWithParam<BallparkCase> {};

// On a log scale the border between two powers lies at 10^(n + 0.5), not halfway. It is about
// 3.1623 between 1 and 10, so 4 gives 10, and about 31.62 between 10 and 100, so 31 and 32 part
// ways.
TEST_P(BallparkTest, RoundsToTheNearestPowerOfTenOnALogScale)
{
    EXPECT_EQ(ballparkDescription(GetParam().value), QString::fromLatin1(GetParam().text));
}

constexpr double infinity = std::numeric_limits<double>::infinity();

// Zero has no logarithm and needs its own answer, without a sign for -0.0. The last two rows reach
// the subnormal range: log10 of 5e-324 is about -323.3, which rounds to -323.
INSTANTIATE_TEST_SUITE_P(
    UsageBallpark, BallparkTest,
    testing::Values(BallparkCase{0, "0"}, BallparkCase{-0.0, "0"}, BallparkCase{1, "1"}, BallparkCase{2, "1"},
                    BallparkCase{3, "1"}, BallparkCase{4, "10"}, BallparkCase{31, "10"}, BallparkCase{32, "100"},
                    BallparkCase{316, "100"}, BallparkCase{317, "1000"}, BallparkCase{1234, "1000"},
                    BallparkCase{-5, "-10"}, BallparkCase{0.5, "1"}, BallparkCase{0.2, "0.1"},
                    BallparkCase{0.31, "0.1"}, BallparkCase{0.03, "0.01"}, BallparkCase{0.00001, "1e-05"},
                    BallparkCase{0.0001, "0.0001"}, BallparkCase{-0.002, "-0.001"},
                    BallparkCase{3.1622, "1"}, BallparkCase{3.1624, "10"},
                    // Powers past the 64-bit range end at its edges instead of overflowing.
                    BallparkCase{1e18, "1000000000000000000"}, BallparkCase{1e19, "9223372036854775807"},
                    BallparkCase{-1e300, "-9223372036854775808"}, BallparkCase{infinity, "9223372036854775807"},
                    BallparkCase{-infinity, "-9223372036854775808"},
                    BallparkCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                    BallparkCase{5e-324, "1e-323"}, BallparkCase{1e-320, "1e-320"}));

// Toward zero means -1.9 becomes -1, where rounding down would give -2. Converting NaN or an
// out-of-range double to an integer is undefined in C++, so those inputs must be handled before
// the cast.
TEST(TruncatedIntegerTest, TruncatesTowardZeroWithinThe64BitRange)
{
    EXPECT_EQ(truncatedIntegerDescription(123.4), "123");
    EXPECT_EQ(truncatedIntegerDescription(0.9), "0");
    EXPECT_EQ(truncatedIntegerDescription(-1.9), "-1");
    EXPECT_EQ(truncatedIntegerDescription(1e30), "9223372036854775807");
    EXPECT_EQ(truncatedIntegerDescription(-infinity), "-9223372036854775808");
    EXPECT_EQ(truncatedIntegerDescription(std::numeric_limits<double>::quiet_NaN()), "0");
}

} // namespace
