/*
 * Checks which threads count as the module owner thread and how entity handles resolve. A thread
 * qualifies while it holds an ExecutionScope or after it has registered itself, and neither
 * spreads to another thread. A handle stays the same for an entity until that entity is destroyed.
 */
#include "Modules/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <gtest/gtest.h>

#include <thread>

using Solvarin::ModuleHost;

TEST(ModuleHost, ExecutionScopeMarksOnlyTheCallingThread)
{
    // Starts as true so that the check fails unless the thread really stored its own answer.
    bool worker = true;
    {
        ModuleHost::ExecutionScope scope;
        EXPECT_TRUE(ModuleHost::onOwnerThread());
        // Joined inside the scope, so the question is asked while the calling thread still holds
        // it, and `worker` is read only after the write.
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
    scene.destroyEntity(entity);
    EXPECT_EQ(Solvarin::ModuleHost::resolve(handle), nullptr);
    EXPECT_EQ(Solvarin::ModuleHost::resolve(0), nullptr);
}
