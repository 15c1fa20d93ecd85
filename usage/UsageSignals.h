#pragma once

#include "usage/AnalyticsClient.h"
#include "usage/BackgroundTaskTelemetryEvent.h"
#include "usage/OtherTelemetryEvent.h"
#include "usage/UserAction.h"
#include "usage/UserActionTelemetryEvent.h"

#include <functional>
#include <memory>

// The usage layer sits below the repository model and never looks into it: a repository passed to a sender only
// travels to the context source, which the application installs above both.
class VirtualizedRepository;

namespace Usage {

using SignalParametersSource = std::function<SignalParameters(VirtualizedRepository* repository)>;

/// Installs the client every signal goes to; without one, signals are dropped. Returns the client it replaced.
std::shared_ptr<AnalyticsClient> setAnalyticsClient(std::shared_ptr<AnalyticsClient> client);
std::shared_ptr<AnalyticsClient> analyticsClient();

/// Installs what computes the context parameters of each signal (for the given repository, or the key window's
/// when none is given); without one a signal carries its own parameters only. Returns the source it replaced.
SignalParametersSource setDefaultSignalParametersSource(SignalParametersSource source);

/// The context parameters of one signal, from the installed source.
SignalParameters defaultSignalParameters(VirtualizedRepository* repository);

/// Sends "userAction." + the action's type. Never fails visibly.
void sendUserAction(const UserAction& userAction, VirtualizedRepository* repository = nullptr) noexcept;
/// Sends "backgroundTask." + the event's case. Never fails visibly.
void sendBackgroundTaskEvent(const BackgroundTaskTelemetryEvent& event,
                             VirtualizedRepository* repository = nullptr) noexcept;
/// Sends "other." + the event's case. Never fails visibly.
void sendOtherEvent(const OtherTelemetryEvent& event, VirtualizedRepository* repository = nullptr) noexcept;

/// The common body of the senders: prefixes the event's parameters with its kind's name and a full stop, merges
/// them with the context parameters (the context wins a shared key) and hands the signal to the client. Nothing is
/// computed while the client would drop the signal.
void sendSignal(const QString& eventName, const SignalParameters& eventParameters, VirtualizedRepository* repository,
                const QString& signalName) noexcept;

} // namespace Usage
