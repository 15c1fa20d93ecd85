/*
 * Runs the model's fetches, pushes, queued writes and credential requests against a real remote,
 * either a bare repository on disk or the same one behind a local HTTP server. A test hands
 * performRemoteOperation a coroutine, then finish or failureOf drives that task to its end before
 * the test reads refs back with git or looks at what the provider recorded. Blocking work sits in
 * runOnWorkerThread, so a Gate can hold one operation still while the main thread goes on with
 * others. Data written on a worker is either guarded by the mutex in EventLog or read only after
 * its operation has finished.
 */
#include "gitkit/GCError.h"
#include "model/PlainError.h"
#include "repository/AutomaticFetchController.h"
#include "repository/WorkerThread.h"
#include "tests/repository/AsyncTestSupport.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/repository/SmartHTTPServer.h"
#include "tests/support/TemporaryRemote.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QThread>

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;

namespace {

// Records the credential requests the model hands on, and the credentials it is asked to save.
class RecordingCredentialsProvider final : public RemoteCredentialsProvider {
public:
    // Gives the same scripted answer for every URL; an empty answer means that no credentials are
    // offered. The model calls this while the operation is still running, so the state looked up
    // for the repository is that operation's own.
    std::optional<RemoteCredentials> provideCredentials(VirtualizedRepository& model, const GCRepository& repository,
                                                        const QUrl& url, const std::optional<QString>&) override
    {
        requests.append(url);
        // The flag is ANDed over all requests, so a single call from another thread leaves it
        // false for good. It starts out true, which means it proves something only together with a
        // check that requests is not empty.
        onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        // Nothing is appended when the model has no operation for this repository, so this list
        // can be shorter than requests.
        if (const auto state = model.asyncOperationState(repository))
            allowedInteraction.append(state->allowUserInteraction);
        return answer;
    }
    void requireSSHAuthentication(VirtualizedRepository&, const GCRepository&, const QString& url,
                                  const std::optional<QString>&) override
    {
        sshRequests.append(url);
    }
    void saveCredentials(const QUrl& url, const RemoteCredentials& credentials) override
    {
        // The attempt is recorded before the throw, so a test with failSaving set can still see
        // that the model tried to save.
        saved.append({url, credentials});
        if (failSaving)
            throw GCError(-1, QStringLiteral("keyring locked"));
    }

    std::optional<RemoteCredentials> answer;
    bool failSaving = false;
    bool onMainThread = true;
    QList<QUrl> requests;
    QStringList sshRequests;
    QList<bool> allowedInteraction;
    QList<std::pair<QUrl, RemoteCredentials>> saved;
};

// What operations did, in order, from any thread.
class EventLog {
public:
    void append(const QString& event)
    {
        const std::lock_guard lock(m_mutex);
        m_events.append(event);
    }
    // Returns a copy made under the lock, so the caller can walk or filter it while workers go on
    // appending.
    QStringList events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Leaves the locking to events(); taking m_mutex here as well would lock a non-recursive mutex
    // twice on one thread.
    bool contains(const QString& event) const { return events().contains(event); }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

// A clone of a bare remote with the model on it.
//
//   remote:  First   main
//   clone:   First   main, origin/main
class RemoteOperationsTest : public RepositoryModelTest {
protected:
    // The base class has built the repository and the member remote exists before this body runs,
    // so the clone has both of its ends.
    RemoteOperationsTest() { remote.cloneInto(repository); }

    // Differs from openModel in passing the provider as a service. The provider is shared with the
    // fixture, so a test can still set its answer after the model has been opened.
    std::shared_ptr<VirtualizedRepository> openModelWithProvider()
    {
        VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment(), provider};
        return VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), host, false, std::move(services));
    }
    GCRemote origin(const VirtualizedRepository& model) const
    {
        return model.liveRepository().lookupRemoteWithName(QStringLiteral("origin"));
    }

    TemporaryRemote remote;
    std::shared_ptr<RecordingCredentialsProvider> provider = std::make_shared<RecordingCredentialsProvider>();
};

} // namespace

// Fetch ------------------------------------------------------------------------------------------------------------

TEST_F(RemoteOperationsTest, FetchingAllRemotesRunsOnATemporaryRepositoryThatGoesAwayAfterwards)
{
    // The commit reaches the remote after the clone was made, so origin/main in the clone is
    // behind until a fetch succeeds.
    const QString second = remote.pushNewCommit(QStringLiteral("Second"));
    const auto model = openModelWithProvider();
    // A weak handle does not keep the repository alive, so expired() at the end shows that nobody
    // else holds on to it either.
    std::optional<GCRepository::Weak> temporary;
    std::optional<VirtualizedRepository::AsyncOperationState> stateDuring;

    finish(model->performRemoteOperation(std::nullopt, true, [&](GCRepository repository) -> QCoro::Task<void> {
        temporary = repository.weak();
        stateDuring = model->asyncOperationState(repository);
        EXPECT_FALSE(repository == model->liveRepository());
        // The cast brings both sides to one pointer type, so that addresses are compared. The
        // model being the delegate is what lets it receive the credential requests of the
        // temporary repository.
        EXPECT_EQ(repository.delegate().get(), static_cast<GCRepositoryDelegate*>(model.get()));
        co_await VirtualizedRepository::fetchFromAllRemotes(repository);
    }));

    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), second);
    ASSERT_TRUE(stateDuring);
    EXPECT_TRUE(stateDuring->allowUserInteraction);
    EXPECT_TRUE(stateDuring->remoteStateByURL.isEmpty());
    EXPECT_TRUE(temporary->expired());
    // The runner tells the live repository nothing; its callers do.
    EXPECT_EQ(gitDataChangeCount(*model), 0);
}

TEST_F(RemoteOperationsTest, FetchingOneRemoteLeavesTheOthers)
{
    TemporaryRemote other;
    // git remote add writes configuration only and fetches nothing, so other/main does not exist
    // unless the operation under test creates it.
    repository.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("other"), other.url()});
    const QString second = remote.pushNewCommit(QStringLiteral("Second"));
    const auto model = openModel();

    finish(model->performRemoteOperation(std::nullopt, true, VirtualizedRepository::fetchFromRemote(origin(*model))));

    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), second);
    // rev-parse with --verify and --quiet exits with a non-zero code when the name does not
    // resolve, which here means that other was not fetched.
    EXPECT_NE(repository.gitExitCode({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("--quiet"),
                                      QStringLiteral("other/main")}), 0);
}

TEST_F(RemoteOperationsTest, AFailedFetchThrowsItsErrorUnchanged)
{
    const auto model = openModel();
    // The clone's origin now points at a folder that is gone, so the fetch has to fail with an
    // ordinary error and not with a refused credential.
    QDir(remote.path()).removeRecursively();
    const std::optional<QString> failure = failureOf(
        model->performRemoteOperation(std::nullopt, true, &VirtualizedRepository::fetchFromAllRemotes));
    ASSERT_TRUE(failure);
    // The wording of the error is left open; what counts is that it was not replaced by the
    // silenced one. The host's empty list shows that the runner throws to its caller and presents
    // nothing by itself.
    EXPECT_NE(*failure, silencedErrorDescription);
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}

TEST_F(RemoteOperationsTest, ARefusedCredentialIsThrownAsTheSilencedError)
{
    const auto model = openModel();
    const std::optional<QString> failure = failureOf(model->performRemoteOperation(
        std::nullopt, false, [](GCRepository) -> QCoro::Task<void> {
            // Only the error code marks this as the user's refusal. It is thrown on the worker, so
            // it also has to cross back through co_await before performRemoteOperation turns it
            // into the silenced error.
            co_await runOnWorkerThread([] { throw GCError(GCErrorCodeUser, QStringLiteral("authentication refused")); });
        }));
    EXPECT_EQ(failure, silencedErrorDescription);
}

// Push -------------------------------------------------------------------------------------------------------------

TEST_F(RemoteOperationsTest, APushMovesTheRemoteBranchAndARejectedPushGivesItsError)
{
    const QString ours = repository.commitFiles(QStringLiteral("Ours"), {{QStringLiteral("b.txt"), "b\n"}});
    const auto model = openModel();
    finish(model->performRemoteOperation(std::nullopt, true,
        VirtualizedRepository::pushTipCommit(model->headCommit(), QStringLiteral("main"), origin(*model), false)));
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), ours);

    // From here the remote and the clone each have a commit that the other side did not build on,
    // so a push of main can no longer be a fast-forward.
    const QString theirs = remote.pushNewCommit(QStringLiteral("Theirs"));
    repository.commitFiles(QStringLiteral("Ours again"), {{QStringLiteral("c.txt"), "c\n"}});
    // The fetch brings the remote's commit into the clone first, so the push is refused for the
    // relation between the two tips and not for an object the clone lacks.
    finish(model->performRemoteOperation(std::nullopt, true, &VirtualizedRepository::fetchFromAllRemotes));
    const std::optional<QString> failure = failureOf(model->performRemoteOperation(std::nullopt, true,
        VirtualizedRepository::pushTipCommit(model->headCommit(), QStringLiteral("main"), origin(*model), false)));
    EXPECT_EQ(failure, QStringLiteral("cannot push non-fastforwardable reference"));
    // The refused push must leave the remote's branch where the other commit put it.
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), theirs);
}

TEST_F(RemoteOperationsTest, PushNegotiationAsksTheCallersCallbacksOnly)
{
    const QString first = remote.revParse(QStringLiteral("main"));
    const QString ours = repository.commitFiles(QStringLiteral("Ours"), {{QStringLiteral("b.txt"), "b\n"}});
    const auto model = openModel();
    QList<QHash<QString, QString>> asked;
    VirtualizedRepository::RemoteOperationCallbacks rejecting{
        [&](const GCRepository&, const QHash<QString, QString>& updatedHeads) -> std::optional<QString> {
            // The callback gets the remote's heads by full reference name. Returning a text stops
            // the push and returning nothing lets it proceed.
            asked.append(updatedHeads);
            return QStringLiteral("quilvo-passthrough: The remote moved.");
        }};

    const std::optional<QString> failure = failureOf(model->performRemoteOperation(rejecting, true,
        VirtualizedRepository::pushTipCommit(model->headCommit(), QStringLiteral("main"), origin(*model), true)));

    // The text returned by the callback comes back as the failure, character for character, and
    // the remote's branch has not moved.
    EXPECT_EQ(failure, QStringLiteral("quilvo-passthrough: The remote moved."));
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), first);
    // The callback was asked once, with the tip that the remote held before the push:
    // refs/heads/main maps to First, not to the commit being pushed.
    EXPECT_EQ(asked, (QList<QHash<QString, QString>>{{{QStringLiteral("refs/heads/main"), first}}}));

    // Without callbacks the push goes on.
    finish(model->performRemoteOperation(std::nullopt, true,
        VirtualizedRepository::pushTipCommit(model->headCommit(), QStringLiteral("main"), origin(*model), false)));
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), ours);
    // The count stays at one because callbacks belong to the operation they were passed to; the
    // model does not keep them for the next push.
    EXPECT_EQ(asked.size(), 1);
}

TEST_F(RemoteOperationsTest, PushesToOneBranchRunInOrderAndToTwoBranchesAtOnce)
{
    const auto model = openModel();
    const RemoteBranch mainBranch(model->liveRepository(), QStringLiteral("main"), QStringLiteral("origin"));
    const RemoteBranch topicBranch(model->liveRepository(), QStringLiteral("topic"), QStringLiteral("origin"));
    // The log and the gate are declared before the tasks, so they are destroyed after them; the
    // coroutines and workers hold references to both.
    EventLog log;
    Gate firstMayEnd;
    // Coroutine lambdas capture only references and plain values here (see the note in the model's remote code).
    const auto blockedWrite = [&](const char* name, Gate* gate) {
        // The name and the gate pointer are copied because the parameters of blockedWrite are gone
        // by the time the queue runs this lambda. The remaining references reach locals of the
        // test, which outlive the tasks.
        return [&, name, gate]() -> QCoro::Task<void> {
            co_await model->performRemoteOperation(std::nullopt, true, [&, name, gate](GCRepository) -> QCoro::Task<void> {
                co_await runOnWorkerThread([&, name, gate] {
                    log.append(QString::fromLatin1(name) + QStringLiteral(" started"));
                    // A null gate means the write does not wait, so of the three writes only "main
                    // 1" can be held up.
                    if (gate)
                        gate->wait();
                    log.append(QString::fromLatin1(name) + QStringLiteral(" ended"));
                });
            });
        };
    };

    // The first two writes name the same branch and so share a queue, where the second has to wait
    // for the first. The third has a queue of its own and is free to run.
    QCoro::Task<void> first = model->remoteBranchAsyncWriteQueue(mainBranch).add(blockedWrite("main 1", &firstMayEnd));
    QCoro::Task<void> second = model->remoteBranchAsyncWriteQueue(mainBranch).add(blockedWrite("main 2", nullptr));
    QCoro::Task<void> other = model->remoteBranchAsyncWriteQueue(topicBranch).add(blockedWrite("topic", nullptr));

    // The other branch's push runs to its end while the first push to main is still running.
    finish(std::move(other));
    // The first push's worker may only now be getting its thread.
    EXPECT_TRUE(turnUntil([&] { return log.contains(QStringLiteral("main 1 started")); }));
    // Both checks need the gate to be still closed: "main 1" is then inside its wait, and "main 2"
    // may not start before it ends.
    EXPECT_FALSE(log.contains(QStringLiteral("main 1 ended")));
    EXPECT_FALSE(log.contains(QStringLiteral("main 2 started")));

    // The gate has to open before the first task is awaited, or its worker would wait for ever and
    // finish could not succeed.
    firstMayEnd.open();
    finish(std::move(first));
    finish(std::move(second));
    // Events of the topic branch are filtered out because their place relative to "main 1 started"
    // depends on thread timing; only the order within one branch is fixed.
    const QStringList mainEvents = log.events().filter(QStringLiteral("main"));
    EXPECT_EQ(mainEvents, (QStringList{"main 1 started", "main 1 ended", "main 2 started", "main 2 ended"}));
    // Three writes made two queues, one for each branch, and asking for the queue of main a second
    // time returned the existing one.
    EXPECT_EQ(model->remoteBranchAsyncWriteQueueCount(), 2);
}

TEST_F(RemoteOperationsTest, QueuedPushesReachTheRemoteInTheirOrder)
{
    const QString second = repository.commitFiles(QStringLiteral("Second"), {{QStringLiteral("b.txt"), "b\n"}});
    const QString third = repository.commitFiles(QStringLiteral("Third"), {{QStringLiteral("c.txt"), "c\n"}});
    const auto model = openModel();
    const RemoteBranch mainBranch(model->liveRepository(), QStringLiteral("main"), QStringLiteral("origin"));
    const auto push = [&](const QString& sha1) {
        // The lambda keeps a pointer to the caller's string, so push needs a string that lives
        // until its task has ended, as second and third do. A temporary would leave the pointer
        // dangling.
        return [&, tip = &sha1]() -> QCoro::Task<void> {
            // The commit and the remote are looked up when the queue runs the task, not when the
            // push is added.
            co_await model->performRemoteOperation(std::nullopt, true,
                VirtualizedRepository::pushTipCommit(model->liveRepository().findCommitWithSHA1(*tip), QStringLiteral("main"),
                                                     origin(*model), false));
        };
    };
    AsyncTaskQueue& queue = model->remoteBranchAsyncWriteQueue(mainBranch);
    QCoro::Task<void> pushSecond = queue.add(push(second));
    QCoro::Task<void> pushThird = queue.add(push(third));
    // The push of an older tip comes last and is refused: it is not a fast-forward.
    QCoro::Task<void> pushSecondAgain = queue.add(push(second));

    // The remote's main goes from First to Second to Third. The last push would take it back from
    // Third to Second, so it is refused and Third stays.
    finish(std::move(pushSecond));
    finish(std::move(pushThird));
    EXPECT_EQ(failureOf(std::move(pushSecondAgain)), QStringLiteral("cannot push non-fastforwardable reference"));
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), third);
    // A task that failed leaves the queue just as one that succeeded does, so it cannot block
    // later writes.
    EXPECT_EQ(queue.count(), 0);
}

TEST_F(RemoteOperationsTest, TwoFetchesAndAPushRunAtTheSameTime)
{
    TemporaryRemote other;
    repository.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("other"), other.url()});
    // This commit goes to topic and leaves the remote's main at First, so the push of Ours further
    // down is still a fast-forward.
    const QString theirs = remote.pushNewCommit(QStringLiteral("Theirs"), QStringLiteral("topic"));
    const QString otherTip = other.pushNewCommit(QStringLiteral("Other"));
    const QString ours = repository.commitFiles(QStringLiteral("Ours"), {{QStringLiteral("b.txt"), "b\n"}});
    const auto model = openModel();

    // All three operations are created before any is awaited, so they overlap. The fetch of all
    // remotes covers other as well, so two fetches may want to update other/main, and both are
    // expected to succeed.
    QCoro::Task<void> fetchAll = model->performRemoteOperation(std::nullopt, false, &VirtualizedRepository::fetchFromAllRemotes);
    QCoro::Task<void> fetchOther = model->performRemoteOperation(std::nullopt, true,
        VirtualizedRepository::fetchFromRemote(model->liveRepository().lookupRemoteWithName(QStringLiteral("other"))));
    QCoro::Task<void> push = model->performRemoteOperation(std::nullopt, true,
        VirtualizedRepository::pushTipCommit(model->headCommit(), QStringLiteral("main"), origin(*model), false));
    finish(std::move(fetchAll));
    finish(std::move(fetchOther));
    finish(std::move(push));

    EXPECT_EQ(repository.revParse(QStringLiteral("origin/topic")), theirs);
    EXPECT_EQ(repository.revParse(QStringLiteral("other/main")), otherTip);
    EXPECT_EQ(remote.revParse(QStringLiteral("main")), ours);
}

TEST_F(RemoteOperationsTest, AQueuedWriteCancelledBeforeItsTurnNeverStarts)
{
    // The queue is used by itself here, without a model, because cancelling is its own affair.
    AsyncTaskQueue queue;
    Gate firstMayEnd;
    EventLog log;
    // This task occupies the queue until the gate opens, which keeps the second one waiting for
    // its turn.
    QCoro::Task<void> first = queue.add([&]() -> QCoro::Task<void> {
        co_await runOnWorkerThread([&] { firstMayEnd.wait(); });
    });
    AsyncTaskQueue::Cancellation cancellation;
    QCoro::Task<void> second = queue.add([&]() -> QCoro::Task<void> {
        log.append(QStringLiteral("second started"));
        co_return;
    }, cancellation);
    // Cancelling comes before the gate opens. In the other order the second task might already
    // have started, and the test would prove nothing.
    cancellation.cancel();
    firstMayEnd.open();

    finish(std::move(first));
    // A cancelled entry still completes its task, with the silenced error, so whoever awaits it is
    // not left hanging.
    EXPECT_EQ(failureOf(std::move(second)), silencedErrorDescription);
    EXPECT_TRUE(log.events().isEmpty());
}

// Per-operation state and credentials -----------------------------------------------------------------------------

TEST_F(RemoteOperationsTest, ConcurrentOperationsKeepTheirOwnStateAndCallbacks)
{
    const auto model = openModelWithProvider();
    Gate bothRunning;
    // The list has both slots from the start, each empty, so an operation can assign to its own
    // index in whatever order the two end.
    QList<std::optional<VirtualizedRepository::AsyncOperationState>> states(2);
    const auto operation = [&](int index) {
        return [&, index](GCRepository repository) -> QCoro::Task<void> {
            // The state is stored before the wait and read after it. If the operations shared
            // their state, each would then see the other's URL too.
            model->storeRemoteState(repository, QUrl(QStringLiteral("https://host/%1").arg(index)), {true, std::nullopt});
            co_await runOnWorkerThread([&] { bothRunning.wait(); });
            states[index] = model->asyncOperationState(repository);
        };
    };
    // This callback objects to nothing; the test only looks at whether an operation has callbacks
    // at all.
    VirtualizedRepository::RemoteOperationCallbacks callbacks{[](const GCRepository&, const QHash<QString, QString>&) {
        return std::optional<QString>();
    }};
    QCoro::Task<void> interactive = model->performRemoteOperation(callbacks, true, operation(0));
    QCoro::Task<void> quiet = model->performRemoteOperation(std::nullopt, false, operation(1));
    // The gate opens only after both operations have been launched, so neither can end before the
    // other exists.
    bothRunning.open();
    finish(std::move(interactive));
    finish(std::move(quiet));

    ASSERT_TRUE(states[0] && states[1]);
    EXPECT_TRUE(states[0]->allowUserInteraction);
    EXPECT_FALSE(states[1]->allowUserInteraction);
    EXPECT_TRUE(states[0]->callbacks.has_value());
    EXPECT_FALSE(states[1]->callbacks.has_value());
    EXPECT_EQ(states[0]->remoteStateByURL.keys(), QList<QUrl>{QUrl(QStringLiteral("https://host/0"))});
    EXPECT_EQ(states[1]->remoteStateByURL.keys(), QList<QUrl>{QUrl(QStringLiteral("https://host/1"))});
}

TEST_F(RemoteOperationsTest, CredentialRequestsFromTheWorkerAreAnsweredOnTheMainThread)
{
    const auto model = openModelWithProvider();
    provider->answer = RemoteCredentials{QStringLiteral("ann"), QStringLiteral("secret")};
    std::optional<GCPlainTextCredentials> answered;
    finish(model->performRemoteOperation(std::nullopt, false, [&](GCRepository repository) -> QCoro::Task<void> {
        // The delegate is called from a worker, as a running fetch would do. The worker waits for
        // the answer while finish keeps the main thread turning, which is where the provider is
        // asked.
        co_await runOnWorkerThread([&] {
            answered = repository.delegate()->requiresPlainTextAuthentication(repository, QStringLiteral("https://host/x.git"),
                                                                              std::nullopt);
        });
    }));
    EXPECT_EQ(answered, (GCPlainTextCredentials{QStringLiteral("ann"), QStringLiteral("secret")}));
    EXPECT_EQ(provider->requests, QList<QUrl>{QUrl(QStringLiteral("https://host/x.git"))});
    // The provider is asked even when interaction is not allowed; it learns of the restriction
    // from the operation's state and can act on it.
    EXPECT_EQ(provider->allowedInteraction, QList<bool>{false});
    EXPECT_TRUE(provider->onMainThread);
}

TEST_F(RemoteOperationsTest, TypedCredentialsAreSavedOnlyAfterSuccessAndASaveFailureIsIgnored)
{
    const auto model = openModelWithProvider();
    provider->failSaving = true;
    const RemoteCredentials typed{QStringLiteral("ann"), QStringLiteral("typed")};
    const auto typing = [&](bool fail) {
        return [&, fail](GCRepository repository) -> QCoro::Task<void> {
            // One URL carries typed credentials and the other has none, so a successful operation
            // has exactly one pair to save.
            model->storeRemoteState(repository, QUrl(QStringLiteral("https://host/a.git")), {true, typed});
            model->storeRemoteState(repository, QUrl(QStringLiteral("https://host/b.git")), {true, std::nullopt});
            // The throw comes after the credentials were stored, so an empty saved list shows that
            // the failure held them back and not that there was nothing to save.
            if (fail)
                throw GCError(-1, QStringLiteral("network down"));
            // The lambda needs a coroutine keyword to be a coroutine; without this one it would be
            // a plain function that returns no task.
            co_return;
        };
    };

    EXPECT_EQ(failureOf(model->performRemoteOperation(std::nullopt, true, typing(true))), QStringLiteral("network down"));
    EXPECT_TRUE(provider->saved.isEmpty());

    // The provider throws "keyring locked" during this run, and finish still has to see the
    // operation succeed.
    finish(model->performRemoteOperation(std::nullopt, true, typing(false)));
    ASSERT_EQ(provider->saved.size(), 1);
    EXPECT_EQ(provider->saved[0].first, QUrl(QStringLiteral("https://host/a.git")));
    EXPECT_EQ(provider->saved[0].second, typed);
}

TEST_F(RemoteOperationsTest, AfterTheDocumentClosedCredentialRequestsAreRefusedWithoutAsking)
{
    const auto model = openModelWithProvider();
    // An answer is ready, so an empty result below comes from the refusal and not from a provider
    // with nothing to give.
    provider->answer = RemoteCredentials{QStringLiteral("ann"), QStringLiteral("secret")};
    // Dropping the fixture's pointer stands for closing the document, while the model itself lives
    // on. The member host is null from here, so the rest of the test must not use it.
    host.reset();
    std::optional<GCPlainTextCredentials> answered;
    finish(model->performRemoteOperation(std::nullopt, true, [&](GCRepository repository) -> QCoro::Task<void> {
        co_await runOnWorkerThread([&] {
            answered = repository.delegate()->requiresPlainTextAuthentication(repository, QStringLiteral("https://host/x.git"),
                                                                              std::nullopt);
            repository.delegate()->requiresSSHAuthentication(repository, QStringLiteral("git@host:x.git"), std::nullopt);
        });
    }));
    EXPECT_FALSE(answered);
    EXPECT_TRUE(provider->requests.isEmpty());
    EXPECT_TRUE(provider->sshRequests.isEmpty());
}

// Over HTTP ---------------------------------------------------------------------------------------------------------

namespace {

// The clone's origin served over smart HTTP from the loopback address.
class HTTPRemoteOperationsTest : public RemoteOperationsTest {
protected:
    // The base class cloned by file path; this points origin at the server instead. The server's
    // root is the folder above the remote, so the URL takes only the last part of the path: for
    // /tmp/x/remote.git the root is /tmp/x and the name remote.git.
    HTTPRemoteOperationsTest()
    {
        repository.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                        server.url(QFileInfo(remote.path()).fileName())});
    }

    // The remote belongs to the base class, so its path is known when the server is built, and the
    // server is gone before the folder it serves.
    SmartHTTPServer server{QFileInfo(remote.path()).absolutePath()};
};

} // namespace

TEST_F(HTTPRemoteOperationsTest, TheMainThreadKeepsTurningWhileASlowFetchRuns)
{
    const QString second = remote.pushNewCommit(QStringLiteral("Second"));
    const auto model = openModel();
    server.setDelay(1500ms);
    // Left empty, this tells a timer that never fired from one that fired after the fetch had
    // ended; the test fails in both cases.
    std::optional<bool> fetchRunningWhenTimerFired;

    bool fetchEnded = false;
    // A coroutine lambda reads its captures through the lambda object, so that object is a named
    // local that outlives the task.
    const auto fetching = [&]() -> QCoro::Task<void> {
        co_await model->performRemoteOperation(std::nullopt, true, &VirtualizedRepository::fetchFromAllRemotes);
        fetchEnded = true;
    };
    // The timer is due after 50 ms and the server delays by 1500 ms, so a free main thread finds
    // fetchEnded still false. A blocked one could run the timer only after the fetch.
    QTimer::singleShot(50ms, [&] { fetchRunningWhenTimerFired = !fetchEnded; });
    finish(fetching());

    EXPECT_EQ(fetchRunningWhenTimerFired, true);
    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), second);
}

TEST_F(HTTPRemoteOperationsTest, ARemoteThatAsksForCredentialsGetsThemFromTheProviderOrFailsSilently)
{
    const QString second = remote.pushNewCommit(QStringLiteral("Second"));
    server.requireCredentials(QStringLiteral("ann"), QStringLiteral("secret"));

    // This model has no provider to ask, so the server's demand ends as a refused credential and
    // comes out silenced.
    const auto withoutProvider = openModel();
    EXPECT_EQ(failureOf(withoutProvider->performRemoteOperation(std::nullopt, false, &VirtualizedRepository::fetchFromAllRemotes)),
              silencedErrorDescription);

    const auto model = openModelWithProvider();
    provider->answer = RemoteCredentials{QStringLiteral("ann"), QStringLiteral("secret")};
    finish(model->performRemoteOperation(std::nullopt, true, &VirtualizedRepository::fetchFromAllRemotes));
    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), second);
    // The test has to stop here if the list is empty, because front() below needs an element. The
    // number of requests is left open.
    ASSERT_FALSE(provider->requests.isEmpty());
    EXPECT_EQ(provider->requests.front().host(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(provider->onMainThread);
    EXPECT_TRUE(host->presentedErrors.isEmpty());
}
