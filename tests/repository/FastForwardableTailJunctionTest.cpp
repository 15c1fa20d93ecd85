/*
 * Checks where the checked-out branch meets the newest commit it shares with main or develop, and
 * how many further commits that other branch has. The fixture builds one small history with git
 * and opens the model on feature. A test then either moves HEAD with git and delivers the change,
 * or writes a pending rewrite into the model, and compares the junction as a short string.
 */
#include "RepositoryTestSupport.h"

#include "model/GitUpKitExtensions.h"
#include "model/QuilvoError.h"
#include "tests/support/QtPrinters.h"

#include <ostream>
#include <string>

namespace {

using Junction = Understanding::CentralBranchJunction;
using Insertion = VirtualHistory::CommitInsertion;
using CommitMutation = VirtualHistory::CommitMutation;

// M0 - M1 - M2        main
//  `- F1 - F2 - F3     feature (HEAD)
//     develop
class FastForwardableTailJunctionTest : public RepositoryModelTest {
protected:
    // The order of the git calls gives the drawn shape, and the model is opened last so that it
    // starts from the finished history with feature checked out.
    FastForwardableTailJunctionTest()
    {
        setGitIdentity();
        repository.commitFiles("M0", {{"m", "0"}});
        repository.git({"checkout", "-q", "-b", "feature"});
        repository.commitFiles("F1", {{"f", "1"}});
        // Creates develop at F1 without checking it out, so F2 and F3 move feature on and leave
        // develop behind.
        repository.git({"branch", "develop"});
        repository.commitFiles("F2", {{"f", "2"}});
        repository.commitFiles("F3", {{"f", "3"}});
        repository.git({"checkout", "-q", "main"});
        repository.commitFiles("M1", {{"m", "1"}});
        repository.commitFiles("M2", {{"m", "2"}});
        repository.git({"checkout", "-q", "feature"});
        model = openModel();
    }

    /// The branch, the shared commit's subject and the count, or "-" for none.
    QString describe(const std::optional<Junction>& junction) const
    {
        if (!junction)
            return QStringLiteral("-");
        // The two strings fill %1 and %2 and the number then fills %3: develop, F1 and 0 give
        // "develop at F1 + 0".
        return QStringLiteral("%1 at %2 + %3")
            .arg(junction->centralBranch.name(), junction->firstSharedCommit.summary())
            .arg(junction->missingCommitCount);
    }

    void checkOut(const QString& revision)
    {
        // Git changes the repository behind the model's back, so the change has to be delivered
        // before the model is asked again.
        repository.git({"checkout", "-q", revision});
        deliverChange(*model);
    }

    /// Pauses a rewrite of feature whose three commits are copied again, with the given mutations (F3 first).
    void pauseWithCopies(const std::vector<CommitMutation>& mutations, const QString& subject = QStringLiteral("feature"))
    {
        // The list runs from the newest commit down, on feature F3, F2, F1, M0, and mutations[i]
        // belongs to initial[i]. There must be at least one mutation and no more than there are
        // commits, since both indexes below rely on it.
        const std::vector<PhysicalCommit> initial = model->cachedPhysicalHeadCommits().toVector();
        std::vector<Insertion> insertions;
        for (std::size_t index = 0; index < mutations.size(); ++index)
            insertions.push_back(Insertion {Insertion::CherryPick {initial[index]}, initial[index].lineageID(), mutations[index]});
        // The commit passed here is the oldest one copied: three mutations on feature give
        // initial[2], which is F1.
        VirtualHistory history(model->liveRepository(), initial, initial[mutations.size() - 1], std::move(insertions), {});
        model->write(headRef(model->liveRepository()), BranchTipAssignments::none,
                     VirtualizedRepository::PendingRewrite {HeadRef::branch(LocalBranch(model->liveRepository(), subject)),
                                                            std::move(history)},
                     VirtualizedRepository::PhysicalDoughMutation::keepConstant(), std::nullopt, QString(), nullptr);
    }

    std::shared_ptr<VirtualizedRepository> model;
};

TEST_F(FastForwardableTailJunctionTest, AnUneditedBranchMeetsTheNewestSharedCommit)
{
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "develop at F1 + 0");
    // Checking out the hash detaches HEAD at F3. The junction must stay the same, so it cannot
    // depend on HEAD naming a branch.
    checkOut(repository.revParse("feature"));
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "develop at F1 + 0");

    repository.git({"branch", "-q", "-D", "develop"});
    deliverChange(*model);
    // With develop gone, main is the branch left to meet. It shares M0 and has M1 and M2 above it,
    // hence 2.
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "main at M0 + 2");
}

TEST_F(FastForwardableTailJunctionTest, ALongLivedBranchHasNone)
{
    checkOut(QStringLiteral("main"));
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "-");
    // develop shares M0 with main, yet gets no junction because it is itself long-lived.
    checkOut(QStringLiteral("develop"));
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "-");
}

struct TailCase {
    const char* name;
    std::vector<CommitMutation> mutations;  // F3, F2, F1
    // The expected text in the form describe() returns.
    QString junction;
};

// GoogleTest picks this up to show the case's name in failure messages.
void PrintTo(const TailCase& tailCase, std::ostream* out)
{
    *out << tailCase.name;
}

class PausedTailTest : public FastForwardableTailJunctionTest, public testing::WithParamInterface<TailCase> { };

// While paused, the tail is the oldest run of the shown history that is unchanged: F1 ends it when it is changed,
// and the junction falls to M0, which develop (listed before main) holds one commit below its tip.
TEST_P(PausedTailTest, EndsAtTheFirstChangedCommit)
{
    pauseWithCopies(GetParam().mutations);
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), GetParam().junction);
}

// A reworded F3 lies above F1 and leaves the junction alone. In the fixup case F1 carries no
// mutation of its own, but F2 is folded into it, so it counts as changed and the junction drops to
// M0.
INSTANTIATE_TEST_SUITE_P(Edits, PausedTailTest, testing::Values(
    TailCase {"UnchangedCopies", {CommitMutation::none(), CommitMutation::none(), CommitMutation::none()},
        "develop at F1 + 0"},
    TailCase {"NewestReworded", {CommitMutation::setMessage("F3'"), CommitMutation::none(), CommitMutation::none()},
        "develop at F1 + 0"},
    TailCase {"OldestReworded", {CommitMutation::none(), CommitMutation::none(), CommitMutation::setMessage("F1'")},
        "develop at M0 + 1"},
    TailCase {"FixupIntoOldest", {CommitMutation::none(), CommitMutation::fixupIntoParent(), CommitMutation::none()},
        "develop at M0 + 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FastForwardableTailJunctionTest, APausedRewriteOfALongLivedBranchHasNone)
{
    checkOut(QStringLiteral("develop"));
    // develop's commits are F1 and M0, so the single mutation rewords F1.
    pauseWithCopies({CommitMutation::setMessage("F1'")}, QStringLiteral("develop"));
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "-");
}

// The whole branch copied: its oldest element has nothing below it to sit on.
TEST_F(FastForwardableTailJunctionTest, AnUnchangedCopyAtTheBottomIsAnError)
{
    // Four mutations reach past F1 to M0, the root commit.
    pauseWithCopies({CommitMutation::none(), CommitMutation::none(), CommitMutation::none(), CommitMutation::none()});
    // Caught by hand because the test also looks at which error case was thrown, not just at the
    // type.
    try {
        model->fastForwardableTailJunction();
        FAIL() << "no error";
    } catch (const QuilvoError& error) {
        EXPECT_TRUE(std::holds_alternative<QuilvoError::Generic>(error.errorCase()));
    }
}

}
