/*
 * Runs VirtualHistory through short scripted edits on small lists of lettered commits and compares
 * the outcome with strings in the tables. The letter helpers build Steps, closures that apply an
 * edit to the history they are given. The table-driven tests start from an unedited history, run
 * the steps in order, then check either the range, insertions and projected list, or the error
 * text and that the history stayed as it was. Further tests cover index lookups, the kinds of
 * projected commits, the constructor's check of the start commit and repeated normalisation.
 */
#include "history/VirtualHistory.h"

#include "model/GitError.h"
#include "model/QuilvoError.h"
#include "tests/history/HistoryTestSupport.h"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Operation = VirtualHistory::Operation;
using Mutation = VirtualHistory::CommitMutation;
using Step = std::function<void(VirtualHistory&)>;

const LetterCommits& letters()
{
    return LetterCommits::shared();
}

AnyCommit commit(char letter)
{
    return letters().physical(letter);
}

std::optional<AnyCommit> parent(char letter)
{
    if (letter == '-')
        return std::nullopt;
    return commit(letter);
}

Step move(char moved, char newParent)
{
    // The closure copies the letters and looks the commits up only when it runs, so building a
    // table needs no commits and no reference to the arguments is left dangling.
    return [=](VirtualHistory& history) { history.apply(Operation::MoveCommit{commit(moved), parent(newParent)}); };
}
// The new commit lands directly above the named parent and below what stood there: inserting X and
// then Y on B in A B C gives A X Y B C.
Step insert(char inserted, char newParent)
{
    return [=](VirtualHistory& history) {
        history.apply(Operation::InsertCommit{letters().physical(inserted), parent(newParent)});
    };
}
Step merge(char tip, char newParent)
{
    return [=](VirtualHistory& history) {
        history.apply(Operation::MergeCommit{letters().physical(tip), parent(newParent), "Merge"});
    };
}
Step remove(char removed)
{
    return [=](VirtualHistory& history) { history.apply(Operation::RemoveCommit{commit(removed)}); };
}
// The new commit takes over the old one's lineage identifier, so replacing B by X is described as
// X:B and still projects as B. Fixups and a mark on the old commit are dropped.
Step replace(char oldCommit, char newCommit)
{
    return [=](VirtualHistory& history) {
        history.apply(Operation::ReplaceCommit{commit(oldCommit), letters().physical(newCommit)});
    };
}
// Naming a commit that is already a fixup changes the commit it folds into: in A B C D, fixup B
// and then reword B gives Bf Cr.
Step mutate(char mutated, Mutation mutation)
{
    return [=](VirtualHistory& history) { history.apply(Operation::MutateCommit{commit(mutated), mutation}); };
}
Step fixup(char mutated)
{
    return mutate(mutated, Mutation::fixupIntoParent());
}
Step reword(char mutated)
{
    return mutate(mutated, Mutation::setMessage("Reworded"));
}
Step mark(char marked, bool isMarked = true)
{
    return [=](VirtualHistory& history) { history.apply(Operation::SetCommitMarkedForEditing{commit(marked), isMarked}); };
}
Step flag(char flagged)
{
    return [=](VirtualHistory& history) { history.addFlag(VirtualHistory::CommitFlag::userEdited, commit(flagged)); };
}
// Widening does not normalise, so the untouched commits it takes in stay insertions: widening to C
// in A B C D leaves the insertions A B C.
Step widen(char included)
{
    return [=](VirtualHistory& history) { history.expandReplacedRange({commit(included)}); };
}

struct OperationCase {
    const char* name;
    int initialCount;
    std::vector<Step> steps;
    // The oldest initial commit that is replaced, or a dash for none. The range runs from the tip
    // down to it, so marking B in A B C replaces A as well.
    QString start;
    // What stands in place of the range, newest first. Suffixes: p marked for editing, r reworded,
    // f fixup, ! flagged, + an identifier of its own.
    QString insertions;
    // The resulting list from the tip down, with fixups folded away and the commits below the
    // range appended. A question mark is a commit whose identifier belongs to no letter.
    QString projected;
    // False is checked too: a history that projects the initial list must still compare unequal if
    // its range was widened and not given back.
    bool equalsUnedited = false;
};

void PrintTo(const OperationCase& operationCase, std::ostream* stream)
{
    *stream << operationCase.name;
}

class VirtualHistoryOperations : public testing::TestWithParam<OperationCase> { };

// Initial lists are the first letters of A - B - C - D - E ... with A the tip.
TEST_P(VirtualHistoryOperations, GiveTheRangeInsertionsAndProjectedList)
{
    const OperationCase& operationCase = GetParam();
    VirtualHistory history = letters().unedited(operationCase.initialCount);
    for (const Step& step : operationCase.steps)
        step(history);

    EXPECT_EQ(letters().describeStart(history), operationCase.start);
    EXPECT_EQ(letters().describeInsertions(history), operationCase.insertions);
    EXPECT_EQ(letters().describeProjected(history), operationCase.projected);
    // Commits are looked up by this identifier, so an inserted copy of B must not share B's.
    QSet<QUuid> lineageIDs;
    for (const AnyCommit& projected : history.projectedCommits()) {
        EXPECT_FALSE(lineageIDs.contains(projected.lineageID())) << "a lineage identifier twice";
        lineageIDs.insert(projected.lineageID());
    }
    const VirtualHistory unedited = letters().unedited(operationCase.initialCount);
    EXPECT_EQ(history == unedited, operationCase.equalsUnedited);
    // Equal histories must hash alike; unequal ones may collide, so their hashes are not compared.
    if (operationCase.equalsUnedited) {
        EXPECT_EQ(std::hash<VirtualHistory>{}(history), std::hash<VirtualHistory>{}(unedited));
    }
}

// Normalising gives back the oldest insertions that still match the initial commits at the bottom
// of the range. In A B C D, moving A onto C leaves B A above C, with the start at B; moving A back
// onto B restores A B, and the range empties. A fixup at the bottom needs a commit to fold into,
// so fixing up B in A B C D keeps the unchanged C in the range. Fixing up C in A B C finds nothing
// below it, so the range stays as it is and only A B is projected.
INSTANTIATE_TEST_SUITE_P(Cases, VirtualHistoryOperations,
    testing::Values(
        OperationCase{"Unedited", 4, {}, "-", "", "A B C D", true},
        OperationCase{"EmptyHistoryInsertWithoutParent", 0, {insert('X', '-')}, "-", "X", "X"},
        OperationCase{"MoveOntoItselfDoesNotEvenNormalise", 3, {widen('C'), move('B', 'B')}, "C", "A B C", "A B C"},
        OperationCase{"MoveOntoCurrentParent", 3, {move('A', 'B')}, "-", "", "A B C", true},
        OperationCase{"MoveAndBack", 4, {move('A', 'C'), move('A', 'B')}, "-", "", "A B C D", true},
        OperationCase{"MoveTipOntoBottom", 3, {move('A', 'C')}, "B", "B A", "B A C"},
        OperationCase{"MoveBottomToTop", 4, {move('D', 'A')}, "D", "D A B C", "D A B C"},
        OperationCase{"MoveWithoutParentMakesARoot", 3, {move('A', '-')}, "C", "B C A", "B C A"},
        OperationCase{"InsertOnTheTip", 3, {insert('X', 'A')}, "-", "X", "X A B C"},
        OperationCase{"InsertedLastUnderOneParentIsOldest", 3, {insert('X', 'B'), insert('Y', 'B')}, "A", "A X Y",
            "A X Y B C"},
        OperationCase{"InsertedCopyGetsNewIdentifier", 3, {insert('B', 'A')}, "-", "B+", "? A B C"},
        OperationCase{"InsertWithoutParentGoesToTheBottom", 2, {insert('X', '-')}, "B", "A B X", "A B X"},
        // A copy that lands where its original stood has an identifier of its own: it stays an insertion.
        OperationCase{"CopyInItsOriginalsPlaceStaysAnInsertion", 3, {insert('B', 'C')}, "B", "A B B+", "A B ? C"},
        OperationCase{"CopyAtTheBottomInItsOriginalsPlaceStaysAnInsertion", 3, {insert('C', '-')}, "C", "A B C C+",
            "A B C ?"},
        OperationCase{"MergeIsNeverGivenBack", 3, {merge('X', 'B')}, "A", "A M(X)+", "A ? B C"},
        OperationCase{"MarkAndUnmark", 3, {mark('B'), mark('B', false)}, "-", "", "A B C", true},
        OperationCase{"Mark", 3, {mark('B')}, "B", "A Bp", "A B C"},
        OperationCase{"RewordThenClear", 3, {reword('B'), mutate('B', Mutation::none())}, "-", "", "A B C", true},
        OperationCase{"RewordTip", 3, {reword('A')}, "A", "Ar", "A B C"},
        OperationCase{"FixupOfOldestInsertionWidensAndKeepsTarget", 4, {fixup('B')}, "C", "A Bf C", "A C D"},
        OperationCase{"FixupAboveAnEditGivesTheWideningBack", 4, {reword('B'), fixup('A')}, "B", "Af Br", "B C D"},
        OperationCase{"FixupOfOldestCommitWidensNothing", 3, {fixup('C')}, "C", "A B Cf", "A B"},
        OperationCase{"MutatingAFixupMutatesItsTarget", 4, {fixup('B'), reword('B')}, "C", "A Bf Cr", "A C D"},
        OperationCase{"RemoveTakesItsFixups", 4, {fixup('A'), remove('B')}, "B", "", "C D"},
        OperationCase{"Remove", 3, {remove('B')}, "B", "A", "A C"},
        OperationCase{"ReplaceTakesItsFixups", 4, {fixup('A'), mark('B'), replace('B', 'X')}, "B", "X:B", "B C D"},
        OperationCase{"MoveTakesItsFixups", 4, {fixup('A'), move('B', 'D')}, "C", "C Af B", "C B D"},
        OperationCase{"MoveGoesAboveTheParentsFixups", 4, {fixup('A'), move('D', 'B')}, "D", "D Af B C", "D B C"},
        OperationCase{"FlagBelowTheRangeStays", 3, {flag('C')}, "C", "A B C!", "A B C"},
        OperationCase{"FlagOnAFixupFlagsTheFixup", 3, {fixup('A'), flag('A')}, "B", "Af! B", "B C"},
        OperationCase{"WideningToAnInsertionChangesNothing", 3, {reword('B'), widen('A')}, "B", "A Br", "A B C"},
        OperationCase{"WideningToTwoTakesTheOlder", 4,
            {[](VirtualHistory& history) { history.expandReplacedRange({commit('B'), commit('C')}); }}, "C", "A B C",
            "A B C D"}),
    [](const auto& info) { return std::string(info.param.name); });

class VirtualHistoryLookups : public testing::Test { };

TEST_F(VirtualHistoryLookups, UneditedHistoryProjectsItsInitialList)
{
    const VirtualHistory history = letters().unedited(3);
    EXPECT_FALSE(history.replacedRangeStartIndex());
    EXPECT_EQ(history.nonReplacedCommits().size(), 3u);
    const std::vector<AnyCommit> projected = history.projectedCommits();
    ASSERT_EQ(projected.size(), 3u);
    for (std::size_t index = 0; index < projected.size(); ++index)
        EXPECT_EQ(projected[index], AnyCommit(history.initialCommitList()[index]));
}

TEST_F(VirtualHistoryLookups, ProjectedCommitsTakeTheKindTheirInsertionGives)
{
    VirtualHistory history = letters().unedited(4);
    history.apply(Operation::MutateCommit{commit('A'), Mutation::fixupIntoParent()});
    history.apply(Operation::MutateCommit{commit('C'), Mutation::setMessage("New C")});
    history.apply(Operation::MergeCommit{letters().physical('X'), commit('C'), "Merge X"});
    // Insertions: Af B M(X) Cr; D stays below the range.
    const std::vector<AnyCommit> projected = history.projectedCommits();
    ASSERT_EQ(letters().describeProjected(history), "B ? C D");

    // B takes in the fixup A, so it is no longer projected as a physical commit, though it keeps
    // its own identifier and SHA-1.
    const auto* belowFixup = projected[0].getIf<MetadataOnlyCommit>();
    ASSERT_TRUE(belowFixup);
    EXPECT_EQ(belowFixup->lineageID(), letters().lineageID('B'));
    EXPECT_EQ(belowFixup->sha1(), letters().gcCommit('B').SHA1());

    const auto* mergeCommit = projected[1].getIf<MessageOnlyCommit>();
    ASSERT_TRUE(mergeCommit);
    EXPECT_EQ(mergeCommit->message(), "Merge X");
    EXPECT_TRUE(mergeCommit->gcSecondaryParents().empty());

    const auto* reworded = projected[2].getIf<CompleteVirtualCommit>();
    ASSERT_TRUE(reworded);
    EXPECT_EQ(reworded->message(), "New C");
    EXPECT_EQ(reworded->changes(), letters().gcCommit('C'));
    EXPECT_TRUE(projected[3].getIf<PhysicalCommit>());
}

TEST_F(VirtualHistoryLookups, FixupAnswersThePositionOfItsTarget)
{
    VirtualHistory history = letters().unedited(4);
    history.apply(Operation::MutateCommit{commit('B'), Mutation::fixupIntoParent()});
    // A Bf C | D
    EXPECT_EQ(history.projectedIndex(letters().lineageID('A')), 0u);
    EXPECT_EQ(history.projectedIndex(letters().lineageID('B')), 1u);
    EXPECT_EQ(history.projectedIndex(letters().lineageID('C')), 1u);
    EXPECT_EQ(history.projectedIndex(letters().lineageID('D')), 2u);
    // This index counts in the insertion list A Bf C, where C is at 2, not in the projected list A
    // C D, where it is at 1.
    EXPECT_EQ(history.fixupTargetIndex(letters().lineageID('B')), 2u);
    EXPECT_EQ(history.insertionGroupRange(letters().lineageID('C')), VirtualHistory::InsertionRange(1, 2));
    // A child of C goes above C's fixups, so the answer is 1 and not C's own index 2. Without a
    // parent the position is past the last insertion, at 3. D lies below the range, so it has no
    // position here.
    EXPECT_EQ(history.insertionIndex(commit('C')), 1u);
    EXPECT_EQ(history.insertionIndex(std::nullopt), 3u);
    EXPECT_FALSE(history.insertionIndex(commit('D')));
    EXPECT_THROW(history.projectedIndex(letters().lineageID('X')), GitError);
}

TEST_F(VirtualHistoryLookups, FixupOfTheOldestCommitHasNoTarget)
{
    VirtualHistory history = letters().unedited(3);
    // C is the last commit of the list, so nothing below can take the fixup. The edit itself is
    // accepted; asking for its projected position is what throws.
    history.apply(Operation::MutateCommit{commit('C'), Mutation::fixupIntoParent()});
    try {
        history.projectedIndex(letters().lineageID('C'));
        FAIL() << "no error";
    } catch (const QuilvoError& error) {
        EXPECT_TRUE(std::holds_alternative<QuilvoError::UnexpectedState>(error.errorCase()));
        EXPECT_EQ(error.localizedText(), "Unexpected state: Looking for a fixup parent in non-replaced commits, when no "
                                         "commits have been replaced.");
    }
}

TEST_F(VirtualHistoryLookups, LookUpOfAnUnknownIdentifierIsNotFound)
{
    const VirtualHistory history = letters().unedited(3);
    const QUuid unknown = QUuid::createUuid();
    EXPECT_THROW(history.fixupTargetIndex(unknown), GitError);
    EXPECT_FALSE(history.insertionGroupRange(unknown));
}

// ---- Failures ----

struct FailureCase {
    const char* name;
    int initialCount;
    // These steps must succeed: they run outside the try block, so an exception from one fails the
    // test and cannot pass for the expected error.
    std::vector<Step> before;
    Step failing;
    QString text;
};

void PrintTo(const FailureCase& failureCase, std::ostream* stream)
{
    *stream << failureCase.name;
}

class VirtualHistoryFailures : public testing::TestWithParam<FailureCase> { };

TEST_P(VirtualHistoryFailures, ThrowAndLeaveTheHistoryUnchanged)
{
    VirtualHistory history = letters().unedited(GetParam().initialCount);
    for (const Step& step : GetParam().before)
        step(history);
    const VirtualHistory before = history;
    // Stays empty if the step does not throw, and then the text comparison fails.
    QString text;
    try {
        GetParam().failing(history);
    } catch (const QuilvoError& error) {
        text = error.localizedText();
    } catch (const GitError& error) {
        text = error.localizedText();
    }
    // Works on a copy because replace edits the string in place and the parameter is const. The
    // messages print identifiers in upper case without braces.
    const QString expected = QString(GetParam().text)
                                 .replace("{A}", letters().lineageID('A').toString(QUuid::WithoutBraces).toUpper())
                                 .replace("{B}", letters().lineageID('B').toString(QUuid::WithoutBraces).toUpper())
                                 .replace("{X}", letters().lineageID('X').toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(text, expected);
    // A refused edit must be all or nothing, with no widened range or half-done move left behind.
    EXPECT_TRUE(history == before);
    EXPECT_EQ(letters().describeInsertions(history), letters().describeInsertions(before));
}

// Moving B takes its fixup A along, so A is no longer there to serve as the new parent. In the
// last case rewording C puts the start at index 2, while the removed B is at index 1 of the
// initial list, so widening to B would shrink the range.
INSTANTIATE_TEST_SUITE_P(Cases, VirtualHistoryFailures,
    testing::Values(
        FailureCase{"RemoveTwice", 3, {remove('B')}, remove('B'), "Git error: couldn't find commit lineageID={B}."},
        FailureCase{"ParentNotInTheHistory", 3, {}, insert('Y', 'X'),
            "Unexpected state: Couldn't find commit with lineageID {X} when trying to expand range."},
        FailureCase{"MoveOntoItsOwnFixup", 3, {fixup('A')}, move('B', 'A'), "Git error: couldn't find commit lineageID={A}."},
        FailureCase{"ReplaceRemoved", 3, {remove('B')}, replace('B', 'X'), "Git error: couldn't find commit lineageID={B}."},
        FailureCase{"MutateRemoved", 3, {remove('B')}, reword('B'), "Git error: couldn't find commit lineageID={B}."},
        FailureCase{"MarkRemoved", 3, {remove('B')}, mark('B'), "Git error: couldn't find commit lineageID={B}."},
        FailureCase{"FlagUnknown", 3, {}, flag('X'),
            "Unexpected state: Couldn't find commit with lineageID {X} when trying to expand range."},
        // Widening to a commit an earlier edit removed from inside the range would move the start up and give
        // back commits that are already insertions.
        FailureCase{"WideningNeverShrinksTheRange", 3, {reword('C'), remove('B')}, move('A', 'B'),
            "Unexpected state: Couldn't widen the rewritten range to commit with lineageID {B}, which an earlier edit "
            "removed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VirtualHistoryInvariants, StartCommitMustBeInTheInitialList)
{
    const LetterCommits& commits = letters();
    // The two-commit list is A B, so C cannot be the start, while B is accepted and found at index
    // 1.
    EXPECT_THROW(VirtualHistory(commits.repository(), commits.initialList(2), commits.physical('C'), {}, {}), QuilvoError);
    const VirtualHistory history(commits.repository(), commits.initialList(2), commits.physical('B'), {}, {});
    EXPECT_EQ(history.replacedRangeStartIndex(), 1u);
}

TEST(VirtualHistoryNormalisation, IsIdempotentAndLeavesAnEmptyRangeAlone)
{
    VirtualHistory history = letters().unedited(4);
    // Leaves a range that cannot be given back, insertions B A above C, for the second
    // normalisation to work on.
    history.apply(Operation::MoveCommit{commit('A'), commit('C')});
    VirtualHistory again = history;
    again.normalize();
    EXPECT_TRUE(again == history);

    VirtualHistory empty(letters().repository(), {});
    // With no initial commits there is no range start, yet X is an insertion that normalising must
    // keep.
    empty.apply(Operation::InsertCommit{letters().physical('X'), std::nullopt});
    VirtualHistory emptyAgain = empty;
    emptyAgain.normalize();
    EXPECT_TRUE(emptyAgain == empty);
}

}
