#include "runtime/FreeMemoryReturn.h"

#include "runtime/BackgroundRelease.h"
#include "runtime/LargePages.h"
#include "runtime/SlicedRelease.h"

#include <atomic>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace FreeMemoryReturn {

namespace {

using namespace std::chrono_literals;

std::atomic<int> returnsUnderWay{0};

constexpr MainThreadScheduler::Duration checkInterval = 100ms;
// Later than this, the check waited for other work of the main thread.
constexpr MainThreadScheduler::Duration onTime = 10ms;
constexpr int lastReadyCheck = 600;
constexpr int lastQuietCheck = 100;

struct Wait {
    std::weak_ptr<MainThreadScheduler> scheduler;
    std::function<bool()> ready;
    std::function<void()> giveBack;
    int readyChecks = 0;
    int quietChecks = 0;
    // Counts the wait as under way until it gives back or its scheduler drops it.
    std::shared_ptr<void> underWay;
};

void checkLater(Wait wait)
{
    const std::shared_ptr<MainThreadScheduler> scheduler = wait.scheduler.lock();
    if (!scheduler)
        return;
    const MainThreadScheduler::Duration due = scheduler->now() + checkInterval;
    scheduler->schedule(checkInterval, [wait = std::move(wait), due]() mutable {
        const std::shared_ptr<MainThreadScheduler> scheduler = wait.scheduler.lock();
        const bool onTimeNow = scheduler && scheduler->now() - due <= onTime;
        if (wait.ready && !wait.ready() && ++wait.readyChecks < lastReadyCheck) {
            checkLater(std::move(wait));
            return;
        }
        wait.ready = {};
        const bool quiet = onTimeNow && SlicedRelease::pendingReleases() == 0;
        if (!quiet && ++wait.quietChecks < lastQuietCheck) {
            checkLater(std::move(wait));
            return;
        }
        wait.underWay.reset();
        wait.giveBack();
    });
}

} // namespace

void onAThread()
{
#if defined(__GLIBC__)
    ++returnsUnderWay;
    // After the large things handed over to be freed there: what they held is given back with the rest.
    releaseInBackground([] {
        malloc_trim(0);
        --returnsUnderWay;
    });
#endif
}

void setUpAllocator(char** argv)
{
#if defined(__GLIBC__)
    if (!LargePages::restore() && argv && LargePages::ask()) {
        execv("/proc/self/exe", argv);
        LargePages::restore();  // not started again: small pages
    }
    // A pool for each thread keeps up to 64 MB free at its end once a large block was freed there, and malloc_trim
    // gives back only the free pages inside the other threads' pools, never their end. Fixed thresholds instead
    // would map, fault in and unmap every large block anew: large files and diffs took two to three times as long.
    // Small blocks still come from each thread's own cache, without the pool's lock.
    mallopt(M_ARENA_MAX, 1);
#endif
}

void whenQuiet(std::weak_ptr<MainThreadScheduler> scheduler, std::function<bool()> ready,
               std::function<void()> giveBack)
{
    // Without a main thread to watch there is nothing to wait for.
    if (scheduler.expired()) {
        giveBack();
        return;
    }
    ++returnsUnderWay;
    std::shared_ptr<void> underWay(nullptr, [](void*) { --returnsUnderWay; });
    checkLater({std::move(scheduler), std::move(ready), std::move(giveBack), 0, 0, std::move(underWay)});
}

int underWay()
{
    return returnsUnderWay;
}

} // namespace FreeMemoryReturn
