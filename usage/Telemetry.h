#pragma once

#include "usage/AnalyticsClient.h"
#include "usage/UsageSignals.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>

class NotificationCenter;
class UserDefaults;

namespace Usage {

/// Identifies Quilvo to the analytics service.
inline const QString analyticsAppID = QStringLiteral("6C1F6E0B-2F4D-4B7E-9E0A-5D3C8A71B2F4");

/// What the context of every signal reads besides the user defaults; the application fills in what it knows and
/// may leave the rest empty (a flag then reads false, the repository entries are left out).
struct TelemetryEnvironment {
    /// The client to configure; left empty, a client without a transport, so that nothing leaves the machine.
    std::shared_ptr<AnalyticsClient> client;
    std::function<bool()> isDarkAppearance;
    std::function<bool()> isScreenReaderEnabled;
    std::function<bool()> isSwitchControlEnabled;
    /// The "context."-prefixed entries about the repository passed, or about the key window's when none is.
    SignalParametersSource repositoryParameters;
    /// The current time; left empty, the clock's.
    std::function<QDateTime()> now;
};

/// Starts usage analytics at launch: writes the installation's identifier and first-run date on the first run,
/// configures and installs the client (disabled unless the user consents), begins a new session each time the
/// application becomes active, obeys every change of consent at once and installs the context of every signal.
/// The registrations last until stopTelemetry.
void startTelemetry(std::shared_ptr<UserDefaults> defaults, std::shared_ptr<NotificationCenter> center,
                    TelemetryEnvironment environment);
/// Undoes startTelemetry's registrations and uninstalls its client and context; for tests, which start it anew.
void stopTelemetry();

/// Disables the client unless the defaults hold the user's consent, and initializes it again.
void applyTelemetryConsent();
/// Gives the configuration a new random session identifier and initializes the client again.
void startNewSession();

/// The analytics configuration as last applied, while telemetry runs.
std::optional<AnalyticsConfiguration> telemetryConfiguration();

/// The entries of every signal that do not concern a repository.
SignalParameters bareSignalParameters(const UserDefaults& defaults, const TelemetryEnvironment& environment);

} // namespace Usage
