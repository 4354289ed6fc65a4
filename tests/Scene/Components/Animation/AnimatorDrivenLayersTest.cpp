#include "Animation/LegRig.h"
#include "Core/Time.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Animation/IKConstraint.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include "Support/MathExpect.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Solvarin;
using Math::Matrix4x4;
using Math::Vector3;

namespace {

using Solvarin::Testing::kAnimationStep;

/// Where the renderer sits: beside the animator, or on a child of the
/// animator's entity as the model importer builds a character.
enum class Layout { OneEntity, MeshOnChild };

/// A character at (5, 0, 0) whose animator plays the leg rig's walk on its
/// renderer, as Walk and as a six times faster Sprint; one frame of
/// `kAnimationStep` runs one animator step and, with nothing left in the
/// accumulator, shows the step before it.
class AnimatorDrivenLayers : public ::testing::TestWithParam<Layout> {
protected:
    void SetUp() override
    {
        m_savedStep = Time::s_FixedDeltaTime;
        Time::s_FixedDeltaTime = kAnimationStep;
        character = scene.createEntity("Character");
        character->getTransform()->setLocalPosition({5, 0, 0});
        mesh = character;
        if (GetParam() == Layout::MeshOnChild) {
            mesh = scene.createEntity("Mesh");
            mesh->getTransform()->setParent(character->getTransform(), false);
        }
        renderer = mesh->addComponent<SkinnedMeshRenderer>();
        renderer->setSkeleton(LegRig::make());
        renderer->setAnimationClips({LegRig::walk()});
        renderer->playing = true;
        animator = character->addComponent<Animator>();
        animator->setStates({{"Walk", 0, 1.0f, true, AnimatorState::ClipState, -1},
            {"Sprint", 0, 6.0f, true, AnimatorState::ClipState, -1}});
        animator->OnCreate();
    }
    void TearDown() override { Time::s_FixedDeltaTime = m_savedStep; }

    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            animator->OnUpdate(kAnimationStep);
            renderer->OnUpdate(kAnimationStep);
        }
    }

    /// World position of a bone in the rendered pose.
    Vector3 renderedBone(int32_t bone) const
    {
        Matrix4x4 world;
        EXPECT_TRUE(renderer->getRenderedBoneWorldMatrix(bone, world));
        return world.getTranslation();
    }

    /// The character's place, and the mesh still where it was under it.
    void expectCharacterAt(const Vector3& position) const
    {
        expectNear(character->getTransform()->getPosition(), position, 1e-4f);
        if (mesh != character)
            expectNear(mesh->getTransform()->getLocalPosition(), {0, 0, 0}, 1e-6f);
    }

    Scene scene {"AnimatorLayers"};
    Entity* character = nullptr;
    Entity* mesh = nullptr;
    SkinnedMeshRenderer* renderer = nullptr;
    Animator* animator = nullptr;

private:
    float m_savedStep = 0.0f;
};

INSTANTIATE_TEST_SUITE_P(Layouts, AnimatorDrivenLayers, ::testing::Values(Layout::OneEntity, Layout::MeshOnChild),
    [](const ::testing::TestParamInfo<Layout>& info) {
        return info.param == Layout::OneEntity ? "OneEntity" : "MeshOnChild";
    });

TEST_P(AnimatorDrivenLayers, RootMotionMovesTheAnimatorsEntityByItsSwitches)
{
    ASSERT_TRUE(renderer->drivenByAnimator);
    // Off by default: the hips walk away inside the mesh, the entity stays.
    // Four steps ran; the frame shows the third (0.15 s).
    frames(4);
    expectCharacterAt({5, 0, 0});
    expectNear(renderedBone(LegRig::Hips), {5, 1.6f, 1.5f}, 1e-4f);

    // On: the first frame samples, each later one moves 0.5, hips stay pinned.
    animator->rootMotion.enabled = true;
    animator->setCurrentStateIndex(0, 0.0f, true);
    frames(4);
    expectCharacterAt({5, 0, 1.5f});
    expectNear(renderedBone(LegRig::Hips), {5, 1.6f, 1.5f}, 1e-4f);

    // A state change begins the motion anew: Sprint restarts the clip and is
    // at 0.3 s after one frame, later than Walk left it, yet nothing moves.
    animator->setCurrentStateIndex(1, 0.0f, true);
    frames(1);
    expectCharacterAt({5, 0, 1.5f});
    frames(1);
    expectCharacterAt({5, 0, 4.5f});

    // Turning about the animator's own axes: a quarter turn of the character
    // makes the clip's forward travel go along +x.
    character->getTransform()->setLocalRotation(Math::Quaternion::FromEulerAngles({0, 1.5707964f, 0}));
    animator->setCurrentStateIndex(0, 0.0f, true);
    frames(2);
    expectCharacterAt({5.5f, 0, 4.5f});
}

// A transition fades Walk over 1 s into Rest, the bind pose: step k of the fade shows the walk at 0.05 k
// weighted 1 - 0.05 (k - 1). Root motion, the constraint and the grip all act on that blend.
TEST_P(AnimatorDrivenLayers, PassesActOnTheBlendWhileTwoStatesCrossFade)
{
    animator->setStates({{"Walk", 0, 1.0f, true, AnimatorState::ClipState, -1},
        {"Rest", -1, 1.0f, true, AnimatorState::ClipState, -1}});
    AnimatorTransition fade;
    fade.from = 0;
    fade.to = 1;
    fade.duration = 1.0f;
    fade.fixedDuration = true;
    animator->transitions = {fade};
    animator->invalidateDefinition();
    const Skeleton& skeleton = *renderer->skeleton;
    const auto blendAtStep = [&](int step) {
        AnimationLocalPose walk, rest;
        SampleLocalPose(skeleton, renderer->clips[0].get(), 0.05f * float(step), true, walk);
        SampleLocalPose(skeleton, nullptr, 0.0f, true, rest);
        BlendLocalPose(walk, rest, 0.05f * float(step - 1), walk);
        return walk;
    };
    // Lets a running fade end, then starts Walk afresh so its first step takes the transition.
    const auto finishFade = [&] {
        for (int i = 0; i < 40 && animator->isCrossFading(); ++i)
            frames(1);
        ASSERT_FALSE(animator->isCrossFading()) << "the fade ends within 40 frames";
    };
    const auto startFade = [&] {
        finishFade();
        animator->setCurrentStateIndex(0, 0.0f, true);
    };
    const Vector3 modelOrigin {5, 0, 0};

    struct Case {
        const char* name;
        bool constraint;
        bool grip;
        Vector3 modelTarget;
    };
    for (const Case& c : {Case {"constraint", true, false, {0.2f, 0.6f, 1.9f}},
             Case {"grip", false, true, {0.2f, 0.5f, 1.6f}}}) {
        SCOPED_TRACE(c.name);
        IKConstraint* constraint = nullptr;
        if (c.constraint) {
            constraint = character->addComponent<IKConstraint>();
            constraint->setBones("mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot");
            constraint->target = c.modelTarget + modelOrigin;
        }
        std::shared_ptr<Animator::GripPose> grip;
        if (c.grip) {
            grip = std::make_shared<Animator::GripPose>();
            grip->skeleton = renderer->skeleton;
            grip->rootBone = LegRig::LeftUpLeg;
            grip->midBone = LegRig::LeftLeg;
            grip->endBone = LegRig::LeftFoot;
            grip->target = c.modelTarget + modelOrigin;
            grip->weight = 1.0f;
            animator->gripPose = grip;
        }
        startFade();
        // Five frames show the fourth step.
        frames(5);
        ASSERT_TRUE(animator->isCrossFading());
        AnimationLocalPose expected = blendAtStep(4);
        ApplyTwoBoneIKConstraint(
            skeleton, expected, LegRig::LeftUpLeg, LegRig::LeftLeg, LegRig::LeftFoot, c.modelTarget, {}, 1.0f);
        expectNear(renderedBone(LegRig::LeftFoot),
            LegRig::posedBonePosition(skeleton, expected, LegRig::LeftFoot) + modelOrigin, 1e-4f);
        if (constraint)
            character->removeComponent(constraint);
        animator->gripPose.reset();
    }

    // Root motion: the hips of the blend go from 0.5 at the first step to 0.85 x 2 at the fourth, where the
    // walk alone would have gone from 0.5 to 2.
    finishFade();
    animator->rootMotion.enabled = true;
    startFade();
    frames(4);
    expectCharacterAt({5, 0, 1.2f});
}

TEST_P(AnimatorDrivenLayers, RootLockPinsTheRigWithoutTheRenderersHeightKeeping)
{
    // The walk also drops the hips by 1 a second; the renderer's height
    // keeping belongs to its own playback, not to the animator's lock.
    renderer->setAnimationClips({LegRig::walk(1.0f)});
    renderer->playing = true;
    renderer->rootMotionKeepHeight = true;
    animator->rootMotion = {false, false, false};
    frames(4);
    expectCharacterAt({5, 0, 0});
    expectNear(renderedBone(LegRig::Hips), {5, 1.6f, 0}, 1e-4f);
}

TEST_P(AnimatorDrivenLayers, HierarchyConstraintBendsTheDrivenLeg)
{
    // Held at bind time so the chain solves from the resting leg.
    renderer->playing = false;
    auto* constraint = character->addComponent<IKConstraint>();
    constraint->setBones("mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot");
    const Vector3 target {5.2f, 0.6f, 0.6f};
    constraint->target = target;

    const Skeleton& skeleton = *renderer->skeleton;
    AnimationLocalPose solved;
    SampleLocalPose(skeleton, renderer->currentClip.get(), 0.0f, true, solved);
    ApplyTwoBoneIKConstraint(skeleton, solved, LegRig::LeftUpLeg, LegRig::LeftLeg, LegRig::LeftFoot,
        target - Vector3 {5, 0, 0}, {}, 1.0f);
    const Vector3 solvedFoot
        = LegRig::posedBonePosition(skeleton, solved, LegRig::LeftFoot) + Vector3 {5, 0, 0};

    frames(2);
    const Vector3 foot = renderedBone(LegRig::LeftFoot);
    expectNear(foot, solvedFoot, 1e-4f);
    EXPECT_LT((foot - target).length(), 0.07f);
    // Attachments follow the pose before IK, where the foot rests.
    expectNear(LegRig::skinnedBonePosition(skeleton, renderer->animationBoneMatrices, LegRig::LeftFoot),
        {0.2f, 0, 0}, 1e-4f);

    constraint->setEnabled(false);
    frames(2);
    expectNear(renderedBone(LegRig::LeftFoot), {5.2f, 0, 0}, 1e-4f);
}

TEST_P(AnimatorDrivenLayers, CrouchIsTheRenderersOwnLayerSoDrivenFeetStayPut)
{
    renderer->playing = false;
    renderer->crouchWeight = 1.0f;
    renderer->crouchFootLift = 0.5f;
    frames(2);
    expectNear(renderedBone(LegRig::LeftFoot), {5.2f, 0, 0}, 1e-4f);
    expectNear(renderedBone(LegRig::RightFoot), {4.8f, 0, 0}, 1e-4f);
    expectNear(renderedBone(LegRig::Hips), {5, 1.6f, 0}, 1e-4f);

    // Once no animator drives it, the renderer lifts the feet itself.
    renderer->setDrivenByAnimator(false);
    renderer->OnUpdate(kAnimationStep);
    EXPECT_GT(renderedBone(LegRig::LeftFoot).y, 0.45f);
}

TEST_P(AnimatorDrivenLayers, WithoutASkeletonNothingMovesAndTriggersWait)
{
    animator->parameters = {{"jump", AnimatorParameterType::Trigger, 0, 0, false, false}};
    animator->rootMotion.enabled = true;
    renderer->setSkeleton(nullptr);
    ASSERT_TRUE(animator->setTrigger("jump"));
    frames(3);
    expectCharacterAt({5, 0, 0});
    EXPECT_TRUE(animator->parameters[0].triggerSet);
    EXPECT_FALSE(animator->hasPose());
}

/// Foot of the left leg solved from the resting leg toward a model-space target.
Vector3 solvedLeftFoot(const Skeleton& skeleton, const Vector3& modelTarget)
{
    AnimationLocalPose pose;
    SampleLocalPose(skeleton, nullptr, 0.0f, true, pose);
    ApplyTwoBoneIKConstraint(
        skeleton, pose, LegRig::LeftUpLeg, LegRig::LeftLeg, LegRig::LeftFoot, modelTarget, {}, 1.0f);
    return LegRig::posedBonePosition(skeleton, pose, LegRig::LeftFoot);
}

TEST(AnimatorIKPasses, ConstraintThenGripAndTargetsThatAreGoingAway)
{
    const float saved = Time::s_FixedDeltaTime;
    Time::s_FixedDeltaTime = kAnimationStep;
    Scene scene {"AnimatorIK"};
    Entity* character = scene.createEntity("Character");
    Entity* body = scene.createEntity("Body");
    body->getTransform()->setParent(character->getTransform());
    auto* animator = character->addComponent<Animator>();
    auto* renderer = body->addComponent<SkinnedMeshRenderer>();
    renderer->setSkeleton(LegRig::make());
    animator->setStates({{"Idle", -1, 1.0f, true, AnimatorState::ClipState, -1}});
    animator->OnCreate();
    ASSERT_TRUE(renderer->drivenByAnimator);
    const Skeleton& skeleton = *renderer->skeleton;

    Entity* target = scene.createEntity("Foot Goal");
    target->getTransform()->setLocalPosition({0.2f, 0.6f, 0.6f});
    auto* constraint = character->addComponent<IKConstraint>();
    constraint->setBones("mixamorig:LeftUpLeg", "mixamorig:LeftLeg", "mixamorig:LeftFoot");
    constraint->targetEntityUUID = target->getUUIDString();

    // Two frames: the second shows the step the first one ran.
    const auto frame = [&] {
        for (int i = 0; i < 2; ++i) {
            animator->OnUpdate(kAnimationStep);
            renderer->OnUpdate(kAnimationStep);
        }
        Matrix4x4 world;
        EXPECT_TRUE(renderer->getRenderedBoneWorldMatrix(LegRig::LeftFoot, world));
        return world.getTranslation();
    };
    const Vector3 toConstraint = solvedLeftFoot(skeleton, {0.2f, 0.6f, 0.6f});
    expectNear(frame(), toConstraint, 1e-4f);

    // The grip pass runs after the constraint pass, so it has the last word.
    auto grip = std::make_shared<Animator::GripPose>();
    grip->skeleton = renderer->skeleton;
    grip->rootBone = LegRig::LeftUpLeg;
    grip->midBone = LegRig::LeftLeg;
    grip->endBone = LegRig::LeftFoot;
    grip->target = {0.6f, 0.5f, 0.3f};
    grip->weight = 1.0f;
    animator->gripPose = grip;
    AnimationLocalPose both;
    SampleLocalPose(skeleton, nullptr, 0.0f, true, both);
    ApplyTwoBoneIKConstraint(
        skeleton, both, LegRig::LeftUpLeg, LegRig::LeftLeg, LegRig::LeftFoot, {0.2f, 0.6f, 0.6f}, {}, 1.0f);
    ApplyTwoBoneIKConstraint(
        skeleton, both, LegRig::LeftUpLeg, LegRig::LeftLeg, LegRig::LeftFoot, {0.6f, 0.5f, 0.3f}, {}, 1.0f);
    expectNear(frame(), LegRig::posedBonePosition(skeleton, both, LegRig::LeftFoot), 1e-4f);
    // A grip made for another skeleton is ignored.
    grip->skeleton = LegRig::make();
    expectNear(frame(), toConstraint, 1e-4f);
    animator->gripPose.reset();

    // A target that is inactive, or waiting to be destroyed, leaves the chain alone.
    target->setActive(false);
    expectNear(frame(), {0.2f, 0, 0}, 1e-4f);
    target->setActive(true);
    expectNear(frame(), toConstraint, 1e-4f);
    ASSERT_TRUE(scene.requestDestroyEntity(target));
    expectNear(frame(), {0.2f, 0, 0}, 1e-4f);
    Time::s_FixedDeltaTime = saved;
}

} // namespace
