#include "Animation/LegRig.h"
#include "Animation/SkinnedAnimation.h"
#include "Core/Time.h"

#include "Support/MathExpect.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Solvarin;
using Math::Matrix4x4;
using Math::Vector3;

namespace {

using Solvarin::Testing::kAnimationStep;

/// Stands in for the scene: a world matrix that root motion moves, and a
/// fixed list of IK chains.
class FakeHost final : public AnimationPoseHost {
public:
    bool getWorldMatrix(Matrix4x4& out) const override
    {
        out = world;
        return true;
    }
    void translateByRootMotion(const Vector3& delta) override
    {
        world = world * Matrix4x4::Translation(delta);
        ++moves;
    }
    void rotateByRootMotion(const Math::Quaternion& delta) override
    {
        world = world * Matrix4x4::Rotation(delta);
    }
    void collectIKChains(const Skeleton&, std::vector<TwoBoneIKChain>& out) override
    {
        out.insert(out.end(), chains.begin(), chains.end());
    }

    Matrix4x4 world;
    int moves = 0;
    std::vector<TwoBoneIKChain> chains;
};

/// A playback of the leg rig and the walk clip, stepping once per frame.
class SkinnedAnimationLayers : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kAnimationStep;
        playback.bindSkeleton(LegRig::make());
    }
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    Vector3 bone(const std::vector<Matrix4x4>& skin, int32_t index) const
    {
        return LegRig::skinnedBonePosition(*playback.skeleton, skin, index);
    }

    SkinnedAnimation playback;
    FakeHost host;

private:
    float m_savedStep = 0.0f;
};

TEST_F(SkinnedAnimationLayers, RootMotionMovesTheHostAndPinsTheHips)
{
    playback.setAnimationClips({LegRig::walk()});
    playback.playing = true;
    playback.rootMotionEnabled = true;
    // The first step only samples; the next three move 0.5 each.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(playback.advancePlayback(kAnimationStep, host));
    EXPECT_EQ(host.moves, 3);
    expectNear(host.world.getTranslation(), {0, 0, 1.5f}, 1e-4f);
    expectNear(bone(playback.animationBoneMatrices, LegRig::Hips), {0, 1.6f, 0}, 1e-4f);
}

TEST_F(SkinnedAnimationLayers, HeightKeepingFollowsTheClipOrItsReferenceTime)
{
    struct Case {
        const char* name;
        bool keepHeight;
        float referenceTime;
        float hipsHeight;
    };
    // At 0.5 s the clip drops the hips from 1.6 to 1.1 while walking 5 forward.
    const Case cases[] = {
        {"pinned to bind", false, -1.0f, 1.6f},
        {"animated height", true, -1.0f, 1.1f},
        {"height at 0 s", true, 0.0f, 1.6f},
        {"height at 1 s", true, 1.0f, 0.6f},
    };
    playback.setAnimationClips({LegRig::walk(1.0f)});
    // Held at 0.5 s, pinning without moving anything.
    playback.playing = false;
    playback.rootMotionPosition = false;
    playback.time = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        playback.rootMotionKeepHeight = c.keepHeight;
        playback.rootMotionHeightReferenceTime = c.referenceTime;
        // Two steps, so both step poses are of this case.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(playback.advancePlayback(kAnimationStep, host));
        expectNear(bone(playback.boneMatrices, LegRig::Hips), {0, c.hipsHeight, 0}, 1e-4f);
    }
    EXPECT_EQ(host.moves, 0);
}

TEST_F(SkinnedAnimationLayers, HostChainsBendTheLegAfterTheStepMatrices)
{
    // A target in front of the knee, 0.85 from the resting foot.
    const Vector3 target {0.2f, 0.6f, 0.6f};
    host.chains = {{LegRig::LeftUpLeg, LegRig::LeftLeg, LegRig::LeftFoot, target, {}, 1.0f}};
    const Skeleton& skeleton = *playback.skeleton;
    AnimationLocalPose solved;
    SampleLocalPose(skeleton, nullptr, 0.0f, true, solved);
    ApplyTwoBoneIKConstraint(
        skeleton, solved, LegRig::LeftUpLeg, LegRig::LeftLeg, LegRig::LeftFoot, target, {}, 1.0f);
    const Vector3 solvedFoot = LegRig::posedBonePosition(skeleton, solved, LegRig::LeftFoot);
    EXPECT_LT((solvedFoot - target).length(), 0.07f);

    ASSERT_TRUE(playback.advancePlayback(kAnimationStep, host));
    expectNear(bone(playback.boneMatrices, LegRig::LeftFoot), solvedFoot, 1e-4f);
    expectNear(bone(playback.boneMatrices, LegRig::LeftLeg),
        LegRig::posedBonePosition(skeleton, solved, LegRig::LeftLeg), 1e-4f);
    // The step's matrices before IK keep the foot on the ground.
    expectNear(bone(playback.animationBoneMatrices, LegRig::LeftFoot), {0.2f, 0, 0}, 1e-4f);
    // The other leg has no chain.
    expectNear(bone(playback.boneMatrices, LegRig::RightFoot), {-0.2f, 0, 0}, 1e-4f);
}

TEST_F(SkinnedAnimationLayers, CrouchLiftsBothFeetOnlyWhileWeighted)
{
    struct Case {
        float weight, lift;
        /// Lowest foot height the solver must reach (any weight above the gate
        /// lifts fully).
        float atLeast;
    };
    // The host stands 3 up, so the lift is applied in world space and
    // measured back in model space.
    host.world = Matrix4x4::Translation({0, 3, 0});
    const Skeleton& skeleton = *playback.skeleton;
    for (const Case& c : {Case {0.0f, 0.5f, 0.0f}, Case {1.0f, 0.5f, 0.45f}, Case {0.5f, 0.3f, 0.26f}}) {
        SCOPED_TRACE(c.weight);
        playback.crouchWeight = c.weight;
        playback.crouchFootLift = c.lift;
        AnimationLocalPose crouched;
        SampleLocalPose(skeleton, nullptr, 0.0f, true, crouched);
        if (c.weight > 0.0f)
            for (const int32_t leg : {LegRig::LeftUpLeg, LegRig::RightUpLeg}) {
                const Vector3 foot = LegRig::posedBonePosition(skeleton, crouched, leg + 2);
                ApplyTwoBoneIKConstraint(
                    skeleton, crouched, leg, leg + 1, leg + 2, foot + Vector3 {0, c.lift, 0}, {}, 1.0f);
            }
        ASSERT_TRUE(playback.advancePlayback(kAnimationStep, host));
        for (const int32_t foot : {LegRig::LeftFoot, LegRig::RightFoot}) {
            const Vector3 position = bone(playback.boneMatrices, foot);
            expectNear(position, LegRig::posedBonePosition(skeleton, crouched, foot), 1e-4f);
            EXPECT_GE(position.y, c.atLeast - 1e-4f);
            EXPECT_LE(position.y, c.lift + 1e-4f);
            // The step pose under the layer keeps the feet down.
            EXPECT_NEAR(bone(playback.animationBoneMatrices, foot).y, 0.0f, 1e-4f);
        }
        expectNear(bone(playback.boneMatrices, LegRig::Hips), {0, 1.6f, 0}, 1e-4f);
    }
}

} // namespace
