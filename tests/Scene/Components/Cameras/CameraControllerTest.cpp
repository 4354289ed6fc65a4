/*
 * Drives a camera controller through simulated input and compares the resulting position, yaw,
 * pitch and velocity with values worked out by hand. The fixture builds an entity with a
 * controller in one of three modes, the test loads keys and mouse state into the shared
 * InputManager, and a single update (or a run of them) turns that state into motion. Input must be
 * set before the update that reads it. The main camera pointer and the input state outlive a test,
 * so the fixture resets both on each side of it.
 */
#include "Scene/Components/Cameras/CameraController.h"

#include "Core/Log.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Support/MathExpect.h"
#include "Scene/Transform.h"
#include "Support/TestSteps.h"

#include <gtest/gtest.h>
#include <optional>

#include <cmath>
#include <initializer_list>
#include <vector>

using namespace Solvarin;
using namespace Solvarin::Math;

namespace {

using Solvarin::Testing::kFrameStep;

// Selects what make() builds. Editor leaves smoothMotion off, yet its expected steps are still
// eased, at a faster rate than Smooth.
enum class Mode { Plain, Smooth, Editor };

class CameraControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Camera::s_MainCamera = nullptr;
        InputManager::getInstance().clear();
        scene.setActive(true);
        m_quiet.emplace();
    }
    void TearDown() override
    {
        m_quiet.reset();
        InputManager::getInstance().clear();
        Camera::s_MainCamera = nullptr;
    }

    // Being optional lets the capture start in SetUp and end in TearDown instead of spanning the
    // fixture's whole lifetime.
    std::optional<Solvarin::LogCapture> m_quiet;

    // Entity at the origin looking down -Z (or along `rotation`) with a controller.
    CameraController* make(Mode mode, const Quaternion& rotation = Quaternion::Identity)
    {
        Entity* e = scene.createEntity("Cam");
        e->getTransform()->setLocalRotation(rotation);
        if (mode == Mode::Editor)
            e->addComponent<Camera>()->setEditorCamera(true);
        auto* controller = e->addComponent<CameraController>();
        controller->smoothMotion = mode == Mode::Smooth;
        return controller;
    }

    // Replaces the whole input state: clearing first means that keys held by an earlier call do
    // not leak into the next update.
    static void press(std::initializer_list<KeyCode> keys, bool rightHeld, Vector2 mouse = {0, 0})
    {
        InputManager& input = InputManager::getInstance();
        input.clear();
        for (KeyCode key : keys)
            input.setKeyPressed(key, true);
        input.setMouseButtonPressed(MouseButton::Right, rightHeld);
        input.setMouseDelta(mouse);
    }

    Scene scene {"Controller"};
};

TEST_F(CameraControllerTest, KeyStatesMoveByTheExpectedStep)
{
    // Expected values for one update from rest. Plain movement covers 10 units per second, and d
    // keeps a diagonal as long as a straight move. With easing, velocity covers the fraction 1 -
    // exp(-rate * dt) of the way to its target in one update, so the step is speed * fraction *
    // dt.
    const float plain = 10.0f * kFrameStep;
    const float d = 1.0f / std::sqrt(2.0f);
    const float kSmooth = 1.0f - std::exp(kFrameStep * -6.5f);
    const float kEditor = 1.0f - std::exp(kFrameStep * -18.0f);
    struct Case {
        const char* name;
        Mode mode;
        std::vector<KeyCode> keys;
        bool rightHeld;
        Vector3 step;
    };
    // Shift doubles the speed. Control lowers it to 2.2 units per second, and with Shift to 4.4,
    // but has an effect only when motion is smoothed: the plain Q case still drops at the full 10.
    const std::vector<Case> cases = {
        {"forward", Mode::Plain, {KeyCode::W}, false, {0, 0, -plain}},
        {"back and left", Mode::Plain, {KeyCode::S, KeyCode::A}, false, {-d * plain, 0, d * plain}},
        {"right", Mode::Plain, {KeyCode::D}, false, {plain, 0, 0}},
        {"up sprinting", Mode::Plain, {KeyCode::E, KeyCode::Shift}, false, {0, 2 * plain, 0}},
        {"opposite keys cancel", Mode::Plain, {KeyCode::E, KeyCode::Q, KeyCode::W, KeyCode::S}, false,
            {0, 0, 0}},
        {"control ignored without smoothing", Mode::Plain, {KeyCode::Q, KeyCode::Control}, false,
            {0, -plain, 0}},
        {"smoothed slow sprint", Mode::Smooth, {KeyCode::W, KeyCode::Shift, KeyCode::Control}, false,
            {0, 0, -4.4f * kSmooth * kFrameStep}},
        {"smoothed slow", Mode::Smooth, {KeyCode::D, KeyCode::Control}, false,
            {2.2f * kSmooth * kFrameStep, 0, 0}},
        {"editor without right button", Mode::Editor, {KeyCode::W}, false, {0, 0, 0}},
        {"editor with right button", Mode::Editor, {KeyCode::W}, true, {0, 0, -10.0f * kEditor * kFrameStep}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new controller for each case starts with zero velocity, which the one-step
        // expectations rely on.
        CameraController* controller = make(c.mode);
        Transform* t = controller->getEntity()->getTransform();
        InputManager& input = InputManager::getInstance();
        input.clear();
        for (KeyCode key : c.keys)
            input.setKeyPressed(key, true);
        input.setMouseButtonPressed(MouseButton::Right, c.rightHeld);
        // Goes through OnEditorUpdate, whereas the other tests call OnUpdate, so both entry points
        // are exercised.
        controller->OnEditorUpdate(kFrameStep);
        expectNear(t->getLocalPosition(), c.step, 1e-6f);
        // Without mouse movement the facing never changes.
        expectNear(t->forward(), Vector3::Forward, 1e-6f);
        scene.destroyEntity(controller->getEntity());
    }
}

TEST_F(CameraControllerTest, EditorCameraRestsWhileTheRightButtonIsUp)
{
    CameraController* controller = make(Mode::Editor);
    // Leftover motion and a pending turn are planted on purpose. One update with the button up
    // must drop both and ignore W and the mouse, otherwise the camera would drift or swing once
    // the button is pressed again.
    controller->velocity = {3, 0, 0};
    controller->targetYaw = 1.0f;
    press({KeyCode::W}, false, {50, 50});
    controller->OnUpdate(kFrameStep);
    EXPECT_EQ(controller->velocity, Vector3::Zero);
    EXPECT_EQ(controller->targetYaw, controller->yaw);
    EXPECT_EQ(controller->getEntity()->getTransform()->getLocalPosition(), Vector3::Zero);
}

TEST_F(CameraControllerTest, SmoothedVelocityApproachesTheTargetSpeed)
{
    CameraController* controller = make(Mode::Smooth);
    press({KeyCode::W}, false);
    // Easing closes a fraction of the gap per update and so approaches its target without landing
    // on it exactly. Hence the many updates and the tolerances, both for reaching -10 and for
    // coming to rest.
    for (int i = 0; i < 120; ++i)
        controller->OnUpdate(kFrameStep);
    EXPECT_NEAR(controller->velocity.z, -10.0f, 0.01f);
    press({}, false);
    for (int i = 0; i < 240; ++i)
        controller->OnUpdate(kFrameStep);
    EXPECT_NEAR(controller->velocity.length(), 0.0f, 1e-3f);
}

TEST_F(CameraControllerTest, MouseLookAndPitchLimit)
{
    struct Case {
        const char* name;
        Mode mode;
        bool needsRight;
        bool rightHeld;
        Vector2 mouse;
        float yaw, pitch;
    };
    const float limit = CameraController::PitchLimit;
    // Looking eases at its own rate, 13, twice that of smoothed movement.
    const float kSmooth = 1.0f - std::exp(kFrameStep * -13.0f);
    // One mouse unit turns the view by 0.002 radians, with the sign reversed on both axes: a delta
    // of (100, -50) gives yaw -0.2 and pitch 0.1. A delta of a million would mean 2000 radians, so
    // it has to end at the pitch limit.
    const Case cases[] = {
        {"plain look", Mode::Plain, true, true, {100, -50}, -0.2f, 0.1f},
        {"look needs the right button", Mode::Plain, true, false, {100, -50}, 0.0f, 0.0f},
        {"free look", Mode::Plain, false, false, {-100, 0}, 0.2f, 0.0f},
        {"pitch stops at the limit", Mode::Plain, false, false, {0, -1e6f}, 0.0f, limit},
        {"pitch stops at the lower limit", Mode::Plain, false, false, {0, 1e6f}, 0.0f, -limit},
        {"smoothed look eases", Mode::Smooth, false, false, {100, 0}, -0.2f * kSmooth, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CameraController* controller = make(c.mode);
        controller->lookRequiresRightMouse = c.needsRight;
        press({}, c.rightHeld, c.mouse);
        controller->OnUpdate(kFrameStep);
        EXPECT_NEAR(controller->yaw, c.yaw, 1e-5f);
        EXPECT_NEAR(controller->pitch, c.pitch, 1e-5f);
        // Ties the angles to the transform: zero yaw and pitch look down -Z, positive yaw turns
        // towards -X and positive pitch looks up.
        const Vector3 f = controller->getEntity()->getTransform()->forward();
        expectNear(f,
            {-std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch), -std::cos(c.yaw) * std::cos(c.pitch)},
            1e-5f);
        scene.destroyEntity(controller->getEntity());
    }
    CameraController* controller = make(Mode::Plain);
    // The direct calls set the current and target pitch together, so no later easing pulls the
    // view back. A yaw argument of 1 stands for 90 degrees.
    controller->rotatePitch(1000.0f);
    EXPECT_FLOAT_EQ(controller->pitch, limit);
    EXPECT_FLOAT_EQ(controller->targetPitch, limit);
    controller->rotateYaw(1.0f);
    EXPECT_NEAR(controller->yaw, 90.0f * 0.017453292f, 1e-6f);
}

TEST_F(CameraControllerTest, KeepsAnExistingFacingAndStandsStillAtZeroStep)
{
    const Quaternion facing
        = Quaternion::FromAxisAngle(Vector3::UnitY, 2.0f) * Quaternion::FromAxisAngle(Vector3::UnitX, -0.4f);
    // With a normal step and no input, the first update must adopt the entity's rotation instead
    // of snapping to zero yaw. With a zero or negative step, even held keys and mouse movement
    // must change nothing.
    for (const float dt : {kFrameStep, 0.0f, -1.0f}) {
        SCOPED_TRACE(dt);
        CameraController* controller = make(Mode::Smooth, facing);
        Transform* t = controller->getEntity()->getTransform();
        const Vector3 before = t->forward();
        press(dt == kFrameStep ? std::initializer_list<KeyCode> {}
                               : std::initializer_list<KeyCode> {KeyCode::W},
            false, dt == kFrameStep ? Vector2 {0, 0} : Vector2 {40, 40});
        controller->OnUpdate(dt);
        expectNear(t->forward(), before, 1e-5f);
        if (dt <= 0.0f) {
            EXPECT_EQ(t->getLocalPosition(), Vector3::Zero);
        }
        scene.destroyEntity(controller->getEntity());
    }
}

TEST_F(CameraControllerTest, DirectMovesFollowTheFacing)
{
    CameraController* controller = make(Mode::Plain, Quaternion::FromAxisAngle(Vector3::UnitY, 1.5707964f));
    Transform* t = controller->getEntity()->getTransform();
    // The argument acts like seconds at 10 units per second: 0.5 moves 5 along -X, 0.1 moves 1
    // along -Z and -0.2 moves 2 down.
    controller->moveForward(0.5f); // facing -X
    controller->moveRight(0.1f); // right is -Z
    controller->moveUp(-0.2f);
    expectNear(t->getLocalPosition(), {-5.0f, -2.0f, -1.0f}, 1e-5f);
    // Without an entity there is no transform to move, so these calls must return quietly and
    // leave the velocity at zero.
    CameraController detached;
    detached.moveForward(1.0f);
    detached.updateRotation();
    EXPECT_EQ(detached.velocity, Vector3::Zero);
}

} // namespace
