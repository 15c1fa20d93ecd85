/*
 * Checks string helpers that count, cut and step by what a reader sees as one character, not by
 * UTF-16 units. Cutting removes punctuation and whitespace left at the end before it adds an
 * ellipsis, and text that fits is returned unchanged. Stepping takes and returns positions in
 * UTF-16 units but moves by whole characters, and gives no value once it would leave the text. The
 * sample strings hold accents, surrogate pairs and joined emoji, for which the two ways of
 * counting differ.
 */
#include "toolkit/StringExtensions.h"

#include <gtest/gtest.h>

namespace {

struct TruncationCase {
    const char* name;
    QString text;
    // Counted in visible characters and without the ellipsis: `abcde!` cut to 5 gives `abcde…`,
    // which is six characters long.
    qsizetype length;
    QString expected;
};

void PrintTo(const TruncationCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class Truncation : public testing::TestWithParam<TruncationCase> { };

TEST_P(Truncation, KeepsWholeCharactersAndTrimsTheCut)
{
    EXPECT_EQ(truncated(GetParam().text, GetParam().length), GetParam().expected);
}

const QString e = QString::fromUtf8("e\u0301");  // e and a combining acute accent: one character
const QString grin = QString::fromUtf8("\U0001F600");  // outside the basic plane: two UTF-16 units
// Three emoji of two units each and two joiners make eight UTF-16 units.
const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one character
// Stored as a surrogate pair, so a trim that looked at single units would not recognise it as
// punctuation.
const QString aegeanSeparator = QString::fromUtf8("\U00010100");  // punctuation outside the basic plane
const QString ellipsis = QString::fromUtf8("\u2026");

// `abc, def` cut to 5 leaves `abc, `, and both the space and the comma go. `a.b, cdefg` cut to 4
// loses only its last comma, as the inner full stop is not at the cut. A comma with a combining
// mark is no longer plain punctuation and stays. `...abc` cut to 2 has nothing left but the
// ellipsis, while an empty text fits length 0 and gets none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Truncation,
    testing::Values(
        TruncationCase{"CommaAndSpaceAtTheCut", "abc, def", 5, "abc" + ellipsis},
        TruncationCase{"ExactlyTheLength", "abcde", 5, "abcde"},
        TruncationCase{"ExclamationPastTheCut", "abcde!", 5, "abcde" + ellipsis},
        TruncationCase{"PunctuationInsideStays", "a.b, cdefg", 4, "a.b" + ellipsis},
        TruncationCase{"CombiningMarksFitByCharacters", e + e + e, 3, e + e + e},
        TruncationCase{"CombiningMarksCutByCharacters", e + e + e + e, 2, e + e + ellipsis},
        TruncationCase{"CommaWithACombiningMarkIsKept", "ab," + QString(QChar(0x0301)) + "cd", 3,
                       "ab," + QString(QChar(0x0301)) + ellipsis},
        TruncationCase{"OutsideTheBasicPlaneFits", grin + grin + grin, 3, grin + grin + grin},
        TruncationCase{"OutsideTheBasicPlaneCut", grin + grin + " " + grin, 3, grin + grin + ellipsis},
        TruncationCase{"JoinedEmojiIsOneCharacter", family + "xyz", 1, family + ellipsis},
        TruncationCase{"PunctuationOutsideTheBasicPlaneTrimmed", "abc" + aegeanSeparator + "de", 4, "abc" + ellipsis},
        TruncationCase{"WhitespaceAndLineBreaksTrimmed", "ab \n\t.xyz", 6, "ab" + ellipsis},
        TruncationCase{"OnlyPunctuationLeft", "...abc", 2, ellipsis},
        TruncationCase{"ZeroLength", "abc", 0, ellipsis},
        TruncationCase{"Empty", "", 0, ""}),
    [](const testing::TestParamInfo<TruncationCase>& info) { return std::string(info.param.name); });

TEST(CharacterCountTest, CountsWhatAPersonSees)
{
    EXPECT_EQ(characterCount(u""), 0);
    EXPECT_EQ(characterCount(e + "x"), 2);
    // Two units and eight units, yet two characters.
    EXPECT_EQ(characterCount(grin + family), 2);
    // Unicode treats a carriage return followed by a line feed as one unit of text.
    EXPECT_EQ(characterCount(u"\r\n"), 1);
}

struct IndexCase {
    const char* name;
    QString text;
    // A position in UTF-16 units, whereas `offset` counts characters and goes backwards when
    // negative.
    qsizetype index;
    qsizetype offset;
    // Lets a step land just behind the last character; going further gives no value either way.
    bool allowingEndIndex;
    std::optional<qsizetype> expected;
};

void PrintTo(const IndexCase& testCase, std::ostream* stream)
{
    *stream << testCase.name;
}

class BoundedIndex : public testing::TestWithParam<IndexCase> { };

TEST_P(BoundedIndex, MovesByCharactersWithinTheBounds)
{
    const IndexCase& testCase = GetParam();
    EXPECT_EQ(boundedIndex(testCase.text, testCase.index, testCase.offset, testCase.allowingEndIndex), testCase.expected);
}

// "a", "é" (two units) and an emoji (two units): characters start at 0, 1 and 3; the end is 5.
const QString mixed = "a" + e + grin;

// One step from 1 lands on 3, because the accent takes a unit of its own. A zero offset returns
// the index itself, even at the end with the end not allowed: 5 stays 5. Four steps back from 5
// fail, as there are only three characters to cross. In an empty text the start is already the
// end, so a step forward fails even when the end is allowed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoundedIndex,
    testing::Values(IndexCase{"ForwardOne", mixed, 0, 1, false, 1},
                    IndexCase{"ForwardOverACombiningMark", mixed, 1, 1, false, 3},
                    IndexCase{"ForwardOntoTheLastCharacter", mixed, 0, 2, false, 3},
                    IndexCase{"ForwardPastTheLastCharacter", mixed, 0, 3, false, std::nullopt},
                    IndexCase{"ForwardOntoTheEndWhenAllowed", mixed, 0, 3, true, 5},
                    IndexCase{"OneFromTheLastCharacter", mixed, 3, 1, false, std::nullopt},
                    IndexCase{"OneFromTheLastCharacterAllowed", mixed, 3, 1, true, 5},
                    IndexCase{"PastTheEndEvenWhenAllowed", mixed, 5, 1, true, std::nullopt},
                    IndexCase{"ZeroFromTheEnd", mixed, 5, 0, false, 5},
                    IndexCase{"BackOverTheEmoji", mixed, 5, -1, false, 3},
                    IndexCase{"BackToTheStart", mixed, 5, -3, false, 0},
                    IndexCase{"BackPastTheStart", mixed, 5, -4, true, std::nullopt},
                    IndexCase{"EmptyForward", "", 0, 1, false, std::nullopt},
                    IndexCase{"EmptyForwardAllowed", "", 0, 1, true, std::nullopt},
                    IndexCase{"EmptyZero", "", 0, 0, false, 0}),
    [](const testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

} // namespace
