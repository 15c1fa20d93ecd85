#pragma once

// Letting go of very large collections without holding the window still: freeing a few hundred thousand small
// objects at once takes the main thread tens of milliseconds.

#include "runtime/MainThreadScheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

/// How many elements one turn of the main thread lets go of: a millisecond or two of the largest lists' elements.
inline constexpr std::size_t releaseSliceLength = 4096;

namespace SlicedRelease {

/// glibc sets small freed blocks aside and merges all of them at the next large allocation or free: after a few
/// hundred thousand, the one that comes after the last slice (the vector's own) takes tens of milliseconds. Asking
/// for a large block merges those that one slice freed, on that slice's turn.
inline void mergeFreedSmallBlocks()
{
#if defined(__GLIBC__)
    // Volatile: a block asked for and given back at once is otherwise no call at all.
    void* volatile block = std::malloc(4096);
    std::free(block);
#endif
}

/// Gives what the allocator keeps of freed memory back to the system, on a thread of its own: trimming a large heap
/// takes tens of milliseconds of system calls, and holds up only those who allocate from a pool while it is trimmed.
inline void returnFreeMemoryOnAThread()
{
#if defined(__GLIBC__)
    std::thread([] { malloc_trim(0); }).detach();
#endif
}

inline bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

template <typename T>
void releaseNextSlice(MainThreadScheduler& scheduler, std::shared_ptr<std::vector<T>> rest, std::size_t sliceLength)
{
    // The scheduler runs the body or, when it goes first, drops it: either way the body is the only holder of the
    // rest, so nothing outlives it. The body holds no strong reference to the scheduler, which holds the body.
    // A timer rather than a task due now: the event loop runs every task posted meanwhile before it looks for input,
    // so a chain of them would hold it as long as freeing everything at once.
    scheduler.schedule(MainThreadScheduler::Duration(1), [&scheduler, rest = std::move(rest), sliceLength]() mutable {
        for (std::size_t count = std::min(sliceLength, rest->size()); count > 0; --count)
            rest->pop_back();
        mergeFreedSmallBlocks();
        if (rest->empty())
            return;
        releaseNextSlice(scheduler, std::move(rest), sliceLength);
    });
}

} // namespace SlicedRelease

/// Lets go of the elements a slice at a time, from the last, each slice on a turn of the main thread after this one.
/// They go at once without a scheduler, off the main thread, or when there are no more than a slice of them; a
/// scheduler that is destroyed with slices pending frees the rest then.
template <typename T>
void releaseInSlices(MainThreadScheduler* scheduler, std::vector<T> elements, std::size_t sliceLength = releaseSliceLength)
{
    if (!scheduler || elements.size() <= sliceLength || !SlicedRelease::onMainThread())
        return;
    SlicedRelease::releaseNextSlice(*scheduler, std::make_shared<std::vector<T>>(std::move(elements)), sliceLength);
}

/// The elements as a vector that its holders share, released in slices (see `releaseInSlices`) when the last of them
/// lets go of it.
template <typename T>
std::shared_ptr<const std::vector<T>> makeSharedReleasedInSlices(std::vector<T> elements,
                                                                 std::shared_ptr<MainThreadScheduler> scheduler)
{
    return std::shared_ptr<std::vector<T>>(new std::vector<T>(std::move(elements)),
                                           [scheduler = std::move(scheduler)](std::vector<T>* released) {
                                               releaseInSlices(scheduler.get(), std::move(*released));
                                               delete released;
                                           });
}
