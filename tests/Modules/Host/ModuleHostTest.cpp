/*
 * Checks two services of ModuleHost: deciding whether the calling thread may act as owner, and
 * mapping entities to numeric handles and back. Resolving needs an ExecutionScope or owner thread,
 * so the handle tests open a scope first.
 */
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using Solvarin::ModuleHost;

TEST(ModuleHost, ExecutionScopeMarksOnlyTheCallingThread)
{
    bool worker = true;
    {
        ModuleHost::ExecutionScope scope;
        EXPECT_TRUE(ModuleHost::onOwnerThread());
        // worker starts as true, so the false checked later must have been written by the thread.
        // The join makes that write visible.
        std::thread([&] { worker = ModuleHost::onOwnerThread(); }).join();
    }
    EXPECT_FALSE(worker);
}

TEST(ModuleHost, RegisteredOwnerThreadCountsWithoutScope)
{
    std::thread([] {
        EXPECT_FALSE(ModuleHost::onOwnerThread());
        ModuleHost::registerOwnerThread();
        EXPECT_TRUE(ModuleHost::onOwnerThread());
    }).join();
    EXPECT_FALSE(ModuleHost::onOwnerThread());
    // A later thread may be given the ended thread's id; the test thread takes the rule back so
    // wrong-thread checks of later tests in this process stay wrong-thread.
    ModuleHost::registerOwnerThread();
}

TEST(ModuleHostHandles, IssuedOnceAndForgottenWithTheEntity)
{
    Solvarin::Scene scene("Handles");
    Solvarin::Entity* entity = scene.createEntity("E");
    Solvarin::ModuleHost::ExecutionScope scope;
    const uint64_t handle = Solvarin::handleFor(entity);
    EXPECT_NE(handle, 0u);
    EXPECT_EQ(Solvarin::handleFor(entity), handle);
    EXPECT_EQ(Solvarin::ModuleHost::resolve(handle), entity);
    // Destruction ends the handle: it resolves to null instead of to a dangling entity.
    scene.destroyEntity(entity);
    EXPECT_EQ(Solvarin::ModuleHost::resolve(handle), nullptr);
    EXPECT_EQ(Solvarin::ModuleHost::resolve(0), nullptr);
}

namespace {

// Static storage lets the callback below record owners without capturing anything.
std::vector<uint64_t> s_forgotten;

} // namespace

TEST(ModuleHostHandles, ResolveRefusesInsideReflectionIoAndRenderEncodingAndForgetsOwnersOnce)
{
    using Solvarin::ModuleHost;
    ModuleHost::ExecutionScope scope;
    Solvarin::Scene scene("Forget");
    Solvarin::Entity* handled = scene.createEntity("Handled");
    Solvarin::Entity* plain = scene.createEntity("Plain");
    const uint64_t handle = ModuleHost::handle(handled);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(ModuleHost::handle(nullptr), 0u);
    // Handles count up by one per entity; the null entity above took no number.
    EXPECT_EQ(ModuleHost::handle(scene.createEntity("Next")), handle + 1);

    // Either counter above zero blocks resolving, and bringing it back to zero restores it at
    // once.
    for (int* depth : {&ModuleHost::reflectionIoDepth(), &ModuleHost::renderEncodeDepth()}) {
        ++*depth;
        EXPECT_EQ(ModuleHost::resolve(handle), nullptr);
        --*depth;
        EXPECT_EQ(ModuleHost::resolve(handle), handled);
    }

    // The previous callback is returned, and is put back at the end so later tests keep it.
    const auto installed = ModuleHost::setOwnerForget(
        ModuleHost::OwnerForgetStep::Prefabs, [](uint64_t owner) { s_forgotten.push_back(owner); });
    // This entity never received a handle, so its destruction notifies nobody.
    scene.destroyEntity(plain);
    EXPECT_TRUE(s_forgotten.empty());
    scene.destroyEntity(handled);
    EXPECT_EQ(s_forgotten, std::vector<uint64_t> {handle});
    ModuleHost::setOwnerForget(ModuleHost::OwnerForgetStep::Prefabs, installed);
}
