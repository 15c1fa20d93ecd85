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

// A block of megabytes is mapped on its own, also after a larger one was freed (glibc would then take it from a pool
// and raise the size of the free end it keeps in each pool to twice that): freed, it leaves at once.
TEST(FreeMemoryReturnPools, LargeBlocksAreMappedOnTheirOwnAfterALargerOneWasFreed)
{
    FreeMemoryReturn::trimEveryPoolAsItFrees();
    std::thread([] {
        // Through a volatile pointer, which the compiler may not drop with the calls.
        void* volatile larger = std::malloc(8 << 20);
        std::free(larger);
        const std::size_t mappedBefore = mallinfo2().hblks;
        void* volatile block = std::malloc(2 << 20);
        EXPECT_EQ(mallinfo2().hblks, mappedBefore + 1);
        std::free(block);
        EXPECT_EQ(mallinfo2().hblks, mappedBefore);
    }).join();
}

} // namespace
