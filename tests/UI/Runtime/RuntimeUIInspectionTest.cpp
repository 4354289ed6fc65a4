/*
 * Shows an entity in front of the camera as an inspection preview, zooms and turns it with
 * simulated input, and checks that ending the preview restores it. The fixture hangs the item
 * under a moved, scaled and turned parent, so a preview that mixed up local and world space would
 * fail the checks. The tests call beginPreview, rotatePreview and endPreview on the UI
 * implementation directly, then read its distance fields and the item's transform. The main camera
 * is a global, so the fixture swaps in its own and puts the old one back.
 */
#include "UI/Runtime/RuntimeUISystemImpl.h"

#include "Core/Math/Quaternion.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/InputManager.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;

namespace {

// Gives the angle in radians between two rotations. q and -q are the same rotation, hence the
// absolute dot product; rounding can push it just above 1, where acos would return NaN, hence the
// min.
float inspectionAngle(const Math::Quaternion& a, const Math::Quaternion& b)
{
    const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    return 2.0f * std::acos(std::min(1.0f, dot));
}

} // namespace

class RuntimeUIInspectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Entity* cameraEntity = scene.createEntity("Camera");
        cameraEntity->getTransform()->setPosition({0.0f, 0.0f, 5.0f});
        previous = Camera::s_MainCamera;
        Camera::s_MainCamera = cameraEntity->addComponent<Camera>();
        camera = cameraEntity;
        parent = scene.createEntity("Shelf");
        parent->getTransform()->setPosition({3.0f, 1.0f, -2.0f});
        parent->getTransform()->setLocalScale({2.0f, 2.0f, 2.0f});
        parent->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::Up, 0.7f));
        item = scene.createEntity("Item");
        item->getTransform()->setParent(parent->getTransform(), false);
        item->getTransform()->setLocalPosition({0.5f, 0.25f, 0.0f});
        item->getTransform()->setLocalScale({0.5f, 0.5f, 0.5f});
        item->getTransform()->setLocalRotation(Math::Quaternion::FromAxisAngle(Math::Vector3::Right, 0.3f));
        // Starts inactive, so the preview has to switch the item on and ending it has to switch it
        // off again.
        item->setActive(false);
    }
    void TearDown() override
    {
        // Ends a preview that a test left open while the scene still exists, before the main
        // camera changes back.
        ui.endPreview();
        Camera::s_MainCamera = previous;
        ModuleHost::forgetScene(&scene);
    }

    ModuleHost::ExecutionScope execution;
    Scene scene {"Inspection"};
    // Declared after the scene and therefore destroyed before it.
    RuntimeUISystem::Impl ui;
    Camera* previous = nullptr;
    Entity* camera = nullptr;
    Entity* parent = nullptr;
    Entity* item = nullptr;
};

TEST_F(RuntimeUIInspectionTest, ThePreviewShowsTheItemInFrontOfTheCameraAndPutsEverythingBack)
{
    const Math::Vector3 position = item->getTransform()->getLocalPosition();
    const Math::Quaternion rotation = item->getTransform()->getLocalRotation();
    ASSERT_TRUE(ui.beginPreview(item, 0.0f));
    EXPECT_TRUE(item->isActive());
    EXPECT_FLOAT_EQ(ui.previewDistance, 0.72f);
    EXPECT_FLOAT_EQ(ui.previewMinDistance, 0.3456f);
    EXPECT_FLOAT_EQ(ui.previewMaxDistance, 1.26f);
    // 0.72 in front of the camera whatever the parent's scale, turn and place.
    const Math::Vector3 world = item->getTransform()->getPosition();
    EXPECT_NEAR(world.x, 0.0f, 1e-4f);
    EXPECT_NEAR(world.y, 0.0f, 1e-4f);
    // The camera stands at z = 5 and looks along -Z, so the item belongs at 5 - 0.72 = 4.28.
    EXPECT_NEAR(world.z, 5.0f - 0.72f, 1e-4f);
    const Math::Quaternion facing = item->getTransform()->getRotation();
    // The quaternion (0, 1, 0, 0) is a half turn about Y. The check is in world space, so the
    // parent's 0.7 rad turn must have been cancelled out.
    EXPECT_NEAR(inspectionAngle(facing, Math::Quaternion {0.0f, 1.0f, 0.0f, 0.0f}), 0.0f, 1e-3f);

    ui.endPreview();
    EXPECT_FALSE(ui.previewActive());
    EXPECT_FALSE(item->isActive());
    EXPECT_EQ(item->getTransform()->getLocalPosition(), position);
    // Stricter than it looks: one float step below 1 in the dot product already reads as about
    // 7e-4 rad, so the restored rotation has to match almost bit for bit.
    EXPECT_NEAR(inspectionAngle(item->getTransform()->getLocalRotation(), rotation), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(item->getTransform()->getLocalScale().x, 0.5f);
    EXPECT_EQ(ui.savedActive, false);

    // A second preview puts the first entity back before it moves the second.
    Entity* other = scene.createEntity("Other");
    ASSERT_TRUE(ui.beginPreview(item, 0.0f));
    ASSERT_TRUE(ui.beginPreview(other, 0.0f));
    EXPECT_FALSE(item->isActive());
    EXPECT_EQ(item->getTransform()->getLocalPosition(), position);
    EXPECT_EQ(ui.previewEntity, handleFor(other));
}

TEST_F(RuntimeUIInspectionTest, WheelTriggersAndStickZoomAndTurnWithinTheirLimits)
{
    ASSERT_TRUE(ui.beginPreview(item, 0.0f));
    InputManager input;
    // Wheel up brings the item closer by 0.085 a frame until the minimum.
    const float expected[] = {0.635f, 0.55f, 0.465f, 0.38f, 0.3456f, 0.3456f};
    for (const float target : expected) {
        input.setMouseScrollDelta(1.0f);
        ui.rotatePreview(input, 0.016f);
        EXPECT_NEAR(ui.previewTargetDistance, target, 1e-5f);
        input.update();
    }
    // The left trigger pushes it away: 0.58 per second at full pull; a difference of 0.08 does nothing.
    input.setGamepadState(true, 0, 0, 0, 0, 0.08f, 0.0f, 0, GamepadGlyphStyle::Xbox);
    ui.rotatePreview(input, 0.05f);
    EXPECT_NEAR(ui.previewTargetDistance, 0.3456f, 1e-6f);
    input.setGamepadState(true, 0, 0, 0, 0, 1.0f, 0.0f, 0, GamepadGlyphStyle::Xbox);
    ui.rotatePreview(input, 0.05f);
    EXPECT_NEAR(ui.previewTargetDistance, 0.3456f + 0.029f, 1e-5f);
    // dt is clamped to 0.05.
    ui.rotatePreview(input, 1.0f);
    EXPECT_NEAR(ui.previewTargetDistance, 0.3456f + 0.058f, 1e-5f);

    // A stick inside the dead zone turns nothing; full deflection turns 1.68 rad/s about Y.
    const Math::Quaternion before = item->getTransform()->getLocalRotation();
    input.setGamepadState(true, 0, 0, 0.13f, 0.0f, 0, 0, 0, GamepadGlyphStyle::Xbox);
    ui.rotatePreview(input, 0.05f);
    EXPECT_NEAR(inspectionAngle(item->getTransform()->getLocalRotation(), before), 0.0f, 1e-6f);
    input.setGamepadState(true, 0, 0, 0.14f, 0.0f, 0, 0, 0, GamepadGlyphStyle::Xbox);
    ui.rotatePreview(input, 0.05f);
    // Just past the dead zone the turn is tiny (about 1.3e-4 rad), too small for an angle read back in floats.
    const Math::Quaternion after = item->getTransform()->getLocalRotation();
    // Compares components because the angle would vanish: for 1.3e-4 rad the dot product differs
    // from 1 by about 2e-9, less than a float can hold, while a component changes by some 6e-5.
    EXPECT_GT(std::fabs(after.x - before.x) + std::fabs(after.y - before.y) + std::fabs(after.z - before.z)
            + std::fabs(after.w - before.w),
        1e-5f);
    // A fresh baseline, so that the next check measures the full deflection alone: 1.68 * 0.05 =
    // 0.084 rad.
    const Math::Quaternion nudged = item->getTransform()->getLocalRotation();
    input.setGamepadState(true, 0, 0, 1.0f, 0.0f, 0, 0, 0, GamepadGlyphStyle::Xbox);
    ui.rotatePreview(input, 0.05f);
    EXPECT_NEAR(inspectionAngle(item->getTransform()->getLocalRotation(), nudged), 1.68f * 0.05f, 1e-4f);
}

TEST_F(RuntimeUIInspectionTest, APreviewEndsOnTheNextFrameWhenItsEntityOrCameraDies)
{
    InputManager input;
    ASSERT_TRUE(ui.beginPreview(item, 0.0f));
    scene.destroyEntity(item);
    // Nothing ends the preview explicitly; rotatePreview itself has to notice that the entity is
    // gone, without touching its transform.
    ui.rotatePreview(input, 0.016f);
    EXPECT_FALSE(ui.previewActive());

    Entity* other = scene.createEntity("Other");
    ASSERT_TRUE(ui.beginPreview(other, 0.0f));
    scene.destroyEntity(camera);
    ui.rotatePreview(input, 0.016f);
    EXPECT_FALSE(ui.previewActive());
    // Without a main camera nothing starts.
    Camera::s_MainCamera = nullptr;
    EXPECT_FALSE(ui.beginPreview(other, 0.0f));
}
