/*
 * Checks that camera edits mark the projection dirty only when they change it, that both
 * projection types map depth to zero through one, and that a screen point turns into a world ray.
 * The remaining tests cover the static main light pointer and the physics collider, whose setters
 * queue a rebuild in the scene's physics world under the entity's UUID. A flush between collider
 * edits empties that queue, so each check sees only the edit before it.
 */
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Physics/PhysicsWorld.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Physics/PhysicsCollider.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Solvarin;
using namespace Solvarin::Math;

TEST(Camera, DefaultsAndDirtyOnlyOnChange)
{
    Camera c;
    EXPECT_FLOAT_EQ(c.getFieldOfView(), 1.0471976f);
    EXPECT_EQ(c.getViewport(), Vector4(0, 0, 1, 1));
    // Asking for the matrix clears the dirty flag, so only the setters below could raise it again.
    c.getProjectionMatrix();
    EXPECT_FALSE(c.isProjectionDirty());
    c.setFieldOfView(c.getFieldOfView());
    c.setNearClip(0.1f);
    // A real change, but the viewport is no input to the projection, so the flag stays down.
    c.setViewport({0, 0, 0.5f, 0.5f});
    EXPECT_FALSE(c.isProjectionDirty());
    c.setFarClip(500.0f);
    EXPECT_TRUE(c.isProjectionDirty());
}

TEST(Camera, ProjectionMapsNearAndFarToZeroAndOne)
{
    for (auto type : {Camera::ProjectionType::Perspective, Camera::ProjectionType::Orthographic}) {
        SCOPED_TRACE(static_cast<int>(type));
        Camera c;
        c.setProjectionType(type);
        const Matrix4x4& p = c.getProjectionMatrix();
        // The camera looks down negative z, so the default clip distances 0.1 and 1000 lie at z =
        // -0.1 and z = -1000.
        EXPECT_NEAR(p.transformPoint({0, 0, -0.1f}).z, 0.0f, 1e-5f);
        EXPECT_NEAR(p.transformPoint({0, 0, -1000.0f}).z, 1.0f, 1e-4f);
    }
}

TEST(Camera, ScreenPointRayLooksDownTheCameraForward)
{
    Scene scene("Camera");
    Entity* e = scene.createEntity("Cam");
    auto* camera = e->addComponent<Camera>();
    e->getTransform()->setLocalPosition({1, 2, 3});
    e->getTransform()->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, 0.5f));
    const Ray ray = SelectionSystem::screenPointToRay({50, 50}, {100, 100}, camera);
    const Vector3 forward = e->getTransform()->forward();
    EXPECT_NEAR(ray.direction.dot(forward), 1.0f, 1e-4f);
    // The ray starts on the near plane, 0.1 along forward from the camera, not at the camera
    // position itself.
    EXPECT_NEAR((ray.origin - (Vector3(1, 2, 3) + forward * 0.1f)).length(), 0.0f, 1e-3f);
    // A viewport of zero width has no valid ray; the zero direction tells the caller so.
    const Ray none = SelectionSystem::screenPointToRay({50, 50}, {0, 100}, camera);
    EXPECT_EQ(none.direction, Vector3::Zero);
}

TEST(Light, DefaultsAndMainLightPointer)
{
    {
        Light light;
        EXPECT_EQ(light.type, Light::Type::Directional);
        EXPECT_EQ(light.shadowResolution, 2048u);
        EXPECT_EQ(light.cascadeCount, 4);
        // The light dies at the end of this scope and must clear the pointer to itself, or it
        // would dangle.
        Light::s_MainLight = &light;
    }
    EXPECT_EQ(Light::s_MainLight, nullptr);
}

TEST(PhysicsCollider, ShapeEditsQueueARebuildOnlyOnChange)
{
    Scene scene("Collider");
    Entity* e = scene.createEntity("Box");
    auto* collider = e->addComponent<PhysicsCollider>();
    PhysicsWorld* world = scene.getPhysicsWorld();
    // Creation queues the first build.
    EXPECT_TRUE(world->isRebuildPending(e->getUUID()));
    world->flushPending();
    collider->setSize({1, 1, 1});
    EXPECT_FALSE(world->isRebuildPending(e->getUUID()));
    // Sizes of zero or below are raised to 0.001 per axis, while the valid 3 is kept.
    collider->setSize({0, -2, 3});
    EXPECT_EQ(collider->getSize(), Vector3(0.001f, 0.001f, 3));
    EXPECT_TRUE(world->isRebuildPending(e->getUUID()));
    world->flushPending();
    collider->setCenter({0, 1, 0});
    EXPECT_TRUE(world->isRebuildPending(e->getUUID()));
    world->flushPending();
    collider->setRotation({0, 0, 0});
    EXPECT_FALSE(world->isRebuildPending(e->getUUID()));
    // With no entity there is no world to queue a rebuild in, yet the setter must still store the
    // value.
    PhysicsCollider detached;
    detached.setRotation({0, 90, 0});
    EXPECT_EQ(detached.getRotation(), Vector3(0, 90, 0));
}
