/*
 * Tests letting go of a large collection a slice at a time on a scheduler's turns, instead of all
 * at once. Most tests count the elements still alive through the use count of one shared token and
 * compare it after each turn. They cover the slices themselves, the cases released during the
 * call, a scheduler destroyed halfway, and a shared vector whose last holder goes. With glibc, the
 * state of the heap between slices is checked too.
 */
#include "runtime/SlicedRelease.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using namespace std::chrono_literals;

// Elements that are all copies of one token: the token's other holders are the elements still alive.
struct Elements {
    std::shared_ptr<int> token = std::make_shared<int>(0);

    std::vector<std::shared_ptr<int>> make(std::size_t count) const { return std::vector<std::shared_ptr<int>>(count, token); }
    // The token itself is one of the holders and is taken off, so 0 means that every element is
    // gone.
    long alive() const { return token.use_count() - 1; }
};

TEST(SlicedReleaseTest, LetsGoOfASliceATurnFromTheNextTurnOn)
{
    ManualScheduler scheduler;
    Elements elements;
    releaseInSlices(&scheduler, elements.make(10), 4);
    EXPECT_EQ(elements.alive(), 10) << "nothing during the call";
    std::vector<long> aliveAfterEachTurn;
    // Ends once nothing is scheduled, so a needless extra turn would add another 0 to the list and
    // fail the comparison.
    while (scheduler.pendingCount() > 0) {
        scheduler.advance(1ms);
        aliveAfterEachTurn.push_back(elements.alive());
    }
    // Ten elements in slices of 4 leave 10 - 4 = 6, then 2, and the last, shorter slice leaves 0.
    EXPECT_EQ(aliveAfterEachTurn, (std::vector<long> {6, 2, 0}));
}

struct AtOnceCase {
    // Becomes part of the test's name, so it may hold only letters and digits.
    const char* name;
    bool withScheduler;
    std::size_t count;
    bool onAnotherThread;
};

class SlicedReleaseAtOnceTest : public testing::TestWithParam<AtOnceCase> {};

TEST_P(SlicedReleaseAtOnceTest, LetsGoOfEverythingDuringTheCall)
{
    const AtOnceCase& given = GetParam();
    ManualScheduler scheduler;
    Elements elements;
    const auto release = [&] { releaseInSlices(given.withScheduler ? &scheduler : nullptr, elements.make(given.count), 4); };
    // Joined at once, so the release has ended before the counts are read. Ten elements exceed the
    // slice of 4, which leaves the thread as the only reason to release them all immediately.
    if (given.onAnotherThread)
        std::thread(release).join();
    else
        release();
    EXPECT_EQ(elements.alive(), 0);
    EXPECT_EQ(scheduler.pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlicedReleaseAtOnceTest,
                         testing::Values(AtOnceCase {"WithoutAScheduler", false, 10, false},
                                         AtOnceCase {"NoMoreThanASlice", true, 4, false},
                                         AtOnceCase {"OffTheMainThread", true, 10, true}),
                         [](const testing::TestParamInfo<AtOnceCase>& info) { return info.param.name; });

TEST(SlicedReleaseTest, TheEventLoopLetsGoOfEverythingAndASchedulerDestroyedMeanwhileOfTheRest)
{
    Elements elements;
    {
        EventLoopScheduler scheduler;
        releaseInSlices(&scheduler, elements.make(100), 1);
        // With slices of one, a single pass of the loop must leave some of the 100 elements for
        // the scheduler's destruction at the end of the block to let go of.
        QCoreApplication::processEvents();
        EXPECT_GT(elements.alive(), 0);
    }
    EXPECT_EQ(elements.alive(), 0) << "left pending when the scheduler went";

    EventLoopScheduler scheduler;
    releaseInSlices(&scheduler, elements.make(100), 10);
    QElapsedTimer waited;
    waited.start();
    while (elements.alive() > 0 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(elements.alive(), 0);
}

TEST(SlicedReleaseTest, ASharedVectorIsLetGoOfInSlicesOnceItsLastHolderLetsGo)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    Elements elements;
    // One element more than a slice, so that exactly two turns are needed: the first leaves 1, the
    // second 0.
    std::shared_ptr<const std::vector<std::shared_ptr<int>>> first =
        makeSharedReleasedInSlices(elements.make(releaseSliceLength + 1), scheduler);
    std::shared_ptr<const std::vector<std::shared_ptr<int>>> second = first;
    first.reset();
    second.reset();
    EXPECT_EQ(elements.alive(), long(releaseSliceLength + 1)) << "the last holder's letting go frees nothing yet";
    scheduler->advance(1ms);
    EXPECT_EQ(elements.alive(), 1);
    scheduler->advance(1ms);
    EXPECT_EQ(elements.alive(), 0);
}

#if defined(__GLIBC__)
// Each slice's small blocks are merged on its own turn: they do not pile up for the turn after the last slice.
TEST(SlicedReleaseTest, TheSmallBlocksOfEachSliceAreMergedOnItsTurn)
{
    ManualScheduler scheduler;
    // Each element has a heap block of its own, unlike the shared token above, since this test is
    // about the freed blocks.
    std::vector<std::unique_ptr<std::array<char, 40>>> elements;
    for (int element = 0; element < 20'000; ++element)
        elements.push_back(std::make_unique<std::array<char, 40>>());
    releaseInSlices(&scheduler, std::move(elements), 2'000);
    for (int turn = 0; turn < 5; ++turn)
        scheduler.advance(1ms);
    // Five turns have freed 10,000 blocks. smblks counts those glibc set aside in its fast bins
    // without merging, so fewer than one slice's worth shows that they did not pile up.
    EXPECT_LT(mallinfo2().smblks, 2'000u) << "small blocks set aside, not merged";
    while (scheduler.pendingCount() > 0)
        scheduler.advance(1ms);
}
#endif

} // namespace
