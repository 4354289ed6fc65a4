/*
 * Covers camera projection and view maths, light attenuation, factories and setters, and the rules
 * for which camera or light is the main one. The maths tests compare results with values computed
 * independently from angles, distances and axes. The ownership tests attach components in an
 * active scene, destroy them in a chosen order and watch the static main pointers. Those pointers
 * and the SceneManager are shared by all tests in the process, so the fixtures put them back in a
 * known state.
 */
#include "Scene/Entity.h"

#include "Core/Log.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SelectionSystem.h"
#include "Support/MathExpect.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>
#include <optional>

#include <cmath>

using namespace Solvarin;
using namespace Solvarin::Math;

namespace {

// A live scene, so attaching components runs their OnCreate.
class LiveScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The first suitable component claims an empty main slot, so a pointer left by an earlier
        // test would stop this one's camera or light from taking it.
        Camera::s_MainCamera = nullptr;
        Light::s_MainLight = nullptr;
        scene.setActive(true);
    }
    void TearDown() override
    {
        Camera::s_MainCamera = nullptr;
        Light::s_MainLight = nullptr;
    }
    Scene scene {"Live"};
};

TEST(CameraProjection, FreshCameraBuildsTheDefaultPerspective)
{
    Camera c;
    const Matrix4x4& p = c.getProjectionMatrix();
    // The defaults are a vertical field of view of 60 degrees and a 16:9 aspect. tan(30°) is about
    // 0.577, giving 1.732 for the vertical scale and 0.974 for the horizontal one.
    const float t = std::tan(1.0471976f / 2.0f);
    EXPECT_NEAR(p(0, 0), 1.0f / (1.7777778f * t), 1e-5f);
    EXPECT_NEAR(p(1, 1), 1.0f / t, 1e-5f);
    // A zero tolerance demands the exact values that make w equal to -z, which is what produces
    // the perspective divide.
    EXPECT_NEAR(p(3, 2), -1.0f, 0.0f);
    EXPECT_NEAR(p(3, 3), 0.0f, 0.0f);
    // No entity: the view is the identity.
    EXPECT_EQ(c.getViewMatrix(), Matrix4x4::Identity);
    EXPECT_EQ(c.getViewProjectionMatrix(), p);
}

TEST_F(LiveScene, WorldToScreenMapsTheFrustumCornersAndDepths)
{
    Entity* e = scene.createEntity("Cam");
    auto* camera = e->addComponent<Camera>();
    Transform* t = e->getTransform();
    // Scale must not enter the view; a parent moves the eye.
    Entity* parent = scene.createEntity("Rig");
    parent->getTransform()->setLocalPosition({0, 1, 0});
    t->setParent(parent->getTransform(), false);
    // Set after parenting, so it is relative to the rig: the eye ends up at (2, 1, 5).
    t->setLocalPosition({2, 0, 5});
    t->setLocalRotation(Quaternion::FromAxisAngle(Vector3::UnitY, 0.7f));
    t->setLocalScale({3, 3, 3});
    const Vector3 eye = t->getPosition();
    const Vector3 f = t->forward(), r = t->right(), u = t->up();

    struct Case {
        const char* name;
        Camera::ProjectionType type;
        float depth;
        float dx, dy; // fraction of the half extents at that depth
        Vector3 screen;
    };
    // Screen x runs from 0 at the left to 1 at the right, y from 0 at the top to 1 at the bottom,
    // and z from 0 at the near plane (0.1) to 1 at the far plane (1000). Orthographic depth is
    // linear, so the midpoint 500.05 maps to 0.5, and half the upper extent gives y = 0.5 - 0.25.
    const Case cases[] = {
        {"perspective near centre", Camera::ProjectionType::Perspective, 0.1f, 0, 0, {0.5f, 0.5f, 0.0f}},
        {"perspective far centre", Camera::ProjectionType::Perspective, 1000.0f, 0, 0, {0.5f, 0.5f, 1.0f}},
        {"perspective near top right", Camera::ProjectionType::Perspective, 0.1f, 1, 1, {1.0f, 0.0f, 0.0f}},
        {"perspective near bottom left", Camera::ProjectionType::Perspective, 0.1f, -1, -1,
            {0.0f, 1.0f, 0.0f}},
        {"orthographic near corner", Camera::ProjectionType::Orthographic, 0.1f, 1, -1, {1.0f, 1.0f, 0.0f}},
        {"orthographic halfway", Camera::ProjectionType::Orthographic, 500.05f, 0, 0.5f, {0.5f, 0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->setProjectionType(c.type);
        // The orthographic half height is 5 at any depth. In perspective it grows with distance:
        // at 0.1 and 60 degrees it is about 0.058.
        float halfH = 5.0f;
        if (c.type == Camera::ProjectionType::Perspective)
            halfH = c.depth * std::tan(camera->getFieldOfView() / 2.0f);
        const float halfW = halfH * camera->getAspectRatio();
        const Vector3 world = eye + f * c.depth + r * (c.dx * halfW) + u * (c.dy * halfH);
        const Vector3 screen = camera->worldToScreenPoint(world);
        expectNear(screen, c.screen, 2e-4f);
        const Vector3 back = camera->screenToWorldPoint(screen);
        // The tolerance scales with depth because float error grows when a distant point is
        // unprojected: 0.0002 units at the near plane, 2 units at the far one.
        expectNear(back, world, c.depth * 2e-3f);
    }
}

TEST_F(LiveScene, ViewMatrixPutsTheEyeAtTheOriginLookingDownMinusZ)
{
    Entity* e = scene.createEntity("Cam");
    auto* camera = e->addComponent<Camera>();
    e->getTransform()->setLocalPosition({4, -2, 7});
    e->getTransform()->setLocalRotation(Quaternion::FromEulerAngles({0.3f, -1.2f, 0.1f}));
    const Matrix4x4 view = camera->getViewMatrix();
    const Transform* t = e->getTransform();
    // The eye and one point along each axis together fix both translation and rotation, and a
    // mirrored view would fail as well.
    expectNear(view.transformPoint(t->getPosition()), Vector3::Zero, 1e-5f);
    expectNear(view.transformPoint(t->getPosition() + t->forward()), {0, 0, -1}, 1e-5f);
    expectNear(view.transformPoint(t->getPosition() + t->up()), {0, 1, 0}, 1e-5f);
    expectNear(view.transformPoint(t->getPosition() + t->right()), {1, 0, 0}, 1e-5f);
}

TEST_F(LiveScene, FirstCameraBecomesMainAndDestroyingItClearsIt)
{
    Camera* first = scene.createEntity("A")->addComponent<Camera>();
    Camera* second = scene.createEntity("B")->addComponent<Camera>();
    EXPECT_EQ(Camera::s_MainCamera, first);
    scene.destroyEntity(second->getEntity());
    EXPECT_EQ(Camera::s_MainCamera, first);
    // Fetched before the removal, because the camera pointer must not be followed afterwards.
    Entity* firstEntity = first->getEntity();
    firstEntity->removeComponent(first);
    EXPECT_EQ(Camera::s_MainCamera, nullptr);
    EXPECT_EQ(firstEntity->getComponent<Camera>(), nullptr);
}

// Works through the SceneManager singleton, so TearDown must destroy the scenes and restore the
// view mode, or later tests would inherit them.
class MainCameraHandover : public ::testing::Test {
protected:
    void SetUp() override { m_quiet.emplace(); }
    void TearDown() override
    {
        manager.destroyAllScenes();
        manager.setViewMode(SceneManager::ViewMode::Scene);
        SelectionSystem::s_selectedEntities.clear();
        Camera::s_MainCamera = nullptr;
        m_quiet.reset();
    }
    std::optional<Solvarin::LogCapture> m_quiet;
    SceneManager& manager = SceneManager::getInstance();
};

TEST_F(MainCameraHandover, DestroyedOverrideHandsMainToTheNextGameCameraOnlyInGameView)
{
    for (const bool gameView : {true, false}) {
        SCOPED_TRACE(gameView ? "game view" : "scene view");
        Scene* scene = manager.createScene("Cams");
        manager.setViewMode(gameView ? SceneManager::ViewMode::Game : SceneManager::ViewMode::Scene);
        Camera* overrideCamera = scene->createEntity("Override")->addComponent<Camera>();
        Camera* fallback = scene->createEntity("Fallback")->addComponent<Camera>();
        // The same camera is both the override and the main camera, so destroying it has to clear
        // two separate pointers.
        manager.setRuntimeCameraOverride(overrideCamera);
        Camera::s_MainCamera = overrideCamera;
        scene->destroyEntity(overrideCamera->getEntity());
        EXPECT_EQ(manager.getRuntimeCameraOverride(), nullptr);
        // In game view the surviving camera is promoted at once; in scene view the slot stays
        // empty although a candidate exists.
        EXPECT_EQ(Camera::s_MainCamera, gameView ? fallback : nullptr);
        // In the game view pass the promoted fallback is still main here, so this also checks that
        // destroying its scene clears the pointer.
        manager.destroyAllScenes();
        EXPECT_EQ(Camera::s_MainCamera, nullptr);
    }
}

TEST_F(MainCameraHandover, DestroyedCameraIsSkippedBySearches)
{
    Scene* scene = manager.createScene("Cams");
    Camera* game = scene->createEntity("Game")->addComponent<Camera>();
    EXPECT_EQ(manager.findPreferredCamera(scene, false), game);
    // Called directly, without removing the component, so the object can still be queried while it
    // is marked as destroyed.
    game->OnDestroy();
    EXPECT_TRUE(game->isDestroyed());
    // The search may return something else or nothing; the one thing it must not return is the
    // destroyed camera.
    EXPECT_NE(manager.findPreferredCamera(scene, false), game);
    EXPECT_FALSE(SceneManager::isCameraEligible(game));
}

TEST(LightAttenuation, CurvesAndCutOff)
{
    // The cases never set a range, so this has to equal the light's default.
    const float r = 10.0f;
    const float atRange = 1.0f / (1.0f + 0.09f * r + 0.032f * r * r);
    struct Case {
        Light::Type type;
        int32_t falloff;
        float distance;
        float expected;
    };
    // Falloff 1 is 1 / (1 + 0.09d + 0.032d²): at 2 that is 1 / 1.308, and at 0 the distance is
    // raised to 0.001. The range itself is still lit, with 1 / 5.1, but anything beyond it gets 0.
    // Falloff 0 is linear, 1 - 2.5 / 10 = 0.75, and a negative distance counts as full strength.
    // Directional lights ignore distance.
    const Case cases[] = {
        {Light::Type::Point, 1, 0.0f, 1.0f / (1.0f + 0.09f * 0.001f)},
        {Light::Type::Point, 1, 2.0f, 1.0f / (1.0f + 0.18f + 0.128f)},
        {Light::Type::Point, 1, r, atRange},
        {Light::Type::Point, 1, r + 1.0f, 0.0f},
        {Light::Type::Spot, 0, 2.5f, 0.75f},
        {Light::Type::Spot, 2, r, 0.0f},
        {Light::Type::Point, 0, -5.0f, 1.0f},
        {Light::Type::Directional, 1, 1e6f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << " falloff " << c.falloff << " at " << c.distance);
        Light light;
        light.type = c.type;
        light.falloff = c.falloff;
        EXPECT_NEAR(light.calculateAttenuation(c.distance), c.expected, 1e-6f);
    }
    Light degenerate;
    degenerate.type = Light::Type::Point;
    // All three coefficients at zero would make the divisor zero, so the result must be 0 and not
    // infinity.
    degenerate.attenuationConstant = degenerate.attenuationLinear = degenerate.attenuationQuadratic = 0.0f;
    EXPECT_EQ(degenerate.calculateAttenuation(1.0f), 0.0f);
}

TEST(LightFactories, ClampArgumentsAndKeepDefaults)
{
    const Vector3 warm {1.0f, 0.5f, 0.2f};
    auto sun = Light::CreateDirectionalLight({0, -1, 0}, warm, -3.0f);
    EXPECT_EQ(sun->type, Light::Type::Directional);
    EXPECT_EQ(sun->color, warm);
    EXPECT_EQ(sun->intensity, 0.0f);
    EXPECT_EQ(sun->getEntity(), nullptr);
    EXPECT_EQ(sun->getDirection(), Vector3::Down);

    auto point = Light::CreatePointLight(warm, 2.0f, 0.05f);
    EXPECT_EQ(point->type, Light::Type::Point);
    // A short range is kept as given, but the shadow far plane stays 0.1 beyond the near plane:
    // 0.02 + 0.1 = 0.12. The spot lights below, with a range of 25, use the range itself.
    EXPECT_EQ(point->range, 0.05f);
    EXPECT_EQ(point->shadowNearPlane, 0.02f);
    EXPECT_EQ(point->shadowFarPlane, 0.12f);
    EXPECT_EQ(point->mobility, 2);

    struct SpotCase {
        float angle, outer, inner;
    };
    // The outer angle is held between 0 and 180. The inner one is 0.7 of the requested angle,
    // taken before that clamp: 200 gives 140, 60 gives 42, and -10 ends at 0.
    for (const SpotCase& c : {SpotCase {200, 180, 140}, SpotCase {60, 60, 42}, SpotCase {-10, 0, 0}}) {
        SCOPED_TRACE(c.angle);
        auto spot = Light::CreateSpotLight(c.angle, warm, 1.0f, 25.0f);
        EXPECT_EQ(spot->type, Light::Type::Spot);
        EXPECT_NEAR(spot->spotAngle, c.outer, 1e-4f);
        EXPECT_NEAR(spot->innerSpotAngle, c.inner, 1e-4f);
        EXPECT_EQ(spot->shadowFarPlane, 25.0f);
    }
}

TEST(LightSetters, ClampTheirRanges)
{
    Light light;
    light.setCascadeCount(0);
    EXPECT_EQ(light.cascadeCount, 1);
    light.setCascadeCount(9);
    EXPECT_EQ(light.cascadeCount, 4);
    // Each split is clamped to 0..1 and then raised to at least the one before it, so the list
    // never decreases: 0.2 becomes 0.5, 1.5 becomes 1 and -1 also becomes 1.
    light.setCascadeSplits({0.5f, 0.2f, 1.5f, -1.0f});
    EXPECT_EQ(light.cascadeSplits, (std::array<float, 4> {0.5f, 0.5f, 1.0f, 1.0f}));
    // The near plane has a floor of 0.001, and the far plane is pushed to 0.1 beyond it.
    light.setShadowRange(0.0f, 0.0f);
    EXPECT_FLOAT_EQ(light.shadowNearPlane, 0.001f);
    EXPECT_FLOAT_EQ(light.shadowFarPlane, 0.101f);
    // NaN has to be caught as well as negative sizes; both end as 0.
    light.setAreaSize({std::nanf(""), -2.0f});
    EXPECT_EQ(light.areaSize, Vector2(0.0f, 0.0f));

    struct Temperature {
        float requested, stored;
        Vector3 colour;
    };
    // Temperatures are held between 1000 and 25000 K. The last row takes its colour from
    // KelvinToRGB, so it tests the clamp and not the conversion.
    for (const Temperature& c :
        {Temperature {500, 1000, {1.0f, 0.266f, 0.0f}}, Temperature {6500, 6500, {1.0f, 0.996f, 0.980f}},
            Temperature {30000, 25000, Light::KelvinToRGB(25000)}}) {
        SCOPED_TRACE(c.requested);
        light.setColorTemperature(c.requested);
        EXPECT_EQ(light.temperatureK, c.stored);
        expectNear(light.getEffectiveColor(), c.colour, 2e-3f);
    }
}

TEST_F(LiveScene, DirectionalLightBecomesMainOnlyWhenNoneIsSet)
{
    Light lamp;
    lamp.type = Light::Type::Point;
    // This lamp belongs to no scene, so its OnCreate is called by hand. A point light must leave
    // the main slot empty.
    lamp.OnCreate();
    EXPECT_EQ(Light::s_MainLight, nullptr);

    Light* sun = scene.createEntity("Sun")->addComponent<Light>();
    Light* moon = scene.createEntity("Moon")->addComponent<Light>();
    EXPECT_EQ(Light::s_MainLight, sun);
    // A quarter turn about X swings the forward axis from -Z to straight down, showing that the
    // light shines along its entity's forward direction.
    moon->getEntity()->getTransform()->setLocalRotation(
        Quaternion::FromAxisAngle(Vector3::UnitX, -1.5707964f));
    expectNear(moon->getDirection(), Vector3::Down, 1e-6f);
    // Removing a light that is not main must leave the slot alone; removing the main one empties
    // it.
    scene.destroyEntity(moon->getEntity());
    EXPECT_EQ(Light::s_MainLight, sun);
    scene.destroyEntity(sun->getEntity());
    EXPECT_EQ(Light::s_MainLight, nullptr);
}

} // namespace
