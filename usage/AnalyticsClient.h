#pragma once

#include "usage/TelemetryEvent.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

/// The settings of the analytics client; each initialization replaces them as a whole.
struct AnalyticsConfiguration {
    /// Identifies the application to the analytics service.
    QString appID;
    /// The user of every signal that names none.
    QString defaultUser;
    QUuid sessionID = QUuid::createUuid();
    /// Whether an initialization that begins a new session announces it with a signal of the client's own.
    bool sendNewSessionBeganSignal = true;
    bool testMode = false;
    bool analyticsDisabled = false;
};

/// One signal as the client hands it on.
struct AnalyticsSignal {
    QString type;
    SignalParameters parameters;
    QString appID;
    QString user;
    QUuid sessionID;
    bool isTestMode = false;
};

/// Where the client's signals go. `deliver` returns at once: a transport that talks to a service queues the signal
/// and sends it later, off the caller's way.
class AnalyticsTransport {
public:
    virtual ~AnalyticsTransport() = default;
    virtual void deliver(const AnalyticsSignal& signal) = 0;
};

/// The usage-analytics client: signals are kept only while it is initialized and not disabled, and are handed to
/// its transport. Without a transport signals go nowhere; the build makes no network transport, so by default
/// nothing leaves the machine.
class AnalyticsClient {
public:
    /// The client's own signal that announces a new session.
    static QString newSessionBeganSignalType() { return QStringLiteral("newSessionBegan"); }

    explicit AnalyticsClient(std::unique_ptr<AnalyticsTransport> transport = nullptr);

    /// Takes a configuration; may be repeated at any time, each time replacing the previous one.
    void initialize(const AnalyticsConfiguration& configuration);
    const std::optional<AnalyticsConfiguration>& configuration() const { return m_configuration; }

    /// Whether a signal sent now would be kept: initialized and not disabled.
    bool acceptsSignals() const;

    /// Hands one signal to the transport under the configured user and session. Never blocks, throws or reports
    /// a failure: a signal that cannot be delivered is dropped.
    void send(const QString& signalType, const SignalParameters& parameters) noexcept;

private:
    std::unique_ptr<AnalyticsTransport> m_transport;
    std::optional<AnalyticsConfiguration> m_configuration;
};
