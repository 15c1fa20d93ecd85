#include "runtime/FreeMemoryReturn.h"
#include "runtime/SlicedRelease.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct FreeMemoryReturnTest : testing::Test {
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    int givenBack = 0;

    void returnWhenQuiet(std::function<bool()> ready = {})
    {
        FreeMemoryReturn::whenQuiet(scheduler, std::move(ready), [this] { ++givenBack; });
    }
};

TEST_F(FreeMemoryReturnTest, GivesBackOnceOnTheFirstCheckAfterTheConditionHolds)
{
    bool gone = false;
    returnWhenQuiet([&gone] { return gone; });
    EXPECT_EQ(FreeMemoryReturn::underWay(), 1);
    scheduler->advance(5s);
    EXPECT_EQ(givenBack, 0);

    gone = true;
    scheduler->advance(100ms);
    EXPECT_EQ(givenBack, 1);
    EXPECT_EQ(FreeMemoryReturn::underWay(), 0);
    scheduler->advance(5s);
    EXPECT_EQ(givenBack, 1);
}

// A trim holds up the main thread whenever it allocates meanwhile: not while slices of a collection are still let go
// of, nor when the check itself waited for other work.
TEST_F(FreeMemoryReturnTest, WaitsWhileSlicesArePendingAndWhileTheMainThreadIsBusy)
{
    {
        ManualScheduler sliceTurns;
        releaseInSlices(&sliceTurns, std::vector<int>(100), 10);
        ASSERT_EQ(SlicedRelease::pendingReleases(), 1);
        returnWhenQuiet();
        scheduler->advance(1s);
        EXPECT_EQ(givenBack, 0);
        sliceTurns.advance(1s);
        EXPECT_EQ(SlicedRelease::pendingReleases(), 0);
    }

    scheduler->stall(300ms);
    EXPECT_EQ(givenBack, 0) << "a late check is no quiet moment";
    scheduler->advance(100ms);
    EXPECT_EQ(givenBack, 1);
}

TEST_F(FreeMemoryReturnTest, ANeverQuietMainThreadAndANeverHoldingConditionAreWaitedForOnlySoLong)
{
    ManualScheduler sliceTurns;
    releaseInSlices(&sliceTurns, std::vector<int>(100), 10);
    returnWhenQuiet([] { return false; });
    scheduler->advance(59s);
    EXPECT_EQ(givenBack, 0);
    scheduler->advance(11s);
    EXPECT_EQ(givenBack, 1);
}

TEST_F(FreeMemoryReturnTest, WithoutASchedulerItGivesBackAtOnce)
{
    FreeMemoryReturn::whenQuiet({}, {}, [this] { ++givenBack; });
    EXPECT_EQ(givenBack, 1);
    EXPECT_EQ(FreeMemoryReturn::underWay(), 0);
}

TEST_F(FreeMemoryReturnTest, AWaitDroppedWithItsSchedulerIsNoLongerUnderWay)
{
    returnWhenQuiet([] { return false; });
    EXPECT_EQ(FreeMemoryReturn::underWay(), 1);
    scheduler.reset();
    EXPECT_EQ(FreeMemoryReturn::underWay(), 0);
    EXPECT_EQ(givenBack, 0);
}

// What another thread freed leaves with the trim, also once a large block freed had glibc keep megabytes free at the
// end of a pool (which a pool of the thread's own would keep from the trim). In a process of its own, set up before
// any thread starts, as the program is.
TEST(FreeMemoryReturnPools, WhatAnotherThreadFreedLeavesWithTheTrim)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            FreeMemoryReturn::setUpAllocator(nullptr);
            const std::size_t before = mallinfo2().arena;
            std::thread([] {
                // Through volatile pointers, which the compiler may not drop with the calls.
                void* volatile larger = std::malloc(16 << 20);
                std::free(larger);
                void* volatile blocks[32];
                for (void* volatile& block : blocks)
                    block = std::malloc(256 << 10);
                for (void* volatile& block : blocks)
                    std::free(block);
            }).join();
            malloc_trim(0);
            const std::size_t after = mallinfo2().arena;
            std::exit(after < before + (1 << 20) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
