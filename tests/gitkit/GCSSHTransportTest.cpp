#include "gitkit/GCCommit.h"
#include "gitkit/GCError.h"
#include "gitkit/GCLibrary.h"
#include "gitkit/GCRemote.h"
#include "gitkit/GCRemoteOperationScope.h"
#include "gitkit/GCRepository.h"
#include "gitkit/GCRepositoryDelegate.h"
#include "tests/support/TemporaryRemote.h"
#include "tests/support/TemporarySSHServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include <signal.h>

namespace {

/// The text as one word for bash.
QString shellQuoted(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// Remotes reached through OpenSSH, against a throwaway sshd on 127.0.0.1, each beside `git` with the same
// configuration (GIT_SSH_COMMAND points both at the test home's ~/.ssh/config).
//
//   remote:  First - Second   main
//   clone:   First            main, origin/main
class GCSSHTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::optional<QString> missing = TemporarySSHServer::missingTool())
            GTEST_SKIP() << qPrintable(*missing) << " is not installed";
        server = std::make_unique<TemporarySSHServer>();
        remote.cloneInto(clone);
        remote.cloneInto(oracle);
        second = remote.pushNewCommit(QStringLiteral("Second"));
    }

    QString remotePath() const { return QDir(remote.path()).canonicalPath(); }
    void pointOriginAt(const QString& url)
    {
        for (const TemporaryRepository* repository : {&clone, &oracle})
            repository->git({QStringLiteral("config"), QStringLiteral("--"), QStringLiteral("remote.origin.url"), url});
    }
    GCRepository repository() const { return GCRepository::open(clone.path()); }
    GCRemote origin() const { return repository().lookupRemoteWithName(QStringLiteral("origin")); }
    /// The fetch's error text, or nothing when it worked.
    std::optional<QString> fetch(const std::shared_ptr<GCRepositoryDelegate>& delegate = nullptr, int* code = nullptr)
    {
        const GCRepository opened = repository();
        opened.setDelegate(delegate);
        try {
            opened.fetchDefaultRemoteBranchesFromRemote(opened.lookupRemoteWithName(QStringLiteral("origin")),
                                                        GCFetchTagMode::automatic, true);
            return std::nullopt;
        } catch (const GCError& error) {
            if (code)
                *code = error.code();
            return error.message();
        }
    }
    int oracleFetch() const { return oracle.gitExitCode({QStringLiteral("fetch"), QStringLiteral("--quiet"), QStringLiteral("origin")}); }
    /// The command line an error message suggests, on a line of its own before the last one.
    static QString suggestedCommand(const QString& message) { return message.section(QStringLiteral("\n\n"), -2, -2); }
    /// Runs a command line as the user would paste it into bash with failglob, where an unquoted "[host]:port" fails.
    static int runInShell(const QString& command)
    {
        return QProcess::execute(QStringLiteral("bash"), {QStringLiteral("-O"), QStringLiteral("failglob"), QStringLiteral("-c"), command});
    }

    std::unique_ptr<TemporarySSHServer> server;
    TemporaryRemote remote;
    TemporaryRepository clone;
    TemporaryRepository oracle;
    QString second;
};

struct AddressCase {
    const char* name;
    /// Host sections of ~/.ssh/config; "PORT" and "USER" stand for the server's port and the local user.
    const char* config;
    /// The remote's URL; "PORT" stands for the server's port and "PATH" for the remote's absolute path.
    const char* url;
};

class GCSSHAddressTest : public GCSSHTransportTest, public ::testing::WithParamInterface<AddressCase> {
protected:
    QString filled(const char* text) const
    {
        return QString::fromUtf8(text)
            .replace(QStringLiteral("PORT"), QString::number(server->port()))
            .replace(QStringLiteral("USER"), TemporarySSHServer::localUser())
            .replace(QStringLiteral("PATH"), remotePath());
    }
};

TEST_P(GCSSHAddressTest, FetchAndPushReachTheServerAsGitDoes)
{
    server->trustHostKey();
    server->writeClientConfig(filled(GetParam().config));
    pointOriginAt(filled(GetParam().url));

    ASSERT_EQ(oracleFetch(), 0);
    EXPECT_EQ(oracle.revParse(QStringLiteral("origin/main")), second);
    ASSERT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(clone.revParse(QStringLiteral("origin/main")), second);

    // A push goes the same way, to git-receive-pack.
    const QString local = clone.commitAll(QStringLiteral("Local"));
    repository().pushTipCommit(repository().findCommitWithSHA1(local), QStringLiteral("pushed"), origin(), false);
    EXPECT_EQ(remote.revParse(QStringLiteral("pushed")), local);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, GCSSHAddressTest,
    ::testing::Values(
        // No user in the URL or the configuration: the local user logs in, never "git".
        AddressCase{"SSHURLWithPortAndNoUser", "", "ssh://127.0.0.1:PORT/PATH"},
        AddressCase{"SSHURLWithUser", "", "ssh://USER@127.0.0.1:PORT/PATH"},
        AddressCase{"SCPStyleWithThePortFromTheConfig", "Host 127.0.0.1\n    Port PORT\n", "127.0.0.1:PATH"},
        AddressCase{"AliasWithHostNamePortAndUser", "Host gitsrv\n    HostName 127.0.0.1\n    Port PORT\n    User USER\n",
                    "gitsrv:PATH"},
        AddressCase{"AliasInAnSSHURL", "Host gitsrv\n    HostName 127.0.0.1\n    Port PORT\n", "ssh://gitsrv/PATH"},
        AddressCase{"GitPlusSSHScheme", "", "git+ssh://127.0.0.1:PORT/PATH"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GCSSHTransportTest, TheRepositorysSSHCommandIsUsedWhenTheEnvironmentNamesNone)
{
    server->trustHostKey();
    qunsetenv("GIT_SSH_COMMAND");
    for (const TemporaryRepository* repository : {&clone, &oracle})
        repository->git({QStringLiteral("config"), QStringLiteral("core.sshCommand"), server->sshCommand()});
    pointOriginAt(QStringLiteral("ssh://127.0.0.1:%1%2").arg(server->port()).arg(remotePath()));

    ASSERT_EQ(oracleFetch(), 0);
    ASSERT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(clone.revParse(QStringLiteral("origin/main")), second);
}

TEST_F(GCSSHTransportTest, AnUnknownHostKeyIsRefusedWithItsFingerprintAndTheCommandThatAcceptsIt)
{
    pointOriginAt(QStringLiteral("ssh://127.0.0.1:%1%2").arg(server->port()).arg(remotePath()));
    EXPECT_NE(oracleFetch(), 0);

    const std::optional<QString> error = fetch();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(server->hostKeyFingerprint() + QStringLiteral(" (ED25519)"))) << qPrintable(*error);
    // The known-hosts file is the one the configuration names.
    const QString accept = QStringLiteral("ssh-keyscan -p %1 127.0.0.1 >> %2").arg(server->port()).arg(server->knownHostsFile());
    EXPECT_EQ(suggestedCommand(*error), accept) << qPrintable(*error);
    EXPECT_NE(clone.revParse(QStringLiteral("origin/main")), second);

    // The command is what makes both work.
    ASSERT_EQ(runInShell(suggestedCommand(*error)), 0);
    EXPECT_EQ(oracleFetch(), 0);
    EXPECT_EQ(fetch(), std::nullopt);
}

// As ssh does, the alert says that a changed key can mean that someone is in between; the command that replaces the
// key quotes "[host]:port", which bash with failglob and zsh would otherwise take for a pattern.
TEST_F(GCSSHTransportTest, AChangedHostKeyIsRefusedWithAWarningAndTheCommandThatReplacesIt)
{
    server->trustAnotherHostKey();
    pointOriginAt(QStringLiteral("ssh://127.0.0.1:%1%2").arg(server->port()).arg(remotePath()));
    EXPECT_NE(oracleFetch(), 0);

    const std::optional<QString> error = fetch();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(QStringLiteral("has changed"))) << qPrintable(*error);
    EXPECT_TRUE(error->contains(QStringLiteral("Someone may be in between"))) << qPrintable(*error);
    EXPECT_TRUE(error->contains(server->hostKeyFingerprint() + QStringLiteral(" (ED25519)"))) << qPrintable(*error);
    const QString replace = QStringLiteral("ssh-keygen -f %2 -R '[127.0.0.1]:%1' && ssh-keyscan -p %1 127.0.0.1 >> %2")
                                .arg(server->port()).arg(server->knownHostsFile());
    EXPECT_EQ(suggestedCommand(*error), replace) << qPrintable(*error);

    ASSERT_EQ(runInShell(suggestedCommand(*error)), 0);
    EXPECT_EQ(oracleFetch(), 0);
    EXPECT_EQ(fetch(), std::nullopt);
}

// Runs the command line in a terminal as the user would (script(1) gives it one, bash runs it), typing each answer
// once its question shows; the exit code once it ended by itself, or nothing when a question did not come or it did
// not end.
std::optional<int> runInATerminal(const QString& command, const std::vector<std::pair<const char*, const char*>>& answers)
{
    QProcess terminal;
    terminal.setProcessChannelMode(QProcess::MergedChannels);
    terminal.start(QStringLiteral("script"), {QStringLiteral("-qec"), QStringLiteral("bash -c %1").arg(shellQuoted(command)),
                                              QStringLiteral("/dev/null")});
    QByteArray shown;
    const auto waitFor = [&](const char* text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!shown.contains(text) && std::chrono::steady_clock::now() < deadline) {
            terminal.waitForReadyRead(200);
            shown += terminal.readAll();
        }
        return shown.contains(text);
    };
    bool asked = true;
    for (const auto& [question, answer] : answers) {
        if (!(asked = waitFor(question)))
            break;
        shown.clear();
        terminal.write(answer);
        terminal.write("\n");
    }
    const bool ended = asked && terminal.waitForFinished(20000);
    if (!ended) {
        terminal.kill();
        terminal.waitForFinished(5000);
    }
    shown += terminal.readAll();
    EXPECT_TRUE(ended) << (asked ? "it did not end: " : "no question: ") << shown.constData();
    if (!ended)
        return std::nullopt;
    EXPECT_EQ(terminal.exitCode(), 0) << shown.constData();
    return terminal.exitCode();
}

struct ProxyCase {
    const char* name;
    /// Host sections of ~/.ssh/config; "PORT" stands for the server's port, "SSH" for the test's ssh command. The
    /// server is also the jump host, whose key is known; "gitsrv" is known under another name.
    const char* config;
};

class GCSSHProxyTest : public GCSSHTransportTest, public ::testing::WithParamInterface<ProxyCase> { };

// A host reached through a jump host or a proxy command: its key is read along that route (where its name may not
// even resolve), and ssh in a terminal, which goes the same way and asks, is what records it; the command it runs on
// the server ends the connection, rather than leaving the user logged in there.
TEST_P(GCSSHProxyTest, AnUnknownHostKeyIsReadThroughTheProxyAndAcceptedByConnectingOnceInATerminal)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script is not installed";
    server->trustHostKey();
    server->writeClientConfig(QString::fromUtf8(GetParam().config)
                                  .replace(QStringLiteral("PORT"), QString::number(server->port()))
                                  .replace(QStringLiteral("SSH"), server->sshCommand()));
    pointOriginAt(QStringLiteral("gitsrv:") + remotePath());
    EXPECT_NE(oracleFetch(), 0);

    const std::optional<QString> error = fetch();
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->contains(server->hostKeyFingerprint() + QStringLiteral(" (ED25519)"))) << qPrintable(*error);
    EXPECT_FALSE(error->contains(QStringLiteral("ssh-keyscan"))) << qPrintable(*error);
    const QString connect = server->sshCommand() + QStringLiteral(" -o StrictHostKeyChecking=ask gitsrv true");
    EXPECT_EQ(suggestedCommand(*error), connect) << qPrintable(*error);

    ASSERT_EQ(runInATerminal(suggestedCommand(*error), {{"continue connecting", "yes"}}), 0);
    EXPECT_EQ(oracleFetch(), 0);
    EXPECT_EQ(fetch(), std::nullopt);
    EXPECT_EQ(clone.revParse(QStringLiteral("origin/main")), second);
}

INSTANTIATE_TEST_SUITE_P(
    Routes, GCSSHProxyTest,
    ::testing::Values(
        ProxyCase{"ProxyJump", "Host jump\n    HostName 127.0.0.1\n    Port PORT\n"
                               "Host gitsrv\n    HostName localhost\n    Port PORT\n    ProxyJump jump\n"},
        // A name that only the far side of the proxy knows.
        ProxyCase{"ProxyCommand", "Host jump\n    HostName 127.0.0.1\n    Port PORT\n"
                                  "Host gitsrv\n    HostName internal.invalid\n    Port PORT\n"
                                  "    ProxyCommand SSH -W 127.0.0.1:%p jump\n"}),
    [](const auto& info) { return std::string(info.param.name); });

class KeyRequests final : public GCRepositoryDelegate {
public:
    std::optional<GCSSHKeyCredentials> requiresSSHAuthentication(const GCRepository&, const QString& url,
                                                                 const std::optional<QString>&) override
    {
        urls.append(url);
        return std::nullopt;
    }
    QStringList urls;
};

TEST_F(GCSSHTransportTest, ARefusedKeyAsksTheDelegateAndEndsWithTheRefusalCode)
{
    server->trustHostKey();
    server->acceptUserKey(false);
    const QString url = QStringLiteral("ssh://127.0.0.1:%1%2").arg(server->port()).arg(remotePath());
    pointOriginAt(url);
    EXPECT_NE(oracleFetch(), 0);

    const auto delegate = std::make_shared<KeyRequests>();
    int code = 0;
    EXPECT_TRUE(fetch(delegate, &code));
    EXPECT_EQ(code, GCErrorCodeUser);
    EXPECT_EQ(delegate->urls, QStringList{url});
}

struct LockedKeyCase {
    const char* name;
    /// Whether an agent runs for the program (SSH_AUTH_SOCK names it).
    bool agentRuns;
    /// The command the refusal suggests; "KEY" stands for the key's file.
    const char* command;
};

class GCSSHLockedKeyTest : public GCSSHTransportTest, public ::testing::WithParamInterface<LockedKeyCase> {
protected:
    void TearDown() override
    {
        if (agentPid > 0)
            ::kill(agentPid, SIGTERM);
        if (savedSocket.isNull())
            qunsetenv("SSH_AUTH_SOCK");
        else
            qputenv("SSH_AUTH_SOCK", savedSocket);
    }

    /// Starts an agent of the program's own (that holds no key) and names it in SSH_AUTH_SOCK.
    void startAgent()
    {
        QProcess agent;
        agent.start(QStringLiteral("ssh-agent"), {QStringLiteral("-s"), QStringLiteral("-a"), agentFolder.filePath(QStringLiteral("agent"))});
        ASSERT_TRUE(agent.waitForFinished(10000));
        static const QRegularExpression pid(QStringLiteral("SSH_AGENT_PID=(\\d+)"));
        agentPid = pid.match(QString::fromUtf8(agent.readAllStandardOutput())).captured(1).toInt();
        ASSERT_GT(agentPid, 0);
        qputenv("SSH_AUTH_SOCK", agentFolder.filePath(QStringLiteral("agent")).toUtf8());
    }

    QByteArray savedSocket = qgetenv("SSH_AUTH_SOCK");
    QTemporaryDir agentFolder;
    pid_t agentPid = 0;
};

// The server accepts the key, but it has a passphrase and no agent holds it: the refusal says so, and what unlocks
// it, in place of asking for a key. Without an agent for the program, an agent started in a terminal serves only what
// starts from there: the program is started again from it. The command, typed with the passphrase, is what makes a
// fetch through the agent work.
TEST_P(GCSSHLockedKeyTest, AKeyTheServerAcceptsButThatIsLockedIsNamedWithTheCommandThatUnlocksIt)
{
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script is not installed";
    server->trustHostKey();
    server->lockUserKey(QStringLiteral("passphrase"));
    // ssh may take the key from an agent here, where SSH_AUTH_SOCK names one.
    server->writeClientConfig(QStringLiteral("Host 127.0.0.1\n    IdentityAgent SSH_AUTH_SOCK\n"));
    pointOriginAt(QStringLiteral("ssh://127.0.0.1:%1%2").arg(server->port()).arg(remotePath()));
    if (GetParam().agentRuns)
        ASSERT_NO_FATAL_FAILURE(startAgent());
    else
        qunsetenv("SSH_AUTH_SOCK");
    EXPECT_NE(oracleFetch(), 0);

    const auto delegate = std::make_shared<KeyRequests>();
    int code = 0;
    const std::optional<QString> error = fetch(delegate, &code);
    ASSERT_TRUE(error);
    EXPECT_NE(code, GCErrorCodeUser);
    EXPECT_TRUE(delegate->urls.isEmpty());
    EXPECT_TRUE(error->contains(QStringLiteral("is locked with a passphrase"))) << qPrintable(*error);
    const QString command = QString::fromUtf8(GetParam().command).replace(QStringLiteral("KEY"), server->userKeyFile());
    ASSERT_EQ(suggestedCommand(*error), command) << qPrintable(*error);

    // Run as suggested, with `git fetch` for the program started again from the terminal.
    QString typed = command;
    typed.replace(QStringLiteral(" && quilvo"), QStringLiteral(" && git -C %1 fetch -q origin; ended=$?; ssh-agent -k >/dev/null; exit $ended")
                                                    .arg(shellQuoted(oracle.path())));
    if (GetParam().agentRuns)
        typed += QStringLiteral(" && git -C %1 fetch -q origin").arg(shellQuoted(oracle.path()));
    EXPECT_EQ(runInATerminal(typed, {{"Enter passphrase", "passphrase"}}), 0);
    EXPECT_EQ(oracle.revParse(QStringLiteral("origin/main")), second);
    if (GetParam().agentRuns) {
        EXPECT_EQ(fetch(), std::nullopt);
        EXPECT_EQ(clone.revParse(QStringLiteral("origin/main")), second);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Agents, GCSSHLockedKeyTest,
    ::testing::Values(LockedKeyCase{"AgentRuns", true, "ssh-add KEY"},
                      LockedKeyCase{"NoAgent", false, "eval \"$(ssh-agent -s)\" && ssh-add KEY && quilvo"}),
    [](const auto& info) { return std::string(info.param.name); });

// Host and port, over SSH and over HTTP alike.
TEST_F(GCSSHTransportTest, AClosedPortAndAnUnknownHostGiveTheTextsOfAConnectionFailure)
{
    pointOriginAt(QStringLiteral("ssh://127.0.0.1:1%1").arg(remotePath()));
    const std::optional<QString> refused = fetch();
    ASSERT_TRUE(refused);
    EXPECT_EQ(*refused, "failed to connect to 127.0.0.1 port 1: Connection refused");
    pointOriginAt(QStringLiteral("http://127.0.0.1:1/project.git"));
    const std::optional<QString> refusedOverHTTP = fetch();
    ASSERT_TRUE(refusedOverHTTP);
    EXPECT_EQ(*refusedOverHTTP, "failed to connect to 127.0.0.1 port 1: Connection refused");

    pointOriginAt(QStringLiteral("no-such-host.invalid:%1").arg(remotePath()));
    const std::optional<QString> unresolved = fetch();
    ASSERT_TRUE(unresolved);
    EXPECT_TRUE(unresolved->startsWith(QStringLiteral("failed to resolve address for no-such-host.invalid: "))) << qPrintable(*unresolved);
}

TEST_F(GCSSHTransportTest, AHostOrPathThatLooksLikeAnOptionIsRefusedBeforeSSHRuns)
{
    for (const QString& url : {QStringLiteral("ssh://-oProxyCommand=touch%20owned/x.git"),
                               QStringLiteral("-oProxyCommand=touch owned:x.git"),
                               QStringLiteral("127.0.0.1:-x")}) {
        pointOriginAt(url);
        const std::optional<QString> error = fetch();
        ASSERT_TRUE(error) << qPrintable(url);
        EXPECT_TRUE(error->startsWith(QStringLiteral("strange"))) << qPrintable(*error);
    }
    EXPECT_FALSE(QFile::exists(clone.filePath(QStringLiteral("owned"))));
}

// A delegate that cancels the operation once the server has taken the connection.
class CancelWhenConnected final : public GCRepositoryDelegate {
public:
    explicit CancelWhenConnected(const StalledServer& server) : m_server(server) { }
    bool shouldCancelRemoteOperation(const GCRepository&) override { return m_server.acceptedCount() > 0; }

private:
    const StalledServer& m_server;
};

struct StallCase {
    const char* name;
    const char* url;
};

class GCStalledServerTest : public GCSSHTransportTest, public ::testing::WithParamInterface<StallCase> { };

// The stalled server holds every connection for a minute: an operation that ends while it still holds them ended
// because it was cancelled, and its child or socket went with it.
TEST_P(GCStalledServerTest, CancellingEndsAnOperationThatWaitsForItsServer)
{
    const StalledServer stalled;
    pointOriginAt(QString::fromUtf8(GetParam().url).replace(QStringLiteral("PORT"), QString::number(stalled.port())));
    int code = 0;
    EXPECT_TRUE(fetch(std::make_shared<CancelWhenConnected>(stalled), &code));
    EXPECT_EQ(code, GCErrorCodeUser);
    EXPECT_GE(stalled.acceptedCount(), 1);
    for (int attempt = 0; attempt < 100 && stalled.closedByPeerCount() < stalled.acceptedCount(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stalled.closedByPeerCount(), stalled.acceptedCount());
}

INSTANTIATE_TEST_SUITE_P(Transports, GCStalledServerTest,
                         ::testing::Values(StallCase{"SSH", "ssh://127.0.0.1:PORT/srv/project.git"},
                                           StallCase{"HTTP", "http://127.0.0.1:PORT/project.git"},
                                           StallCase{"HTTPS", "https://127.0.0.1:PORT/project.git"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A delegate that cancels the operation as soon as the flag is set.
class CancelWhenAsked final : public GCRepositoryDelegate {
public:
    bool shouldCancelRemoteOperation(const GCRepository&) override { return cancelled; }
    std::atomic<bool> cancelled = false;
};

// Sets the flags when the test leaves its body, also through a failed ASSERT, so that the operations they cancel end
// before anyone awaits them. Declared after the futures of those operations: it runs before their destructors wait.
class CancelOnExit {
public:
    explicit CancelOnExit(std::initializer_list<std::atomic<bool>*> flags) : m_flags(flags) { }
    ~CancelOnExit()
    {
        for (std::atomic<bool>* flag : m_flags)
            *flag = true;
    }
    CancelOnExit(const CancelOnExit&) = delete;
    CancelOnExit& operator=(const CancelOnExit&) = delete;

private:
    std::vector<std::atomic<bool>*> m_flags;
};

// How long a test waits for an operation that should have ended, once it was cancelled or gave way.
constexpr std::chrono::seconds endingLimit(20);

// A fetch waits for another fetch of the same remote to update the tracking references first; when that one hangs
// on its server, cancelling the waiting one still ends it. A watchdog keeps a hanging wait from holding the test.
TEST_F(GCSSHTransportTest, CancellingEndsAnOperationThatWaitsForAnotherOneOfTheSameRemote)
{
    const StalledServer stalled;
    pointOriginAt(QStringLiteral("http://127.0.0.1:%1/project.git").arg(stalled.port()));
    const auto first = std::make_shared<CancelWhenAsked>();
    const auto second = std::make_shared<CancelWhenAsked>();
    int code = 0;
    std::future<std::optional<QString>> hanging;
    std::future<std::optional<QString>> waiting;
    const CancelOnExit cancel {&first->cancelled, &second->cancelled};
    hanging = std::async(std::launch::async, [&] { return fetch(first); });
    for (int attempt = 0; attempt < 500 && stalled.acceptedCount() == 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(stalled.acceptedCount(), 1);

    second->cancelled = true;
    waiting = std::async(std::launch::async, [&] { return fetch(second, &code); });
    const bool ended = waiting.wait_for(endingLimit) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the second fetch still waits for the first";
    EXPECT_EQ(hanging.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the first fetch ended";
    first->cancelled = true;
    ASSERT_EQ(hanging.wait_for(endingLimit), std::future_status::ready) << "the first fetch was not cancelled";
    EXPECT_TRUE(hanging.get());
    ASSERT_TRUE(ended);
    EXPECT_TRUE(waiting.get());
    EXPECT_EQ(code, GCErrorCodeUser);
    EXPECT_EQ(stalled.acceptedCount(), 1);
}

// A delegate for work nobody waits for: it gives way to the other operations of the remote, gives up once nothing
// arrived for its idle limit (when it has one), and stops when the flag is set.
class GivesWay final : public GCRepositoryDelegate {
public:
    explicit GivesWay(std::optional<std::chrono::milliseconds> idleLimit = std::nullopt) : m_idleLimit(idleLimit) { }
    bool shouldCancelRemoteOperation(const GCRepository&) override { return cancelled; }
    GCRemoteOperationPolicy remoteOperationPolicy(const GCRepository&) override { return {true, m_idleLimit}; }
    std::atomic<bool> cancelled = false;

private:
    std::optional<std::chrono::milliseconds> m_idleLimit;
};

// Waits until the condition holds, at most ten seconds; answers whether it came to hold.
template <typename Condition>
bool eventually(Condition&& condition)
{
    for (int attempt = 0; attempt < 500 && !condition(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return condition();
}

struct GivingWayCase {
    const char* name;
    const char* url;
    bool userPushes;
};

class GCGivingWayTest : public GCSSHTransportTest, public ::testing::WithParamInterface<GivingWayCase> {
protected:
    // The user's operation on origin, as the parameter says; its error text, or nothing when it worked.
    std::optional<QString> userOperation(const std::shared_ptr<GCRepositoryDelegate>& delegate)
    {
        if (!GetParam().userPushes)
            return fetch(delegate);
        const GCRepository opened = repository();
        opened.setDelegate(delegate);
        try {
            opened.pushTipCommit(opened.findCommitWithSHA1(clone.revParse(QStringLiteral("main"))), QStringLiteral("main"),
                                 opened.lookupRemoteWithName(QStringLiteral("origin")), false);
            return std::nullopt;
        } catch (const GCError& error) {
            return error.message();
        }
    }
};

// Both hang on a server that never answers: the one that gives way ends, and lets go of its connection, as soon as
// the user's operation of the same remote starts; the user's own goes on to the server rather than waiting behind
// it. A watchdog keeps a hanging operation from holding the test.
TEST_P(GCGivingWayTest, AnOperationThatGivesWayEndsWhenTheUsersOperationOfTheSameRemoteStarts)
{
    const StalledServer stalled;
    pointOriginAt(QString::fromUtf8(GetParam().url).replace(QStringLiteral("PORT"), QString::number(stalled.port())));
    const auto background = std::make_shared<GivesWay>();
    const auto user = std::make_shared<CancelWhenAsked>();
    int backgroundCode = 0;
    std::future<std::optional<QString>> automatic;
    std::future<std::optional<QString>> users;
    const CancelOnExit cancel {&background->cancelled, &user->cancelled};
    automatic = std::async(std::launch::async, [&] { return fetch(background, &backgroundCode); });
    ASSERT_TRUE(eventually([&] { return stalled.acceptedCount() == 1; }));

    users = std::async(std::launch::async, [&] { return userOperation(user); });
    const bool ended = automatic.wait_for(endingLimit) == std::future_status::ready;
    EXPECT_TRUE(ended) << "the operation that gives way still runs";
    EXPECT_TRUE(eventually([&] { return stalled.acceptedCount() == 2; })) << "the user's operation waits behind it";
    EXPECT_TRUE(eventually([&] { return stalled.closedByPeerCount() == 1; }));
    EXPECT_EQ(users.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "the user's operation ended";

    user->cancelled = true;
    background->cancelled = true;
    ASSERT_EQ(users.wait_for(endingLimit), std::future_status::ready) << "the user's operation was not cancelled";
    EXPECT_TRUE(users.get());
    ASSERT_EQ(automatic.wait_for(endingLimit), std::future_status::ready) << "the operation that gives way was not cancelled";
    EXPECT_TRUE(automatic.get());
    EXPECT_EQ(backgroundCode, GCErrorCodeUser);
}

INSTANTIATE_TEST_SUITE_P(Transports, GCGivingWayTest,
                         ::testing::Values(GivingWayCase{"SSHFetch", "ssh://127.0.0.1:PORT/srv/project.git", false},
                                           GivingWayCase{"HTTPFetch", "http://127.0.0.1:PORT/project.git", false},
                                           GivingWayCase{"SSHPush", "ssh://127.0.0.1:PORT/srv/project.git", true},
                                           GivingWayCase{"HTTPPush", "http://127.0.0.1:PORT/project.git", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another remote's fetch leaves it alone; an operation that gives way starting while the user's one of the same
// remote runs ends at once, before it connects.
TEST_F(GCSSHTransportTest, AnOperationThatGivesWayGivesWayOnlyToItsOwnRemote)
{
    const StalledServer stalled;
    pointOriginAt(QStringLiteral("http://127.0.0.1:%1/project.git").arg(stalled.port()));
    clone.git({QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("other"), remote.url()});
    const auto background = std::make_shared<GivesWay>();
    const auto user = std::make_shared<CancelWhenAsked>();
    const auto late = std::make_shared<GivesWay>();
    int lateCode = 0;
    std::future<std::optional<QString>> automatic;
    std::future<std::optional<QString>> users;
    std::future<std::optional<QString>> lateOne;
    const CancelOnExit cancel {&background->cancelled, &user->cancelled, &late->cancelled};
    automatic = std::async(std::launch::async, [&] { return fetch(background); });
    ASSERT_TRUE(eventually([&] { return stalled.acceptedCount() == 1; }));

    const GCRepository opened = repository();
    EXPECT_GT(opened.fetchDefaultRemoteBranchesFromRemote(opened.lookupRemoteWithName(QStringLiteral("other")),
                                                          GCFetchTagMode::automatic, true),
              0);
    EXPECT_EQ(clone.revParse(QStringLiteral("other/main")), second);
    EXPECT_EQ(automatic.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "another remote's fetch ended it";

    users = std::async(std::launch::async, [&] { return fetch(user); });
    ASSERT_EQ(automatic.wait_for(endingLimit), std::future_status::ready) << "the user's fetch did not end it";
    EXPECT_TRUE(automatic.get());
    ASSERT_TRUE(eventually([&] { return stalled.acceptedCount() == 2; })) << "the user's fetch did not connect";
    lateOne = std::async(std::launch::async, [&] { return fetch(late, &lateCode); });
    ASSERT_EQ(lateOne.wait_for(endingLimit), std::future_status::ready) << "it did not give way to the user's fetch";
    EXPECT_TRUE(lateOne.get());
    EXPECT_EQ(lateCode, GCErrorCodeUser);
    EXPECT_EQ(stalled.acceptedCount(), 2);
    user->cancelled = true;
    ASSERT_EQ(users.wait_for(endingLimit), std::future_status::ready) << "the user's fetch was not cancelled";
    EXPECT_TRUE(users.get());
}

class GCIdleLimitTest : public GCSSHTransportTest, public ::testing::WithParamInterface<StallCase> { };

// With an idle limit (long enough for ssh to start on a busy machine), an operation on a server that never answers
// gives up by itself and lets go of its connection (the server would hold it for a minute).
TEST_P(GCIdleLimitTest, AnOperationGivesUpOnceNothingArrivedForItsIdleLimit)
{
    const StalledServer stalled;
    pointOriginAt(QString::fromUtf8(GetParam().url).replace(QStringLiteral("PORT"), QString::number(stalled.port())));
    int code = 0;
    const auto background = std::make_shared<GivesWay>(std::chrono::seconds(2));
    std::future<std::optional<QString>> automatic;
    const CancelOnExit cancel {&background->cancelled};
    automatic = std::async(std::launch::async, [&] { return fetch(background, &code); });
    ASSERT_EQ(automatic.wait_for(endingLimit), std::future_status::ready) << "it still waits";
    EXPECT_EQ(automatic.get(), QString::fromLatin1(GCRemoteIdleMessage));
    EXPECT_NE(code, GCErrorCodeUser);
    EXPECT_GE(stalled.acceptedCount(), 1);
    EXPECT_TRUE(eventually([&] { return stalled.closedByPeerCount() == stalled.acceptedCount(); }));
}

INSTANTIATE_TEST_SUITE_P(Transports, GCIdleLimitTest,
                         ::testing::Values(StallCase{"SSH", "ssh://127.0.0.1:PORT/srv/project.git"},
                                           StallCase{"HTTP", "http://127.0.0.1:PORT/project.git"}),
                         [](const auto& info) { return std::string(info.param.name); });

// An HTTPS server with a throwaway certificate for "localhost" (openssl s_server), serving no Git at all: enough to
// see whose certificates are trusted, which is decided before any Git is spoken.
class GCHTTPSCertificateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            GTEST_SKIP() << "openssl is not installed";
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("openssl"),
                                    {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                     QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), certificate(),
                                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                                     QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost")}),
                  0);
        {
            const StalledServer probe;  // a free port, let go before the server takes it
            port = probe.port();
        }
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.start(QStringLiteral("timeout"), {QStringLiteral("60"), QStringLiteral("openssl"), QStringLiteral("s_server"),
                                                 QStringLiteral("-quiet"), QStringLiteral("-www"), QStringLiteral("-accept"),
                                                 QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-cert"), certificate(),
                                                 QStringLiteral("-key"), key});
        ASSERT_TRUE(server.waitForStarted(5000));
        remote.cloneInto(clone);
        clone.git({QStringLiteral("config"), QStringLiteral("remote.origin.url"),
                   QStringLiteral("https://localhost:%1/project.git").arg(port)});
    }
    void TearDown() override
    {
        server.terminate();
        server.waitForFinished(5000);
    }

    QString certificate() const { return folder.filePath(QStringLiteral("certificate.pem")); }
    /// The fetch's error, once the server listens.
    GCError fetchError() const
    {
        for (int attempt = 0;; ++attempt) {
            try {
                const GCRepository repository = GCRepository::open(clone.path());
                repository.fetchDefaultRemoteBranchesFromRemote(repository.lookupRemoteWithName(QStringLiteral("origin")),
                                                                GCFetchTagMode::automatic, true);
                return GCError(0, QStringLiteral("the fetch worked"));
            } catch (const GCError& error) {
                if (!error.message().contains(QStringLiteral("Connection refused")) || attempt == 100)
                    return error;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }

    QTemporaryDir folder;
    int port = 0;
    QProcess server;
    TemporaryRemote remote;
    TemporaryRepository clone;
};

TEST_F(GCHTTPSCertificateTest, AServerTheSystemDoesNotTrustIsRefusedWithAMessageThatSaysSo)
{
    const GCError error = fetchError();
    EXPECT_EQ(error.code(), -17);  // GIT_ECERTIFICATE
    // Our sentence leads; the TLS library's own words, with their code, come last.
    EXPECT_TRUE(error.message().startsWith(QStringLiteral("The server's certificate is not signed by a certificate "
                                                          "authority that Quilvo trusts. ")))
        << qPrintable(error.message());
    EXPECT_TRUE(error.message().endsWith(QStringLiteral("The TLS library said: the SSL certificate is invalid: 0x08 - "
                                                        "The certificate is not correctly signed by the trusted CA")))
        << qPrintable(error.message());
    // And what makes it trusted, for this program as for git.
    EXPECT_TRUE(error.message().contains(QStringLiteral("(git config --global http.sslCAInfo FILE)"))) << qPrintable(error.message());
}

// The authorities trusted are chosen as `git` chooses them: GIT_SSL_CAINFO, else http.sslCAInfo, else the system's.
// Trusting the throwaway certificate, the connection is made and the fetch fails only at the Git level, since the
// server speaks none; the system's trust store is left alone, and the next fetch without either trusts it again.
struct TrustCase {
    const char* name;
    bool throughEnvironment;
};

class GCHTTPSTrustTest : public GCHTTPSCertificateTest, public ::testing::WithParamInterface<TrustCase> { };

TEST_P(GCHTTPSTrustTest, AServerWhoseAuthorityIsConfiguredIsReachedAndOnlyThere)
{
    if (GetParam().throughEnvironment)
        qputenv("GIT_SSL_CAINFO", certificate().toUtf8());
    else
        clone.git({QStringLiteral("config"), QStringLiteral("http.sslCAInfo"), certificate()});
    const GCError error = fetchError();
    qunsetenv("GIT_SSL_CAINFO");
    EXPECT_NE(error.code(), -17) << qPrintable(error.message());
    EXPECT_FALSE(error.message().contains(QStringLiteral("certificate"))) << qPrintable(error.message());
    EXPECT_FALSE(error.message().contains(QStringLiteral("failed to connect"))) << qPrintable(error.message());

    clone.gitExitCode({QStringLiteral("config"), QStringLiteral("--unset-all"), QStringLiteral("http.sslCAInfo")});
    EXPECT_EQ(fetchError().code(), -17);
}

INSTANTIATE_TEST_SUITE_P(Settings, GCHTTPSTrustTest,
                         ::testing::Values(TrustCase{"Configuration", false}, TrustCase{"Environment", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GCHTTPSCertificateTest, AnAuthorityFileThatCannotBeReadFailsTheOperationWithoutTrustingAnything)
{
    clone.git({QStringLiteral("config"), QStringLiteral("http.sslCAInfo"), folder.filePath(QStringLiteral("missing.pem"))});
    const GCError error = fetchError();
    EXPECT_NE(error.code(), 0);
    EXPECT_TRUE(error.message().contains(QStringLiteral("CA certificates"))) << qPrintable(error.message());
    clone.git({QStringLiteral("config"), QStringLiteral("--unset"), QStringLiteral("http.sslCAInfo")});
    EXPECT_EQ(fetchError().code(), -17);
}

} // namespace
