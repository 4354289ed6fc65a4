/*
 * Tests the third-person controller's actions in a small played scene: melee swings and their hit
 * windows, reloading, turning in place, jumping and the animator's parameters. The fixture builds
 * the floor and the hero, and each test then calls useClips, which adds the controller and binds
 * it to the clips by name; tp is null until then. Some tests run frames through OnUpdate, mostly
 * with physics and input updates after it. Others call the action and melee methods directly and
 * write the elapsed time, yaw or motor state by hand to reach an exact moment.
 */
#include "Gameplay/Shared/CreatureRooms.h"

#include "Animation/AnimationClip.h"
#include "Animation/Skeleton.h"
#include "Gameplay/Damage/Health.h"
#include "Gameplay/Player/ThirdPersonController.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Animation/Animator.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Components/Meshes/SkinnedMeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

using Action = ThirdPersonController::AnimAction;
using Solvarin::Testing::kFrameStep;

std::shared_ptr<AnimationClip> actionClip(const std::string& name, float seconds)
{
    auto clip = std::make_shared<AnimationClip>();
    clip->name = name;
    clip->ticksPerSecond = 25.0f;
    clip->durationTicks = seconds * 25.0f;
    return clip;
}

// A played scene: a floor, "Hero" (capsule motor, plain controller) whose skinned mesh carries `clips`.
struct ActionScene : ::testing::Test {
    SceneManager& manager = SceneManager::getInstance();
    Scene* scene = nullptr;
    Entity* hero = nullptr;
    SkinnedMeshRenderer* mesh = nullptr;
    ThirdPersonController* tp = nullptr;

    void SetUp() override
    {
        InputManager::getInstance().clear();
        scene = CreatureRooms::startPlayedScene("Actions");
        CreatureRooms::addBox(*scene, "Floor", {0, -0.5f, 0}, {40, 1, 40});
        hero = CreatureRooms::addCapsuleHero(*scene, {0, 0.9f, 0});
        mesh = hero->addComponent<SkinnedMeshRenderer>();
        auto skeleton = std::make_shared<Skeleton>();
        skeleton->addBone("Hips", -1, Math::Matrix4x4(1.0f), Math::Matrix4x4(1.0f));
        mesh->setSkeleton(skeleton);
        CreatureRooms::flush(*scene);
    }
    void TearDown() override
    {
        InputManager::getInstance().clear();
        // The manager is shared between tests, so play mode is left and every scene destroyed
        // before the next SetUp.
        manager.exitPlayMode();
        manager.destroyAllScenes();
    }
    void useClips(std::vector<std::shared_ptr<AnimationClip>> clips)
    {
        // The clips go onto the mesh before the controller is added, because binding looks roles
        // up in the clip names.
        mesh->setAnimationClips(std::move(clips));
        tp = hero->addComponent<ThirdPersonController>();
        // OnCreate is called by hand only if the body transform is still unset, so it does not run
        // a second time.
        if (!tp->bodyTransform.instanceId)
            tp->OnCreate();
        // Binding happens here and not in the first frame, so tests can read clip indexes and
        // start actions without running a frame.
        tp->refreshAnimationTargets();
        tp->animationTargetsResolved = true;
    }
    Entity* target(const char* name, const Vector3& at)
    {
        Entity* e = CreatureRooms::addBox(*scene, name, at, {0.6f, 1.8f, 0.6f});
        // Keeps the entity after a deadly hit, so that its health can still be read.
        e->addComponent<Health>()->setDestroyOnDeath(false);
        CreatureRooms::flush(*scene);
        return e;
    }
};

TEST_F(ActionScene, MeleeActionsTakeTheirSpeedBlendAndAutomaticWindow)
{
    useClips({actionClip("Idle", 1.0f), actionClip("Standing Melee Attack Horizontal", 0.5f)});
    ASSERT_EQ(tp->meleeAttackClips, (std::vector<int32_t> {1}));
    tp->startAction(Action::Fire, 1, -1, false, true);
    EXPECT_FLOAT_EQ(tp->actionSpeed, 1.85f);
    // The duration stays the clip's own 0.5 s and is not divided by the speed of 1.85. The hit
    // window below is measured in the same clip time.
    EXPECT_FLOAT_EQ(tp->actionDuration, 0.5f);
    EXPECT_FLOAT_EQ(tp->clipSpeed, 1.85f);
    // The window spans 0.18 to 0.52 of the clip: 0.09 s to 0.26 s.
    struct Step {
        float elapsed;
        bool open;
    };
    // Both edges are tried from each side. The end belongs to the window: 0.26 s is still open and
    // 0.2611 s is closed.
    for (const Step& step : {Step {0.08f, false}, Step {0.0901f, true}, Step {0.26f, true}, Step {0.2601f + 0.001f, false}}) {
        SCOPED_TRACE(step.elapsed);
        // Writing the elapsed time replaces running frames, so each row tests one exact moment.
        tp->actionElapsed = step.elapsed;
        tp->updateMeleeHitTrace(kFrameStep);
        EXPECT_EQ(tp->meleeWindowOpen, step.open);
    }
    // The same action and clip without a restart changes nothing.
    tp->actionElapsed = 0.2f;
    tp->startAction(Action::Fire, 1, -1, false, false);
    EXPECT_FLOAT_EQ(tp->actionElapsed, 0.2f);
}

TEST_F(ActionScene, WindowEventsInAnyCaseReplaceTheAutomaticWindow)
{
    auto swing = actionClip("Standing Melee Attack Downward", 0.5f);
    AnimationEvent on;
    on.time = 0.3f;
    // This event carries its tag in eventTag and the closing one below in name, each in a
    // different mix of cases, so both fields and any case are covered.
    on.eventTag = "HitBox_On";
    swing->events.push_back(on);
    useClips({swing});
    tp->startAction(Action::Fire, 0, -1, false, true);
    EXPECT_TRUE(tp->meleeWindowByEvents);
    // The automatic window would run from 0.09 s to 0.26 s here. Staying closed at 0.15 s shows
    // that a clip with window events has switched it off.
    tp->actionElapsed = 0.15f; // inside the automatic window
    tp->updateMeleeHitTrace(kFrameStep);
    EXPECT_FALSE(tp->meleeWindowOpen);
    tp->dispatchClipEvent(on, 0);
    EXPECT_TRUE(tp->meleeWindowOpen);
    AnimationEvent off;
    off.name = "MELEE_WINDOW_CLOSE";
    tp->dispatchClipEvent(off, 0);
    EXPECT_FALSE(tp->meleeWindowOpen);
    // A payload outside the project, or with "..", plays nothing and opens nothing.
    AnimationEvent sound;
    sound.payload = "../../etc/passwd";
    tp->dispatchClipEvent(sound, 0);
    EXPECT_FALSE(tp->meleeWindowOpen);
}

TEST_F(ActionScene, MeleeHitsOncePerWindowThroughTheHealthOwnerUnlessBlocked)
{
    useClips({actionClip("Standing Melee Attack Horizontal", 0.5f)});
    tp->meleeHitDamage = 25.0f;
    // The box is 0.6 m deep and its near face lies at z = -0.9, 0.1 m from the hit point at -0.8.
    Entity* open = target("Open", {0, 0.9f, -1.2f});
    // Its near face at z = -1.3 is also 0.1 m from its hit point, so it is within reach. Only the
    // wall, which stands between it and the hero at z = -0.8, can save it.
    Entity* hidden = target("Hidden", {3, 0.9f, -1.6f});
    CreatureRooms::addBox(*scene, "Wall", {3, 1, -0.8f}, {4, 2, 0.1f});
    // A collider on a child damages its parent's health.
    Entity* owner = scene->createEntity("Owner");
    owner->getTransform()->setLocalPosition({-3, 0.9f, -1.2f});
    owner->addComponent<Health>()->setDestroyOnDeath(false);
    Entity* part = CreatureRooms::addBox(*scene, "Part", {-3, 0.9f, -1.2f}, {0.6f, 1.8f, 0.6f});
    part->getTransform()->setParent(owner->getTransform(), true);
    CreatureRooms::flush(*scene);
    // One physics update before the hits, so that the queries find the new boxes where they now
    // stand.
    scene->getPhysicsWorld()->update(kFrameStep, false);

    tp->beginMeleeHitWindow();
    // Three passes stand for three frames of one window. Each target may lose 25 only once, so 75
    // remains and not 25.
    for (int i = 0; i < 3; ++i) {
        tp->applyMeleeHitAtPoint({0, 1.3f, -0.8f});
        tp->applyMeleeHitAtPoint({3, 1.3f, -1.2f});
        tp->applyMeleeHitAtPoint({-3, 1.3f, -0.8f});
    }
    EXPECT_FLOAT_EQ(open->getComponent<Health>()->getCurrentHealth(), 75.0f);
    EXPECT_FLOAT_EQ(hidden->getComponent<Health>()->getCurrentHealth(), 100.0f);
    EXPECT_FLOAT_EQ(owner->getComponent<Health>()->getCurrentHealth(), 75.0f);
    // A new window may hit again.
    tp->beginMeleeHitWindow();
    // The new window has forgotten who was hit, so the same target drops from 75 to 50.
    tp->applyMeleeHitAtPoint({0, 1.3f, -0.8f});
    EXPECT_FLOAT_EQ(open->getComponent<Health>()->getCurrentHealth(), 50.0f);
}

TEST_F(ActionScene, ReloadsOnlyWhileAimingAndGrounded)
{
    useClips({actionClip("Idle", 1.0f), actionClip("Reload Gun", 0.8f)});
    ASSERT_EQ(tp->secondaryActionClipIndex, 1);
    InputManager& input = InputManager::getInstance();
    // Presses the key for one frame and releases it for the next, so that a second call is a fresh
    // press and not a held key.
    const auto pressReload = [&] {
        input.setKeyPressed(KeyCode::R, true);
        tp->OnUpdate(kFrameStep);
        input.update();
        input.setKeyPressed(KeyCode::R, false);
        tp->OnUpdate(kFrameStep);
        input.update();
    };
    // Lets the hero settle on the floor first. Otherwise the first refusal could come from being
    // airborne, when it should come from not aiming.
    for (int i = 0; i < 5; ++i) {
        tp->OnUpdate(kFrameStep);
        scene->getPhysicsWorld()->update(kFrameStep, false);
        input.update();
    }
    pressReload();
    EXPECT_NE(tp->currentAction, Action::Reload);
    // Set directly in place of an input press; nothing else differs from the refused attempt
    // above.
    tp->aimToggle = true;
    pressReload();
    EXPECT_EQ(tp->currentAction, Action::Reload);
    EXPECT_EQ(tp->currentActionClip, 1);
}

} // namespace

namespace {

TEST_F(ActionScene, TheLocomotionChoiceFollowsAimAndTurns)
{
    useClips({actionClip("Idle", 1.0f), actionClip("Walking", 1.0f), actionClip("Right Turn", 1.0f),
        actionClip("Right Turn 90", 1.0f)});
    // Runs n frames in a fixed order: controller, physics, then input.
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            tp->OnUpdate(kFrameStep);
            scene->getPhysicsWorld()->update(kFrameStep, false);
            InputManager::getInstance().update();
        }
    };
    frames(3);
    EXPECT_EQ(tp->currentAction, Action::Idle);
    // Aiming without an armed idle falls back to the idle clip.
    tp->aimToggle = true;
    frames(1);
    EXPECT_EQ(tp->currentAction, Action::AimIdle);
    EXPECT_EQ(tp->currentActionClip, 0);
    // Turning in place toward the camera: the plain turn up to 0.95 rad, the 90 degree clip beyond.
    struct Case {
        float angle;
        int32_t clip;
    };
    // The two angles lie on either side of 0.95 rad, so the action is the same and only the clip
    // differs.
    for (const Case& c : {Case {0.5f, 2}, Case {1.2f, 3}}) {
        SCOPED_TRACE(c.angle);
        // The angle is measured from the body's present yaw, which may have moved in the row
        // before. A positive difference is a turn to the right.
        tp->orbitYaw = tp->bodyYaw + c.angle;
        frames(1);
        EXPECT_EQ(tp->currentAction, Action::TurnRight);
        EXPECT_EQ(tp->currentActionClip, c.clip);
        // Takes the difference away and waits 30 frames, so that the next row does not start in
        // the middle of this turn.
        tp->orbitYaw = tp->bodyYaw;
        frames(30);
    }
}

} // namespace

namespace {

TEST_F(ActionScene, AFastSwingIsTracedInStepsOfHalfTheRadius)
{
    // With a clip of 10 s the window lasts from 1.8 s to 5.2 s, so 3.0 s lies well inside it.
    useClips({actionClip("Standing Melee Attack Horizontal", 10.0f)});
    tp->startAction(Action::Fire, 0, -1, false, true);
    tp->actionElapsed = 3.0f;
    tp->updateMeleeHitTrace(kFrameStep);
    ASSERT_TRUE(tp->meleeWindowOpen);
    // The weapon point moved 1 m along x since the last frame; a thin target halfway lies beyond the
    // 0.42 m radius of both ends, so only the steps between them reach it.
    const Vector3 p = tp->lastTracePoint;
    // The box is 0.1 m wide, so its faces are 0.45 m from either end of the path, just outside the
    // 0.42 m radius. Steps of half the radius, 0.21 m, bring a trace point close enough.
    Entity* thin = CreatureRooms::addBox(*scene, "Thin", p - Vector3 {0.5f, 0, 0}, {0.1f, 0.1f, 0.1f});
    thin->addComponent<Health>()->setDestroyOnDeath(false);
    CreatureRooms::flush(*scene);
    scene->getPhysicsWorld()->update(kFrameStep, false);
    // Moving the last point back by 1 m makes the next update see a fast swing without animating
    // one.
    tp->lastTracePoint = p - Vector3 {1.0f, 0, 0};
    tp->updateMeleeHitTrace(kFrameStep);
    EXPECT_LT(thin->getComponent<Health>()->getCurrentHealth(), 100.0f);
}

TEST_F(ActionScene, LeavingTheGroundWithoutFallingStartsAJump)
{
    useClips({actionClip("Idle", 1.0f), actionClip("Jump", 0.6f)});
    // Stops the controller from driving the motor, so that the grounded flag and velocity written
    // below are what it reads.
    tp->driveCharacterController = false;
    auto* motor = hero->getComponent<CharacterController>();
    // A few grounded frames first, since a jump start is a change from grounded to airborne.
    for (int i = 0; i < 3; ++i) {
        motor->grounded = true;
        motor->velocity = {};
        tp->OnUpdate(kFrameStep);
    }
    EXPECT_FLOAT_EQ(tp->jumpLiftTime, 0.0f);
    // Off a ledge at rest: not falling faster than 0.05 m/s counts as a jump start.
    motor->grounded = false;
    motor->velocity = {0, -0.04f, 0};
    tp->OnUpdate(kFrameStep);
    EXPECT_GE(tp->jumpLiftTime, 0.18f - 1e-6f);
    EXPECT_EQ(tp->currentAction, Action::Jump);
    // Falling faster is no jump start.
    motor->grounded = true;
    motor->velocity = {};
    // Gives the first jump 30 frames on the ground to end, so that its lift time cannot be
    // mistaken for a new one.
    for (int i = 0; i < 30; ++i)
        tp->OnUpdate(kFrameStep);
    motor->grounded = false;
    motor->velocity = {0, -1.0f, 0};
    tp->OnUpdate(kFrameStep);
    EXPECT_FLOAT_EQ(tp->jumpLiftTime, 0.0f);
}

} // namespace

namespace {

TEST_F(ActionScene, DirectionalAnimatorParametersKeepTheIdleStateWhileWalking)
{
    // The animator and its parameters must exist before useClips, which binds the forward
    // parameter by name.
    auto* animator = hero->addComponent<Animator>();
    AnimatorState idle;
    idle.name = "Locomotion Idle";
    idle.clipIndex = 0;
    animator->states = {idle};
    AnimatorParameter forward;
    forward.name = "MoveY";
    animator->parameters = {forward};
    useClips({actionClip("Idle", 1.0f), actionClip("Walking", 1.0f)});
    ASSERT_EQ(tp->forwardParameter, "MoveY");
    InputManager& input = InputManager::getInstance();
    input.setKeyPressed(KeyCode::W, true);
    // The 20 frames of holding W give the written value time to reach its full 1.
    for (int i = 0; i < 20; ++i) {
        tp->OnUpdate(kFrameStep);
        scene->getPhysicsWorld()->update(kFrameStep, false);
        input.update();
    }
    // The animator blends by the parameters: no walk action starts, the idle clip stays the one played.
    EXPECT_NE(tp->currentAction, Action::Walk);
    EXPECT_EQ(tp->playingClip, 0);
    const AnimatorParameter* written = nullptr;
    // Looked up by name after the frames have run, in the animator's own list, because the local
    // "forward" is only the copy it was filled from.
    for (const AnimatorParameter& p : animator->parameters)
        if (p.name == "MoveY")
            written = &p;
    ASSERT_NE(written, nullptr);
    EXPECT_FLOAT_EQ(written->floatValue, 1.0f);
}

} // namespace
