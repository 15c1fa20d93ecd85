#include "hunkview/IntraLineChanges.h"
#include "tests/hunkview/HunkTestSupport.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace {

struct PairCase {
    const char* name;
    QString deleted;
    QString added;
    TextRanges expectedDeleted;
    TextRanges expectedAdded;
};

void PrintTo(const PairCase& pairCase, std::ostream* os) { *os << pairCase.name; }

class ChangedTokenRangesTest : public testing::TestWithParam<PairCase> { };

TEST_P(ChangedTokenRangesTest, MarksWholeTokensThatChanged)
{
    const auto& pairCase = GetParam();
    const ChangedTokenRanges ranges = changedTokenRanges(pairCase.deleted, pairCase.added);
    EXPECT_EQ(ranges.deleted, pairCase.expectedDeleted);
    EXPECT_EQ(ranges.added, pairCase.expectedAdded);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ChangedTokenRangesTest,
    testing::Values(
        PairCase {"OneDigit", "let x = 1\n", "let x = 2\n", {{8, 1}}, {{8, 1}}},
        PairCase {"AppendedArgument", "foo(a, b)\n", "foo(a, b, c)\n", {{8, 0}}, {{8, 3}}},
        PairCase {"WholeWords", "call(alpha, beta)\n", "call(alpha, gamma)\n", {{12, 4}}, {{12, 5}}},
        PairCase {"DottedNumber", "version 1.2.3\n", "version 1.2.4\n", {{8, 5}}, {{8, 5}}},
        PairCase {"LongerWord", "foo\n", "foobar\n", {{0, 3}}, {{0, 6}}},
        PairCase {"AppendedWord", "foo\n", "foo bar\n", {{3, 0}}, {{3, 4}}},
        PairCase {"EmptyLine", "\n", "x\n", {{0, 0}}, {{0, 1}}},
        // 24 letters and a last one: too long to anchor, so the comparison splits it.
        PairCase {"LongTokenSplits", "aaaaaaaaaaaaaaaaaaaaaaaaX\n", "aaaaaaaaaaaaaaaaaaaaaaaaY\n", {{24, 1}}, {{24, 1}}},
        PairCase {"ShortTokenWhole", "aaaaaaaaaaaaaaaaaaaaaX\n", "aaaaaaaaaaaaaaaaaaaaaY\n", {{0, 22}}, {{0, 22}}},
        // An e with a combining acute accent is one character: it is never split from its mark.
        PairCase {"CombiningMark", QStringLiteral("x = cafe\u0301\n"), "x = cafe\n", {{4, 5}}, {{4, 4}}},
        // A thumb with a skin tone is one character of four UTF-16 units.
        PairCase {"EmojiWithModifier", QStringLiteral("👍🏽 ok\n"), QStringLiteral("👎 ok\n"), {{0, 4}}, {{0, 2}}},
        PairCase {"Identical", "same\n", "same\n", {}, {}},
        // Carets in the text are characters like any other: no range leaves its line, none misses the change.
        PairCase {"CaretAfterLetter", "a^", "b", {{0, 2}}, {{0, 1}}},
        PairCase {"CaretAgainstEmpty", "^", "", {{0, 1}}, {{0, 0}}},
        PairCase {"CaretVersionConstraint", "\"dep\": \"^1.2\"\n", "\"dep\": \"^1.3\"\n", {{9, 3}}, {{9, 3}}},
        // A combining mark at the start of a line is a character of its own, never joined to anything before it.
        PairCase {"LeadingCombiningMark", QStringLiteral("\u0301x"), "x", {{0, 1}}, {{0, 0}}}),
    CaseName());

// Every range lies within its own text and starts and ends between characters.
TEST_P(ChangedTokenRangesTest, RangesLieWithinTheirLineOnCharacterBoundaries)
{
    const auto& pairCase = GetParam();
    const ChangedTokenRanges ranges = changedTokenRanges(pairCase.deleted, pairCase.added);
    for (const auto& [text, side] : {std::pair {pairCase.deleted, ranges.deleted}, std::pair {pairCase.added, ranges.added}}) {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        const auto isBoundary = [&](int position) {
            finder.setPosition(position);
            return position == 0 || position == text.size() || finder.isAtBoundary();
        };
        for (const TextRange& range : side) {
            EXPECT_GE(range.location, 0) << range;
            EXPECT_LE(range.end(), text.size()) << range;
            EXPECT_TRUE(isBoundary(range.location)) << range;
            EXPECT_TRUE(isBoundary(range.end())) << range;
        }
    }
}

TEST(ChangedTokenRanges, LongRunOfDigitsFollowedByALetterFinishes)
{
    const QString digits(5000, u'1');
    const ChangedTokenRanges ranges = changedTokenRanges(digits + "a\n", digits + "b\n");
    EXPECT_EQ(ranges.deleted, TextRanges({{5000, 1}}));
    EXPECT_EQ(ranges.added, TextRanges({{5000, 1}}));
}

TEST(ChangedFraction, CountsCharactersOfTheTrimmedText)
{
    EXPECT_DOUBLE_EQ(changedFraction({{0, 3}}, "foo\n"), 1.0);
    EXPECT_DOUBLE_EQ(changedFraction({{3, 4}}, "foo bar\n"), 4.0 / 7.0);
    // The emoji counts as one character of four.
    EXPECT_DOUBLE_EQ(changedFraction({{0, 4}}, QStringLiteral("👍🏽 ok\n")), 0.25);
    // White space around the text does not count, nor do ranges outside the text.
    EXPECT_DOUBLE_EQ(changedFraction({{0, 3}, {40, 2}, {-1, 1}}, "  ab  \n"), 0.5);
    // Half of a surrogate pair cannot be a range of the text.
    EXPECT_DOUBLE_EQ(changedFraction({{1, 3}}, QStringLiteral("👍🏽 ok\n")), 0.0);
}

TEST(ChangedFraction, WhitespaceOnlyLineIsZero)
{
    EXPECT_DOUBLE_EQ(changedFraction({{0, 4}}, "    \n"), 0.0);
    EXPECT_DOUBLE_EQ(changedFraction({{0, 0}}, "\n"), 0.0);
}

// The hunk's text puts line k at the sum of the lengths before it.
IntraLineChanges::TextOffset offsetsOf(const FileDeltaHunk& hunk)
{
    return [hunk](int lineIndex) -> std::optional<int> {
        int offset = 0;
        for (int index = 0; index < lineIndex; ++index) {
            const auto line = hunk.line(index);
            if (!line)
                return std::nullopt;
            offset += int(line->text.size());
        }
        return offset;
    };
}

IntraLineChanges::LineRanges groupRanges(const FileDeltaHunk& hunk, int group)
{
    return IntraLineChanges::changedRangesOfLineGroup(IndexedHunk(hunk), group, offsetsOf(hunk));
}

TEST(IntraLineChangesGroup, RangesAreShiftedToTheLinesInTheText)
{
    const FileDeltaHunk hunk {{{contextLine("int a;\n", 1, 1)},
                               {deletedLine("let x = 1\n", 2), addedLine("let x = 2\n", 2)}}};
    // Line 1 starts after "int a;\n" (7 units), line 2 after "let x = 1\n" (10 more).
    EXPECT_EQ(groupRanges(hunk, 1), (IntraLineChanges::LineRanges {{1, {{15, 1}}}, {2, {{25, 1}}}}));
    EXPECT_TRUE(groupRanges(hunk, 0).empty());
    EXPECT_TRUE(groupRanges(hunk, 7).empty());
}

TEST(IntraLineChangesGroup, LinesThatDifferTooMuchSuppressTheGroup)
{
    // foo against foobar: each side's changed fraction is 1.
    EXPECT_TRUE(groupRanges(FileDeltaHunk {{{deletedLine("foo\n", 1), addedLine("foobar\n", 1)}}}, 0).empty());
    // The added 'x' against an empty line is all changed.
    EXPECT_TRUE(groupRanges(FileDeltaHunk {{{deletedLine("\n", 1), addedLine("x\n", 1)}}}, 0).empty());
    // A pair that shares almost nothing takes the well-matched pair's highlighting with it.
    const FileDeltaHunk mixed {{{deletedLine("let x = 1\n", 1), deletedLine("alpha\n", 2), addedLine("let x = 2\n", 1),
                                 addedLine("omega\n", 2)}}};
    EXPECT_TRUE(groupRanges(mixed, 0).empty());
}

TEST(IntraLineChangesGroup, WhitespaceOnlyLinesNeverSuppress)
{
    const FileDeltaHunk hunk {{{deletedLine("    \n", 1), addedLine("\t\n", 1)}}};
    const auto ranges = groupRanges(hunk, 0);
    EXPECT_EQ(ranges.size(), 2u);
}

TEST(IntraLineChangesGroup, PairsLinesInOrderAndNeedsAsManyAddedAsDeleted)
{
    const FileDeltaHunk fewerAdded {{{deletedLine("a = 1\n", 1), deletedLine("b = 1\n", 2), deletedLine("c = 1\n", 3),
                                      addedLine("a = 2\n", 1), addedLine("b = 2\n", 2)}}};
    EXPECT_TRUE(groupRanges(fewerAdded, 0).empty());

    const FileDeltaHunk moreAdded {{{deletedLine("a = 1\n", 1), deletedLine("b = 1\n", 2), addedLine("a = 2\n", 1),
                                     addedLine("b = 2\n", 2), addedLine("c = 2\n", 3)}}};
    const auto ranges = groupRanges(moreAdded, 0);
    EXPECT_EQ(ranges.size(), 4u);
    EXPECT_FALSE(ranges.contains(4));
    EXPECT_EQ(ranges.at(2), TextRanges({{16, 1}}));

    const FileDeltaHunk onlyAdded {{{addedLine("a = 2\n", 1)}}};
    EXPECT_TRUE(groupRanges(onlyAdded, 0).empty());
}

TEST(IntraLineChangesGroup, LongLinesAndLongRunsAreNotCompared)
{
    const QString digits(600, u'1');
    const FileDeltaHunk longLines {{{deletedLine(digits + "a\n", 1), addedLine(digits + "b\n", 1),
                                     deletedLine("x = 1\n", 2), addedLine("x = 2\n", 2)}}};
    // The too-long pair is skipped; the group ends at the first deleted line after the added run.
    EXPECT_TRUE(groupRanges(longLines, 0).empty());

    std::vector<Line> lines;
    for (int index = 0; index < 100; ++index)
        lines.push_back(deletedLine(QStringLiteral("v = %1\n").arg(index), index + 1));
    for (int index = 0; index < 100; ++index)
        lines.push_back(addedLine(QStringLiteral("v = %1\n").arg(index + 1), index + 1));
    EXPECT_TRUE(groupRanges(FileDeltaHunk {{lines}}, 0).empty());
    lines.pop_back();
    lines.erase(lines.begin());
    EXPECT_FALSE(groupRanges(FileDeltaHunk {{lines}}, 0).empty());
}

TEST(IntraLineChangesGroup, PathologicalLineIsHighlighted)
{
    const QString digits(400, u'7');
    const FileDeltaHunk hunk {{{deletedLine("x = " + digits + "a\n", 1), addedLine("x = " + digits + "b\n", 1)}}};
    const auto ranges = groupRanges(hunk, 0);
    // One token of 401 characters is no anchor, so only its last letter differs.
    EXPECT_EQ(ranges.at(0), TextRanges({{404, 1}}));
}

// Lines of one repeated character against runs that hold it: every position matches everywhere.
FileDeltaHunk repeatedCharacterGroup(int pairCount)
{
    std::vector<Line> lines;
    for (int index = 0; index < pairCount; ++index)
        lines.push_back(deletedLine(QString(480, u'p') + "\n", index + 1));
    for (int index = 0; index < pairCount; ++index)
        lines.push_back(addedLine(QStringLiteral("pppc").repeated(120) + "\n", index + 1));
    return FileDeltaHunk {{lines}};
}

TEST(IntraLineChangesGroup, GroupPastTheComparisonBudgetShowsWholeLinesOnly)
{
    EXPECT_TRUE(groupRanges(repeatedCharacterGroup(10), 0).empty());
    // An ordinary group of as many lines stays well within it.
    std::vector<Line> lines;
    for (int index = 0; index < 99; ++index)
        lines.push_back(deletedLine(QStringLiteral("    total += weight(%1) * 2 + offset(%1, 'left')\n").arg(index), index + 1));
    for (int index = 0; index < 99; ++index)
        lines.push_back(addedLine(QStringLiteral("    total += weight(%1) * 3 + offset(%1, 'left')\n").arg(index), index + 1));
    EXPECT_EQ(groupRanges(FileDeltaHunk {{lines}}, 0).size(), 198u);
}

TEST(IntraLineChangesCache, ComparesEachGroupOncePerHunk)
{
    const IndexedHunk hunk(FileDeltaHunk {{{contextLine("int a;\n", 1, 1)},
                                            {deletedLine("let x = 1\n", 2), addedLine("let x = 2\n", 2)}}});
    IntraLineChanges changes;
    const auto offsets = offsetsOf(hunk.hunk());
    EXPECT_EQ(changes.changedRanges(&hunk, 1, offsets), TextRanges({{15, 1}}));
    EXPECT_EQ(changes.changedRanges(&hunk, 2, offsets), TextRanges({{25, 1}}));
    EXPECT_EQ(changes.changedRanges(&hunk, 1, offsets), TextRanges({{15, 1}}));
    EXPECT_EQ(changes.comparedGroupCount(), 1);
    EXPECT_TRUE(changes.changedRanges(&hunk, 0, offsets).empty());
    EXPECT_EQ(changes.comparedGroupCount(), 2);
    EXPECT_TRUE(changes.changedRanges(&hunk, 9, offsets).empty());
    EXPECT_TRUE(changes.changedRanges(nullptr, 1, offsets).empty());
    changes.clear();
    changes.changedRanges(&hunk, 2, offsets);
    EXPECT_EQ(changes.comparedGroupCount(), 3);
}

}
