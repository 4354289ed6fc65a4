#include "Bridge/SolvarinEngineBridge.h"

#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Support/Quietly.h"
#include "Support/SampleCopy.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;
using nlohmann::json;

namespace fs = std::filesystem;

namespace {

/// Values of untouched entities that a first save in the editor changes because a component of theirs drives
/// them from the moment the scene loads: they are not untouched.
struct DrivenValue {
    const char* scene;
    const char* entity;
    /// A JSON pointer into the entity record; the pointers below it count too.
    const char* pointer;
    const char* why;
};

const DrivenValue kDrivenValues[] = {
    {"Inspectors", "Rifle", "/components/Transform", "its bone attachment places it"},
    {"Shooting", "LeftForeArmZone", "/components/Transform", "its bone attachment places it"},
    {"Creatures", "Player", "/components/FirstPersonController", "the project's footsteps replace its own"},
    {"Player", "Player", "/components/FirstPersonController", "the project's footsteps replace its own"},
    {"Encounter", "Player", "/components/FirstPersonController", "the project's footsteps replace its own"},
    {"Pounce", "Player", "/components/FirstPersonController", "the project's footsteps replace its own"},
    {"Main", "Player", "/components/FirstPersonController", "the project's footsteps replace its own"},
};

bool under(const std::string& path, const std::string& prefix)
{
    return path.compare(0, prefix.size(), prefix) == 0 && (path.size() == prefix.size() || path[prefix.size()] == '/');
}

bool driven(const std::string& scene, const std::string& entity, const std::string& path)
{
    return std::any_of(std::begin(kDrivenValues), std::end(kDrivenValues), [&](const DrivenValue& d) {
        return scene == d.scene && entity == d.entity && under(path, d.pointer);
    });
}

/// A key the writer adds to a record (a default it fills in) changes no saved value; anything else does.
bool addsAKey(const json& op)
{
    const std::string path = op["path"];
    const std::string last = path.substr(path.rfind('/') + 1);
    return op["op"] == "add" && !last.empty() && !std::all_of(last.begin(), last.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) && last != "-";
}

std::map<std::string, json> entitiesByUuid(const json& document)
{
    std::map<std::string, json> entities;
    for (const json& entity : document["entities"])
        entities[entity["uuid"]] = entity;
    return entities;
}

bool isEditorCamera(const json& entity)
{
    const json& camera = entity["components"].value("Camera", json::object());
    return entity.value("editorOnly", false) && camera.value("editorCamera", false);
}

/// The sample project in a folder of its own, opened in the editor's engine with a scene view that draws.
class SampleResaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        quietly([&] { started = bridge.initialize(); });
        if (!started)
            GTEST_SKIP() << "the engine cannot start here";
        ASSERT_TRUE(copySampleProject(fs::path(SOLVARIN_FIXTURES_DIR) / ".." / ".." / "samples" / "SampleProject",
            project()));
        bool opened = false;
        quietly([&] { opened = bridge.openProjectAtPath((project() / "Project.sproj").string()).ok(); });
        ASSERT_TRUE(opened);
        bridge.setViewMode(0);
        bridge.setSceneMetalLayer(layer);
        bridge.resizeSceneWithWidth(64, 48);
    }
    void TearDown() override
    {
        if (!started)
            return;
        bridge.clearSceneMetalLayer(layer.get());
        quietly([&] { bridge.shutdown(); });
    }

    fs::path project() const { return folder.path() / "Sample"; }

    /// Frames as the editor's pump runs them: update, then the scene view drawn.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(bridge.tick(1.0f / 60.0f)) << "a frame was still running";
            bridge.performSync([] {});
        }
    }

    /// Loads the scene, draws frames and saves it where it was, as the editor's Save does; the file's text.
    std::string openAndSave(const fs::path& path, const std::function<void()>& edit = {})
    {
        bool loaded = false;
        quietly([&] { loaded = bridge.loadSceneAtPath(path.string()); });
        EXPECT_TRUE(loaded);
        frames(3);
        if (edit) {
            edit();
            frames(1);
        }
        EXPECT_TRUE(bridge.saveSceneAtPath(path.string()));
        return readFile(path.string());
    }

    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    std::shared_ptr<RenderSurfaceLayer> layer = std::make_shared<RenderSurfaceLayer>();
    TempFolder folder;
    bool started = false;
};

// Each sample scene opened, saved, opened and saved again. The second save writes the first's bytes. The first
// keeps every value the sample file holds for untouched entities: it may add the editor camera and keys the
// writer fills in. In Main one crate is moved first, as an edit would.
TEST_F(SampleResaveTest, UntouchedEntitiesKeepTheirSavedValuesAndASecondSaveWritesTheSameBytes)
{
    std::vector<fs::path> scenes;
    for (const fs::directory_entry& entry : fs::directory_iterator(project() / "Scenes"))
        if (entry.path().extension() == ".sscene")
            scenes.push_back(entry.path());
    std::sort(scenes.begin(), scenes.end());
    ASSERT_GE(scenes.size(), 10u);

    for (const fs::path& path : scenes) {
        const std::string name = path.stem().string();
        SCOPED_TRACE(name);
        const json original = json::parse(readFile(path.string()));
        std::string moved;
        auto moveACrate = [&] {
            for (const EntityInfoRow& row : bridge.getAllEntityInfo())
                if (row.name == "Crate" && moved.empty())
                    moved = row.uuid;
            ASSERT_FALSE(moved.empty());
            const json at = bridge.getEntityTransformSnapshot(moved)["position"];
            bridge.setEntityPositionByUUID(moved, at[0].get<float>() + 1.0f, at[1].get<float>(), at[2].get<float>());
        };
        const std::string first = openAndSave(path, name == "Main" ? std::function<void()>(moveACrate) : nullptr);
        const std::string second = openAndSave(path);
        EXPECT_TRUE(first == second) << "the second save rewrote:\n"
                                     << json::diff(json::parse(first), json::parse(second)).dump(1);

        const json saved = json::parse(first);
        json originalRest = original, savedRest = saved;
        originalRest.erase("entities");
        savedRest.erase("entities");
        for (const json& op : json::diff(originalRest, savedRest))
            EXPECT_TRUE(addsAKey(op)) << op.dump();

        const std::map<std::string, json> before = entitiesByUuid(original), after = entitiesByUuid(saved);
        for (const auto& [uuid, entity] : after)
            EXPECT_TRUE(before.count(uuid) || isEditorCamera(entity)) << "added " << entity["name"];
        for (const auto& [uuid, entity] : before) {
            const std::string entityName = entity["name"];
            SCOPED_TRACE(entityName);
            const auto kept = after.find(uuid);
            ASSERT_NE(kept, after.end()) << "the save dropped it";
            for (const json& op : json::diff(entity, kept->second)) {
                const std::string at = op["path"];
                if (addsAKey(op) || driven(name, entityName, at)
                    || (uuid == moved && under(at, "/components/Transform/position")))
                    continue;
                ADD_FAILURE() << op.dump() << " (was " << entity.value(json::json_pointer(at), json()).dump() << ")";
            }
        }
    }
}

} // namespace
