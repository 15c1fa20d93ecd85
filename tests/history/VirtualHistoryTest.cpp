/*
 * Checks how a VirtualHistory behaves as a value: when two histories are equal and hash alike,
 * where commit flags are filed, and which commit a realisation outcome or conflict points at. The
 * tests start from a shared list of lettered commits with A on top and B as its parent, edit it
 * through operations, then compare the result with one reached another way or built field by
 * field. A replaced range runs from the top down to and including the start commit, and its
 * insertions are listed top first. Sharing the commits matters, since separately built histories
 * can only be equal if their commits and lineage IDs are.
 */
#include "history/VirtualHistory.h"

#include "tests/history/HistoryTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Operation = VirtualHistory::Operation;
using Mutation = VirtualHistory::CommitMutation;
using Insertion = VirtualHistory::CommitInsertion;
using Flag = VirtualHistory::CommitFlag;

const LetterCommits& letters()
{
    return LetterCommits::shared();
}

AnyCommit commit(char letter)
{
    return letters().physical(letter);
}

size_t hashOf(const VirtualHistory& history)
{
    return std::hash<VirtualHistory>{}(history);
}

// A plain cherry-pick that keeps the commit's own lineage ID and leaves the other members empty or
// false. This is how an untouched or merely moved commit is stored, so hand-built histories can be
// compared with ones made by operations.
Insertion insertionOf(char letter)
{
    return {Insertion::CherryPick{letters().physical(letter)}, letters().lineageID(letter), {}, false, {}};
}

TEST(VirtualHistoryEquality, HistoriesWithEqualFieldsAreEqualWhateverMadeThem)
{
    VirtualHistory moved = letters().unedited(4);
    moved.apply(Operation::MoveCommit{commit('A'), commit('C')});

    // Marking and unmarking must leave no trace: the fields, not the operations that led to them,
    // decide equality.
    VirtualHistory markedMovedUnmarked = letters().unedited(4);
    markedMovedUnmarked.apply(Operation::SetCommitMarkedForEditing{commit('A'), true});
    markedMovedUnmarked.apply(Operation::MoveCommit{commit('A'), commit('C')});
    markedMovedUnmarked.apply(Operation::SetCommitMarkedForEditing{commit('A'), false});

    // The start commit B is the deepest replaced one, so A B gives way to B A, standing on C.
    const VirtualHistory built(letters().repository(), letters().initialList(4), letters().physical('B'),
        {insertionOf('B'), insertionOf('A')}, {});

    EXPECT_TRUE(moved == markedMovedUnmarked);
    EXPECT_TRUE(moved == built);
    EXPECT_EQ(hashOf(moved), hashOf(markedMovedUnmarked));
    EXPECT_EQ(hashOf(moved), hashOf(built));
}

TEST(VirtualHistoryEquality, CanonicallyEquivalentMessagesAreEqual)
{
    VirtualHistory composed = letters().unedited(3);
    // Both strings show the same word, but this one has 4 code units and the decomposed one 5, so
    // a plain QString comparison would call them different.
    composed.apply(Operation::MutateCommit{commit('B'), Mutation::setMessage(QString::fromUtf16(u"Caf\u00E9"))});
    VirtualHistory decomposed = letters().unedited(3);
    decomposed.apply(Operation::MutateCommit{commit('B'), Mutation::setMessage(QString::fromUtf16(u"Cafe\u0301"))});
    EXPECT_TRUE(composed == decomposed);
    // The hash has to follow the same equivalence, or equal histories could land in different
    // buckets.
    EXPECT_EQ(hashOf(composed), hashOf(decomposed));
}

struct DifferenceCase {
    // Becomes the end of the generated test name, so it must be unique within the suite and hold
    // only letters, digits and underscores.
    const char* name;
    // A function rather than a finished history, so the shared commits aren't touched while the
    // parameters are being registered.
    std::function<VirtualHistory()> other;
};

// GoogleTest finds this by argument-dependent lookup and names the case in its output, where it
// would otherwise dump the struct's bytes.
void PrintTo(const DifferenceCase& differenceCase, std::ostream* stream)
{
    *stream << differenceCase.name;
}

// The base: A B C D with B reworded, so the range is A B.
VirtualHistory baseHistory()
{
    VirtualHistory history = letters().unedited(4);
    // A is in the range though unchanged, because its parent B is rewritten. The cases below rely
    // on this: a change to A leaves the start commit at B.
    history.apply(Operation::MutateCommit{commit('B'), Mutation::setMessage("One")});
    return history;
}

class VirtualHistoryDifferences : public testing::TestWithParam<DifferenceCase> { };

// Equality is tried both ways round to catch an asymmetric comparison. Unequal hashes are more
// than a hash must promise; asking for them here shows that the differing field feeds the hash.
TEST_P(VirtualHistoryDifferences, OneDifferentFieldMakesHistoriesUnequal)
{
    const VirtualHistory base = baseHistory();
    const VirtualHistory other = GetParam().other();
    EXPECT_FALSE(base == other);
    EXPECT_FALSE(other == base);
    EXPECT_NE(hashOf(base), hashOf(other));
}

INSTANTIATE_TEST_SUITE_P(Fields, VirtualHistoryDifferences,
    testing::Values(
        DifferenceCase{"PauseForEditing",
            [] {
                VirtualHistory history = baseHistory();
                history.apply(Operation::SetCommitMarkedForEditing{commit('A'), true});
                return history;
            }},
        DifferenceCase{"OneFlag",
            [] {
                VirtualHistory history = baseHistory();
                history.addFlag(Flag::userResolvedConflict, commit('A'));
                return history;
            }},
        DifferenceCase{"MessageText",
            [] {
                VirtualHistory history = letters().unedited(4);
                history.apply(Operation::MutateCommit{commit('B'), Mutation::setMessage("Two")});
                return history;
            }},
        DifferenceCase{"OrderOfTwoInsertions",
            [] {
                // The base's two insertions the other way round: reworded B above A. The start
                // commit stays B, so only the order differs.
                Insertion reworded = insertionOf('B');
                reworded.mutation = Mutation::setMessage("One");
                return VirtualHistory(letters().repository(), letters().initialList(4), letters().physical('B'),
                    {reworded, insertionOf('A')}, {});
            }},
        DifferenceCase{"StartCommit",
            [] {
                // C joins the range without being edited, which moves the start commit from B to C
                // while the base stops at B.
                VirtualHistory history = baseHistory();
                history.expandReplacedRange({commit('C')});
                return history;
            }},
        DifferenceCase{"InitialList",
            [] {
                // Five commits instead of four. The edit and the range A B are those of the base;
                // only the untouched tail is longer.
                VirtualHistory history = letters().unedited(5);
                history.apply(Operation::MutateCommit{commit('B'), Mutation::setMessage("One")});
                return history;
            }},
        DifferenceCase{"Repository",
            [] {
                // Opening the same working directory again gives a different repository for this
                // comparison, even though the path and the commits are the same.
                VirtualHistory history(GCRepository::open(letters().repository().workingDirectoryPath()),
                    letters().initialList(4));
                history.apply(Operation::MutateCommit{commit('B'), Mutation::setMessage("One")});
                return history;
            }},
        DifferenceCase{"NoRepository",
            [] {
                VirtualHistory history(std::nullopt, letters().initialList(4));
                history.apply(Operation::MutateCommit{commit('B'), Mutation::setMessage("One")});
                return history;
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualHistoryEquality, MergeAndCherryPickOfOneCommitDiffer)
{
    // Both sources name the same commit, so the kind of source has to count in equality and in the
    // hash.
    const Insertion::Source pick = Insertion::CherryPick{letters().physical('X')};
    const Insertion::Source merge = Insertion::Merge{letters().physical('X'), "Merge"};
    EXPECT_FALSE(pick == merge);
    EXPECT_NE(std::hash<Insertion::Source>{}(pick), std::hash<Insertion::Source>{}(merge));
    // The same commit boxed as another kind is another source.
    const Insertion::Source virtualPick = Insertion::CherryPick{letters().physical('X').virtualCopy()};
    EXPECT_FALSE(pick == virtualPick);
}

TEST(VirtualHistoryEquality, ReleasedRepositoryReadsAsAbsent)
{
    // The histories refer to this repository without keeping it alive, so the reset below leaves
    // them with none.
    std::optional<GCRepository> released = GCRepository::open(letters().repository().workingDirectoryPath());
    const VirtualHistory one(released, letters().initialList(3));
    const VirtualHistory two(released, letters().initialList(3));
    const VirtualHistory live(letters().repository(), letters().initialList(3));
    EXPECT_TRUE(one == two);
    EXPECT_FALSE(one == live);
    released.reset();

    EXPECT_FALSE(one.repository());
    EXPECT_TRUE(one == two);
    EXPECT_FALSE(one == live);
    EXPECT_FALSE(live == one);
    const VirtualHistory withoutRepository(std::nullopt, letters().initialList(3));
    EXPECT_TRUE(one == withoutRepository);
    // The hash must also treat a released repository as absent, to agree with the equality just
    // checked.
    EXPECT_EQ(hashOf(one), hashOf(withoutRepository));
}

// ---- Flags ----

TEST(VirtualHistoryFlags, FiledUnderTheCommitTheUserSees)
{
    VirtualHistory history = letters().unedited(5);
    EXPECT_TRUE(history.commitFlagsByLineageID().empty());

    // A folds into B, so A's flag shows on B; C folds into D, which keeps its own flags.
    history.apply(Operation::MutateCommit{commit('A'), Mutation::fixupIntoParent()});
    // Added after the fold, the flag is still given to A, and only the lookup by lineage ID files
    // it under B.
    history.addFlag(Flag::userEdited, commit('A'));
    history.addFlag(Flag::userResolvedConflict, commit('D'));
    history.addFlag(Flag::userEdited, commit('D'));
    history.apply(Operation::MutateCommit{commit('C'), Mutation::fixupIntoParent()});

    // A and C have no entries because they're folded away, and C, having no flags, adds nothing to
    // D. D's flags were added in the opposite order, which must not matter.
    const std::map<QUuid, VirtualHistory::CommitFlags> expected{
        {letters().lineageID('B'), {Flag::userEdited}},
        {letters().lineageID('D'), {Flag::userEdited, Flag::userResolvedConflict}},
    };
    EXPECT_EQ(history.commitFlagsByLineageID(), expected);
}

TEST(VirtualHistoryFlags, FlaggedCommitStaysInTheRange)
{
    VirtualHistory history = letters().unedited(3);
    // The flag is the only thing that sets C apart from an unedited commit, and it alone must hold
    // the range open down to C.
    history.addFlag(Flag::userEdited, commit('C'));
    history.normalize();
    // A was never marked, so this changes nothing itself; it checks that applying an operation
    // doesn't shrink the range either.
    history.apply(Operation::SetCommitMarkedForEditing{commit('A'), false});
    EXPECT_EQ(letters().describeStart(history), "C");
    EXPECT_EQ(letters().describeInsertions(history), "A B C!");
}

// ---- Realisation outcomes ----

TEST(RealizationOutcome, PossibleConcernsNoCommit)
{
    const VirtualHistory::RealizationOutcome outcome{VirtualHistory::RealizationOutcome::Possible{std::nullopt, {}}};
    EXPECT_FALSE(outcome.projectedPosition());
    EXPECT_FALSE(outcome.concernedCommit());
}

TEST(RealizationOutcome, PausedConcernsItsCommit)
{
    const AnyCommit projected = letters().physical('B').virtualCopy();
    // The paused outcome carries its projected commit and position, and both come back as given. Y
    // is a different commit, so returning it by mistake would fail the test.
    const VirtualHistory::RealizationOutcome outcome{
        VirtualHistory::RealizationOutcome::PausedForEditing{letters().gcCommit('Y'), projected, 1}};
    EXPECT_EQ(outcome.projectedPosition(), 1u);
    EXPECT_EQ(outcome.concernedCommit(), projected);
}

}

// ---- Conflicts ----

namespace {

// Builds a new history on each call, so two conflicts made here can only be equal by comparing
// contents. The index comes from the caller because separately created indexes make conflicts
// unequal.
VirtualHistory::Conflict conflictOn(char letter, const GCIndex& index, std::optional<GCCommit> baseCommit)
{
    VirtualHistory history = letters().unedited(3);
    history.apply(VirtualHistory::Operation::MoveCommit{commit('A'), commit('C')});
    return VirtualHistory::Conflict(history, letters().lineageID(letter), index, std::move(baseCommit));
}

TEST(VirtualHistoryConflicts, EqualityGoesThroughTheWholeNesting)
{
    const GCIndex index = letters().repository().createInMemoryIndex();
    const VirtualHistory::Conflict conflict = conflictOn('A', index, letters().gcCommit('C'));
    EXPECT_TRUE(conflict == conflictOn('A', index, letters().gcCommit('C')));
    EXPECT_EQ(std::hash<VirtualHistory::Conflict>{}(conflict),
        std::hash<VirtualHistory::Conflict>{}(conflictOn('A', index, letters().gcCommit('C'))));
    EXPECT_FALSE(conflict == conflictOn('A', index, std::nullopt));
    EXPECT_FALSE(conflict == conflictOn('B', index, letters().gcCommit('C')));
    // Everything matches except the index, which is newly created from the same repository.
    EXPECT_FALSE(conflict == conflictOn('A', letters().repository().createInMemoryIndex(), letters().gcCommit('C')));

    VirtualHistory withResolution = letters().unedited(3);
    VirtualHistory withOtherResolution = withResolution;
    // This closes the nesting: a history holds a resolution, which holds a conflict, which holds a
    // history of its own. Equality and hash must go down through all of it.
    withResolution.addConflictResolution({conflict, letters().gcCommit('X')});
    withOtherResolution.addConflictResolution({conflict, letters().gcCommit('Y')});
    VirtualHistory sameResolution = letters().unedited(3);
    // The conflict is rebuilt rather than reused, so equality can't rest on both histories holding
    // the same object.
    sameResolution.addConflictResolution({conflictOn('A', index, letters().gcCommit('C')), letters().gcCommit('X')});
    EXPECT_FALSE(withResolution == letters().unedited(3));
    EXPECT_FALSE(withResolution == withOtherResolution);
    EXPECT_TRUE(withResolution == sameResolution);
    EXPECT_EQ(hashOf(withResolution), hashOf(sameResolution));
}

TEST(VirtualHistoryConflicts, ConflictOutcomeConcernsTheCommitAsProjectedInItsHistory)
{
    // The conflict's history is B A | C: A stands at position 1.
    const VirtualHistory::RealizationOutcome outcome{VirtualHistory::RealizationOutcome::PreventedByConflict{
        conflictOn('A', letters().repository().createInMemoryIndex(), letters().gcCommit('B')), {}}};
    // No position is passed in: it follows from A's lineage ID and the conflict's history,
    // counting from 0 at the top, so B is 0 and A is 1.
    EXPECT_EQ(outcome.projectedPosition(), 1u);
    const std::optional<AnyCommit> concerned = outcome.concernedCommit();
    ASSERT_TRUE(concerned);
    // The commit is expected as a virtual one, since the projected history places A on C rather
    // than on its real parent B.
    EXPECT_EQ(*concerned, AnyCommit(letters().physical('A').virtualCopy()));
}

}
