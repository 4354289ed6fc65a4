// The water body's place in the process-wide list, the ocean's camera following and the cached footprint.
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Effects/WaterBody.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Solvarin;

namespace {

// Counts instead of searching, so a body listed twice shows up as 2.
size_t listed(const WaterBody* body)
{
    return size_t(std::count(WaterBody::s_Bodies.begin(), WaterBody::s_Bodies.end(), body));
}

// Reads the translation of the world matrix, so the effect of a parent is included.
Math::Vector3 worldOf(const Entity* entity)
{
    return entity->getTransform()->getWorldMatrix().getTranslation();
}

// The main camera pointer is static and outlives a test. Clearing it in a destructor also covers
// an early return from a failed assertion.
struct CameraGuard {
    ~CameraGuard() { Camera::s_MainCamera = nullptr; }
};

} // namespace

TEST(WaterBodyLifecycle, EnableStartDisableAndDestroyListTheBodyOnce)
{
    Scene scene("Lifecycle");
    auto* water = scene.createEntity("Water")->addComponent<WaterBody>();
    // Starts from a known state, whether or not adding the component has already listed the body.
    water->OnDisable();
    ASSERT_EQ(listed(water), 0u);
    water->OnEnable();
    water->OnEnable();
    EXPECT_EQ(listed(water), 1u) << "enabling twice";
    water->OnStart();
    EXPECT_EQ(listed(water), 1u) << "enabling then starting";
    water->OnDisable();
    EXPECT_EQ(listed(water), 0u);
    // The size of the whole list is compared, since destroying an unlisted body must not remove
    // another one either.
    const size_t before = WaterBody::s_Bodies.size();
    water->OnDestroy();
    EXPECT_EQ(WaterBody::s_Bodies.size(), before) << "destroying a disabled body changes nothing";

    auto* first = scene.createEntity("First")->addComponent<WaterBody>();
    auto* second = scene.createEntity("Second")->addComponent<WaterBody>();
    first->OnDisable();
    second->OnDisable();
    // Enabled in the reverse of creation order, so the position check can tell the two orders
    // apart.
    second->OnEnable();
    first->OnEnable();
    const auto at = [](const WaterBody* body) {
        return std::find(WaterBody::s_Bodies.begin(), WaterBody::s_Bodies.end(), body) - WaterBody::s_Bodies.begin();
    };
    EXPECT_LT(at(second), at(first)) << "the list keeps the order of enabling";
    // Destroyed while still enabled: the body must leave the list without a prior disable, and its
    // neighbour must stay.
    second->OnDestroy();
    EXPECT_EQ(listed(second), 0u);
    EXPECT_EQ(listed(first), 1u);
}

TEST(WaterBodyLifecycle, AnOceanFollowsTheMainCameraOnlyWithTimePassing)
{
    // Declared before the scene, so it is destroyed after it and clears the pointer last.
    CameraGuard guard;
    Scene scene("Ocean");
    Entity* eye = scene.createEntity("Camera");
    eye->getTransform()->setLocalPosition({120.0f, 8.0f, -40.0f});
    Camera::s_MainCamera = eye->addComponent<Camera>();

    // The parented case shows that following works in world space: copying the camera's world
    // position into the local position would land elsewhere under this rotation and scale.
    const struct {
        const char* name;
        Math::Vector3 parentPosition;
        Math::Vector3 parentEuler;
        Math::Vector3 parentScale;
        bool parented;
    } cases[] = {
        {"no parent", {}, {}, {1, 1, 1}, false},
        {"rotated and scaled parent", {5.0f, -1.0f, 3.0f}, {0.0f, 37.0f, 0.0f}, {2.0f, 0.5f, 3.0f}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* parent = scene.createEntity("Parent");
        parent->getTransform()->setLocalPosition(c.parentPosition);
        parent->getTransform()->setLocalEulerAngles(c.parentEuler);
        parent->getTransform()->setLocalScale(c.parentScale);
        Entity* sea = scene.createEntity("Sea");
        if (c.parented)
            sea->getTransform()->setParent(parent->getTransform(), false);
        auto* water = sea->addComponent<WaterBody>();
        water->ocean = true;
        // World height 2 whatever the parent does.
        const Math::Matrix4x4 parentWorld = parent->getTransform()->getWorldMatrix();
        // The inverse of the parent's world matrix turns the world point (0, 2, 0) into the local
        // position that puts the body there.
        sea->getTransform()->setLocalPosition(
            c.parented ? parentWorld.inversed().transformPoint({0.0f, 2.0f, 0.0f}) : Math::Vector3 {0.0f, 2.0f, 0.0f});
        water->OnStart();

        water->OnUpdate(0.0f);
        EXPECT_NEAR(worldOf(sea).x, 0.0f, 1e-4f) << "dt 0 leaves the body";
        water->OnUpdate(0.016f);
        // x and z come from the camera at (120, 8, -40), but the height stays at the body's own 2
        // and does not become 8.
        const Math::Vector3 p = worldOf(sea);
        EXPECT_NEAR(p.x, 120.0f, 1e-3f);
        EXPECT_NEAR(p.y, 2.0f, 1e-3f);
        EXPECT_NEAR(p.z, -40.0f, 1e-3f);
        // Takes this body off the shared list before the next case adds its own.
        water->OnDisable();
    }

    Entity* lakeEntity = scene.createEntity("Lake");
    lakeEntity->getTransform()->setLocalPosition({3.0f, 1.0f, 4.0f});
    auto* lake = lakeEntity->addComponent<WaterBody>();
    lake->OnStart();
    lake->OnUpdate(0.016f);
    EXPECT_EQ(worldOf(lakeEntity).x, 3.0f) << "a body that is not an ocean stays";
    lake->OnDisable();

    Camera::s_MainCamera = nullptr;
    Entity* still = scene.createEntity("Still");
    auto* water = still->addComponent<WaterBody>();
    water->ocean = true;
    water->shoreline = {{0, 0}, {1, 0}, {0, 1}};
    water->OnStart();
    // Moved after the start, so only the update can bring the cached bounds to the new place:
    // smallest shoreline x 0 + 7 = 7.
    still->getTransform()->setLocalPosition({7.0f, 0.0f, 0.0f});
    water->OnUpdate(0.016f);
    EXPECT_EQ(worldOf(still).x, 7.0f) << "no camera: the body stays";
    EXPECT_FLOAT_EQ(water->worldBounds[0], 7.0f) << "but its footprint follows it";
    water->OnDisable();
}

TEST(WaterBodyLifecycle, TheFootprintCoversTheShorelineInXAndZOnly)
{
    Scene scene("Footprint");
    Entity* entity = scene.createEntity("Shore");
    entity->getTransform()->setLocalPosition({100.0f, 3.0f, 50.0f});
    auto* water = entity->addComponent<WaterBody>();
    // Element 12 is the x translation of the matrix.
    EXPECT_EQ(water->worldToLocal.m[12], 0.0f) << "identity before the start";
    water->OnStart();
    EXPECT_EQ(water->worldBounds, WaterBody::emptyBounds()) << "no shoreline keeps an empty box";

    // Writing the shoreline does not touch the cached box; the next update with a positive step
    // rebuilds it.
    water->shoreline = {{0, 0}, {10, 0}, {0, 5}};
    water->OnUpdate(0.0f);
    EXPECT_EQ(water->worldBounds, WaterBody::emptyBounds()) << "dt 0 keeps the cache";
    water->OnUpdate(0.1f);
    // The order is minimum x, y, z, then maximum x, y, z. The shoreline spans 0 to 10 and 0 to 5,
    // moved by 100 and 50. The y pair stays inverted at 1e20 and -1e20, so the entity's height of
    // 3 appears nowhere.
    const std::array<float, 6> expected {100.0f, 1e20f, 50.0f, 110.0f, -1e20f, 55.0f};
    EXPECT_EQ(water->worldBounds, expected);
    EXPECT_FLOAT_EQ(water->worldToLocal.m[12], -100.0f);

    // Local (1, 1) gives 1/10 + 1/5 = 0.3, below 1 and so inside the triangle. Local (9, 4) gives
    // 9/10 + 4/5 = 1.7, which is outside although the box contains it.
    EXPECT_TRUE(water->contains(101.0f, 51.0f));
    EXPECT_FALSE(water->contains(109.0f, 54.0f)) << "inside the box, outside the triangle";
    EXPECT_FALSE(water->contains(99.0f, 51.0f));
    water->shoreline = {{0, 0}, {10, 0}};
    EXPECT_FALSE(water->contains(101.0f, 0.0f)) << "two points contain nothing";
    water->OnDisable();
}
