/*
 * Runs ThirdPersonController against a small played scene with a floor, a hero with a capsule
 * motor and a camera, and checks settings, motor ownership, movement, jumping and the camera. The
 * first tests need no scene and feed setting records or pitch limits straight to a controller. The
 * others use the ThirdPersonScene fixture, whose frame() runs the controller, then physics, then
 * the input manager, in that order. Scene manager, input manager and main camera are shared by the
 * whole process, so the fixture resets input and scenes around each test. Tests that loop over
 * cases also undo what a removed controller left on the motor, the body or the camera.
 */
#include "Gameplay/Shared/CreatureRooms.h"

#include "Gameplay/Player/ThirdPersonController.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/NonFinite.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace Solvarin;
using Math::Vector3;

namespace {

using Solvarin::Testing::kFrameStep;
using Solvarin::Testing::kNaN;
// Radians per degree: settings hold pitch in degrees, the controller's orbit angles are in
// radians. 70 degrees come to about 1.2217.
constexpr float kTpTestDeg = 0.017453292f;
// The height is the hero's 0.92 plus the pivot height of 1.6, and the depth equals the camera
// distance. The offset from the pivot is therefore straight along z, which means yaw 0, pitch 0
// and distance 3.6.
constexpr Vector3 kCameraStart {0, 2.52f, 3.6f};

// A complete, valid record. Tests copy it and change the field under test, so a difference in the
// result comes from that field alone.
SVThirdPersonDriverSettings driverRecord()
{
    // Value-initialised, so a field not set below is zero rather than indeterminate.
    SVThirdPersonDriverSettings s {};
    s.voiceRulesService = "";
    s.voiceProfile = "";
    s.mouseSensitivity = 0.0025f;
    s.minPitch = -35.0f;
    s.maxPitch = 70.0f;
    s.pivotHeight = 1.6f;
    s.lookAhead = 0.15f;
    s.shoulderOffset = 0.35f;
    s.cameraDistance = 3.6f;
    s.minDistance = 1.1f;
    s.maxDistance = 6.5f;
    s.zoomSpeed = 0.45f;
    s.cameraCollisionRadius = 0.18f;
    s.positionSmoothSpeed = 10.0f;
    s.rotationSmoothSpeed = 12.0f;
    s.cameraSmoothSpeed = 14.0f;
    s.walkSpeed = 2.2f;
    s.runSpeed = 4.4f;
    s.sprintSpeed = 6.1f;
    s.meleeHitDamage = 34.0f;
    s.meleeHitRadius = 0.42f;
    s.requireLookButton = 1;
    s.enableSprint = 1;
    s.driveCharacterController = 1;
    s.lookButton = 1;
    s.meleeHitMask = -1;
    return s;
}

// A played scene: a floor (top at y = 0), "Hero" standing on it with a capsule motor (a skin above the
// floor), and a root camera level with the orbit pivot, 3.6 m behind it.
struct ThirdPersonScene : ::testing::Test {
    SceneManager& manager = SceneManager::getInstance();
    InputManager& input = InputManager::getInstance();
    Scene* scene = nullptr;
    Entity* hero = nullptr;
    Entity* cameraEntity = nullptr;
    CharacterController* motor = nullptr;

    void SetUp() override
    {
        // The input manager outlives the tests; a key still held from an earlier one would move
        // the hero here.
        input.clear();
        scene = CreatureRooms::startPlayedScene("ThirdPerson");
        // The controller moves nothing outside play mode, so without this the later tests would
        // fail for a misleading reason.
        ASSERT_TRUE(manager.isPlaying());
        CreatureRooms::addBox(*scene, "Floor", {0, -0.5f, 0}, {60, 1, 60});
        cameraEntity = scene->createEntity("Camera");
        cameraEntity->getTransform()->setLocalPosition(kCameraStart);
        // The new scene's default camera stands aside: this one is the main camera.
        Camera::s_MainCamera = cameraEntity->addComponent<Camera>();
        // 0.9 is the height at which the capsule rests on the floor; 0.92 leaves a gap of 0.02.
        hero = CreatureRooms::addCapsuleHero(*scene, {0, 0.92f, 0});
        motor = hero->getComponent<CharacterController>();
        CreatureRooms::flush(*scene);
    }
    void TearDown() override
    {
        input.clear();
        // Play mode ends before the scenes are destroyed, so the manager does not stay in play
        // with its scene gone.
        manager.exitPlayMode();
        manager.destroyAllScenes();
    }
    ThirdPersonController* addPlain()
    {
        auto* tp = hero->addComponent<ThirdPersonController>();
        // A body id of zero means the controller has not bound itself yet. The check keeps
        // OnCreate() from running twice when attaching already ran it.
        if (!tp->bodyTransform.instanceId)
            tp->OnCreate();
        return tp;
    }
    // Set keys, deltas and stick values before calling this. The controller reads them and passes
    // its wishes to the motor, physics then carries them out, and input advances last; advancing
    // it earlier would cost the controller what was set for this frame.
    void frame(ThirdPersonController* tp, float dt = kFrameStep)
    {
        tp->OnUpdate(dt);
        scene->getPhysicsWorld()->update(dt, false);
        input.update();
    }
    Vector3 heroPosition() const { return hero->getTransform()->getPosition(); }
};

// ---------------------------------------------------------------------------
// Settings and binding

TEST(ThirdPersonSettings, DriverRecordsClampAndKeepTheZoom)
{
    // Lambdas without captures convert to these plain function pointers: edit changes the record
    // before it is applied, check looks at the controller afterwards.
    struct Case {
        const char* name;
        void (*edit)(SVThirdPersonDriverSettings&);
        void (*check)(const ThirdPersonController&);
    };
    // The record's camera distance of 3.6 equals the controller's own default, so the first case
    // counts as no change and the zoom target stays at 2.0. With 5.0 the distance differs and the
    // target follows. Limits are repaired rather than refused: a minimum of 3 with a maximum of 2
    // gives a maximum of 3, and NaN distances end at the lower bound of 0.1.
    const Case cases[] = {
        {"an unchanged camera distance leaves the zoom target", [](SVThirdPersonDriverSettings&) {},
            [](const ThirdPersonController& c) { EXPECT_FLOAT_EQ(c.targetDistance, 2.0f); }},
        {"a new camera distance moves both", [](SVThirdPersonDriverSettings& s) { s.cameraDistance = 5.0f; },
            [](const ThirdPersonController& c) {
                EXPECT_FLOAT_EQ(c.cameraDistance, 5.0f);
                EXPECT_FLOAT_EQ(c.targetDistance, 5.0f);
            }},
        {"a NaN distance becomes 0.1", [](SVThirdPersonDriverSettings& s) { s.cameraDistance = kNaN; },
            [](const ThirdPersonController& c) { EXPECT_FLOAT_EQ(c.cameraDistance, 0.1f); }},
        {"max below min is raised",
            [](SVThirdPersonDriverSettings& s) { s.minDistance = 3.0f, s.maxDistance = 2.0f; },
            [](const ThirdPersonController& c) { EXPECT_FLOAT_EQ(c.maxDistance, 3.0f); }},
        {"a NaN min distance takes 0.1", [](SVThirdPersonDriverSettings& s) { s.minDistance = kNaN; },
            [](const ThirdPersonController& c) { EXPECT_FLOAT_EQ(c.minDistance, 0.1f); }},
        {"a negative mask becomes 0", [](SVThirdPersonDriverSettings& s) { s.meleeHitMask = -5; },
            [](const ThirdPersonController& c) { EXPECT_EQ(c.meleeHitMask, 0); }},
        {"-1 stays the all-layers default", [](SVThirdPersonDriverSettings& s) { s.meleeHitMask = -1; },
            [](const ThirdPersonController& c) { EXPECT_EQ(c.meleeHitMask, -1); }},
        {"a melee radius below 0.05 is raised",
            [](SVThirdPersonDriverSettings& s) { s.meleeHitRadius = 0.0f; },
            [](const ThirdPersonController& c) { EXPECT_FLOAT_EQ(c.meleeHitRadius, 0.05f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThirdPersonController tp;
        tp.targetDistance = 2.0f; // where a zoom left it
        // A new record for each case, since edit() writes into it.
        SVThirdPersonDriverSettings s = driverRecord();
        c.edit(s);
        tp.applyProjectSettings(s);
        c.check(tp);
    }
}

TEST(ThirdPersonSettings, PitchLimitsStayOrdered)
{
    struct Case {
        float minimum, maximum, wantMin, wantMax;
    };
    // NaN is replaced by the default, -35 for the minimum and 70 for the maximum, before the two
    // are compared. That is why 80 with a NaN maximum ends as 70 and 70: the maximum becomes 70
    // first, and the minimum is then lowered to it.
    const Case cases[] = {
        {-20.0f, 40.0f, -20.0f, 40.0f},
        {50.0f, 10.0f, 10.0f, 10.0f}, // a minimum above the maximum takes the maximum
        {kNaN, 30.0f, -35.0f, 30.0f},
        {80.0f, kNaN, 70.0f, 70.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << " " << c.maximum);
        ThirdPersonController tp;
        tp.setPitchLimits(c.minimum, c.maximum);
        EXPECT_FLOAT_EQ(tp.minPitch, c.wantMin);
        EXPECT_FLOAT_EQ(tp.maxPitch, c.wantMax);
    }
}

TEST(ThirdPersonSettings, ActionNames)
{
    using A = ThirdPersonController::AnimAction;
    EXPECT_STREQ(ThirdPersonController::actionName(A::Idle), "Idle");
    EXPECT_STREQ(ThirdPersonController::actionName(A::StrafeWalkRight), "StrafeWalkRight");
    EXPECT_STREQ(ThirdPersonController::actionName(A::Fall), "Fall");
    // Values beyond either end of the names give "None" instead of reading outside them.
    EXPECT_STREQ(ThirdPersonController::actionName(static_cast<A>(23)), "None");
    EXPECT_STREQ(ThirdPersonController::actionName(static_cast<A>(-1)), "None");
}

TEST_F(ThirdPersonScene, DriverClaimsTheMotorAndGivesItBackOnASwitch)
{
    const SVThirdPersonDriverSettings record = driverRecord();
    // The first argument can name a motor by its instance id; with 0 the controller looks for one
    // itself. The non-null record makes it a driver with project settings.
    auto* tp = dynamic_cast<ThirdPersonController*>(
        hero->attachComponent(std::make_unique<ThirdPersonController>(0, 77, &record, true)));
    ASSERT_NE(tp, nullptr);
    // Attaching may already have run OnCreate(); running it again would repeat the claim on the
    // motor.
    if (!tp->created)
        tp->OnCreate();
    // A claim is the controller's instance id written into the motor. The motor's own input and
    // its component are both switched off, so the hero has one mover and not two.
    ASSERT_EQ(motor->motorHolder, tp->getInstanceId());
    EXPECT_FALSE(motor->useInput);
    EXPECT_FALSE(motor->isEnabled());
    EXPECT_EQ(tp->projectMotor(), motor);

    // Switching the drive off gives the motor back, then claims it again without switching it off.
    SVThirdPersonDriverSettings off = record;
    // Only this field differs from the applied record, so the change in the motor's state comes
    // from the drive switch.
    off.driveCharacterController = 0;
    tp->applyProjectSettings(off);
    EXPECT_EQ(motor->motorHolder, tp->getInstanceId());
    EXPECT_TRUE(motor->isEnabled());
    EXPECT_FALSE(motor->useInput);

    // Disabled, the switch back gives the motor back and does not claim it again.
    tp->setEnabled(false);
    // A holder of 0 means the motor is free, and with the claim gone the motor listens to input
    // again.
    EXPECT_EQ(motor->motorHolder, 0u);
    EXPECT_TRUE(motor->useInput);
    // The settings are taken over even while the controller is disabled; the claim itself waits
    // until setEnabled(true) below.
    tp->applyProjectSettings(record);
    EXPECT_EQ(motor->motorHolder, 0u);
    EXPECT_EQ(tp->projectMotorId, 0u);
    tp->setEnabled(true);
    EXPECT_EQ(motor->motorHolder, tp->getInstanceId());
    // The drive is on again in the stored settings, so this time the claim also switches the
    // component off.
    EXPECT_FALSE(motor->isEnabled());

    // A second driver in the hierarchy finds the claimant and leaves the motor alone.
    Entity* child = scene->createEntity("Rider");
    child->getTransform()->setParent(hero->getTransform(), false);
    auto* second = dynamic_cast<ThirdPersonController*>(
        child->attachComponent(std::make_unique<ThirdPersonController>(0, 78, &record, true)));
    ASSERT_NE(second, nullptr);
    // Called directly so that the search for a motor has surely run; the empty id below is then a
    // refusal and not a search still to come.
    second->takeProjectMotor();
    EXPECT_EQ(second->projectMotorId, 0u);
    EXPECT_EQ(motor->motorHolder, tp->getInstanceId());
}

TEST_F(ThirdPersonScene, DestroyedControllersRestoreOnlyWhatTheyChanged)
{
    struct Case {
        const char* name;
        bool motorEnabledBefore;
        bool enabledAfter;
    };
    const Case cases[] = {
        {"a plain controller re-enables the motor it switched off", true, true},
        {"a motor off before the controller stays off", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state the controller finds on creation decides what it may restore later, so it has
        // to be set before addPlain().
        motor->setEnabled(c.motorEnabledBefore);
        auto* tp = addPlain();
        EXPECT_FALSE(motor->isEnabled());
        EXPECT_FALSE(motor->useInput);
        hero->removeComponent(tp);
        // The motor is re-enabled only if this controller was the one that switched it off;
        // otherwise removing it would start a motor that someone had turned off on purpose.
        EXPECT_EQ(motor->isEnabled(), c.enabledAfter);
        // The input flag is different: it stays off after a plain controller is removed, even
        // where the component is enabled again.
        EXPECT_FALSE(motor->useInput);
        motor->setEnabled(true);
    }

    // A creature controller naming another motor takes none and leaves its flags alone.
    motor->useInput = true;
    // The id is moved 1000 away from the real motor's, so it matches no motor here. The controller
    // must then go without one and not fall back to the hero's.
    auto* creature = dynamic_cast<ThirdPersonController*>(hero->attachComponent(
        std::make_unique<ThirdPersonController>(motor->getInstanceId() + 1000, 0, nullptr, true)));
    ASSERT_NE(creature, nullptr);
    creature->OnCreate();
    EXPECT_TRUE(motor->useInput);
    EXPECT_TRUE(motor->isEnabled());
    // The flags must survive a frame as well, not just creation, as the update could otherwise
    // switch the input off later.
    creature->OnUpdate(kFrameStep);
    EXPECT_TRUE(motor->useInput);
}

TEST_F(ThirdPersonScene, CameraIsFoundOwnThenBelowThenBodyThenMain)
{
    // Sets up one camera for each step of the search: below the rider, on the body's side of the
    // hierarchy, and the scene's main camera. Each removal further down then moves the result by
    // one step.
    Entity* rider = scene->createEntity("Rider");
    rider->getTransform()->setParent(hero->getTransform(), false);
    Entity* riderCamera = scene->createEntity("RiderCamera");
    riderCamera->getTransform()->setParent(rider->getTransform(), false);
    riderCamera->addComponent<Camera>();
    Entity* bodyCamera = scene->createEntity("BodyCamera");
    bodyCamera->getTransform()->setParent(hero->getTransform(), false);
    bodyCamera->addComponent<Camera>();

    auto* tp = rider->addComponent<ThirdPersonController>();
    tp->findDependencies();
    EXPECT_EQ(tp->camera(), riderCamera->getTransform());
    // The controller sits on the rider, but the motor is on its parent, so the hero is the body
    // that gets moved and turned.
    EXPECT_EQ(tp->body(), hero->getTransform());
    EXPECT_EQ(tp->motor(), motor);
    rider->addComponent<Camera>();
    tp->findDependencies();
    EXPECT_EQ(tp->camera(), rider->getTransform());

    // Removing the camera during play leaves nothing dangling; the next search goes on down the list.
    rider->removeComponent(rider->getComponent<Camera>());
    tp->findDependencies();
    EXPECT_EQ(tp->camera(), riderCamera->getTransform());
    scene->destroyEntity(riderCamera);
    // Before a new search the destroyed camera reads as null, not as a stale pointer; only
    // findDependencies() picks a replacement.
    EXPECT_EQ(tp->camera(), nullptr);
    tp->findDependencies();
    EXPECT_EQ(tp->camera(), bodyCamera->getTransform());
    scene->destroyEntity(bodyCamera); // the main camera it had become goes with it
    // The main camera is a global pointer and has to name a living camera before the last step of
    // the search can be tested.
    Camera::s_MainCamera = cameraEntity->getComponent<Camera>();
    tp->findDependencies();
    EXPECT_EQ(tp->camera(), cameraEntity->getTransform()); // the main camera
}

// ---------------------------------------------------------------------------
// Look and locomotion

TEST_F(ThirdPersonScene, OrbitStartsFromTheSceneCamera)
{
    auto* tp = addPlain();
    // The controller works its orbit out from where the camera stands: level with the pivot at
    // 0.92 + 1.6 = 2.52 and 3.6 behind it. A start from fixed values would make the view jump on
    // the first frame.
    EXPECT_NEAR(tp->orbitYaw, 0.0f, 1e-5f);
    EXPECT_NEAR(tp->orbitPitch, 0.0f, 1e-5f);
    EXPECT_NEAR(tp->cameraDistance, 3.6f, 1e-5f);
    EXPECT_NEAR(tp->targetDistance, 3.6f, 1e-5f);
}

TEST_F(ThirdPersonScene, LookButtonGateAndGamepadCurve)
{
    auto* tp = addPlain();
    // 2 radians are about 115 degrees, well above the limit of 70.
    tp->orbitPitch = 2.0f; // past the limit: the clamp runs without look input too
    // The look button is not held, so these 100 units must not reach the yaw.
    input.setMouseDelta({100, 0});
    frame(tp);
    EXPECT_NEAR(tp->orbitYaw, 0.0f, 1e-6f);
    EXPECT_NEAR(tp->orbitPitch, 70.0f * kTpTestDeg, 1e-5f);
    input.setMouseScrollDelta(2.0f);
    frame(tp);
    // Two scroll steps at a zoom speed of 0.45 take 0.9 off the target distance, leaving 2.7.
    EXPECT_NEAR(tp->targetDistance, 3.6f - 0.9f, 1e-5f); // the zoom still works

    input.setMouseButtonPressed(MouseButton::Right, true);
    input.setMouseDelta({100, 0});
    frame(tp);
    // 100 × 0.0025 gives 0.25 radians before the user's sensitivity. Mouse movement is a distance
    // already covered, so it is not multiplied by the frame time, while the stick below is a rate
    // and is.
    EXPECT_NEAR(tp->orbitYaw, 100 * 0.0025f * input.getMouseLookSensitivity(), 1e-5f);
    input.setMouseButtonPressed(MouseButton::Right, false);

    // Right stick at 0.5: (0.5 - 0.13) / 0.87 = 0.4253, to the power 1.45, at 150 degrees a second.
    const float before = tp->orbitYaw;
    input.setGamepadState(true, 0, 0, 0.5f, 0, 0, 0, 0, {});
    frame(tp, 0.1f);
    // The curve gives about 0.289, and 2.618 rad/s over 0.1 s makes that about 0.0758 radians
    // before the sensitivity. Subtracting the dead zone first lets the response start from zero at
    // its edge.
    const float expected
        = std::pow(0.37f / 0.87f, 1.45f) * input.getGamepadLookSensitivity() * 2.6179938f * 0.1f;
    EXPECT_NEAR(tp->orbitYaw - before, expected, 1e-4f);
    const float still = tp->orbitYaw;
    input.setGamepadState(true, 0, 0, 0.12f, 0, 0, 0, 0, {}); // inside the dead zone
    frame(tp, 0.1f);
    EXPECT_NEAR(tp->orbitYaw, still, 1e-6f);
}

TEST_F(ThirdPersonScene, WalksRelativeToTheCameraAndSprintsOnlyForward)
{
    struct Case {
        const char* name;
        bool forward;
        bool shift;
        bool enableSprint;
        float speed;
    };
    // With Shift held the forward speed is the run speed of 4.4, not the separate sprint speed of
    // 6.1. Shift alone is not enough: it needs forward movement and the enableSprint setting.
    const Case cases[] = {
        {"walk", true, false, true, 2.2f},
        {"sprint at run speed", true, true, true, 4.4f},
        {"sprint switched off", true, true, false, 2.2f},
        {"no sprint backward", false, true, true, 2.2f * 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* tp = addPlain();
        tp->enableSprint = c.enableSprint;
        input.setKeyPressed(c.forward ? KeyCode::W : KeyCode::S, true);
        input.setKeyPressed(KeyCode::Shift, c.shift);
        frame(tp);
        EXPECT_FLOAT_EQ(motor->moveSpeed, c.forward ? c.speed : 0.0f); // backward first turns about
        EXPECT_EQ(tp->sprinting, c.forward && c.shift && c.enableSprint);
        // Held keys, the old controller and the switched-off motor would all carry over into the
        // next case.
        input.clear();
        hero->removeComponent(tp);
        motor->setEnabled(true);
    }
}

TEST_F(ThirdPersonScene, WalkingCarriesTheBodyAlongTheOrbit)
{
    auto* tp = addPlain();
    // The hero starts slightly above the floor, so it is given time to land before its position is
    // taken as the start.
    for (int i = 0; i < 30; ++i)
        frame(tp); // settle on the floor
    const Vector3 start = heroPosition();
    input.setKeyPressed(KeyCode::W, true);
    for (int i = 0; i < 60; ++i)
        frame(tp);
    const Vector3 end = heroPosition();
    EXPECT_NEAR(end.x, start.x, 0.01f);
    // Forward is -z at yaw 0. The window lies around 2.2 m, one second of walking at full speed;
    // its wider side allows for the time spent speeding up.
    EXPECT_LT(end.z - start.z, -1.6f);
    EXPECT_GT(end.z - start.z, -2.3f);
    EXPECT_NEAR(tp->bodyYaw, 0.0f, 1e-4f);
    EXPECT_TRUE(motor->grounded);
}

TEST_F(ThirdPersonScene, BackwardTurnsAboutBeforeWalking)
{
    auto* tp = addPlain();
    tp->rotationSmoothSpeed = 2.0f; // the floor of 7.5 rad/s applies
    input.setKeyPressed(KeyCode::S, true);
    frame(tp, 0.1f);
    EXPECT_TRUE(tp->turningInPlace);
    // 7.5 rad/s over 0.1 s is 0.75. The sign is left open, because a turn of half a circle is
    // equally long either way.
    EXPECT_NEAR(std::fabs(tp->bodyYaw), 0.75f, 1e-4f);
    // While turning, the body must stay where it is: no speed and no movement override reach the
    // motor.
    EXPECT_FLOAT_EQ(motor->moveSpeed, 0.0f);
    EXPECT_FALSE(motor->moveOverrideActive);
    // The angle left before each frame: π - 0.75 k, within 0.65 at k = 4: the fifth frame walks.
    for (int i = 0; i < 3; ++i) {
        // The angle left before frames two to four is 2.39, 1.64 and 0.89, all above 0.65, so the
        // body keeps turning in place. Before the fifth it is 0.14 and walking begins.
        frame(tp, 0.1f);
        EXPECT_TRUE(tp->turningInPlace);
    }
    for (int i = 0; i < 1; ++i)
        frame(tp, 0.1f);
    EXPECT_FALSE(tp->turningInPlace);
    EXPECT_GT(motor->moveSpeed, 0.0f);
    EXPECT_TRUE(motor->moveOverrideActive);
}

TEST_F(ThirdPersonScene, AimingTurnsTheStandingBodyAboveTheThreshold)
{
    struct Case {
        float cameraYaw;
        bool turns;
    };
    // The first two values lie just either side of the threshold at which a standing body starts
    // to follow the aim.
    const Case cases[] = {{0.11f, false}, {0.13f, true}, {1.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cameraYaw);
        auto* tp = addPlain();
        tp->rotationSmoothSpeed = 1.0f; // the floor of 2.2 rad/s applies
        tp->aimToggle = true;
        // Set after addPlain(), because creating the controller takes the orbit from the scene
        // camera and would overwrite it.
        tp->orbitYaw = c.cameraYaw;
        frame(tp, 0.01f);
        EXPECT_EQ(tp->turningInPlace, c.turns);
        // 2.2 rad/s over 0.01 s is 0.022, which both turning cases reach. The min() states that a
        // turn must not go past the camera's yaw.
        EXPECT_NEAR(tp->bodyYaw, c.turns ? std::min(0.022f, c.cameraYaw) : 0.0f, 1e-5f);
        hero->removeComponent(tp);
        // The next controller reads its yaw from the body, so the rotation left by this one has to
        // go.
        hero->getTransform()->setRotation({});
        motor->setEnabled(true);
    }
}

TEST_F(ThirdPersonScene, GroundedJumpWaitsSixHundredthsOfASecond)
{
    auto* tp = addPlain();
    for (int i = 0; i < 30; ++i)
        frame(tp);
    ASSERT_TRUE(motor->grounded);
    input.setKeyPressed(KeyCode::Space, true);
    // OnUpdate() is called without frame() so that no physics step runs between the request and
    // the checks. The delay of 0.06 s starts here and is not yet shortened by this update's 0.05
    // s.
    tp->OnUpdate(0.05f);
    // Ends the press as a new event: Space is still held in the updates below but must not ask for
    // a second jump.
    input.update();
    EXPECT_TRUE(tp->jumpRequested);
    EXPECT_TRUE(tp->jumpDelayPending);
    EXPECT_FLOAT_EQ(tp->jumpAirTime, 0.45f);
    EXPECT_FLOAT_EQ(tp->jumpLiftTime, 0.32f);
    tp->driveCharacterController = false; // watch the request without the motor taking it
    tp->OnUpdate(0.05f);
    EXPECT_TRUE(tp->jumpDelayPending); // 0.01 s left
    EXPECT_FALSE(motor->jumpRequested);
    // Slightly more than the 0.01 s that is left, so the delay ends in this update and the request
    // reaches the motor.
    tp->OnUpdate(0.011f);
    EXPECT_FALSE(tp->jumpDelayPending);
    EXPECT_TRUE(motor->jumpRequested);

    // In the air the request is set at once.
    motor->jumpRequested = false;
    // Set by hand; it holds because no physics step runs before the check.
    motor->grounded = false;
    // Release, advance the input, then press: without the update in between, the manager would not
    // see a fresh press.
    input.setKeyPressed(KeyCode::Space, false);
    input.update();
    input.setKeyPressed(KeyCode::Space, true);
    tp->OnUpdate(0.05f);
    EXPECT_TRUE(motor->jumpRequested);
    EXPECT_FALSE(tp->jumpDelayPending);
}

TEST_F(ThirdPersonScene, BlockedBodySlidesAtMostTheSweptGap)
{
    // Centred at z = -1 and 0.2 thick, it blocks the hero's way forward.
    CreatureRooms::addBox(*scene, "Wall", {0, 1.5f, -1.0f}, {4, 3, 0.2f});
    CreatureRooms::flush(*scene);
    auto* tp = addPlain();
    tp->driveCharacterController = false; // the motor does not move: the stuck check carries the body
    input.setKeyPressed(KeyCode::W, true);
    // A skin above the floor, then resting on it, whose touch must not stop the slide.
    for (const float y : {0.92f, 0.9f}) {
        SCOPED_TRACE(y);
        // Puts the hero back at the start for the second height, otherwise it would already stand
        // at the wall.
        hero->getTransform()->setLocalPosition({0, y, 0});
        for (int i = 0; i < 60; ++i)
            frame(tp);
        // The wall's face is at z = -0.9; the capsule's front stops a skin width short of it.
        EXPECT_GT(heroPosition().z, -0.9f + 0.35f);
        // The other half of the check: the body must really have slid forward. Together the two
        // bounds allow -0.55 to -0.3, where -0.55 is the wall's face plus the capsule's radius of
        // 0.35.
        EXPECT_LT(heroPosition().z, -0.3f);
    }
}

TEST_F(ThirdPersonScene, NothingMovesOutsidePlayOrWithoutTime)
{
    auto* tp = addPlain();
    input.setKeyPressed(KeyCode::W, true);
    const Vector3 start = heroPosition();
    const Vector3 cameraStart = cameraEntity->getTransform()->getPosition();
    // A zero or negative step is skipped as a whole, even with a movement key held; a step of -1
    // could otherwise carry the body backward.
    tp->OnUpdate(0.0f);
    tp->OnUpdate(-1.0f);
    EXPECT_FALSE(tp->moving);
    EXPECT_FALSE(motor->moveOverrideActive);
    EXPECT_EQ(heroPosition(), start);

    // Outside play mode (an edited scene) the body and the camera stay as authored.
    manager.exitPlayMode();
    Scene edited {"Edited"};
    Entity* walker = edited.createEntity("Walker");
    auto* editedMotor = walker->addComponent<CharacterController>();
    auto* editedTp = walker->addComponent<ThirdPersonController>();
    // Run by hand because the edited scene is not being played. Creation must not touch the
    // motor's flags here, as such a change could end up in the authored scene.
    editedTp->OnCreate();
    EXPECT_TRUE(editedMotor->isEnabled()); // an edited scene keeps its motor as authored
    EXPECT_TRUE(editedMotor->useInput);
    editedTp->OnUpdate(kFrameStep);
    EXPECT_FALSE(editedMotor->moveOverrideActive);
    EXPECT_EQ(walker->getTransform()->getPosition(), Vector3 {});
    EXPECT_FALSE(editedTp->moving);
    (void)cameraStart;
}

// ---------------------------------------------------------------------------
// Camera

TEST_F(ThirdPersonScene, CameraStaysInFrontOfWallsUnlessProbingIsOff)
{
    struct Case {
        const char* name;
        float radius;
        float wantZ;
    };
    // The shoulder is at z = 0; a wall whose face is at z = 1.5 stands between it and z = 3.6.
    const Case cases[] = {
        {"1.1 radii in front of the hit", 0.18f, 1.5f - 0.18f - 1.1f * 0.18f},
        {"radius 0 passes through", 0.0f, 3.6f},
    };
    // Centred at z = 2 and 1 m deep, so its near face is at 1.5.
    CreatureRooms::addBox(*scene, "Backstop", {0, 2.5f, 2.0f}, {6, 4, 1});
    CreatureRooms::flush(*scene);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Creating a controller derives the orbit from the camera's position, which the case
        // before has moved.
        cameraEntity->getTransform()->setLocalPosition(kCameraStart);
        auto* tp = addPlain();
        tp->cameraCollisionRadius = c.radius;
        // With the flag cleared, updateCamera() puts the camera straight at its goal; smoothing
        // would leave it somewhere on the way after one frame.
        tp->cameraInitialized = false;
        tp->updateCamera(kFrameStep);
        const Vector3 camera = cameraEntity->getTransform()->getPosition();
        // For a radius of 0.18 the probe stops at 1.5 - 0.18 = 1.32, and backing off by 1.1 × 0.18
        // = 0.198 gives 1.122. A radius of 0 turns the probe off, so the full distance of 3.6
        // remains.
        EXPECT_NEAR(camera.z, c.wantZ, 0.02f);
        EXPECT_NEAR(camera.x, 0.35f, 1e-4f); // right of the pivot
        hero->removeComponent(tp);
        motor->setEnabled(true);
    }
    // A wall right at the shoulder never puts the camera behind it.
    CreatureRooms::addBox(*scene, "Close", {0, 2.5f, 0.25f}, {6, 4, 0.2f});
    CreatureRooms::flush(*scene);
    cameraEntity->getTransform()->setLocalPosition(kCameraStart);
    auto* tp = addPlain();
    tp->cameraInitialized = false;
    tp->updateCamera(kFrameStep);
    // The wall's near face is at 0.25 - 0.1 = 0.15. The sum used above would give 0.15 - 0.378 =
    // -0.228, past the shoulder, so the distance is held at zero.
    EXPECT_NEAR(cameraEntity->getTransform()->getPosition().z, 0.0f, 1e-4f);
}

TEST_F(ThirdPersonScene, AimRigAndShorterArc)
{
    auto* tp = addPlain();
    // Turns the wall probe off, which leaves the position to the aim rig's offsets alone.
    tp->cameraCollisionRadius = 0.0f;
    tp->aiming = true;
    tp->cameraInitialized = false;
    tp->updateCamera(kFrameStep);
    const Vector3 camera = cameraEntity->getTransform()->getPosition();
    // Aiming has its own offsets, 0.78 to the side and 2.15 back, in place of the shoulder's 0.35
    // and the zoom distance of 3.6.
    EXPECT_NEAR(camera.x, 0.78f, 1e-4f);
    EXPECT_NEAR(camera.y, 0.92f + 1.6f + 0.08f, 1e-4f);
    EXPECT_NEAR(camera.z, 2.15f, 1e-4f);
    // It looks at 8 m ahead of the point 0.58 m right of the pivot.
    const Vector3 look = cameraEntity->getTransform()->getRotation() * Vector3 {0, 0, -1};
    const Vector3 wanted = (Vector3 {0.58f, 2.6f, -8.0f} - camera).normalized();
    // Both vectors have unit length, so a dot product of 1 means the same direction.
    EXPECT_NEAR(look.dot(wanted), 1.0f, 1e-5f);

    // Half a turn in one frame: the smoothed rotation goes the shorter way (never through a flip of w).
    tp->aiming = false;
    const Math::Quaternion before = tp->smoothedCameraRotation;
    // Half a turn is the hardest case for blending, since the two ways round are equally long and
    // the target quaternion's sign is most likely to flip.
    tp->orbitYaw += 3.14159265f;
    tp->updateCamera(kFrameStep);
    const Math::Quaternion after = tp->smoothedCameraRotation;
    // The dot product is the cosine of half the angle turned, so above 0.9 means less than about
    // 52 degrees in this frame. A jump to the opposite sign would make it negative.
    EXPECT_GT(before.dot(after), 0.9f);
    // Blending shortens a quaternion, so the result has to be normalised again or the error would
    // grow with each frame.
    EXPECT_NEAR(after.lengthSquared(), 1.0f, 1e-4f);
}

TEST_F(ThirdPersonScene, BodyOrientationKeepsTheRestRotation)
{
    // Done before the controller exists, so that this counts as the rest rotation. The body yaw
    // runs the other way from the angle about Up: -90 degrees here is read as +90 degrees.
    hero->getTransform()->setRotation(Math::Quaternion::FromAxisAngle(Vector3::Up, -1.5707963f));
    const Math::Quaternion rest = hero->getTransform()->getRotation();
    auto* tp = addPlain();
    tp->initializeBodyOrientation();
    EXPECT_NEAR(tp->bodyYaw, 1.5707963f, 1e-5f);
    // Applying the yaw just read must give back the same rotation; otherwise the body would jump
    // as soon as the controller first turned it.
    tp->applyBodyYaw(1.5707963f);
    // The absolute value is needed because a quaternion and its negative describe the same
    // rotation.
    EXPECT_NEAR(std::fabs(hero->getTransform()->getRotation().dot(rest)), 1.0f, 1e-5f);
}

TEST_F(ThirdPersonScene, CameraAtThePivotKeepsTheConfiguredOrbit)
{
    // Exactly at the pivot, the offset has length zero and so no direction to derive yaw, pitch or
    // distance from.
    cameraEntity->getTransform()->setLocalPosition({0, 2.52f, 0});
    auto* tp = addPlain();
    EXPECT_FLOAT_EQ(tp->orbitYaw, 0.0f);
    // The configured pitch of -8 degrees in radians.
    EXPECT_FLOAT_EQ(tp->orbitPitch, -0.13962634f);
    EXPECT_FLOAT_EQ(tp->cameraDistance, 3.6f);
    // Still false, so the first camera update places the camera directly instead of gliding out of
    // the hero's body.
    EXPECT_FALSE(tp->cameraInitialized);
}

} // namespace
