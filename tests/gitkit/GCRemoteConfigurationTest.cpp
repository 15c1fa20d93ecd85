#include "gitkit/GCCommit.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TemporaryRemote.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <gtest/gtest.h>


namespace {

// Remotes reached by gitkit beside `git` with the same configuration: one clone fetched and pushed by gitkit, the
// other by `git`.
//
//   remote:  First   main
//   clones:  First   main, origin/main
class GCRemoteConfigurationTest : public ::testing::Test {
protected:
    GCRemoteConfigurationTest()
    {
        remote.cloneInto(clone);
        remote.cloneInto(oracle);
    }

    // Runs the same `git config` in both clones, for each line (its arguments, split at spaces).
    void configure(const QStringList& lines) const
    {
        for (const QString& line : lines) {
            for (const TemporaryRepository* repository : {&clone, &oracle})
                repository->git(QStringList{QStringLiteral("config")} + line.split(u' '));
        }
    }
    // The remote-tracking references and tags of a clone, with their targets.
    static QString references(const TemporaryRepository& repository)
    {
        return repository.git({QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname) %(objectname)"),
                               QStringLiteral("refs/remotes"), QStringLiteral("refs/tags")});
    }
    // The folder of the remote, as a URL prefix that `insteadOf` can stand for.
    QString remoteFolderURL() const { return QUrl::fromLocalFile(QFileInfo(remote.path()).absolutePath()).toString() + u'/'; }
    QString remoteFolderName() const { return QFileInfo(remote.path()).fileName(); }

    TemporaryRemote remote;
    TemporaryRepository clone;
    TemporaryRepository oracle;
};

struct FetchCase {
    const char* name;
    // `git config` lines, with FOLDER for the URL of the remote's folder and NAME for the remote's name in it.
    QStringList configuration;
};

class GCRemoteFetchAsGitTest : public GCRemoteConfigurationTest, public ::testing::WithParamInterface<FetchCase> { };

} // namespace

// The remote's refspecs, its tag option, insteadOf and pruning decide what a fetch brings, as for `git fetch
// --prune` with the same configuration.
//
//   remote:  First - Second   main (tag v1 on Second), gone: deleted after both clones fetched it
//                 |
//                 + Side      side (tag side-tag on Side)
TEST_P(GCRemoteFetchAsGitTest, BringsWhatGitBrings)
{
    TemporaryRepository& writer = remote.writer();
    writer.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main:gone")});
    for (const TemporaryRepository* repository : {&clone, &oracle})
        repository->git({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("origin")});
    writer.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral(":gone")});
    writer.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("side")});
    writer.commitFiles(QStringLiteral("Side"), {{QStringLiteral("side.txt"), "side\n"}});
    writer.git({QStringLiteral("tag"), QStringLiteral("side-tag")});
    writer.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("side"), QStringLiteral("side-tag")});
    writer.git({QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("main")});
    remote.pushNewCommit(QStringLiteral("Second"));
    writer.git({QStringLiteral("tag"), QStringLiteral("-a"), QStringLiteral("-m"), QStringLiteral("One"), QStringLiteral("v1")});
    writer.git({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("v1")});
    QStringList lines;
    for (QString line : GetParam().configuration)
        lines.append(line.replace(QStringLiteral("FOLDER"), remoteFolderURL()).replace(QStringLiteral("NAME"), remoteFolderName()));
    configure(lines);

    const GCRepository repository = GCRepository::open(clone.path());
    repository.fetchDefaultRemoteBranchesFromRemote(repository.lookupRemoteWithName(QStringLiteral("origin")),
                                                    GCFetchTagMode::unspecified, true);
    ASSERT_EQ(oracle.gitExitCode({QStringLiteral("fetch"), QStringLiteral("-q"), QStringLiteral("--prune"), QStringLiteral("origin")}), 0);

    EXPECT_EQ(references(clone).toStdString(), references(oracle).toStdString());
}

// Only main is fetched in the tag cases, so that a tag of another branch tells the options apart. (Without a tag
// option libgit2 also takes the tags of branches it does not fetch, where Git does not: libgit2's own way, before
// and after.)
INSTANTIATE_TEST_SUITE_P(
    Configurations, GCRemoteFetchAsGitTest,
    ::testing::Values(
        FetchCase{"AsCloned", {}},
        FetchCase{"URLThroughInsteadOf",
                  {QStringLiteral("remote.origin.url mirror:NAME"), QStringLiteral("url.FOLDER.insteadOf mirror:")}},
        FetchCase{"LongestInsteadOfWins",
                  {QStringLiteral("remote.origin.url mirror:deep/NAME"), QStringLiteral("url.file:///nowhere/.insteadOf mirror:"),
                   QStringLiteral("url.FOLDER.insteadOf mirror:deep/")}},
        FetchCase{"TwoRefspecs", {QStringLiteral("--add remote.origin.fetch +refs/heads/side:refs/remotes/elsewhere/side")}},
        FetchCase{"NoTags",
                  {QStringLiteral("remote.origin.fetch +refs/heads/main:refs/remotes/origin/main"),
                   QStringLiteral("remote.origin.tagopt --no-tags")}},
        FetchCase{"AllTags",
                  {QStringLiteral("remote.origin.fetch +refs/heads/main:refs/remotes/origin/main"),
                   QStringLiteral("remote.origin.tagopt --tags")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GCRemoteConfigurationTest, URLsAreWhatGitReaches)
{
    const QString push = QStringLiteral("file:///push/target.git");
    struct Case {
        QStringList configuration;
    };
    const QList<Case> cases{
        {{QStringLiteral("url.file:///fetch/.insteadOf short:"), QStringLiteral("remote.one.url short:one.git")}},
        {{QStringLiteral("url.file:///push/.pushInsteadOf short:"), QStringLiteral("remote.two.url short:two.git")}},
        {{QStringLiteral("url.file:///fetch/.insteadOf short:"), QStringLiteral("url.file:///push/.pushInsteadOf short:"),
          QStringLiteral("remote.three.url short:three.git")}},
        // A push URL of its own is rewritten by insteadOf only.
        {{QStringLiteral("url.file:///fetch/.insteadOf short:"), QStringLiteral("url.file:///push/.pushInsteadOf short:"),
          QStringLiteral("remote.four.url short:four.git"), QStringLiteral("remote.four.pushurl short:four-push.git")}},
        {{QStringLiteral("remote.five.pushurl ") + push}},
    };
    for (const Case& scenario : cases)
        configure(scenario.configuration);
    const GCRepository repository = GCRepository::open(clone.path());
    for (const QString name : {"one", "two", "three", "four", "five"}) {
        const GCRemote gcRemote = repository.lookupRemoteWithName(name);
        const bool hasURL = oracle.gitExitCode({QStringLiteral("config"), QStringLiteral("remote.%1.url").arg(name)}) == 0;
        EXPECT_EQ(gcRemote.URL(), hasURL ? oracle.git({QStringLiteral("remote"), QStringLiteral("get-url"), name}) : QString()) << qPrintable(name);
        EXPECT_EQ(gcRemote.pushURL(), oracle.git({QStringLiteral("remote"), QStringLiteral("get-url"), QStringLiteral("--push"), name}))
            << qPrintable(name);
    }
}

// After a push, the tracking reference that the first fetch refspec covering the branch names follows it, as after
// `git push` (here to a remote of its own).
TEST_F(GCRemoteConfigurationTest, APushMovesTheTrackingReferenceGitMoves)
{
    TemporaryRemote oracleRemote;
    TemporaryRepository oracleClone;
    oracleRemote.cloneInto(oracleClone);
    const QStringList refspecs{QStringLiteral("+refs/heads/side:refs/remotes/origin/side"),
                               QStringLiteral("+refs/heads/main:refs/remotes/mirrored/main"),
                               QStringLiteral("+refs/heads/*:refs/remotes/origin/*")};
    QStringList tips;
    for (TemporaryRepository* repository : {&clone, &oracleClone}) {
        repository->git({QStringLiteral("config"), QStringLiteral("--unset-all"), QStringLiteral("remote.origin.fetch")});
        for (const QString& refspec : refspecs)
            repository->git({QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("remote.origin.fetch"), refspec});
        tips.append(repository->commitFiles(QStringLiteral("Mine"), {{QStringLiteral("mine.txt"), "mine\n"}}));
    }

    const GCRepository repository = GCRepository::open(clone.path());
    repository.pushTipCommit(repository.findCommitWithSHA1(tips[0]), QStringLiteral("main"),
                             repository.lookupRemoteWithName(QStringLiteral("origin")), false);
    ASSERT_EQ(oracleClone.gitExitCode({QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")}), 0);

    const QStringList trackingReferences{QStringLiteral("refs/remotes/mirrored/main"), QStringLiteral("refs/remotes/origin/main")};
    for (const QString& reference : trackingReferences) {
        EXPECT_EQ(clone.revParse(reference) == tips[0], oracleClone.revParse(reference) == tips[1]) << qPrintable(reference);
    }
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), tips[0]);
    EXPECT_EQ(clone.revParse(QStringLiteral("refs/remotes/mirrored/main")), tips[0]);
}

// libgit2's own look-ups of remotes leak memory in their pattern-matched reads of the configuration; reaching a
// remote (its URLs, a branch's upstream, a fetch) again and again keeps nothing. glibc's count of the bytes in use
// tells.
TEST_F(GCRemoteConfigurationTest, ReachingARemoteAgainAndAgainKeepsNoMemory)
{
    configure({QStringLiteral("url.file:///nowhere/.insteadOf elsewhere:"), QStringLiteral("core.autocrlf false"),
               QStringLiteral("user.name Someone"), QStringLiteral("user.email someone@example.com"),
               QStringLiteral("remote.origin.pushurl elsewhere:origin.git")});
    const GCRepository repository = GCRepository::open(clone.path());
    const GCLocalBranch main = repository.findLocalBranchWithName(QStringLiteral("main"));
    const auto reach = [&] {
        const GCRemote origin = repository.lookupRemoteWithName(QStringLiteral("origin"));
        repository.fetchDefaultRemoteBranchesFromRemote(origin, GCFetchTagMode::automatic, true);
        repository.fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, false, true);
        repository.lookupUpstreamForLocalBranch(main);
    };
    constexpr int rounds = 40;
    const long long kept = heapKeptByRounds(5, rounds, reach);
    EXPECT_LT(kept, rounds * 4096LL) << "bytes kept by " << rounds << " rounds";
}
