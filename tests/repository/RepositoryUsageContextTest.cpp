/*
 * Checks what usage signals say about a repository: whether its hooks count as used, which rounded
 * figures are reported, and when the repository is looked at. The tests build a real temporary
 * repository, open a model on it and compare the resulting parameters with literal strings. The
 * context providers, the analytics client and HOME are state shared by the whole process, so the
 * helpers and fixtures here save the previous value and put it back. The telemetry tests at the
 * end send an action through the started telemetry and read what reached a recording transport.
 */
#include "repository/RepositoryUsageContext.h"

#include "runtime/UserDefaults.h"
#include "tests/repository/RepositoryTestSupport.h"
#include "tests/support/QtPrinters.h"
#include "usage/RecordingTransport.h"
#include "usage/Telemetry.h"
#include "usage/TrackedAction.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

/// Puts back the installed context providers when it goes.
class ProvidersScope {
public:
    // The setter returns the providers it replaces, so installing the new ones and saving the old
    // ones is a single call.
    explicit ProvidersScope(Usage::RepositoryContextProviders providers)
        : m_previous(Usage::setRepositoryContextProviders(std::move(providers)))
    {
    }
    ~ProvidersScope() { Usage::setRepositoryContextProviders(std::move(m_previous)); }

private:
    Usage::RepositoryContextProviders m_previous;
};

/// Sets HOME for the life of the object.
class HomeScope {
public:
    // The member initializer runs before the body, so the old value is read before it is
    // overwritten.
    explicit HomeScope(const QString& home)
        : m_previous(qgetenv("HOME"))
    {
        qputenv("HOME", home.toUtf8());
    }
    ~HomeScope() { qputenv("HOME", m_previous); }

private:
    QByteArray m_previous;
};

// One row of the table below. The name becomes the suffix of the generated test's name, so it must
// be unique and made of characters GoogleTest accepts there.
struct HooksCase {
    const char* name;
    /// Prepares the repository; the home folder is given for paths beginning with "~".
    std::function<void(TemporaryRepository& repository, const QString& home)> prepare;
    /// Whether the test answers; absent when the hooks folder cannot be listed.
    std::optional<bool> usesHooks;
};

// Creates the parent folders first, because QFile does not. The file gets no execute permission,
// so a case that expects true depends on its name and place alone. A failed assertion leaves just
// this function, not the calling test.
void writeHook(const QString& path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
}

class RepositoryHooksTest : public RepositoryModelTest, public testing::WithParamInterface<HooksCase> { };

// Checks each case twice: through the hooks test itself, which may throw, and through the context
// parameters, which must then still be delivered.
TEST_P(RepositoryHooksTest, OnlyEntriesThatAreNeitherSamplesNorHiddenCountAsHooks)
{
    QTemporaryDir home;
    const HomeScope homeScope(home.path());
    // Starts from an existing but empty hooks folder, since a new repository can come with sample
    // hooks from git's template.
    QDir(repository.gitDirectory() + QStringLiteral("/hooks")).removeRecursively();
    QDir().mkpath(repository.gitDirectory() + QStringLiteral("/hooks"));
    // Runs before the model is opened, so that configuration and files are already in place.
    GetParam().prepare(repository, home.path());
    const auto model = openModel();

    // This asks whether a value is present, not whether it is true: an expected false still takes
    // the comparison, and std::nullopt takes the exception.
    if (GetParam().usesHooks)
        EXPECT_EQ(Usage::repositoryUsesHooks(model->liveRepository()), *GetParam().usesHooks);
    else
        EXPECT_THROW(Usage::repositoryUsesHooks(model->liveRepository()), BaseError);
    const SignalParameters context = Usage::repositoryContextParameters(model.get());
    // A folder that cannot be listed is reported as "false": for std::nullopt, value_or(false)
    // picks that string.
    EXPECT_EQ(context.at(QStringLiteral("context.repo.usesHooks")),
              GetParam().usesHooks.value_or(false) ? QStringLiteral("true") : QStringLiteral("false"));
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RepositoryHooksTest,
    testing::Values(
        HooksCase{"EmptyFolder", [](TemporaryRepository&, const QString&) {}, false},
        HooksCase{"OnlySamplesAndHiddenFiles",
                  [](TemporaryRepository& repository, const QString&) {
                      writeHook(repository.gitDirectory() + QStringLiteral("/hooks/pre-commit.sample"));
                      writeHook(repository.gitDirectory() + QStringLiteral("/hooks/.pre-push"));
                  },
                  false},
        HooksCase{"AnActiveHook",
                  [](TemporaryRepository& repository, const QString&) {
                      // The sample stays beside the real hook, to show that one entry that counts
                      // is enough.
                      writeHook(repository.gitDirectory() + QStringLiteral("/hooks/pre-commit.sample"));
                      writeHook(repository.gitDirectory() + QStringLiteral("/hooks/pre-commit"));
                  },
                  true},
        HooksCase{"RelativeHooksPathBelowTheWorkingDirectory",
                  [](TemporaryRepository& repository, const QString&) {
                      repository.git({"config", "core.hooksPath", "tools/hooks"});
                      // A relative core.hooksPath is resolved against the working directory, so
                      // this file is the one that counts.
                      writeHook(repository.filePath(QStringLiteral("tools/hooks/commit-msg")));
                  },
                  true},
        HooksCase{"RelativeHooksPathIsNotTheGitDirectory",
                  [](TemporaryRepository& repository, const QString&) {
                      repository.git({"config", "core.hooksPath", "tools/hooks"});
                      // The configured folder has to exist, or the case would end in the exception
                      // of MissingHooksPath instead of false.
                      QDir().mkpath(repository.filePath(QStringLiteral("tools/hooks")));
                      // An active hook in the default folder must not count once core.hooksPath
                      // points elsewhere.
                      writeHook(repository.gitDirectory() + QStringLiteral("/hooks/pre-commit"));
                  },
                  false},
        HooksCase{"HooksPathInTheHomeFolder",
                  [](TemporaryRepository& repository, const QString& home) {
                      // HomeScope has set HOME to the temporary folder, so "~/githooks" and the
                      // path written below name the same place.
                      repository.git({"config", "core.hooksPath", "~/githooks"});
                      writeHook(home + QStringLiteral("/githooks/pre-push"));
                  },
                  true},
        HooksCase{"MissingHooksPath",
                  [](TemporaryRepository& repository, const QString&) {
                      // The default hooks folder still exists here, so the expected exception also
                      // shows that there is no falling back to it.
                      repository.git({"config", "core.hooksPath", "no-such-folder"});
                  },
                  std::nullopt},
        HooksCase{"MissingHooksFolder",
                  [](TemporaryRepository& repository, const QString&) {
                      // Undoes the folder that the test body has just created.
                      QDir(repository.gitDirectory() + QStringLiteral("/hooks")).removeRecursively();
                  },
                  std::nullopt}),
    [](const testing::TestParamInfo<HooksCase>& info) { return std::string(info.param.name); });

// Gives the tests three commits with one file each, an extra local branch and a remote-tracking
// branch.
class RepositoryUsageContextTest : public RepositoryModelTest {
protected:
    RepositoryUsageContextTest()
    {
        // The attribute line alone makes the repository count as using LFS; no .psd file is
        // committed.
        repository.commitFiles(QStringLiteral("A"), {{QStringLiteral(".gitattributes"), "*.psd filter=lfs diff=lfs\n"}});
        repository.commitFiles(QStringLiteral("B"), {{QStringLiteral("b.txt"), "b\n"}});
        repository.commitFiles(QStringLiteral("C"), {{QStringLiteral("c.txt"), "c\n"}});
        repository.git({"branch", "topic"});
        // Writes the remote-tracking branch directly, so that no remote has to be set up or
        // fetched from.
        repository.git({"update-ref", "refs/remotes/origin/main", "HEAD"});
    }
};

// Repository counts are reported as ballparks while the document count is exact: three files and
// three commits both give "1", no submodules give "0", but two documents give "2".
TEST_F(RepositoryUsageContextTest, ARealRepositoryIsDescribedInBallparks)
{
    const auto model = openModel();
    // Needed for the file count and the LFS answer; without it they are "nil" and "false", as a
    // later test shows.
    model->liveRepository().updateWorkingDirectoryCache();
    // The repository provider can stay empty because the model is passed in directly; the second
    // one supplies the document count.
    const ProvidersScope providers({{}, [] { return 2; }});

    const SignalParameters expected{
        {"context.documentCount", "2"},
        {"context.repo.workdirIncludedFileCountBallpark", "1"},  // three files
        {"context.repo.headCommitCountBallpark", "1"},           // three commits
        {"context.repo.localBranchCountBallpark", "1"},
        {"context.repo.remoteBranchCountBallpark", "1"},
        {"context.repo.hasHomeBranch", "true"},
        {"context.repo.submoduleCountBallpark", "0"},
        {"context.repo.usesLFS", "true"},
        {"context.repo.usesHooks", "false"},
    };
    EXPECT_EQ(Usage::repositoryContextParameters(model.get()), expected);
}

// Counts that cannot be known become "nil", whereas yes-or-no facts become "false". The document
// count is "0" when its provider is empty.
TEST_F(RepositoryUsageContextTest, WithoutARepositoryTheFactsAreNilOrFalse)
{
    const ProvidersScope providers({[] { return nullptr; }, {}});
    const SignalParameters expected{
        {"context.documentCount", "0"},
        {"context.repo.workdirIncludedFileCountBallpark", "nil"},
        {"context.repo.headCommitCountBallpark", "nil"},
        {"context.repo.localBranchCountBallpark", "nil"},
        {"context.repo.remoteBranchCountBallpark", "nil"},
        {"context.repo.hasHomeBranch", "false"},
        {"context.repo.submoduleCountBallpark", "nil"},
        {"context.repo.usesLFS", "false"},
        {"context.repo.usesHooks", "false"},
    };
    EXPECT_EQ(Usage::repositoryContextParameters(nullptr), expected);
}

// Same repository as in the ballpark test, but its working directory cache is not updated first.
TEST_F(RepositoryUsageContextTest, AnUnreadWorkingDirectoryLeavesItsCountNilAndLFSFalse)
{
    const auto model = openModel();
    const ProvidersScope providers({});
    const SignalParameters context = Usage::repositoryContextParameters(model.get());
    EXPECT_EQ(context.at("context.repo.workdirIncludedFileCountBallpark"), "nil");
    EXPECT_EQ(context.at("context.repo.usesLFS"), "false");
}

/// Telemetry as the application starts it, with the key window's repository handed out by a counting provider.
class TelemetryContextTest : public RepositoryUsageContextTest {
protected:
    void SetUp() override
    {
        model = openModel();
        // Takes the current client out before telemetry starts and keeps it for TearDown.
        m_previousClient = Usage::setAnalyticsClient(nullptr);
        auto transport = std::make_unique<RecordingTransport>();
        // The plain pointer has to be taken before the transport moves into the client, which owns
        // it from then on.
        recorder = transport.get();
        // The lambda captures the fixture, so these providers must be replaced before the fixture
        // is destroyed; TearDown does that.
        m_previousProviders = Usage::setRepositoryContextProviders({[this] {
            ++keyWindowRepositoryRequests;
            return model;
        }, [] { return 1; }});
        Usage::TelemetryEnvironment environment;
        environment.client = std::make_shared<AnalyticsClient>(std::move(transport));
        environment.repositoryParameters = &Usage::repositoryContextParameters;
        Usage::startTelemetry(defaults, notificationCenter, environment);
    }
    void TearDown() override
    {
        // Telemetry stops first, while the test's client and providers are still installed.
        Usage::stopTelemetry();
        Usage::setAnalyticsClient(m_previousClient);
        Usage::setRepositoryContextProviders(m_previousProviders);
    }

    static void sendAction() { Usage::recordUserAction({Usage::UserAction::Type::pullBranch, Usage::AppArea::repository}); }

    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeTemporary();
    std::shared_ptr<VirtualizedRepository> model;
    // Not owned; usable as long as the analytics client lives.
    RecordingTransport* recorder = nullptr;
    int keyWindowRepositoryRequests = 0;

private:
    std::shared_ptr<AnalyticsClient> m_previousClient;
    Usage::RepositoryContextProviders m_previousProviders;
};

// Walks through consent off, on and off again. The request count shows that without consent the
// repository is not even asked for, rather than read and then dropped.
TEST_F(TelemetryContextTest, NoRepositoryIsLookedAtWhileConsentIsOff)
{
    sendAction();
    EXPECT_EQ(keyWindowRepositoryRequests, 0);
    EXPECT_TRUE(recorder->deliveredSignals().empty());

    defaults->setSendProfileInfo(true);
    sendAction();
    EXPECT_EQ(keyWindowRepositoryRequests, 1);
    // Exactly one signal: the action sent before consent was not kept for later delivery.
    ASSERT_EQ(recorder->deliveredSignals().size(), 1u);
    const SignalParameters& sent = recorder->deliveredSignals().front().parameters;
    EXPECT_EQ(sent.at("context.repo.hasHomeBranch"), "true");
    EXPECT_EQ(sent.at("context.repo.headCommitCountBallpark"), "1");
    EXPECT_EQ(sent.at("context.documentCount"), "1");
    EXPECT_EQ(sent.at("automaticAppUpdate"), "none");
    EXPECT_EQ(sent.at("userAction.area"), "repository");

    defaults->setSendProfileInfo(false);
    sendAction();
    // Both counts stay at one, so withdrawing consent takes effect for the very next action.
    EXPECT_EQ(keyWindowRepositoryRequests, 1);
    EXPECT_EQ(recorder->deliveredSignals().size(), 1u);
}

} // namespace
