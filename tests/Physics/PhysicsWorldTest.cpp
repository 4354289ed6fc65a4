/*
 * Checks that destroying an entity also removes the ragdolls created for it in the scene's physics
 * world, while another entity's ragdoll stays.
 */
#include "Support/RecordingComponent.h"

#include "Physics/PhysicsWorld.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace SolvarinTest;
using Log = std::vector<std::string>;

TEST(PhysicsWorld, RagdollsGoWithTheirEntity)
{
    Scene scene("Ragdolls");
    Entity* a = scene.createEntity("A");
    Entity* b = scene.createEntity("B");
    PhysicsWorld* world = scene.getPhysicsWorld();
    const std::vector<PhysicsWorld::RagdollPartDesc> parts(1);
    world->createRagdoll(parts, a, false, nullptr);
    world->createRagdoll(parts, a, true, nullptr);
    const uint64_t kept = world->createRagdoll(parts, b, false, nullptr);
    // Id 0 is what a refused creation returns, so the survivor must be a real ragdoll before the
    // deletion is judged.
    ASSERT_NE(kept, 0u);
    scene.destroyEntity(a);
    EXPECT_TRUE(world->ragdollsOf(a).empty());
    EXPECT_EQ(world->ragdollsOf(b), (std::vector<uint64_t> {kept}));
}
