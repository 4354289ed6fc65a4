/*
 * Drives the process-wide project manager through create, open, failed open and close, and checks
 * after each step what the asset registry, the audio system and the quest system hold. Those
 * systems are singletons whose state outlives a test, so the fixture closes the project in its
 * teardown. Files that a project should be seen to pick up are written to a temporary folder
 * before the create or open call.
 */
#include "Runtime/ProjectManager.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Audio/AudioSystem.h"
#include "Gameplay/QuestSystem.h"
#include "Modules/GameModules.h"
#include "Modules/ModuleAudioBanks.h"
#include "Modules/ModuleHost.h"
#include "Support/ForeignOwnerThread.h"
#include "Support/TempFolder.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace Solvarin;

namespace {

const char* const kQuests = R"({"quests": [{"id": "q1", "objectives": [{"id": "o", "event": "e"}]}]})";

class ProjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override { SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr); }
    // GoogleTest runs this even after a failed ASSERT, and before the fixture's members are
    // destroyed, so the project is closed while its folder still exists.
    void TearDown() override { manager.closeProject(); }

    // Held for the whole test, because opening a project on a thread outside it is refused, as the
    // last test shows. Being declared first, it is destroyed last, after the folder is removed.
    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    ProjectManager& manager = ProjectManager::getInstance();
    AssetDatabase& assets = AssetDatabase::getInstance();
    AudioSystem& audio = AudioSystem::getInstance();
    QuestSystem& quests = QuestSystem::getInstance();
};

} // namespace

TEST_F(ProjectManagerTest, CreatingPointsRegistryAudioAndQuestsAtTheNewProject)
{
    writeFile(dir / "B/Quests.json", kQuests);
    writeFile(dir / "B/Assets/a.png", "x");
    // A is opened first so that the checks below show B replacing another project, not just
    // filling empty systems.
    ASSERT_TRUE(manager.createProject(dir / "A", "A"));
    auto second = manager.createProject(dir / "B", "B");
    ASSERT_TRUE(second);
    EXPECT_EQ(manager.getCurrentProject(), second);
    EXPECT_EQ(assets.getRootPath(), second->assetsPath);
    EXPECT_EQ(assets.getLibraryPath(), second->libraryPath);
    EXPECT_EQ(assets.getAssetCount(), 1u);
    EXPECT_FALSE(assets.isReadOnly());
    EXPECT_EQ(audio.getProjectAssetsPath(), second->assetsPath);
    ASSERT_EQ(quests.getQuests().size(), 1u);
    EXPECT_EQ(quests.getQuests()[0].id, "q1");

    // Unlike a failed open, a failed create also leaves no current project.
    EXPECT_FALSE(manager.createProject("", "x"));
    EXPECT_FALSE(manager.getCurrentProject());
}

TEST_F(ProjectManagerTest, OpeningPackagedProjectIsReadOnlyUntilClosed)
{
    writeFile(dir / "P/Project.sproj",
        R"({"name": "Shipped", "gameModules": [{"id": "m", "audioBanks": ["Master.bank"]}]})");
    // The pack file beside the project file is what makes the project count as packaged.
    writeFile(dir / "P/Content.spak", "SOLVRPAK");
    writeFile(dir / "P/Assets/a.png", "x");
    writeFile(dir / "P/Quests.json", kQuests);

    auto project = manager.openProject(dir / "P/Project.sproj");
    ASSERT_TRUE(project);
    EXPECT_TRUE(assets.isReadOnly());
    EXPECT_EQ(assets.getAssetCount(), 1u);
    // The asset is counted, yet no meta file appears beside it and no Library folder is made.
    EXPECT_FALSE(fs::exists(dir / "P/Assets/a.png.smeta"));
    EXPECT_FALSE(fs::exists(dir / "P/Library"));
    EXPECT_FALSE(project->save());
    ASSERT_TRUE(audio.getStudioBankCatalog());
    EXPECT_TRUE(audio.getStudioBankCatalog()->declared);
    EXPECT_EQ(quests.getQuests().size(), 1u);

    // This shared pointer keeps the project object readable after the manager has let go of it.
    auto held = manager.getCurrentProject();
    manager.closeProject();
    EXPECT_FALSE(manager.getCurrentProject());
    EXPECT_EQ(held->name, "Shipped");
    // The flag sits in the singleton registry, so without this reset it would carry over to the
    // next project.
    EXPECT_FALSE(assets.isReadOnly());
    EXPECT_EQ(assets.getRootPath(), "");
    EXPECT_EQ(assets.getLibraryPath(), "");
    EXPECT_EQ(assets.getAssetCount(), 0u);
    EXPECT_FALSE(audio.getStudioBankCatalog());
    EXPECT_EQ(audio.getProjectAssetsPath(), "");
    EXPECT_TRUE(quests.getQuests().empty());
    EXPECT_FALSE(ModuleHost::activeAudioBankCatalog());
}

TEST_F(ProjectManagerTest, FailedOpenLeavesTheCurrentProjectInPlace)
{
    auto current = manager.createProject(dir / "A", "A");
    ASSERT_TRUE(current);
    writeFile(dir / "Bad/Project.sproj", R"({"name": 5})");
    writeFile(dir / "Good/Project.sproj", R"({"name": "Good"})");

    // A wrong-typed key is reported as a failure, not raised.
    EXPECT_FALSE(manager.openProject(dir / "Bad/Project.sproj"));
    EXPECT_FALSE(manager.openProject(dir / "missing/Project.sproj"));

    // Off the scene execution thread the game modules refuse.
    std::shared_ptr<Project> offThread;
    {
        ForeignOwnerThread owner;
        // join() returns after the assignment, so offThread can be read without a lock.
        std::thread([&] { offThread = manager.openProject(dir / "Good/Project.sproj"); }).join();
    }
    EXPECT_FALSE(offThread);
    EXPECT_EQ(GameModules::lastError(), "Project modules must be loaded on the scene execution thread");

    // Whichever stage failed, the manager still returns the same object and the registry still has
    // its root.
    EXPECT_EQ(manager.getCurrentProject(), current);
    EXPECT_EQ(assets.getRootPath(), current->assetsPath);

    // Inside the execution scope the same file opens.
    auto good = manager.openProject(dir / "Good/Project.sproj");
    ASSERT_TRUE(good);
    EXPECT_EQ(good->name, "Good");
    EXPECT_EQ(assets.getRootPath(), good->assetsPath);
}
