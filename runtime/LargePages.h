#pragma once

// Fresh memory costs the program a fault per page it touches: most of the list of a folder of 150,000 untracked
// files went to faulting in 4 KB pages one by one. glibc backs its heap with large pages where the system gives them
// on request, but takes that setting only from the environment, at start. Nothing here needs more than the C
// library: the program's launcher, which starts the program with it, uses it too.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace LargePages {

inline constexpr std::string_view tunable = "glibc.malloc.hugetlb";
// Set for the started program only: what GLIBC_TUNABLES held before, so that what it starts in turn gets the
// user's own.
inline constexpr const char* tunablesBefore = "QUILVO_GLIBC_TUNABLES_BEFORE";

/// What GLIBC_TUNABLES is to hold for large pages, given what it holds now (null: unset) and the system's mode for
/// transparent huge pages as its settings file gives it ("always [madvise] never"); nothing when there is nothing
/// to ask for: a setting of the user's own, or a system that gives them always or never.
inline std::optional<std::string> tunablesAsking(const char* tunables, std::string_view transparentHugePages)
{
    const std::string_view current = tunables ? tunables : "";
    if (current.find(tunable) != std::string_view::npos || transparentHugePages.find("[madvise]") == std::string_view::npos)
        return std::nullopt;
    std::string asked(current);
    if (!asked.empty())
        asked += ':';
    asked += tunable;
    asked += "=1";
    return asked;
}

/// Sets the environment for a program about to be started (by exec) to have large pages; false when there is
/// nothing to ask for, or when the environment already says what `restore` undoes.
inline bool ask()
{
    if (std::getenv(tunablesBefore))
        return false;
    std::string mode;
    if (std::FILE* file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "re")) {
        char line[128] = {};
        if (std::fgets(line, sizeof line, file))
            mode = line;
        std::fclose(file);
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> asked = tunablesAsking(tunables, mode);
    if (!asked)
        return false;
    setenv(tunablesBefore, tunables ? tunables : "", 1);
    setenv("GLIBC_TUNABLES", asked->c_str(), 1);
    return true;
}

/// Gives the environment back what `ask` changed in it, in the program started with it (glibc has read it by now)
/// or when the start failed; false when `ask` had changed nothing.
inline bool restore()
{
    const char* before = std::getenv(tunablesBefore);
    if (!before)
        return false;
    if (*before)
        setenv("GLIBC_TUNABLES", before, 1);
    else
        unsetenv("GLIBC_TUNABLES");
    unsetenv(tunablesBefore);
    return true;
}

} // namespace LargePages
