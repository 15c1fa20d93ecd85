#pragma once

#include <QString>

/// Starts libgit2 once for the process; every gitkit entry point calls it.
void GCInitializeLibrary();

/// Points libgit2's global, XDG and system configuration search paths at one folder, so that
/// only the configuration placed there (if any) is read besides the repository's own.
void GCSetConfigurationSearchPath(const QString& folder);
