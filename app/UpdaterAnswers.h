#pragma once

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

// There is no updater: the package manager updates Quilvo. These are the answers the program gives an updater,
// kept so that one can be attached without changing what it is told.

/// The parameters sent with an update check: the telemetry entry only when the system profile is sent.
QList<QMap<QString, QString>> feedParametersForUpdater(bool sendingSystemProfile);

/// The update channels the program accepts.
QSet<QString> allowedChannelsForUpdater();
