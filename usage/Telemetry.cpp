/*
 * Ties the analytics client to the user defaults and application activation through one
 * process-wide state. startTelemetry fills that state, applies the consent, installs the client
 * and the source of signal parameters, and then registers for activation and changed defaults.
 * Those two handlers change one part of the stored configuration and initialize the client with
 * the whole of it. stopTelemetry takes the registrations back before it drops the state they are
 * kept in.
 */
#include "usage/Telemetry.h"

#include "runtime/NotificationCenter.h"
#include "runtime/PlatformNotifications.h"
#include "runtime/UserDefaults.h"
#include "usage/Ballpark.h"

#include <QObject>
#include <QUuid>

namespace {

struct TelemetryState {
    std::shared_ptr<UserDefaults> defaults;
    std::shared_ptr<NotificationCenter> center;
    NotificationCenter::ObserverToken becomeActiveToken;
    QMetaObject::Connection consentConnection;
    std::shared_ptr<AnalyticsClient> client;
    // Kept between calls, so that a change of consent preserves the session identifier and a new
    // session preserves the consent.
    AnalyticsConfiguration configuration;
};

// An empty optional means that telemetry is not running; the functions that can be called then
// check for it.
std::optional<TelemetryState>& telemetryState()
{
    static std::optional<TelemetryState> state;
    return state;
}

bool readFlag(const std::function<bool()>& source)
{
    // Calling an empty std::function would throw, so a missing source reads as false.
    return source && source();
}

} // namespace

namespace Usage {

void startTelemetry(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<NotificationCenter> center,
                    TelemetryEnvironment environment)
{
    // A repeated start first removes the earlier observer and connection, which would otherwise
    // lose their handles and fire twice.
    stopTelemetry();
    auto& state = telemetryState().emplace();
    state.defaults = defaults;
    state.center = center;
    state.client = environment.client ? environment.client : std::make_shared<AnalyticsClient>();
    state.configuration.appID = analyticsAppID;

    // The identifier alone marks a first run: if it exists, a missing first-run date is not
    // written later.
    if (!defaults->stringValue(UserDefaults::installationIDKey)) {
        defaults->setValue(UserDefaults::installationIDKey,
                           QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        defaults->setValue(UserDefaults::firstRunDateKey,
                           environment.now ? environment.now() : QDateTime::currentDateTimeUtc());
    }
    state.configuration.defaultUser = defaults->stringValue(UserDefaults::installationIDKey).value_or(QString());
    state.configuration.sendNewSessionBeganSignal = false;
    state.configuration.testMode = false;
    // Needs the state filled in above, and comes before the client is installed so that others
    // first reach it with the consent applied.
    applyTelemetryConsent();
    setAnalyticsClient(state.client);

    // Signals ask for their context only while the client takes them (sendSignal checks first), so nothing
    // about the user's repositories is read while consent is off.
    setDefaultSignalParametersSource(
        [environment, defaults = std::weak_ptr<UserDefaults>(defaults)](VirtualizedRepository* repository) {
            // The weak pointer keeps this source from prolonging the life of the defaults; once
            // they are gone, the context is empty.
            const auto userDefaults = defaults.lock();
            if (!userDefaults)
                return SignalParameters{};
            SignalParameters parameters = bareSignalParameters(*userDefaults, environment);
            // merge keeps entries already present, so a repository entry cannot replace a general
            // one with the same key.
            if (environment.repositoryParameters)
                parameters.merge(environment.repositoryParameters(repository));
            return parameters;
        });

    // The handler captures nothing and looks the state up, so it does nothing once telemetry has
    // stopped.
    state.becomeActiveToken =
        center->addObserver(NSApplicationDidBecomeActiveNotification, nullptr, [](const Notification&) {
            startNewSession();
        });
    state.consentConnection = QObject::connect(defaults.get(), &UserDefaults::valueChanged, [](const QString& key) {
        if (key == UserDefaults::sendProfileInfoKey || key == UserDefaults::consentsToBetaTelemetryKey)
            applyTelemetryConsent();
    });
}

void stopTelemetry()
{
    auto& state = telemetryState();
    if (!state)
        return;
    state->center->removeObserver(state->becomeActiveToken);
    QObject::disconnect(state->consentConnection);
    // A client that other code installed in the meantime stays, together with the parameter
    // source.
    if (analyticsClient() == state->client) {
        setAnalyticsClient(nullptr);
        setDefaultSignalParametersSource({});
    }
    state.reset();
}

void applyTelemetryConsent()
{
    auto& state = telemetryState();
    if (!state)
        return;
    state->configuration.analyticsDisabled = !state->defaults->sendProfileInfo();
    state->client->initialize(state->configuration);
}

void startNewSession()
{
    auto& state = telemetryState();
    if (!state)
        return;
    state->configuration.sessionID = QUuid::createUuid();
    state->client->initialize(state->configuration);
}

std::optional<AnalyticsConfiguration> telemetryConfiguration()
{
    const auto& state = telemetryState();
    return state ? std::optional(state->configuration) : std::nullopt;
}

SignalParameters bareSignalParameters(const UserDefaults& defaults, const TelemetryEnvironment& environment)
{
    // With automatic checks off this stays "none", whatever the setting for installing updates
    // says.
    QString automaticAppUpdate = QStringLiteral("none");
    if (defaults.boolValue(UserDefaults::enableAutomaticChecksKey)) {
        automaticAppUpdate = defaults.boolValue(UserDefaults::automaticallyUpdateKey) ? QStringLiteral("install")
                                                                                      : QStringLiteral("checkOnly");
    }
    SignalParameters parameters{
        {QStringLiteral("automaticAppUpdate"), automaticAppUpdate},
        {QStringLiteral("isBeta"), QStringLiteral("false")},
        {QStringLiteral("isDarkMode"), flagText(readFlag(environment.isDarkAppearance))},
        {QStringLiteral("isVoiceOverEnabled"), flagText(readFlag(environment.isScreenReaderEnabled))},
        {QStringLiteral("isSwitchControlEnabled"), flagText(readFlag(environment.isSwitchControlEnabled))},
    };
    // Without a stored date the entry is left out rather than sent as zero.
    if (const auto firstRunDate = defaults.dateValue(UserDefaults::firstRunDateKey)) {
        const QDateTime now = environment.now ? environment.now() : QDateTime::currentDateTimeUtc();
        // Whole days, truncated toward zero, so that a first run in the future counts down through "0".
        const qint64 days = firstRunDate->secsTo(now) / 60 / 60 / 24;
        // 45 days and 6 hours count as 45, which is sent as "100"; 20 days give "10", and 12 hours
        // give "0".
        parameters.emplace(QStringLiteral("daysSinceFirstRunBallpark"), ballparkDescription(double(days)));
    }
    return parameters;
}

} // namespace Usage
