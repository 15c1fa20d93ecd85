#pragma once

#include <malloc.h>

#include <cstddef>

/// The bytes the allocator has handed out and not had back, over every thread's pool and the blocks it maps on
/// their own: what objects still alive hold, not what the allocator keeps for later.
inline std::size_t heapBytesInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
