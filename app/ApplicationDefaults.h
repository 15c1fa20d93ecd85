#pragma once

#include <QSettings>
#include <QString>

#include <optional>

// The application shell's keys in the user defaults and typed access to them.

inline const QString mostRecentRunBuildKey = QStringLiteral("general_mostRecentRunBuild");

/// The highest build number that has run on this account; 0 when none was recorded.
qint64 mostRecentRunBuild(const QSettings& defaults);
/// Stores the build number; nothing removes the key.
void setMostRecentRunBuild(QSettings& defaults, std::optional<qint64> build);
