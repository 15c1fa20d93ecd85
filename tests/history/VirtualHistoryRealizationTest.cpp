#include "history/VirtualHistory.h"
#include "history/VirtualHistoryRealizationCache.h"

#include "gitkit/GCError.h"
#include "model/QuilvoError.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/TemporaryRepository.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

using Operation = VirtualHistory::Operation;
using Mutation = VirtualHistory::CommitMutation;
using Outcome = VirtualHistory::RealizationOutcome;

/// A real branch whose commits each add a file of their own, so that any reordering applies cleanly:
///
///   c0 - c1 - ... - cN   main (cN is the tip; branch[0])
class RealizationTest : public testing::Test {
protected:
    void SetUp() override
    {
        fixture.git({"config", "user.name", "Ada Tester"});
        fixture.git({"config", "user.email", "ada@example.com"});
        repository = GCRepository::open(fixture.path());
    }

    /// Commits `count` commits, each adding its own file; returns the branch newest first.
    void makeBranch(int count)
    {
        for (int index = 0; index < count; ++index)
            commit(QStringLiteral("Commit %1\n\nBody %1\n").arg(index), {{QStringLiteral("file%1.txt").arg(index), "content\n"}});
    }

    PhysicalCommit commit(const QString& message, const QList<QPair<QString, QByteArray>>& files)
    {
        const QString sha1 = fixture.commitFiles(message, files);
        branch.insert(branch.begin(), PhysicalCommit(QUuid::createUuid(), repository->findCommitWithSHA1(sha1), *repository));
        return branch.front();
    }

    VirtualHistory unedited() const { return VirtualHistory(repository, branch); }

    /// The first-parent chain of a commit, newest first.
    std::vector<GCCommit> chain(std::optional<GCCommit> tip) const
    {
        std::vector<GCCommit> commits;
        while (tip) {
            commits.push_back(*tip);
            const std::vector<GCCommit> parents = repository->lookupParentsForCommit(*tip);
            tip = parents.empty() ? std::nullopt : std::optional<GCCommit>(parents.front());
        }
        return commits;
    }

    static const Outcome::Possible& possible(const Outcome& outcome)
    {
        const auto* possible = std::get_if<Outcome::Possible>(&outcome.value);
        if (!possible)
            throw std::runtime_error("the outcome is not possible");
        return *possible;
    }

    TemporaryRepository fixture;
    std::optional<GCRepository> repository;
    std::vector<PhysicalCommit> branch;
};

TEST_F(RealizationTest, UneditedHistoryIsTheBranchAsItIs)
{
    makeBranch(3);
    const Outcome::Possible result = possible(unedited().realizeUncached());
    EXPECT_EQ(result.tipCommit, branch[0].gcCommit());
    EXPECT_EQ(result.lineageIDs, (std::vector<QUuid>{branch[0].lineageID(), branch[1].lineageID(), branch[2].lineageID()}));

    const Outcome::Possible empty = possible(VirtualHistory(repository, {}).realizeUncached());
    EXPECT_FALSE(empty.tipCommit);
    EXPECT_TRUE(empty.lineageIDs.empty());
}

TEST_F(RealizationTest, UnmovedCommitsKeepTheirSHA1)
{
    makeBranch(4);
    // c3 c2 c1 | c0: a flag keeps c1 and everything above it in the range without changing them.
    VirtualHistory history = unedited();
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
    const std::vector<GCCommit> reworded = chain(possible(history.realizeUncached()).tipCommit);
    ASSERT_EQ(reworded.size(), 4u);
    EXPECT_EQ(reworded[2], branch[2].gcCommit());
    EXPECT_FALSE(reworded[1] == branch[1].gcCommit());
    EXPECT_EQ(reworded[1].message(), "New");
    EXPECT_EQ(reworded[1].treeSHA1(), branch[1].gcCommit().treeSHA1());
    EXPECT_FALSE(reworded[0] == branch[0].gcCommit());
    EXPECT_EQ(reworded[0].treeSHA1(), branch[0].gcCommit().treeSHA1());
}

// Random reorders, removals, fixups and rewords of a 20-commit branch realise to the commits that
// `git rebase -i` makes from the same todo list on a clone.
TEST_F(RealizationTest, MatchesGitRebaseInteractive)
{
    makeBranch(20);
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const auto below = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
        VirtualHistory history = unedited();
        int rewords = 0;
        for (int step = 0; step < 6; ++step) {
            const std::vector<AnyCommit> projected = history.projectedCommits();
            // The oldest commit stays out of edits: a fixup needs a commit below it.
            const AnyCommit& target = projected[below(projected.size() - 1)];
            switch (below(4)) {
            case 0:
                history.apply(Operation::MoveCommit{target, projected[below(projected.size())]});
                break;
            case 1:
                history.apply(Operation::RemoveCommit{target});
                break;
            case 2:
                history.apply(Operation::MutateCommit{target, Mutation::fixupIntoParent()});
                break;
            default:
                history.apply(Operation::MutateCommit{target, Mutation::setMessage(QStringLiteral("Reworded %1").arg(++rewords))});
                break;
            }
        }
        const Outcome::Possible realized = possible(history.realizeUncached());

        // The same edit as a todo list: oldest insertion first.
        QStringList todo;
        for (auto insertion = history.commitInsertions().rbegin(); insertion != history.commitInsertions().rend(); ++insertion) {
            const QString sha1 = insertion->sourceCommit().changes().SHA1();
            if (insertion->mutation.isFixupIntoParent()) {
                todo << "fixup " + sha1;
            } else {
                todo << "pick " + sha1;
                if (const auto* setMessage = std::get_if<Mutation::SetMessage>(&insertion->mutation.mutationCase()))
                    todo << "exec git commit --amend -q -m '" + setMessage->newMessage + "'";
            }
        }
        QTemporaryDir clone;
        runGit(QDir::tempPath(), {"clone", "-q", fixture.path(), clone.path()});
        QFile todoFile(clone.path() + "/../todo-" + QString::number(seed));
        ASSERT_TRUE(todoFile.open(QIODevice::WriteOnly));
        todoFile.write((todo.join('\n') + '\n').toUtf8());
        todoFile.close();
        const auto& start = history.replacedRangeStartCommit();
        QString upstream = "--root";
        if (start) {
            const std::vector<GCCommit> parents = repository->lookupParentsForCommit(start->gcCommit());
            if (!parents.empty())
                upstream = parents.front().SHA1();
        }
        if (start) {
            runGit(clone.path(), {"-c", "sequence.editor=cp " + QFileInfo(todoFile).absoluteFilePath(), "rebase", "-q", "-i", upstream});
        }
        todoFile.remove();

        const GCRepository cloned = GCRepository::open(clone.path());
        std::vector<GCCommit> expected;
        std::optional<GCCommit> tip = cloned.findCommitWithSHA1(runGit(clone.path(), {"rev-parse", "HEAD"}));
        while (tip) {
            expected.push_back(*tip);
            const std::vector<GCCommit> parents = cloned.lookupParentsForCommit(*tip);
            tip = parents.empty() ? std::nullopt : std::optional<GCCommit>(parents.front());
        }
        const std::vector<GCCommit> actual = chain(realized.tipCommit);
        ASSERT_EQ(actual.size(), expected.size());
        ASSERT_EQ(realized.lineageIDs.size(), actual.size());
        for (std::size_t index = 0; index < actual.size(); ++index) {
            EXPECT_EQ(actual[index].treeSHA1(), expected[index].treeSHA1()) << "commit " << index;
            EXPECT_EQ(actual[index].message().trimmed(), expected[index].message().trimmed()) << "commit " << index;
        }
    }
}

}
