/*
 * Applies long random sequences of edits to VirtualHistory and checks, after each one that
 * succeeds, rules that hold whatever the edit was. RandomEdits draws the commits, parents and
 * mutations from one seeded generator, and the test loop picks the operation. Before applying it,
 * the loop works out which lineage identifiers the edit should remove and how many it should add,
 * then compares the sets from before and after. An edit that throws must leave the history equal
 * to its earlier copy.
 */
#include "history/VirtualHistory.h"

#include "gitkit/BaseError.h"
#include "tests/history/HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

namespace {

using Operation = VirtualHistory::Operation;
using Mutation = VirtualHistory::CommitMutation;

const LetterCommits& letters()
{
    return LetterCommits::shared();
}

/// Every lineage identifier the history holds: its insertions' (fixups included) and its non-replaced commits'.
std::vector<QUuid> presentLineageIDs(const VirtualHistory& history)
{
    // A vector and not a set, so that an identifier held twice stays visible to the size
    // comparison in expectInvariants.
    std::vector<QUuid> lineageIDs;
    for (const VirtualHistory::CommitInsertion& insertion : history.commitInsertions())
        lineageIDs.push_back(insertion.lineageID);
    for (const PhysicalCommit& commit : history.nonReplacedCommits())
        lineageIDs.push_back(commit.lineageID());
    return lineageIDs;
}

std::set<QUuid> asSet(const std::vector<QUuid>& lineageIDs)
{
    return {lineageIDs.begin(), lineageIDs.end()};
}

class RandomEdits {
public:
    explicit RandomEdits(unsigned seed) : m_random(seed) { }

    // Returns a reference into the list, which must outlive its use. The list must not be empty:
    // below would compute 0 - 1 on an unsigned count and get a huge upper bound.
    template <typename List>
    const auto& pick(const List& choices) { return choices[below(choices.size())]; }
    std::size_t below(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(m_random); }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(m_random); }

    /// The commits an edit can name: the projected ones and the fixups, which the user sees folded.
    std::vector<AnyCommit> nameableCommits(const VirtualHistory& history)
    {
        std::vector<AnyCommit> commits = history.projectedCommits();
        for (const VirtualHistory::CommitInsertion& insertion : history.commitInsertions()) {
            // Fixups are missing from the projected list, so a commit is made up for each,
            // carrying the identifier that ties it to its insertion.
            if (insertion.mutation.isFixupIntoParent())
                commits.push_back(MessageOnlyCommit(insertion.lineageID, "fixup"));
        }
        return commits;
    }

    HashableAnyCommitWithChanges commitFromElsewhere(const VirtualHistory& history)
    {
        // Copies of the history's own commits: the commit itself, which may land exactly where it stood, or a
        // virtual copy of it.
        if (chance(0.2))
            return pick(history.initialCommitList());
        // Drawn only when the first chance fails, so the shares are 20% originals, 16% virtual
        // copies and 64% X, Y or Z.
        if (chance(0.2))
            return pick(history.initialCommitList()).virtualCopy();
        return letters().physical("XYZ"[below(3)]);
    }

    std::optional<AnyCommit> newParent(const std::vector<AnyCommit>& nameable)
    {
        if (nameable.empty() || chance(0.15))
            return std::nullopt;
        return pick(nameable);
    }

    Mutation mutation()
    {
        switch (below(3)) {
        case 0:
            return Mutation::none();
        case 1:
            return Mutation::setMessage(chance(0.5) ? "One" : "Two");
        default:
            return Mutation::fixupIntoParent();
        }
    }

private:
    std::mt19937 m_random;
};

void expectInvariants(const VirtualHistory& history, const std::string& context)
{
    // Adds the seed and step to failures reported in this function. A failed ASSERT returns from
    // here only, not from the calling test.
    SCOPED_TRACE(context);
    const std::vector<QUuid> present = presentLineageIDs(history);
    ASSERT_EQ(asSet(present).size(), present.size()) << "a lineage identifier is held twice";

    const std::vector<AnyCommit> projected = history.projectedCommits();
    // The lookup must be the inverse of the projection: the commit at each position answers with
    // that position.
    for (std::size_t index = 0; index < projected.size(); ++index)
        ASSERT_EQ(history.projectedIndex(projected[index].lineageID()), index);

    if (const auto& start = history.replacedRangeStartCommit()) {
        ASSERT_TRUE(history.replacedRangeStartIndex());
        ASSERT_LT(*history.replacedRangeStartIndex(), history.initialCommitList().size());
        ASSERT_TRUE(history.initialCommitList()[*history.replacedRangeStartIndex()] == *start);
    } else {
        ASSERT_FALSE(history.replacedRangeStartIndex());
    }

    VirtualHistory normalized = history;
    normalized.normalize();
    ASSERT_TRUE(normalized == history) << "normalisation is not idempotent";
    ASSERT_EQ(std::hash<VirtualHistory>{}(normalized), std::hash<VirtualHistory>{}(history));
}

TEST(VirtualHistoryProperties, RandomEditsKeepTheInvariants)
{
    int applied = 0;
    int refused = 0;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        RandomEdits random(seed);
        // One to eight initial commits; never zero, because commitFromElsewhere picks from the
        // initial list.
        VirtualHistory history = letters().unedited(1 + static_cast<int>(random.below(8)));
        for (int step = 0; step < 25; ++step) {
            const std::string context = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
            const VirtualHistory before = history;
            const std::set<QUuid> presentBefore = asSet(presentLineageIDs(history));
            const std::vector<AnyCommit> nameable = random.nameableCommits(history);
            // Removals can use up the commits, and then there is nothing left to name, so this
            // seed ends early.
            if (nameable.empty())
                break;
            const AnyCommit& named = random.pick(nameable);

            // What the edit must do to the set of lineage identifiers.
            std::set<QUuid> removed;
            int added = 0;
            // Collects a commit with the fixups folded into it. It reads the live history, so it
            // must be called before the edit. The commit's own identifier goes in first, because a
            // commit may have no insertion range.
            const auto group = [&](const AnyCommit& commit) {
                std::set<QUuid> lineageIDs{commit.lineageID()};
                if (const auto range = history.insertionGroupRange(commit.lineageID())) {
                    for (std::size_t index = range->first; index <= range->second; ++index)
                        lineageIDs.insert(history.commitInsertions()[index].lineageID);
                }
                return lineageIDs;
            };

            try {
                switch (random.below(8)) {
                case 0:
                    history.apply(Operation::InsertCommit{random.commitFromElsewhere(history), random.newParent(nameable)});
                    added = 1;
                    break;
                case 1:
                    history.apply(Operation::MergeCommit{letters().physical('X'), random.newParent(nameable), "Merge"});
                    added = 1;
                    break;
                case 2:
                    removed = group(named);
                    history.apply(Operation::RemoveCommit{named});
                    break;
                case 3:
                    history.apply(Operation::MoveCommit{named, random.newParent(nameable)});
                    break;
                case 4:
                    removed = group(named);
                    // The replacement keeps the old identifier, so only the rest of the group is
                    // expected to vanish.
                    removed.erase(named.lineageID());
                    history.apply(Operation::ReplaceCommit{named, letters().physical("XYZ"[random.below(3)])});
                    break;
                case 5:
                    history.apply(Operation::MutateCommit{named, random.mutation()});
                    break;
                case 6:
                    history.apply(Operation::SetCommitMarkedForEditing{named, random.chance(0.5)});
                    break;
                default:
                    history.addFlag(random.chance(0.5) ? VirtualHistory::CommitFlag::userEdited
                                                       : VirtualHistory::CommitFlag::userResolvedConflict,
                        named);
                    break;
                }
            } catch (const BaseError&) {
                // Random choices may be impossible, such as moving a commit onto its own fixup, so
                // a refusal is fine if nothing changed.
                ++refused;
                ASSERT_TRUE(history == before) << context << ": a failed edit changed the history";
                continue;
            }
            ++applied;
            expectInvariants(history, context);

            // No commit is lost except by removal, and only insertions add one.
            const std::set<QUuid> presentAfter = asSet(presentLineageIDs(history));
            std::set<QUuid> kept;
            // Set difference needs both inputs sorted, which is why the identifiers are held in
            // std::set.
            std::set_difference(presentBefore.begin(), presentBefore.end(), removed.begin(), removed.end(),
                std::inserter(kept, kept.end()));
            ASSERT_TRUE(std::includes(presentAfter.begin(), presentAfter.end(), kept.begin(), kept.end())) << context;
            // With the inclusion check above, the size pins the result down: the kept identifiers
            // plus the expected number of new ones. Removing B with its fixup A from A B C D keeps
            // two, so a leftover A would make three and fail.
            ASSERT_EQ(presentAfter.size(), kept.size() + static_cast<std::size_t>(added)) << context;
        }
    }
    // The generator must exercise the edits, not mostly their refusals.
    EXPECT_GT(applied, 4 * refused);
}

}
