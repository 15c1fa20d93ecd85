#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

/// Runs an external program to its end and returns its standard output as UTF-8 text; blocks the calling
/// thread meanwhile. Without a working folder the child starts in the program's current folder.
/// A non-zero exit (or death by a signal, reported as the signal's number) throws
/// QuilvoError::externalProcessExecutionFailed with the standard error text, even when the child had already
/// closed its output; a program that cannot be started throws the launcher's error (domain "QProcess").
/// Output that is not valid UTF-8 is decoded with replacement characters.
QString runProcess(const QUrl& executableURL, const QStringList& arguments,
                   const std::optional<QUrl>& workingFolder = std::nullopt);

/// The environment a child gets: ours, with "/usr/local/bin/" searched after our PATH.
QProcessEnvironment childProcessEnvironment(QProcessEnvironment environment);

/// The system's Git executable.
const QUrl& gitExecutableURL();
