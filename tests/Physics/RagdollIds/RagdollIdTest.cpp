// A program of its own: ragdoll ids are process-wide, so the first ragdolls of the
// process must be the ones made here.
#include "Physics/PhysicsWorld.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(RagdollIds, TheFirstIdsOfAProcessAre32And33AcrossWorlds)
{
    Scene first("First");
    Scene second("Second");
    const std::vector<PhysicsWorld::RagdollPartDesc> parts(1);
    EXPECT_EQ(first.getPhysicsWorld()->createRagdoll(parts, nullptr, false, nullptr), 32u);
    EXPECT_EQ(second.getPhysicsWorld()->createRagdoll(parts, nullptr, false, nullptr), 33u);
    EXPECT_EQ(first.getPhysicsWorld()->createRagdoll({}, nullptr, false, nullptr), 0u);
    EXPECT_EQ(first.getPhysicsWorld()->createRagdoll(parts, nullptr, true, nullptr), 34u) << "failures before the id take none";
}
