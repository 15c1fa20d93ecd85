/*
 * Turns seconds into two texts: 0.0317 gives "31" and ballpark "100", where a truncated 31 would
 * give "10".
 */
#include "usage/TelemetryEvent.h"

#include "usage/Ballpark.h"

void addMilliseconds(SignalParameters& parameters, const QString& key, double seconds)
{
    const double milliseconds = seconds * 1000;
    parameters[key] = truncatedIntegerDescription(milliseconds);
    parameters[key + QStringLiteral("Ballpark")] = ballparkDescription(milliseconds);
}
