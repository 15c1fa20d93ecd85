#include "gitkit/GCConfigurationReadScope.h"
#include "gitkit/GCError.h"
#include "gitkit/GCHistory.h"
#include "gitkit/GCLiveRepository.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TemporaryRepository.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

struct UpstreamCase {
    const char* name;
    /// `git config` arguments, one entry per call.
    std::vector<QStringList> configuration;
};

// main and other at one commit, main fetched under each remote name of the cases, and the case's configuration.
class UpstreamTest : public testing::TestWithParam<UpstreamCase> {
protected:
    void SetUp() override
    {
        const QString a = fixture.commitFiles("A", {{"a", "1"}});
        fixture.git({"branch", "other"});
        for (const char* name : {"origin", "second", "short", "my.remote", "Up"})
            fixture.git({"update-ref", QStringLiteral("refs/remotes/%1/main").arg(QLatin1String(name)), a});
        for (const QStringList& arguments : GetParam().configuration)
            fixture.git(QStringList {"config", "--add"} + arguments);
    }

    /// The reference git names for the branch's upstream, or nothing where it names none.
    QString upstreamGitNames(const QString& branch) const
    {
        int exitCode = 0;
        const QString named = runGit(fixture.path(), {"rev-parse", "--symbolic-full-name", branch + "@{upstream}"}, {}, &exitCode);
        return exitCode == 0 ? named : QString();
    }

    TemporaryRepository fixture;
};

const QStringList originURL {"remote.origin.url", "https://example.com/origin.git"};
const QStringList mainFromOrigin[] = {{"branch.main.remote", "origin"}, {"branch.main.merge", "refs/heads/main"}};

}

// The upstream of main, as the program reads it for the window and for the history, is the reference git names for
// main@{upstream}, or none where git names none.
TEST_P(UpstreamTest, IsTheReferenceGitNames)
{
    const QString expected = upstreamGitNames("main");

    const GCRepository repository = GCRepository::open(fixture.path());
    const GCLocalBranch main = repository.findLocalBranchWithName("main");
    const auto upstream = GCLookup([&] { return repository.lookupUpstreamForLocalBranch(main); });
    const QString found = upstream ? std::visit([](const auto& branch) { return branch.fullName(); }, *upstream) : QString();
    EXPECT_EQ(found, expected);

    const auto live = GCLiveRepository::openExisting(fixture.path());
    const auto branch = live->history().historyLocalBranchForLocalBranch(main);
    ASSERT_TRUE(branch);
    const QString inHistory = branch->remoteUpstream ? "refs/remotes/" + branch->remoteUpstream->name
        : branch->localUpstreamName                  ? "refs/heads/" + *branch->localUpstreamName
                                                     : QString();
    EXPECT_EQ(inHistory, expected);
}

// Set as another branch's upstream, the remote-tracking branch git names for main is the one git names for that
// branch too: its remote is the one whose refspecs fetch into it, whatever its name says.
TEST_P(UpstreamTest, SetAsAnUpstreamIsTheReferenceGitNames)
{
    const QString expected = upstreamGitNames("main");
    const QString remotes = QStringLiteral("refs/remotes/");
    // Only remote-tracking branches are set as upstreams.
    if (!expected.startsWith(remotes))
        return;
    const GCRepository repository = GCRepository::open(fixture.path());
    repository.setUpstreamForLocalBranch(repository.findRemoteBranchWithName(expected.mid(remotes.size())),
                                         repository.findLocalBranchWithName("other"));
    EXPECT_EQ(upstreamGitNames("other"), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Upstreams, UpstreamTest,
    testing::Values(
        UpstreamCase {"None", {}},
        UpstreamCase {"RemoteTrackingBranch",
                      {originURL, {"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"}, mainFromOrigin[0], mainFromOrigin[1]}},
        UpstreamCase {"LocalBranch", {{"branch.main.remote", "."}, {"branch.main.merge", "refs/heads/other"}}},
        UpstreamCase {"OnlyTheRemoteIsSet", {originURL, {"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"}, mainFromOrigin[0]}},
        UpstreamCase {"RemoteThatIsNotThere", {{"branch.main.remote", "gone"}, mainFromOrigin[1]}},
        UpstreamCase {"FetchedUnderAnotherName",
                      {originURL, {"remote.origin.fetch", "+refs/heads/*:refs/remotes/second/*"}, mainFromOrigin[0], mainFromOrigin[1]}},
        UpstreamCase {"TheFirstRefspecThatFetchesIt",
                      {originURL, {"remote.origin.fetch", "+refs/heads/topics/*:refs/remotes/origin/*"},
                       {"remote.origin.fetch", "+refs/heads/*:refs/remotes/second/*"},
                       {"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"}, mainFromOrigin[0], mainFromOrigin[1]}},
        UpstreamCase {"NotFetchedByItsRemote",
                      {originURL, {"remote.origin.fetch", "+refs/heads/topics/*:refs/remotes/origin/*"}, mainFromOrigin[0], mainFromOrigin[1]}},
        UpstreamCase {"OneBranchRefspec",
                      {originURL, {"remote.origin.fetch", "refs/heads/main:refs/remotes/second/main"}, mainFromOrigin[0], mainFromOrigin[1]}},
        UpstreamCase {"DestinationWrittenWithoutRefs",
                      {originURL, {"remote.origin.fetch", "+refs/heads/*:remotes/short/*"}, mainFromOrigin[0], mainFromOrigin[1]}},
        UpstreamCase {"DottedRemoteName",
                      {{"remote.my.remote.url", "https://example.com/dotted.git"},
                       {"remote.my.remote.fetch", "+refs/heads/*:refs/remotes/my.remote/*"},
                       {"branch.main.remote", "my.remote"}, mainFromOrigin[1]}},
        UpstreamCase {"RemoteNameWithCapitals",
                      {{"remote.Up.pushurl", "https://example.com/up.git"}, {"remote.Up.fetch", "+refs/heads/*:refs/remotes/Up/*"},
                       {"branch.main.remote", "Up"}, mainFromOrigin[1]}}),
    [](const testing::TestParamInfo<UpstreamCase>& info) { return std::string(info.param.name); });

// libgit2 1.5 with PCRE2 leaks the match data of every configuration entry a pattern is tried against, and its own
// upstream reading tries two patterns on every entry. Windows read the upstream at each key press.
TEST(GCUpstreamMemory, ReadingTheUpstreamKeepsNothing)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    fixture.git({"remote", "add", "origin", "https://example.com/origin.git"});
    fixture.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    fixture.git({"branch", "--set-upstream-to=origin/main"});
    for (int alias = 0; alias < 20; ++alias)
        fixture.git({"config", QStringLiteral("alias.a%1").arg(alias), "log"});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCLocalBranch main = repository.findLocalBranchWithName("main");
    const auto live = GCLiveRepository::openExisting(fixture.path());
    const auto readBoth = [&] {
        EXPECT_TRUE(std::holds_alternative<GCRemoteBranch>(repository.lookupUpstreamForLocalBranch(main)));
        const auto branch = live->history().historyLocalBranchForLocalBranch(main);
        EXPECT_TRUE(branch && branch->remoteUpstream);
    };
    const long long kept = heapKeptByRounds(1, 20, readBoth);
    EXPECT_LT(kept, 256 * 1024) << "bytes kept by 20 reads";
}

// libgit2's own setting of an upstream finds the remote through patterns tried on every entry. A push sets it.
TEST(GCUpstreamMemory, SettingTheUpstreamKeepsNothing)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    fixture.git({"remote", "add", "origin", "https://example.com/origin.git"});
    fixture.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    for (int alias = 0; alias < 20; ++alias)
        fixture.git({"config", QStringLiteral("alias.a%1").arg(alias), "log"});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCLocalBranch main = repository.findLocalBranchWithName("main");
    const GCRemoteBranch upstream = repository.findRemoteBranchWithName("origin/main");
    const long long kept = heapKeptByRounds(1, 20, [&] { repository.setUpstreamForLocalBranch(upstream, main); });
    EXPECT_LT(kept, 256 * 1024) << "bytes kept by 20 settings";
    EXPECT_EQ(fixture.git({"rev-parse", "--symbolic-full-name", "main@{upstream}"}), "refs/remotes/origin/main");
}

// Without one remote that fetches into the tracking branch, no remote can be named: nothing is set.
TEST(GCUpstreamSetting, NeedsOneRemoteThatFetchesIntoTheTrackingBranch)
{
    const std::vector<std::pair<const char*, std::vector<QStringList>>> cases {
        {"none", {}},
        {"two", {originURL, {"remote.origin.fetch", "+refs/heads/*:refs/remotes/origin/*"},
                 {"remote.second.url", "https://example.com/second.git"},
                 {"remote.second.fetch", "+refs/heads/*:refs/remotes/origin/*"}}},
    };
    for (const auto& [name, configuration] : cases) {
        SCOPED_TRACE(name);
        TemporaryRepository fixture;
        fixture.commitFiles("A", {{"a", "1"}});
        fixture.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
        for (const QStringList& arguments : configuration)
            fixture.git(QStringList {"config", "--add"} + arguments);
        const GCRepository repository = GCRepository::open(fixture.path());
        const GCRemoteBranch upstream = repository.findRemoteBranchWithName("origin/main");
        EXPECT_NE(expectGCError([&] { repository.setUpstreamForLocalBranch(upstream, repository.findLocalBranchWithName("main")); }), 0);
        EXPECT_EQ(fixture.gitExitCode({"config", "--get-regexp", "^branch\\."}), 1);
    }
}

// One read of the configuration serves a whole read scope; scopes held together may end in any order, and the next
// scope or a read outside any sees the configuration as it is then.
TEST(GCConfigurationReadScope, AnUpstreamChangedSinceAScopeShowsToTheNextRead)
{
    TemporaryRepository fixture;
    fixture.commitFiles("A", {{"a", "1"}});
    fixture.git({"remote", "add", "origin", "https://example.com/origin.git"});
    fixture.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    fixture.git({"update-ref", "refs/remotes/origin/other", "HEAD"});
    const GCRepository repository = GCRepository::open(fixture.path());
    const GCLocalBranch main = repository.findLocalBranchWithName("main");
    const auto upstream = [&] {
        const auto found = GCLookup([&] { return repository.lookupUpstreamForLocalBranch(main); });
        return found ? std::visit([](const auto& branch) { return branch.fullName(); }, *found) : QString();
    };
    {
        auto outer = std::make_unique<GCConfigurationReadScope>(repository);
        const GCConfigurationReadScope inner(repository);
        EXPECT_EQ(upstream(), "");
        outer.reset();
        fixture.git({"branch", "--set-upstream-to=origin/main"});
        EXPECT_EQ(upstream(), "") << "read once for the scope";
    }
    EXPECT_EQ(upstream(), "refs/remotes/origin/main");
    {
        const GCConfigurationReadScope scope(repository);
        EXPECT_EQ(upstream(), "refs/remotes/origin/main");
        fixture.git({"branch", "--set-upstream-to=origin/other"});
    }
    const GCConfigurationReadScope next(repository);
    EXPECT_EQ(upstream(), "refs/remotes/origin/other");
}
