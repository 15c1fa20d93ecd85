#include "gitkit/GCError.h"
#include "model/ErrorText.h"
#include "model/PlainError.h"
#include "repository/AutomaticFetchController.h"
#include "repository/KeyringCredentialsProvider.h"
#include "tests/repository/AsyncTestSupport.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/TemporaryRemote.h"
#include "tests/support/TemporarySSHServer.h"

#include <QDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class SSHAlertHost : public TestDocumentHost {
public:
    using TestDocumentHost::TestDocumentHost;

    void presentNoValidSSHKeyAlert(const QString& remoteURL, const std::optional<QString>& userName) override
    {
        sshAlerts.append({remoteURL, userName});
    }

    QList<std::pair<QString, std::optional<QString>>> sshAlerts;
};

// The model's own remote operations over SSH, against a throwaway sshd, beside `git` with the same configuration.
//
//   remote:  First - Second   main
//   clone:   First            main, origin/main
class SSHRemoteTest : public RepositoryModelTest {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = TemporarySSHServer::missingTool())
            GTEST_SKIP() << qPrintable(*missing) << " is not installed";
        server = std::make_unique<TemporarySSHServer>();
        server->trustHostKey();
        server->writeClientConfig(QStringLiteral("Host gitsrv\n    HostName 127.0.0.1\n    Port %1\n").arg(server->port()));
        remote.cloneInto(repository);
        remote.cloneInto(oracle);
        second = remote.pushNewCommit(QStringLiteral("Second"));
        url = QStringLiteral("gitsrv:") + QDir(remote.path()).canonicalPath();
        for (const TemporaryRepository* clone : {&repository, &oracle})
            clone->git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"), url});
    }

    std::shared_ptr<VirtualizedRepository> openModelWithKeyring()
    {
        VirtualizedRepository::Services services{notificationCenter, scheduler, quietLiveRepositoryEnvironment(),
                                                 std::make_shared<KeyringCredentialsProvider>(store)};
        return VirtualizedRepository::make(QUrl::fromLocalFile(repository.path()), alertHost, false, std::move(services));
    }
    std::optional<QString> fetch(bool allowUserInteraction, std::optional<VirtualizedRepository::RemoteOperationCallbacks> callbacks = std::nullopt)
    {
        const auto model = openModelWithKeyring();
        const GCRemote origin = model->liveRepository().lookupRemoteWithName(QStringLiteral("origin"));
        return failureOf(model->performRemoteOperation(std::move(callbacks), allowUserInteraction,
                                                       VirtualizedRepository::fetchFromRemote(origin)));
    }
    int oracleFetch() const { return oracle.gitExitCode({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")}); }

    std::unique_ptr<TemporarySSHServer> server;
    TemporaryRemote remote;
    TemporaryRepository oracle;
    QString second;
    QString url;
    std::shared_ptr<SSHAlertHost> alertHost = std::make_shared<SSHAlertHost>(scheduler);
    std::shared_ptr<InMemoryCredentialStore> store = std::make_shared<InMemoryCredentialStore>();
};

TEST_F(SSHRemoteTest, AFetchThroughAConfiguredAliasBringsTheRemotesCommits)
{
    ASSERT_EQ(oracleFetch(), 0);
    EXPECT_EQ(fetch(true), std::nullopt);
    EXPECT_EQ(repository.revParse(QStringLiteral("origin/main")), second);
    EXPECT_EQ(oracle.revParse(QStringLiteral("origin/main")), second);
    EXPECT_TRUE(alertHost->sshAlerts.isEmpty());
}

// No key the server takes: the user's fetch shows the "No valid SSH key found" alert, the automatic one nothing,
// and both end silently.
TEST_F(SSHRemoteTest, ARefusedKeyShowsTheAlertOnlyWhenTheOperationMayAsk)
{
    server->acceptUserKey(false);
    EXPECT_NE(oracleFetch(), 0);

    EXPECT_EQ(fetch(false), silencedErrorDescription);
    EXPECT_TRUE(alertHost->sshAlerts.isEmpty());
    EXPECT_EQ(fetch(true), silencedErrorDescription);
    ASSERT_EQ(alertHost->sshAlerts.size(), 1);
    EXPECT_EQ(alertHost->sshAlerts[0].first, url);
    EXPECT_TRUE(alertHost->presentedErrors.isEmpty());
    EXPECT_NE(repository.revParse(QStringLiteral("origin/main")), second);
}

// The server accepts the key, but it is locked with a passphrase and no agent holds it: in place of the alert that no
// key was found, the user's fetch fails with what unlocks it; the automatic fetch shows nothing either way.
TEST_F(SSHRemoteTest, ALockedKeyIsNamedInsteadOfTheAlertThatNoKeyWasFound)
{
    server->lockUserKey(QStringLiteral("passphrase"));
    EXPECT_NE(oracleFetch(), 0);

    // No agent runs for the program: the command starts one.
    const QByteArray agent = qgetenv("SSH_AUTH_SOCK");
    qunsetenv("SSH_AUTH_SOCK");
    const std::optional<QString> failure = fetch(true);
    if (!agent.isNull())
        qputenv("SSH_AUTH_SOCK", agent);
    ASSERT_TRUE(failure);
    // The alert's text keeps the command on a line of its own, with nothing added to it.
    const QString shown = userFacingErrorText(GCError(-1, *failure));
    EXPECT_TRUE(shown.split(QLatin1Char('\n')).contains(QStringLiteral("eval \"$(ssh-agent -s)\" && ssh-add ")
                                                         + server->userKeyFile() + QStringLiteral(" && quilvo")))
        << qPrintable(shown);
    EXPECT_TRUE(alertHost->sshAlerts.isEmpty());
    EXPECT_NE(fetch(false), std::nullopt);
    EXPECT_TRUE(alertHost->sshAlerts.isEmpty());
    EXPECT_NE(repository.revParse(QStringLiteral("origin/main")), second);
}

struct StalledCase {
    const char* name;
    const char* url;
};

class StalledRemoteTest : public SSHRemoteTest, public ::testing::WithParamInterface<StalledCase> { };

// The stalled server holds its connections for a minute: a fetch that ends while it still holds them ended because
// it was cancelled, silently, and let go of its connection.
TEST_P(StalledRemoteTest, CancellingTheOperationEndsItSilently)
{
    const StalledServer stalled;
    repository.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                    QString::fromUtf8(GetParam().url).replace(QStringLiteral("PORT"), QString::number(stalled.port()))});
    VirtualizedRepository::RemoteOperationCallbacks callbacks;
    callbacks.isCancelled = [&stalled] { return stalled.acceptedCount() > 0; };

    EXPECT_EQ(fetch(true, callbacks), silencedErrorDescription);
    EXPECT_EQ(stalled.acceptedCount(), 1);
    for (int attempt = 0; attempt < 100 && stalled.closedByPeerCount() < 1; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stalled.closedByPeerCount(), 1);
    EXPECT_TRUE(alertHost->presentedErrors.isEmpty());
}

// The automatic fetch gives up by itself once nothing arrived for its idle limit, silently, and lets go of its
// connection; the server would hold it for a minute.
TEST_P(StalledRemoteTest, TheAutomaticFetchGivesUpOnAServerFromWhichNothingArrives)
{
    const StalledServer stalled;
    repository.git({QStringLiteral("remote"), QStringLiteral("set-url"), QStringLiteral("origin"),
                    QString::fromUtf8(GetParam().url).replace(QStringLiteral("PORT"), QString::number(stalled.port()))});
    const auto model = openModelWithKeyring();
    // An hour on, so that the clone's own fetch is long past.
    AutomaticFetchController controller{[] { return QDateTime::currentDateTimeUtc().addSecs(3600); }};
    controller.repository = model;
    controller.idleLimit = std::chrono::seconds(2);

    finish(controller.fetchIfNeeded());

    EXPECT_EQ(stalled.acceptedCount(), 1);
    for (int attempt = 0; attempt < 100 && stalled.closedByPeerCount() < 1; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stalled.closedByPeerCount(), 1);
    EXPECT_TRUE(alertHost->presentedErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Transports, StalledRemoteTest,
                         ::testing::Values(StalledCase{"SSH", "ssh://127.0.0.1:PORT/srv/project.git"},
                                           StalledCase{"HTTP", "http://127.0.0.1:PORT/project.git"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
