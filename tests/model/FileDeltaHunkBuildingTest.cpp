/*
 * Checks how FileDeltaHunk turns a file's HEAD, stage and working-directory versions into merged
 * hunks, and how it tells that a change is too large to build. ThreeVersions commits the three
 * texts to a temporary repository and diffs them pairwise into a staged and an unstaged delta,
 * either of which may be absent. The parameterized tests feed these deltas to FileDeltaHunk and
 * compare the outcome with a table. Each table runs twice, once with the deltas and once with the
 * sides taken from them and a second repository handle, and both ways must agree.
 */
#include "model/FileDeltaHunk.h"

#include "gitkit/GCCommit.h"
#include "gitkit/GCDiff.h"
#include "gitkit/GCIndex.h"
#include "gitkit/GCRepository.h"
#include "tests/support/TemporaryRepository.h"

#include <gtest/gtest.h>

namespace {

using Groups = std::vector<std::vector<QString>>;

// One row of the hunk table. The three texts are bytes, not strings, because some rows need a NUL
// or invalid UTF-8 in them.
struct HunkCase {
    const char* name;
    QByteArray headText;
    QByteArray stageText;
    QByteArray workdirText;
    int diffContextLines;
    int contextLines;
    // Each hunk as its groups of line debug descriptions; nothing when the file gets no hunks at all.
    std::optional<std::vector<Groups>> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HunkCase. Without it a failure would dump the raw parameter, which for the large-file row is
// over half a megabyte per side.
void PrintTo(const HunkCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

// The file's three versions as commits, so that every side's blob is in the object database, as the
// working-directory snapshot keeps them.
struct ThreeVersions {
    // Declared first so that it is destroyed last: the repository and the deltas below come from
    // the directory it provides.
    TemporaryRepository fixture;
    std::optional<GCRepository> repository;
    // HEAD to stage; empty when both texts are equal.
    std::optional<GCDiffDelta> staged;
    // Stage to working directory; empty when both texts are equal.
    std::optional<GCDiffDelta> unstaged;

    ThreeVersions(const HunkCase& testCase)
    {
        const QString head = fixture.commitFiles("HEAD", {{"file.txt", testCase.headText}});
        const QString stage = fixture.commitFiles("stage", {{"file.txt", testCase.stageText}});
        const QString workdir = fixture.commitFiles("workdir", {{"file.txt", testCase.workdirText}});
        repository = GCRepository::open(fixture.path());
        // In-memory indexes play the parts of HEAD, stage and working directory, so the diffs
        // depend neither on the real index nor on files on disk.
        const GCIndex headIndex = repository->createInMemoryIndexForCommit(repository->findCommitWithSHA1(head));
        const GCIndex stageIndex = repository->createInMemoryIndexForCommit(repository->findCommitWithSHA1(stage));
        const GCIndex workdirIndex = repository->createInMemoryIndexForCommit(repository->findCommitWithSHA1(workdir));
        // The new side comes first and the old side second. Swapping them would turn additions
        // into deletions. The stage is the new side here and the old side in the next diff, which
        // is what lets the two deltas be merged by stage line.
        staged = onlyDelta(repository->diffIndex(stageIndex, headIndex, std::nullopt, 0, 0, testCase.diffContextLines));
        unstaged = onlyDelta(repository->diffIndex(workdirIndex, stageIndex, std::nullopt, 0, 0, testCase.diffContextLines));
    }

    static std::optional<GCDiffDelta> onlyDelta(const GCDiff& diff)
    {
        // Equal texts give a diff without deltas, and asking that for index 0 would be out of
        // range. Otherwise the single file.txt makes index 0 the whole diff.
        if (diff.deltaCount() == 0)
            return std::nullopt;
        return diff.deltaAtIndex(0);
    }
};

// Reduces hunks to nested strings, so that a failed comparison prints readable lines. Empty groups
// are kept, because the row without context expects an empty group on both sides of its change.
std::vector<Groups> describe(const std::vector<FileDeltaHunk>& hunks)
{
    std::vector<Groups> result;
    for (const FileDeltaHunk& hunk : hunks) {
        Groups groups;
        for (const auto& group : hunk.lineGroups) {
            std::vector<QString> lines;
            for (const auto& line : group)
                lines.push_back(line.debugDescription());
            groups.push_back(lines);
        }
        result.push_back(groups);
    }
    return result;
}

// A count of 3 gives "l1\nl2\nl3\n". Callers that replace a line include its line feed in the
// pattern: "l1" alone would also match the start of "l10".
QByteArray numberedLines(int count, const char* prefix = "l")
{
    QByteArray text;
    for (int number = 1; number <= count; ++number)
        text += prefix + QByteArray::number(number) + '\n';
    return text;
}

QByteArray largeFile(const QByteArray& lastLine)
{
    QByteArray text;
    for (int number = 1; number < 50'000; ++number)
        text += QByteArray("line ") + QByteArray::number(number).rightJustified(5, '0') + '\n';
    return text + lastLine;
}

// Spelled out: a literal's UTF-8 decoding must not be what decides whether the mark is there.
const QString byteOrderMark(QChar(0xFEFF));

// Carries no state. It only ties the hunk table to both parameterized tests, so a new row is run
// through the deltas and through their sides alike.
class FileDeltaHunkBuilding : public testing::TestWithParam<HunkCase> {};

}

TEST_P(FileDeltaHunkBuilding, MergesStagedAndUnstagedLines)
{
    const HunkCase& testCase = GetParam();
    ThreeVersions versions(testCase);
    // The last argument asks for the extra line that stands for the end of the file. It is a
    // request only: several rows pass true and still expect no such line.
    const auto hunks = FileDeltaHunk::hunks(versions.staged, versions.unstaged, *versions.repository, testCase.contextLines, true);
    // No value and an empty list are different answers, so presence is compared first. It has to
    // be an assertion, as the code below dereferences the expected value.
    ASSERT_EQ(hunks.has_value(), testCase.expected.has_value());
    if (hunks) {
        EXPECT_EQ(describe(*hunks), *testCase.expected);
    }
}

TEST(FileDeltaHunkBuildingEnd, OnlyTheHunkThatReachesTheFileEndIsMarkedForItsEndOfFileLine)
{
    const QByteArray changed = QByteArray(numberedLines(12)).replace("l2\n", "L2\n").replace("l11\n", "L11\n");
    // Name and expected hunks are unused here, since this test reads only the deltas and the
    // repository.
    ThreeVersions versions(HunkCase {"", numberedLines(12), numberedLines(12), changed, 3, 3, std::nullopt});
    const auto hunks = FileDeltaHunk::hunks(versions.staged, versions.unstaged, *versions.repository, 3, true);
    ASSERT_TRUE(hunks);
    ASSERT_EQ(hunks->size(), 2u);
    EXPECT_FALSE(hunks->front().endsWithEndOfFileLine);
    EXPECT_TRUE(hunks->back().endsWithEndOfFileLine);
    // The end-of-file line is an ordinary last line whose text is a bare line feed, so it counts
    // in lineCount() and in flat indices.
    EXPECT_EQ(hunks->back().line(hunks->back().lineCount() - 1)->text, "\n");
    const auto withoutEnd = FileDeltaHunk::hunks(versions.staged, versions.unstaged, *versions.repository, 3, false);
    EXPECT_FALSE(withoutEnd->back().endsWithEndOfFileLine);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDeltaHunkBuilding,
    testing::Values(
        HunkCase{"OnlyUnstaged", "a\nb\nc\n", "a\nb\nc\n", "a\nB\nc\n", 3, 3,
                 std::vector<Groups>{{{"  ·    1    1    1: a\\n"},
                                      {"  -    2    ·    ·: b\\n", "  +    ·    2    2: B\\n"},
                                      {"  ·    3    3    3: c\\n", "  ·    4    4    4: \\n"}}}},
        HunkCase{"OnlyStaged", "a\nb\nc\n", "a\nB\nc\n", "a\nB\nc\n", 3, 3,
                 std::vector<Groups>{{{"✓ ·    1    1    1: a\\n"},
                                      {"✓ -    2    ·    ·: b\\n", "✓ +    ·    2    2: B\\n"},
                                      {"✓ ·    3    3    3: c\\n", "  ·    4    4    4: \\n"}}}},
        HunkCase{"StagedAdditionRevertedInWorkdir", "a\nb\n", "a\nX\nb\n", "a\nb\n", 3, 3,
                 std::vector<Groups>{{{"  ·    1    1    1: a\\n"},
                                      {"⧗ +    ·    2    ·: X\\n"},
                                      {"  ·    3    2    2: b\\n", "  ·    4    3    3: \\n"}}}},
        HunkCase{"StagedDeletionAddedBack", "a\nX\nb\n", "a\nb\n", "a\nX\nb\n", 3, 3,
                 std::vector<Groups>{{{"  ·    1    1    1: a\\n"},
                                      {"⧗ -    2    ·    2: X\\n"},
                                      {"  ·    2    3    3: b\\n", "  ·    3    4    4: \\n"}}}},
        HunkCase{"RevertedBlockMatchesFromTheFirstEqualText", "k\nA\nB\nC\nz\n", "k\nz\n", "k\nX\nB\nC\nz\n", 3, 3,
                 std::vector<Groups>{{{"  ·    1    1    1: k\\n"},
                                      {"✓ -    2    ·    ·: A\\n"},
                                      {"  +    ·    2    2: X\\n"},
                                      {"⧗ -    3    ·    3: B\\n", "⧗ -    4    ·    4: C\\n"},
                                      {"  ·    2    5    5: z\\n", "  ·    3    6    6: \\n"}}}},
        HunkCase{"UnstagedAdditionFollowsItsStageLine", "a\nc\n", "a\nb\nc\n", "a\nb\nX\nc\n", 3, 3,
                 std::vector<Groups>{{{"  ·    1    1    1: a\\n"},
                                      {"✓ +    ·    2    2: b\\n"},
                                      {"  +    ·    3    3: X\\n"},
                                      {"  ·    3    4    4: c\\n", "  ·    4    5    5: \\n"}}}},
        HunkCase{"GapSplitsHunks", numberedLines(10), numberedLines(10), QByteArray(numberedLines(10)).replace("l2\n", "L2\n").replace("l9\n", "L9\n"), 1, 1,
                 std::vector<Groups>{{{"  ·    1    1    1: l1\\n"},
                                      {"  -    2    ·    ·: l2\\n", "  +    ·    2    2: L2\\n"},
                                      {"  ·    3    3    3: l3\\n"}},
                                     {{"  ·    8    8    8: l8\\n"},
                                      {"  -    9    ·    ·: l9\\n", "  +    ·    9    9: L9\\n"},
                                      {"  ·   10   10   10: l10\\n"}}}},
        HunkCase{"OuterContextTrimmed", numberedLines(12), numberedLines(12), QByteArray(numberedLines(12)).replace("l7\n", "L7\n"), 5, 3,
                 std::vector<Groups>{{{"  ·    4    4    4: l4\\n", "  ·    5    5    5: l5\\n", "  ·    6    6    6: l6\\n"},
                                      {"  -    7    ·    ·: l7\\n", "  +    ·    7    7: L7\\n"},
                                      {"  ·    8    8    8: l8\\n", "  ·    9    9    9: l9\\n", "  ·   10   10   10: l10\\n"}}}},
        HunkCase{"NoContextLeavesEmptyOuterGroups", "a\nb\nc\n", "a\nb\nc\n", "a\nB\nc\n", 1, 0,
                 std::vector<Groups>{{{}, {"  -    2    ·    ·: b\\n", "  +    ·    2    2: B\\n"}, {}}}},
        HunkCase{"NoFinalLineFeedGetsNoEndOfFileLine", "a\nb\n", "a\nb\n", "a\nB", 3, 3,
                 std::vector<Groups>{{{"  ·    1    1    1: a\\n"}, {"  -    2    ·    ·: b\\n", "  +    ·    2    2: B"}}}},
        // The diff's three lines of context after the change reach the file's end, but no change lies within them.
        HunkCase{"ChangeFurtherFromTheEndThanTheContextGetsNoEndOfFileLine", numberedLines(10), numberedLines(10),
                 QByteArray(numberedLines(10)).replace("l7\n", "L7\n"), 3, 3,
                 std::vector<Groups>{{{"  ·    4    4    4: l4\\n", "  ·    5    5    5: l5\\n", "  ·    6    6    6: l6\\n"},
                                      {"  -    7    ·    ·: l7\\n", "  +    ·    7    7: L7\\n"},
                                      {"  ·    8    8    8: l8\\n", "  ·    9    9    9: l9\\n", "  ·   10   10   10: l10\\n"}}}},
        HunkCase{"ChangeWithinTheContextOfTheEndGetsTheEndOfFileLine", numberedLines(10), numberedLines(10),
                 QByteArray(numberedLines(10)).replace("l8\n", "L8\n"), 3, 3,
                 std::vector<Groups>{{{"  ·    5    5    5: l5\\n", "  ·    6    6    6: l6\\n", "  ·    7    7    7: l7\\n"},
                                      {"  -    8    ·    ·: l8\\n", "  +    ·    8    8: L8\\n"},
                                      {"  ·    9    9    9: l9\\n", "  ·   10   10   10: l10\\n", "  ·   11   11   11: \\n"}}}},
        // A byte-order mark is part of the first line: staging that line must write it back.
        HunkCase{"ByteOrderMarkStaysInTheFirstLine", "\xEF\xBB\xBF" "a\nb\n", "\xEF\xBB\xBF" "a\nb\n", "\xEF\xBB\xBF" "A\nb\n", 3, 3,
                 std::vector<Groups>{{{"  -    1    ·    ·: " + byteOrderMark + "a\\n", "  +    ·    1    1: " + byteOrderMark + "A\\n"},
                                      {"  ·    2    2    2: b\\n", "  ·    3    3    3: \\n"}}}},
        HunkCase{"LargeFileGetsNoEndOfFileLine", largeFile("line 50000\n"), largeFile("line 50000\n"), largeFile("changed\n"), 1, 1,
                 std::vector<Groups>{{{"  · 49999 49999 49999: line 49999\\n"},
                                      {"  - 50000    ·    ·: line 50000\\n", "  +    · 50000 50000: changed\\n"}}}},
        HunkCase{"BinaryWorkdirGivesNoHunks", "a\nb\n", "a\nX\nb\n", QByteArray("a\0b\n", 4), 3, 3, std::nullopt},
        HunkCase{"TextThatIsNotUTF8GivesNoHunks", "a\nb\n", "a\nb\n", "a\n\xff\xfe\nb\n", 3, 3, std::nullopt}),
    [](const testing::TestParamInfo<HunkCase>& info) { return std::string(info.param.name); });

// A worker thread builds from the deltas' sides through a repository handle of its own: it must see the same hunks.
TEST_P(FileDeltaHunkBuilding, BuildsTheSameHunksFromTheDeltasSidesThroughAnotherHandle)
{
    const HunkCase& testCase = GetParam();
    ThreeVersions versions(testCase);
    const auto fromDeltas = FileDeltaHunk::hunks(versions.staged, versions.unstaged, *versions.repository, testCase.contextLines, true);
    // An absent delta has to stay absent, because a missing side means that this pair of versions
    // does not differ.
    const auto sidesOf = [](const std::optional<GCDiffDelta>& delta) {
        return delta ? std::optional(FileDeltaHunk::DeltaSides::of(*delta)) : std::nullopt;
    };
    const GCRepository other = GCRepository::open(versions.fixture.path());
    const auto fromSides = FileDeltaHunk::hunksOfSides(sidesOf(versions.staged), sidesOf(versions.unstaged), other, testCase.contextLines, true);
    // The reference is the result from the deltas, not the table. The other test already holds
    // that result against the table, so a failure here points at the path through the sides.
    ASSERT_EQ(fromSides.has_value(), fromDeltas.has_value());
    if (fromSides) {
        EXPECT_EQ(describe(*fromSides), describe(*fromDeltas));
    }
}

TEST(FileDeltaHunkBuildingWithoutDeltas, GivesNoHunks)
{
    TemporaryRepository fixture;
    const GCRepository repository = GCRepository::open(fixture.path());
    const auto hunks = FileDeltaHunk::hunks(std::nullopt, std::nullopt, repository, 3, true);
    // Nothing changed is a valid, empty result. A missing value is what the binary and non-UTF-8
    // rows get, so callers can tell the two apart.
    ASSERT_TRUE(hunks);
    EXPECT_TRUE(hunks->empty());
}

namespace {

// One row of the limits table: three versions of a file, and whether their changes go past 20
// lines or 200 bytes.
struct LimitCase {
    const char* name;
    QByteArray headText;
    QByteArray stageText;
    QByteArray workdirText;
    bool exceeds;
};

void PrintTo(const LimitCase& testCase, std::ostream* os)
{
    *os << testCase.name;
}

// A fixture class of its own is needed because its parameter type differs from that of the hunk
// table.
class FileDeltaHunkLimits : public testing::TestWithParam<LimitCase> {};

// The width includes the line feed, so the total is count times width: three lines of 70 make 210
// bytes, two of 100 make exactly 200. The few lines leave the line limit out of play.
QByteArray longLines(int count, int width)
{
    QByteArray text;
    for (int number = 0; number < count; ++number)
        text += QByteArray(width - 1, char('a' + number % 26)) + '\n';
    return text;
}

// Every numbered line holds exactly one "l", so this changes each line while line count and byte
// size stay the same. The text is taken by value, leaving the caller's copy as it was.
QByteArray rewritten(QByteArray text)
{
    return text.replace('l', 'R');
}

}

// Limits of 20 lines and 200 bytes; the diffs keep five lines of context, as the editor's do.
TEST_P(FileDeltaHunkLimits, AreToldWithoutBuildingHunks)
{
    const LimitCase& testCase = GetParam();
    ThreeVersions versions(HunkCase {testCase.name, testCase.headText, testCase.stageText, testCase.workdirText, 5, 3, std::nullopt});
    // The counter is static and may already hold lines built by earlier tests, so only its change
    // across the call means anything.
    const qint64 builtBefore = FileDeltaHunk::builtLineCount();
    EXPECT_EQ(FileDeltaHunk::exceedsLimits(versions.staged, versions.unstaged, *versions.repository, {20, 200}), testCase.exceeds);
    EXPECT_EQ(FileDeltaHunk::builtLineCount(), builtBefore);
}

// A worker thread tells it from the deltas' sides through a repository handle of its own: it must tell the same.
TEST_P(FileDeltaHunkLimits, AreToldTheSameFromTheDeltasSidesThroughAnotherHandle)
{
    const LimitCase& testCase = GetParam();
    ThreeVersions versions(HunkCase {testCase.name, testCase.headText, testCase.stageText, testCase.workdirText, 5, 3, std::nullopt});
    const auto sidesOf = [](const std::optional<GCDiffDelta>& delta) {
        return delta ? std::optional(FileDeltaHunk::DeltaSides::of(*delta)) : std::nullopt;
    };
    const GCRepository other = GCRepository::open(versions.fixture.path());
    EXPECT_EQ(FileDeltaHunk::sidesExceedLimits(sidesOf(versions.staged), sidesOf(versions.unstaged), other, {20, 200}),
              testCase.exceeds);
}

// Thirty numbered lines are just 111 bytes (9 of 3 and 21 of 4), so those rows exercise the line
// limit alone. Both limits are inclusive: 20 lines or 200 bytes still pass. What matters is the
// changed region, not the file's length, so one changed line among 30 passes.
// LongFileRewrittenOnTheStageAndBack exceeds although HEAD and working directory are equal,
// because each of its two diffs is large. The binary row stays within the limits despite its 30
// lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileDeltaHunkLimits,
    testing::Values(
        LimitCase {"ShortChange", "a\n", "a\nb\n", "a\nb\nc\n", false},
        LimitCase {"LongFileWithOneChangedLine", numberedLines(30), numberedLines(30),
                   QByteArray(numberedLines(30)).replace("l15\n", "L15\n"), false},
        LimitCase {"LongFileRewritten", numberedLines(30), numberedLines(30), rewritten(numberedLines(30)), true},
        LimitCase {"LongFileStaged", "", numberedLines(21), numberedLines(21), true},
        LimitCase {"TwentyLinesStaged", "", numberedLines(20), numberedLines(20), false},
        LimitCase {"LongFileRewrittenOnTheStageAndBack", numberedLines(30), rewritten(numberedLines(30)), numberedLines(30), true},
        LimitCase {"SideOverTheByteLimit", "a\n", "a\n", longLines(3, 70), true},
        LimitCase {"OldSideOverTheByteLimit", longLines(3, 70), longLines(3, 70), "a\n", true},
        LimitCase {"ByteLimitReachedExactly", "a\n", "a\n", longLines(2, 100), false},
        LimitCase {"BinaryOverTheLineLimit", "a\n", "a\n", QByteArray(numberedLines(30)).replace("l3\n", QByteArray("l\0\n", 3)), false}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// The count ends at limit + 1, which is enough to tell that a text is too long without scanning
// the rest.
TEST(FileDeltaHunkLineCount, StopsPastTheLimit)
{
    struct Case {
        QByteArray text;
        int limit;
        int expected;
    };
    // A last line without a line feed still counts, so "a" and "a\n" both give 1, and "a\nb" gives
    // 2. With a limit of 5, 6 lines and 1000 lines both give 6; with a limit of 0, any line gives
    // 1.
    for (const Case& testCase : {Case {"", 5, 0}, Case {"a", 5, 1}, Case {"a\n", 5, 1}, Case {"a\nb", 5, 2},
                                 Case {"\n\n\n", 5, 3}, Case {numberedLines(5), 5, 5}, Case {numberedLines(6), 5, 6},
                                 Case {numberedLines(1000), 5, 6}, Case {numberedLines(1000), 0, 1}}) {
        EXPECT_EQ(FileDeltaHunk::cappedLineCount(testCase.text, testCase.limit), testCase.expected)
            << testCase.text.left(20).constData() << " " << testCase.limit;
    }
}
