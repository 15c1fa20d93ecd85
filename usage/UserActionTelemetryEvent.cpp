/*
 * Flattens a finished user action into the text parameters of a signal. The area, affordance,
 * error and latency are always written, and each optional detail follows under a key built from
 * its name. Counts leave only as a rough size and flags as their text, while a missing error or an
 * unusable count becomes "nil".
 */
#include "usage/UserActionTelemetryEvent.h"

#include "usage/Ballpark.h"

#include <QMetaType>

namespace {

using Key = Usage::UserAction::OptionalDetailKey;

// Accepts only the integer types listed, so a bool, a double or a numeric string yields no count.
// Unsigned values are read separately because one above the signed 64-bit maximum would otherwise
// turn negative.
std::optional<double> integerValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        return double(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return double(value.toULongLong());
    default:
        return std::nullopt;
    }
}

} // namespace

QString UserActionTelemetryEvent::caseName() const
{
    return rawValue(userAction.type);
}

SignalParameters UserActionTelemetryEvent::parameters() const
{
    const QString error = userAction.encounteredErrorSimpleDescription.value_or(QStringLiteral("nil"));
    SignalParameters parameters{
        {QStringLiteral("area"), rawValue(userAction.area)},
        {QStringLiteral("affordance"), rawValue(userAction.affordance)},
        {QStringLiteral("encounteredError"), error},
    };
    // The single "l" of "Miliseconds" is part of the signal's published keys.
    addMilliseconds(parameters, QStringLiteral("feedbackLatencyMiliseconds"), userAction.feedbackLatencySeconds);
    for (const auto& [key, value] : userAction.optionalDetails) {
        const QString name = QStringLiteral("optional.") + rawValue(key);
        switch (key) {
        case Key::itemCount:
        case Key::commitCount: {
            const std::optional<double> count = integerValue(value);
            // An itemCount of 12 is stored under "optional.itemCountBallpark" as the description
            // of 12.0; the exact number is not sent.
            parameters[name + QStringLiteral("Ballpark")] = count ? ballparkDescription(*count) : QStringLiteral("nil");
            break;
        }
        case Key::autodetectedTarget:
        case Key::force:
            parameters[name] = value.toString();  // a flag prints as "true" or "false"
            break;
        }
    }
    return parameters;
}
