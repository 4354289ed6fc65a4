#include "Modules/ModuleHost.h"

#include <gtest/gtest.h>

#include <thread>

using Solvarin::ModuleHost;

TEST(ModuleHost, ExecutionScopeMarksOnlyTheCallingThread)
{
    bool worker = true;
    {
        ModuleHost::ExecutionScope scope;
        EXPECT_TRUE(ModuleHost::onOwnerThread());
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
