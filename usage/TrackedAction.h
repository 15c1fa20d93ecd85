#pragma once

#include "usage/Signposter.h"
#include "usage/UserAction.h"

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace Usage {

/// What a call site says about the user action it runs.
struct TrackedAction {
    UserAction::Type type;
    AppArea area;
    UserAction::OptionalDetails optionalDetails = {};
    /// Absent: the runner takes it from the current event when the action starts.
    std::optional<EventAffordance> affordance = std::nullopt;
};

/// The one-line log text of a caught exception; exceptions that are not std::exceptions are named by their type.
QString errorLogTextOf(const std::exception_ptr& error);

/// One run of the tracked-action runner, from the interval's begin to the event sent. Used by trackUserAction.
class TrackedActionRun {
public:
    /// Begins the interval, settles the affordance and then reads the start time, so that only the action is timed.
    explicit TrackedActionRun(const TrackedAction& action);
    TrackedActionRun(const TrackedActionRun&) = delete;
    TrackedActionRun& operator=(const TrackedActionRun&) = delete;

    /// Reads the end time, sends the one event of the action (with the error's text when it threw) and ends the
    /// interval. Call exactly once.
    void finish(const std::exception_ptr& error) noexcept;

private:
    const TrackedAction& m_action;
    Signposter::IntervalState m_interval;
    EventAffordance m_affordance;
    quint64 m_startNanoseconds;
};

/// Runs a user action inside a signpost interval, timing the action alone, and sends exactly one usage event for
/// it, also when it throws; then passes on its result or rethrows the very same exception. Presents nothing.
/// Main thread only.
template <typename Action>
std::invoke_result_t<Action&> trackUserAction(const TrackedAction& trackedAction, Action&& action)
{
    using Result = std::invoke_result_t<Action&>;
    TrackedActionRun run(trackedAction);
    try {
        if constexpr (std::is_void_v<Result>) {
            std::invoke(action);
            run.finish(nullptr);
        } else {
            Result result = std::invoke(action);
            run.finish(nullptr);
            return result;
        }
    } catch (...) {
        run.finish(std::current_exception());
        throw;
    }
}

/// Sends the event of an action whose work goes on elsewhere (a background task, another process, the browser), as
/// the runner would for an empty action. Never throws.
void recordUserAction(const TrackedAction& trackedAction) noexcept;

} // namespace Usage
