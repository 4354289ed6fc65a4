/*
 * Checks how the quest system loads definitions from a loose file or a content pak, writes out its
 * state and starts a new run with each play session. The quest system is a single shared instance,
 * so what one test loads stays until a reset or another load. Most tests therefore reset it at the
 * end, and the last one compares revisions relative to a starting value.
 */
#include "Gameplay/QuestSystem.h"

#include "Assets/PakArchive.h"
#include "Support/PakBuilder.h"
#include "Support/TempFolder.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <gtest/gtest.h>

using Solvarin::QuestSystem;

TEST(QuestSystem, LoadKeepsUsableQuestsAndEveryLoadStartsFromEmpty)
{
    TempFolder dir;
    auto& quests = QuestSystem::getInstance();
    // Only "main" and "side" survive: the repeated id, the empty id, the quest without objectives
    // and the plain string are skipped without failing the load. Objective "o2" has no event and
    // is dropped from "main".
    writeFile(dir / "Quests.json", R"({"quests": [
        {"id": "main", "title": "Main", "objectives": [{"id": "o1", "event": "talk"}, {"id": "o2"}]},
        {"id": "main", "objectives": [{"id": "x", "event": "y"}]},
        {"id": "", "objectives": [{"id": "x", "event": "y"}]},
        {"id": "empty", "objectives": []},
        "junk",
        {"id": "side", "objectives": [{"id": "s", "event": "find"}]}
    ]})");
    EXPECT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
    ASSERT_EQ(quests.getQuests().size(), 2u);
    EXPECT_EQ(quests.getQuests()[0].title, "Main");
    EXPECT_EQ(quests.getQuests()[0].objectives.size(), 1u);
    // A quest without a title shows its id instead.
    EXPECT_EQ(quests.getQuests()[1].title, "side");

    // In order: quests that are not an array, a root that is not an object, JSON that breaks off,
    // and a list whose only quest has a numeric id.
    const char* failing[] = {R"({"quests": {}})", "[1]", "{", R"({"quests": [{"id": 4}]})"};
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        // Loads good quests first, so an empty list afterwards proves that the failed load cleared
        // them.
        ASSERT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
        writeFile(dir / "Bad.json", text);
        EXPECT_FALSE(quests.loadDefinitions(dir / "Bad.json"));
        EXPECT_TRUE(quests.getQuests().empty());
    }
    ASSERT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
    EXPECT_FALSE(quests.loadDefinitions(dir / "missing.json"));
    EXPECT_TRUE(quests.getQuests().empty());
    quests.reset();
    EXPECT_TRUE(quests.getQuests().empty());
}

TEST(QuestSystem, FallsBackToTheContentPakWhenTheFileIsMissing)
{
    TempFolder dir;
    const std::filesystem::path gameData = dir / "GameData";
    std::filesystem::create_directories(gameData);
    PakBuilder pak;
    pak.add("Quests.json", R"({"quests": [{"id": "packed", "objectives": [{"id": "o", "event": "e"}]}]})");
    const Bytes bytes = pak.build();
    // The pak lies in the folder where the loose file would be, and its entry carries the same
    // file name. Building the string from a byte range keeps any zero bytes.
    writeFile((gameData / "Content.spak").string(), std::string(bytes.begin(), bytes.end()));
    // Drops archive state from earlier in the process, so the lookup meets the pak just written.
    // The second reset keeps this pak from serving later tests.
    Solvarin::PakArchive::reset();

    auto& quests = QuestSystem::getInstance();
    EXPECT_TRUE(quests.loadDefinitions((gameData / "Quests.json").string()));
    ASSERT_EQ(quests.getQuests().size(), 1u);
    EXPECT_EQ(quests.getQuests()[0].id, "packed");
    Solvarin::PakArchive::reset();
    quests.reset();
}

TEST(QuestSystem, SerializedStateIsCompactAndOrdered)
{
    TempFolder dir;
    writeFile(dir / "Quests.json", R"({"quests": [
        {"id": "harbour", "objectives": [{"id": "a", "event": "e"}, {"id": "b", "event": "f"}]}]})");
    auto& quests = QuestSystem::getInstance();
    ASSERT_TRUE(quests.loadDefinitions(dir / "Quests.json"));
    // The text is compared exactly: keys in alphabetical order and no spaces. Objectives carry no
    // id, so their position alone ties them to the definitions.
    EXPECT_EQ(quests.serializeState(),
        R"({"currentMapLocation":"","facts":{},"quests":[{"id":"harbour","objectives":[)"
        R"({"completed":false,"progress":0},{"completed":false,"progress":0}],"status":"locked"}],"version":1})");
    quests.reset();
    // After a reset the same four top-level keys remain, with an empty quest list.
    EXPECT_EQ(quests.serializeState(), R"({"currentMapLocation":"","facts":{},"quests":[],"version":1})");
}

TEST(QuestSystem, EveryPlaySessionStartsAFreshRun)
{
    auto& quests = QuestSystem::getInstance();
    auto& manager = Solvarin::SceneManager::getInstance();
    ::testing::internal::CaptureStdout();
    manager.setActiveScene(manager.createScene("Run"));
    // The revision carries over between tests, so only the difference counts: entering play mode
    // must raise it by exactly one.
    const auto before = quests.getRevision();
    manager.enterPlayMode();
    ASSERT_TRUE(manager.isPlaying());
    EXPECT_EQ(quests.getRevision(), before + 1);
    manager.exitPlayMode();
    manager.destroyAllScenes();
    ::testing::internal::GetCapturedStdout();
}
