/*
 * Runs telemetry on temporary defaults and checks which signals reach a recording transport and
 * what they carry. The fixture passes its clock, appearance and repository context in as closures,
 * while consent changes and activations arrive through the defaults and the notification center
 * and take effect without a restart. Telemetry is global state, so teardown stops it and puts the
 * earlier client back. The two table-driven suites skip all this and call bareSignalParameters
 * directly on defaults they fill themselves.
 */
#include "runtime/NotificationCenter.h"
#include "runtime/PlatformNotifications.h"
#include "runtime/UserDefaults.h"
#include "usage/RecordingTransport.h"
#include "usage/Telemetry.h"
#include "usage/TrackedAction.h"

#include "tests/support/QtPrinters.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// A fixed UTC moment, so the date checks give the same result on any day and in any time zone.
const QDateTime launchTime = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

/// Telemetry started on defaults of its own, with a recording client, a fixed clock and a repository context that
/// counts how often it is asked.
class TelemetryTest : public testing::Test {
protected:
    // The setter returns the client it replaces, which is kept for TearDown.
    void SetUp() override { m_previousClient = Usage::setAnalyticsClient(nullptr); }
    void TearDown() override
    {
        // Stopped before the earlier client returns, because the running environment holds
        // closures that capture this fixture. A test may already have stopped telemetry itself, so
        // a second stop has to do no harm.
        Usage::stopTelemetry();
        Usage::setAnalyticsClient(m_previousClient);
    }

    // Can be called again after a stop to act as a relaunch: the client and transport are new,
    // while defaults and center carry over as they would on disk and in the process.
    void start()
    {
        auto transport = std::make_unique<RecordingTransport>();
        // Taken before the move, since the client then owns the transport. The pointer is good for
        // as long as that client lives, and a second start() points it at the new transport.
        recorder = transport.get();
        client = std::make_shared<AnalyticsClient>(std::move(transport));
        Usage::TelemetryEnvironment environment;
        environment.client = client;
        // Reads the member at the time of the call, so a test can move the clock by assigning to
        // now.
        environment.now = [this] { return now; };
        environment.isDarkAppearance = [] { return true; };
        environment.repositoryParameters = [this](VirtualizedRepository*) {
            // Counts the requests, so a test can tell that the context was never gathered, not
            // just that it was never sent.
            ++repositoryContextRequests;
            return SignalParameters{{QStringLiteral("context.documentCount"), QStringLiteral("1")}};
        };
        Usage::startTelemetry(defaults, center, environment);
    }

    static void sendAction() { Usage::recordUserAction({Usage::UserAction::Type::fetchAll, Usage::AppArea::repository}); }

    std::shared_ptr<UserDefaults> defaults = UserDefaults::makeTemporary();
    std::shared_ptr<NotificationCenter> center = std::make_shared<NotificationCenter>();
    std::shared_ptr<AnalyticsClient> client;
    RecordingTransport* recorder = nullptr;
    QDateTime now = launchTime;
    int repositoryContextRequests = 0;

private:
    std::shared_ptr<AnalyticsClient> m_previousClient;
};

TEST_F(TelemetryTest, TheFirstRunWritesTheInstallationAndItsDateOnceAndEveryLaunchUsesThem)
{
    start();
    const std::optional<QString> installationID = defaults->stringValue(UserDefaults::installationIDKey);
    ASSERT_TRUE(installationID);
    // 36 characters are 32 hexadecimal digits and 4 hyphens, so the braces QUuid adds by default
    // are absent. The letters are upper case, though QUuid writes lower case.
    EXPECT_EQ(installationID->size(), 36);
    EXPECT_EQ(*installationID, installationID->toUpper());
    EXPECT_FALSE(QUuid::fromString(*installationID).isNull());
    EXPECT_EQ(defaults->dateValue(UserDefaults::firstRunDateKey), launchTime);
    EXPECT_EQ(Usage::telemetryConfiguration()->defaultUser, *installationID);
    EXPECT_EQ(Usage::telemetryConfiguration()->appID, Usage::analyticsAppID);
    EXPECT_FALSE(Usage::telemetryConfiguration()->sendNewSessionBeganSignal);
    EXPECT_FALSE(Usage::telemetryConfiguration()->testMode);

    Usage::stopTelemetry();
    // A month passes between the launches, so a first-run date written again would read launchTime
    // plus 30 days and fail below.
    now = launchTime.addDays(30);
    start();
    EXPECT_EQ(defaults->stringValue(UserDefaults::installationIDKey), installationID);
    EXPECT_EQ(defaults->dateValue(UserDefaults::firstRunDateKey), launchTime);
    EXPECT_EQ(Usage::telemetryConfiguration()->defaultUser, *installationID);
}

TEST_F(TelemetryTest, ConsentIsObeyedAtOnceBothWaysAndNothingIsComputedWithoutIt)
{
    start();  // no consent stored: off
    EXPECT_TRUE(Usage::telemetryConfiguration()->analyticsDisabled);
    sendAction();
    EXPECT_TRUE(recorder->deliveredSignals().empty());
    // Zero requests show that consent is checked before the parameters are gathered, not just
    // before sending.
    EXPECT_EQ(repositoryContextRequests, 0);

    defaults->setSendProfileInfo(true);
    EXPECT_FALSE(Usage::telemetryConfiguration()->analyticsDisabled);
    sendAction();
    ASSERT_EQ(recorder->deliveredSignals().size(), 1u);
    EXPECT_EQ(repositoryContextRequests, 1);
    const AnalyticsSignal& sent = recorder->deliveredSignals().front();
    EXPECT_EQ(sent.type, QStringLiteral("userAction.fetchAll"));
    EXPECT_EQ(sent.user, defaults->stringValue(UserDefaults::installationIDKey));
    EXPECT_EQ(sent.parameters.at(QStringLiteral("context.documentCount")), QStringLiteral("1"));
    EXPECT_EQ(sent.parameters.at(QStringLiteral("isDarkMode")), QStringLiteral("true"));

    defaults->setSendProfileInfo(false);
    sendAction();
    // Both counts stay at 1: withdrawing consent stops the signal and the work behind it with no
    // restart.
    EXPECT_EQ(recorder->deliveredSignals().size(), 1u);
    EXPECT_EQ(repositoryContextRequests, 1);
}

TEST_F(TelemetryTest, ConsentGivenBeforeLaunchEnablesTheClientAndABetaChangeReappliesIt)
{
    defaults->setSendProfileInfo(true);
    start();
    EXPECT_FALSE(Usage::telemetryConfiguration()->analyticsDisabled);

    // A change that bypasses the typed property is still obeyed once the other observed key changes.
    defaults->setValue(UserDefaults::sendProfileInfoKey, QStringLiteral("false"));
    // Setting the beta consent makes telemetry read the profile consent again. That value was
    // stored as the string "false" and must still count as a refusal.
    defaults->setConsentsToBetaTelemetry(true);
    EXPECT_TRUE(Usage::telemetryConfiguration()->analyticsDisabled);
}

// Consent is on throughout, so the empty signal list at the end means that a new session is silent
// by design and not merely blocked.
TEST_F(TelemetryTest, EachActivationOfTheApplicationBeginsANewSessionWithoutASignalOfItsOwn)
{
    defaults->setSendProfileInfo(true);
    start();
    const QUuid firstSession = Usage::telemetryConfiguration()->sessionID;
    center->post(NSApplicationDidBecomeActiveNotification, nullptr);
    const QUuid secondSession = Usage::telemetryConfiguration()->sessionID;
    center->post(NSApplicationDidBecomeActiveNotification, nullptr);
    EXPECT_NE(secondSession, firstSession);
    EXPECT_NE(Usage::telemetryConfiguration()->sessionID, secondSession);
    // The client and the global accessor have to agree on the session, or signals would carry an
    // outdated one.
    EXPECT_EQ(client->configuration()->sessionID, Usage::telemetryConfiguration()->sessionID);
    EXPECT_TRUE(recorder->deliveredSignals().empty());

    Usage::stopTelemetry();
    // The center outlives telemetry here, so an observer left behind would still be called by
    // later notifications.
    EXPECT_EQ(center->observerCount(), 0);
}

// An empty optional means the key is never written, which is a different input from a stored
// false.
struct AutomaticUpdateCase {
    std::optional<bool> enableAutomaticChecks;
    std::optional<bool> automaticallyUpdate;
    QString expected;
};

class AutomaticAppUpdateTest : public testing::TestWithParam<AutomaticUpdateCase> { };

// The environment is left empty, so the appearance and accessibility values fall back to false.
// With no first-run date stored, the days parameter is left out altogether instead of being sent
// as 0.
TEST_P(AutomaticAppUpdateTest, TheUpdaterSettingsGiveOneValue)
{
    const auto defaults = UserDefaults::makeTemporary();
    if (GetParam().enableAutomaticChecks)
        defaults->setValue(UserDefaults::enableAutomaticChecksKey, *GetParam().enableAutomaticChecks);
    if (GetParam().automaticallyUpdate)
        defaults->setValue(UserDefaults::automaticallyUpdateKey, *GetParam().automaticallyUpdate);
    const SignalParameters parameters = Usage::bareSignalParameters(*defaults, {});
    EXPECT_EQ(parameters.at(QStringLiteral("automaticAppUpdate")), GetParam().expected);
    EXPECT_EQ(parameters.at(QStringLiteral("isBeta")), QStringLiteral("false"));
    EXPECT_EQ(parameters.at(QStringLiteral("isDarkMode")), QStringLiteral("false"));
    EXPECT_EQ(parameters.at(QStringLiteral("isVoiceOverEnabled")), QStringLiteral("false"));
    EXPECT_EQ(parameters.at(QStringLiteral("isSwitchControlEnabled")), QStringLiteral("false"));
    EXPECT_FALSE(parameters.contains(QStringLiteral("daysSinceFirstRunBallpark")));
}

// Checks that are off or unset give "none" even when automatic installation is on. With checks on,
// an unset second setting counts as false and gives "checkOnly".
INSTANTIATE_TEST_SUITE_P(Settings, AutomaticAppUpdateTest,
                         testing::Values(AutomaticUpdateCase{false, true, "none"},
                                         AutomaticUpdateCase{false, false, "none"},
                                         AutomaticUpdateCase{std::nullopt, true, "none"},
                                         AutomaticUpdateCase{true, false, "checkOnly"},
                                         AutomaticUpdateCase{true, std::nullopt, "checkOnly"},
                                         AutomaticUpdateCase{true, true, "install"}));

struct FirstRunAgeCase {
    qint64 secondsAgo;
    QString expected;
};

class DaysSinceFirstRunTest : public testing::TestWithParam<FirstRunAgeCase> { };

// The age is cut to whole days first and then rounded on the log scale.
TEST_P(DaysSinceFirstRunTest, WholeDaysAreRoundedToAPowerOfTen)
{
    const auto defaults = UserDefaults::makeTemporary();
    defaults->setValue(UserDefaults::firstRunDateKey, launchTime.addSecs(-GetParam().secondsAgo));
    Usage::TelemetryEnvironment environment;
    environment.now = [] { return launchTime; };
    EXPECT_EQ(Usage::bareSignalParameters(*defaults, environment).at(QStringLiteral("daysSinceFirstRunBallpark")),
              GetParam().expected);
}

constexpr qint64 day = 24 * 60 * 60;
// 400 days has a log10 of about 2.6, which rounds to 3 and gives 1000. One second short of a day
// is 0 whole days. 31 and a half days counts as 31 and gives 10, where rounding up to 32 would
// give 100.
INSTANTIATE_TEST_SUITE_P(Ages, DaysSinceFirstRunTest,
                         testing::Values(FirstRunAgeCase{400 * day, "1000"}, FirstRunAgeCase{2 * day, "1"},
                                         FirstRunAgeCase{day - 1, "0"}, FirstRunAgeCase{0, "0"},
                                         FirstRunAgeCase{31 * day + day / 2, "10"}));

} // namespace
