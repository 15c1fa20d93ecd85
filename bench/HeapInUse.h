#pragma once

#include <malloc.h>

#include <cstddef>

namespace bench {

/// The bytes the allocator has handed out and not had back: the resident size less what it keeps free. Blocks it maps
/// on their own count too; which ones it maps depends on what was freed before.
inline std::size_t heapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/// The same, in megabytes.
inline double heapMegabytes()
{
    return double(heapBytes()) / 1e6;
}

} // namespace bench
