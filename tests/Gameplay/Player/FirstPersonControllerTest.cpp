/*
 * Drives FirstPersonController one frame at a time with simulated input and compares look,
 * movement, camera and equipment state with expected numbers. Most tests use the Player fixture:
 * start() brings the controller through its first play frame, and frame() then advances
 * controller, physics and input in that order. Tests that follow the controller's outward calls
 * put lambdas into the slots of the fixture's policy and install it with usePolicy(), so that a
 * call can be recorded, answered, refused or made to throw. Slots that capture a test's locals
 * have to be emptied before the test body returns, because TearDown and the destruction of the
 * scene come later. Input and view mode are process-wide, so the fixture resets them around each
 * of its tests.
 */
#include "Gameplay/Shared/CreatureRooms.h"

#include "Gameplay/Player/FirstPersonController.h"
#include "Gameplay/Player/FirstPersonViewBinding.h"
#include "Gameplay/Damage/Health.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Physics/CharacterController.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Support/NonFinite.h"
#include "Support/ScopedPolicyResolver.h"

#include <stdexcept>
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

using Solvarin::Testing::kFrameStep;
// Radians in one degree: the controller's angles are in radians while pitch limits and fields of
// view are set in degrees, so 40 degrees is compared as about 0.698.
constexpr float kDeg = 0.017453292f;
using Solvarin::Testing::kNaN;

using CreatureRooms::addBox;

// A player on a floor (top at y = 0): capsule on "Player", camera on its child.
struct Player : ::testing::Test {
    // The start-up policy lookup comes back when the test ends.
    Testing::ScopedPolicyResolver resolver {nullptr};
    // Outlives the scene: the controller keeps the policy it found.
    FirstPersonController::EquipmentPolicy policy;
    // The members below are initialised from the scene in order of declaration, so it has to stay
    // above them.
    Scene scene {"Player"};
    PhysicsWorld& world = *scene.getPhysicsWorld();
    Entity* floor = addBox(scene, "Floor", {0, -0.5f, 0}, {40, 1, 40});
    Entity* player = scene.createEntity("Player");
    Entity* cameraEntity = scene.createEntity("Camera");
    CharacterController* body = nullptr;
    FirstPersonController* fp = nullptr;
    InputManager& input = InputManager::getInstance();

    void SetUp() override
    {
        input.clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
        player->getTransform()->setLocalPosition({0, 1.02f, 0});
        body = player->addComponent<CharacterController>();
        body->radius = 0.4f;
        cameraEntity->getTransform()->setParent(player->getTransform(), false);
        cameraEntity->addComponent<Camera>();
        fp = player->addComponent<FirstPersonController>();
    }
    void TearDown() override
    {
        input.clear();
        SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
    }
    // Leaves a controller whose first play frame is already behind it. A policy installed before
    // this call sees that frame too, so a test that compares a call list either installs the
    // policy afterwards or clears the list.
    void start()
    {
        world.update(kFrameStep, false);
        fp->OnCreate(); // not playing: the play steps wait for the first frame
        frame();
    }
    // The controller goes first, so the movement it asks for reaches the physics step of the same
    // frame. The input update closes the frame: held keys stay down until a test changes them, but
    // a mouse delta counts for one frame and has to be set again before the next.
    void frame(float dt = kFrameStep)
    {
        fp->OnUpdate(dt);
        world.update(dt, false);
        input.update();
    }
    // The fixture's policy for every service name, not owned by the controllers.
    FirstPersonController::PolicyResolver borrowPolicy()
    {
        // The aliasing constructor with an empty owner gives a pointer to the fixture's policy
        // that counts and deletes nothing. The controller thus reads the same object the test
        // writes to, and a slot assigned later takes effect without a new lookup.
        return [this](const std::string&, Entity&) {
            return std::shared_ptr<const FirstPersonController::EquipmentPolicy>(std::shared_ptr<void>(), &policy);
        };
    }
    // Both halves are needed: the resolver supplies the policy, and the non-empty name makes the
    // controller ask for it.
    void usePolicy()
    {
        FirstPersonController::setEquipmentPolicyResolver(borrowPolicy());
        fp->setEquipmentSelectionService("Test.Policy");
    }
};

TEST_F(Player, LookGatingByButtonAndGamepad)
{
    struct Case {
        bool requireButton, buttonHeld, gamepad, turns;
    };
    // With the button required, either the held right button or an active gamepad opens the look;
    // with it not required, neither is needed.
    for (const Case c : {Case {true, false, false, false}, Case {true, true, false, true},
             Case {true, false, true, true}, Case {false, false, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.requireButton << c.buttonHeld << c.gamepad);
        fp->requireLookButton = c.requireButton;
        start();
        fp->setLook(0, 0, 0);
        // A leftover velocity is planted so that a closed gate has something to clear. If it
        // survived, the smoothed look would drift on after the button is let go.
        fp->lookVelocityYaw = 3.0f;
        input.setMouseButtonPressed(MouseButton::Right, c.buttonHeld);
        // The sticks stay at zero, so in the third case the turn comes from the mouse delta: an
        // active pad opens the gate for the mouse as well.
        input.setGamepadState(c.gamepad, 0, 0, 0, 0, 0, 0, 0, GamepadGlyphStyle::Xbox);
        input.setMouseDelta({20, 0});
        frame();
        EXPECT_EQ(fp->getYaw() != 0.0f, c.turns);
        if (!c.turns) {
            EXPECT_EQ(fp->lookVelocityYaw, 0.0f);
            EXPECT_EQ(fp->lookVelocityPitch, 0.0f);
        }
    }
}

TEST_F(Player, LookRateCappedOnlyWhileSmoothing)
{
    fp->requireLookButton = false;
    start();
    // 0.002 x 400 px in one 60 Hz frame asks for 48 rad/s.
    for (const float inertia : {0.045f, 0.0f}) {
        SCOPED_TRACE(inertia);
        fp->lookInertia = inertia;
        fp->setLook(0, 0, 0);
        fp->lookVelocityYaw = 0.0f;
        input.setMouseDelta({400, 0});
        frame();
        if (inertia > 0.0f) {
            // The 48 rad/s asked for is first cut to 8 pi, about 25.13, and then approached
            // exponentially. With an inertia of 0.045 s one frame covers 1 - exp(-0.370), about
            // 0.31 of the way, so the velocity reads about 7.78 rad/s.
            const float k = 1.0f - std::exp(-kFrameStep / inertia);
            EXPECT_NEAR(fp->lookVelocityYaw, 25.132742f * k, 1e-4f);
            EXPECT_NEAR(fp->getYawRate(), fp->lookVelocityYaw, 1e-6f);
        } else {
            // With no smoothing the whole 0.8 rad lands in one frame and the cap does not apply.
            // Moving the mouse right lowers the yaw while the rate is reported as positive, and no
            // velocity is left over for the next frame.
            EXPECT_NEAR(fp->getYaw(), -0.8f, 1e-5f);
            EXPECT_EQ(fp->lookVelocityYaw, 0.0f);
            EXPECT_NEAR(fp->getYawRate(), 48.0f, 1e-2f);
        }
    }
}

TEST_F(Player, PitchStopsAtItsLimits)
{
    fp->requireLookButton = false;
    fp->lookInertia = 0.0f;
    fp->minPitch = -30.0f;
    fp->maxPitch = 40.0f;
    start();
    // At 0.002 rad per pixel, 5000 pixels ask for 10 rad, far past either limit. Mouse up is a
    // negative delta and raises the pitch, so the first pass ends at the maximum and the second
    // falls from there to the minimum.
    for (const float dy : {-5000.0f, 5000.0f}) {
        input.setMouseDelta({0, dy});
        frame();
        EXPECT_NEAR(fp->getPitch(), dy < 0 ? 40.0f * kDeg : -30.0f * kDeg, 1e-6f);
    }
}

TEST(FirstPersonLook, StickDeadZoneAndCurve)
{
    // The part of the deflection beyond the dead zone is stretched back to 0..1 and then curved:
    // 0.5 becomes 0.37 / 0.87, about 0.425, and after the power of 1.45 about 0.289. Without the
    // stretch the response would jump at the edge of the dead zone.
    const float just = std::pow((0.5f - 0.13f) / 0.87f, 1.45f);
    struct Case {
        Math::Vector2 stick, expected;
    };
    // The dead zone is measured on the length of the stick vector: (0.09, 0.09) has length 0.127
    // and reads zero. A deflection of exactly 0.13 still counts as inside, a length past 1 is cut
    // to 1, and the vertical axis changes sign.
    for (const Case c : {Case {{0.13f, 0}, {0, 0}}, Case {{0.09f, 0.09f}, {0, 0}},
             Case {{0.5f, 0}, {just, 0}}, Case {{0, 0.5f}, {0, -just}}, Case {{-1, 0}, {-1, 0}},
             Case {{2, 0}, {1, 0}}}) {
        SCOPED_TRACE(testing::Message() << c.stick.x << "," << c.stick.y);
        const Math::Vector2 out = FirstPersonController::shapeLookStick(c.stick);
        EXPECT_NEAR(out.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(out.y, c.expected.y, 1e-6f);
    }
    // Just past the dead zone the stick answers.
    EXPECT_GT(FirstPersonController::shapeLookStick({0.1301f, 0}).x, 0.0f);
}

TEST_F(Player, GamepadStickInsideTheDeadZoneDoesNotLook)
{
    fp->lookInertia = 0.0f;
    start();
    // The stick sits exactly on the edge of the dead zone, with smoothing off, so that even a tiny
    // response would show in the yaw at once.
    input.setGamepadState(true, 0, 0, 0.13f, 0, 0, 0, 0, GamepadGlyphStyle::Xbox);
    frame();
    EXPECT_EQ(fp->getYaw(), 0.0f);
    input.setGamepadState(true, 0, 0, 1.0f, 0, 0, 0, 0, GamepadGlyphStyle::Xbox);
    frame();
    // Full deflection turns at 3 pi / 4 rad/s, or 135 degrees per second, which is about 0.039 rad
    // in a frame. Stick right lowers the yaw, like the mouse.
    EXPECT_NEAR(fp->getYaw(), -2.3561945f * kFrameStep, 1e-6f);
}

TEST_F(Player, BodyYawKeepsTheLookWithinTheAllowedAngle)
{
    fp->lookInertia = 0.0f;
    start();
    struct Case {
        float pitchDeg, allowedDeg;
    };
    // 85 degrees above -35, 35 at -55 and below, smooth between.
    for (const Case c : {Case {0, 85}, Case {-35, 85}, Case {-45, 60}, Case {-55, 35}, Case {-80, 35}}) {
        SCOPED_TRACE(c.pitchDeg);
        // Wide enough that the -80 degree case is not stopped by the pitch limit before the yaw
        // limit can be measured.
        fp->minPitch = -89.0f;
        // The look starts 2.5 rad, about 143 degrees, away from a body at yaw 0, which is past
        // every allowance in the table. At -45 degrees, halfway between -35 and -55, the allowance
        // is halfway between 85 and 35: 60 degrees, or 1.047 rad.
        fp->setLook(2.5f, c.pitchDeg * kDeg, 0.0f);
        fp->lookVelocityYaw = 1.0f;
        frame();
        EXPECT_NEAR(fp->getYaw(), c.allowedDeg * kDeg, 1e-4f);
        EXPECT_EQ(fp->getBodyYaw(), 0.0f);
        // Reaching the limit also ends the motion, otherwise the velocity would keep pressing
        // against it.
        EXPECT_EQ(fp->lookVelocityYaw, 0.0f);
    }
    // Walking turns the body toward the look by at most 2 pi dt.
    fp->setLook(1.0f, 0.0f, 0.0f);
    // The look is 1 rad, about 57 degrees, from the body and so within the allowance of 85. What
    // turns the body here is the walking, not the limit.
    input.setKeyPressed(KeyCode::W, true);
    frame();
    // One frame allows about 0.105 rad of the 1 rad to be made up.
    EXPECT_NEAR(fp->getBodyYaw(), 2.0f * 3.14159265f * kFrameStep, 1e-5f);
}

// Here the camera shares the player's own transform, so body and look cannot part: the body takes
// the whole yaw in one frame. The 2.8 rad, about 160 degrees, is neither held at the 85 degree
// allowance nor spread over frames. The fixture is not used because it puts the camera on a child.
TEST(FirstPersonCamera, CameraOnTheBodyItselfFollowsTheYaw)
{
    Scene scene {"Own camera"};
    Entity* e = scene.createEntity("Player");
    e->addComponent<Camera>();
    auto* fp = e->addComponent<FirstPersonController>();
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Game);
    InputManager::getInstance().clear();
    fp->OnCreate();
    // The first update takes the controller into play, so the look set afterwards is not
    // overwritten by that start.
    fp->OnUpdate(kFrameStep);
    fp->lookInertia = 0.0f;
    fp->setLook(2.8f, -0.7f, 0.0f);
    fp->OnUpdate(kFrameStep);
    EXPECT_EQ(fp->getBodyYaw(), fp->getYaw());
    EXPECT_FLOAT_EQ(fp->getYaw(), 2.8f);
    const Math::Vector3 f = e->getTransform()->getRotation() * Math::Vector3 {0, 0, -1};
    EXPECT_NEAR(f.y, 0.0f, 1e-6f); // pitch tilts nothing
    SceneManager::getInstance().setViewMode(SceneManager::ViewMode::Scene);
}

TEST(FirstPersonShake, HashNoiseAndSampleAtFixedInputs)
{
    struct Hash {
        uint32_t n, seed;
        float expected;
    };
    // Fixed results pin the arithmetic of the hash, which works on unsigned numbers. The inputs
    // reach from 0 to the highest uint32_t, where a change to signed or wider arithmetic would be
    // most likely to show.
    for (const Hash h : {Hash {0, 0, -1.0f}, Hash {1, 0x373, -0.4555581f}, Hash {123456, 719, -0.6357061f},
             Hash {0xFFFFFFFFu, 1717, 0.6908217f}}) {
        SCOPED_TRACE(h.n);
        EXPECT_NEAR(FirstPersonController::shakeHash(h.n, h.seed), h.expected, 1e-6f);
    }
    EXPECT_NEAR(FirstPersonController::shakeNoise(2.25f, 0x97), -0.7519312f, 1e-6f);
    EXPECT_NEAR(FirstPersonController::shakeNoise(8.5f, 0x373), 0.1796139f, 1e-6f);

    struct Sample {
        float t, duration, intensity;
        SVFirstPersonShakeSample expected;
    };
    // The first sample lies a quarter of the way into the shake at full intensity, the second 0.1
    // s before its end at half intensity. The late values are far smaller: the pitch drops from
    // about 0.055 to about 0.0016.
    for (const Sample s : {Sample {0.5f, 2.0f, 1.0f,
                               {0.0040204f, 0.0235603f, 0.0023271f, -0.0550573f, 0.0059221f, 0.0134888f}},
             Sample {1.9f, 2.0f, 0.5f,
                 {0.00022939f, -0.00007151f, 0.00020216f, 0.00162804f, -0.00014613f, 0.00015857f}}}) {
        SCOPED_TRACE(s.t);
        const SVFirstPersonShakeSample out = FirstPersonController::shakeSample(s.t, s.duration, s.intensity);
        // Both arrays list the fields in the same order, so the index in a failure message names
        // the field: 0 to 2 are x, y and z, 3 is pitch, 4 yaw and 5 roll.
        const float got[] = {out.x, out.y, out.z, out.pitch, out.yaw, out.roll};
        const float want[] = {s.expected.x, s.expected.y, s.expected.z, s.expected.pitch, s.expected.yaw,
            s.expected.roll};
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(got[i], want[i], 2e-6f) << i;
    }
}

TEST_F(Player, ShakeRequestsAreClampedAndEnd)
{
    start();
    fp->requestShake(3.0f, 0.01f); // intensity 1, duration 0.1 s
    frame();
    // A shake of the requested 0.01 s would be over within this first frame of about 0.0167 s, so
    // a pitch other than zero shows that the duration was raised.
    EXPECT_NE(fp->getShakeOutputs().pitch, 0.0f);
    // Six more frames make seven in all, about 0.117 s, which is past the raised duration of 0.1
    // s.
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_EQ(fp->getShakeOutputs().pitch, 0.0f);
    EXPECT_EQ(fp->getShakeOutputs().y, 0.0f);
}

TEST_F(Player, DamageLookTurnsTowardThePointUnlessBehind)
{
    fp->lookInertia = 0.0f;
    start();
    struct Case {
        Math::Vector3 point;
        bool turns;
    };
    // The camera looks along -z; a point at +z is 180 degrees away.
    for (const Case c : {Case {{-5, 1.6f, -5}, true}, Case {{0, 1.6f, 8}, false}}) {
        SCOPED_TRACE(c.point.z);
        fp->setLook(0, 0, 0);
        // The first point lies 45 degrees to the side of the view direction and is turned to. For
        // the second, straight behind, the turn is left out.
        fp->requestDamageLook(c.point, 1.0f);
        frame();
        frame();
        EXPECT_EQ(fp->getYaw() != 0.0f, c.turns);
        EXPECT_LT(fp->getFovKick(), 0.0f); // the kick applies either way
        // Two seconds pass between the cases, so that what remains of one case's turn and kick is
        // not taken for the next one's.
        for (int i = 0; i < 120; ++i)
            frame();
    }
}

TEST_F(Player, SprintAndCrouchSpeeds)
{
    start();
    struct Case {
        Math::Vector2 move;
        bool sprint;
        float crouch, speed;
        uint32_t sprinting;
    };
    // Walking gives 5 m/s and sprinting 8. Sprint holds for forward and sideways movement but not
    // backward, and not while fully crouched. The crouch weight blends the walking speed towards
    // 1.35, so a weight of 0.5 gives (5 + 1.35) / 2 = 3.175.
    for (const Case c : {Case {{0, 1}, false, 0, 5.0f, 0}, Case {{0, 1}, true, 0, 8.0f, 1},
             Case {{0, -1}, true, 0, 5.0f, 0}, Case {{1, 0}, true, 0, 8.0f, 1}, Case {{0, 1}, true, 1, 1.35f, 0},
             Case {{0, 1}, false, 0.5f, 3.175f, 0}}) {
        SCOPED_TRACE(testing::Message() << c.move.y << c.sprint << c.crouch);
        input.clear();
        // The move vector of the case serves to pick the key: W for positive y, S for negative y
        // and D when y is 0.
        input.setKeyPressed(c.move.y > 0 ? KeyCode::W : c.move.y < 0 ? KeyCode::S : KeyCode::D, true);
        input.setKeyPressed(KeyCode::Shift, c.sprint);
        fp->useEyeHeight = false; // keep the weight fixed
        fp->runtimeCrouch = c.crouch;
        // Called directly, without a frame, so the result is that of a single step. The step also
        // writes the speed to the character controller, which the last check of the loop compares.
        const SVFirstPersonLocomotionResult r = fp->stepLocomotion(kFrameStep, input);
        EXPECT_NEAR(r.speed, c.speed, 1e-5f);
        EXPECT_EQ(r.sprinting, c.sprinting);
        EXPECT_EQ(body->moveSpeed, r.speed);
    }
}

TEST_F(Player, CrouchSpringSettlesExactlyAndHeightsFollow)
{
    start();
    input.setKeyPressed(KeyCode::Control, true);
    int frames = 0;
    float before = 0.0f;
    // Runs until the weight is exactly 1 and keeps the value from before each frame. The limit of
    // 200 frames ends the loop if the spring never settles, and the check below then fails instead
    // of the test hanging.
    while (fp->runtimeCrouch != 1.0f && frames < 200) {
        before = fp->runtimeCrouch;
        frame();
        ++frames;
        EXPECT_LE(fp->runtimeCrouch, 1.0f);
    }
    EXPECT_LT(frames, 90);
    // The last value short of the goal must already be past 0.99: the spring comes close by itself
    // and is then set to exactly 1 with its velocity cleared. A snap from further away would be a
    // visible jump, and no snap at all would leave the exact comparisons with 0 and 1 false for a
    // long time.
    EXPECT_GT(before, 0.99f); // approached, then snapped
    EXPECT_LT(before, 1.0f);
    EXPECT_EQ(fp->getCrouchVelocity(), 0.0f);
    // Further frames show that the weight rests at 1. The heights follow from it: the capsule goes
    // from 2.0 to 1.2 m and the eyes from 1.6 to 1.0 m.
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(fp->runtimeCrouch, 1.0f);
    EXPECT_NEAR(fp->currentCapsuleHeight, 1.2f, 1e-5f);
    EXPECT_NEAR(body->height, 1.2f, 1e-5f);
    EXPECT_NEAR(fp->currentEyeHeight, 1.0f, 1e-5f);
    EXPECT_NEAR(cameraEntity->getTransform()->getLocalPosition().y, 1.0f, 0.05f);
}

TEST_F(Player, StaysCrouchedUnderALowCeiling)
{
    // The underside lies between the crouched capsule height of 1.2 m and the standing one of 2.0
    // m, so there is room to crouch but not to stand.
    Entity* ceiling = addBox(scene, "Ceiling", {0, 2.0f, 0}, {4, 0.4f, 4}); // underside 1.8 m
    start();
    input.setKeyPressed(KeyCode::Control, true);
    for (int i = 0; i < 60; ++i)
        frame();
    // Letting go of the key asks to stand up. A second later the weight has to be still exactly 1,
    // not part of the way up against the ceiling.
    input.setKeyPressed(KeyCode::Control, false);
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_EQ(fp->runtimeCrouch, 1.0f);
    // No input changes after this, so the controller has to go on testing for headroom by itself
    // and stand up once there is room.
    scene.destroyEntity(ceiling->getUUID());
    for (int i = 0; i < 120; ++i)
        frame();
    EXPECT_EQ(fp->runtimeCrouch, 0.0f);
    EXPECT_NEAR(fp->currentCapsuleHeight, 2.0f, 1e-5f);
}

// An answer counts only as a whole. One bad field, a wrong size, a return value of 0 or an
// exception makes stepLocomotion() use its built-in result, with none of the other fields taken
// over.
TEST_F(Player, LocomotionAnswersFailingAnyTestAreDroppedWhole)
{
    // The speed of 2 and the crouch weight of 0.25 differ from the built-in 5 and 0, so either one
    // tells whether the answer was taken.
    SVFirstPersonLocomotionResult good {44, 0, 0.5f, 2.0f, 1.8f, 1.4f, 0.25f, 0.0f, 0, 0, 0};
    // Takes the good answer by value and hands each case its own changed copy, so that a case
    // fails for its own change and not for an earlier one.
    auto with = [good](auto change) {
        SVFirstPersonLocomotionResult r = good;
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        SVFirstPersonLocomotionResult answer;
        int32_t returned;
        bool throws, kept;
    };
    // In the case "move 1.5" both axes are about 0.866 and would pass a test of each axis. Their
    // squared length is 0.75 + 0.75 = 1.5, so it is the length of the move that is refused.
    const std::vector<Case> cases {
        {"valid", good, 1, false, true},
        {"move 1.5", with([](auto& r) { r.moveX = std::sqrt(0.75f), r.moveY = std::sqrt(0.75f); }), 1, false, false},
        {"NaN speed", with([](auto& r) { r.speed = kNaN; }), 1, false, false},
        {"weight 1.01", with([](auto& r) { r.crouchWeight = 1.01f; }), 1, false, false},
        {"zero height", with([](auto& r) { r.capsuleHeight = 0.0f; }), 1, false, false},
        {"jump 2", with([](auto& r) { r.jump = 2; }), 1, false, false},
        {"size 40", with([](auto& r) { r.size = 40; }), 1, false, false},
        {"returns 0", good, 0, false, false},
        {"throws", good, 1, true, false},
    };
    // The slot follows this pointer, which is null until the loop sets it. That is why start(),
    // whose frame would ask for locomotion, runs before usePolicy().
    const Case* current = nullptr;
    policy.locomotion = [&](const SVFirstPersonLocomotionInput& in, SVFirstPersonLocomotionResult& out) {
        EXPECT_EQ(in.size, 76u);
        // The exception has to stop inside stepLocomotion(): if it came through, it would end the
        // test here, as it would end the game's frame.
        if (current->throws)
            throw std::runtime_error("module fault");
        out = current->answer;
        return current->returned;
    };
    start();
    usePolicy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = &c;
        const SVFirstPersonLocomotionResult r = fp->stepLocomotion(kFrameStep, input);
        EXPECT_EQ(r.speed, c.kept ? 2.0f : 5.0f);
        EXPECT_EQ(r.size, 44u);
        EXPECT_EQ(fp->runtimeCrouch, c.kept ? 0.25f : 0.0f);
        // The accepted answer leaves a crouch weight of 0.25 behind. Without this reset the next,
        // refused case would start from it and miss the expected 0.
        fp->restoreCrouchWeight(0.0f);
    }
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, RestoreCrouchWeightClampsAndRejectsNonFinite)
{
    start();
    struct Case {
        float weight, stored;
    };
    // Finite weights are clamped to 0..1, while NaN and infinity become 0. Infinity does not end
    // at 1, so the test for finite values has to come before the clamp.
    for (const Case c : {Case {0.5f, 0.5f}, Case {1.7f, 1.0f}, Case {-2.0f, 0.0f}, Case {kNaN, 0.0f},
             Case {std::numeric_limits<float>::infinity(), 0.0f}}) {
        SCOPED_TRACE(c.weight);
        // A weight of 0.9 is stored first, so that a 0 after a rejected value is seen to be a
        // reset and not what was there before.
        fp->restoreCrouchWeight(0.9f);
        fp->restoreCrouchWeight(c.weight);
        EXPECT_EQ(fp->runtimeCrouch, c.stored);
        EXPECT_EQ(fp->getCrouchVelocity(), 0.0f);
        // Height and eyes are updated within the call, with no frame in between: a weight of 0.5
        // gives a capsule of 1.6 m and eyes at 1.3 m.
        EXPECT_NEAR(body->height, 2.0f - 0.8f * c.stored, 1e-5f);
        EXPECT_NEAR(fp->currentEyeHeight, 1.6f - 0.6f * c.stored, 1e-5f);
    }
}

TEST_F(Player, ViewMotionScalesWithTheMotionScale)
{
    float scale = 1.0f;
    policy.viewSample = [&](const SVPlayerEquipmentViewInput&, SVPlayerEquipmentViewResult& out) {
        out = {sizeof(out), 55.0f, scale};
        return 1;
    };
    usePolicy();
    start();
    input.setKeyPressed(KeyCode::W, true);
    std::vector<float> bob;
    for (const float q : {0.0f, 1.0f, 7.0f}) { // 7 is refused: the built-in scale 1
        scale = q;
        // Each pass starts from the same phase and runs equally long, so the bob sizes can be
        // compared with one another.
        fp->viewBobPhase = 0.4f;
        for (int i = 0; i < 20; ++i)
            frame();
        bob.push_back(std::fabs(fp->getBobOffset().x) + std::fabs(fp->getBobOffset().y));
    }
    EXPECT_LT(bob[0], 1e-4f);
    EXPECT_GT(bob[1], 1e-3f);
    // The refused scale gives about the same bob as scale 1. The margin of 30 percent is there
    // because the walk goes on from one pass to the next and does not repeat exactly.
    EXPECT_NEAR(bob[2], bob[1], 0.3f * bob[1]);
    EXPECT_NEAR(cameraEntity->getTransform()->getLocalPosition().y, 1.6f, 0.05f);
    policy = {}; // its slots capture this test's locals
}

// The policy gives the target in degrees and the controller eases towards it in degrees; the
// conversion to radians happens when the value is written to the camera. Both sides are checked,
// since easing in one unit and writing in the other would be wrong by a factor of about 57.
TEST_F(Player, FieldOfViewEasesInRadians)
{
    float target = 90.0f;
    policy.viewSample = [&](const SVPlayerEquipmentViewInput&, SVPlayerEquipmentViewResult& out) {
        out = {sizeof(out), target, 1.0f};
        return 1;
    };
    // The first frame runs without the policy, so the field of view rests at the authored 55
    // degrees before a target arrives.
    start();
    usePolicy();
    target = 180.0f; // refused: the authored 55 holds
    frame();
    EXPECT_NEAR(cameraEntity->getComponent<Camera>()->getFieldOfView(), 55.0f * kDeg, 1e-6f);
    EXPECT_FLOAT_EQ(fp->getCurrentFov(), 55.0f);
    target = 90.0f;
    frame();
    // At a rate of 6 per second one frame covers 1 - exp(-0.1), about 9.5 percent of the 35
    // degrees to go, which gives about 58.33.
    const float expected = 55.0f + 35.0f * (1.0f - std::exp(-6.0f * kFrameStep));
    EXPECT_NEAR(fp->getCurrentFov(), expected, 1e-4f);
    EXPECT_NEAR(cameraEntity->getComponent<Camera>()->getFieldOfView(), expected * kDeg, 1e-6f);
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, LookScaleOutsideItsRangeIsIgnored)
{
    float scale = 0.5f;
    policy.viewmodel = [&](SVComponentHandle, uint32_t, SVPlayerEquipmentViewmodelSample& s) {
        s = {0, 0.0f, 0.0f, scale};
        return 1;
    };
    fp->requireLookButton = false;
    fp->lookInertia = 0.0f;
    usePolicy();
    start();
    for (const float s : {0.5f, 5.0f}) {
        SCOPED_TRACE(s);
        scale = s;
        fp->setLook(0, 0, 0);
        input.setMouseDelta({100, 0});
        frame();
        // The 100 pixels ask for 0.2 rad. A look scale of 0.5 halves this to 0.1, while 5 is
        // refused and counts as 1 instead of being clamped to a limit.
        EXPECT_NEAR(fp->getYaw(), -0.2f * (s == 0.5f ? 0.5f : 1.0f), 1e-5f);
    }
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, CameraCollisionPushesTheBodyBack)
{
    // Ahead means along -z, so the camera would stand at z = -1, beyond the wall's near face.
    fp->cameraDepthOffset = 1.0f; // the camera one metre ahead of the body
    addBox(scene, "Wall", {0, 1.5f, -0.9f}, {4, 3, 0.2f}); // face at z = -0.8
    start();
    frame();
    // The 0.12 m sphere stops 0.68 m out; 0.015 m kept back: pushed 1 - 0.665.
    const Math::Vector3 p = player->getTransform()->getPosition();
    EXPECT_NEAR(p.z, 0.335f, 0.01f);
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    // The camera keeps its full offset from the body. It is the body that gives way, so the view
    // does not slide back into the player's own model.
    EXPECT_NEAR(cameraEntity->getTransform()->getLocalPosition().z, -1.0f, 1e-4f);
}

// Each slot adds its name to one list, and the whole list is compared, so a missing, repeated or
// swapped step fails. The order matters because later steps use what earlier ones decide: the
// weapon cycle comes before the viewmodel sample, and that before locomotion and view.
TEST_F(Player, FrameOrderOfThePolicySteps)
{
    std::vector<std::string> calls;
    policy.cycle = [&](const SVPlayerEquipmentCycleInput&, SVPlayerEquipmentCycleResult&) {
        calls.push_back("cycle");
        // A return of 0 declines to answer. The built-in behaviour then goes on, and the frame
        // still reaches the remaining steps.
        return 0;
    };
    policy.step = [&](uint32_t phase, float) { calls.push_back("step " + std::to_string(phase)); };
    policy.viewmodel = [&](SVComponentHandle, uint32_t kind, SVPlayerEquipmentViewmodelSample&) {
        calls.push_back("viewmodel " + std::to_string(kind));
        return 1; // the frame's sample serves the view too
    };
    policy.locomotion = [&](const SVFirstPersonLocomotionInput&, SVFirstPersonLocomotionResult&) {
        calls.push_back("locomotion");
        return 0;
    };
    policy.footstep = [&](uint32_t phase, const SVPlayerFootstepSample&) {
        calls.push_back("footsteps " + std::to_string(phase));
    };
    policy.healthView = [&](const SVPlayerHealthViewInput&, SVPlayerHealthViewSample&) {
        calls.push_back("health view");
        return 0;
    };
    policy.viewSample = [&](const SVPlayerEquipmentViewInput&, SVPlayerEquipmentViewResult&) {
        calls.push_back("view");
        return 0;
    };
    policy.movement = [&](SVComponentHandle, bool, Math::Vector2) { calls.push_back("movement"); };
    policy.actions = [&](const SVPlayerEquipmentActionInput&, SVPlayerEquipmentActionResult&) {
        calls.push_back("actions");
        return 0;
    };
    policy.effect = [&](const SVPlayerEffectSample& e) {
        calls.push_back("effect " + std::to_string(e.kind));
        return 1;
    };
    start();
    usePolicy();
    frame(); // a frame with the fire button held asks for actions
    // Drops the calls of the frame in which the policy was first used, so that one settled frame
    // is compared.
    calls.clear();
    input.setMouseButtonPressed(MouseButton::Left, true);
    frame();
    EXPECT_EQ(calls, (std::vector<std::string> {"cycle", "step 2", "viewmodel 1", "locomotion", "footsteps 1",
                         "health view", "view", "movement", "actions", "effect 2"}));
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, DeadPlayerHoldsStill)
{
    Health* health = player->addComponent<Health>();
    // The player entity has to outlive its death, because the test goes on using its components.
    health->setDestroyOnDeath(false);
    start();
    input.setKeyPressed(KeyCode::W, true);
    frame();
    // Death comes with the walk key held and the body already moving. The position must then stay
    // exactly equal over ten frames, so neither input nor leftover speed may act.
    health->restoreCurrentHealth(0.0f);
    const Math::Vector3 before = player->getTransform()->getPosition();
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_TRUE(fp->isPresentingDeath());
    EXPECT_EQ(player->getTransform()->getPosition(), before);
}

TEST_F(Player, HeadHiddenFromTheCameraAndRemovalsDoNotDangle)
{
    // Head and hands hang side by side under one character, so the test can tell hiding the head
    // from hiding the whole model.
    Entity* character = scene.createEntity("Character");
    character->getTransform()->setParent(player->getTransform(), false);
    Entity* head = scene.createEntity("Head");
    head->getTransform()->setParent(character->getTransform(), false);
    auto* renderer = head->addComponent<MeshRenderer>();
    Entity* hands = scene.createEntity("Hands");
    hands->getTransform()->setParent(character->getTransform(), false);
    auto* handsRenderer = hands->addComponent<MeshRenderer>();
    fp->OnCreate();
    EXPECT_TRUE(renderer->isVisibleInCamera()); // edit mode leaves the scene as authored
    start();
    EXPECT_FALSE(renderer->isVisibleInCamera());
    // The head disappears for the camera but goes on casting its shadow, so the player's shadow
    // does not lose its head.
    EXPECT_TRUE(renderer->getCastShadows());
    EXPECT_TRUE(handsRenderer->isVisibleInCamera());
    fp->hideLocalHead = false;
    frame();
    EXPECT_TRUE(renderer->isVisibleInCamera());

    // Removing the head and the camera in play: nothing is written through them.
    fp->hideLocalHead = true;
    // Hides the head again so that the controller holds a record of its renderer when the entity
    // is destroyed.
    frame();
    EXPECT_EQ(fp->hiddenHeadCount(), 1u);
    scene.destroyEntity(head->getUUID());
    scene.destroyEntity(cameraEntity->getUUID());
    // This frame has to notice that both entities are gone. restoreHead() would otherwise write
    // the old visibility into a destroyed renderer, and the camera transform would point at freed
    // memory.
    frame();
    fp->restoreHead();
    EXPECT_EQ(fp->cameraTransform(), nullptr);
    EXPECT_EQ(fp->hiddenHeadCount(), 0u);
}

// A record that acceptsViewSettings() lets through although several of its values lie outside the
// limits that setProjectView() then applies. The two steps differ: acceptance refuses a malformed
// record whole, while the setter clamps single values. Fields not set here are zero.
SVFirstPersonViewSettings moduleView()
{
    SVFirstPersonViewSettings s {};
    s.mouseSensitivity = 0.003f;
    s.lookInertia = 0.2f;
    s.minPitch = -70;
    s.maxPitch = 70;
    s.eyeHeight = 1.5f;
    s.armedViewMotionScale = 0.5f;
    s.cameraFov = 20;
    s.armedCameraFov = 120;
    s.cameraFovTransitionSpeed = 50;
    s.cameraDepthOffset = 5;
    s.requireLookButton = 1;
    s.lookButton = 2;
    return s;
}

TEST_F(Player, ModuleViewSettingsOwnersAndClamps)
{
    // Taken before a module touches the view, to compare with what restoreAuthoredView() brings
    // back.
    const SVFirstPersonViewSettings authored = fp->viewSettings();
    // Owner 0 stands for nobody, as viewOwner() shows after the restore, so it cannot take the
    // view.
    EXPECT_FALSE(fp->setProjectView(0, moduleView()));
    ASSERT_TRUE(fp->setProjectView(7, moduleView()));
    // Here the clamps show: inertia 0.2 becomes 0.18, the fields of view 20 and 120 become 35 and
    // 110, the transition speed 50 becomes 30 and the depth offset 5 becomes 1.
    EXPECT_EQ(fp->lookInertia, 0.18f);
    EXPECT_EQ(fp->cameraFov, 35.0f);
    EXPECT_EQ(fp->armedCameraFov, 110.0f);
    EXPECT_EQ(fp->cameraFovTransitionSpeed, 30.0f);
    EXPECT_EQ(fp->cameraDepthOffset, 1.0f);
    EXPECT_EQ(fp->lookButton, 2);
    // Another owner changes nothing.
    SVFirstPersonViewSettings other = moduleView();
    other.eyeHeight = 3.0f;
    EXPECT_FALSE(fp->setProjectView(8, other));
    EXPECT_EQ(fp->eyeHeight, 1.5f);
    // Gives back the authored values and frees the view, so that another owner can take it.
    fp->restoreAuthoredView();
    EXPECT_EQ(fp->viewOwner(), 0u);
    EXPECT_EQ(fp->eyeHeight, authored.eyeHeight);
    EXPECT_EQ(fp->cameraFov, authored.cameraFov);
    EXPECT_EQ(fp->lookButton, authored.lookButton);
}

TEST_F(Player, ModuleStandingHeightComesAndGoes)
{
    // The authored height and its flag are the state the controller has to remember while a
    // module's height is in force.
    fp->standingHeight = 2.2f;
    fp->standingHeightExplicit = true;
    SVFirstPersonLocomotionSettings tall {5, 1.6f, 1.2f, 1, 6, 1.35f, 0.55f, 2.5f, 1, 1, 1};
    EXPECT_FALSE(fp->setProjectLocomotion(0, &tall));
    ASSERT_TRUE(fp->setProjectLocomotion(3, &tall));
    EXPECT_EQ(fp->standingHeight, 2.5f);
    // Owner 3 holds the settings, so owner 4 is turned away even with the same record.
    EXPECT_FALSE(fp->setProjectLocomotion(4, &tall));
    // The flag is cleared by hand, so the last check can pass only if withdrawing the height
    // restores the flag along with it.
    fp->standingHeightExplicit = false;
    SVFirstPersonLocomotionSettings none = tall;
    // A standing height of 0 means that the module sets none. The same owner sends it, and the
    // authored 2.2 comes back in place of 2.5.
    none.standingHeight = 0.0f;
    ASSERT_TRUE(fp->setProjectLocomotion(3, &none));
    EXPECT_EQ(fp->standingHeight, 2.2f);
    EXPECT_TRUE(fp->standingHeightExplicit);
}

TEST(FirstPersonSettings, ModuleRecordsTheHostRefuses)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas of the table cannot capture; each one makes a
        // single change to a fresh, acceptable record.
        void (*change)(SVFirstPersonViewSettings&);
        bool accepted;
    };
    // Numbers must be finite and not huge, flags must be 0 or 1, and the pitch limits must be in
    // order: a minimum of 80 lies above the record's maximum of 70. Look button 2, which the
    // record carries, is accepted, and 3 is not.
    for (const Case& c : {Case {"valid", [](SVFirstPersonViewSettings&) {}, true},
             Case {"NaN inertia", [](SVFirstPersonViewSettings& s) { s.lookInertia = kNaN; }, false},
             Case {"huge sway", [](SVFirstPersonViewSettings& s) { s.viewSwayAmount = 2e6f; }, false},
             Case {"pitch limits crossed", [](SVFirstPersonViewSettings& s) { s.minPitch = 80; }, false},
             Case {"flag 2", [](SVFirstPersonViewSettings& s) { s.hideLocalHead = 2; }, false},
             Case {"look button 3", [](SVFirstPersonViewSettings& s) { s.lookButton = 3; }, false}}) {
        SCOPED_TRACE(c.name);
        SVFirstPersonViewSettings s = moduleView();
        c.change(s);
        EXPECT_EQ(FirstPersonController::acceptsViewSettings(s), c.accepted);
    }
    // The standing height is 0 here, which is accepted as no height given; the negative one below
    // is refused.
    SVFirstPersonLocomotionSettings locomotion {5, 1.6f, 1.2f, 1, 6, 1.35f, 0.55f, 0.0f, 1, 1, 1};
    EXPECT_TRUE(FirstPersonController::acceptsLocomotionSettings(locomotion));
    locomotion.walkSpeed = kNaN;
    EXPECT_FALSE(FirstPersonController::acceptsLocomotionSettings(locomotion));
    // Back to a good speed, so that the standing height alone is at fault in the last check.
    locomotion.walkSpeed = 5;
    locomotion.standingHeight = -1;
    EXPECT_FALSE(FirstPersonController::acceptsLocomotionSettings(locomotion));
}

TEST_F(Player, WithoutACameraNothingMovesUntilOneExists)
{
    // Removed before the controller is created, so no camera has been found at any time when the
    // walk key goes down.
    scene.destroyEntity(cameraEntity->getUUID());
    start();
    input.setKeyPressed(KeyCode::W, true);
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(fp->cameraTransform(), nullptr);
    EXPECT_NEAR(player->getTransform()->getPosition().z, 0.0f, 1e-6f);
    Entity* late = scene.createEntity("Late Camera");
    late->getTransform()->setParent(player->getTransform(), false);
    late->addComponent<Camera>();
    // The camera is picked up by an ordinary frame, without another OnCreate(). The key has been
    // held throughout, so the body starts walking along -z as soon as there is a view.
    for (int i = 0; i < 5; ++i)
        frame();
    EXPECT_EQ(fp->cameraTransform(), late->getTransform());
    EXPECT_LT(player->getTransform()->getPosition().z, 0.0f);
}

TEST(FirstPersonSettings, StandingHeightStaysWithoutACharacterController)
{
    Scene scene {"No controller"};
    Entity* e = scene.createEntity("Player");
    auto* fp = e->addComponent<FirstPersonController>();
    // Looks up the components directly, without creating the controller or running a frame. With
    // no character controller to be found, the body is the entity's own transform, and a full
    // crouch must leave the authored standing height alone.
    fp->findDependencies();
    fp->restoreCrouchWeight(1.0f);
    EXPECT_EQ(fp->standingHeight, 2.0f);
    EXPECT_EQ(fp->characterController(), nullptr);
    EXPECT_EQ(fp->bodyTransform(), e->getTransform());
}

TEST_F(Player, ANamedModelChildIsTheVisualEvenAfterARendererSibling)
{
    // This child has a renderer and comes first, so a search for the first renderer would choose
    // it. The model has no renderer and has to be found by its name.
    Entity* props = scene.createEntity("Props");
    props->getTransform()->setParent(player->getTransform(), false);
    props->addComponent<MeshRenderer>();
    Entity* model = scene.createEntity("Body Model");
    model->getTransform()->setParent(player->getTransform(), false);
    fp->characterVisualYawOffset = 90.0f;
    start();
    EXPECT_EQ(fp->resolveCharacterVisualTransform(), model->getTransform());
    // Turning -z by +90 degrees about the y axis gives -x, so the sign of the offset is checked
    // along with its size.
    const Math::Vector3 f = model->getTransform()->getLocalRotation() * Math::Vector3 {0, 0, -1};
    EXPECT_NEAR(f.x, -1.0f, 1e-5f);
    EXPECT_EQ(props->getTransform()->getLocalRotation(), Math::Quaternion::Identity);
}

TEST_F(Player, AdoptsTheCameraLook)
{
    start();
    // Yaw is multiplied before pitch, the same order in which the look is put together, so the
    // rotation can be read back as 0.5 and 0.3 without roll.
    cameraEntity->getTransform()->setLocalRotation(
        Math::Quaternion::FromAxisAngle({0, 1, 0}, 0.5f) * Math::Quaternion::FromAxisAngle({1, 0, 0}, 0.3f));
    fp->lookVelocityYaw = 2.0f;
    fp->adoptCurrentCameraLook();
    EXPECT_NEAR(fp->getYaw(), 0.5f, 1e-5f);
    // The body takes over the yaw as well; if only the look did, the two would stand half a radian
    // apart after the change.
    EXPECT_NEAR(fp->getBodyYaw(), 0.5f, 1e-5f);
    EXPECT_NEAR(fp->getPitch(), 0.3f, 1e-5f);
    EXPECT_EQ(fp->lookVelocityYaw, 0.0f);
}

TEST_F(Player, InvertYFlipsWhenExactlyOneSettingIsOn)
{
    fp->requireLookButton = false;
    fp->lookInertia = 0.0f;
    start();
    struct Case {
        bool own, player;
        float sign;
    };
    // The controller's own setting and the player's setting cancel each other out when both are
    // on, so the sign follows an exclusive or.
    for (const Case c : {Case {false, false, 1}, Case {true, false, -1}, Case {false, true, -1}, Case {true, true, 1}}) {
        SCOPED_TRACE(testing::Message() << c.own << c.player);
        fp->invertY = c.own;
        input.setMouseInvertY(c.player);
        input.setGamepadInvertY(c.player);
        fp->setLook(0, 0, 0);
        input.setMouseDelta({0, 100}); // 0.2 rad down unless inverted
        frame();
        EXPECT_NEAR(fp->getPitch(), -0.2f * c.sign, 1e-5f);
        input.setGamepadState(true, 0, 0, 0, 1, 0, 0, 0, GamepadGlyphStyle::Xbox);
        // Drops the pitch from the mouse, so that the stick is measured from zero. Full stick
        // gives about 0.039 rad in one frame.
        fp->setLook(0, 0, 0);
        frame();
        EXPECT_NEAR(fp->getPitch(), 2.3561945f * kFrameStep * c.sign, 1e-5f); // stick up looks up
        // Without the pad the next pass starts with the mouse alone.
        input.setGamepadState(false, 0, 0, 0, 0, 0, 0, 0, GamepadGlyphStyle::Xbox);
    }
    // Both flags live in the shared InputManager, so they are put back for the tests that follow.
    input.setMouseInvertY(false);
    input.setGamepadInvertY(false);
}

TEST_F(Player, EnvironmentShakeAnswersWithinLimitsReplaceTheBuiltIn)
{
    float pitch = 0.5f;
    policy.environment = [&](const SVFirstPersonShakeInput& in, SVFirstPersonShakeSample& out) {
        EXPECT_EQ(in.intensity, 1.0f);
        out = {0, 0, 0, pitch, 0, 0};
        return 1;
    };
    usePolicy();
    start();
    // A pitch of exactly 16 is still accepted, 16.5 and NaN are not. A refused answer falls back
    // to the built-in shake instead of being clamped.
    for (const float p : {0.5f, 16.0f, 16.5f, kNaN}) {
        SCOPED_TRACE(p);
        pitch = p;
        // Each pass starts a new shake, so the built-in value to compare with is that of one frame
        // into a shake of one second.
        fp->requestShake(1.0f, 1.0f);
        frame();
        const float builtIn = FirstPersonController::shakeSample(kFrameStep, 1.0f, 1.0f).pitch;
        EXPECT_NEAR(fp->getShakeOutputs().pitch, std::isfinite(p) && p <= 16.0f ? p : builtIn, 1e-6f);
    }
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, EquipmentViewAnswersAndTheFallbackFormula)
{
    fp->cameraFov = 60.0f;
    fp->armedCameraFov = 50.0f;
    fp->armedViewMotionScale = 0.5f;
    struct Case {
        const char* name;
        SVPlayerEquipmentViewmodelSample sample;
        bool update;
        int32_t viewAnswer; // -1: no viewSample slot
        SVPlayerEquipmentViewResult result;
        float fov, scale;
    };
    // Without an accepted answer an unarmed player gets the camera's own 60 degrees and scale 1.
    // An armed one starts from 50 degrees and scale 0.5; an aim blend of 0.5 moves the angle
    // halfway to 30, giving 40, and the scale to 0.79 x 0.5 = 0.395. An answer needs a return of
    // 1, a size of 12, an angle strictly between 0 and 180 and a scale from 0 to 1, both ends
    // included.
    const Case cases[] = {
        {"unarmed", {0, 1.0f, 30.0f, 1.0f}, true, -1, {}, 60.0f, 1.0f},
        {"armed, blended", {1, 0.5f, 30.0f, 1.0f}, true, -1, {}, 40.0f, (1.0f - 0.21f) * 0.5f},
        {"armed, not updating: no blend", {1, 0.5f, 30.0f, 1.0f}, false, -1, {}, 50.0f, 0.5f},
        {"answer accepted", {1, 0.5f, 30.0f, 1.0f}, true, 1, {12, 70.0f, 0.25f}, 70.0f, 0.25f},
        {"answer of 0", {0, 0.0f, 0.0f, 1.0f}, true, 0, {12, 70.0f, 0.25f}, 60.0f, 1.0f},
        {"wrong size", {0, 0.0f, 0.0f, 1.0f}, true, 1, {8, 70.0f, 0.25f}, 60.0f, 1.0f},
        {"fov 180", {0, 0.0f, 0.0f, 1.0f}, true, 1, {12, 180.0f, 0.25f}, 60.0f, 1.0f},
        {"scale past 1", {0, 0.0f, 0.0f, 1.0f}, true, 1, {12, 70.0f, 1.01f}, 60.0f, 1.0f},
        {"NaN fov", {0, 0.0f, 0.0f, 1.0f}, true, 1, {12, std::nanf(""), 0.5f}, 60.0f, 1.0f},
        {"fov 0", {0, 0.0f, 0.0f, 1.0f}, true, 1, {12, 0.0f, 0.5f}, 60.0f, 1.0f},
        {"scale 0 accepted", {0, 0.0f, 0.0f, 1.0f}, true, 1, {12, 70.0f, 0.0f}, 70.0f, 0.0f},
        {"negative scale", {0, 0.0f, 0.0f, 1.0f}, true, 1, {12, 70.0f, -0.01f}, 60.0f, 1.0f},
    };
    usePolicy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVPlayerEquipmentViewInput seen {};
        // The slot captures this pass's locals by reference, so it is emptied at the start of the
        // next pass. Where the case has no answer it stays empty, which lets the built-in formula
        // run.
        policy.viewSample = nullptr;
        if (c.viewAnswer >= 0)
            policy.viewSample = [&](const SVPlayerEquipmentViewInput& in, SVPlayerEquipmentViewResult& out) {
                seen = in;
                out = c.result;
                return c.viewAnswer;
            };
        const auto [fov, scale] = fp->sampleEquipmentView(c.update, &c.sample);
        EXPECT_NEAR(fov, c.fov, 1e-5f);
        EXPECT_NEAR(scale, c.scale, 1e-5f);
        if (c.viewAnswer >= 0) {
            EXPECT_EQ(seen.size, 28u);
            // The slot is offered the weapon's aim angle when armed and the camera's angle
            // otherwise. The aim blend is passed on only for an armed player during an update and
            // is 0 in the other cases.
            EXPECT_EQ(seen.fov, c.sample.armed ? c.sample.aimFov : 60.0f);
            EXPECT_EQ(seen.aimBlend, c.update && c.sample.armed ? c.sample.aimBlend : 0.0f);
        }
    }
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, ViewmodelSamplesFailingTheirTestsReadUnarmed)
{
    struct Case {
        const char* name;
        SVPlayerEquipmentViewmodelSample answer;
        bool throws;
        uint32_t armed;
        float lookScale;
    };
    // The angle is tested only for an armed sample, so 180 passes when unarmed and the sample
    // keeps its look scale of 2. Any other failing field costs the whole sample, which then reads
    // unarmed with look scale 1.
    const Case cases[] = {
        {"valid armed", {1, 0.5f, 40.0f, 2.0f}, false, 1, 2.0f},
        {"armed 2", {2, 0.5f, 40.0f, 2.0f}, false, 0, 1.0f},
        {"blend past 1", {1, 1.5f, 40.0f, 2.0f}, false, 0, 1.0f},
        {"armed fov 180", {1, 0.5f, 180.0f, 2.0f}, false, 0, 1.0f},
        {"unarmed fov is not checked", {0, 0.5f, 180.0f, 2.0f}, false, 0, 2.0f},
        {"look scale 5", {0, 0.0f, 0.0f, 5.0f}, false, 0, 1.0f},
        {"NaN blend", {1, std::nanf(""), 40.0f, 1.0f}, false, 0, 1.0f},
        {"throws", {1, 0.5f, 40.0f, 2.0f}, true, 0, 1.0f},
    };
    usePolicy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        policy.viewmodel = [&](SVComponentHandle, uint32_t, SVPlayerEquipmentViewmodelSample& s) {
            if (c.throws)
                throw std::runtime_error("slot fault");
            s = c.answer;
            return 1;
        };
        SVPlayerEquipmentViewmodelSample s {};
        // The call still returns true for a bad sample or a throwing slot: the module did respond,
        // and the neutral sample takes the place of its data. False is kept for a slot that
        // returns 0.
        ASSERT_TRUE(fp->sampleProjectViewmodel(1, s));
        EXPECT_EQ(s.armed, c.armed);
        EXPECT_EQ(s.lookScale, c.lookScale);
    }
    policy.viewmodel = [](SVComponentHandle, uint32_t, SVPlayerEquipmentViewmodelSample&) { return 0; };
    SVPlayerEquipmentViewmodelSample s {};
    EXPECT_FALSE(fp->sampleProjectViewmodel(1, s));
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, ActionsUseTheTuningIntervalOrTheDefault)
{
    struct Case {
        const char* name;
        int32_t tuningAnswer; // -1: no tuning slot
        SVPlayerEquipmentTuning tuning;
        int32_t answer;
        SVPlayerEquipmentActionResult result;
        float interval;
        uint32_t bits;
        float cooldown;
    };
    // A tuning is taken whole or not at all: a range of 0.09 or a negative strength also costs its
    // interval of 0.5, and the default 0.16 is passed on. In the action result bit 1 is fire and
    // bit 2 reload; 4 is unknown and refused, as is a return value other than 1. The cooldown is
    // checked only along with the fire bit, so a reload with -0.1 passes and leaves the running
    // cooldown as it was.
    const Case cases[] = {
        {"no tuning", -1, {}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning accepted", 1, {0.5f, 60.0f, 25.0f, ~0u, 0}, 1, {1, 0.3f}, 0.5f, 1, 0.3f},
        {"tuning range below 0.1", 1, {0.5f, 0.09f, 25.0f, ~0u, 0}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning at its lower limits", 1, {0.0f, 0.1f, 0.0f, 0, 1}, 1, {1, 0.3f}, 0.0f, 1, 0.3f},
        {"tuning negative interval", 1, {-0.01f, 60.0f, 25.0f, ~0u, 0}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning NaN interval", 1, {kNaN, 60.0f, 25.0f, ~0u, 0}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning infinite range", 1, {0.5f, INFINITY, 25.0f, ~0u, 0}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning negative strength", 1, {0.5f, 60.0f, -1.0f, ~0u, 0}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning NaN strength", 1, {0.5f, 60.0f, kNaN, ~0u, 0}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning triggers 2", 1, {0.5f, 60.0f, 25.0f, ~0u, 2}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"tuning refused", 0, {0.5f, 60.0f, 25.0f, ~0u, 0}, 1, {1, 0.3f}, 0.16f, 1, 0.3f},
        {"bits 3", -1, {}, 1, {3, 0.2f}, 0.16f, 3, 0.2f},
        {"bits 4 refused", -1, {}, 1, {4, 0.2f}, 0.16f, 0, 0.0f},
        {"answer 2 refused", -1, {}, 2, {1, 0.2f}, 0.16f, 0, 0.0f},
        {"negative cooldown", -1, {}, 1, {1, -0.1f}, 0.16f, 0, 0.0f},
        {"reload keeps the cooldown", -1, {}, 1, {2, -0.1f}, 0.16f, 2, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying both the slots and the service name makes the controller let go of the policy
        // it found, so that a tuning from one pass cannot reach the next.
        policy = {};
        fp->setEquipmentSelectionService("");
        usePolicy();
        SVPlayerEquipmentActionInput seen {};
        if (c.tuningAnswer >= 0)
            policy.tuning = [&](SVPlayerEquipmentTuning& t) {
                t = c.tuning;
                return c.tuningAnswer;
            };
        policy.actions = [&](const SVPlayerEquipmentActionInput& in, SVPlayerEquipmentActionResult& out) {
            seen = in;
            out = c.result;
            return c.answer;
        };
        input.setMouseButtonPressed(MouseButton::Left, true);
        // No frame runs in this loop, so nothing lowers the cooldown between passes, and an answer
        // without a fire must leave exactly this value.
        const float before = fp->fireCooldown();
        EXPECT_EQ(fp->updateEquipmentActions(input), c.bits);
        EXPECT_FLOAT_EQ(seen.fireInterval, c.interval);
        EXPECT_EQ(seen.fireHeld, 1u);
        EXPECT_FLOAT_EQ(fp->fireCooldown(), c.bits & 1u ? c.cooldown : before);
        input.setMouseButtonPressed(MouseButton::Left, false);
        fp->updateEquipmentActions(input); // releases the held fire
    }
    // Neither fire nor reload: the module is not asked.
    bool asked = false;
    policy.actions = [&](const SVPlayerEquipmentActionInput&, SVPlayerEquipmentActionResult&) {
        asked = true;
        return 1;
    };
    EXPECT_EQ(fp->updateEquipmentActions(input), 0u);
    EXPECT_FALSE(asked);
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, FireCooldownFallsEachFrameNotBelowZero)
{
    policy.actions = [](const SVPlayerEquipmentActionInput&, SVPlayerEquipmentActionResult& out) {
        out = {1, 0.05f};
        return 1;
    };
    usePolicy();
    start();
    input.setMouseButtonPressed(MouseButton::Left, true);
    frame(0.02f);
    EXPECT_FLOAT_EQ(fp->fireCooldown(), 0.05f); // set after the frame's fall
    // With the button still held the slot would be asked again and set the cooldown back to 0.05
    // in every frame.
    input.setMouseButtonPressed(MouseButton::Left, false);
    frame(0.02f);
    EXPECT_NEAR(fp->fireCooldown(), 0.03f, 1e-6f);
    // The first of these two frames leaves 0.01, and the second would reach -0.01 but stops at 0.
    frame(0.02f);
    frame(0.02f);
    EXPECT_EQ(fp->fireCooldown(), 0.0f);
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, EffectEventsStartFrameStop)
{
    std::vector<std::pair<uint32_t, float>> events;
    policy.effect = [&](const SVPlayerEffectSample& e) {
        EXPECT_EQ(e.size, 44u);
        events.emplace_back(e.kind, e.value);
        return 1;
    };
    usePolicy();
    start();
    // Called after start() has run a frame, which is why the list begins with a frame event, kind
    // 2, and the start event, kind 1, comes later.
    fp->OnStart();
    frame(0.02f);
    fp->OnDisable();
    // An assertion that ends the test, because size() - 3 is unsigned and would wrap around on a
    // shorter list.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (std::pair<uint32_t, float> {2, kFrameStep})); // the first frame
    EXPECT_EQ(events[events.size() - 3].first, 1u);
    EXPECT_EQ(events[events.size() - 2], (std::pair<uint32_t, float> {2, 0.02f}));
    EXPECT_EQ(events.back(), (std::pair<uint32_t, float> {3, 0.0f}));
    // The return type has to be written out: a body that does nothing but throw would be deduced
    // as void, which the slot does not take. The controller must turn the exception into a plain
    // false.
    policy.effect = [](const SVPlayerEffectSample&) -> int32_t { throw std::runtime_error("slot fault"); };
    EXPECT_FALSE(fp->equipmentEffect(SVPlayerEffectSample {44, 4, {}, 0.0f, {}}));
    policy = {}; // its slots capture this test's locals
}

// Follows one death and one revival. Entering death stops effects, footsteps and equipment once,
// after which a dead frame consists of the health view and the equipment's death step alone.
// Coming back resets the presentation in a single frame and returns to the usual steps.
TEST_F(Player, DeathStepReplacesTheFrameAndRevivalResetsOnce)
{
    std::vector<std::string> calls;
    const auto record = [&](std::string call) { calls.push_back(std::move(call)); };
    policy.step = [&](uint32_t phase, float) { record("step " + std::to_string(phase)); };
    policy.locomotion = [&](const SVFirstPersonLocomotionInput&, SVFirstPersonLocomotionResult&) {
        record("locomotion");
        return 0;
    };
    policy.footstep = [&](uint32_t phase, const SVPlayerFootstepSample&) { record("footsteps " + std::to_string(phase)); };
    policy.effect = [&](const SVPlayerEffectSample& e) {
        record("effect " + std::to_string(e.kind));
        return 1;
    };
    policy.deathEquipment = [&](SVComponentHandle h, uint32_t phase, float value) {
        // The value is written in whole tenths, so a blend of 0.5 appears as 5.
        record("death " + std::to_string(h.component) + " " + std::to_string(phase) + " "
            + std::to_string(static_cast<int>(value * 10)));
    };
    policy.healthView = [&](const SVPlayerHealthViewInput& in, SVPlayerHealthViewSample& out) {
        record("health view " + std::to_string(in.kind));
        // The dead view gives a camera position 0.3 m up, no rotation and a blend of 0.5. The
        // position is checked on the camera, and the blend reaches the equipment as the value of
        // phase 2.
        if (in.kind == 2)
            out = {{}, 0.0f, {0.0f, 0.3f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, 0.5f};
        return 1;
    };
    // Live equipment under the body: the frame's refresh keeps it bound.
    Entity* hands = scene.createEntity("Hands");
    hands->getTransform()->setParent(player->getTransform(), false);
    policy.resolveEntity = [&](uint64_t handle) { return handle == 7 ? hands : nullptr; };
    policy.componentLive = [](SVComponentHandle) { return true; };
    Health* health = player->addComponent<Health>();
    health->setDestroyOnDeath(false);
    usePolicy();
    start();
    fp->applyProjectWeaponBinding({7, 9});
    health->restoreCurrentHealth(0.0f);
    calls.clear();
    frame();
    frame();
    // The two dead frames are compared together. The first four calls belong to the entry into
    // death and do not come again in the second frame; locomotion is absent from both.
    EXPECT_EQ(calls, (std::vector<std::string> {"effect 3", "death 9 1 0", "footsteps 3", "step 3", "health view 2",
                         "death 9 2 5", "health view 2", "death 9 2 5"}));
    EXPECT_NEAR(cameraEntity->getTransform()->getLocalPosition().y, 0.3f, 1e-6f);
    EXPECT_EQ(fp->activeProjectEquipment().component, 9u);

    health->restoreCurrentHealth(50.0f);
    calls.clear();
    frame();
    // Only the first four calls are compared, since an ordinary frame follows them. They show that
    // the equipment's phase 3 and the view's reset come before the first normal step.
    const std::vector<std::string> revived(calls.begin(), calls.begin() + 4);
    EXPECT_EQ(revived, (std::vector<std::string> {"effect 3", "death 9 3 0", "health view 3", "step 2"}));
    // Death kept the binding so that the equipment could be posed; revival drops it although the
    // component still counts as live.
    EXPECT_EQ(fp->activeProjectEquipment().component, 0u);
    calls.clear();
    frame();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "health view 3"), 0);
    EXPECT_FALSE(fp->isPresentingDeath());
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, HealthViewHitsAndDeadCameraAnswers)
{
    std::vector<SVPlayerHealthViewInput> seen;
    SVPlayerHealthViewSample answer {};
    policy.healthView = [&](const SVPlayerHealthViewInput& in, SVPlayerHealthViewSample& out) {
        seen.push_back(in);
        out = answer;
        return 1;
    };
    Health* health = player->addComponent<Health>();
    health->setDestroyOnDeath(false);
    Entity* shooter = scene.createEntity("Shooter");
    shooter->getTransform()->setLocalPosition({3, 1.02f, 0});
    BallisticImpactContext hit;
    hit.direction = {0, 0, 1};
    hit.damage = 10.0f;
    // This hit raises the health's revision to 1. The controller has to take a health it newly
    // sees as its starting point, or the player would begin with a reaction to old damage.
    health->applyDamage(hit); // before the player sees the health
    usePolicy();
    start();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().revision, 1u);
    EXPECT_EQ(seen.back().damage, 0.0f); // newly seen: no hit

    struct Case {
        const char* name;
        uint64_t instigator;
        Math::Vector3 toSource;
    };
    // The direction to the source comes from the instigator's entity if it can be found. With no
    // id, or an id that the scene cannot find, the reverse of the impact direction is used: an
    // impact along +z comes from -z.
    const Case cases[] = {
        {"no source: against the impact", 0, {0, 0, -1}},
        {"source by UUID", static_cast<uint64_t>(shooter->getUUID()), {3, 0, 0}},
        {"source gone", 12345, {0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hit.instigatorId = c.instigator;
        health->applyDamage(hit);
        seen.clear();
        fp->sampleHealthView(1, kFrameStep, health);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].damage, 10.0f);
        const Math::Vector3 p = player->getTransform()->getPosition();
        // For the shooter the direction is worked out from where the player stands now, because
        // physics may have moved the body a little; the vector in the table is not used for that
        // case.
        const Math::Vector3 expected = c.instigator == static_cast<uint64_t>(shooter->getUUID())
            ? Math::Vector3 {3 - p.x, 1.02f - p.y, -p.z}
            : c.toSource;
        EXPECT_NEAR(seen[0].toSource[0], expected.x, 1e-4f);
        EXPECT_NEAR(seen[0].toSource[2], expected.z, 1e-4f);
        EXPECT_NEAR(seen[0].forward[2], -1.0f, 1e-4f);
        seen.clear();
        fp->sampleHealthView(1, kFrameStep, health); // the same revision: no new hit
        EXPECT_EQ(seen[0].damage, 0.0f);
    }

    struct Dead {
        const char* name;
        SVPlayerHealthViewSample answer;
        bool accepted;
    };
    const Dead dead[] = {
        {"valid", {{}, 0.0f, {0, 0.2f, 0}, {0, 0, 0, 1}, 1.0f}, true},
        {"zero rotation", {{}, 0.0f, {0, 0.2f, 0}, {0, 0, 0, 0}, 1.0f}, false},
        {"blend past 1", {{}, 0.0f, {0, 0.2f, 0}, {0, 0, 0, 1}, 1.5f}, false},
        {"NaN position", {{}, 0.0f, {std::nanf(""), 0.2f, 0}, {0, 0, 0, 1}, 1.0f}, false},
    };
    for (const Dead& d : dead) {
        SCOPED_TRACE(d.name);
        answer = d.answer;
        const SVPlayerHealthViewSample s = fp->sampleHealthView(2, kFrameStep, health);
        // A refused sample comes back with its rotation zeroed, so the fourth component, 1 in an
        // accepted answer, tells the two apart.
        EXPECT_EQ(s.deadRotation[3], d.accepted ? 1.0f : 0.0f);
    }
    answer = {{std::nanf(""), 0, 0}, 0.1f, {}, {}, 0.0f};
    EXPECT_EQ(
        fp->sampleHealthView(1, kFrameStep, health).roll, 0.0f); // a NaN offset refuses the whole sample
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, FootstepSampleAsLaidOut)
{
    std::vector<std::pair<uint32_t, SVPlayerFootstepSample>> steps;
    policy.footstep = [&](uint32_t phase, const SVPlayerFootstepSample& s) { steps.emplace_back(phase, s); };
    policy.entityHandle = [](const Entity&) -> uint64_t { return 42; };
    usePolicy();
    start();
    ASSERT_FALSE(steps.empty());
    // A reference into the vector, so it is read only before the next footstep call, which appends
    // to the vector and may move its elements.
    const SVPlayerFootstepSample& s = steps.back().second;
    EXPECT_EQ(steps.back().first, 1u);
    EXPECT_EQ(s.body, 42u);
    EXPECT_EQ(s.dt, kFrameStep);
    EXPECT_EQ(s.walkSpeed, 5.0f);
    EXPECT_EQ(s.standingHeight, 2.0f);
    EXPECT_EQ(s.hasController, 1u);
    EXPECT_EQ(s.enableFootsteps, 1u);
    EXPECT_NEAR(s.position[1], player->getTransform()->getPosition().y, 1e-6f);
    // A step from traversal is sent at once and not as part of a frame, hence phase 2 and a time
    // step of 0.
    fp->playTraversalFootstep();
    EXPECT_EQ(steps.back().first, 2u);
    EXPECT_EQ(steps.back().second.dt, 0.0f);
    fp->enableFootsteps = false;
    const size_t before = steps.size();
    // With footsteps turned off the slot is not called at all, not even with a sample that carries
    // the flag as 0.
    fp->playTraversalFootstep();
    EXPECT_EQ(steps.size(), before);
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, CycleDecisionsBindOnlyLiveEquipment)
{
    Entity* rifle = scene.createEntity("Rifle");
    rifle->getTransform()->setParent(player->getTransform(), false);
    Entity* loose = scene.createEntity("Loose"); // not under the body
    policy.resolveEntity = [&](uint64_t h) -> Entity* { return h == 1 ? rifle : h == 2 ? loose : nullptr; };
    bool componentLive = true;
    policy.componentLive = [&](SVComponentHandle) { return componentLive; };
    struct Case {
        const char* name;
        int32_t answer; // -1: throws
        uint32_t decision;
        SVComponentHandle component;
        bool live;
        bool returns;
        uint64_t bound; // the active component after the step
    };
    // The cases run in this order on one controller, so the bound component carries over. Decision
    // 1 binds and 2 clears. A component is bound only if it is live, has an id other than 0 and
    // its entity lies under the body; otherwise 10 stays bound. The answer of 0 and the throw both
    // come with a clearing decision, so the 10 that remains shows that it was not obeyed.
    const Case cases[] = {
        {"bind under the body", 1, 1, {1, 10}, true, true, 10},
        {"bind outside the body", 1, 1, {2, 20}, true, true, 10},
        {"bind a removed component", 1, 1, {1, 11}, false, true, 10},
        {"component id 0", 1, 1, {1, 0}, true, true, 10},
        {"answer 0 ends the step", 0, 2, {0, 0}, true, false, 10},
        {"a throw ends it answered", -1, 2, {0, 0}, true, true, 10},
        {"clear", 1, 2, {0, 0}, true, true, 0},
        {"rebind", 1, 1, {1, 12}, true, true, 12},
    };
    usePolicy();
    start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        componentLive = c.live;
        policy.cycle = [&](const SVPlayerEquipmentCycleInput&, SVPlayerEquipmentCycleResult& out) {
            if (c.answer < 0)
                throw std::runtime_error("slot fault");
            out.decision = c.decision;
            out.component = c.component;
            return c.answer;
        };
        // False means that the slot declined. A refused binding and an exception still count as a
        // handled step.
        EXPECT_EQ(fp->updateProjectEquipmentCycle(kFrameStep), c.returns);
        EXPECT_EQ(fp->activeProjectEquipment().component, c.bound);
    }
    policy = {}; // its slots capture this test's locals
}

// A resolver is installed and would record a lookup, but the service name stays empty. The
// controller then runs without a policy through start, a frame and a held fire button, and falls
// back to its own settings.
TEST_F(Player, AnEmptyServiceNameAsksForNoPolicy)
{
    bool asked = false;
    FirstPersonController::setEquipmentPolicyResolver([&](const std::string&, Entity&) {
        asked = true;
        return std::shared_ptr<const FirstPersonController::EquipmentPolicy>();
    });
    fp->cameraFov = 70.0f;
    start();
    fp->OnStart();
    input.setMouseButtonPressed(MouseButton::Left, true);
    frame();
    EXPECT_FALSE(asked);
    EXPECT_EQ(fp->equipmentPolicy(), nullptr);
    EXPECT_EQ(fp->updateEquipmentActions(input), 0u);
    EXPECT_FLOAT_EQ(fp->getCurrentFov(), 70.0f); // unarmed: the camera's own field of view
    EXPECT_FALSE(fp->hasEquippedWeapon());
}

// The cycle slot runs while the scene counts as being iterated, so a requested removal waits until
// the slot has returned. The controller then carries it out before the frame goes on, so later
// steps cannot meet the old weapon.
TEST_F(Player, WeaponSelectionFlushesWhatTheCycleChanged)
{
    Entity* old = scene.createEntity("Old rifle");
    // Copied while the entity exists, since the pointer dangles after the frame. The slot also
    // uses that pointer, so the test runs one frame and no more.
    const UUID oldId = old->getUUID();
    int32_t depthInside = -1;
    bool waitingInside = false;
    policy.cycle = [&](const SVPlayerEquipmentCycleInput&, SVPlayerEquipmentCycleResult&) {
        depthInside = scene.getIterationDepth();
        scene.requestDestroyEntity(old);
        waitingInside = scene.findEntity(oldId) != nullptr;
        return 0;
    };
    usePolicy();
    start();
    EXPECT_EQ(depthInside, 1);
    EXPECT_TRUE(waitingInside);
    EXPECT_EQ(scene.findEntity(oldId), nullptr); // gone before the frame went on
    EXPECT_EQ(scene.getIterationDepth(), 0);
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, ChangingTheServiceStopsTheFoundPolicyAndClearsTheBinding)
{
    Entity* rifle = scene.createEntity("Rifle");
    rifle->getTransform()->setParent(player->getTransform(), false);
    bool live = true;
    policy.resolveEntity = [&](uint64_t) { return rifle; };
    policy.componentLive = [&](SVComponentHandle) { return live; };
    std::vector<uint32_t> effects;
    policy.effect = [&](const SVPlayerEffectSample& e) {
        effects.push_back(e.kind);
        return 1;
    };
    usePolicy();
    start();
    fp->applyProjectWeaponBinding({1, 10});
    frame();
    EXPECT_EQ(fp->activeProjectEquipment().component, 10u); // live: the frame's refresh keeps it
    live = false;
    fp->refreshActiveEquipment();
    EXPECT_EQ(fp->activeProjectEquipment().component, 0u);
    // Losing a component that is no longer live empties the binding but leaves it initialised.
    // Changing the service, further down, also takes back that mark, so the new policy can choose
    // the first equipment again.
    EXPECT_TRUE(fp->equipmentBindingInitialised());

    fp->applyProjectWeaponBinding({1, 10});
    // The earlier frames reported effects of their own; after this the list holds what the change
    // of service sends.
    effects.clear();
    fp->setEquipmentSelectionService("Other.Policy");
    // The stop goes to the policy that was in use, and once only, before it is let go.
    EXPECT_EQ(effects, std::vector<uint32_t> {3});
    EXPECT_EQ(fp->activeProjectEquipment().component, 0u);
    EXPECT_FALSE(fp->equipmentBindingInitialised());
    // Not yet found again: the next change sends no stop.
    fp->setEquipmentSelectionService("Test.Policy");
    EXPECT_EQ(effects, std::vector<uint32_t> {3});
    policy = {}; // its slots capture this test's locals
}

TEST_F(Player, InitialBindingNeedsCycleAndInitial)
{
    Entity* rifle = nullptr;
    policy.resolveEntity = [&](uint64_t h) -> Entity* { return h == 1 ? rifle : nullptr; };
    policy.componentLive = [](SVComponentHandle) { return true; };
    struct Case {
        const char* name;
        bool withCycle;
        int32_t answer;
        SVComponentHandle first;
        bool initialised;
        uint64_t bound;
    };
    // The first equipment is taken only if the policy has a cycle slot and the initial slot
    // answers 1. In the last case handle 3 resolves to no entity: the binding then counts as
    // initialised but holds nothing, so it is not asked for again.
    const Case cases[] = {
        {"without cycle", false, 1, {1, 10}, false, 0},
        {"refused", true, 0, {1, 10}, false, 0},
        {"live first equipment", true, 1, {1, 10}, true, 10},
        {"not live: bound to nothing", true, 1, {3, 10}, true, 0},
    };
    // Installs the resolver without usePolicy(), which would also give the service name to the
    // fixture's own controller.
    FirstPersonController::setEquipmentPolicyResolver(borrowPolicy());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A binding that has been initialised stays so, which is why each case needs a new
        // controller.
        Entity* other = scene.createEntity(c.name); // a fresh, unbound player
        other->addComponent<CharacterController>();
        // The resolving slot captures this variable by reference, so handle 1 means the rifle of
        // the current pass, placed under that pass's player.
        rifle = scene.createEntity("Rifle");
        rifle->getTransform()->setParent(other->getTransform(), false);
        auto* controller = other->addComponent<FirstPersonController>();
        controller->setEquipmentSelectionService("Test.Policy");
        policy.cycle = nullptr;
        if (c.withCycle)
            policy.cycle = [](const SVPlayerEquipmentCycleInput&, SVPlayerEquipmentCycleResult&) { return 0; };
        policy.initial = [&](uint64_t, SVComponentHandle& out) {
            out = c.first;
            return c.answer;
        };
        // Finds the body and the rest first, because the binding accepts only equipment that lies
        // under the body.
        controller->findDependencies();
        controller->initializeEquipmentBinding();
        EXPECT_EQ(controller->equipmentBindingInitialised(), c.initialised);
        EXPECT_EQ(controller->activeProjectEquipment().component, c.bound);
    }
    policy = {}; // its slots capture this test's locals
}

// What the fake module host saw when the controller asked it to bind the project view.
struct ViewBindingProbe {
    std::vector<Entity*> entities;
    // Taken during the call itself, because a look at the camera after the frame could not tell
    // which came first.
    bool cameraFoundBefore = false;
    FirstPersonController* controller = nullptr;
} s_binding;

// Installed as a plain function pointer, which cannot capture, so it reaches the test through
// s_binding; the controller there has to be set before the first call. It notes whether the camera
// was known yet and then takes the view as owner 7 with an eye height of 1.5 m.
void fakeRefresh(Entity* entity)
{
    s_binding.entities.push_back(entity);
    s_binding.cameraFoundBefore = s_binding.controller->cameraTransform() != nullptr;
    SVFirstPersonViewSettings view = moduleView();
    view.useEyeHeight = 1;
    s_binding.controller->setProjectView(7, view);
}

// The module host re-applies the view once, at the first play step and before the camera is found, so
// the module's eye height places the camera.
TEST_F(Player, BindsTheProjectViewFirstInPlay)
{
    // The probe is static and outlasts a test run, so it is emptied before use.
    s_binding = {};
    s_binding.controller = fp;
    const auto previous = FirstPersonViewBinding::installRefresh(&fakeRefresh);
    fp->OnCreate();
    EXPECT_TRUE(s_binding.entities.empty()); // edit mode asks nothing
    start();
    // A second frame gives a repeated refresh the chance to show up as a second entry in the list.
    frame();
    // The hook is process-wide, so the previous one goes back before the results are checked.
    FirstPersonViewBinding::installRefresh(previous);
    EXPECT_EQ(s_binding.entities, std::vector<Entity*> {player});
    EXPECT_FALSE(s_binding.cameraFoundBefore);
    EXPECT_EQ(fp->viewOwner(), 7u);
    // The camera stands at the module's 1.5 m and not at the built-in 1.6, which it can do from
    // the start because the view was applied first.
    EXPECT_FLOAT_EQ(cameraEntity->getTransform()->getLocalPosition().y, 1.5f);
}

} // namespace
