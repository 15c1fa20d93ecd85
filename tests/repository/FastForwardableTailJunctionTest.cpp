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
    FastForwardableTailJunctionTest()
    {
        setGitIdentity();
        repository.commitFiles("M0", {{"m", "0"}});
        repository.git({"checkout", "-q", "-b", "feature"});
        repository.commitFiles("F1", {{"f", "1"}});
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
        return QStringLiteral("%1 at %2 + %3")
            .arg(junction->centralBranch.name(), junction->firstSharedCommit.summary())
            .arg(junction->missingCommitCount);
    }

    void checkOut(const QString& revision)
    {
        repository.git({"checkout", "-q", revision});
        deliverChange(*model);
    }

    std::shared_ptr<VirtualizedRepository> model;
};

TEST_F(FastForwardableTailJunctionTest, AnUneditedBranchMeetsTheNewestSharedCommit)
{
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "develop at F1 + 0");
    checkOut(repository.revParse("feature"));
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "develop at F1 + 0");

    repository.git({"branch", "-q", "-D", "develop"});
    deliverChange(*model);
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "main at M0 + 2");
}

TEST_F(FastForwardableTailJunctionTest, ALongLivedBranchHasNone)
{
    checkOut(QStringLiteral("main"));
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "-");
    checkOut(QStringLiteral("develop"));
    EXPECT_EQ(describe(model->fastForwardableTailJunction()), "-");
}

}
