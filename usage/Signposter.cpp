/*
 * Writes the interval marks as debug messages and lets each state end once; two shared instances
 * are created on first use.
 */
#include "usage/Signposter.h"

#include <QDebug>

// With QtInfoMsg as the lowest level, the warning in endInterval still prints.
Signposter::Signposter(const char* categoryName)
    : m_category(categoryName, QtInfoMsg)
{
}

void Signposter::endInterval(IntervalState& state, const QString& message) const
{
    if (!state.open) {
        qCWarning(m_category, "[Error] Interval already ended");
        return;
    }
    // Closed before the category is asked, so a second end is noticed even with marks off.
    state.open = false;
    if (isEnabled())
        emitMark("end", state.name, state.identifier, message);
}

void Signposter::emitMark(const char* mark, const char* name, quint64 identifier, const QString& message) const
{
    qCDebug(m_category).noquote() << mark << name << identifier << message;
}

namespace Usage {

const Signposter& signposter()
{
    static const Signposter usage("Usage.pointsOfInterest");
    return usage;
}

const Signposter& telemetrySignposter()
{
    static const Signposter telemetry("Telemetry.pointsOfInterest");
    return telemetry;
}

} // namespace Usage
