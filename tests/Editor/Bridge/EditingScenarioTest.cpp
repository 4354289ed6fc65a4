/*
 * Walks one editing session through the bridge and checks the entity rows, the undo and redo
 * labels and the saved file along the way. Its steps depend on their order: the two undos take
 * back the delete and the rename but leave the reparent. The file must therefore hold the second
 * cube under a parent that is called Cube again, and loading it must restore the same UUIDs.
 */
#include "BridgeFixture.h"

#include <filesystem>

using namespace Solvarin;

// Two cubes, a reparent, a rename, a delete, two undos, then save and reload through the bridge.
TEST_F(BridgeEditingTest, EditingScenarioSurvivesSaveAndReload)
{
    bridge.createCube();
    bridge.createCube();
    nlohmann::json rows = bridge.getAllEntityInfo();
    ASSERT_EQ(rows.size(), 2u);
    const std::string first = rows[0]["uuid"], second = rows[1]["uuid"];
    const std::string secondName = rows[1]["name"];
    EXPECT_NE(rows[0]["name"], rows[1]["name"]);

    ASSERT_TRUE(bridge.setEntityParent(second, first));
    ASSERT_TRUE(bridge.setEntityName(first, std::string("Base")));
    quietly([&] { bridge.deleteEntitiesByUUID({second}); });
    EXPECT_EQ(bridge.getAllEntityInfo().size(), 1u);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Delete");

    ASSERT_TRUE(bridge.undoEditorTransform());
    nlohmann::json state = bridge.getEditorHistoryState();
    EXPECT_EQ(state["undoLabel"], "Rename");
    EXPECT_EQ(state["redoLabel"], "Delete");
    // Undo runs from the newest step back, so the rename goes next and the reparent becomes the
    // step on top.
    ASSERT_TRUE(bridge.undoEditorTransform());
    state = bridge.getEditorHistoryState();
    EXPECT_EQ(state["undoLabel"], "Reparent");
    EXPECT_EQ(state["redoLabel"], "Rename");

    const std::string path = folder / "Game/Assets/Scenes/Scenario.sscene";
    ASSERT_TRUE(bridge.saveSceneAtPath(path));
    const std::string saved = readFile(path);
    EXPECT_TRUE(nlohmann::json::accept(saved));
    // The quotes make this an exact match, so a longer name that merely starts with Cube would not
    // satisfy it.
    EXPECT_NE(saved.find("\"Cube\""), std::string::npos);
    EXPECT_NE(saved.find("\"" + secondName + "\""), std::string::npos);
    EXPECT_EQ(saved.find("\"Base\""), std::string::npos);

    bool loaded = false;
    quietly([&] { loaded = bridge.loadSceneAtPath(path); });
    ASSERT_TRUE(loaded);
    rows = bridge.getAllEntityInfo();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["uuid"], first);
    EXPECT_EQ(rows[0]["name"], "Cube");
    EXPECT_EQ(rows[0]["parent"], "");
    EXPECT_EQ(rows[1]["uuid"], second);
    EXPECT_EQ(rows[1]["name"], secondName);
    EXPECT_EQ(rows[1]["parent"], first);
    // Loading starts with an empty undo history; the reparent that could still be undone before is
    // gone.
    EXPECT_FALSE(bridge.getEditorHistoryState()["canUndo"].get<bool>());
}
