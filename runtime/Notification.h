#pragma once

#include "runtime/ObjectIdentity.h"

#include <QString>
#include <QVariantMap>

/// One broadcast: what happened, who it happened to, and its payload under keys declared beside the name.
struct Notification {
    QString name;
    ObjectIdentity object;
    QVariantMap userInfo;
};
