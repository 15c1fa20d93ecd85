/*
 * Builds fixed answers afresh at each call and keeps no state: display and value strings that
 * depend on a flag, and a set of channel names.
 */
#include "app/UpdaterAnswers.h"

QList<QMap<QString, QString>> feedParametersForUpdater(bool sendingSystemProfile)
{
    if (!sendingSystemProfile)
        return {};
    return {{
        {QStringLiteral("key"), QStringLiteral("telemetry")},
        {QStringLiteral("value"), QStringLiteral("true")},
        {QStringLiteral("displayKey"), QStringLiteral("Telemetry events")},
        {QStringLiteral("displayValue"), QStringLiteral("Feature usage statistics")},
    }};
}

QSet<QString> allowedChannelsForUpdater()
{
    return {QStringLiteral("release")};
}
