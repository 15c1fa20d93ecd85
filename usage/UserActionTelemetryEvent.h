#pragma once

#include "usage/TelemetryEvent.h"
#include "usage/UserAction.h"

/// A finished user action as a usage event: "userAction." followed by the action's type.
struct UserActionTelemetryEvent {
    Usage::UserAction userAction;

    static QString name() { return QStringLiteral("userAction"); }
    QString caseName() const;
    /// Area, affordance, error ("nil" when none), latency in whole milliseconds and its ballpark, and one entry per
    /// detail under "optional.": counts as "<key>Ballpark" (their ballpark, "nil" when not an integer), flags as
    /// their printed value.
    SignalParameters parameters() const;
};
static_assert(TelemetryEvent<UserActionTelemetryEvent>);
