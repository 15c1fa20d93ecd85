#include "runtime/BackgroundRelease.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

/// Where and in what order the holders handed over were let go of.
struct Releases {
    std::mutex lock;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
};

struct Holder {
    Holder(Releases& releases, int number)
        : releases(releases)
        , number(number)
    {
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    ~Holder()
    {
        const std::lock_guard held(releases.lock);
        releases.order.push_back(number);
        releases.threads.push_back(std::this_thread::get_id());
    }
    Releases& releases;
    int number;
};

TEST(BackgroundReleaseTest, WhatTheMainThreadHandsOverGoesOnAnotherThreadInOrder)
{
    Releases releases;
    for (int number = 1; number <= 3; ++number)
        releaseInBackground([holder = std::make_shared<Holder>(releases, number)] {});
    waitForBackgroundReleases();
    const std::lock_guard held(releases.lock);
    EXPECT_EQ(releases.order, (std::vector<int> {1, 2, 3}));
    ASSERT_EQ(releases.threads.size(), 3u);
    for (const std::thread::id thread : releases.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST(BackgroundReleaseTest, AnotherThreadLetsGoAtOnceItself)
{
    Releases releases;
    std::thread([&] {
        releaseInBackground([holder = std::make_shared<Holder>(releases, 1)] {});
        const std::lock_guard held(releases.lock);
        EXPECT_EQ(releases.threads, (std::vector<std::thread::id> {std::this_thread::get_id()})) << "during the call";
    }).join();
}

// The program's end waits for a write that is still running, but not for ever.
TEST(BackgroundReleaseTest, AWaitForPendingWritesEndsWhenTheyRanOrAtItsLimit)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> written = false;
    writeInBackground([opened, &written] {
        opened.wait();
        written = true;
    });
    EXPECT_FALSE(waitForBackgroundWrites(std::chrono::milliseconds(200)));
    EXPECT_FALSE(written);

    gate.set_value();
    EXPECT_TRUE(waitForBackgroundWrites(std::chrono::seconds(60)));
    EXPECT_TRUE(written);
    // Nothing pending: at once.
    EXPECT_TRUE(waitForBackgroundWrites(std::chrono::milliseconds(0)));
}

// A child forked while writes are pending (a test's child that dies in the middle of a write) has none of the
// parent's threads: what it hands over runs there all the same, and the parent's pending writes are not its own.
TEST(BackgroundReleaseTest, AForkedChildRunsItsOwnWritesWhileTheParentsArePending)
{
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    writeInBackground([opened] { opened.wait(); });
    writeInBackground([] {});

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> written = false;
        writeInBackground([&written] { written = true; });
        const bool ended = waitForBackgroundWrites(std::chrono::seconds(20));
        _exit(ended && written ? 0 : 1);
    }
    int status = -1;
    for (int tick = 0; tick < 600 && waitpid(child, &status, WNOHANG) != child; ++tick)
        usleep(50000);
    if (!WIFEXITED(status)) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    gate.set_value();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's write did not run";
    EXPECT_TRUE(waitForBackgroundWrites(std::chrono::seconds(60)));
}

} // namespace
