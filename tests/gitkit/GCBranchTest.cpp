/*
 * Reads branches, remotes and tags through GCRepository and compares them with what the git
 * command wrote into a temporary repository. BranchesFixture builds one small history by running
 * git; the tests then open a handle on its folder and read values from it. Several tests change
 * references or configuration through git after the handle was opened, which separates what a
 * value holds from what the repository reads afresh. The last tests compare equality with hashing
 * and measure the memory left behind by closed handles.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCTag.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TemporaryRepository.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace {

// Keeps the order of the values, so comparing with an expected list checks the sorting as well as
// the names.
QStringList namesOf(const auto& values)
{
    QStringList names;
    for (const auto& value : values)
        names.append(value.name());
    return names;
}

// A - B   main, origin/main, team/one/feature (remote "team/one"), tag v1 (annotated) on A, v2 on B
//  `
//   C     topic (tracks main)
struct BranchesFixture : testing::Test {
    void SetUp() override
    {
        a = fixture.commitFiles("A", {{"a.txt", "a\n"}});
        b = fixture.commitFiles("B", {{"b.txt", "b\n"}});
        // The branch is made at A while main already stands on B, so the commit made on it next
        // forks from A.
        fixture.git({"branch", "topic", a});
        fixture.git({"checkout", "--quiet", "topic"});
        c = fixture.commitFiles("C", {{"c.txt", "c\n"}});
        fixture.git({"checkout", "--quiet", "main"});
        fixture.git({"remote", "add", "origin", "https://example.com/origin.git"});
        // The slash in this remote's name makes "team/one/feature" ambiguous: cut at the first
        // slash it would read as remote "team" with branch "one/feature". The configured remotes
        // tell where the name ends.
        fixture.git({"remote", "add", "team/one", "https://example.com/team.git"});
        fixture.git({"config", "remote.team/one.pushurl", "ssh://example.com/team.git"});
        // Remote-tracking references are written directly, so nothing is fetched from the remotes'
        // URLs.
        fixture.git({"update-ref", "refs/remotes/origin/main", b});
        fixture.git({"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
        fixture.git({"update-ref", "refs/remotes/team/one/feature", a});
        fixture.git({"tag", "-a", "-m", "Version one", "v1", a});
        fixture.git({"tag", "v2", b});
        fixture.git({"branch", "--set-upstream-to=main", "topic"});
        // Git accepts this upstream because the remote "origin" and the reference origin/main
        // exist by now, so it has to follow the lines that create them.
        fixture.git({"branch", "--set-upstream-to=origin/main", "main"});
    }

    TemporaryRepository fixture;
    QString a, b, c;
};

}

TEST_F(BranchesFixture, ListsLocalAndRemoteBranchesWithTheirTips)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const auto local = repository.listLocalBranches();
    EXPECT_EQ(namesOf(local), (QStringList{"main", "topic"}));
    EXPECT_EQ(local[0].fullName(), QString("refs/heads/main"));
    EXPECT_EQ(local[0].tipSHA1(), b);
    EXPECT_EQ(repository.lookupTipCommitForBranch(local[1]).SHA1(), c);

    // The symbolic origin/HEAD is no branch of its own.
    const auto remote = repository.listRemoteBranches();
    EXPECT_EQ(namesOf(remote), (QStringList{"origin/main", "team/one/feature"}));
    EXPECT_EQ(remote[0].remoteName(), QString("origin"));
    EXPECT_EQ(remote[0].branchName(), QString("main"));
    EXPECT_EQ(remote[1].remoteName(), QString("team/one"));
    EXPECT_EQ(remote[1].branchName(), QString("feature"));
    EXPECT_EQ(repository.lookupTipCommitForBranch(remote[1]).SHA1(), a);
}

TEST_F(BranchesFixture, FindsBranchesByName)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCLocalBranch topic = repository.findLocalBranchWithName("topic");
    EXPECT_EQ(topic.fullName(), QString("refs/heads/topic"));
    EXPECT_EQ(topic.tipSHA1(), c);
    // A branch found by name equals the same branch taken from the list.
    EXPECT_EQ(topic, repository.listLocalBranches()[1]);

    const GCRemoteBranch feature = repository.findRemoteBranchWithName("team/one/feature");
    EXPECT_EQ(feature.remoteName(), QString("team/one"));
    EXPECT_EQ(feature.tipSHA1(), a);
}

// Looking up a few names gives what listing every branch and keeping those names gives.
TEST_F(BranchesFixture, ListsLocalBranchesByNameAsTheWholeListHasThem)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    fixture.git({"symbolic-ref", "refs/heads/alias", "refs/heads/main"});
    // Six requested names leave two: "topic" is asked for twice, "missing" does not exist, "alias"
    // is symbolic and "origin/main" is a remote-tracking branch. The result is in name order, so
    // "main" comes first although it was asked for later.
    const auto named = repository.listLocalBranchesNamed({"topic", "missing", "alias", "main", "topic", "origin/main"});
    EXPECT_EQ(namesOf(named), (QStringList{"main", "topic"}));
    EXPECT_EQ(named[1], repository.listLocalBranches()[1]);
    EXPECT_TRUE(repository.listLocalBranchesNamed({}).empty());

    // The argument is the least number of branches wanted: with main and topic present, 0 and 2
    // hold and 3 does not.
    EXPECT_TRUE(repository.hasLocalBranches(0));
    EXPECT_TRUE(repository.hasLocalBranches(2));
    // The symbolic "alias" counts as no branch, as in the list.
    EXPECT_FALSE(repository.hasLocalBranches(3));
}

TEST_F(BranchesFixture, TheTipIsReadAgainWhileTheValueKeepsWhatItRead)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCLocalBranch topic = repository.findLocalBranchWithName("topic");
    // Moves topic from C to B behind the open handle. The value keeps C's id, while the lookup
    // follows the branch's name again and gets B.
    fixture.git({"update-ref", "refs/heads/topic", b});
    EXPECT_EQ(topic.tipSHA1(), c);
    EXPECT_EQ(repository.lookupTipCommitForBranch(topic).SHA1(), b);
    // A moved branch reads as another value.
    EXPECT_NE(repository.findLocalBranchWithName("topic"), topic);
}

TEST_F(BranchesFixture, ReadsUpstreams)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    // The result is a variant, as a branch can track a remote-tracking branch or a local one. main
    // tracks origin/main and gives a GCRemoteBranch; topic tracks main and gives a GCLocalBranch.
    const auto mainUpstream = repository.lookupUpstreamForLocalBranch(repository.findLocalBranchWithName("main"));
    ASSERT_TRUE(std::holds_alternative<GCRemoteBranch>(mainUpstream));
    EXPECT_EQ(std::get<GCRemoteBranch>(mainUpstream).name(), QString("origin/main"));
    EXPECT_EQ(std::get<GCRemoteBranch>(mainUpstream).remoteName(), QString("origin"));

    const auto topicUpstream = repository.lookupUpstreamForLocalBranch(repository.findLocalBranchWithName("topic"));
    ASSERT_TRUE(std::holds_alternative<GCLocalBranch>(topicUpstream));
    EXPECT_EQ(std::get<GCLocalBranch>(topicUpstream).name(), QString("main"));

    fixture.git({"branch", "--unset-upstream", "topic"});
    // GCLookup takes the call itself as a lambda; for a branch without an upstream its result
    // holds no value.
    const auto lookup = [&] { return repository.lookupUpstreamForLocalBranch(repository.findLocalBranchWithName("topic")); };
    EXPECT_FALSE(GCLookup(lookup).has_value());
}

TEST_F(BranchesFixture, ListsAndLooksUpRemotes)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    EXPECT_EQ(namesOf(repository.listRemotes()), (QStringList{"origin", "team/one"}));
    const GCRemote team = repository.lookupRemoteWithName("team/one");
    EXPECT_EQ(team.URL(), QString("https://example.com/team.git"));
    EXPECT_EQ(team.pushURL(), QString("ssh://example.com/team.git"));
    // Without a configured pushurl the push URL is the fetch URL, as git itself pushes there.
    EXPECT_EQ(repository.lookupRemoteWithName("origin").pushURL(), QString("https://example.com/origin.git"));
    EXPECT_EQ(team, repository.listRemotes()[1]);
}

// Remotes are named as Git names them: with a URL or only a push URL, in byte order, a dotted name whole, its case
// kept; a remote section without any URL is none.
TEST(GCRemoteNames, AreTheRemotesWithAURLOrAPushURL)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    const GCRepository bare = GCRepository::open(fixture.path());
    EXPECT_FALSE(bare.hasRemotes());
    EXPECT_TRUE(bare.listRemotes().empty());

    fixture.git({"remote", "add", "zeta", "https://example.com/z.git"});
    fixture.git({"remote", "add", "Alpha", "https://example.com/a.git"});
    // Git splits a key at its first and last dot, so this one is section "remote", name
    // "my.dotted" and variable "url". Cutting at the second dot would name the remote "my".
    fixture.git({"config", "remote.my.dotted.url", "https://example.com/d.git"});
    fixture.git({"config", "remote.pushonly.pushurl", "https://example.com/p.git"});
    fixture.git({"config", "remote.nourl.fetch", "+refs/heads/*:refs/remotes/nourl/*"});
    const GCRepository repository = GCRepository::open(fixture.path());
    EXPECT_TRUE(repository.hasRemotes());
    // In byte order capitals come before small letters, which puts "Alpha" first. "nourl" is left
    // out, as it has just a fetch refspec.
    EXPECT_EQ(namesOf(repository.listRemotes()), (QStringList {"Alpha", "my.dotted", "pushonly", "zeta"}));
    EXPECT_EQ(repository.lookupRemoteWithName("my.dotted").URL(), QString("https://example.com/d.git"));
}

TEST_F(BranchesFixture, ListsTagsAndTheirCommits)
{
    const GCRepository repository = GCRepository::open(fixture.path());
    const auto tags = repository.listTags();
    EXPECT_EQ(namesOf(tags), (QStringList{"v1", "v2"}));
    // The annotated tag's reference names the annotation; its commit is found through it.
    EXPECT_EQ(tags[0].targetSHA1(), fixture.revParse("refs/tags/v1"));
    EXPECT_NE(tags[0].targetSHA1(), a);
    EXPECT_EQ(repository.lookupCommitForTag(tags[0]).SHA1(), a);
    EXPECT_EQ(repository.lookupCommitForTag(tags[1]).SHA1(), b);

    // A tag moved to another commit is another tag.
    fixture.git({"tag", "-f", "v2", a});
    const auto moved = repository.listTags();
    EXPECT_EQ(moved[0], tags[0]);
    EXPECT_NE(moved[1], tags[1]);
    // Both lists hold two tags, but v1 is equal in them and enters once: v1, v2 on B and v2 on A
    // make 3.
    std::unordered_set<GCTag> set{tags.begin(), tags.end()};
    set.insert(moved.begin(), moved.end());
    EXPECT_EQ(set.size(), 3u);
}

TEST(GCBranchValues, EqualValuesHashEqually)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a.txt", "a\n"}});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCLocalBranch one = repository.findLocalBranchWithName("main");
    const GCLocalBranch two = repository.listLocalBranches().front();
    EXPECT_EQ(one, two);
    // Hash containers would miss entries if equal values hashed differently; qHash serves those of
    // Qt, std::hash those of the standard library.
    EXPECT_EQ(qHash(one), qHash(two));
    EXPECT_EQ(std::hash<GCLocalBranch>{}(one), std::hash<GCLocalBranch>{}(two));
    // Another repository object is another repository, even on the same folder.
    EXPECT_NE(GCRepository::open(fixture.path()).findLocalBranchWithName("main"), one);
}

// What a handle read of the references goes with it: weak references to closed handles (as branches in the undo
// steps keep them) keep nothing of a repository's many branches.
TEST(GCBranchValues, WhatAHandleReadOfTheReferencesGoesWithIt)
{
    TemporaryRepository fixture;
    const QString tip = fixture.commitFiles("A", {{"a.txt", "a\n"}});
    constexpr int branches = 1000;
    // The header declares the file sorted, so the lines below must come in name order. Padding to
    // four digits achieves it: b0002 precedes b0010, whereas b2 would sort after b10.
    QByteArray packed = "# pack-refs with: peeled fully-peeled sorted \n";
    for (int branch = 0; branch < branches; ++branch)
        packed += tip.toUtf8() + QStringLiteral(" refs/heads/b%1\n").arg(branch, 4, 10, QLatin1Char('0')).toUtf8();
    fixture.writeFile(".git/packed-refs", packed);
    std::vector<GCRepository::Weak> closed;
    const auto listAndClose = [&] {
        const GCRepository repository = GCRepository::open(fixture.path());
        closed.push_back(repository.weak());
        // The extra branch is main, which the commit above created.
        EXPECT_EQ(repository.listLocalBranches().size(), branches + 1u);
    };
    // Four handles may keep 4 * 16 * 1024 = 65,536 bytes together. Holding on to the branches
    // would take about 4 * 1000 * 180 = 720,000 bytes, far over that limit.
    constexpr int rounds = 4;
    // Reading them takes some 180 bytes a branch.
    EXPECT_LT(heapKeptByRounds(2, rounds, listAndClose), rounds * 16 * 1024) << "bytes kept over " << rounds << " handles";
    EXPECT_TRUE(closed.back().expired());
}
