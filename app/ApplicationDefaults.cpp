/*
 * Reads and writes one build number in the settings; a missing or non-numeric value reads as 0.
 */
#include "app/ApplicationDefaults.h"

qint64 mostRecentRunBuild(const QSettings& defaults)
{
    bool isNumber = false;
    const qint64 value = defaults.value(mostRecentRunBuildKey).toLongLong(&isNumber);
    return isNumber ? value : 0;
}

void setMostRecentRunBuild(QSettings& defaults, std::optional<qint64> build)
{
    if (build)
        defaults.setValue(mostRecentRunBuildKey, *build);
    else
        defaults.remove(mostRecentRunBuildKey);
}
