#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Core/Time.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/MathExpect.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

using Solvarin::Testing::kAnimationStep;

/// A 1 s clip of 20 ticks that moves the one bone from `from` to `to`.
std::shared_ptr<AnimationClip> poseMovingClip(const Vector3& from, const Vector3& to)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->ticksPerSecond = 20.0f;
    clip->durationTicks = 20.0f;
    AnimationChannel channel;
    channel.boneName = "Hips";
    channel.positionKeys = {{0.0f, from}, {20.0f, to}};
    clip->addChannel(channel);
    return clip;
}

std::shared_ptr<AnimationClip> poseHeldClip(const Vector3& at)
{
    return poseMovingClip(at, at);
}

/// Clips 0 to 3 hold the bone at A, B, C and D.
const Vector3 kA {1, 0, 0}, kB {0, 0, 4}, kC {0, 2, 0}, kD {-2, 0, 0};

/// An animator on a rig entity driving two body parts below it, each with a
/// one-bone skeleton whose bind is the identity, so a skinning matrix's
/// translation is the bone's posed position. One update of `kAnimationStep`
/// runs one step.
class AnimatorPose : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kAnimationStep;
        Entity* rig = scene.createEntity("Rig");
        auto skeleton = std::make_shared<Skeleton>();
        skeleton->addBone("Hips", -1, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity);
        for (const char* name : {"Body", "Head"}) {
            Entity* part = scene.createEntity(name);
            part->getTransform()->setParent(rig->getTransform());
            auto* renderer = part->addComponent<SkinnedMeshRenderer>();
            renderer->setSkeleton(skeleton);
            renderer->setAnimationClips({poseHeldClip(kA), poseHeldClip(kB), poseHeldClip(kC), poseHeldClip(kD),
                poseMovingClip({0, 0, 0}, {10, 0, 0})});
            renderer->playing = true;
            renderers.push_back(renderer);
        }
        animator = rig->addComponent<Animator>();
        animator->parameters = {{"speed", AnimatorParameterType::Float}, {"lean", AnimatorParameterType::Float}};
        animator->OnCreate();
    }
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    void blendTreeState(std::vector<AnimatorBlendMotion> motions)
    {
        animator->blendTrees = {{"Move", AnimatorBlendTree::Blend1D, "speed", std::move(motions)}};
        animator->setStates({{"Move", -1, 1.0f, true, AnimatorState::BlendTreeState, 0}});
    }

    /// Two frames: the second shows the step the first one ran.
    void settle()
    {
        animator->OnUpdate(kAnimationStep);
        animator->OnUpdate(kAnimationStep);
    }

    /// The bone where every driven renderer shows it; both must agree.
    Vector3 shown() const
    {
        const Vector3 first = renderers[0]->boneMatrices.at(0).getTranslation();
        expectNear(renderers[1]->boneMatrices.at(0).getTranslation(), first, 1e-6f);
        return first;
    }

    Scene scene {"AnimatorPose"};
    std::vector<SkinnedMeshRenderer*> renderers;
    Animator* animator = nullptr;

private:
    float m_savedStep = 0.0f;
};

TEST_F(AnimatorPose, BlendTreeMixesTheTwoMotionsAroundTheParameter)
{
    struct Case {
        const char* name;
        std::vector<AnimatorBlendMotion> motions;
        float parameter;
        Vector3 expected;
    };
    const auto mix = [](const Vector3& a, const Vector3& b, float w) { return a + (b - a) * w; };
    const std::vector<Case> cases = {
        {"0.25 between 0 and 1 shows 75 % of the first", {{0, 0.0f}, {1, 1.0f}}, 0.25f, mix(kA, kB, 0.25f)},
        {"below the first threshold: the first only", {{0, 0.0f}, {1, 1.0f}}, -1.0f, kA},
        {"above the last threshold: the last only", {{0, 0.0f}, {1, 1.0f}}, 2.0f, kB},
        {"at the first threshold", {{0, 0.0f}, {1, 1.0f}}, 0.0f, kA},
        {"at the second threshold", {{0, 0.0f}, {1, 1.0f}}, 1.0f, kB},
        {"just past the first threshold", {{0, 0.0f}, {1, 1.0f}}, 0.01f, mix(kA, kB, 0.01f)},
        {"listed out of order: sorted by threshold", {{1, 1.0f}, {0, 0.0f}}, 0.25f, mix(kA, kB, 0.25f)},
        {"three motions: the pair around the parameter", {{0, 0.0f}, {1, 1.0f}, {2, 3.0f}}, 2.0f,
            mix(kB, kC, 0.5f)},
        {"one motion", {{2, 5.0f}}, -3.0f, kC},
        {"a motion without a clip mixes towards the bind pose", {{0, 0.0f}, {9, 1.0f}}, 0.5f, mix(kA, {}, 0.5f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        blendTreeState(c.motions);
        animator->setParameterFloat("speed", c.parameter);
        settle();
        expectNear(shown(), c.expected, 1e-5f);
    }

    // Equal thresholds have no order between them: one of the two shows alone, never a mix.
    for (const float parameter : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(parameter);
        blendTreeState({{0, 0.5f}, {1, 0.5f}});
        animator->setParameterFloat("speed", parameter);
        settle();
        const Vector3 at = shown();
        EXPECT_TRUE((at - kA).length() < 1e-5f || (at - kB).length() < 1e-5f) << at.x << " " << at.z;
    }
}

TEST_F(AnimatorPose, CrossFadeBlendsTwoEvaluatedBlendTrees)
{
    // Move mixes A and B by speed, Lean mixes C and D by lean; a 0.2 s fade joins them.
    animator->blendTrees = {{"Move", AnimatorBlendTree::Blend1D, "speed", {{0, 0.0f}, {1, 1.0f}}},
        {"Lean", AnimatorBlendTree::Blend1D, "lean", {{2, 0.0f}, {3, 1.0f}}}};
    animator->setStates({{"Move", -1, 1.0f, true, AnimatorState::BlendTreeState, 0},
        {"Lean", -1, 1.0f, true, AnimatorState::BlendTreeState, 1}});
    animator->transitions = {{0, 1, 0.2f, false, 0.0f, true, {}}};
    animator->setParameterFloat("speed", 0.5f);
    animator->setParameterFloat("lean", 0.25f);
    const Vector3 move = (kA + kB) * 0.5f;
    const Vector3 lean = kC + (kD - kC) * 0.25f;
    // The first step starts the fade at weight 0; each frame then shows the
    // step before its last one, a quarter further on, until Lean alone.
    const float shownWeights[] = {0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (size_t i = 0; i < std::size(shownWeights); ++i) {
        SCOPED_TRACE(i);
        animator->OnUpdate(kAnimationStep);
        expectNear(shown(), move + (lean - move) * shownWeights[i], 1e-5f);
    }
    EXPECT_EQ(animator->stateIndex, 1);
    EXPECT_FALSE(animator->isCrossFading());
}

TEST_F(AnimatorPose, FrameShowsTheLastTwoStepsBlendedByTheAccumulator)
{
    // The clip moves the bone 10 a second. Frames of 0.035 s against steps
    // of 0.05 s: the frame shows the time played less one step, blended
    // between the two last steps by accumulator / step.
    animator->setStates({{"Run", 4, 1.0f, true, AnimatorState::ClipState, -1}});
    struct Frame {
        int steps;
        float accumulator;
        float shownX;
    };
    const Frame frames[] = {
        {0, 0.035f, 0.0f}, // no step yet: one of length 0 seeds both poses
        {1, 0.02f, 0.2f},
        {2, 0.005f, 0.55f},
        {2, 0.04f, 0.9f},
        {3, 0.025f, 1.25f},
        {4, 0.01f, 1.6f},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.shownX);
        animator->OnUpdate(0.035f);
        EXPECT_NEAR(animator->getStateTime(), kAnimationStep * float(f.steps), 1e-5f);
        EXPECT_NEAR(animator->getStepAccumulator(), f.accumulator, 1e-5f);
        expectNear(shown(), {f.shownX, 0, 0}, 1e-4f);
    }
}

} // namespace
