/*
 * Checks how a difference between two lists becomes an ordered series of insert, remove and move
 * steps. Some tests write the changes by hand and compare the exact steps or pairings; others let
 * Difference::between find the changes. The replay helper is the common yardstick: it performs the
 * steps on the old list, and the result has to equal the new one. A random test applies that check
 * to thousands of list pairs.
 */
#include "timeline/DifferenceTracker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using Difference = CollectionDifference<char>;
using Change = Difference::Change;
using Step = Difference::ChangeStep;

// The offset counts in the old list, while associatedWith is the offset of the matching insertion
// in the new one. A moving from row 0 to row 2 is removal(0, 'A', 2) with insertion(2, 'A', 0).
Change removal(std::size_t offset, char element, std::optional<std::size_t> associatedWith = std::nullopt)
{
    return {Change::Kind::remove, offset, element, associatedWith};
}

// Here the offset counts in the new list and associatedWith in the old, the reverse of a removal.
Change insertion(std::size_t offset, char element, std::optional<std::size_t> associatedWith = std::nullopt)
{
    return {Change::Kind::insert, offset, element, associatedWith};
}

// Unlike the offsets of changes, the positions in steps count in the rows as they stand when the
// step's turn comes.
Step insertStep(char element, std::size_t at) { return {Step::Insert{element, at}}; }
Step removeStep(char element, std::size_t at) { return {Step::Remove{element, at}}; }
Step moveStep(char element, std::size_t from, std::size_t to) { return {Step::Move{element, from, to}}; }

// Applies the steps one after another, as a table view does.
std::string replay(std::string rows, const std::vector<Step>& steps)
{
    for (const Step& step : steps) {
        std::visit([&](const auto& change) {
            using Case = std::decay_t<decltype(change)>;
            // The last branch takes whatever is neither Insert nor Remove, so a further kind of
            // step would be treated as a move.
            if constexpr (std::is_same_v<Case, Step::Insert>) {
                rows.insert(rows.begin() + std::ptrdiff_t(change.at), change.element);
            } else if constexpr (std::is_same_v<Case, Step::Remove>) {
                rows.erase(rows.begin() + std::ptrdiff_t(change.at));
            } else {
                // The element is read before the erase, and the target counts in the shortened
                // list: moving A from 0 to 2 in ABC leaves BC, then gives BCA.
                const char moved = rows[change.from];
                rows.erase(rows.begin() + std::ptrdiff_t(change.from));
                rows.insert(rows.begin() + std::ptrdiff_t(change.to), moved);
            }
        }, step.value);
    }
    return rows;
}

}

// GoogleTest finds this through the argument's type and uses it to print steps when a comparison
// fails. It stands outside the unnamed namespace because that lookup searches the namespace of the
// type.
void PrintTo(const Step& step, std::ostream* out)
{
    std::visit([&](const auto& change) {
        using Case = std::decay_t<decltype(change)>;
        if constexpr (std::is_same_v<Case, Step::Insert>)
            *out << "insert " << change.element << " at " << change.at;
        else if constexpr (std::is_same_v<Case, Step::Remove>)
            *out << "remove " << change.element << " at " << change.at;
        else
            *out << "move " << change.element << " from " << change.from << " to " << change.to;
    }, step.value);
}

struct StepsCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits or underscores.
    const char* name;
    std::string older;
    std::string newer;
    std::vector<Change> changes;
    std::vector<Step> steps;
};

class ChangeStepsTest : public ::testing::TestWithParam<StepsCase> { };

// The difference is given as written, so each case pins the order and the raised targets of its steps.
TEST_P(ChangeStepsTest, GivesTheStepsInOrder)
{
    const StepsCase& example = GetParam();
    const std::vector<Step> steps = Difference(example.changes).changeSteps();
    EXPECT_EQ(steps, example.steps);
    // Replaying also checks the table itself: expected steps that do not lead from older to newer
    // fail here even when they match.
    EXPECT_EQ(replay(example.older, steps), example.newer);
}

// In InsertionRaisedPastAPendingMove, X belongs at row 0, but A still waits there for its move. X
// therefore goes in at 1, giving AXBC, and moving A from 0 to 2 then gives XBAC. Without moves,
// removals run from the bottom up so that earlier ones do not shift later offsets: C at 2 goes
// before A at 0.
INSTANTIATE_TEST_SUITE_P(
    Examples, ChangeStepsTest,
    ::testing::Values(
        StepsCase{"MoveDownToTheEnd", "ABC", "BCA", {removal(0, 'A', 2), insertion(2, 'A', 0)}, {moveStep('A', 0, 2)}},
        StepsCase{"MoveUpToTheTop", "ABCD", "DABC", {removal(3, 'D', 0), insertion(0, 'D', 3)}, {moveStep('D', 3, 0)}},
        StepsCase{"RemovalThenMoveThenInsertion", "ABC", "CXA",
                  {removal(2, 'C', 0), insertion(0, 'C', 2), removal(1, 'B'), insertion(1, 'X')},
                  {removeStep('B', 1), moveStep('C', 1, 0), insertStep('X', 1)}},
        StepsCase{"InsertionRaisedPastAPendingMove", "ABC", "XBAC", {removal(0, 'A', 2), insertion(2, 'A', 0), insertion(0, 'X')},
                  {insertStep('X', 1), moveStep('A', 0, 2)}},
        StepsCase{"WithoutMovesRemovalsDownThenInsertionsUp", "ABCD", "XBDY",
                  {removal(0, 'A'), removal(2, 'C'), insertion(0, 'X'), insertion(3, 'Y')},
                  {removeStep('C', 2), removeStep('A', 0), insertStep('X', 0), insertStep('Y', 3)}},
        StepsCase{"MovesAreInferredWhenNotGiven", "ABC", "BCA", {removal(0, 'A'), insertion(2, 'A')}, {moveStep('A', 0, 2)}},
        StepsCase{"Empty", "AB", "AB", {}, {}}),
    [](const ::testing::TestParamInfo<StepsCase>& info) { return std::string(info.param.name); });

TEST(CollectionDifferenceTest, InferringMovesTwiceChangesNothing)
{
    const Difference difference({removal(0, 'A'), removal(2, 'C'), insertion(1, 'C'), insertion(2, 'A')});
    const Difference once = difference.inferringMoves();
    EXPECT_EQ(once.inferringMoves(), once);
    // Shows that the first pass did pair A's removal with its insertion at 2; the equality above
    // would also hold if nothing were inferred.
    EXPECT_EQ(once.removals()[0].associatedWith, std::optional<std::size_t>(2));
}

TEST(CollectionDifferenceTest, ElementsRemovedOrInsertedTwiceAreNotPaired)
{
    // Either A could be the one inserted at 2, so the pairing is ambiguous and each change has to
    // stay without a partner.
    const Difference difference =
        Difference({removal(0, 'A'), removal(1, 'A'), insertion(2, 'A')}).inferringMoves();
    for (const Change& change : difference.changes())
        EXPECT_FALSE(change.associatedWith) << change.offset;
}

TEST(CollectionDifferenceTest, BetweenKeepsTheLongestCommonOrder)
{
    const std::string older = "ABCDEF";
    const std::string newer = "ABECDF";
    const Difference difference = Difference::between(older, newer);
    // E moves up past C and D; nothing else changes.
    ASSERT_EQ(difference.removals().size(), 1u);
    // The size checks assert, so the test stops before indexing an empty list.
    ASSERT_EQ(difference.insertions().size(), 1u);
    EXPECT_EQ(difference.removals()[0].element, 'E');
    EXPECT_EQ(difference.changeSteps(), std::vector<Step>{moveStep('E', 4, 2)});
}

TEST(CollectionDifferenceTest, OneNewElementOnTopIsOneInsertion)
{
    const std::string older = "0BCDEFGH";
    const std::string newer = "0ABCDEFGH";
    // Only row 1 is new; the rows from B down shift without steps of their own.
    EXPECT_EQ(Difference::between(older, newer).changeSteps(), std::vector<Step>{insertStep('A', 1)});
}

// Any two lists: replaying the steps of their difference on the old one gives the new one.
TEST(CollectionDifferenceTest, ReplayingTheStepsGivesTheNewRowsForRandomLists)
{
    // A fixed seed repeats the same sequence in each run, so a failing round can be reproduced.
    std::mt19937 random(20261214);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int round = 0; round < 3000; ++round) {
        const bool withDuplicates = round % 5 == 0;
        const auto makeList = [&] {
            // The pool holds 4 to 23 distinct characters, and the list takes between none and all
            // of them.
            std::string pool = alphabet.substr(0, 4 + random() % 20);
            std::shuffle(pool.begin(), pool.end(), random);
            std::string list = pool.substr(0, random() % (pool.size() + 1));
            // Copies one character of the list to another place; an empty list has none to copy,
            // and the modulo would divide by zero.
            if (withDuplicates && !list.empty())
                list.insert(list.begin() + std::ptrdiff_t(random() % list.size()), list[random() % list.size()]);
            return list;
        };
        const std::string older = makeList();
        // About a third of the rounds compare unrelated lists; the others start from a copy, which
        // is then edited.
        std::string newer = random() % 3 == 0 ? makeList() : older;
        if (newer == older && !newer.empty()) {
            // Small edits of the old list, as the timeline sees them: a move, a removal, an insertion.
            const std::size_t from = random() % newer.size();
            const char moved = newer[from];
            newer.erase(newer.begin() + std::ptrdiff_t(from));
            // Adding 1 allows the end as a target and keeps the divisor above zero when the only
            // element was just taken out.
            newer.insert(newer.begin() + std::ptrdiff_t(random() % (newer.size() + 1)), moved);
            if (random() % 2 && !newer.empty())
                newer.erase(newer.begin() + std::ptrdiff_t(random() % newer.size()));
            // '#' is not in the alphabet, so this insertion cannot duplicate an element.
            if (random() % 2)
                newer.insert(newer.begin() + std::ptrdiff_t(random() % (newer.size() + 1)), '#');
        }
        const std::vector<Step> steps = Difference::between(older, newer).changeSteps();
        ASSERT_EQ(replay(older, steps), newer) << "round " << round << ": " << older << " -> " << newer;
    }
}
