/*
 * Checks which branch counts as central, which one to fall back to when a branch is deleted, and
 * where a history joins a well-known branch. The tests build small repositories with git commands
 * and then ask an Understanding of them. One fixture opens the repository anew for each question
 * and mostly compares names; the other keeps a single repository object, because it compares
 * branches and commits as values. The last test sets the junction search against a plain full
 * search over random histories.
 */
#include "history/Understanding.h"

#include "model/GitUpKitExtensions.h"
#include "tests/support/TemporaryRepository.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// Googletest finds this by argument-dependent lookup in the namespace of the type, so it has to
// stand outside the unnamed namespace below. Failed comparisons of junctions then print names and
// ids.
void PrintTo(const Understanding::CentralBranchJunction& junction, std::ostream* stream)
{
    *stream << junction.centralBranch.name().toStdString() << " at " << junction.firstSharedCommit.shortSHA1().toStdString()
            << " + " << junction.missingCommitCount;
}

namespace {

// Each test starts with one commit on "trunk". Expected results have to allow for that branch,
// since it is listed along with those a test adds.
class UnderstandingTest : public testing::Test {
protected:
    void SetUp() override { base = fixture.commitFiles("Base", {{"base.txt", "base\n"}}); }

    // All names point at the base commit, so only the names can decide between the branches.
    // "trunk" must not be among them, as git refuses to create a branch that exists.
    void branches(const QStringList& names)
    {
        for (const QString& name : names)
            fixture.git({"branch", name, base});
    }

    // Opens the repository again at each call. A test that needs branches and answers from the
    // same repository object keeps the result in a variable.
    Understanding understanding() const { return Understanding(GCRepository::open(fixture.path())); }

    GCLocalBranch branch(const QString& name) const { return understanding().repository().findLocalBranchWithName(name); }

    // Git accepts no branch called "-", so the mark for no branch cannot be mistaken for a name.
    static QString nameOf(const std::optional<GCLocalBranch>& branch) { return branch ? branch->name() : QStringLiteral("-"); }

    TemporaryRepository fixture{"trunk"};
    QString base;
};

// One repository and the central branch expected in it, "-" for none. `name` becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct CentralCase {
    const char* name;
    QStringList branches;
    QString central;
};

void PrintTo(const CentralCase& centralCase, std::ostream* stream)
{
    *stream << centralCase.name;
}

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from the fixture.
class CentralBranchTest : public UnderstandingTest, public testing::WithParamInterface<CentralCase> { };

// Every repository also has "trunk", which names no central branch.
TEST_P(CentralBranchTest, FollowsTheOrderOfPriority)
{
    branches(GetParam().branches);
    const Understanding subject = understanding();
    EXPECT_EQ(nameOf(subject.centralBranch()), GetParam().central);

    // The rule does not depend on the order in which the branches are listed.
    std::vector<GCLocalBranch> reversed = subject.repository().listLocalBranches();
    // Listed by name, "main" precedes "master" anyway, so the first check alone could pass by
    // taking the first candidate. With the list reversed, "master" comes first and only a real
    // priority still gives "main".
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(nameOf(Understanding::centralBranchAmong(reversed)), GetParam().central);
}

// "Main" is no match for "main", so case matters. "next" and "beta" are well known, as the tests
// below show, yet neither is central. "production" must win although "gh-pages" precedes it by
// name.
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
    // The answer follows the listing by name, not the order of creation, which began with "next".
    // "Main", "feature" and "trunk" are left out.
    EXPECT_EQ(names, (QStringList{"alpha", "next", "preprod"}));
}

// `deleted` is looked up in the repository, so it must be "trunk" or one of `branches`. `fallback`
// is "-" when no other branch is left.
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
    // Taken from the repository object that also answers the question, so both sides speak of the
    // same repository.
    const GCLocalBranch deleted = repositoryUnderstanding.repository().findLocalBranchWithName(GetParam().deleted);
    EXPECT_EQ(nameOf(repositoryUnderstanding.fallbackBranch(deleted)), GetParam().fallback);
}

// Each case takes away what the one before could rely on. Deleting "feature" leaves the central
// "main". Deleting "main" gives "master", or "beta" before "next" by list order. Without "trunk",
// "next" beats "aaa" although "aaa" is listed first. With no well-known branch left, the first
// other one is taken: "feature" before "trunk" and "zeta".
INSTANTIATE_TEST_SUITE_P(Branches, FallbackBranchTest,
    testing::Values(FallbackCase{"CentralBranch", {"main", "feature"}, "feature", "main"},
        FallbackCase{"FirstWellKnownOtherThanTheCentral", {"main", "stable", "master"}, "main", "master"},
        FallbackCase{"WellKnownInListOrder", {"main", "next", "beta"}, "main", "beta"},
        FallbackCase{"NonCentralWellKnownBeforeOthers", {"aaa", "next"}, "trunk", "next"},
        FallbackCase{"FirstOtherInListOrder", {"main", "zeta", "feature"}, "main", "feature"},
        FallbackCase{"AnyOtherBranch", {"feature"}, "trunk", "feature"},
        FallbackCase{"OnlyBranch", {}, "trunk", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

// The branch being deleted was read before its tip moved; it is still the branch being deleted.
TEST_F(UnderstandingTest, FallbackNeverAnswersTheDeletedBranchWhoseTipMovedSinceItWasRead)
{
    branches({"main", "master", "feature"});
    const Understanding subject = understanding();
    // Both are read before the commits below, so they hold old tips. A branch at another tip is
    // another value, so leaving out the deleted branch by value alone would keep the moved "main"
    // in the list and offer it as its own fallback.
    const GCLocalBranch main = subject.repository().findLocalBranchWithName("main");
    const GCLocalBranch master = subject.repository().findLocalBranchWithName("master");
    fixture.git({"checkout", "-q", "main"});
    fixture.commitFiles("Moved", {{"moved.txt", "moved\n"}});
    fixture.git({"checkout", "-q", "master"});
    fixture.commitFiles("Moved too", {{"master.txt", "moved\n"}});
    // Git does not delete the branch that is checked out, so "master" must be left before it can
    // go. It also needs -D, because its last commit is not merged.
    fixture.git({"checkout", "-q", "main"});

    EXPECT_EQ(nameOf(subject.fallbackBranch(main)), "master");
    EXPECT_EQ(nameOf(subject.fallbackBranch(master)), "main");
    fixture.git({"branch", "-D", "master"});
    // The Understanding was made while "master" existed and still does not answer it, so branches
    // are read at the time of the call.
    EXPECT_EQ(nameOf(subject.fallbackBranch(main)), "feature");
}

// base - m1 - m2   main (m1 and m2 come after feature started)
//   `- f1          feature
TEST_F(UnderstandingTest, JunctionCountsTheCommitsTheCentralBranchGainedSince)
{
    fixture.git({"branch", "main"});
    fixture.git({"checkout", "-q", "-b", "feature"});
    fixture.commitFiles("F1", {{"f.txt", "f\n"}});
    const Understanding fresh = understanding();
    // The history is F1, base. F1 is not on "main", and base is the tip of "main", so nothing is
    // missing yet.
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
    // The line of "main" is now M2, M1, base. Base stands at index 2, which is the number of
    // commits "feature" lacks.
    EXPECT_EQ(later->missingCommitCount, 2u);
    EXPECT_EQ(understanding().centralBranchJunction(branch("feature"))->name(), "main");
    // "main" is itself a well-known branch, and such a branch is given no junction.
    EXPECT_FALSE(understanding().centralBranchJunction(branch("main")));
}

TEST_F(UnderstandingTest, LongLivedBranchHasNoJunctionOfItsOwn)
{
    fixture.git({"branch", "main"});
    fixture.git({"checkout", "-q", "-b", "develop"});
    fixture.commitFiles("D1", {{"d.txt", "d\n"}});
    // The history D1, base does meet "main" at base. The answer is still empty because "develop"
    // is well known itself.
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
    // The history is F2, F1, S1, base. S1 is reached before base, so "release" wins although
    // "main" has the higher priority as central branch.
    EXPECT_EQ(junction->centralBranch.name(), "release");
    EXPECT_EQ(junction->firstSharedCommit.SHA1(), s1);

    // "beta" points at s1 too and is listed before "release".
    fixture.git({"branch", "beta", s1});
    // Both branches now have S1 as their tip, so neither the shared commit nor the missing count
    // tells them apart, and list order decides.
    const auto tie = understanding().junctionForHistory(firstParentHistory(branch("feature")));
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->centralBranch.name(), "beta");
    EXPECT_FALSE(understanding().junctionForHistory({}));
}

// The repository starts without commits on "topic", so a test must commit before it can create a
// branch. The helpers go through one repository object, which makes their branches and commits
// comparable.
class JunctionSearchTest : public testing::Test {
protected:
    // Each commit adds a file named after itself with its name as content. Names must therefore be
    // new in a test, and merges of such branches meet no conflicting contents.
    QString commit(const QString& name) { return fixture.commitFiles(name, {{name + QStringLiteral(".txt"), name.toUtf8()}}); }
    // With -f an existing branch is moved. Git refuses this for the branch that is checked out.
    void branch(const QString& name, const QString& at) { fixture.git({"branch", "-f", name, at}); }
    void checkout(const QString& name) { fixture.git({"checkout", "-q", name}); }

    // One repository object, as in the program: branches of two objects are never equal.
    GCRepository repository()
    {
        if (!opened)
            opened = GCRepository::open(fixture.path());
        return *opened;
    }
    Understanding understanding() { return Understanding(repository()); }
    GCLocalBranch local(const QString& name) { return repository().findLocalBranchWithName(name); }
    std::vector<GCCommit> history(const QString& branchName) { return firstParentHistory(local(branchName)); }

    template <typename Branch>
    static std::optional<std::string> nameOf(const std::optional<Branch>& branch)
    {
        return branch ? std::optional<std::string>(branch->name().toStdString()) : std::nullopt;
    }
    static std::vector<std::string> namesOf(const std::vector<GCLocalBranch>& branches)
    {
        std::vector<std::string> names;
        for (const GCLocalBranch& branch : branches)
            names.push_back(branch.name().toStdString());
        return names;
    }

    TemporaryRepository fixture{QStringLiteral("topic")};
    std::optional<GCRepository> opened;
};

TEST_F(JunctionSearchTest, BranchesExcludingRemovesEqualBranchesOnlyAndKeepsTheOrder)
{
    const QString a = commit("A");
    for (const char* name : {"a", "b", "c"})
        branch(name, "HEAD");
    // This list keeps the tips as they are now, all at A, even after "b" moves below.
    const std::vector<GCLocalBranch> all = repository().listLocalBranches();
    EXPECT_EQ(namesOf(Understanding::branchesExcluding(all, local("b"))), (std::vector<std::string>{"a", "c", "topic"}));

    // A branch read at another tip is another value.
    commit("B");
    branch("b", "HEAD");
    // local("b") is now at B while the list holds "b" at A. The two are unequal, so nothing is
    // removed.
    EXPECT_EQ(namesOf(Understanding::branchesExcluding(all, local("b"))), (std::vector<std::string>{"a", "b", "c", "topic"}));
}

TEST_F(JunctionSearchTest, NoJunctionWithoutSharedCommitsOrWellKnownBranches)
{
    const QString a = commit("A");
    branch("feature", a);
    EXPECT_EQ(understanding().junctionForHistory(history("topic")), std::nullopt);  // no well-known branch
    EXPECT_EQ(understanding().centralBranchJunction(local("topic")), std::nullopt);

    branch("main", a);
    EXPECT_EQ(understanding().junctionForHistory({}), std::nullopt);

    // An unrelated history on an orphan branch.
    fixture.git({"checkout", "-q", "--orphan", "pages"});
    commit("P1");
    commit("P2");
    // P1 has no parent, so the line P2, P1 never reaches A, the only commit of "main".
    EXPECT_EQ(understanding().junctionForHistory(history("pages")), std::nullopt);
    EXPECT_EQ(understanding().centralBranchJunction(local("pages")), std::nullopt);
}

// A - B - C - D   main
// A list that is not one first-parent chain is still searched exactly: its newest element on a line wins.
TEST_F(JunctionSearchTest, AnyListOfCommitsIsSearchedInItsOwnOrder)
{
    const QString a = commit("A"), b = commit("B"), c = commit("C"), d = commit("D");
    branch("main", d);
    checkout("main");
    fixture.git({"checkout", "-q", "-b", "side", a});
    const QString s = commit("S");
    const GCRepository repo = repository();
    const auto commitOf = [&](const QString& sha1) { return repo.findCommitWithSHA1(sha1); };

    // The side commit first, then an old commit of main, then a newer one: the old one is listed first and wins.
    const auto junction = understanding().junctionForHistory({commitOf(s), commitOf(b), commitOf(c)});
    ASSERT_TRUE(junction);
    EXPECT_EQ(junction->firstSharedCommit.SHA1(), b);
    EXPECT_EQ(junction->missingCommitCount, 2u);
}

// The junction as its definition reads: whole lines, every history commit against every line in turn.
std::optional<Understanding::CentralBranchJunction> naiveJunction(Understanding& subject, const std::vector<GCCommit>& history)
{
    // Kept in the order of the well-known branches, so that a commit found on several lines goes
    // to the branch listed first.
    std::vector<std::pair<GCLocalBranch, std::vector<GCCommit>>> lines;
    for (const GCLocalBranch& branch : subject.wellKnownBranches())
        lines.emplace_back(branch, firstParentHistory(branch));
    // The history is the outer loop, so an earlier commit in it beats a later one whatever branch
    // holds it.
    for (const GCCommit& commit : history) {
        for (const auto& [branch, line] : lines) {
            const auto found = std::find(line.begin(), line.end(), commit);
            // The index equals the number of commits above the shared one: 0 at the branch's tip,
            // 2 for B on D, C, B, A.
            if (found != line.end())
                return Understanding::CentralBranchJunction{branch, commit, std::size_t(found - line.begin())};
        }
    }
    return std::nullopt;
}

// Random branching, merging and orphan histories: the search that reads lines only as far as it needs agrees with
// the definition, for every branch's history and for lists that are not chains.
TEST_F(JunctionSearchTest, JunctionAgreesWithTheDefinitionOnRandomHistories)
{
    // The fixed seed makes the run repeatable, so a disagreement can be reproduced.
    std::mt19937 random(7);
    const std::vector<QString> names{"main", "master", "develop", "release", "gh-pages", "topic", "feature", "fix"};
    commit("root");
    std::vector<QString> existing{"topic"};
    for (int step = 0; step < 45; ++step) {
        const QString current = existing[random() % existing.size()];
        checkout(current);
        // Of ten values, 0 to 4 add a commit, 5 to 7 start a branch and 8 or 9 merge.
        const unsigned kind = random() % 10;
        if (kind < 5) {
            commit(QStringLiteral("c%1").arg(step));
        } else if (kind < 8) {
            const QString name = names[random() % names.size()];
            if (std::find(existing.begin(), existing.end(), name) != existing.end())
                continue;
            if (random() % 6 == 0) {
                fixture.git({"checkout", "-q", "--orphan", name});
                // An orphan branch does not exist until its first commit. Without one, a later
                // step could not check it out.
                commit(QStringLiteral("o%1").arg(step));
            } else {
                // A few commits below the current tip when there are that many.
                const QString start = current + QStringLiteral("~%1").arg(random() % 3);
                if (fixture.gitExitCode({"branch", name, start}) != 0)
                    continue;
            }
            // Reached only once the branch really exists, since later steps check out names from
            // this list.
            existing.push_back(name);
        } else {
            const QString other = existing[random() % existing.size()];
            // --no-ff makes a merge commit even where git could just move the branch. The other
            // branch is then the second parent, which a first-parent search must not follow.
            if (other != current)
                fixture.gitExitCode({"merge", "-q", "--no-ff", "--allow-unrelated-histories", "-m", "merge", other});
        }
    }

    Understanding subject = understanding();
    std::vector<GCCommit> everything;
    for (const QString& name : existing) {
        const std::vector<GCCommit> line = history(name);
        EXPECT_EQ(subject.junctionForHistory(line), naiveJunction(subject, line)) << name.toStdString();
        // For a well-known branch the list search finds a junction, at the latest its own tip,
        // while the branch search must give none. The expected value is emptied for those names.
        const auto naive = Understanding::wellKnownBranchNames().contains(name) ? std::nullopt : naiveJunction(subject, line);
        EXPECT_EQ(nameOf(subject.centralBranchJunction(local(name))),
            naive ? std::optional<std::string>(naive->centralBranch.name().toStdString()) : std::nullopt)
            << name.toStdString();
        // Commits shared by several lines go in once for each line, so a sample below may hold the
        // same commit twice.
        everything.insert(everything.end(), line.begin(), line.end());
    }
    for (int round = 0; round < 20; ++round) {
        std::shuffle(everything.begin(), everything.end(), random);
        // Five shuffled commits seldom form a chain, so this tests the search on lists where one
        // commit says nothing about the next. The minimum keeps the range valid if fewer were
        // gathered.
        const std::vector<GCCommit> sample(everything.begin(), everything.begin() + std::min<std::size_t>(5, everything.size()));
        EXPECT_EQ(subject.junctionForHistory(sample), naiveJunction(subject, sample));
    }
}


}  // namespace
