#include "history/Understanding.h"

#include "model/GitUpKitExtensions.h"
#include "tests/support/TemporaryRepository.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

class UnderstandingTest : public testing::Test {
protected:
    void SetUp() override { base = fixture.commitFiles("Base", {{"base.txt", "base\n"}}); }

    void branches(const QStringList& names)
    {
        for (const QString& name : names)
            fixture.git({"branch", name, base});
    }

    Understanding understanding() const { return Understanding(GCRepository::open(fixture.path())); }

    GCLocalBranch branch(const QString& name) const { return understanding().repository().findLocalBranchWithName(name); }

    static QString nameOf(const std::optional<GCLocalBranch>& branch) { return branch ? branch->name() : QStringLiteral("-"); }

    TemporaryRepository fixture{"trunk"};
    QString base;
};

struct CentralCase {
    const char* name;
    QStringList branches;
    QString central;
};

void PrintTo(const CentralCase& centralCase, std::ostream* stream)
{
    *stream << centralCase.name;
}

class CentralBranchTest : public UnderstandingTest, public testing::WithParamInterface<CentralCase> { };

// Every repository also has "trunk", which names no central branch.
TEST_P(CentralBranchTest, FollowsTheOrderOfPriority)
{
    branches(GetParam().branches);
    EXPECT_EQ(nameOf(understanding().centralBranch()), GetParam().central);
}

INSTANTIATE_TEST_SUITE_P(Names, CentralBranchTest,
    testing::Values(CentralCase{"MainBeforeMaster", {"master", "main"}, "main"},
        CentralCase{"CaseCounts", {"feature", "Main"}, "-"},
        CentralCase{"DevelopBeforeRelease", {"release", "develop"}, "develop"},
        CentralCase{"ProductionBeforeGhPages", {"gh-pages", "production"}, "production"},
        CentralCase{"NoneAmongOthers", {"next", "beta"}, "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UnderstandingTest, WellKnownBranchesKeepTheListOrder)
{
    branches({"next", "Main", "feature", "alpha", "preprod"});
    QStringList names;
    for (const GCLocalBranch& wellKnown : understanding().wellKnownBranches())
        names << wellKnown.name();
    EXPECT_EQ(names, (QStringList{"alpha", "next", "preprod"}));
}

struct FallbackCase {
    const char* name;
    QStringList branches;
    QString deleted;
    QString fallback;
};

void PrintTo(const FallbackCase& fallbackCase, std::ostream* stream)
{
    *stream << fallbackCase.name;
}

class FallbackBranchTest : public UnderstandingTest, public testing::WithParamInterface<FallbackCase> { };

TEST_P(FallbackBranchTest, PrefersCentralThenWellKnownThenAnyOther)
{
    branches(GetParam().branches);
    const Understanding repositoryUnderstanding = understanding();
    const GCLocalBranch deleted = repositoryUnderstanding.repository().findLocalBranchWithName(GetParam().deleted);
    EXPECT_EQ(nameOf(repositoryUnderstanding.fallbackBranch(deleted)), GetParam().fallback);
}

INSTANTIATE_TEST_SUITE_P(Branches, FallbackBranchTest,
    testing::Values(FallbackCase{"CentralBranch", {"main", "feature"}, "feature", "main"},
        FallbackCase{"FirstWellKnownOtherThanTheCentral", {"main", "stable", "master"}, "main", "master"},
        FallbackCase{"AnyOtherBranch", {"feature"}, "trunk", "feature"},
        FallbackCase{"OnlyBranch", {}, "trunk", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

// base - m1 - m2   main (m1 and m2 come after feature started)
//   `- f1          feature
TEST_F(UnderstandingTest, JunctionCountsTheCommitsTheCentralBranchGainedSince)
{
    fixture.git({"branch", "main"});
    fixture.git({"checkout", "-q", "-b", "feature"});
    fixture.commitFiles("F1", {{"f.txt", "f\n"}});
    const Understanding fresh = understanding();
    const auto junction = fresh.junctionForHistory(firstParentHistory(branch("feature")));
    ASSERT_TRUE(junction);
    EXPECT_EQ(junction->centralBranch.name(), "main");
    EXPECT_EQ(junction->firstSharedCommit.SHA1(), base);
    EXPECT_EQ(junction->missingCommitCount, 0u);

    fixture.git({"checkout", "-q", "main"});
    fixture.commitFiles("M1", {{"m.txt", "1\n"}});
    fixture.commitFiles("M2", {{"m.txt", "2\n"}});
    const auto later = understanding().junctionForHistory(firstParentHistory(branch("feature")));
    ASSERT_TRUE(later);
    EXPECT_EQ(later->missingCommitCount, 2u);
    EXPECT_EQ(understanding().centralBranchJunction(branch("feature"))->name(), "main");
    EXPECT_FALSE(understanding().centralBranchJunction(branch("main")));
}

TEST_F(UnderstandingTest, LongLivedBranchHasNoJunctionOfItsOwn)
{
    fixture.git({"branch", "main"});
    fixture.git({"checkout", "-q", "-b", "develop"});
    fixture.commitFiles("D1", {{"d.txt", "d\n"}});
    EXPECT_FALSE(understanding().centralBranchJunction(branch("develop")));
}

// base - s1   release
//         `- f1 - f2   feature
// base is on main and on release; s1 only on release, so release holds the newest shared commit.
TEST_F(UnderstandingTest, NewestSharedCommitWinsThenTheBranchListedFirst)
{
    fixture.git({"branch", "main"});
    fixture.git({"checkout", "-q", "-b", "release"});
    const QString s1 = fixture.commitFiles("S1", {{"s.txt", "s\n"}});
    fixture.git({"checkout", "-q", "-b", "feature"});
    fixture.commitFiles("F1", {{"f.txt", "1\n"}});
    fixture.commitFiles("F2", {{"f.txt", "2\n"}});
    const auto junction = understanding().junctionForHistory(firstParentHistory(branch("feature")));
    ASSERT_TRUE(junction);
    EXPECT_EQ(junction->centralBranch.name(), "release");
    EXPECT_EQ(junction->firstSharedCommit.SHA1(), s1);

    // "beta" points at s1 too and is listed before "release".
    fixture.git({"branch", "beta", s1});
    const auto tie = understanding().junctionForHistory(firstParentHistory(branch("feature")));
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->centralBranch.name(), "beta");
    EXPECT_FALSE(understanding().junctionForHistory({}));
}

}
