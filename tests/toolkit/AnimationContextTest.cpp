/*
 * Checks which duration is in force inside, between and after nested animation groups. Callbacks
 * run before the call that takes them returns, and a group is current only for that time. A
 * duration set on the group replaces the one a widget asks for; otherwise the widget's own value
 * comes back.
 */
#include "toolkit/AnimationContext.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(AnimationContextTest, RunWithoutAnimationRunsOnceWithZeroDuration)
{
    // Counted because expectations inside a callback that never ran would pass unnoticed.
    int runs = 0;
    EXPECT_EQ(AnimationContext::current(), nullptr);
    EXPECT_EQ(animationDuration(200ms), 200ms);
    runWithoutAnimation([&] {
        ++runs;
        ASSERT_NE(AnimationContext::current(), nullptr);
        EXPECT_EQ(AnimationContext::current()->duration(), 0ms);
        EXPECT_EQ(animationDuration(200ms), 0ms);
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(AnimationContext::current(), nullptr) << "the group ends with the call";
    EXPECT_EQ(animationDuration(200ms), 200ms);
}

TEST(AnimationContextTest, AnEnclosingGroupKeepsItsDuration)
{
    AnimationContext::runAnimationGroup([](AnimationContext& outer) {
        outer.setDuration(400ms);
        runWithoutAnimation([] { EXPECT_EQ(animationDuration(200ms), 0ms); });
        // The inner zero must not leak out: 200 ms becomes 400 ms again.
        EXPECT_EQ(AnimationContext::current(), &outer);
        EXPECT_EQ(outer.duration(), 400ms);
        EXPECT_EQ(animationDuration(200ms), 400ms);
        AnimationContext::runAnimationGroup([](AnimationContext& inner) {
            EXPECT_EQ(inner.duration(), 400ms) << "a new group starts with the duration in force";
        });
    });
    AnimationContext::runAnimationGroup([](AnimationContext& group) {
        EXPECT_EQ(group.duration(), std::nullopt);
        EXPECT_EQ(animationDuration(200ms), 200ms) << "a group without a duration leaves widgets their own";
    });
}

TEST(AnimationContextTest, TheGroupEndsEvenWhenTheChangesThrow)
{
    // The exception has to reach the caller, with the group ended on the way.
    EXPECT_THROW(runWithoutAnimation([] { throw std::runtime_error("failed"); }), std::runtime_error);
    EXPECT_EQ(AnimationContext::current(), nullptr);
}

} // namespace
