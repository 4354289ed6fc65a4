#include "Animation/LegRig.h"
#include "Animation/SkinnedAnimation.h"
#include "Core/Time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The own playback smooths the frame delta before it feeds the fixed-rate
// steps: the first delta is taken as it comes, every later one moves the
// smoothed value a fifth of the way towards the new (clamped) delta.

using namespace Solvarin;

namespace {

class StillHost final : public AnimationPoseHost {
public:
    bool getWorldMatrix(Math::Matrix4x4& out) const override
    {
        out = Math::Matrix4x4::Identity;
        return true;
    }
    void translateByRootMotion(const Math::Vector3&) override {}
    void rotateByRootMotion(const Math::Quaternion&) override {}
    void collectIKChains(const Skeleton&, std::vector<TwoBoneIKChain>&) override {}
};

class SkinnedDeltaSmoothing : public ::testing::Test {
protected:
    // A binary-exact step keeps the accumulator away from step boundaries.
    static constexpr float kStep = 1.0f / 64.0f;

    void SetUp() override
    {
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kStep;
    }
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    StillHost host;

private:
    float m_savedStep = 0.0f;
};

struct Frame {
    float delta;
    float smoothed;
    int stepsSoFar;
};

// Frame deltas: a full 0.05, then a pause (0), an overlong frame (clamped to
// 0.05) and two broken ones (NaN, negative: both count as 0).
const Frame kFrames[] = {
    {0.05f, 0.05f, 3},
    {0.0f, 0.04f, 5},
    {0.2f, 0.042f, 8},
    {std::numeric_limits<float>::quiet_NaN(), 0.0336f, 10},
    {-1.0f, 0.02688f, 12},
};

TEST_F(SkinnedDeltaSmoothing, SmoothedDeltaMovesAFifthOfTheWayEachFrame)
{
    // Without a skeleton no pose is built, but the delta is still smoothed and banked.
    SkinnedAnimation bare;
    float banked = 0.0f;
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(bare.advancePlayback(kFrames[i].delta, host));
        EXPECT_NEAR(bare.smoothedDeltaTime, kFrames[i].smoothed, 1e-6f);
        banked = std::min(banked + kFrames[i].smoothed, 5.0f * kStep);
        EXPECT_NEAR(bare.stepAccumulator, banked, 1e-6f);
    }
}

TEST_F(SkinnedDeltaSmoothing, SmoothedDeltaDecidesHowFarTheClipAdvances)
{
    SkinnedAnimation playback;
    playback.bindSkeleton(LegRig::make());
    playback.setAnimationClips({LegRig::walk()});
    playback.playing = true;
    for (size_t i = 0; i < std::size(kFrames); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(playback.advancePlayback(kFrames[i].delta, host));
        EXPECT_NEAR(playback.time, kFrames[i].stepsSoFar * kStep, 1e-5f);
        // What the steps did not use is carried to the next frame.
        EXPECT_GE(playback.stepAccumulator, 0.0f);
        EXPECT_LT(playback.stepAccumulator, kStep);
    }
}

} // namespace
