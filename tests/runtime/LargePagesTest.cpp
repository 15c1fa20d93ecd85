/*
 * Checks how a wish for huge pages is written into glibc's GLIBC_TUNABLES variable. The first test
 * covers the decision alone, from a tunables text and a mode text to the text to set, or to
 * nothing. The second goes through the real environment of the process: ask, ask again, restore,
 * restore again. The steps share that one variable, so their order matters.
 */
#include "runtime/LargePages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

TEST(LargePages, AreAskedForOnlyWhereTheSystemGivesThemOnRequestAndTheUserSaidNothing)
{
    struct Case {
        const char* tunables;
        std::string_view mode;
        std::optional<std::string> asked;
    };
    // The bracketed word is the mode in force, and only madvise leads to a request. A hugetlb
    // entry already there rules one out whatever its value or place in the list; other entries
    // stay, with the new one joined on by a colon.
    const Case cases[] = {
        {nullptr, "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
        {"", "always [madvise] never\n", "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.arena_max=2", "always [madvise] never\n", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "always [madvise] never\n", std::nullopt},
        {"glibc.malloc.tcache_count=0:glibc.malloc.hugetlb=2", "always [madvise] never\n", std::nullopt},
        {nullptr, "[always] madvise never\n", std::nullopt},
        {nullptr, "always madvise [never]\n", std::nullopt},
        {nullptr, "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LargePages::tunablesAsking(c.tunables, c.mode), c.asked)
            << (c.tunables ? c.tunables : "(unset)") << " / " << c.mode;
}

// Whatever this system's mode: what is asked for a started program is undone in it, so that what it starts gets the
// user's own setting, and a program started so never asks again.
TEST(LargePages, WhatIsAskedForIsGivenBackAndNeverAskedTwice)
{
    for (const char* before : {static_cast<const char*>(nullptr), "glibc.malloc.arena_max=2"}) {
        if (before)
            setenv("GLIBC_TUNABLES", before, 1);
        else
            unsetenv("GLIBC_TUNABLES");
        // The answer depends on the mode of the system the test runs on, so it is not checked
        // itself, only that restore() later agrees with it.
        const bool asked = LargePages::ask();
        if (asked) {
            EXPECT_NE(std::string(std::getenv("GLIBC_TUNABLES")).find("glibc.malloc.hugetlb=1"), std::string::npos);
            EXPECT_FALSE(LargePages::ask());
        }
        EXPECT_EQ(LargePages::restore(), asked);
        const char* now = std::getenv("GLIBC_TUNABLES");
        // Compared as optionals, so that a variable that was unset must be unset again and not
        // merely empty.
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt,
                  before ? std::optional<std::string>(before) : std::nullopt);
        EXPECT_FALSE(LargePages::restore());
    }
}

} // namespace
