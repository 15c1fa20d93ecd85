/*
 * Times a user action and reports it as one event, with the error's text if it failed. The
 * constructor opens the interval and reads the start time, and finish sends the event and closes
 * the interval. recordUserAction does both back to back for work that runs elsewhere.
 */
#include "usage/TrackedAction.h"

#include "model/ErrorText.h"
#include "usage/UptimeClock.h"
#include "usage/UsageSignals.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace Usage {

// Rethrows the exception to learn its type, so the pointer must not be null; finish checks that
// first.
QString errorLogTextOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return errorLogText(exception);
    } catch (...) {
        // Null for an exception that did not come from C++.
        const std::type_info* type = abi::__cxa_current_exception_type();
        if (!type)
            return QStringLiteral("unknown");
        int status = 0;
        char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        const QString name = QString::fromUtf8(status == 0 && demangled ? demangled : type->name());
        // The demangled name is allocated with malloc; freeing null is harmless.
        std::free(demangled);
        return QString(name).replace(QStringLiteral("::"), QStringLiteral("."));
    }
}

// Keeps a reference to the action, which must therefore outlive the run.
TrackedActionRun::TrackedActionRun(const TrackedAction& action)
    : m_action(action)
    , m_interval(signposter().beginInterval("Log", Signposter::exclusiveIdentifier, [&] {
        return rawValue(action.area) + u'.' + rawValue(action.type);
    }))
    , m_affordance(action.affordance ? *action.affordance : currentEventAffordance())
    , m_startNanoseconds(uptimeNanoseconds())
{
}

void TrackedActionRun::finish(const std::exception_ptr& error) noexcept
{
    // Read first, so that making the error text and sending are not timed.
    const quint64 endNanoseconds = uptimeNanoseconds();
    try {
        sendUserAction(UserAction{
            .type = m_action.type,
            .area = m_action.area,
            .affordance = m_affordance,
            .encounteredErrorSimpleDescription = error ? std::optional(errorLogTextOf(error)) : std::nullopt,
            .feedbackLatencySeconds = secondsBetween(m_startNanoseconds, endNanoseconds),
            .optionalDetails = m_action.optionalDetails,
        });
    } catch (...) {
        // Only the event's texts can fail here (memory); the action's own outcome stands.
    }
    // Outside the try block, so the interval ends even when sending failed.
    signposter().endInterval(m_interval);
}

void recordUserAction(const TrackedAction& trackedAction) noexcept
{
    // finish cannot throw, but the constructor can; no event is sent then.
    try {
        TrackedActionRun(trackedAction).finish(nullptr);
    } catch (...) {
        // Recording is never worth a failure of the command that records.
    }
}

} // namespace Usage
