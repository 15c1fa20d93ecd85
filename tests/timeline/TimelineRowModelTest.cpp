/*
 * Checks how a branch's history becomes the timeline's rows: the working directory first, then the
 * commits newest first, with a junction row where a central branch meets them and merged-in
 * commits under an opened merge. Tests build a real repository, open a model on it and turn its
 * history, or an edited copy, into a TimelineRowModel through the helpers of the base fixture. Two
 * numberings run through the expectations: rows, which count everything shown, and view commit
 * indices, which count the branch's own commits from the tip. Repositories are filled before the
 * model is opened, and rows are built anew after a change.
 */
#include "timeline/TailJunctionReader.h"
#include "timeline/TimelineRowModel.h"

#include "model/Commit.h"
#include "model/Overloaded.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "tests/timeline/TimelineFixtures.h"

#include <gtest/gtest.h>

namespace {

using RowID = TimelineRowModel::RowID;
using RowSearch = TimelineRowModel::RowSearch;

class TimelineRowModelTest : public RepositoryModelTest {
protected:
    // Builds rows for a given history, which may be an edited copy and not the model's own. Merges
    // are closed unless their lineage identifiers are in openMerges, and keptFlags stays empty
    // unless a test supplies flags for edited commits.
    TimelineRowModel rowsOf(const VirtualHistory& history, const QSet<QUuid>& openMerges = {},
                            const std::optional<std::map<QUuid, VirtualHistory::CommitFlags>>& keptFlags = std::nullopt)
    {
        // A new reader for each build, so no junction found for an earlier history can carry over
        // into these rows.
        TailJunctionReader readJunction;
        return TimelineRowModel(TimelineRowModel::readSource(
            *model, history, openMerges, keptFlags,
            [&](const VirtualizedRepository& repository, const VirtualHistory& shown) { return readJunction(repository, shown); }));
    }

    // Reads the model's history at the time of the call, so rows built before a change have to be
    // requested again.
    TimelineRowModel rows(const QSet<QUuid>& openMerges = {}) { return rowsOf(model->history(), openMerges); }

    // Each row as a word: "dough", "junction main", a commit's summary, or "+" and a merged-in commit's summary.
    static QStringList describe(const TimelineRowModel& rows)
    {
        QStringList words;
        for (int row = 0; row < rows.rowCount(); ++row) {
            // The visit names a result for each kind of row. Commits are dereferenced just in the
            // two branches for commit rows, as the dough and junction rows have none to give.
            words.append(std::visit(overloaded{
                                        [](const RowID::Dough&) { return QStringLiteral("dough"); },
                                        [](const RowID::Junction& junction) { return "junction " + junction.centralBranch.name(); },
                                        [&](const RowID::Commit&) { return messageSummary(*rows.commitForRow(row)); },
                                        [&](const RowID::SecondaryCommit&) { return "+" + messageSummary(*rows.commitForRow(row)); },
                                    },
                                    rows.row(row).value));
        }
        return words;
    }

    // Counts from the tip of the branch without the working directory row: with E, D, B, A, index
    // 1 is D, which is row 2.
    AnyCommit headCommit(std::size_t index) const { return model->history().projectedCommits().at(index); }

    std::shared_ptr<VirtualizedRepository> model;
};

TEST_F(TimelineRowModelTest, ABranchWithoutCommitsIsTheWorkingDirectoryRowAlone)
{
    model = openModel();
    const TimelineRowModel built = rows();
    EXPECT_EQ(describe(built), QStringList{"dough"});
    EXPECT_EQ(built.viewCommitCount(), 0u);
    // Row 1 is one past the last row, and it maps to index 0, equal to the commit count: the end
    // position is valid in both directions even on an empty branch.
    EXPECT_EQ(built.viewCommitIndexForRow(1, RowSearch::none), std::optional<std::size_t>(0));
    EXPECT_EQ(built.rowForViewCommitIndex(0), std::optional<int>(1));
}

/* A - B - C      main
        \
         D - E    topic (HEAD) */
class JunctionRowsTest : public TimelineRowModelTest {
protected:
    void SetUp() override
    {
        commitTopicBranchBehindMain(repository);
        model = openModel();
    }
};

TEST_F(JunctionRowsTest, TheJunctionRowPrecedesTheSharedCommit)
{
    const TimelineRowModel built = rows();
    EXPECT_EQ(describe(built), (QStringList{"dough", "E", "D", "junction main", "B", "A"}));
    ASSERT_TRUE(built.junction());
    // The one commit missing from topic is C. B is the newest commit that both branches share, so
    // the junction row sits directly above B.
    EXPECT_EQ(built.junction()->missingCommitCount, 1u);
    EXPECT_EQ(built.junctionRow(), std::optional<int>(3));
}

// One lookup: a row, the direction to search when that row has no view commit of its own, and the
// index expected, empty when nothing is found.
struct RowSearchCase {
    int row;
    RowSearch search;
    std::optional<std::size_t> viewCommitIndex;
};

class JunctionRowSearchTest : public JunctionRowsTest, public ::testing::WithParamInterface<RowSearchCase> { };

// Rows: 0 dough, 1 E, 2 D, 3 junction, 4 B, 5 A; view commits: 0 E, 1 D, 2 B, 3 A.
TEST_P(JunctionRowSearchTest, FindsTheViewCommitIndexOfARow)
{
    const RowSearchCase& example = GetParam();
    EXPECT_EQ(rows().viewCommitIndexForRow(example.row, example.search), example.viewCommitIndex);
}

// The junction at row 3 gives index 2 (B) downward, index 1 (D) upward and nothing without a
// search. Row 6, one past the end, gives 4, the commit count, in each of the three modes. Rows
// further out are clamped by a search: 9 upward ends at the last commit, 3, and -1 downward at the
// first, 0. Row 0 upward stays empty, since no commit lies above it.
INSTANTIATE_TEST_SUITE_P(
    Rows, JunctionRowSearchTest,
    ::testing::Values(RowSearchCase{0, RowSearch::none, std::nullopt}, RowSearchCase{0, RowSearch::upward, std::nullopt},
                      RowSearchCase{0, RowSearch::downward, 0}, RowSearchCase{1, RowSearch::none, 0},
                      RowSearchCase{2, RowSearch::none, 1}, RowSearchCase{3, RowSearch::none, std::nullopt},
                      RowSearchCase{3, RowSearch::downward, 2}, RowSearchCase{3, RowSearch::upward, 1},
                      RowSearchCase{5, RowSearch::none, 3}, RowSearchCase{6, RowSearch::none, 4},
                      RowSearchCase{6, RowSearch::upward, 4}, RowSearchCase{6, RowSearch::downward, 4},
                      RowSearchCase{7, RowSearch::none, std::nullopt}, RowSearchCase{9, RowSearch::upward, 3},
                      RowSearchCase{-1, RowSearch::downward, 0}));

TEST_F(JunctionRowsTest, MapsViewCommitIndicesToRows)
{
    const TimelineRowModel built = rows();
    // Index 2 is at row 4, not 3, because the junction takes row 3. Index 4 is the end position at
    // row 6, and index 5 lies beyond it.
    const std::vector<std::optional<int>> expected{1, 2, 4, 5, 6, std::nullopt};
    for (std::size_t index = 0; index < expected.size(); ++index)
        EXPECT_EQ(built.rowForViewCommitIndex(index), expected[index]) << index;
    // For indices of real commits the two mappings must be inverse to each other.
    for (std::size_t index = 0; index < built.viewCommitCount(); ++index)
        EXPECT_EQ(built.viewCommitIndexForRow(*built.rowForViewCommitIndex(index), RowSearch::none), index);
}

TEST_F(JunctionRowsTest, HidesTheSeparatorsAroundTheJunctionRow)
{
    const TimelineRowModel built = rows();
    // Row 2 is D, just above the junction, and row 3 is the junction itself, so both sides of that
    // row lose their line. Row 6 is past the last commit, A at row 5, and also answers true.
    const std::vector<bool> expected{false, false, true, true, false, false, true};
    for (int row = 0; row < int(expected.size()); ++row)
        EXPECT_EQ(built.isSeparatorHiddenForRow(row), expected[std::size_t(row)]) << row;
}

TEST_F(JunctionRowsTest, FindsRowsAndViewCommitsByLineage)
{
    const TimelineRowModel built = rows();
    const AnyCommit d = headCommit(1);
    const AnyCommit a = headCommit(3);
    // A is passed before D, yet the rows come back ascending, and the identifier that belongs to
    // no commit is left out instead of producing an entry.
    EXPECT_EQ(built.rowsForLineageIDs({a.lineageID(), d.lineageID(), QUuid::createUuid()}), (std::vector<int>{2, 5}));
    ASSERT_TRUE(built.viewCommitForLineageID(d.lineageID()));
    EXPECT_EQ(messageSummary(built.viewCommitForLineageID(d.lineageID())->commit), "D");
    EXPECT_FALSE(built.viewCommitForLineageID(QUuid::createUuid()));
    // Rows 0 and 3 are the dough and the junction, which carry no commit, so just A and E remain
    // of the four.
    EXPECT_EQ(built.commitsForRows({5, 0, 3, 1}).size(), 2u);
}

TEST_F(TimelineRowModelTest, OnAWellKnownBranchThereIsNoJunction)
{
    repository.commitFiles("A", {{"a", "1"}});
    model = openModel();
    const TimelineRowModel built = rows();
    EXPECT_FALSE(built.junction());
    EXPECT_EQ(describe(built), (QStringList{"dough", "A"}));
}

// How many commits topic has above B, and whether the first part read already reaches down to B.
struct PartlyReadJunctionCase {
    const char* name;
    int topicCommitCount;
    bool junctionInTheFirstPart;
};

// GoogleTest finds this by argument lookup and prints the case's name in failures where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const PartlyReadJunctionCase& testCase, std::ostream* os) { *os << testCase.name; }

class PartlyReadJunctionTest : public TimelineRowModelTest, public ::testing::WithParamInterface<PartlyReadJunctionCase> { };

/* R - A - B - C       main
            \
             T1 .. Tn  topic (HEAD), opened with a first part of four commits and the rest read later
   One reader follows the history as more of it is read, and answers at each step as a reader new to it does. */
TEST_P(PartlyReadJunctionTest, FollowsTheHistoryAsMoreOfItIsRead)
{
    repository.commitFiles("R", {{"r", "1"}});
    repository.commitFiles("A", {{"a", "1"}});
    const QString b = repository.commitFiles("B", {{"b", "1"}});
    repository.git({"checkout", "-q", "-b", "topic"});
    for (int index = 1; index <= GetParam().topicCommitCount; ++index)
        repository.commitFiles(QStringLiteral("T%1").arg(index), {{QStringLiteral("t%1").arg(index), "1"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("C", {{"c", "1"}});
    repository.git({"checkout", "-q", "topic"});
    VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment()};
    // Four commits are read at first. With two topic commits these are T2, T1, B and A, so the
    // junction at B is seen; with eight they are T8 to T5, and B comes with the rest.
    services.firstHeadChainReadLength = 4;
    model = VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), host, false, std::move(services));
    ASSERT_FALSE(model->isHeadChainComplete());

    // Kept across both reads on purpose: the comparisons with a newly made reader would reveal an
    // answer left over from the shorter history.
    TailJunctionReader following;
    const auto first = following(*model, model->history());
    EXPECT_EQ(first, TailJunctionReader()(*model, model->history()));
    // With B still unread the answer must be empty, not a guess at a junction further up.
    EXPECT_EQ(first.has_value(), GetParam().junctionInTheFirstPart);

    model->finishReadingHeadChain();
    ASSERT_TRUE(model->isHeadChainComplete());
    const auto whole = following(*model, model->history());
    EXPECT_EQ(whole, TailJunctionReader()(*model, model->history()));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->centralBranch.name(), QStringLiteral("main"));
    EXPECT_EQ(whole->firstSharedCommit.SHA1(), b);
    // Just C is missing from topic, however many commits topic itself has.
    EXPECT_EQ(whole->missingCommitCount, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Junctions, PartlyReadJunctionTest,
    ::testing::Values(PartlyReadJunctionCase{"InTheFirstPart", 2, true}, PartlyReadJunctionCase{"BelowTheFirstPart", 8, false}),
    [](const ::testing::TestParamInfo<PartlyReadJunctionCase>& info) { return std::string(info.param.name); });

// The rows are those expected while the rebase is paused, top first. With pullsParentFirst, main
// is itself rewritten onto upstream before topic takes its commits.
struct PausedOntoMainCase {
    const char* name;
    bool pullsParentFirst;
    QStringList rows;
};

void PrintTo(const PausedOntoMainCase& testCase, std::ostream* os) { *os << testCase.name; }

class PausedOntoMainJunctionTest : public TimelineRowModelTest, public ::testing::WithParamInterface<PausedOntoMainCase> { };

/* Rebase:              A - B - C - D       main
                             \
                              T1 - T2    topic (HEAD); T1 and D change f
   Pulling the parent:   A - B - C - L1      main
                             \    \
                              \    U1 - U2  upstream, pulled into main first; T1 and U2 change f
                              T1 - T2    topic (HEAD)
   The rebase pauses on T1's conflict with main's commits listed below the topic's: main meets the history at its tip,
   missing nothing. */
TEST_P(PausedOntoMainJunctionTest, MainsCommitsInsertedBelowTheBranchAreShared)
{
    setGitIdentity();
    // Both sides later replace this single line with different text, which is what makes T1
    // conflict.
    repository.commitFiles("A", {{"f", "a\n"}});
    repository.commitFiles("B", {{"b", "b\n"}});
    repository.git({"checkout", "-q", "-b", "topic"});
    repository.commitFiles("T1", {{"f", "topic\n"}});
    repository.commitFiles("T2", {{"t", "2\n"}});
    repository.git({"checkout", "-q", "main"});
    repository.commitFiles("C", {{"c", "c\n"}});
    if (GetParam().pullsParentFirst) {
        repository.git({"checkout", "-q", "-b", "upstream"});
        repository.commitFiles("U1", {{"u", "1\n"}});
        repository.commitFiles("U2", {{"f", "upstream\n"}});
        repository.git({"checkout", "-q", "main"});
        // L1 makes main diverge from upstream, so the pull has to rewrite main, with L1 placed
        // above U1 and U2. L1 does not touch f; the conflict for T1 comes from U2.
        repository.commitFiles("L1", {{"l", "1\n"}});
    } else {
        repository.commitFiles("D", {{"f", "main\n"}});
    }
    repository.git({"checkout", "-q", "topic"});
    model = openModel();
    GCLiveRepository& live = model->liveRepository();

    // Both steps belong to one user action and their order matters: main is rewritten first, so
    // that topic then receives main's new commits.
    model->performUserAction(QStringLiteral("Rebase"), [&] {
        if (GetParam().pullsParentFirst) {
            const GCLocalBranch main = live.findLocalBranchWithName(QStringLiteral("main"));
            model->rewriteBackgroundBranch(
                model->missingCommitsBetween(main, live.findCommitWithSHA1(repository.revParse("upstream"))), main);
        }
        // main is looked up again here, after the possible rewrite. A hash taken before it would
        // name the old L1, without U1 and U2 below it.
        model->applyOperations(model->missingCommitsFromHistory(live.findCommitWithSHA1(repository.revParse("main"))));
    });
    // Confirms that the conflict really paused the rebase; a rebase that ran through would not
    // test the rows of an unfinished rewrite.
    ASSERT_TRUE(model->pendingRewrite());

    const TimelineRowModel built = rows();
    EXPECT_EQ(describe(built), GetParam().rows);
    ASSERT_TRUE(built.junction());
    EXPECT_EQ(built.junction()->centralBranch.name(), QStringLiteral("main"));
    // The junction is at main's own tip, D or the rewritten L1, so no commit of main is missing
    // and the count below is zero.
    EXPECT_EQ(built.junction()->firstSharedCommit.SHA1(), repository.revParse("main"));
    EXPECT_EQ(built.junction()->missingCommitCount, 0u);
    // With nothing missing, main could simply move forward to topic, and the model's own answer
    // for that case must be the same junction.
    EXPECT_EQ(built.junction(), model->fastForwardableTailJunction());
}

INSTANTIATE_TEST_SUITE_P(
    Rebases, PausedOntoMainJunctionTest,
    ::testing::Values(PausedOntoMainCase{"Rebase", false, {"dough", "T2", "T1", "junction main", "D", "C", "B", "A"}},
                      PausedOntoMainCase{"PullParent", true,
                                         {"dough", "T2", "T1", "junction main", "L1", "U2", "U1", "C", "B", "A"}}),
    [](const ::testing::TestParamInfo<PausedOntoMainCase>& info) { return std::string(info.param.name); });

// A - B ----- M  main
//  \         /
//   C ----- D    side
TEST_F(TimelineRowModelTest, AnOpenedMergeListsItsMergedInCommitsDirectlyUnderIt)
{
    commitMergedSideBranch();
    model = openModel();
    const AnyCommit merge = headCommit(0);
    EXPECT_EQ(describe(rows()), (QStringList{"dough", "M", "B", "A"}));

    // Opening is by the merge's lineage identifier. D and C come newest first, between M and its
    // first parent B.
    const TimelineRowModel opened = rows({merge.lineageID()});
    EXPECT_EQ(describe(opened), (QStringList{"dough", "M", "+D", "+C", "B", "A"}));
    // The position within the merge counts from zero at the newest merged-in commit: D is 0 and C
    // is 1.
    EXPECT_EQ(opened.row(2), RowID::secondaryCommit(merge.lineageID(), 0));
    EXPECT_EQ(opened.row(3), RowID::secondaryCommit(merge.lineageID(), 1));
    // Merged-in commits take rows but no view commit index: B keeps index 1 and moves from row 2
    // to row 4.
    EXPECT_EQ(opened.rowForViewCommitIndex(1), std::optional<int>(4));
    // From C's row, upward reaches the merge M at 0 and downward B at 1. Without a search the
    // result is empty, although the row does show a commit.
    EXPECT_EQ(opened.viewCommitIndexForRow(3, RowSearch::upward), std::optional<std::size_t>(0));
    EXPECT_EQ(opened.viewCommitIndexForRow(3, RowSearch::downward), std::optional<std::size_t>(1));
    EXPECT_EQ(opened.viewCommitIndexForRow(3, RowSearch::none), std::nullopt);

    const TimelineRowModel::ViewCommit mergeView = opened.viewCommit(0);
    ASSERT_EQ(mergeView.secondaryAncestors.size(), 2u);
    EXPECT_TRUE(mergeView.secondaryAncestors[1].isSecondaryCommit);
    const QUuid c = mergeView.secondaryAncestors[1].commit.lineageID();
    // A merged-in commit is found by its own lineage identifier, not through the merge that
    // contains it.
    EXPECT_EQ(opened.rowsForLineageIDs({c}), std::vector<int>{3});
    EXPECT_EQ(opened.viewCommitForRow(3)->commit.lineageID(), c);
}

// P - X1 - X2 - K1 - K2  main; X1 and X2 change one line in turn.
class EditedHistoryRowsTest : public TimelineRowModelTest {
protected:
    // X1 turns the line of f from 1 to 2 and X2 from 2 to 3, so X2 depends on X1. K1 and K2 touch
    // another file and cannot conflict with them.
    void SetUp() override
    {
        setGitIdentity();
        repository.commitFiles("P", {{"f", "1\n"}});
        repository.commitFiles("X1", {{"f", "2\n"}});
        repository.commitFiles("X2", {{"f", "3\n"}});
        repository.commitFiles("K1", {{"k", "1\n"}});
        repository.commitFiles("K2", {{"k", "2\n"}});
        model = openModel();
    }

    // The pointer to member lets one helper collect any boolean of the view commits. Results run
    // from the tip: K2, K1, X2, X1, P.
    static std::vector<bool> flagsOf(const TimelineRowModel& rows, bool TimelineRowModel::ViewCommit::*flag)
    {
        std::vector<bool> flags;
        for (std::size_t index = 0; index < rows.viewCommitCount(); ++index)
            flags.push_back(rows.viewCommit(index).*flag);
        return flags;
    }
};

TEST_F(EditedHistoryRowsTest, ACommitMarkedForEditingPausesAndTheNewerOnesAreNotApplied)
{
    // The edit is applied to a copy, and the rows are built from that copy instead of the model's
    // history.
    VirtualHistory history = model->history();
    history.apply(VirtualHistory::Operation::SetCommitMarkedForEditing{headCommit(2), true});
    const TimelineRowModel built = rowsOf(history);
    using ViewCommit = TimelineRowModel::ViewCommit;
    // X2, at index 2, is where applying stops. It counts as applied itself, while K2 and K1 above
    // it do not.
    EXPECT_EQ(flagsOf(built, &ViewCommit::isApplied), (std::vector<bool>{false, false, true, true, true}));
    EXPECT_EQ(flagsOf(built, &ViewCommit::isPausing), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(flagsOf(built, &ViewCommit::isMarkedForEditing), (std::vector<bool>{false, false, true, false, false}));
    EXPECT_EQ(flagsOf(built, &ViewCommit::isConflicting), (std::vector<bool>(5, false)));
}

TEST_F(EditedHistoryRowsTest, OnlyTheConflictingCommitIsMarkedConflicting)
{
    // X2 moved below X1 no longer applies onto P.
    VirtualHistory history = model->history();
    const AnyCommit x2 = headCommit(2);
    // X2 goes directly above P, at index 4. Its change expects the line to be 2, but P leaves it
    // at 1, so it conflicts.
    history.apply(VirtualHistory::Operation::MoveCommit{x2, headCommit(4)});
    const TimelineRowModel built = rowsOf(history);
    EXPECT_EQ(describe(built), (QStringList{"dough", "K2", "K1", "X1", "X2", "P"}));
    using ViewCommit = TimelineRowModel::ViewCommit;
    EXPECT_EQ(flagsOf(built, &ViewCommit::isConflicting), (std::vector<bool>{false, false, false, true, false}));
    // The conflicting X2 still counts as applied, like a commit marked for editing. X1, K1 and K2
    // above it are not applied, and they are not marked as conflicting either.
    EXPECT_EQ(flagsOf(built, &ViewCommit::isApplied), (std::vector<bool>{false, false, false, true, true}));
}

TEST_F(EditedHistoryRowsTest, KeptFlagsMarkTheEditedCommits)
{
    const AnyCommit k1 = headCommit(1);
    // Flags are matched to commits by lineage identifier, so this entry marks K1 at index 1 and
    // leaves its neighbours unmarked.
    std::map<QUuid, VirtualHistory::CommitFlags> kept{{k1.lineageID(), {VirtualHistory::CommitFlag::userResolvedConflict}}};
    const TimelineRowModel built = rowsOf(model->history(), {}, kept);
    EXPECT_EQ(flagsOf(built, &TimelineRowModel::ViewCommit::hasBeenEdited), (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(flagsOf(rowsOf(model->history()), &TimelineRowModel::ViewCommit::hasBeenEdited), std::vector<bool>(5, false));
}

TEST_F(EditedHistoryRowsTest, ShowsTheTagsOfACommitInOrder)
{
    // The first reading of the tags has to be over before new ones are made, so that what shows
    // below comes from the delivered change.
    waitForTags(*model);
    // gamma is made before alpha, so the expected list shows sorting by name and not by creation.
    // Both tags point at K1, index 1, and the tip stays without tags.
    repository.git({"tag", "gamma", "HEAD~1"});
    repository.git({"tag", "alpha", "HEAD~1"});
    deliverChange(*model);
    EXPECT_EQ(rows().viewCommit(1).tags, (QStringList{"alpha", "gamma"}));
    EXPECT_TRUE(rows().viewCommit(0).tags.isEmpty());
}

}
