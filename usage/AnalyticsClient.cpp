/*
 * Passes signals to the transport, stamped with the current configuration's application, user and
 * session, and drops them while there is no configuration, analytics is disabled or no transport
 * exists.
 */
#include "usage/AnalyticsClient.h"

AnalyticsClient::AnalyticsClient(std::unique_ptr<AnalyticsTransport> transport)
    : m_transport(std::move(transport))
{
}

void AnalyticsClient::initialize(const AnalyticsConfiguration& configuration)
{
    // Compared before the assignment below overwrites the old session. Repeating a session ID
    // therefore announces nothing, even if analytics was disabled the first time.
    const bool newSession = !m_configuration || m_configuration->sessionID != configuration.sessionID;
    m_configuration = configuration;
    if (newSession && configuration.sendNewSessionBeganSignal)
        send(newSessionBeganSignalType(), {});
}

bool AnalyticsClient::acceptsSignals() const
{
    return m_configuration && !m_configuration->analyticsDisabled;
}

void AnalyticsClient::send(const QString& signalType, const SignalParameters& parameters) noexcept
{
    if (!acceptsSignals() || !m_transport)
        return;
    // The function is noexcept, so an exception escaping from here would end the program.
    try {
        m_transport->deliver(AnalyticsSignal{signalType, parameters, m_configuration->appID,
                                             m_configuration->defaultUser, m_configuration->sessionID,
                                             m_configuration->testMode});
    } catch (...) {
        // Usage data is never worth a visible failure.
    }
}
