#pragma once

#include <QString>

#include <optional>

/// What the build says about itself: the version shown to people, the build number and the program's name.
/// A value that the build does not give is missing, never an empty stand-in.
struct BuildInfo {
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;
    std::optional<QString> name;

    /// The values this program was built with.
    static BuildInfo current();

    friend bool operator==(const BuildInfo&, const BuildInfo&) = default;
};

/// The build number as a signed 64-bit integer: the whole text must be an optional "+" or "-" followed by
/// decimal digits only, within range; anything else (empty, "1.2", "12a", spaces) gives nothing.
std::optional<qint64> parseBuildNumber(const std::optional<QString>& text);
