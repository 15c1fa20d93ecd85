#include "gitkit/GCBulkAllocation.h"

#include <git2.h>
#include <git2/sys/alloc.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t chunkSize = std::size_t(2) << 20;  // small pages: a small index holds only what it touches
constexpr std::size_t chunkCount = 2048;                  // addresses only: memory comes chunk by chunk
constexpr std::size_t reservedSize = chunkSize * (chunkCount + 1);  // one chunk more, to start at a chunk's boundary
constexpr std::size_t largestBlock = 4096;
constexpr std::size_t blockHeaderSize = 16;  // the block's size, keeping what follows 16-byte aligned
constexpr std::size_t chunkHeaderSize = 64;

struct ChunkHeader {
    // The blocks not yet freed, and one more while a thread still takes blocks from the chunk: whoever brings the
    // count to zero gives the chunk back.
    std::atomic<std::uint64_t> held;
};

struct Region {
    std::atomic<char*> start {nullptr};
    std::mutex lock;
    std::vector<std::size_t> freeSlots;  // chunks given back, whose addresses serve again
    std::size_t nextSlot = 0;
    std::atomic<std::size_t> inUse {0};
};

// Never destroyed: blocks may still be freed by the exit handlers of other libraries.
Region& region()
{
    static Region* const shared = new Region;
    return *shared;
}

struct ThreadState {
    int depth = 0;
    char* chunk = nullptr;
    char* next = nullptr;
};

thread_local ThreadState threadState;

ChunkHeader& headerOf(char* chunk)
{
    return *std::launder(reinterpret_cast<ChunkHeader*>(chunk));
}

char* chunkOf(const void* block)
{
    char* start = region().start.load(std::memory_order_relaxed);
    const std::size_t offset = static_cast<std::size_t>(static_cast<const char*>(block) - start);
    return start + offset / chunkSize * chunkSize;
}

char* takeChunk()
{
    Region& shared = region();
    std::size_t slot = 0;
    {
        const std::lock_guard held(shared.lock);
        if (!shared.freeSlots.empty()) {
            slot = shared.freeSlots.back();
            shared.freeSlots.pop_back();
        } else if (shared.nextSlot < chunkCount) {
            slot = shared.nextSlot++;
        } else {
            return nullptr;
        }
    }
    char* chunk = shared.start.load(std::memory_order_relaxed) + slot * chunkSize;
    if (mprotect(chunk, chunkSize, PROT_READ | PROT_WRITE) != 0) {
        const std::lock_guard held(shared.lock);
        shared.freeSlots.push_back(slot);
        return nullptr;
    }
    new (chunk) ChunkHeader {1};
    shared.inUse.fetch_add(1, std::memory_order_relaxed);
    return chunk;
}

// The pages go back to the system; the addresses stay reserved, and read as zeros when next used.
void giveBack(char* chunk)
{
    Region& shared = region();
    madvise(chunk, chunkSize, MADV_DONTNEED);
    mprotect(chunk, chunkSize, PROT_NONE);
    shared.inUse.fetch_sub(1, std::memory_order_relaxed);
    const std::lock_guard held(shared.lock);
    shared.freeSlots.push_back(static_cast<std::size_t>(chunk - shared.start.load(std::memory_order_relaxed)) / chunkSize);
}

void release(char* chunk)
{
    if (headerOf(chunk).held.fetch_sub(1, std::memory_order_acq_rel) == 1)
        giveBack(chunk);
}

void stopTaking(ThreadState& state)
{
    if (!state.chunk)
        return;
    release(std::exchange(state.chunk, nullptr));
    state.next = nullptr;
}

// A block of the current chunk, zeroed as fresh pages are; null outside a scope or for a large block.
void* allocate(std::size_t size)
{
    ThreadState& state = threadState;
    if (state.depth == 0 || size > largestBlock || !region().start.load(std::memory_order_relaxed))
        return nullptr;
    const std::size_t needed = blockHeaderSize + (std::max<std::size_t>(size, 1) + 15) / 16 * 16;
    if (!state.chunk || state.next + needed > state.chunk + chunkSize) {
        stopTaking(state);
        state.chunk = takeChunk();
        if (!state.chunk)
            return nullptr;
        state.next = state.chunk + chunkHeaderSize;
    }
    char* block = state.next;
    state.next += needed;
    *reinterpret_cast<std::size_t*>(block) = size;
    headerOf(state.chunk).held.fetch_add(1, std::memory_order_relaxed);
    return block + blockHeaderSize;
}

bool product(std::size_t count, std::size_t size, std::size_t* result)
{
    return !__builtin_mul_overflow(count, size, result);
}

void* libraryMalloc(std::size_t size, const char*, int)
{
    void* block = allocate(size);
    return block ? block : std::malloc(size);
}

void* libraryCalloc(std::size_t count, std::size_t size, const char*, int)
{
    std::size_t total = 0;
    if (!product(count, size, &total))
        return nullptr;
    void* block = allocate(total);
    return block ? block : std::calloc(count, size);
}

void libraryFree(void* block)
{
    if (!block)
        return;
    if (!GCBulkAllocation::holds(block)) {
        std::free(block);
        return;
    }
    release(chunkOf(block));
}

void* libraryRealloc(void* block, std::size_t size, const char* file, int line)
{
    if (!block)
        return libraryMalloc(size, file, line);
    if (!GCBulkAllocation::holds(block))
        return std::realloc(block, size);
    const std::size_t oldSize = *reinterpret_cast<const std::size_t*>(static_cast<char*>(block) - blockHeaderSize);
    void* moved = libraryMalloc(std::max<std::size_t>(size, 1), file, line);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, std::min(oldSize, size));
    libraryFree(block);
    return moved;
}

char* copyOf(const char* text, std::size_t length, const char* file, int line)
{
    auto* copy = static_cast<char*>(libraryMalloc(length + 1, file, line));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

char* libraryStrdup(const char* text, const char* file, int line)
{
    return copyOf(text, std::strlen(text), file, line);
}

char* libraryStrndup(const char* text, std::size_t length, const char* file, int line)
{
    return copyOf(text, strnlen(text, length), file, line);
}

char* librarySubstrdup(const char* text, std::size_t length, const char* file, int line)
{
    return copyOf(text, length, file, line);
}

void* libraryReallocarray(void* block, std::size_t count, std::size_t size, const char* file, int line)
{
    std::size_t total = 0;
    return product(count, size, &total) ? libraryRealloc(block, total, file, line) : nullptr;
}

void* libraryMallocarray(std::size_t count, std::size_t size, const char* file, int line)
{
    std::size_t total = 0;
    return product(count, size, &total) ? libraryMalloc(total, file, line) : nullptr;
}

} // namespace

GCBulkAllocationScope::GCBulkAllocationScope()
{
    ++threadState.depth;
}

GCBulkAllocationScope::~GCBulkAllocationScope()
{
    if (--threadState.depth == 0)
        stopTaking(threadState);
}

namespace GCBulkAllocation {

void install()
{
    Region& shared = region();
    if (shared.start.load())
        return;
    // Reserved whole, so that a block is told from the heap's by its address alone; none of it counts as memory
    // before a chunk is used.
    void* reserved = mmap(nullptr, reservedSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED)
        return;  // libgit2 keeps the heap for everything
    const auto address = reinterpret_cast<std::uintptr_t>(reserved);
    shared.start.store(reinterpret_cast<char*>((address + chunkSize - 1) / chunkSize * chunkSize));
    static git_allocator allocator {libraryMalloc, libraryCalloc, libraryStrdup, libraryStrndup, librarySubstrdup,
                                    libraryRealloc, libraryReallocarray, libraryMallocarray, libraryFree};
    if (git_libgit2_opts(GIT_OPT_SET_ALLOCATOR, &allocator) < 0) {
        shared.start.store(nullptr);
        munmap(reserved, reservedSize);
    }
}

std::size_t chunksInUse()
{
    return region().inUse.load(std::memory_order_relaxed);
}

bool holds(const void* block)
{
    const char* start = region().start.load(std::memory_order_relaxed);
    const auto* address = static_cast<const char*>(block);
    return start && address >= start && address < start + chunkSize * chunkCount;
}

} // namespace GCBulkAllocation
