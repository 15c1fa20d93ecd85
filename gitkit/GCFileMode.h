#pragma once

#include <cstdint>

/// The kind of an entry of a tree or an index, numbered as the rest of the program expects.
enum class GCFileMode : int {
    unreadable = 0,
    tree = 1,
    blob = 2,
    executable = 3,
    link = 4,
    commit = 5,
};

/// The file mode of a Git entry mode (0100644 and so on); modes Git does not know are unreadable.
GCFileMode GCFileModeFromGitMode(std::uint32_t gitMode);
/// The Git entry mode of a file mode; unreadable gives 0.
std::uint32_t GCGitModeFromFileMode(GCFileMode mode);
