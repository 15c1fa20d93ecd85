/*
 * Turns usage events into named signals and hands them to the installed analytics client. The
 * typed senders share one template that takes the signal's name and parameters from the event, and
 * sendSignal() then adds the context parameters and delivers the result. The client and the
 * context source are process-wide slots that start empty, so nothing is delivered until a client
 * is installed.
 */
#include "usage/UsageSignals.h"

#include "usage/Signposter.h"

#include <utility>

namespace {

// A function-local static is built on first use, so a client can be installed even while other
// statics are being initialised.
std::shared_ptr<AnalyticsClient>& installedClient()
{
    static std::shared_ptr<AnalyticsClient> client;
    return client;
}

Usage::SignalParametersSource& installedParametersSource()
{
    static Usage::SignalParametersSource source;
    return source;
}

template <TelemetryEvent Event>
void sendEvent(const Event& event, VirtualizedRepository* repository) noexcept
{
    try {
        // A fetchAll action, for example, goes out as "userAction.fetchAll", with "userAction" as
        // the prefix of its parameter keys.
        Usage::sendSignal(Event::name(), event.parameters(), repository, Event::name() + u'.' + event.caseName());
    } catch (...) {
        // Building the texts can only fail for want of memory; usage data gives way.
    }
}

} // namespace

namespace Usage {

std::shared_ptr<AnalyticsClient> setAnalyticsClient(std::shared_ptr<AnalyticsClient> client)
{
    return std::exchange(installedClient(), std::move(client));
}

std::shared_ptr<AnalyticsClient> analyticsClient()
{
    return installedClient();
}

SignalParametersSource setDefaultSignalParametersSource(SignalParametersSource source)
{
    return std::exchange(installedParametersSource(), std::move(source));
}

SignalParameters defaultSignalParameters(VirtualizedRepository* repository)
{
    const auto& source = installedParametersSource();
    // Calling an empty std::function would throw, so a missing source has to be tested for.
    return source ? source(repository) : SignalParameters{};
}

void sendUserAction(const UserAction& userAction, VirtualizedRepository* repository) noexcept
{
    sendEvent(UserActionTelemetryEvent{userAction}, repository);
}

void sendBackgroundTaskEvent(const BackgroundTaskTelemetryEvent& event, VirtualizedRepository* repository) noexcept
{
    sendEvent(event, repository);
}

void sendOtherEvent(const OtherTelemetryEvent& event, VirtualizedRepository* repository) noexcept
{
    sendEvent(event, repository);
}

void sendSignal(const QString& eventName, const SignalParameters& eventParameters, VirtualizedRepository* repository,
                const QString& signalName) noexcept
{
    const Signposter& signposter = telemetrySignposter();
    auto interval =
        signposter.beginInterval("Send signal", Signposter::exclusiveIdentifier, [&] { return signalName; });
    try {
        // The local copy keeps the client alive until send() returns, even if the context source
        // installs another one.
        const std::shared_ptr<AnalyticsClient> client = installedClient();
        if (client && client->acceptsSignals()) {
            // Filled before the event's own parameters, because try_emplace() below leaves
            // existing keys alone.
            SignalParameters parameters = defaultSignalParameters(repository);
            for (const auto& [key, value] : eventParameters)
                parameters.try_emplace(eventName + u'.' + key, value);  // a context parameter keeps its value
            client->send(signalName, parameters);
        }
    } catch (...) {
        // A failing context source costs this one signal, never the caller's action.
    }
    // Placed after the try block so that the interval also ends for a dropped signal or a failed
    // source.
    signposter.endInterval(interval, signalName);
}

} // namespace Usage
