/*
 * Builds small Git repositories, edits their commit lists as virtual histories, realises those
 * edits into real commits and checks the resulting chains, trees, messages, parents and lineage
 * identifiers. Commits made through the fixture's own helper land in a newest-first list that
 * seeds the histories, and for some edits the git command run on a clone or a second branch serves
 * as the oracle. Tests of the rewriting itself mostly call realizeUncached(), while the cache
 * tests call realize(). The cache is one shared object that outlives a single test, so its
 * counters are compared with a value read earlier in the same test rather than with fixed numbers.
 */
#include "history/VirtualHistory.h"
#include "history/VirtualHistoryRealizationCache.h"

#include "gitkit/GCError.h"
#include "model/QuilvoError.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Operation = VirtualHistory::Operation;
using Mutation = VirtualHistory::CommitMutation;
using Outcome = VirtualHistory::RealizationOutcome;

/// A real branch whose commits each add a file of their own, so that any reordering applies cleanly:
///
///   c0 - c1 - ... - cN   main (cN is the tip; branch[0])
class RealizationTest : public RealRepositoryTest {
protected:
    /// Commits `count` commits, each adding its own file; returns the branch newest first.
    void makeBranch(int count)
    {
        // The loop makes the oldest commit first, and commit() puts each one at the front. With
        // count 3, branch[0] is Commit 2 and branch[2] is Commit 0, so the index into branch runs
        // against the number in the message.
        for (int index = 0; index < count; ++index)
            commit(QStringLiteral("Commit %1\n\nBody %1\n").arg(index), {{QStringLiteral("file%1.txt").arg(index), "content\n"}});
    }

    // Use this helper only for commits that belong to the branch under test. Side commits and
    // resolutions go through fixture.commitFiles() directly, because an entry here would make them
    // part of every history that unedited() builds afterwards.
    PhysicalCommit commit(const QString& message, const QList<QPair<QString, QByteArray>>& files)
    {
        const QString sha1 = fixture.commitFiles(message, files);
        // The front insertion keeps the list newest first, as the VirtualHistory constructor is
        // given it. The random identifier is drawn once per commit and then stored, so later
        // checks can look up a commit's lineage in branch.
        branch.insert(branch.begin(), PhysicalCommit(QUuid::createUuid(), repository->findCommitWithSHA1(sha1), *repository));
        return branch.front();
    }

    // Two calls give equal histories as long as branch is unchanged, because both carry the same
    // stored lineage identifiers. EqualHistoryIsRealisedOnlyOnce depends on that.
    VirtualHistory unedited() const { return VirtualHistory(repository, branch); }

    std::vector<PhysicalCommit> branch;
};

TEST_F(RealizationTest, UneditedHistoryIsTheBranchAsItIs)
{
    makeBranch(3);
    const Outcome::Possible result = possible(unedited().realizeUncached());
    EXPECT_EQ(result.tipCommit, branch[0].gcCommit());
    EXPECT_EQ(result.lineageIDs, (std::vector<QUuid>{branch[0].lineageID(), branch[1].lineageID(), branch[2].lineageID()}));

    // A history without commits is a success without a tip, not an error, so callers must test
    // tipCommit before using it.
    const Outcome::Possible empty = possible(VirtualHistory(repository, {}).realizeUncached());
    EXPECT_FALSE(empty.tipCommit);
    EXPECT_TRUE(empty.lineageIDs.empty());
}

TEST_F(RealizationTest, UnmovedCommitsKeepTheirSHA1)
{
    makeBranch(4);
    // c3 c2 c1 | c0: a flag keeps c1 and everything above it in the range without changing them.
    VirtualHistory history = unedited();
    // With four commits branch[2] is Commit 1, so the range covers indexes 0 to 2 and Commit 0
    // lies below it. The flag matters here: it puts commits in the range that realisation must
    // recognise as already in place.
    history.addFlag(VirtualHistory::CommitFlag::userEdited, AnyCommit(branch[2]));
    const Outcome::Possible unchanged = possible(history.realizeUncached());
    const std::vector<GCCommit> commits = chain(unchanged.tipCommit);
    ASSERT_EQ(commits.size(), 4u);
    for (std::size_t index = 0; index < commits.size(); ++index)
        EXPECT_EQ(commits[index], branch[index].gcCommit()) << index;
    EXPECT_EQ(unchanged.lineageIDs, (std::vector<QUuid>{branch[0].lineageID(), branch[1].lineageID(),
                                        branch[2].lineageID(), branch[3].lineageID()}));

    // A new message makes a new commit even in place, and every commit above it moves.
    history.apply(Operation::MutateCommit{AnyCommit(branch[1]), Mutation::setMessage("New")});
    // The new message is at index 1. Index 2 lies below it and keeps its SHA-1; index 0 has the
    // same content and message but a new parent, so its SHA-1 must change while its tree does not.
    const std::vector<GCCommit> reworded = chain(possible(history.realizeUncached()).tipCommit);
    ASSERT_EQ(reworded.size(), 4u);
    EXPECT_EQ(reworded[2], branch[2].gcCommit());
    EXPECT_FALSE(reworded[1] == branch[1].gcCommit());
    // The message is stored exactly as given, with no newline added. That is why comparisons with
    // messages written by git trim both sides.
    EXPECT_EQ(reworded[1].message(), "New");
    EXPECT_EQ(reworded[1].treeSHA1(), branch[1].gcCommit().treeSHA1());
    EXPECT_FALSE(reworded[0] == branch[0].gcCommit());
    EXPECT_EQ(reworded[0].treeSHA1(), branch[0].gcCommit().treeSHA1());
}

// c2 c1 c0: c1 replaced in place by a copy whose message was edited in the value.
TEST_F(RealizationTest, CommitInPlaceWithAMessageEditedInTheValueIsMadeAgain)
{
    makeBranch(3);
    VirtualHistory history = unedited();
    // Here the new text sits in the replacing commit value and not in a SetMessage mutation.
    // Judging a commit as in place by its parent and changes alone would return the old commit and
    // lose the edit.
    CompleteVirtualCommit edited = branch[1].virtualCopy();
    edited.setMessage("Edited by hand\n");
    history.apply(Operation::ReplaceCommit{AnyCommit(branch[1]), HashableAnyCommitWithChanges(edited)});
    const std::vector<GCCommit> commits = chain(possible(history.realizeUncached()).tipCommit);
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[2], branch[2].gcCommit());
    EXPECT_EQ(commits[1].message(), "Edited by hand\n");
    EXPECT_EQ(commits[1].treeSHA1(), branch[1].gcCommit().treeSHA1());
    EXPECT_EQ(commits[0].treeSHA1(), branch[0].gcCommit().treeSHA1());
}

// Random reorders, removals, fixups and rewords of a 20-commit branch realise to the commits that
// `git rebase -i` makes from the same todo list on a clone.
TEST_F(RealizationTest, MatchesGitRebaseInteractive)
{
    makeBranch(20);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // std::mt19937 yields the same sequence for a seed on every platform, so the seed printed
        // by the trace is a starting point for replaying a failure.
        std::mt19937 random(seed);
        VirtualHistory history = unedited();
        applyRandomEdits(history, random, 6);
        const Outcome::Possible realized = possible(history.realizeUncached());

        // The same edit as a todo list: oldest insertion first.
        QStringList todo;
        for (auto insertion = history.commitInsertions().rbegin(); insertion != history.commitInsertions().rend(); ++insertion) {
            const QString sha1 = insertion->sourceCommit().changes().SHA1();
            // Git's fixup command melds the changes into the preceding commit and drops the folded
            // commit's message, which is the meaning a fixup mutation has here too.
            if (insertion->mutation.isFixupIntoParent()) {
                todo << "fixup " + sha1;
            } else {
                todo << "pick " + sha1;
                // The amend must follow its own pick, because it rewrites whatever HEAD is at that
                // moment. The message is placed between single quotes for the shell, so the random
                // edits must not produce one containing a single quote.
                if (const auto* setMessage = std::get_if<Mutation::SetMessage>(&insertion->mutation.mutationCase()))
                    todo << "exec git commit --amend -q -m '" + setMessage->newMessage + "'";
            }
        }
        QTemporaryDir clone;
        runGit(QDir::tempPath(), {"clone", "-q", fixture.path(), clone.path()});
        // The list is written beside the clone, not inside it, so it cannot show up as an
        // untracked file in the work tree being rebased. It is therefore outside the temporary
        // directory's own clean-up and is removed by hand below.
        QFile todoFile(clone.path() + "/../todo-" + QString::number(seed));
        ASSERT_TRUE(todoFile.open(QIODevice::WriteOnly));
        todoFile.write((todo.join('\n') + '\n').toUtf8());
        todoFile.close();
        const auto& start = history.replacedRangeStartCommit();
        // Rebase rewrites what comes after its upstream, so the upstream is the first parent of
        // the oldest commit in the range. If the range starts at the root there is no such parent,
        // and --root takes its place.
        QString upstream = "--root";
        if (start) {
            const std::vector<GCCommit> parents = repository->lookupParentsForCommit(start->gcCommit());
            if (!parents.empty())
                upstream = parents.front().SHA1();
        }
        // Without a start commit nothing is replaced, so no rebase is run and the clone's
        // untouched HEAD is the expected result.
        if (start) {
            runGit(clone.path(), {"-c", "sequence.editor=cp " + QFileInfo(todoFile).absoluteFilePath(), "rebase", "-q", "-i", upstream});
        }
        todoFile.remove();

        const GCRepository cloned = GCRepository::open(clone.path());
        const std::vector<GCCommit> expected = firstParentChain(cloned, cloned.findCommitWithSHA1(runGit(clone.path(), {"rev-parse", "HEAD"})));
        const std::vector<GCCommit> actual = chain(realized.tipCommit);
        // The sizes are asserted, not merely expected, because the loop below indexes both lists
        // by the positions of the first.
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_EQ(realized.lineageIDs.size(), actual.size());
        for (std::size_t index = 0; index < actual.size(); ++index) {
            // Trees and messages are compared instead of SHA-1s, since a SHA-1 also covers
            // committer data and the exact message bytes, which may differ between the two ways of
            // making the commit.
            EXPECT_EQ(actual[index].treeSHA1(), expected[index].treeSHA1()) << "commit " << index;
            EXPECT_EQ(actual[index].message().trimmed(), expected[index].message().trimmed()) << "commit " << index;
        }
    }
}

}

namespace {

class RealizationCases : public RealizationTest { };

TEST_F(RealizationCases, PausedCommitHoldsItsGroupsFixups)
{
    makeBranch(4);
    // c3 folds into c2, which is marked for editing.
    VirtualHistory history = unedited();
    // The fixup is the tip, branch[0], and its target is branch[1]. Pausing at the marked commit
    // before taking in what folds into it would show the user a half-made commit.
    history.apply(Operation::MutateCommit{AnyCommit(branch[0]), Mutation::fixupIntoParent()});
    history.apply(Operation::SetCommitMarkedForEditing{AnyCommit(branch[1]), true});
    const Outcome outcome = history.realizeUncached();
    const auto* paused = std::get_if<Outcome::PausedForEditing>(&outcome.value);
    ASSERT_TRUE(paused);
    // A folded commit takes up no position of its own. The group of c2 and c3 is the topmost
    // projected commit, so its position is 0 although c2 is at index 1 in branch.
    EXPECT_EQ(paused->position, 0u);
    // c2 plus c3 on an unchanged c1 gives exactly the tree c3 had. The message still comes from
    // c2, the commit folded into.
    EXPECT_EQ(paused->generatedCommit.treeSHA1(), branch[0].gcCommit().treeSHA1());
    EXPECT_EQ(paused->generatedCommit.message(), branch[1].gcCommit().message());
    EXPECT_EQ(repository->lookupParentsForCommit(paused->generatedCommit).front(), branch[2].gcCommit());
    EXPECT_EQ(paused->projectedCommit, AnyCommit(branch[1].forgettingChanges()));
    EXPECT_EQ(outcome.projectedPosition(), 0u);
}

TEST_F(RealizationCases, CommitsEmptyFromTheStartStayAlsoWhereRealisationPauses)
{
    // Afterwards branch is Last, Empty, Commit 0, so Empty is index 1 in the checks below.
    makeBranch(1);
    commit("Empty", {});
    commit("Last", {{"last.txt", "last\n"}});
    // Last, Empty, Commit 0: a flag on Empty keeps it in the range, so it is judged, and it stays where it is.
    VirtualHistory history = unedited();
    history.addFlag(VirtualHistory::CommitFlag::userEdited, AnyCommit(branch[1]));
    const Outcome::Possible kept = possible(history.realizeUncached());
    EXPECT_EQ(kept.tipCommit, branch[0].gcCommit());
    EXPECT_EQ(kept.lineageIDs, (std::vector<QUuid>{branch[0].lineageID(), branch[1].lineageID(), branch[2].lineageID()}));

    // Rewording Commit 0 makes Empty anew, still empty, and it stays.
    VirtualHistory reworded = history;
    // The rewording goes into a copy. The original history, where no commit has moved, is needed
    // again for the pause at the end of the test.
    reworded.apply(Operation::MutateCommit{AnyCommit(branch[2]), Mutation::setMessage("Reworded")});
    const Outcome::Possible result = possible(reworded.realizeUncached());
    const std::vector<GCCommit> commits = chain(result.tipCommit);
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0].message(), "Last\n");
    EXPECT_EQ(commits[1].message(), "Empty\n");
    // The new parent forces a new SHA-1, while the equal trees of index 1 and 2 show that the
    // commit is still empty after being made again.
    EXPECT_FALSE(commits[1] == branch[1].gcCommit());
    EXPECT_EQ(commits[1].treeSHA1(), commits[2].treeSHA1());
    EXPECT_EQ(commits[2].message(), "Reworded");
    EXPECT_EQ(result.lineageIDs, (std::vector<QUuid>{branch[0].lineageID(), branch[1].lineageID(), branch[2].lineageID()}));

    history.apply(Operation::SetCommitMarkedForEditing{AnyCommit(branch[1]), true});
    const Outcome paused = history.realizeUncached();
    ASSERT_TRUE(std::holds_alternative<Outcome::PausedForEditing>(paused.value));
    // In this history nothing below Empty changed, so the pause hands out the original commit
    // itself and not a remade twin.
    EXPECT_EQ(std::get<Outcome::PausedForEditing>(paused.value).generatedCommit, branch[1].gcCommit());
}

// Root - Commit 0 - Commit 1  main, Root with an empty tree, moved on top:
//   Commit 0 - Commit 1 - Root
// A root commit changes what the empty tree holds: Root changed nothing from the start, so it stays on top with its
// new parent's tree, as `git rebase` keeps it.
TEST_F(RealizationCases, ARootCommitWithAnEmptyTreeIsEmptyFromTheStart)
{
    // Root must be committed before makeBranch() so that it is the oldest commit. The list then
    // reads Commit 1, Commit 0, Root.
    commit("Root", {});
    makeBranch(2);
    VirtualHistory history = unedited();
    // The second operand names the commit that the moved one ends up directly above, so Root lands
    // on top of Commit 1.
    history.apply(Operation::MoveCommit{AnyCommit(branch[2]), AnyCommit(branch[0])});
    const Outcome::Possible result = possible(history.realizeUncached());
    const std::vector<GCCommit> commits = chain(result.tipCommit);
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[0].message(), "Root\n");
    // Root adds nothing, so on top of Commit 1 it has Commit 1's tree and no longer the empty tree
    // it was made with.
    EXPECT_EQ(commits[0].treeSHA1(), branch[0].gcCommit().treeSHA1());
    EXPECT_EQ(result.lineageIDs, (std::vector<QUuid>{branch[2].lineageID(), branch[0].lineageID(), branch[1].lineageID()}));

    QTemporaryDir clone;
    runGit(QDir::tempPath(), {"clone", "-q", fixture.path(), clone.path()});
    const QString todo = QStringLiteral("pick %1\npick %2\npick %3\n")
                             .arg(branch[1].gcCommit().SHA1(), branch[0].gcCommit().SHA1(), branch[2].gcCommit().SHA1());
    runGit(clone.path(), {"-c", "sequence.editor=printf '" + todo + "' >", "rebase", "-q", "-i", "--root"});
    // Root and Commit 1 share the first tree in this expectation; Commit 0 has the second one,
    // which lacks Commit 1's file.
    EXPECT_EQ(runGit(clone.path(), {"log", "--format=%s %T"}),
        QStringLiteral("Root %1\nCommit 1 %1\nCommit 0 %2").arg(branch[0].gcCommit().treeSHA1(), branch[1].gcCommit().treeSHA1()));
}

// A merge stays even with its first parent's tree: leaving it out would un-merge its side.
TEST_F(RealizationCases, MergeWithTheFirstParentsTreeStays)
{
    makeBranch(3);
    VirtualHistory history = unedited();
    // branch[2] is already an ancestor of branch[0], so the merge brings in no content. The drop
    // rule for commits that change nothing must therefore not be applied to it on its tree alone.
    history.apply(Operation::MergeCommit{branch[2], AnyCommit(branch[0]), "Merge an ancestor"});
    const Outcome::Possible result = possible(history.realizeUncached());
    ASSERT_TRUE(result.tipCommit);
    EXPECT_EQ(result.tipCommit->message(), "Merge an ancestor");
    EXPECT_EQ(result.tipCommit->treeSHA1(), branch[0].gcCommit().treeSHA1());
    EXPECT_EQ(repository->lookupParentsForCommit(*result.tipCommit),
        (std::vector<GCCommit>{branch[0].gcCommit(), branch[2].gcCommit()}));
    // Three branch commits and the inserted merge make four identifiers.
    EXPECT_EQ(result.lineageIDs.size(), 4u);
}

// A - X1 - X2        main
//  \_  \_
//   F1 - Merge - F2  feature: merged main at X1
//  \_
//   Y                other
// Rebased onto main, the merge is made again with X1 already below it and F1's tree: it joins nothing and is left
// out with its lineage, as `git rebase main` leaves out every merge. Rebased onto other, it still joins X1 and stays.
TEST_F(RealizationCases, AMergeWhoseMergedCommitsTheRewritePutBelowItIsLeftOut)
{
    // These commits bypass commit(), because the history under test is the feature branch, listed
    // separately below, and not a single line of commits made in order.
    fixture.commitFiles("A", {{"a", "a\n"}});
    // Both branches are created while main still points at A, which makes A the fork point for
    // feature and for other.
    fixture.git({"branch", "other"});
    fixture.git({"branch", "feature"});
    const QString x1 = fixture.commitFiles("X1", {{"x1", "x1\n"}});
    fixture.git({"checkout", "-q", "feature"});
    fixture.commitFiles("F1", {{"f1", "f1\n"}});
    fixture.git({"merge", "-q", "--no-ff", "-m", "Merge branch 'main' into feature", "main"});
    fixture.commitFiles("F2", {{"f2", "f2\n"}});
    fixture.git({"checkout", "-q", "main"});
    // X2 is committed after feature merged main, so the merge joins X1 alone. Rebasing onto main
    // later brings in both.
    fixture.commitFiles("X2", {{"x2", "x2\n"}});
    fixture.git({"checkout", "-q", "other"});
    fixture.commitFiles("Y", {{"y", "y\n"}});
    fixture.git({"checkout", "-q", "feature"});
    const auto physical = [&](const QString& revision) {
        return PhysicalCommit(QUuid::createUuid(), repository->findCommitWithSHA1(fixture.revParse(revision)), *repository);
    };
    std::vector<PhysicalCommit> feature;
    // The ~ suffix follows first parents, so this gives F2, Merge, F1 and A, and X1 stays
    // reachable only through the merge's second parent.
    for (const char* revision : {"feature", "feature~1", "feature~2", "feature~3"})
        feature.push_back(physical(revision));
    // The lines have the same form as git log with "%s %T", so a whole chain can be compared with
    // git's output as one string.
    const auto subjectsAndTrees = [&](const std::vector<GCCommit>& commits) {
        QStringList lines;
        for (const GCCommit& commit : commits)
            lines.append(commit.summary() + ' ' + commit.treeSHA1());
        return lines.join('\n');
    };

    VirtualHistory ontoMain(repository, feature);
    // Both insertions aim directly above A, so the later one ends up lower. Inserting X2 first and
    // X1 second gives, from the bottom, A, X1, X2, F1, Merge, F2. The reverse order would put X2
    // below X1.
    ontoMain.apply(Operation::InsertCommit{physical("main"), AnyCommit(feature[3])});
    ontoMain.apply(Operation::InsertCommit{physical("main~1"), AnyCommit(feature[3])});
    const Outcome::Possible rebased = possible(ontoMain.realizeUncached());
    // The rebase runs on a branch of its own, so that feature stays as it was for the second half
    // of the test.
    fixture.git({"branch", "oracle", "feature"});
    fixture.git({"rebase", "-q", "main", "oracle"});
    EXPECT_EQ(subjectsAndTrees(chain(rebased.tipCommit)), fixture.git({"log", "--format=%s %T", "oracle"}));
    // Six commits go in and the merge drops out, leaving A, X1, X2, F1 and F2. The search below
    // confirms that the missing identifier is the merge's.
    EXPECT_EQ(rebased.lineageIDs.size(), 5u);
    EXPECT_EQ(std::find(rebased.lineageIDs.begin(), rebased.lineageIDs.end(), feature[1].lineageID()),
              rebased.lineageIDs.end());

    VirtualHistory ontoOther(repository, feature);
    // From the bottom the order is now A, Y, F1, Merge, F2. X1 is not below the merge on this
    // line, so dropping the merge would lose X1's changes and all five commits remain.
    ontoOther.apply(Operation::InsertCommit{physical("other"), AnyCommit(feature[3])});
    const Outcome::Possible kept = possible(ontoOther.realizeUncached());
    const std::vector<GCCommit> commits = chain(kept.tipCommit);
    ASSERT_EQ(commits.size(), 5u);
    EXPECT_EQ(commits[1].summary(), "Merge branch 'main' into feature");
    // The first parent is the remade F1, whereas the second is still the original X1, which the
    // edit did not touch.
    EXPECT_EQ(repository->lookupParentsForCommit(commits[1]),
              (std::vector<GCCommit>{commits[2], repository->findCommitWithSHA1(x1)}));
    EXPECT_EQ(kept.lineageIDs.size(), 5u);
}

TEST_F(RealizationCases, MergeIsMadeAgainWithItsTwoParents)
{
    makeBranch(2);
    const QString base = fixture.revParse("HEAD");
    // base~1 is Commit 0, so side forks below the tip and the merge has something to join.
    fixture.git({"checkout", "-q", "-b", "side", base + "~1"});
    const GCCommit side = repository->findCommitWithSHA1(fixture.commitFiles("Side", {{"side.txt", "side\n"}}));
    fixture.git({"checkout", "-q", "main"});
    VirtualHistory history = unedited();
    // The merged commit is a parent and not an entry of the history: the result has three
    // identifiers, two for the branch and one for the merge.
    history.apply(Operation::MergeCommit{PhysicalCommit(QUuid::createUuid(), side, *repository), AnyCommit(branch[0]), "Merge side"});
    const Outcome::Possible result = possible(history.realizeUncached());
    ASSERT_TRUE(result.tipCommit);
    const std::vector<GCCommit> parents = repository->lookupParentsForCommit(*result.tipCommit);
    EXPECT_EQ(parents, (std::vector<GCCommit>{branch[0].gcCommit(), side}));
    EXPECT_EQ(result.tipCommit->message(), "Merge side");
    EXPECT_EQ(result.lineageIDs.size(), 3u);
}

TEST_F(RealizationCases, CherryPickedMergeKeepsItsSecondaryParentsAfterTheTip)
{
    makeBranch(2);
    fixture.git({"checkout", "-q", "-b", "side", "HEAD~1"});
    const QString side = fixture.commitFiles("Side", {{"side.txt", "side\n"}});
    fixture.git({"checkout", "-q", "main"});
    fixture.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    // The merge was made by git itself, so it has to be put into branch by hand, and before Top is
    // committed, or the list would no longer be newest first.
    branch.insert(branch.begin(), PhysicalCommit(QUuid::createUuid(), repository->findCommitWithSHA1(fixture.revParse("HEAD")), *repository));
    commit("Top", {{"top.txt", "top\n"}});
    // Top, Merge, Commit 1, Commit 0: Top moves below the merge.
    VirtualHistory history = unedited();
    history.apply(Operation::MoveCommit{AnyCommit(branch[0]), AnyCommit(branch[2])});
    const Outcome::Possible result = possible(history.realizeUncached());
    const std::vector<GCCommit> commits = chain(result.tipCommit);
    ASSERT_EQ(commits.size(), 4u);
    EXPECT_EQ(commits[0].message(), "Merge side\n");
    // The merge now sits on the remade Top, which becomes its first parent. The side commit
    // follows unchanged, and the order matters because the first-parent chain is what the history
    // walks.
    EXPECT_EQ(repository->lookupParentsForCommit(commits[0]),
        (std::vector<GCCommit>{commits[1], repository->findCommitWithSHA1(side)}));
    EXPECT_EQ(commits[1].message(), "Top\n");
}

TEST_F(RealizationCases, MergingIntoAnEmptyHistoryIsNotSupported)
{
    makeBranch(1);
    VirtualHistory history(repository, {});
    // An empty history has no commit to merge onto, so the position is given as nullopt. The edit
    // itself is accepted; the error appears when the history is realised.
    history.apply(Operation::MergeCommit{branch[0], std::nullopt, "Merge"});
    // A try block is used instead of EXPECT_THROW because the text of the error is checked as well
    // as its type.
    try {
        history.realizeUncached();
        FAIL() << "no error";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(error.localizedText(), "Merging into an empty history is not currently supported.");
    }
}

TEST_F(RealizationCases, ReleasedRepositoryIsNotAvailable)
{
    makeBranch(1);
    std::optional<GCRepository> other = GCRepository::open(fixture.path());
    // The history does not keep its repository alive. Resetting the separately opened one leaves
    // the history without a repository although the fixture still has the same folder open, and
    // realize() must report that.
    const VirtualHistory history(other, branch);
    other.reset();
    try {
        history.realize();
        FAIL() << "no error";
    } catch (const QuilvoError& error) {
        EXPECT_EQ(error.localizedText(), "Unexpected state: GCLiveRepository is not available.");
    }
}

//   c0 (f: base) - c1 (f: one) - c2 (f: two)   main
// Removing c1 makes c2's change conflict with c0.
class ConflictRealizationTest : public RealizationTest {
protected:
    void SetUp() override
    {
        // The base class comes first, since fixture and repository have to be ready before
        // commit() uses them.
        RealizationTest::SetUp();
        // All three commits write the same line of one file, so in contrast to makeBranch() their
        // order matters and removing one breaks the next.
        commit("Base", {{"f.txt", "base\n"}});
        commit("One", {{"f.txt", "one\n"}});
        commit("Two", {{"f.txt", "two\n"}});
    }

    /// A commit on c0 whose content is the user's resolution.
    GCCommit resolution(const QByteArray& content)
    {
        // The detached checkout lets the resolution be made on c0 without moving main. HEAD goes
        // back to main afterwards so that later fixture commands start from the branch again.
        fixture.git({"checkout", "-q", "--detach", branch[2].gcCommit().SHA1()});
        const QString sha1 = fixture.commitFiles("Resolution", {{"f.txt", content}});
        fixture.git({"checkout", "-q", "main"});
        return repository->findCommitWithSHA1(sha1);
    }

    // The result is a reference into the outcome that was passed in. Callers that pass a temporary
    // must copy the conflict within the same statement, as the tests below do; keeping a reference
    // requires a named outcome.
    static const VirtualHistory::Conflict& conflictOf(const Outcome& outcome)
    {
        const auto* prevented = std::get_if<Outcome::PreventedByConflict>(&outcome.value);
        // A gtest assertion returns from its function without a value, which is not possible in a
        // function that returns a reference, so a wrong outcome is reported by an exception.
        if (!prevented)
            throw std::runtime_error("the outcome is no conflict");
        return prevented->conflict;
    }
};

TEST_F(ConflictRealizationTest, ConflictThenResolutionThenAgainPasses)
{
    VirtualHistory history = unedited();
    history.apply(Operation::RemoveCommit{AnyCommit(branch[1])});
    const Outcome outcome = history.realizeUncached();
    const VirtualHistory::Conflict& conflict = conflictOf(outcome);
    EXPECT_EQ(conflict.conflictingCommitLineageID(), branch[0].lineageID());
    EXPECT_EQ(conflict.baseCommit(), branch[2].gcCommit());
    EXPECT_TRUE(conflict.index().hasConflicts());
    // The conflict carries the history it arose in. This has to be checked before the resolution
    // is added below, which alters the history.
    EXPECT_TRUE(conflict.virtualHistory() == history);
    EXPECT_EQ(outcome.projectedPosition(), 0u);

    history.addConflictResolution({conflict, resolution("resolved\n")});
    const Outcome::Possible resolved = possible(history.realizeUncached());
    ASSERT_TRUE(resolved.tipCommit);
    EXPECT_EQ(repository->readContentsOfFileAtPath(*resolved.tipCommit, "f.txt"), "resolved\n");
    // The resolution supplies only the content: its own message, "Resolution", must not replace
    // that of the commit being re-applied.
    EXPECT_EQ(resolved.tipCommit->message(), "Two\n");
    EXPECT_EQ(resolved.lineageIDs, (std::vector<QUuid>{branch[0].lineageID(), branch[2].lineageID()}));

    // A later edit that meets the same conflict reuses the resolution.
    history.apply(Operation::MutateCommit{AnyCommit(branch[0]), Mutation::setMessage("Two, reworded")});
    const Outcome::Possible reworded = possible(history.realizeUncached());
    // Rewording Two changes neither its changes nor its base, so the conflict is the same one and
    // the stored resolution still fits.
    EXPECT_EQ(repository->readContentsOfFileAtPath(*reworded.tipCommit, "f.txt"), "resolved\n");
    EXPECT_EQ(reworded.tipCommit->message(), "Two, reworded");
}

TEST_F(ConflictRealizationTest, ResolutionKeepsAMessageEditedInTheValue)
{
    VirtualHistory history = unedited();
    history.apply(Operation::RemoveCommit{AnyCommit(branch[1])});
    CompleteVirtualCommit edited = branch[0].virtualCopy();
    edited.setMessage("Two, edited by hand\n");
    history.apply(Operation::ReplaceCommit{AnyCommit(branch[0]), HashableAnyCommitWithChanges(edited)});
    history.addConflictResolution({conflictOf(history.realizeUncached()), resolution("resolved\n")});
    const Outcome::Possible resolved = possible(history.realizeUncached());
    ASSERT_TRUE(resolved.tipCommit);
    EXPECT_EQ(repository->readContentsOfFileAtPath(*resolved.tipCommit, "f.txt"), "resolved\n");
    // Three messages are possible here: the original "Two", the resolution's own, and the edited
    // one. The edited value has to win.
    EXPECT_EQ(resolved.tipCommit->message(), "Two, edited by hand\n");
}

TEST_F(ConflictRealizationTest, OlderFittingResolutionWinsAndAResolutionThatConflictsGivesTheFirstConflict)
{
    VirtualHistory history = unedited();
    history.apply(Operation::RemoveCommit{AnyCommit(branch[1])});
    const VirtualHistory::Conflict conflict = conflictOf(history.realizeUncached());

    // The original c2 re-applied onto c0 conflicts the same way again.
    VirtualHistory conflictingAgain = history;
    // Two turns "one" into "two", but c0 holds "base". Used as its own resolution it fails in the
    // same way, and realisation must end with that conflict and not go on trying the same
    // resolution.
    conflictingAgain.addConflictResolution({conflict, branch[0].gcCommit()});
    const VirtualHistory::Conflict again = conflictOf(conflictingAgain.realizeUncached());
    EXPECT_EQ(again.conflictingCommitLineageID(), branch[0].lineageID());
    EXPECT_EQ(again.baseCommit(), branch[2].gcCommit());

    history.addConflictResolution({conflict, resolution("first\n")});
    // Both resolutions fit the same conflict, so the order in which they were added decides, and
    // the file ends up with "first".
    history.addConflictResolution({conflict, resolution("second\n")});
    const Outcome::Possible resolved = possible(history.realizeUncached());
    EXPECT_EQ(repository->readContentsOfFileAtPath(*resolved.tipCommit, "f.txt"), "first\n");
}

// A commit moved to the bottom of the history conflicts with nothing below it: the conflict has no base commit,
// and its resolution makes a root commit.
TEST_F(ConflictRealizationTest, ConflictOnAnEmptyHistoryHasNoBaseAndItsResolutionMakesARoot)
{
    VirtualHistory history = unedited();
    // With nullopt as the position Two becomes the oldest commit, giving Two, Base, One from the
    // bottom. Its change from "one" to "two" then meets an empty tree, where f.txt does not exist.
    history.apply(Operation::MoveCommit{AnyCommit(branch[0]), std::nullopt});
    const VirtualHistory::Conflict conflict = conflictOf(history.realizeUncached());
    EXPECT_EQ(conflict.conflictingCommitLineageID(), branch[0].lineageID());
    EXPECT_FALSE(conflict.baseCommit());

    // An orphan checkout starts a branch without a parent but keeps the index, so the index is
    // cleared next to let the resolution start from no tracked files.
    fixture.git({"checkout", "-q", "--orphan", "root"});
    fixture.git({"rm", "-q", "-r", "--cached", "."});
    const GCCommit root = repository->findCommitWithSHA1(fixture.commitFiles("Resolution", {{"f.txt", "root\n"}}));
    fixture.git({"checkout", "-q", "-f", "main"});
    history.addConflictResolution({conflict, root});
    // The resolved root is made; the base commit, which adds the file again, conflicts on top of it.
    const VirtualHistory::Conflict next = conflictOf(history.realizeUncached());
    // The first conflict is now settled, so realisation gets one commit further. Base adds f.txt,
    // but the new root already holds that file with other content.
    EXPECT_EQ(next.conflictingCommitLineageID(), branch[2].lineageID());
    ASSERT_TRUE(next.baseCommit());
    EXPECT_TRUE(repository->lookupParentsForCommit(*next.baseCommit()).empty());
    // The next conflict's base is the remade Two: it has Two's message with the resolution's
    // content and no parent, as the check above shows.
    EXPECT_EQ(next.baseCommit()->message(), "Two\n");
    EXPECT_EQ(repository->readContentsOfFileAtPath(*next.baseCommit(), "f.txt"), "root\n");
}

// A stored resolution remakes a conflicting merge: the resolved content, the merge message and both parents.
TEST_F(ConflictRealizationTest, ResolutionRemakesAConflictingMergeWithItsTwoParents)
{
    // Side forks from c0, where f.txt is "base". The branch has turned that into "two" and Side
    // into "side", so the merge conflicts.
    fixture.git({"checkout", "-q", "-b", "side", branch[2].gcCommit().SHA1()});
    const GCCommit side = repository->findCommitWithSHA1(fixture.commitFiles("Side", {{"f.txt", "side\n"}}));
    // The resolution is committed on top of Two, the commit the merge is applied to, and so the
    // same commit the conflict reports as its base.
    fixture.git({"checkout", "-q", "--detach", branch[0].gcCommit().SHA1()});
    const GCCommit merged = repository->findCommitWithSHA1(fixture.commitFiles("Resolution", {{"f.txt", "merged\n"}}));
    fixture.git({"checkout", "-q", "main"});

    VirtualHistory history = unedited();
    history.apply(Operation::MergeCommit{PhysicalCommit(QUuid::createUuid(), side, *repository), AnyCommit(branch[0]), "Merge side"});
    const VirtualHistory::Conflict conflict = conflictOf(history.realizeUncached());
    // The merge gets a lineage identifier of its own when it is inserted, and as the newest
    // insertion it is at the front.
    EXPECT_EQ(conflict.conflictingCommitLineageID(), history.commitInsertions().front().lineageID);
    EXPECT_EQ(conflict.baseCommit(), branch[0].gcCommit());

    history.addConflictResolution({conflict, merged});
    const Outcome::Possible resolved = possible(history.realizeUncached());
    ASSERT_TRUE(resolved.tipCommit);
    // The resolution has one parent, so the second parent must be taken from the merge being
    // remade. Copying the resolution commit would lose the link to Side.
    EXPECT_EQ(repository->lookupParentsForCommit(*resolved.tipCommit), (std::vector<GCCommit>{branch[0].gcCommit(), side}));
    EXPECT_EQ(repository->readContentsOfFileAtPath(*resolved.tipCommit, "f.txt"), "merged\n");
    EXPECT_EQ(resolved.tipCommit->message(), "Merge side");
    EXPECT_EQ(resolved.lineageIDs.size(), 4u);
}

// ---- The shared cache ----

TEST_F(RealizationCases, EqualHistoryIsRealisedOnlyOnce)
{
    makeBranch(3);
    VirtualHistory history = unedited();
    history.apply(Operation::MoveCommit{AnyCommit(branch[0]), AnyCommit(branch[2])});
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();

    const Outcome first = history.realize();
    // The count is read after the first call, which may itself add a miss. From here on an equal
    // history must be answered without another one.
    const std::size_t misses = cache.missCount();
    // This is a separately built object with the same edit, so the test shows that the lookup goes
    // by the history's value and not by its address.
    VirtualHistory equal = unedited();
    equal.apply(Operation::MoveCommit{AnyCommit(branch[0]), AnyCommit(branch[2])});
    const Outcome second = equal.realize();
    EXPECT_EQ(cache.missCount(), misses);
    EXPECT_EQ(possible(second).tipCommit, possible(first).tipCommit);
    EXPECT_EQ(possible(second).lineageIDs, possible(first).lineageIDs);
}

TEST_F(RealizationCases, FailedRealisationIsNotRemembered)
{
    makeBranch(3);
    VirtualHistory history = unedited();
    // The reworded message forces a new commit to be written. An unedited history would reuse its
    // commits and could succeed even without a user identity.
    history.apply(Operation::MutateCommit{AnyCommit(branch[1]), Mutation::setMessage("New")});
    // Creating a commit needs an author identity, so taking it out of the repository's
    // configuration makes the rewrite fail midway with a GCError.
    fixture.git({"config", "--unset", "user.name"});
    fixture.git({"config", "--unset", "user.email"});
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();
    const std::size_t entries = cache.entryCount();
    EXPECT_THROW(history.realize(), GCError);
    // A remembered failure would keep being returned after its cause is gone. The call below
    // repeats the same history once the identity is back and must succeed, adding its single entry
    // then.
    EXPECT_EQ(cache.entryCount(), entries);

    fixture.git({"config", "user.name", "Ada Tester"});
    fixture.git({"config", "user.email", "ada@example.com"});
    EXPECT_EQ(chain(possible(history.realize()).tipCommit)[1].message(), "New");
    EXPECT_EQ(cache.entryCount(), entries + 1);
}

}

namespace {

// One - Two  main
void commitOneAndTwo(TemporaryRepository& fixture)
{
    // The lifetime tests below use plain TemporaryRepository objects and not the fixture class, so
    // the identity that new commits need is set here.
    fixture.git({"config", "user.name", "Ada Tester"});
    fixture.git({"config", "user.email", "ada@example.com"});
    fixture.commitFiles("One", {{"one.txt", "1\n"}});
    fixture.commitFiles("Two", {{"two.txt", "2\n"}});
}

// Holding this struct can keep more than the handle under observation alive, so a test that waits
// for a handle to be freed must take the handle alone.
struct RealizedMove {
    VirtualHistory history;
    VirtualHistory::RealizationOutcome outcome;
    // The pointer is weak so that watching the handle does not prolong its life: expired() then
    // tells whether anyone else still owns it.
    std::weak_ptr<git_repository> handle;
};

/// Two moved below One in a history of the repository's own, realised once, which leaves an entry in the cache.
RealizedMove realizeMovedTip(const TemporaryRepository& fixture)
{
    // The repository object is local and goes away on return. Whatever still keeps the handle
    // alive afterwards is held by the returned values or by the cache entry.
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCCommit tip = repository.findCommitWithSHA1(fixture.revParse("HEAD"));
    const PhysicalCommit two(QUuid::createUuid(), tip, repository);
    const PhysicalCommit one(QUuid::createUuid(), repository.lookupParentsForCommit(tip).front(), repository);
    VirtualHistory history(repository, {two, one});
    // Two goes to the bottom, so both commits are made again and the new tip carries One's
    // message.
    history.apply(VirtualHistory::Operation::MoveCommit{AnyCommit(two), std::nullopt});
    VirtualHistory::RealizationOutcome outcome = history.realize();
    return {history, outcome, repository.sharedHandle()};
}

// Cache entries co-own the repository handles their commits point into, so they stay readable after every
// repository object of the model, and even its folder, is gone.
TEST(RealizationCacheLifetime, EntriesOutliveTheirRepositoryModel)
{
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();
    const std::size_t entries = cache.entryCount();
    std::optional<VirtualHistory::RealizationOutcome> outcome;
    {
        TemporaryRepository fixture;
        commitOneAndTwo(fixture);
        // Only the outcome is taken out of the block. The history and the fixture with its folder
        // are destroyed before the checks that follow.
        outcome = realizeMovedTip(fixture).outcome;
    }
    EXPECT_EQ(cache.entryCount(), entries + 1);
    const auto& possible = std::get<VirtualHistory::RealizationOutcome::Possible>(outcome->value);
    ASSERT_TRUE(possible.tipCommit);
    // Reading the message goes through the repository handle, so this would fail if the handle had
    // been freed together with the model objects.
    EXPECT_EQ(possible.tipCommit->message(), "One\n");
    // Looking up other histories walks past the entry.
    EXPECT_THROW(VirtualHistory(std::nullopt, {}).realize(), QuilvoError);
}

}

namespace {

// A closing repository's entries go, and with them the last hold on its handle; other repositories' entries stay.
TEST(RealizationCacheLifetime, DroppingARepositorysEntriesFreesItsHandleAndKeepsTheOthers)
{
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();
    TemporaryRepository closing;
    TemporaryRepository staying;
    commitOneAndTwo(closing);
    commitOneAndTwo(staying);
    // Taking just the weak handle lets the returned history and outcome be destroyed at the end of
    // this statement, which leaves the cache entry as the owner being tested.
    const std::weak_ptr<git_repository> closingHandle = realizeMovedTip(closing).handle;
    // For this repository the whole struct is kept, because its history is realised a second time
    // below.
    RealizedMove stayingMove = realizeMovedTip(staying);
    VirtualHistory& stayingHistory = stayingMove.history;
    const std::weak_ptr<git_repository>& stayingHandle = stayingMove.handle;
    ASSERT_FALSE(closingHandle.expired()) << "the entry co-owns its repository";
    const std::size_t entries = cache.entryCount();

    // lock() gives a temporary strong reference that ends with this statement. Storing it in a
    // variable would keep the handle alive and make the next check fail.
    cache.dropEntriesOfRepository(GCRepository::fromHandle(closingHandle.lock()));
    EXPECT_TRUE(closingHandle.expired());
    EXPECT_EQ(cache.entryCount(), entries - 1);
    ASSERT_FALSE(stayingHandle.expired());
    const std::size_t misses = cache.missCount();
    // The history needs its repository to be realised again, and after realizeMovedTip() returned,
    // the entry that was left in place is what guarantees it.
    stayingHistory.realize();
    EXPECT_EQ(cache.missCount(), misses) << "the other repository's entry is still found";
    // This removes the second entry from the shared cache too, so the test does not leave its
    // repository open for the tests that run after it.
    cache.dropEntriesOfRepository(*stayingHistory.repository());
}

}
