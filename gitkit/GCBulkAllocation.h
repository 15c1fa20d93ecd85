#pragma once

#include <cstddef>

/// While one lives on a thread, the small blocks libgit2 allocates there come from large chunks of their own instead
/// of the program's one heap: building an index of 150,000 files beside a walk that allocates too, the two otherwise
/// queue for the heap's lock at every entry. A chunk goes back to the system once every block in it is freed, on
/// whatever thread. Scopes nest.
class GCBulkAllocationScope {
public:
    GCBulkAllocationScope();
    ~GCBulkAllocationScope();
    GCBulkAllocationScope(const GCBulkAllocationScope&) = delete;
    GCBulkAllocationScope& operator=(const GCBulkAllocationScope&) = delete;
};

namespace GCBulkAllocation {

/// Hands libgit2 the allocator that serves the scopes; before libgit2 allocates anything.
void install();

/// The chunks that still hold blocks, or take them.
std::size_t chunksInUse();

/// Whether the block came from a chunk.
bool holds(const void* block);

} // namespace GCBulkAllocation
