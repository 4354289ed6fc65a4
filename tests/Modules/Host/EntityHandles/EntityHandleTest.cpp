// A program of its own: module entity handles are process-wide, so the first handles of the process
// must be the ones issued here.
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

using namespace Solvarin;

TEST(EntityHandles, TheFirstHandleOfAProcessIsOneAndEachNewEntityTakesTheNext)
{
    Scene scene("Handles");
    Entity* first = scene.createEntity("First");
    Entity* second = scene.createEntity("Second");
    EXPECT_EQ(ModuleHost::handle(first), 0u) << "off the scene execution thread nothing is issued";
    ModuleHost::ExecutionScope scope;
    EXPECT_EQ(ModuleHost::handle(first), 1u);
    EXPECT_EQ(ModuleHost::handle(first), 1u);
    EXPECT_EQ(ModuleHost::handle(second), 2u);
    scene.destroyEntity(first);
    EXPECT_EQ(ModuleHost::handle(scene.createEntity("Third")), 3u) << "a retired number is not issued again";
}
