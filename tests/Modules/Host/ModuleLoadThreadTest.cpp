/*
 * Checks which thread may load project modules and which may bind a scene, before and after an
 * owner thread has been recorded. The record lasts for the life of the process, so rows that need
 * a process without one skip themselves when something else ran earlier. Loads and binds are run
 * either directly or on a short-lived thread that is joined before its results are read.
 */
#include "Modules/Host/GameModules.h"

#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <thread>

using nlohmann::json;
using namespace Solvarin;

// Each row runs in a process of its own (one test per process), so "no owner yet" is real.
struct LoadEntryCase {
    // The first four values set up the row and refused is the outcome. Refusal needs an owner on
    // record, a load from another thread, no scope on the loading thread and a handle already
    // issued.
    bool ownerRecorded;
    bool otherThread;
    bool callerScope;
    bool handleIssued;
    bool refused;
};

class ModuleLoadThreadTest : public testing::TestWithParam<LoadEntryCase> {};

TEST_P(ModuleLoadThreadTest, EntryCheckRefusesOnlyWhenAllFourHold)
{
    const LoadEntryCase c = GetParam();
    // The owner thread, once recorded, stays for the process: "no owner yet" holds only in a fresh one.
    static int earlierRows = 0;
    if (earlierRows++ > 0 && !c.ownerRecorded)
        GTEST_SKIP() << "needs a process of its own (ctest runs each row alone)";
    TempFolder project;
    if (c.ownerRecorded)
        ModuleHost::registerOwnerThread();
    std::unique_ptr<Scene> scene;
    // A real entity handle is issued here, under a scope that closes before the load so it cannot
    // count as the caller's.
    if (c.handleIssued) {
        ModuleHost::ExecutionScope scope;
        scene = std::make_unique<Scene>("Handles");
        ASSERT_NE(ModuleHost::handle(scene->createEntity("Owner")), 0u);
    }
    std::string error;
    bool loaded = false;
    bool callerOwnsAfterwards = false;
    auto load = [&] {
        {
            std::optional<ModuleHost::ExecutionScope> scope;
            if (c.callerScope)
                scope.emplace();
            testing::internal::CaptureStderr();
            loaded = GameModules::loadProject(project.path().string(), json::array(), error);
            testing::internal::GetCapturedStderr();
        }
        // This is asked on the loading thread after its scope has closed, so true can come only
        // from the owner record.
        callerOwnsAfterwards = ModuleHost::onOwnerThread();
    };
    if (c.otherThread)
        std::thread(load).join();
    else
        load();
    EXPECT_EQ(loaded, !c.refused);
    EXPECT_EQ(error, c.refused ? "Project modules must be loaded on the scene execution thread" : "");
    // A caller that passes becomes the owner thread; a refused one changes nothing.
    EXPECT_EQ(callerOwnsAfterwards, !c.refused);
    // The scene is destroyed under a scope because the load may have made another thread the
    // owner.
    if (scene) {
        ModuleHost::ExecutionScope scope;
        scene.reset();
    }
    GameModules::clear();
}

// The first row meets all four conditions and is refused; each later row changes exactly one of
// them and must load.
INSTANTIATE_TEST_SUITE_P(Conditions, ModuleLoadThreadTest,
    testing::Values(LoadEntryCase {true, true, false, true, true},
        LoadEntryCase {false, true, false, true, false}, LoadEntryCase {true, false, false, true, false},
        LoadEntryCase {true, true, true, true, false}, LoadEntryCase {true, true, false, false, false}));

// Alone in its process under ctest: no project load has recorded an owner thread yet.
TEST(SceneBindThread, AnyThreadBindsUntilAnOwnerIsRecordedThenOnlyTheOwnerOrAScope)
{
    if (testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "needs a process of its own (ctest runs this suite alone)";
    // Tries the bind on a new thread, with or without a scope there, and reports whether the scene
    // was bound.
    const auto bindsElsewhere = [](bool scoped) {
        bool bound = false;
        std::thread([&] {
            std::optional<ModuleHost::ExecutionScope> scope;
            if (scoped)
                scope.emplace();
            Scene scene("Elsewhere");
            ModuleHost::bindScene(&scene);
            bound = ModuleHost::isSceneBound(&scene);
            ModuleHost::forgetScene(&scene);
        }).join();
        return bound;
    };
    EXPECT_TRUE(bindsElsewhere(false));
    // From here the test thread is the owner, so the same unscoped bind elsewhere is refused while
    // a scope still permits it.
    ModuleHost::registerOwnerThread();
    EXPECT_FALSE(bindsElsewhere(false));
    EXPECT_TRUE(bindsElsewhere(true));
    Scene here("Here");
    ModuleHost::bindScene(&here);
    EXPECT_TRUE(ModuleHost::isSceneBound(&here));
    ModuleHost::forgetScene(&here);
}
