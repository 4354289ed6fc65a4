/*
 * Checks which entity handles ModuleHost::canMutate accepts while a destruction is pending and
 * after it has happened.
 */
#include "Scene/Entity.h"
#include "Scene/Transform.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(ModuleHostMutation, OnlyLiveEntitiesOutsideDyingSubtreesMayChange)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Mutation");
    Entity* parent = scene.createEntity("Parent");
    Entity* child = scene.createEntity("Child");
    Entity* other = scene.createEntity("Other");
    // The child is destroyed only by way of its parent, so refusing its handle shows that
    // ancestors count.
    child->getTransform()->setParent(parent->getTransform(), false);
    const uint64_t parentHandle = handleFor(parent);
    const uint64_t childHandle = handleFor(child);
    const uint64_t otherHandle = handleFor(other);

    EXPECT_FALSE(ModuleHost::canMutate(0));
    EXPECT_TRUE(ModuleHost::canMutate(childHandle));
    {
        // Destruction waits for the iteration's end; meanwhile the subtree is off limits.
        Scene::IterationScope iteration(scene);
        // Inside the iteration the parent still exists but is marked to go.
        scene.destroyEntity(parent);
        EXPECT_FALSE(ModuleHost::canMutate(parentHandle));
        EXPECT_FALSE(ModuleHost::canMutate(childHandle));
        EXPECT_TRUE(ModuleHost::canMutate(otherHandle));
    }
    // The scope has ended and the subtree is gone, so its handles stay refused while the unrelated
    // entity is unaffected.
    EXPECT_FALSE(ModuleHost::canMutate(childHandle));
    EXPECT_TRUE(ModuleHost::canMutate(otherHandle));
}
