/*
 * Opens, creates and closes projects in a temporary folder and checks that the asset registry,
 * audio system, quest system and module host follow the current project. These are singletons that
 * keep their state between calls, so the fixture closes the project after each test. Failed opens
 * must leave the earlier project and its registry paths in place and explain themselves in one
 * sentence. Several tests use folders or links that lead out of the project and then check that
 * nothing was read or written there.
 */
#include "Runtime/ProjectManager.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Project.h"
#include "Audio/AudioSystem.h"
#include "Core/Log.h"
#include "Gameplay/Quests/QuestSystem.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleAudioBanks.h"
#include "Modules/Host/ModuleHost.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/ForeignOwnerThread.h"
#include "Support/ModuleFixtures.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;
using nlohmann::json;
using namespace Solvarin;

namespace {

// The smallest definition used here that loads: one quest with one objective. Finding exactly one
// quest, "q1", shows that this file was the one read.
const char* const kQuests = R"({"quests": [{"id": "q1", "objectives": [{"id": "o", "event": "e"}]}]})";

// Members are built before SetUp and destroyed after TearDown, in reverse order. The execution
// scope and the folder are therefore still there when TearDown closes the project.
class ProjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override { SetSwitch("SOLVARIN_SKIP_ASSET_RESCAN", nullptr); }
    void TearDown() override { manager.closeProject(); }

    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    ProjectManager& manager = ProjectManager::getInstance();
    AssetDatabase& assets = AssetDatabase::getInstance();
    AudioSystem& audio = AudioSystem::getInstance();
    QuestSystem& quests = QuestSystem::getInstance();
};

TEST_F(ProjectManagerTest, CreatingPointsRegistryAudioAndQuestsAtTheNewProject)
{
    // Quests and an asset are in the folder before the project is created, so the test also shows
    // that creating picks up existing content.
    writeFile(dir / "B/Quests.json", kQuests);
    writeFile(dir / "B/Assets/a.png", "x");
    // Opened first so that the checks on B show the singletons moving from one project to another,
    // not merely being set once.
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

    // Unlike a failed open, a refused create does not keep the earlier project: none is current
    // afterwards.
    EXPECT_FALSE(manager.createProject("", "x"));
    EXPECT_FALSE(manager.getCurrentProject());
}

TEST_F(ProjectManagerTest, OpeningPackagedProjectIsReadOnlyUntilClosed)
{
    json module = SolvarinTest::fixtureModuleEntry(fs::path(dir / "P"), "a", "a");
    // The bank named here is what makes the audio catalog below count as declared.
    module["audioBanks"] = json::array({"Master.bank"});
    writeFile(dir / "P/Project.sproj", json({{"name", "Shipped"}, {"gameModules", json::array({module})}}).dump());
    // This is the only project in these tests with a pack file beside its project file, and the
    // only one expected to open read-only.
    writeFile(dir / "P/Content.spak", "SOLVRPAK");
    writeFile(dir / "P/Assets/a.png", "x");
    writeFile(dir / "P/Quests.json", kQuests);

    auto project = manager.openProject(dir / "P/Project.sproj");
    ASSERT_TRUE(project);
    EXPECT_TRUE(assets.isReadOnly());
    EXPECT_EQ(assets.getAssetCount(), 1u);
    // Read-only still means scanned: the asset is counted above, but no meta file is put beside it
    // and no library folder is made.
    EXPECT_FALSE(fs::exists(dir / "P/Assets/a.png.smeta"));
    EXPECT_FALSE(fs::exists(dir / "P/Library"));
    EXPECT_FALSE(project->save());
    ASSERT_TRUE(audio.getStudioBankCatalog());
    EXPECT_TRUE(audio.getStudioBankCatalog()->declared);
    EXPECT_EQ(quests.getQuests().size(), 1u);

    // The shared pointer keeps the project's data readable after the close; the manager only gives
    // up its own reference.
    auto held = manager.getCurrentProject();
    manager.closeProject();
    EXPECT_FALSE(manager.getCurrentProject());
    EXPECT_EQ(held->name, "Shipped");
    // The flag lives in the shared registry, not in the project, so it must be reset or the next
    // project would be read-only too.
    EXPECT_FALSE(assets.isReadOnly());
    EXPECT_EQ(assets.getRootPath(), "");
    EXPECT_EQ(assets.getLibraryPath(), "");
    EXPECT_EQ(assets.getAssetCount(), 0u);
    EXPECT_FALSE(audio.getStudioBankCatalog());
    EXPECT_EQ(audio.getProjectAssetsPath(), "");
    EXPECT_TRUE(quests.getQuests().empty());
    EXPECT_FALSE(ModuleHost::activeAudioBankCatalog());
}

// Tries three kinds of failure against an open project: a malformed file, a missing one and a
// refusal by the game modules. After all of them the current project must be the same object and
// the registry must still point at its assets.
TEST_F(ProjectManagerTest, FailedOpenLeavesTheCurrentProjectInPlace)
{
    auto current = manager.createProject(dir / "A", "A");
    ASSERT_TRUE(current);
    writeFile(dir / "Bad/Project.sproj", R"({"name": 5})");
    writeFile(dir / "Good/Project.sproj", R"({"name": "Good"})");

    // A wrong-typed key is reported as a failure, not raised.
    EXPECT_FALSE(manager.openProject(dir / "Bad/Project.sproj"));
    EXPECT_FALSE(manager.openProject(dir / "missing/Project.sproj"));

    // Off the scene execution thread, with module entity handles issued, the game modules refuse.
    Scene scene("Handles");
    // A handle has to exist before the attempt, since the refusal being tested applies once module
    // entity handles have been issued.
    ASSERT_NE(ModuleHost::handle(scene.createEntity("Owner")), 0u);
    std::shared_ptr<Project> offThread;
    {
        ForeignOwnerThread owner;
        // Joined at once, so the result is written before it is read and the foreign owner
        // outlives the attempt.
        std::thread([&] { offThread = manager.openProject(dir / "Good/Project.sproj"); }).join();
    }
    EXPECT_FALSE(offThread);
    EXPECT_EQ(GameModules::lastError(), "Project modules must be loaded on the scene execution thread");

    EXPECT_EQ(manager.getCurrentProject(), current);
    EXPECT_EQ(assets.getRootPath(), current->assetsPath);

    // Inside the execution scope the same file opens.
    auto good = manager.openProject(dir / "Good/Project.sproj");
    // The file refused a moment ago opens now, so the refusal came from the thread and not from
    // the file, and the failed attempt left nothing that blocks a later one.
    ASSERT_TRUE(good);
    EXPECT_EQ(good->name, "Good");
    EXPECT_EQ(assets.getRootPath(), good->assetsPath);
}

// What a failed open says, as one sentence after the program's own prefix: the file, or the module the load
// stopped at and the loader's reason.
TEST_F(ProjectManagerTest, AFailedOpenSaysWhichFileOrModuleAndWhy)
{
    // The entry carries the ID SampleCrash but is built from the WrongVersion fixture, so the
    // loader gets as far as the module and then rejects it.
    json refused = SolvarinTest::fixtureModuleEntry(fs::path(dir / "M"), "SampleCrash", "WrongVersion");
    writeFile(dir / "M/Project.sproj", json({{"name", "M"}, {"gameModules", json::array({refused})}}).dump());
    writeFile(dir / "L/Project.sproj", R"({"name": "L", "gameModules": {}})");
    writeFile(dir / "K/Project.sproj", R"({"name": "K", "gameModules": [{"id": 5}]})");
    writeFile(dir / "V/Project.sproj", R"({"version": 1.5, "name": "V"})");
    writeFile(dir / "Bad/Project.sproj", R"({"name": 5})");
    // Two bytes of valid JSON and limit - 1 spaces make limit + 1 bytes: 16777216 + 1 = 16777217.
    // Since the text itself would parse, only the size can be the reason for refusal.
    writeFile(dir / "Large/Project.sproj", "{}" + std::string(Project::kMaxFileBytes - 1, ' '));
    // The wording depends on how far the open got. A module that was reached is named by its ID, a
    // malformed module list gives the file and the key, and a fault in the project file itself
    // begins with "cannot open".
    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {dir / "M/Project.sproj",
            "cannot load game module SampleCrash: Incompatible module ABI or module ID: SampleCrash"},
        {dir / "L/Project.sproj", "cannot load game modules: " + (dir / "L/Project.sproj") + ": gameModules must be an array"},
        {dir / "K/Project.sproj",
            "cannot load game modules: " + (dir / "K/Project.sproj") + ": \"gameModules[0].id\" must be a string, not a number"},
        {dir / "V/Project.sproj",
            "cannot open " + (dir / "V/Project.sproj") + ": \"version\" must be an integer, not a number"},
        {dir / "missing/Project.sproj", "cannot open " + (dir / "missing/Project.sproj") + ": not a project file"},
        {dir / "Large/Project.sproj", "cannot open " + (dir / "Large/Project.sproj")
                + ": the file is 16777217 bytes, above the limit of 16777216 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        const auto opened = manager.open(c.file);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
        // The same file goes through both entry points: open carries the reason, while openProject
        // only reports that there is no project. Neither may leave one current.
        EXPECT_FALSE(manager.openProject(c.file));
        EXPECT_FALSE(manager.getCurrentProject());
    }
    const auto bad = manager.open(dir / "Bad/Project.sproj");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "cannot open " + (dir / "Bad/Project.sproj") + ": \"name\" must be a string, not a number");
}

TEST_F(ProjectManagerTest, AProjectFileAtTheLimitOpensWithItsSaveIdentity)
{
    // Every reader of the open (the project, the module host's save identity) takes a file of the limit.
    const std::string head = R"({"name": "Padded", "saveIdentity": "com.solvarin.padded"})";
    // The padding brings the file to exactly the limit, one byte less than the oversized file in
    // the test above. Trailing spaces are valid JSON, so the content still parses.
    writeFile(dir / "P/Project.sproj", head + std::string(Project::kMaxFileBytes - head.size(), ' '));
    const auto opened = manager.open(dir / "P/Project.sproj");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(manager.getCurrentProject()->name, "Padded");
}

// The registry writes meta files beside every asset of the assets folder and
// import records into the library folder, so a project file can never point
// those folders outside the project.
TEST_F(ProjectManagerTest, FolderKeysThatLeadOutOfTheProjectFallBackToTheirDefaults)
{
    const std::string outside = dir / "Outside";
    // A registry pointed at this folder would write a meta file beside the image, which the
    // listing at the end of each round would show.
    writeFile(outside + "/a.png", "x");
    struct Case {
        const char* name;
        std::string key;
        std::string value;
    };
    // "Library/../../Outside" starts inside the project and climbs out only when resolved, so a
    // check on the first part of the path would miss it. The "absolute inside" case names the very
    // folder that is the default, yet it must be reported too; there only the log tells a refusal
    // from acceptance.
    const Case cases[] = {
        {"absolute assets", "assets", outside},
        {"climbing assets", "assets", "../Outside"},
        {"absolute library", "library", outside},
        {"climbing library", "library", "Library/../../Outside"},
        {"absolute inside", "assets", dir / "P/Assets"},
        {"scenes", "scenes", "../Outside"},
        {"settings", "settings", outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each round with a new folder, so the meta file and import cache found below were
        // made in this round and not left by the one before.
        fs::remove_all(dir / "P");
        writeFile(dir / "P/Project.sproj", nlohmann::json {{"name", "P"}, {c.key, c.value}}.dump());
        writeFile(dir / "P/Assets/b.png", "x");
        LogCapture log;
        auto project = manager.openProject(dir / "P/Project.sproj");
        ASSERT_TRUE(project);
        EXPECT_NE(log.errors().find(std::string("folder \"") + c.key + "\""), std::string::npos)
            << log.errors();
        // All four folders are checked in each round, so one bad key must not disturb the others.
        EXPECT_EQ(assets.getRootPath(), dir / "P/Assets");
        EXPECT_EQ(assets.getLibraryPath(), dir / "P/Library");
        EXPECT_EQ(project->scenesPath, dir / "P/Scenes");
        EXPECT_EQ(project->settingsPath, dir / "P/Settings");
        // The fallback has to be a working project, not just a correct path: the asset gets its
        // meta file and the library its import cache.
        EXPECT_TRUE(fs::exists(dir / "P/Assets/b.png.smeta"));
        EXPECT_TRUE(fs::is_directory(dir / "P/Library/ImportCache"));
        // Nothing was made or written outside.
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            entries.push_back(entry.path().filename().string());
        EXPECT_EQ(entries, std::vector<std::string> {"a.png"});
        // Closed before the next round deletes the folder from under the registry.
        manager.closeProject();
    }
}

// The quest definitions are read inside the project only: a Quests.json linked to a file elsewhere is refused
// with one line, as the project's folders and module libraries are; a link within the project is followed.
TEST_F(ProjectManagerTest, QuestDefinitionsLinkedOutOfTheProjectAreNotRead)
{
    writeFile(dir / "Outside/Quests.json", kQuests);
    writeFile(dir / "P/Project.sproj", R"({"name": "P"})");
    fs::create_symlink(dir / "Outside/Quests.json", dir / "P/Quests.json");
    {
        LogCapture log;
        ASSERT_TRUE(manager.openProject(dir / "P/Project.sproj"));
        // Compares the whole error log, so a second report of the same refusal would fail as well.
        EXPECT_EQ(log.errors(), "[Quest] " + (dir / "P/Quests.json") + " leads outside the project; not read\n");
        EXPECT_TRUE(quests.getQuests().empty());
        EXPECT_TRUE(quests.getRuntime().empty());
    }
    manager.closeProject();
    {
        // The same link made while a project with quests is open: creating over the folder refuses it too,
        // and the earlier project's quests do not stay.
        writeFile(dir / "Q/Quests.json", kQuests);
        // Loads a quest first, so the empty list after creating P shows that the old definitions
        // were cleared and not that none had ever been loaded.
        ASSERT_TRUE(manager.createProject(dir / "Q", "Q"));
        ASSERT_EQ(quests.getQuests().size(), 1u);
        LogCapture log;
        ASSERT_TRUE(manager.createProject(dir / "P", "P"));
        EXPECT_EQ(log.errors(), "[Quest] " + (dir / "P/Quests.json") + " leads outside the project; not read\n");
        EXPECT_TRUE(quests.getQuests().empty());
    }
    manager.closeProject();

    // Removes the link itself and not the file it points to. It has to go before a new link can be
    // made under the same name.
    fs::remove(dir / "P/Quests.json");
    writeFile(dir / "P/Data/Quests.json", kQuests);
    // A relative target is resolved from the folder that holds the link, so this leads to
    // P/Data/Quests.json and stays inside the project.
    fs::create_symlink("Data/Quests.json", dir / "P/Quests.json");
    LogCapture log;
    ASSERT_TRUE(manager.openProject(dir / "P/Project.sproj"));
    EXPECT_EQ(log.errors(), "");
    ASSERT_EQ(quests.getQuests().size(), 1u);
    EXPECT_EQ(quests.getQuests()[0].id, "q1");
}

// The project file names no folders, so the defaults themselves lead outside through links.
// Comparing path text would not notice this; the links have to be followed. There is also no other
// default to fall back to, so the project opens without these two folders.
TEST_F(ProjectManagerTest, DefaultFoldersLinkedOutOfTheProjectAreNotWritten)
{
    const std::string outside = dir / "Outside";
    writeFile(outside + "/Assets/a.png", "x");
    fs::create_directories(outside + "/Library");
    writeFile(dir / "P/Project.sproj", R"({"name": "P"})");
    fs::create_directory_symlink(outside + "/Assets", dir / "P/Assets");
    fs::create_directory_symlink(outside + "/Library", dir / "P/Library");

    LogCapture log;
    auto project = manager.openProject(dir / "P/Project.sproj");
    ASSERT_TRUE(project);
    EXPECT_NE(log.errors().find("nothing is written there"), std::string::npos) << log.errors();
    EXPECT_EQ(project->assetsPath, "");
    EXPECT_EQ(project->libraryPath, "");
    EXPECT_EQ(assets.getRootPath(), "");
    EXPECT_EQ(assets.getLibraryPath(), "");
    // With no assets root, registering a file by hand must fail as well, although the path looks
    // like one inside the project. The next check shows that no meta file reached the link's
    // target.
    EXPECT_EQ(assets.registerAsset(dir / "P/Assets/a.png", "texture"), "");
    EXPECT_FALSE(fs::exists(outside + "/Assets/a.png.smeta"));
    EXPECT_TRUE(fs::is_empty(outside + "/Library"));
    // The folders that stay inside work as usual.
    EXPECT_TRUE(fs::is_directory(dir / "P/Scenes"));
    // Closes the opened project so that the create below starts without one, over a folder that
    // still holds both links.
    manager.closeProject();

    // Creating a project over such a folder refuses the same way.
    LogCapture created;
    auto fresh = manager.createProject(dir / "P", "P");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->libraryPath, "");
    EXPECT_TRUE(fs::is_empty(outside + "/Library"));
    EXPECT_FALSE(fs::exists(outside + "/Assets/a.png.smeta"));
}

// A caller that read the file hands its document over: neither the project nor its module save identity reads the
// file again, so a file changed since reaches neither.
TEST_F(ProjectManagerTest, AnOpenFromADocumentReadsTheFileNoMore)
{
    // The name and the save identity both differ from those on disk, so each value checked below
    // shows which source it came from.
    const json document = {{"name", "From the read"}, {"saveIdentity", "com.solvarin.read"}};
    writeFile(dir / "P/Project.sproj", R"({"name": "On disk", "saveIdentity": "com.solvarin.disk"})");
    const auto opened = manager.open(dir / "P/Project.sproj", &document);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(manager.getCurrentProject()->name, "From the read");
    Scene scene("Read");
    // The module host is asked through an entity handle, the way a module would reach it. This
    // checks its own copy of the identity separately from the project's name.
    const auto config = ModuleHost::saveConfig(ModuleHost::handle(scene.createEntity("Owner")));
    ASSERT_TRUE(config);
    EXPECT_EQ(config->identity, "com.solvarin.read");
}

} // namespace
