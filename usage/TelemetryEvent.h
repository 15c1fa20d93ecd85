#pragma once

#include <QString>

#include <concepts>
#include <map>

/// The text parameters of a usage signal, by key.
using SignalParameters = std::map<QString, QString>;

/// A usage event: its kind's name ("userAction"), the case it is of ("moveCommits") and its parameters, keyed
/// before the kind's prefix is added.
template <typename Event>
concept TelemetryEvent = requires(const Event& event) {
    { Event::name() } -> std::convertible_to<QString>;
    { event.caseName() } -> std::convertible_to<QString>;
    { event.parameters() } -> std::convertible_to<SignalParameters>;
};

/// Adds a duration as two parameters: the key with the whole milliseconds, truncated, and the key followed by
/// "Ballpark" with the ballpark of the milliseconds before truncation.
void addMilliseconds(SignalParameters& parameters, const QString& key, double seconds);
