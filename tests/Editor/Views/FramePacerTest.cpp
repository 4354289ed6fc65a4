/*
 * Checks how FramePacer decides which display callbacks become frames and what time delta each
 * frame gets, using made-up times and no real clock. A frame takes two calls: step returns a delta
 * when one is due, and frameAccepted then records its time. A test leaves out the second call to
 * play an engine that refused the frame.
 */
#include "Views/FramePacer.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(FramePacerTest, AtSixtyWithCallbacksAtOneHundredTwentyEverySecondCallbackIsAFrame)
{
    FramePacer pacer;
    const double period = 1.0 / 120.0;
    int frames = 0;
    std::vector<int> frameCallbacks;
    for (int i = 0; i < 12; ++i) {
        const double now = 100.0 + i * period;
        // At 120 callbacks per second and a target of 60, every other callback returns nothing.
        // The first frame has no predecessor, yet its delta is still 1/60 s.
        if (auto delta = pacer.step(now, period, 60.0)) {
            ++frames;
            frameCallbacks.push_back(i);
            pacer.frameAccepted(now);
            EXPECT_NEAR(*delta, 1.0 / 60.0, 1e-9);
        }
    }
    EXPECT_EQ(frames, 6);
    EXPECT_EQ(frameCallbacks, (std::vector<int> {0, 2, 4, 6, 8, 10}));
}

TEST(FramePacerTest, AStallIsClampedAndReplacesTheSmoothedDelta)
{
    FramePacer pacer;
    double now = 10.0;
    for (int i = 0; i < 5; ++i, now += 1.0 / 60.0) {
        ASSERT_TRUE(pacer.step(now, 1.0 / 60.0, 60.0));
        pacer.frameAccepted(now);
    }
    // The loop left now one period past the last accepted frame. Taking that period off makes the
    // gap exactly 0.2 s.
    now += 0.2 - 1.0 / 60.0;
    const auto delta = pacer.step(now, 1.0 / 60.0, 60.0);
    ASSERT_TRUE(delta);
    EXPECT_DOUBLE_EQ(*delta, FramePacer::kMaxDelta);
    // Blending would have left the smoothed value below 0.05, somewhere between 1/60 and the
    // clamped delta.
    EXPECT_DOUBLE_EQ(pacer.smoothedDeltaTime(), 0.05);
}

TEST(FramePacerTest, ARefusedFrameKeepsTheLastTimeSoTheNextSpansBoth)
{
    FramePacer pacer;
    ASSERT_TRUE(pacer.step(1.0, 1.0 / 60.0, 60.0));
    pacer.frameAccepted(1.0);
    ASSERT_TRUE(pacer.step(1.0 + 1.0 / 60.0, 1.0 / 60.0, 60.0)); // refused by the engine: no frameAccepted
    // step alone does not move the last time; only frameAccepted does.
    EXPECT_DOUBLE_EQ(pacer.lastTime(), 1.0);
    // The next delta measures 2/60 s, under the spike threshold, and is blended in.
    const auto delta = pacer.step(1.0 + 2.0 / 60.0, 1.0 / 60.0, 60.0);
    ASSERT_TRUE(delta);
    EXPECT_NEAR(*delta, 1.0 / 60.0 + (2.0 / 60.0 - 1.0 / 60.0) * FramePacer::kSmoothing, 1e-9);
}

TEST(FramePacerTest, WithoutARateNothingIsPacedAndDeltasStayInBounds)
{
    FramePacer pacer;
    EXPECT_NEAR(*pacer.step(5.0, 0.0, std::nullopt), 1.0 / 60.0, 1e-12);
    pacer.frameAccepted(5.0);
    // Back-to-back callbacks are all frames; the delta is at least 1/240 s.
    const auto delta = pacer.step(5.0001, 0.0, std::nullopt);
    ASSERT_TRUE(delta);
    EXPECT_GE(*delta, FramePacer::kMinDelta * 0.99);
    // A zero rate: no pacing, first delta clamped to the maximum.
    FramePacer zero;
    // A rate of 0 differs from no rate: without one, the first delta above was 1/60 s.
    EXPECT_DOUBLE_EQ(*zero.step(1.0, 0.0, 0.0), FramePacer::kMaxDelta);
}
