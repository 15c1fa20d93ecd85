#include "HistoryTestSupport.h"

#include "history/CommitChain.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace {

// H - G - F - E - D - C - B - A   main (A is the tip), as the letter commits have it.
std::vector<PhysicalCommit> letters(const char* tipFirst)
{
    std::vector<PhysicalCommit> commits;
    for (const char* letter = tipFirst; *letter; ++letter)
        commits.push_back(LetterCommits::shared().physical(*letter));
    return commits;
}

TEST(CommitChain, ReadsTipFirstLikeTheListItWasMadeOf)
{
    const std::vector<PhysicalCommit> list = letters("ABCD");
    const CommitChain chain(list);
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain.front(), list.front());
    EXPECT_EQ(chain.back(), list.back());
    EXPECT_EQ(chain[2], list[2]);
    EXPECT_EQ(chain.toVector(), list);
    EXPECT_EQ(std::vector<PhysicalCommit>(chain.begin() + 1, chain.end()), letters("BCD"));
    EXPECT_THROW(chain.at(4), std::out_of_range);
    EXPECT_TRUE(CommitChain().empty());
    EXPECT_EQ(CommitChain().begin(), CommitChain().end());
}

TEST(CommitChain, GrownAndCutChainsHoldWhatTheirListsHold)
{
    const CommitChain base(letters("CD"));
    const CommitChain grown = base.growing(letters("AB"));
    EXPECT_EQ(grown, letters("ABCD"));
    // The chain it grew from keeps its own commits.
    EXPECT_EQ(base, letters("CD"));
    EXPECT_EQ(grown.oldest(2), base);
    EXPECT_EQ(grown.oldest(9), grown);
    EXPECT_TRUE(grown.oldest(0).empty());

    // A second chain grown from the same tip with other commits: both stay as they were made.
    const CommitChain other = base.growing(letters("XY"));
    EXPECT_EQ(other, letters("XYCD"));
    EXPECT_EQ(grown, letters("ABCD"));
    // Growing the cut part of a longer chain does not disturb the longer one.
    const CommitChain regrown = grown.oldest(3).growing(letters("Z"));
    EXPECT_EQ(regrown, letters("ZBCD"));
    EXPECT_EQ(grown, letters("ABCD"));
    EXPECT_EQ(grown.growing({}), grown);
}

TEST(CommitChain, EqualChainsHashEquallyWhereverTheyWereMade)
{
    const CommitChain grown = CommitChain(letters("D")).growing(letters("C")).growing(letters("AB"));
    const CommitChain made(letters("ABCD"));
    EXPECT_EQ(grown, made);
    EXPECT_EQ(std::hash<CommitChain>()(grown), std::hash<CommitChain>()(made));
    EXPECT_EQ(grown.oldest(2).hash(), CommitChain(letters("CD")).hash());
    EXPECT_FALSE(grown == CommitChain(letters("ABCE")));
    EXPECT_FALSE(grown == grown.oldest(3));
    EXPECT_NE(grown.hash(), grown.oldest(3).hash());
}

TEST(CommitChain, LooksUpLineageIdentifiersWithinItsOwnLength)
{
    // The same identifier twice, as a list given by a caller may hold it: B's identifier on the commit below D.
    const LetterCommits& commits = LetterCommits::shared();
    std::vector<PhysicalCommit> list = letters("ABCDE");
    list[4].setLineageID(commits.lineageID('B'));
    const CommitChain chain(list);
    EXPECT_TRUE(chain.hasDuplicateLineageIDs());
    EXPECT_EQ(chain.firstIndex(commits.lineageID('B')), 1u);
    EXPECT_EQ(chain.lastIndex(commits.lineageID('B')), 4u);
    EXPECT_EQ(chain.firstIndex(commits.lineageID('D')), 3u);
    EXPECT_EQ(chain.firstIndex(commits.lineageID('X')), std::nullopt);

    // The older part does not see what lies above it.
    const CommitChain older = chain.oldest(2);
    EXPECT_FALSE(older.hasDuplicateLineageIDs());
    EXPECT_EQ(older.firstIndex(commits.lineageID('B')), 1u);
    EXPECT_EQ(older.lastIndex(commits.lineageID('B')), 1u);
    EXPECT_EQ(older.firstIndex(commits.lineageID('A')), std::nullopt);
    EXPECT_EQ(older.firstIndex(commits.lineageID('D')), 0u);
    // Grown, it sees the new commits.
    const CommitChain regrown = older.growing(letters("XY"));
    EXPECT_EQ(regrown.firstIndex(commits.lineageID('X')), 0u);
    EXPECT_EQ(regrown.firstIndex(commits.lineageID('D')), 2u);
    EXPECT_EQ(regrown.lastIndex(commits.lineageID('B')), 3u);
    EXPECT_FALSE(regrown.hasDuplicateLineageIDs());
}

TEST(CommitChain, ChainsExtendedBelowEqualChainsReadWhole)
{
    // Read from the tip down in parts: A - B first, then C - D, then E; grown on top between two parts.
    const LetterCommits& commits = LetterCommits::shared();
    const CommitChain first(letters("AB"));
    const CommitChain second = first.extendedBelow(letters("CD"));
    EXPECT_EQ(second, letters("ABCD"));
    EXPECT_EQ(second.firstIndex(commits.lineageID('D')), 3u);
    EXPECT_EQ(second.firstIndex(commits.lineageID('A')), 0u);
    EXPECT_EQ(second.hash(), CommitChain(letters("ABCD")).hash());
    // The part read first keeps its own commits and its own look-ups.
    EXPECT_EQ(first, letters("AB"));
    EXPECT_EQ(first.firstIndex(commits.lineageID('C')), std::nullopt);

    const CommitChain grown = second.growing(letters("X"));
    const CommitChain whole = grown.extendedBelow(letters("E"));
    EXPECT_EQ(whole, letters("XABCDE"));
    EXPECT_EQ(std::hash<CommitChain>()(whole), std::hash<CommitChain>()(CommitChain(letters("XABCDE"))));
    EXPECT_EQ(whole.lastIndex(commits.lineageID('E')), 5u);
    EXPECT_EQ(whole.oldest(2), letters("DE"));
    EXPECT_EQ(grown, letters("XABCD"));
    EXPECT_EQ(whole.extendedBelow({}), whole);
    EXPECT_EQ(CommitChain().extendedBelow(letters("AB")), letters("AB"));
}

TEST(CommitChain, HistoriesOverGrownChainsEqualHistoriesOverLists)
{
    const CommitChain grown = CommitChain(letters("CDE")).growing(letters("AB"));
    const VirtualHistory over = VirtualHistory::over(LetterCommits::shared().repository(), grown);
    const VirtualHistory listed(LetterCommits::shared().repository(), letters("ABCDE"));
    EXPECT_EQ(over, listed);
    EXPECT_EQ(std::hash<VirtualHistory>()(over), std::hash<VirtualHistory>()(listed));
    EXPECT_EQ(over.projectedIndex(LetterCommits::shared().lineageID('C')), 2u);
    EXPECT_EQ(over.nonReplacedCommits(), letters("ABCDE"));
}

} // namespace
