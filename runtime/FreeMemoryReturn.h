#pragma once

// Giving back what the allocator keeps of freed memory. Trimming a heap of a few hundred megabytes takes glibc a
// hundred milliseconds of system calls with each of its pools locked in turn: whoever allocates from the pool being
// trimmed waits. It is done on the thread of background releases, once the main thread has nothing else to do.

#include "runtime/MainThreadScheduler.h"

#include <functional>
#include <memory>

namespace FreeMemoryReturn {

/// Gives what the allocator keeps free back to the system on the thread of background releases, after those handed
/// over before.
void onAThread();

/// Calls `giveBack` (the trim on a thread by default) on the main thread once `ready` holds (at once when not
/// set) and the main thread is quiet: no slices still letting go of a collection, and a check of the scheduler's
/// that came on time. A condition that never holds is waited for a minute; a main thread that never goes quiet,
/// ten seconds. Without a scheduler it gives back at once.
void whenQuiet(std::weak_ptr<MainThreadScheduler> scheduler, std::function<bool()> ready = {},
               std::function<void()> giveBack = onAThread);

/// Returns waiting for a quiet main thread or trimming on their thread.
int underWay();

/// Has every thread allocate from one pool, which the trim gives back whole, while the allocator keeps adapting to
/// the large blocks it is asked for as glibc does by default; the pool comes in large pages where the system gives
/// them on request. Started without its launcher, which asks for them, the program starts itself once more with
/// `argv` to have them (never without `argv`). Called first, before any thread starts, by the program and by its
/// benchmarks, so that they measure what users run.
void setUpAllocator(char** argv);

} // namespace FreeMemoryReturn
