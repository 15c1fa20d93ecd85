#include "history/VirtualHistory.h"
#include "history/VirtualHistoryRealizationCache.h"

#include "model/QuilvoError.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

namespace {

using Operation = VirtualHistory::Operation;
using Mutation = VirtualHistory::CommitMutation;
using Outcome = VirtualHistory::RealizationOutcome;

/// A branch made with the git command, read back as the first-parent chain of its tip.
class RealizationFixture : public RealRepositoryTest {
protected:
    QString commit(const QString& message, const QList<QPair<QString, QByteArray>>& files = {})
    {
        return fixture.commitFiles(message, files);
    }

    /// The current branch, newest first, each commit with a new lineage identifier and its merge parents.
    std::vector<PhysicalCommit> readBranch() const
    {
        std::vector<PhysicalCommit> commits;
        for (const GCCommit& commit : chain(repository->findCommitWithSHA1(fixture.revParse("HEAD"))))
            commits.emplace_back(QUuid::createUuid(), commit, *repository);
        return commits;
    }

    /// The edit as a todo list for `git rebase -i`, oldest insertion first. A merge is re-applied against its
    /// first parent, as realisation does.
    static QStringList todoList(const VirtualHistory& history)
    {
        QStringList todo;
        for (auto insertion = history.commitInsertions().rbegin(); insertion != history.commitInsertions().rend(); ++insertion) {
            const HashableAnyCommitWithChanges& source = insertion->sourceCommit();
            const QString sha1 = source.changes().SHA1();
            const bool isMerge = !source.gcSecondaryParents().empty();
            if (insertion->mutation.isFixupIntoParent())
                todo << (isMerge ? "exec git cherry-pick -m 1 -n " + sha1 + " && git commit -q --amend --no-edit" : "fixup " + sha1);
            else
                todo << (isMerge ? "exec git cherry-pick -m 1 " + sha1 : "pick " + sha1);
            if (const auto* setMessage = std::get_if<Mutation::SetMessage>(&insertion->mutation.mutationCase()))
                todo << "exec git commit --amend -q -m '" + setMessage->newMessage + "'";
        }
        return todo;
    }

    /// Runs `git rebase -i` with the todo list (and the options) on a clone; returns the clone's new first-parent
    /// chain.
    std::vector<GCCommit> rebasedClone(const VirtualHistory& history, const QTemporaryDir& clone, std::optional<GCRepository>& cloned,
        const QStringList& options = {})
    {
        runGit(QDir::tempPath(), {"clone", "-q", fixture.path(), clone.path()});
        const QString todoPath = clone.path() + "/.git/quilvo-todo";
        QFile todoFile(todoPath);
        if (!todoFile.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the todo list");
        todoFile.write((todoList(history).join('\n') + '\n').toUtf8());
        todoFile.close();
        QString upstream = "--root";
        const std::vector<GCCommit> parents = repository->lookupParentsForCommit(history.replacedRangeStartCommit()->gcCommit());
        if (!parents.empty())
            upstream = parents.front().SHA1();
        runGit(clone.path(), QStringList{"-c", "sequence.editor=cp '" + todoPath + "'", "rebase", "-q", "-i"} + options + QStringList{upstream});
        cloned = GCRepository::open(clone.path());
        return firstParentChain(*cloned, cloned->findCommitWithSHA1(runGit(clone.path(), {"rev-parse", "HEAD"})));
    }
};

// ---- git as the oracle, with merges in the range ----

//   c0 - c1 - ... - c7 - M1 - c9 - ... - c13 - M2 - c15 - ... - c19   main
//          `- s1 - s2 -'             `- t1 ---'
// Every commit adds a file of its own, so any order applies cleanly.
class RealizationWithMergesTest : public RealizationFixture {
protected:
    void SetUp() override
    {
        RealizationFixture::SetUp();
        for (int index = 0; index < 20; ++index) {
            if (index == 8)
                mergeSide("side", "c1", 2);
            else if (index == 14)
                mergeSide("other", "c9", 1);
            else
                commit(QStringLiteral("c%1").arg(index), {{QStringLiteral("c%1.txt").arg(index), "content\n"}});
        }
        branch = readBranch();
    }

    void mergeSide(const QString& side, const QString& from, int count)
    {
        const QString fromSHA1 = fixture.git({"log", "--format=%H", "--grep=^" + from + "$", "main"});
        fixture.git({"checkout", "-q", "-b", side, fromSHA1});
        for (int index = 1; index <= count; ++index)
            commit(side + QString::number(index), {{side + QString::number(index) + ".txt", "side\n"}});
        fixture.git({"checkout", "-q", "main"});
        fixture.git({"merge", "-q", "--no-ff", "-m", "Merge " + side, side});
    }

    std::vector<PhysicalCommit> branch;
};

TEST_F(RealizationWithMergesTest, RandomEditsMatchGitRebaseAndRemakeTheMerges)
{
    int remadeMerges = 0;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);

        // Dropping c2 brings both merges into the rewritten range; then random edits, the oldest commit left alone.
        VirtualHistory history(repository, branch);
        history.apply(Operation::RemoveCommit{AnyCommit(branch[17])});
        applyRandomEdits(history, random, 6);
        const Outcome::Possible realized = possible(history.realizeUncached());
        const std::vector<GCCommit> actual = chain(realized.tipCommit);

        QTemporaryDir clone;
        std::optional<GCRepository> cloned;
        const std::vector<GCCommit> expected = rebasedClone(history, clone, cloned);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t index = 0; index < actual.size(); ++index) {
            EXPECT_EQ(actual[index].treeSHA1(), expected[index].treeSHA1()) << "commit " << index;
            EXPECT_EQ(actual[index].message().trimmed(), expected[index].message().trimmed()) << "commit " << index;
        }

        // Nothing became empty, so the lineage list is the projected list, one to one with the tip's chain, and
        // every commit keeps the merge parents of the commit it stands for.
        const std::vector<AnyCommit> projected = history.projectedCommits();
        ASSERT_EQ(realized.lineageIDs.size(), actual.size());
        ASSERT_EQ(projected.size(), actual.size());
        for (std::size_t index = 0; index < actual.size(); ++index) {
            EXPECT_EQ(realized.lineageIDs[index], projected[index].lineageID()) << "commit " << index;
            const std::vector<GCCommit> parents = repository->lookupParentsForCommit(actual[index]);
            const std::vector<GCCommit> mergeParents(parents.begin() + std::min<std::size_t>(1, parents.size()), parents.end());
            EXPECT_EQ(mergeParents, projected[index].gcSecondaryParents()) << "commit " << index;
            const bool isOriginal = std::any_of(branch.begin(), branch.end(),
                [&](const PhysicalCommit& commit) { return commit.gcCommit() == actual[index]; });
            remadeMerges += !mergeParents.empty() && !isOriginal;
        }
    }
    EXPECT_GT(remadeMerges, 0);
}

TEST_F(RealizationWithMergesTest, CommitsBelowTheFirstChangeKeepTheirSHA1AndMergesAboveAreMadeAgain)
{
    // Reword c10: the commits below it keep their SHA-1s, everything above it is made again.
    VirtualHistory history(repository, branch);
    history.apply(Operation::MutateCommit{AnyCommit(branch[9]), Mutation::setMessage("c10 reworded")});
    const Outcome::Possible realized = possible(history.realizeUncached());
    const std::vector<GCCommit> actual = chain(realized.tipCommit);
    ASSERT_EQ(actual.size(), branch.size());
    for (std::size_t index = 0; index < branch.size(); ++index) {
        if (index > 9) {
            EXPECT_EQ(actual[index], branch[index].gcCommit()) << index;
        } else {
            EXPECT_FALSE(actual[index] == branch[index].gcCommit()) << index;
            EXPECT_EQ(actual[index].treeSHA1(), branch[index].gcCommit().treeSHA1()) << index;
        }
    }
    // M2 (index 5) is made again with its side parent.
    const std::vector<GCCommit> parents = repository->lookupParentsForCommit(actual[5]);
    ASSERT_EQ(parents.size(), 2u);
    EXPECT_EQ(parents[0], actual[6]);
    EXPECT_EQ(parents[1], branch[5].gcSecondaryParents().front());
}

// ---- the drop check and the pause around fixups ----

//   c0 - E (empty) - C (adds x) - R (removes x) - T   main
class FixupDropTest : public RealizationFixture {
protected:
    void SetUp() override
    {
        RealizationFixture::SetUp();
        commit("c0", {{"c0.txt", "0\n"}});
        commit("E");
        commit("C", {{"x.txt", "x\n"}});
        fixture.removeFile("x.txt");
        commit("R");
        commit("T", {{"t.txt", "t\n"}});
        branch = readBranch();  // T R C E c0
    }

    const PhysicalCommit& named(const char* message) const
    {
        for (const PhysicalCommit& commit : branch) {
            if (commit.message().trimmed() == message)
                return commit;
        }
        throw std::runtime_error("no such commit");
    }

    std::vector<PhysicalCommit> branch;
};

TEST_F(FixupDropTest, EmptyCommitBelowAFixupStaysAndACombinationTheFixupsEmptiedGoesWithItsLineage)
{
    VirtualHistory history(repository, branch);
    // R folds into C: C+R changes nothing although C did, so the fixup emptied it: it is left out, and C's lineage
    // identifier with it. E, empty from the start, stays.
    history.apply(Operation::MutateCommit{AnyCommit(named("R")), Mutation::fixupIntoParent()});
    Outcome::Possible realized = possible(history.realizeUncached());
    std::vector<GCCommit> commits = chain(realized.tipCommit);
    ASSERT_EQ(commits.size(), 3u);  // T E c0
    EXPECT_EQ(commits[0].message(), "T\n");
    EXPECT_EQ(commits[1], named("E").gcCommit());
    EXPECT_EQ(realized.lineageIDs, (std::vector<QUuid>{named("T").lineageID(), named("E").lineageID(), named("c0").lineageID()}));

    // C folds into E as well: E is empty on its own and once C and R are in; it was empty to begin with, so it stays.
    history.apply(Operation::MutateCommit{AnyCommit(named("C")), Mutation::fixupIntoParent()});
    realized = possible(history.realizeUncached());
    commits = chain(realized.tipCommit);
    ASSERT_EQ(commits.size(), 3u);  // T E+C+R c0
    EXPECT_EQ(commits[1].message(), "E\n");
    EXPECT_EQ(commits[1].treeSHA1(), named("c0").gcCommit().treeSHA1());
    EXPECT_EQ(realized.lineageIDs, (std::vector<QUuid>{named("T").lineageID(), named("E").lineageID(), named("c0").lineageID()}));

    // Paused on E, the empty combination is kept and already holds both fixups.
    history.apply(Operation::SetCommitMarkedForEditing{AnyCommit(named("E")), true});
    const Outcome outcome = history.realizeUncached();
    const auto* paused = std::get_if<Outcome::PausedForEditing>(&outcome.value);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->generatedCommit.treeSHA1(), named("c0").gcCommit().treeSHA1());
    EXPECT_EQ(paused->generatedCommit.message(), "E\n");
    EXPECT_EQ(paused->position, 1u);
    EXPECT_EQ(paused->projectedCommit.lineageID(), named("E").lineageID());
}

// One edit of c0 - E (empty) - C (adds x) - R (removes x) - T, and what `git rebase -i --empty=drop` makes of the
// same todo list: a commit that starts empty is kept, one that the rewrite empties is dropped.
struct EmptyCommitEdit {
    const char* name;
    std::function<void(VirtualHistory&, const std::function<const PhysicalCommit&(const char*)>&)> apply;
    QStringList expectedMessages;
};

void PrintTo(const EmptyCommitEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

class EmptyCommitOracleTest : public FixupDropTest, public testing::WithParamInterface<EmptyCommitEdit> { };

TEST_P(EmptyCommitOracleTest, KeepsAndDropsTheCommitsGitRebaseDoes)
{
    VirtualHistory history(repository, branch);
    GetParam().apply(history, [this](const char* message) -> const PhysicalCommit& { return named(message); });
    const Outcome::Possible realized = possible(history.realizeUncached());
    const std::vector<GCCommit> actual = chain(realized.tipCommit);

    QTemporaryDir clone;
    std::optional<GCRepository> cloned;
    const std::vector<GCCommit> expected = rebasedClone(history, clone, cloned, {"--empty=drop"});
    QStringList actualMessages;
    for (const GCCommit& commit : actual)
        actualMessages << commit.message().trimmed();
    QStringList gitMessages;
    for (const GCCommit& commit : expected)
        gitMessages << commit.message().trimmed();
    EXPECT_EQ(gitMessages, GetParam().expectedMessages);
    EXPECT_EQ(actualMessages, gitMessages);
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < actual.size(); ++index)
        EXPECT_EQ(actual[index].treeSHA1(), expected[index].treeSHA1()) << "commit " << index;
    EXPECT_EQ(realized.lineageIDs.size(), actual.size());
}

INSTANTIATE_TEST_SUITE_P(Edits, EmptyCommitOracleTest,
    testing::Values(
        EmptyCommitEdit{"RemovingCEmptiesR",
            [](VirtualHistory& history, const auto& named) { history.apply(Operation::RemoveCommit{AnyCommit(named("C"))}); },
            {"T", "E", "c0"}},
        EmptyCommitEdit{"RewordingTheRootRemakesEverything",
            [](VirtualHistory& history, const auto& named) {
                history.apply(Operation::MutateCommit{AnyCommit(named("c0")), Mutation::setMessage("c0 reworded")});
            },
            {"T", "R", "C", "E", "c0 reworded"}},
        EmptyCommitEdit{"MovingTBelowE",
            [](VirtualHistory& history, const auto& named) {
                history.apply(Operation::MoveCommit{AnyCommit(named("T")), AnyCommit(named("c0"))});
            },
            {"R", "C", "E", "T", "c0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FixupDropTest, FixupOfTheOldestCommitHasNothingToFoldIntoAndLeavesNoCacheEntry)
{
    VirtualHistory history(repository, branch);
    history.apply(Operation::MutateCommit{AnyCommit(named("c0")), Mutation::fixupIntoParent()});
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();
    const std::size_t entries = cache.entryCount();
    EXPECT_THROW(history.realize(), QuilvoError);
    EXPECT_EQ(cache.entryCount(), entries);
}

// A merge folded into its parent is reduced to its first parent first: the combined commit is an ordinary one.
TEST_F(RealizationFixture, MergeFoldedIntoItsParentLosesItsSideParent)
{
    commit("c0", {{"c0.txt", "0\n"}});
    commit("c1", {{"c1.txt", "1\n"}});
    fixture.git({"checkout", "-q", "-b", "side", "HEAD~1"});
    commit("s", {{"s.txt", "s\n"}});
    fixture.git({"checkout", "-q", "main"});
    fixture.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    commit("top", {{"top.txt", "top\n"}});
    const std::vector<PhysicalCommit> branch = readBranch();  // top M c1 c0

    VirtualHistory history(repository, branch);
    history.apply(Operation::MutateCommit{AnyCommit(branch[1]), Mutation::fixupIntoParent()});
    const Outcome::Possible realized = possible(history.realizeUncached());
    const std::vector<GCCommit> commits = chain(realized.tipCommit);
    ASSERT_EQ(commits.size(), 3u);
    EXPECT_EQ(commits[1].message(), "c1\n");
    EXPECT_EQ(commits[1].treeSHA1(), branch[1].gcCommit().treeSHA1());
    EXPECT_EQ(repository->lookupParentsForCommit(commits[1]), (std::vector<GCCommit>{branch[3].gcCommit()}));
    EXPECT_EQ(realized.lineageIDs, (std::vector<QUuid>{branch[0].lineageID(), branch[2].lineageID(), branch[3].lineageID()}));
}

//   c0 (f: base) - c1 (f: one) - c2 (f: two)   main
// A copy of c1 inserted on top gets an identifier of its own; the conflict names the copy, not c1.
TEST_F(RealizationFixture, ConflictNamesTheInsertionEvenWhenItIsACopy)
{
    commit("Base", {{"f.txt", "base\n"}});
    commit("One", {{"f.txt", "one\n"}});
    commit("Two", {{"f.txt", "two\n"}});
    const std::vector<PhysicalCommit> branch = readBranch();
    VirtualHistory history(repository, branch);
    history.apply(Operation::InsertCommit{branch[1], AnyCommit(branch[0])});
    const QUuid copyID = history.commitInsertions().front().lineageID;
    ASSERT_NE(copyID, branch[1].lineageID());

    const Outcome outcome = history.realizeUncached();
    const auto* prevented = std::get_if<Outcome::PreventedByConflict>(&outcome.value);
    ASSERT_TRUE(prevented);
    EXPECT_EQ(prevented->conflict.conflictingCommitLineageID(), copyID);
    EXPECT_EQ(prevented->conflict.baseCommit(), branch[0].gcCommit());
    EXPECT_EQ(outcome.projectedPosition(), 0u);
}

//   Base (f: base) - One (f: one) - Two (f: two)   main
//                       `- Again (f: two)           other
// A resolution fits a later conflict with the same entries, whichever commit meets it.
TEST_F(RealizationFixture, ResolutionFitsTheSameConflictOfAnotherCommit)
{
    commit("Base", {{"f.txt", "base\n"}});
    commit("One", {{"f.txt", "one\n"}});
    fixture.git({"checkout", "-q", "-b", "other"});
    const GCCommit again = repository->findCommitWithSHA1(commit("Again", {{"f.txt", "two\n"}}));
    fixture.git({"checkout", "-q", "main"});
    commit("Two", {{"f.txt", "two\n"}});
    const std::vector<PhysicalCommit> branch = readBranch();  // Two One Base

    VirtualHistory withoutOne(repository, branch);
    withoutOne.apply(Operation::RemoveCommit{AnyCommit(branch[1])});
    const Outcome conflicted = withoutOne.realizeUncached();
    const auto* prevented = std::get_if<Outcome::PreventedByConflict>(&conflicted.value);
    ASSERT_TRUE(prevented);
    fixture.git({"checkout", "-q", "--detach", branch[2].gcCommit().SHA1()});
    const GCCommit resolved = repository->findCommitWithSHA1(commit("Resolution", {{"f.txt", "resolved\n"}}));
    fixture.git({"checkout", "-q", "main"});

    // Another history: One and Two go, Again comes in on Base and meets the same conflict.
    VirtualHistory withAgain(repository, branch);
    withAgain.apply(Operation::RemoveCommit{AnyCommit(branch[0])});
    withAgain.apply(Operation::RemoveCommit{AnyCommit(branch[1])});
    const PhysicalCommit againCommit(QUuid::createUuid(), again, *repository);
    withAgain.apply(Operation::InsertCommit{againCommit, AnyCommit(branch[2])});
    ASSERT_TRUE(std::holds_alternative<Outcome::PreventedByConflict>(withAgain.realizeUncached().value));
    withAgain.addConflictResolution({prevented->conflict, resolved});
    const Outcome::Possible realized = possible(withAgain.realizeUncached());
    ASSERT_TRUE(realized.tipCommit);
    EXPECT_EQ(realized.tipCommit->message(), "Again\n");
    EXPECT_EQ(repository->readContentsOfFileAtPath(*realized.tipCommit, "f.txt"), "resolved\n");
    EXPECT_EQ(repository->lookupParentsForCommit(*realized.tipCommit), (std::vector<GCCommit>{branch[2].gcCommit()}));
    EXPECT_EQ(realized.lineageIDs, (std::vector<QUuid>{againCommit.lineageID(), branch[2].lineageID()}));
}

// A merge moved to the bottom of the whole history has no tip to sit on: it keeps only its side parent.
TEST_F(RealizationFixture, MergeWithoutATipKeepsOnlyItsSideParents)
{
    commit("c0", {{"c0.txt", "0\n"}});
    fixture.git({"checkout", "-q", "-b", "side"});
    const GCCommit side = repository->findCommitWithSHA1(commit("s", {{"s.txt", "s\n"}}));
    fixture.git({"checkout", "-q", "main"});
    commit("c1", {{"c1.txt", "1\n"}});
    fixture.git({"merge", "-q", "--no-ff", "-m", "Merge side", "side"});
    const std::vector<PhysicalCommit> branch = readBranch();  // M c1 c0

    VirtualHistory history(repository, branch);
    history.apply(Operation::MoveCommit{AnyCommit(branch[0]), std::nullopt});
    const Outcome::Possible realized = possible(history.realizeUncached());
    const std::vector<GCCommit> commits = chain(realized.tipCommit);
    ASSERT_GE(commits.size(), 3u);
    const GCCommit& merge = commits[2];  // c1' c0' M'
    EXPECT_EQ(merge.message(), "Merge side\n");
    EXPECT_EQ(repository->lookupParentsForCommit(merge), (std::vector<GCCommit>{side}));
}

// ---- the shared cache ----

//   Base (f: base) - One (f: one) - Two (f: two) - Three (g)   main
// Whatever the outcome, realising an equal history again is answered by the cache without a repository call.
TEST_F(RealizationFixture, CacheHitMakesNoRepositoryCall)
{
    commit("Base", {{"f.txt", "base\n"}});
    commit("One", {{"f.txt", "one\n"}});
    commit("Two", {{"f.txt", "two\n"}});
    commit("Three", {{"g.txt", "g\n"}});
    const std::vector<PhysicalCommit> branch = readBranch();
    const std::vector<std::pair<const char*, Operation>> edits{
        {"possible", Operation::MoveCommit{AnyCommit(branch[0]), AnyCommit(branch[2])}},
        {"paused", Operation::SetCommitMarkedForEditing{AnyCommit(branch[2]), true}},
        {"conflict", Operation::RemoveCommit{AnyCommit(branch[2])}},
    };
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        VirtualHistory history(repository, branch);
        history.apply(edit);
        const std::size_t beforeWalk = cache.repositoryCallCount();
        const Outcome first = history.realize();
        const std::size_t afterWalk = cache.repositoryCallCount();
        EXPECT_GT(afterWalk, beforeWalk);

        VirtualHistory equal(repository, branch);
        equal.apply(edit);
        const Outcome second = equal.realize();
        EXPECT_EQ(cache.repositoryCallCount(), afterWalk);
        EXPECT_EQ(second.value.index(), first.value.index());
        EXPECT_EQ(second.projectedPosition(), first.projectedPosition());
    }
}

// An entry keeps its repository alive even when its history holds no commit, so the history that was realised
// still finds its entry (and hashes as it did) after every other holder of the repository is gone.
TEST(RealizationCacheEntries, KeepTheirRepositoryForHistoriesWithoutCommits)
{
    VirtualHistoryRealizationCache& cache = VirtualHistoryRealizationCache::shared();
    std::optional<VirtualHistory> history;
    {
        const TemporaryRepository fixture;
        const GCRepository repository = GCRepository::open(fixture.path());
        history.emplace(repository, std::vector<PhysicalCommit>{});
        EXPECT_FALSE(possible(history->realize()).tipCommit);
    }
    ASSERT_TRUE(history->repository());
    const std::size_t misses = cache.missCount();
    EXPECT_FALSE(possible(history->realize()).tipCommit);
    EXPECT_EQ(cache.missCount(), misses);
}

}  // namespace
