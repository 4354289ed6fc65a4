#include "Support/RecordingComponent.h"

#include "Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace SolvarinTest;
using Log = std::vector<std::string>;

TEST(PhysicsWorld, FixedStepsAreCappedAtFourPerUpdate)
{
    Scene scene("Steps");
    PhysicsWorld* world = scene.getPhysicsWorld();
    ASSERT_TRUE(world->isInitialized());
    EXPECT_FLOAT_EQ(world->getFixedTimeStep(), 1.0f / 60.0f);
    EXPECT_EQ(world->getGravity(), Math::Vector3(0, -9.81f, 0));
    struct Case {
        float dt;
        bool simulate;
        uint64_t steps;
    };
    const Case cases[] = {{1.0f / 60.0f, true, 1}, {0.0f, true, 0}, {1.0f, true, 4}, {1.0f, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        const uint64_t before = world->getStepCount();
        world->update(c.dt, c.simulate);
        EXPECT_EQ(world->getStepCount() - before, c.steps);
    }
}

TEST(PhysicsWorld, ContactEventsReachLiveReceiversOnly)
{
    hookLog().clear();
    Scene scene("Contacts");
    Entity* a = scene.createEntity("A");
    a->addComponent<RecorderA>();
    Entity* b = scene.createEntity("B");
    b->addComponent<RecorderB>();
    PhysicsWorld* world = scene.getPhysicsWorld();
    PhysicsContact contact;
    contact.other = b;
    world->recordContactEvent(a->getUUID(), PhysicsWorld::ContactHook::CollisionEnter, contact);
    world->recordContactEvent(b->getUUID(), PhysicsWorld::ContactHook::TriggerExit, contact);
    world->recordContactEvent(UUID(1234), PhysicsWorld::ContactHook::CollisionEnter, contact);
    hookLog().clear();
    world->dispatchContactEvents();
    EXPECT_EQ(hookLog(), (Log {"R0:OnCollisionEnter", "R1:OnTriggerExit"}));
    hookLog().clear();
    world->dispatchContactEvents();
    EXPECT_TRUE(hookLog().empty());
}

TEST(PhysicsWorld, RagdollsGoWithTheirEntity)
{
    Scene scene("Ragdolls");
    Entity* a = scene.createEntity("A");
    Entity* b = scene.createEntity("B");
    PhysicsWorld* world = scene.getPhysicsWorld();
    world->addRagdoll(a);
    world->addRagdoll(a);
    const uint64_t kept = world->addRagdoll(b);
    scene.destroyEntity(a);
    EXPECT_TRUE(world->ragdollsOf(a).empty());
    EXPECT_EQ(world->ragdollsOf(b), (std::vector<uint64_t> {kept}));
}
