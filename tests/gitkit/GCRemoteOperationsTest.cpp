/*
 * Exercises fetching, pushing, upstream tracking and push negotiation in gitkit against a real
 * bare remote on disk. Tests build history with plain `git` through the remote and the clone, run
 * one gitkit operation, then mostly read the result back with `git rev-parse`, so a wrong
 * in-memory view in gitkit can't hide a wrong reference. Each gitkit handle is opened from the
 * clone's path, and the handles share nothing but the files on disk. Commits and configuration
 * made with `git` come before the gitkit call meant to see them.
 */
#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCLocalBranch.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteBranch.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCRepositoryDelegate.h"
#include "tests/gitkit/GitKitTestSupport.h"
#include "tests/support/TemporaryRemote.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

// A clone of a bare remote, opened with gitkit.
//
//   remote:  First - ...   main
//   clone:   First         main, origin/main
class GCRemoteOperationsTest : public ::testing::Test {
protected:
    GCRemoteOperationsTest() { remote.cloneInto(clone); }

    // Opens a new handle on every call, so state kept in a handle, such as its delegate, is lost
    // between calls. A test that needs the same handle twice keeps it in a variable.
    GCRepository repository() const { return GCRepository::open(clone.path()); }
    // The remote belongs to a handle of its own, so a push written as `pusher.pushTipCommit(...,
    // origin(), ...)` combines a commit and a remote from two handles.
    GCRemote origin() const { return repository().lookupRemoteWithName(QStringLiteral("origin")); }

    TemporaryRemote remote;
    TemporaryRepository clone;
};

// Keeps what each negotiation was told and answers with `rejection`: while that is empty the push
// goes ahead, otherwise its text stops the push.
class RecordingDelegate final : public GCRepositoryDelegate {
public:
    std::optional<QString> shouldRejectPushNegotiation(const GCRepository&, const QHash<QString, QString>& updatedHeads) override
    {
        negotiations.append(updatedHeads);
        return rejection;
    }

    std::optional<QString> rejection;
    QList<QHash<QString, QString>> negotiations;
};

} // namespace

TEST_F(GCRemoteOperationsTest, FetchingAllRemotesBringsTheirNewCommits)
{
    const QString second = remote.pushNewCommit(QStringLiteral("Second"));
    const QString topic = remote.pushNewCommit(QStringLiteral("Topic"), QStringLiteral("topic"));

    // The result counts changed tracking branches: origin/main moves and origin/topic is new,
    // which makes 2. The repeated fetch below finds both up to date and gives 0.
    EXPECT_EQ(repository().fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, true, true), 2);

    EXPECT_EQ(clone.revParse(QStringLiteral("origin/main")), second);
    EXPECT_EQ(clone.revParse(QStringLiteral("origin/topic")), topic);
    EXPECT_EQ(repository().fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, true, true), 0);
}

TEST_F(GCRemoteOperationsTest, FetchingOneRemoteLeavesTheOthers)
{
    TemporaryRemote other;
    // `git remote add` only writes configuration, so other/main can't exist unless the gitkit
    // fetch reaches beyond origin.
    clone.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("other"), other.url()});
    const QString second = remote.pushNewCommit(QStringLiteral("Second"));

    repository().fetchDefaultRemoteBranchesFromRemote(origin(), GCFetchTagMode::automatic, true);

    EXPECT_EQ(clone.revParse(QStringLiteral("origin/main")), second);
    EXPECT_NE(clone.gitExitCode({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                 QStringLiteral("other/main")}), 0);
}

TEST_F(GCRemoteOperationsTest, PruningDeletesRemoteTrackingBranchesGoneFromTheRemote)
{
    remote.pushNewCommit(QStringLiteral("Topic"), QStringLiteral("topic"));
    // This first fetch creates origin/topic. Without it the final check would pass even if nothing
    // were pruned.
    repository().fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, false, true);
    // Deleted in the bare repository itself, so the clone can learn of it only by fetching.
    remote.bare().git({QStringLiteral("branch"), QStringLiteral("-D"), QStringLiteral("topic")});

    repository().fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, false, true);

    EXPECT_NE(clone.gitExitCode({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                 QStringLiteral("origin/topic")}), 0);
}

TEST_F(GCRemoteOperationsTest, TagModeOneBringsTheTagsOfTheFetchedHistory)
{
    const QString second = remote.pushNewCommit(QStringLiteral("Second"));
    // The tag points at the new tip of main, so its target arrives with the branch and automatic
    // mode takes the tag along.
    remote.bare().git({QStringLiteral("tag"), QStringLiteral("reachable"), second});

    repository().fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, true, true);

    EXPECT_EQ(clone.revParse(QStringLiteral("reachable")), second);
}

TEST_F(GCRemoteOperationsTest, FetchingFromAMissingRemoteFolderFails)
{
    // Only the URL changes: origin is still configured and can be looked up, and the failure comes
    // from reaching the folder. A fetch of all remotes must report that rather than skip the
    // remote.
    clone.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
               remote.url() + QStringLiteral("-gone")});
    EXPECT_LT(expectGCError([&] { repository().fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, true, true); }), 0);
}

TEST_F(GCRemoteOperationsTest, PushingATipMovesTheRemoteBranch)
{
    const QString second = clone.commitFiles(QStringLiteral("Second"), {{QStringLiteral("b.txt"), "b\n"}});
    const GCRepository pusher = repository();

    // The first push fast-forwards main from First to Second; the next one names a branch the
    // remote lacks and creates it.
    pusher.pushTipCommit(pusher.findCommitWithSHA1(second), QStringLiteral("main"), origin(), false);
    pusher.pushTipCommit(pusher.findCommitWithSHA1(second), QStringLiteral("copy"), origin(), false);

    EXPECT_EQ(remote.revParse(QStringLiteral("main")), second);
    EXPECT_EQ(remote.revParse(QStringLiteral("copy")), second);
    // No fetch has run, so origin/main can stand at Second only because the push moved it.
    EXPECT_EQ(clone.revParse(QStringLiteral("origin/main")), second);
}

// Each fetch and each push updates the clone's tracking references under their lock files: operations on one remote
// at once must take turns there rather than fail on each other's locks.
TEST_F(GCRemoteOperationsTest, FetchesAndAPushOfOneRemoteAtOnceAllSucceed)
{
    const QString ours = clone.commitFiles(QStringLiteral("Ours"), {{QStringLiteral("b.txt"), "b\n"}});
    for (int round = 0; round < 3; ++round) {
        const QString topic = remote.pushNewCommit(QStringLiteral("Topic %1").arg(round), QStringLiteral("topic"));
        std::vector<std::thread> threads;
        std::atomic<int> failures = 0;
        // An exception leaving a thread's function would end the whole test program, so each one
        // is caught and counted here. The counter is atomic because seven threads may add to it.
        const auto run = [&failures](const std::function<void()>& operation) {
            try {
                operation();
            } catch (const std::exception&) {
                ++failures;
            }
        };
        for (int index = 0; index < 6; ++index) {
            threads.emplace_back(run, [this] {
                // Every thread opens its own handle, so taking turns has to work across handles; a
                // lock held inside one handle would not be enough.
                repository().fetchDefaultRemoteBranchesFromRemote(origin(), GCFetchTagMode::automatic, true);
            });
        }
        threads.emplace_back(run, [this, &ours] {
            const GCRepository pusher = repository();
            pusher.pushTipCommit(pusher.findCommitWithSHA1(ours), QStringLiteral("main"), origin(), true);
        });
        // The threads refer to `failures` and `ours`, so they must all end before the round does
        // and before the results are read.
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(failures, 0);
        // All six fetches started after topic was pushed, so whichever finishes last leaves the
        // same tip.
        EXPECT_EQ(clone.revParse(QStringLiteral("origin/topic")), topic);
        EXPECT_EQ(remote.revParse(QStringLiteral("main")), ours);
    }
}

TEST_F(GCRemoteOperationsTest, PushingNoTipDeletesTheRemoteBranch)
{
    remote.pushNewCommit(QStringLiteral("Topic"), QStringLiteral("topic"));
    // A missing tip means deletion, as `git push origin :topic` does. The clone never fetched
    // topic, so no tracking reference is needed for it.
    repository().pushTipCommit(std::nullopt, QStringLiteral("topic"), origin(), false);
    EXPECT_NE(remote.bare().gitExitCode({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                         QStringLiteral("refs/heads/topic")}), 0);
}

// Whether the clone has fetched the remote's new commit before it pushes: libgit2 finds the push is not a
// fast-forward either way, with a different message for each.
class NonFastForwardPushTest : public GCRemoteOperationsTest, public ::testing::WithParamInterface<bool> { };

TEST_P(NonFastForwardPushTest, IsRefusedWithOneTextUnlessForced)
{
    //   remote:  First - Theirs   main
    //   clone:   First - Ours     main
    const QString theirs = remote.pushNewCommit(QStringLiteral("Theirs"));
    const QString ours = clone.commitFiles(QStringLiteral("Ours"), {{QStringLiteral("b.txt"), "b\n"}});
    const GCRepository pusher = repository();
    if (GetParam())
        pusher.fetchDefaultRemoteBranchesFromAllRemotes(GCFetchTagMode::automatic, true, true);

    // Theirs is not an ancestor of Ours, so moving main would drop it. Code and text must be equal
    // for both parameter values, and the remote must stay at Theirs.
    const GCFailure failure = failureOf([&] { pusher.pushTipCommit(pusher.findCommitWithSHA1(ours), QStringLiteral("main"), origin(), false); });
    EXPECT_EQ(failure.code, GCErrorCodeNonFastForward);
    EXPECT_EQ(failure.message, QStringLiteral("cannot push non-fastforwardable reference"));
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), theirs);

    // The same handle pushes again after the refusal; with the last argument true, Ours replaces
    // Theirs.
    pusher.pushTipCommit(pusher.findCommitWithSHA1(ours), QStringLiteral("main"), origin(), true);
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), ours);
}

INSTANTIATE_TEST_SUITE_P(RemoteTip, NonFastForwardPushTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FetchedBefore" : "NotFetched");
                         });

TEST_F(GCRemoteOperationsTest, UpstreamOfALocalBranchCanBeSetAndRemoved)
{
    remote.pushNewCommit(QStringLiteral("Topic"), QStringLiteral("topic"));
    // Fetched with `git` so that origin/topic exists for findRemoteBranchWithName. The new branch
    // feature starts from the local main and so has no upstream yet.
    clone.git({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")});
    clone.git({QStringLiteral("branch"), QStringLiteral("feature")});
    const GCRepository repository = this->repository();
    const GCLocalBranch feature = repository.findLocalBranchWithName(QStringLiteral("feature"));

    repository.setUpstreamForLocalBranch(repository.findRemoteBranchWithName(QStringLiteral("origin/topic")), feature);
    // Git resolves the upstream itself here, which shows that gitkit wrote configuration Git
    // understands.
    EXPECT_EQ(clone.git({QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"), QStringLiteral("feature@{upstream}")}),
              QStringLiteral("origin/topic"));
    const auto upstream = repository.lookupUpstreamForLocalBranch(feature);
    // The look-up returns a variant; stopping here keeps std::get below from throwing on another
    // alternative.
    ASSERT_TRUE(std::holds_alternative<GCRemoteBranch>(upstream));
    EXPECT_EQ(std::get<GCRemoteBranch>(upstream).branchName(), QStringLiteral("topic"));

    repository.unsetUpstreamForLocalBranch(feature);
    // A branch without an upstream is reported as a not-found error, not as an empty result.
    EXPECT_EQ(expectGCError([&] { repository.lookupUpstreamForLocalBranch(feature); }), GCErrorCodeNotFound);
    // Removing it again changes nothing and is no failure.
    repository.unsetUpstreamForLocalBranch(feature);
}

TEST_F(GCRemoteOperationsTest, PushNegotiationSeesTheRemoteTipsAndCanRejectWithItsOwnText)
{
    const QString first = remote.revParse(QStringLiteral("main"));
    const QString second = clone.commitFiles(QStringLiteral("Second"), {{QStringLiteral("b.txt"), "b\n"}});
    const GCRepository pusher = repository();
    // Shared, so the test can still read the negotiations and change the rejection after the
    // repository has the delegate.
    const auto delegate = std::make_shared<RecordingDelegate>();
    delegate->rejection = QStringLiteral("Not now.");
    pusher.setDelegate(delegate);

    const GCFailure failure = failureOf([&] {
        pusher.pushTipCommit(pusher.findCommitWithSHA1(second), QStringLiteral("main"), origin(), false);
    });
    EXPECT_EQ(failure.message, QStringLiteral("Not now."));
    // The delegate's refusal must not come out as GCErrorCodeUser; its text is what identifies it.
    EXPECT_NE(failure.code, GCErrorCodeUser);
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), first);
    ASSERT_EQ(delegate->negotiations.size(), 1);
    // Keys are full reference names and values are the remote's tips before the push: main is
    // still at First, not at the Second being pushed.
    EXPECT_EQ(delegate->negotiations[0], (QHash<QString, QString>{{QStringLiteral("refs/heads/main"), first}}));

    delegate->rejection.reset();
    pusher.pushTipCommit(pusher.findCommitWithSHA1(second), QStringLiteral("new"), origin(), false);
    EXPECT_EQ(remote.revParse(QStringLiteral("new")), second);
    // A branch the remote does not have yet has no current tip.
    EXPECT_EQ(delegate->negotiations.back(), (QHash<QString, QString>{}));
}

TEST_F(GCRemoteOperationsTest, EveryCopyOfARepositoryAndItsObjectsShareTheDelegate)
{
    const GCRepository repository = this->repository();
    const auto delegate = std::make_shared<RecordingDelegate>();
    repository.setDelegate(delegate);
    EXPECT_EQ(GCRepository(repository).delegate(), delegate);
    EXPECT_EQ(origin().repository().delegate(), nullptr);  // another handle
    // A remote leads back to the handle it was looked up from, so it sees that handle's delegate.
    EXPECT_EQ(repository.lookupRemoteWithName(QStringLiteral("origin")).repository().delegate(), delegate);
}
