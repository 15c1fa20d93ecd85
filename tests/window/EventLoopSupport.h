#pragma once

#include <functional>

/// Runs the event loop until the condition holds or the time is up; answers whether it holds.
bool runEventLoopUntil(const std::function<bool()>& condition, int timeoutMilliseconds = 5000);
/// Lets the window settle for a while.
inline void runEventLoopFor(int milliseconds)
{
    runEventLoopUntil([] { return false; }, milliseconds);
}
