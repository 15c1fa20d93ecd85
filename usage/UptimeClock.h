#pragma once

#include <QtGlobal>

#include <exception>
#include <functional>
#include <utility>

namespace Usage {

/// Monotonic time in nanoseconds since an arbitrary start.
quint64 uptimeNanoseconds();

/// Replaces the clock that every measure of this layer reads (tests inject one); an empty clock restores the
/// steady clock. Returns the clock it replaced.
std::function<quint64()> setUptimeClock(std::function<quint64()> clock);

/// The seconds from a start reading to an end reading; never negative.
double secondsBetween(quint64 startNanoseconds, quint64 endNanoseconds);

/// Runs the body, hands the completion the body's error (null on success) and the seconds it took, then rethrows
/// that same error.
template <typename Body, typename Completion>
void measureDuration(Body&& body, Completion&& completion)
{
    const quint64 start = uptimeNanoseconds();
    try {
        std::invoke(std::forward<Body>(body));
    } catch (...) {
        const double seconds = secondsBetween(start, uptimeNanoseconds());
        std::invoke(std::forward<Completion>(completion), std::current_exception(), seconds);
        throw;
    }
    const double seconds = secondsBetween(start, uptimeNanoseconds());
    std::invoke(std::forward<Completion>(completion), std::exception_ptr(), seconds);
}

} // namespace Usage
