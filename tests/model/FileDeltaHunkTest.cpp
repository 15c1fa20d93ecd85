/*
 * Checks FileDeltaHunk on lines built by hand, with no repository involved. Small helpers make
 * context, added and deleted lines, which the tests arrange into groups or pass straight to the
 * merge. Covered are the displayed text, the mapping between flat line indices and groups,
 * equality and hashing of lines, the debug descriptions, and the pairing of staged lines with the
 * unstaged ones that revert them.
 */
#include "model/FileDeltaHunk.h"
#include "model/QuilvoError.h"

#include <QSet>

#include <gtest/gtest.h>

using Line = FileDeltaHunk::Line;
using Change = Line::Change;

namespace {

Line context(const QString& text, int oldNumber, int newNumber, bool staged = false)
{
    return Line{text, oldNumber, newNumber, staged, Change::none, {}, {}};
}

Line added(const QString& text, int newNumber, bool staged)
{
    return Line{text, std::nullopt, newNumber, staged, Change::added, {}, {}};
}

Line deleted(const QString& text, int oldNumber, bool staged)
{
    return Line{text, oldNumber, std::nullopt, staged, Change::deleted, {}, {}};
}

FileDeltaHunk hunkOfGroups(std::vector<int> sizes)
{
    FileDeltaHunk hunk;
    int number = 1;
    for (int size : sizes) {
        std::vector<Line> group;
        for (int index = 0; index < size; ++index, ++number)
            group.push_back(context(QStringLiteral("line %1\n").arg(number), number, number));
        hunk.lineGroups.push_back(group);
    }
    return hunk;
}

}

TEST(FileDeltaHunkText, MarksLinesWithoutAFinalLineFeed)
{
    // The last line's own ending is dropped from the text, and a missing one is spelled out.
    // Characters that could break a line elsewhere, such as a lone carriage return or U+2028,
    // appear as escapes, so one hunk line stays one displayed line.
    struct Case {
        std::vector<QString> lines;
        QString text;
    };
    const std::vector<Case> cases{
        {{"a\n", "b\n"}, "a\nb"},
        {{"a\n", "b"}, "a\nb (⦸ no newline)"},
        {{"a\n", ""}, "a\n (⦸ no newline)"},
        {{"a\r\n", "b\r\n"}, "a\r\nb"},
        {{"a\n", "b\r\n"}, "a\nb"},
        {{"a\r\n", "b"}, "a\r\nb (⦸ no newline)"},
        {{"a\rb\n"}, "a\\rb"},
        {{"x\u2028y\n", "p\u2029q\fz\u0085\n"}, "x\\u{2028}y\np\\u{2029}q\\fz\\u{0085}"},
        {{"tail\r"}, "tail\\r (⦸ no newline)"},
        {{}, ""},
    };
    for (const Case& testCase : cases) {
        FileDeltaHunk hunk;
        std::vector<Line> group;
        int number = 1;
        for (const QString& text : testCase.lines) {
            group.push_back(context(text, number, number));
            ++number;
        }
        if (!group.empty())
            hunk.lineGroups.push_back(group);
        EXPECT_EQ(hunk.text(), testCase.text) << testCase.text.toStdString();
        // Empty text would count as one line by the sum below, while the empty case has none.
        if (!testCase.lines.empty()) {
            EXPECT_EQ(hunk.text().count(u'\n') + 1, qsizetype(testCase.lines.size()));
            // A carriage return only ever comes with its line feed.
            EXPECT_EQ(hunk.text().count(u'\r'), hunk.text().count(QStringLiteral("\r\n"))) << testCase.text.toStdString();
        }
    }
}

TEST(FileDeltaHunkIndices, MapBetweenFlatIndicesAndGroups)
{
    // The groups hold flat indices 0 to 1 and 2 to 4. Ranges include both ends, so group 1 alone
    // maps to {2, 4}.
    const FileDeltaHunk hunk = hunkOfGroups({2, 3});
    EXPECT_EQ(hunk.line(2)->text, "line 3\n");
    EXPECT_EQ(hunk.line(4)->text, "line 5\n");
    EXPECT_FALSE(hunk.line(5));
    EXPECT_FALSE(hunk.line(-1));
    EXPECT_EQ(hunk.lineIndices({1, 1}), (FileDeltaHunk::IndexRange{2, 4}));
    EXPECT_EQ(hunk.lineIndices({0, 1}), (FileDeltaHunk::IndexRange{0, 4}));
    EXPECT_EQ(hunk.lineGroupRange({1, 2}), (FileDeltaHunk::IndexRange{0, 1}));
    // A start below zero is clamped to the first line, but an end past the last line, as in {1,
    // 5}, gives no range.
    EXPECT_EQ(hunk.lineGroupRange({-3, 0}), (FileDeltaHunk::IndexRange{0, 0}));
    EXPECT_FALSE(hunk.lineGroupRange({1, 5}));
}

TEST(FileDeltaHunkIndices, BrokenGroupRangesThrowInsteadOfReadingOutOfRange)
{
    const FileDeltaHunk hunk = hunkOfGroups({2, 0, 3});
    // In turn: a start below zero, an end past the last group, a range of only the empty group,
    // which has no line to name, and a reversed range.
    for (FileDeltaHunk::IndexRange range : {FileDeltaHunk::IndexRange{-1, 0}, {0, 3}, {1, 1}, {2, 1}})
        EXPECT_THROW(hunk.lineIndices(range), QuilvoError) << range.first << "..." << range.last;
}

TEST(FileDeltaHunkLine, EqualityAndHashLookThroughTheMatchingLine)
{
    Line first = added("x\n", 3, true);
    Line second = first;
    // Two separate allocations with equal content: comparing or hashing the pointers themselves
    // would make these lines differ.
    first.matchingRevertingWorkdirLine = std::make_shared<const Line>(deleted("x\n", 3, false));
    second.matchingRevertingWorkdirLine = std::make_shared<const Line>(deleted("x\n", 3, false));
    EXPECT_EQ(first, second);
    EXPECT_EQ(qHash(first), qHash(second));

    second.matchingRevertingWorkdirLine = std::make_shared<const Line>(deleted("x\n", 4, false));
    EXPECT_NE(first, second);
    second.matchingRevertingWorkdirLine.reset();
    EXPECT_NE(first, second);

    QSet<Line> lines{first, first, second};
    EXPECT_EQ(lines.size(), 2);
}

TEST(FileDeltaHunkLine, DebugDescriptions)
{
    Line stagedAddition = added("new\n", 12, true);
    // The third column shows this projected number, 14, rather than the line's own new number, 12.
    stagedAddition.projectedWorkdirNumber = 14;
    EXPECT_EQ(stagedAddition.debugDescription(), "✓ +    ·   12   14: new\\n");

    // The hourglass takes the place of the check mark. The third column stays a dot, as the
    // matched deletion has no new number and no projected one is set.
    Line reverted = added("gone\n", 5, true);
    reverted.matchingRevertingWorkdirLine = std::make_shared<const Line>(deleted("gone\n", 5, false));
    EXPECT_EQ(reverted.debugDescription(), "⧗ +    ·    5    ·: gone\\n");

    EXPECT_EQ(context("same\n", 12345, 7).debugDescription(), "  · 12345    7    7: same\\n");

    FileDeltaHunk hunk;
    // Each line is indented by two tabs and its own line feed is escaped; a blank line separates
    // the groups.
    hunk.lineGroups = {{context("a\n", 1, 1)}, {deleted("b\n", 2, false)}};
    EXPECT_EQ(hunk.debugDescription(), "Hunk (2 line groups):\n\t\t  ·    1    1    1: a\\n\n\n\t\t  -    2    ·    ·: b\\n\n");
    hunk.lineGroups.pop_back();
    EXPECT_EQ(hunk.debugDescription(), "Hunk (1 line group):\n\t\t  ·    1    1    1: a\\n\n");
}

TEST(FileDeltaHunkMerge, RevertedBlockPairsLinesWithEqualText)
{
    // Stage deleted A, B, C after stage line 1; the working directory added X, B, C there.
    const std::vector<Line> staged{context("keep\n", 1, 1, true), deleted("A\n", 2, true), deleted("B\n", 3, true),
                                   deleted("C\n", 4, true)};
    const std::vector<Line> unstaged{context("keep\n", 1, 1), added("X\n", 2, false), added("B\n", 3, false), added("C\n", 4, false)};
    // Both lists meet at the stage: its line numbers are the new ones of the staged list and the
    // old ones of the unstaged list. The eight input lines become five, because the shared context
    // is kept once, in its unstaged form, and B and C each fold into the staged deletion, which
    // then points to the unstaged addition. A and X have no equal partner and stay separate, the
    // deletion first.
    const std::vector<Line> merged = FileDeltaHunk::mergeLines(staged, unstaged);
    ASSERT_EQ(merged.size(), 5u);
    EXPECT_EQ(merged[0], unstaged[0]);
    EXPECT_EQ(merged[1], staged[1]);
    EXPECT_EQ(merged[2], unstaged[1]);
    EXPECT_EQ(merged[3].text, "B\n");
    ASSERT_TRUE(merged[3].matchingRevertingWorkdirLine);
    EXPECT_EQ(*merged[3].matchingRevertingWorkdirLine, unstaged[2]);
    EXPECT_EQ(merged[4].text, "C\n");
    ASSERT_TRUE(merged[4].matchingRevertingWorkdirLine);
    EXPECT_EQ(*merged[4].matchingRevertingWorkdirLine, unstaged[3]);
}
