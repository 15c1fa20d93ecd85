#pragma once

// Letting go of very large collections without holding the window still: freeing a few hundred thousand small
// objects at once takes the main thread tens of milliseconds.

#include "runtime/MainThreadScheduler.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

/// How many elements one turn of the main thread lets go of: a millisecond or two of the largest lists' elements.
inline constexpr std::size_t releaseSliceLength = 4096;

namespace SlicedRelease {

inline std::atomic<int> pendingReleaseCount{0};

/// Collections with slices still to let go of.
inline int pendingReleases()
{
    return pendingReleaseCount;
}

/// The rest of a collection let go of in slices, counted as pending until it is gone.
template <typename T>
struct Rest {
    explicit Rest(std::vector<T> elements)
        : elements(std::move(elements))
    {
        ++pendingReleaseCount;
    }
    ~Rest() { --pendingReleaseCount; }
    Rest(const Rest&) = delete;
    Rest& operator=(const Rest&) = delete;

    std::vector<T> elements;
};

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

inline bool onMainThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

template <typename T>
void releaseNextSlice(MainThreadScheduler& scheduler, std::shared_ptr<Rest<T>> rest, std::size_t sliceLength)
{
    // The scheduler runs the body or, when it goes first, drops it: either way the body is the only holder of the
    // rest, so nothing outlives it. The body holds no strong reference to the scheduler, which holds the body.
    // A chain of bodies due now would hold the event loop as long as freeing everything at once.
    scheduler.schedule(MainThreadScheduler::laterTurn, [&scheduler, rest = std::move(rest), sliceLength]() mutable {
        for (std::size_t count = std::min(sliceLength, rest->elements.size()); count > 0; --count)
            rest->elements.pop_back();
        mergeFreedSmallBlocks();
        if (rest->elements.empty())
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
    SlicedRelease::releaseNextSlice(*scheduler, std::make_shared<SlicedRelease::Rest<T>>(std::move(elements)), sliceLength);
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
