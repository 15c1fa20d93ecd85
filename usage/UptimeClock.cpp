#include "usage/UptimeClock.h"

#include <chrono>

namespace {

std::function<quint64()>& injectedClock()
{
    static std::function<quint64()> clock;
    return clock;
}

} // namespace

namespace Usage {

quint64 uptimeNanoseconds()
{
    if (const auto& clock = injectedClock())
        return clock();
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return quint64(std::chrono::duration_cast<std::chrono::nanoseconds>(sinceStart).count());
}

std::function<quint64()> setUptimeClock(std::function<quint64()> clock)
{
    return std::exchange(injectedClock(), std::move(clock));
}

double secondsBetween(quint64 startNanoseconds, quint64 endNanoseconds)
{
    // An injected clock need not be monotonic; a measure is still never negative.
    return endNanoseconds > startNanoseconds ? double(endNanoseconds - startNanoseconds) / 1e9 : 0.0;
}

} // namespace Usage
