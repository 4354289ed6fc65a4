/*
 * Checks the identity of components (instance ids, type ids, type names) and when enabling or
 * disabling them calls their hooks. The hook tests share one log, which they clear before the step
 * under test.
 */
#include "Support/RecordingComponent.h"

#include "Scene/Transform.h"
#include "Modules/Components/GameComponent.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using namespace Solvarin;
using namespace SolvarinTest;

TEST(Component, InstanceIdsAreUniqueAndNeverZeroAcrossThreads)
{
    // Sized up front so that each thread writes its own range of 1000 slots, thread 2 for example
    // 2000 to 2999, and no lock is needed.
    std::vector<uint64_t> ids(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 1000; ++i)
                ids[t * 1000 + i] = AllocateComponentInstanceId();
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<uint64_t> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size());
    EXPECT_EQ(unique.count(0), 0u);
    Light a, b;
    EXPECT_GT(b.getInstanceId(), a.getInstanceId());
}

TEST(Component, FastTypeIdsAreStablePerTypeAndDense)
{
    const uint64_t light = ComponentFastTypeId<Light>();
    EXPECT_EQ(ComponentFastTypeId<Light>(), light);
    EXPECT_EQ(ResolveComponentFastTypeId(typeid(Light)), light);
    EXPECT_NE(ComponentFastTypeId<Camera>(), light);
    Light l;
    EXPECT_EQ(l.getFastTypeId(), light);
    EXPECT_EQ(l.getTypeName(), "Light");
    EXPECT_EQ(Transform().getTypeName(), "Transform");
    // Ids are small dense integers, not hashes.
    EXPECT_LT(light, 1000u);
}

TEST(Component, GameComponentHasNoFastSlotAndReportsItsModuleType)
{
    auto type = std::make_shared<GameComponentType>();
    type->name = "DoorLock";
    type->lifecyclePhases = Component::EarlyStart;
    GameComponent c(type);
    // All bits set marks the absence of a fast id; it cannot be confused with a real one, which is
    // a small number.
    EXPECT_EQ(c.getFastTypeId(), ~uint64_t(0));
    EXPECT_EQ(c.getTypeName(), "DoorLock");
    EXPECT_EQ(c.getTypeIndex(), std::type_index(typeid(GameComponent)));
    EXPECT_EQ(c.lifecyclePhases(), 1u);
    EXPECT_EQ(GameComponent(nullptr).lifecyclePhases(), 0u);
}

TEST(Component, SetEnabledCallsHooksOnlyOnChange)
{
    hookLog().clear();
    RecorderA c;
    // A new component is already enabled, so this changes nothing. Of the four calls only the
    // second and fourth change the state, hence two entries.
    c.setEnabled(true);
    EXPECT_TRUE(hookLog().empty());
    c.setEnabled(false);
    c.setEnabled(false);
    c.setEnabled(true);
    EXPECT_EQ(hookLog(), (std::vector<std::string> {"R0:OnDisable", "R0:OnEnable"}));
}

TEST(Component, DisablingOnAnInactiveEntityStillCallsOnDisable)
{
    Scene scene("Components");
    Entity* e = scene.createEntity("E");
    auto* c = e->addComponent<RecorderA>();
    e->setActive(false);
    // Cleared after the entity is deactivated, so that only hooks called by setEnabled are
    // counted.
    hookLog().clear();
    c->setEnabled(false);
    EXPECT_EQ(hookLog(), (std::vector<std::string> {"R0:OnDisable"}));
}
