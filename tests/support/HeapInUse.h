#pragma once

#include "runtime/BackgroundRelease.h"

#include <malloc.h>

#include <cstddef>

/// The bytes the allocator has handed out and not had back, over every thread's pool and the blocks it maps on
/// their own: what objects still alive hold, not what the allocator keeps for later, once what was handed over to
/// be freed in the background is.
inline std::size_t heapBytesInUse()
{
    // What the main thread handed over to be freed counts as freed.
    waitForBackgroundReleases();
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/// The bytes in use that `rounds` calls of `round` leave behind (negative when they give back more than they take),
/// counted after `warmUps` calls have filled what the program keeps once.
template <typename Round>
long long heapKeptByRounds(int warmUps, int rounds, const Round& round)
{
    for (int call = 0; call < warmUps; ++call)
        round();
    const std::size_t before = heapBytesInUse();
    for (int call = 0; call < rounds; ++call)
        round();
    return static_cast<long long>(heapBytesInUse()) - static_cast<long long>(before);
}
