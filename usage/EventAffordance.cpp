#include "usage/EventAffordance.h"

#include <utility>

namespace {

// Below the widgets nobody knows the current event; the application installs the one who does at launch.
std::function<EventAffordance()>& affordanceSource()
{
    static std::function<EventAffordance()> source;
    return source;
}

} // namespace

EventAffordance currentEventAffordance()
{
    const auto& source = affordanceSource();
    return source ? source() : EventAffordance::unknown;
}

std::function<EventAffordance()> setCurrentEventAffordanceSource(std::function<EventAffordance()> source)
{
    return std::exchange(affordanceSource(), std::move(source));
}
