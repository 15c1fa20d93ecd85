#pragma once

#include <malloc.h>

namespace bench {

/// The bytes the allocator has handed out and not had back, in megabytes: the resident size less what it keeps free.
inline double heapMegabytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1e6;
}

} // namespace bench
