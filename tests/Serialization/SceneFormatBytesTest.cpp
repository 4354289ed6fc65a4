#include "Support/SampleCopy.h"
#include "Support/TempFolder.h"
#include "Modules/Host/ModuleHost.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace Solvarin;

// The scene formats are pinned byte for byte: the files under fixtures/scene/ were written by this code,
// and every save must still give exactly them. SOLVARIN_UPDATE_SCENE_FIXTURES=1 writes them anew, for a
// deliberate change of format only.
namespace {

const std::string kFixtures = SOLVARIN_FIXTURES_DIR "/scene/";

bool updatingFixtures()
{
    const char* value = std::getenv("SOLVARIN_UPDATE_SCENE_FIXTURES");
    return value && *value && std::string(value) != "0";
}

void expectFixture(const std::string& name, const std::string& written)
{
    SCOPED_TRACE(name);
    ASSERT_FALSE(written.empty());
    if (updatingFixtures()) {
        std::ofstream(kFixtures + name, std::ios::binary) << written;
        return;
    }
    const std::string expected = readFile(kFixtures + name);
    ASSERT_FALSE(expected.empty()) << "missing fixture";
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected)
        << "first difference at byte "
        << std::distance(written.begin(),
               std::mismatch(written.begin(), written.end(), expected.begin(), expected.end()).first);
}

std::string asText(const std::vector<uint8_t>& bytes)
{
    return {bytes.begin(), bytes.end()};
}

} // namespace

// The bundled sample scene, loaded in its project: saved as a document and cooked.
TEST(SceneFormatBytes, SampleSceneSavesAndCooksToTheFixtures)
{
    TempFolder dir;
    ASSERT_TRUE(copySampleProject(SOLVARIN_FIXTURES_DIR "/../../samples/SampleProject", dir / "Sample"));
    const std::string scenePath = dir / "Sample/Scenes/Main.sscene";

    ModuleHost::ExecutionScope scope;
    auto& manager = ProjectManager::getInstance();
    ASSERT_TRUE(manager.openProject(dir / "Sample/Project.sproj"));
    Scene scene("Main");
    ASSERT_TRUE(SceneSerializer::LoadScene(&scene, scenePath));

    ASSERT_TRUE(SceneSerializer::SaveScene(&scene, scenePath));
    expectFixture("sample_main.sscene", readFile(scenePath));
    // The played player's animator keys its clip bank by the model's absolute path: the copy's folder is masked
    // (same length, so the record's sizes stay) to keep the fixture the same from run to run.
    std::string cooked = asText(SceneSerializer::SerializeCookedRuntimeSceneBinary(&scene, false));
    const std::string folder = dir.path().string();
    for (size_t at = cooked.find(folder); at != std::string::npos; at = cooked.find(folder, at))
        cooked.replace(at, folder.size(), std::string(folder.size(), '#'));
    expectFixture("sample_main.scscene", cooked);
    expectFixture("sample_main.runtime.json", SceneSerializer::SerializeRuntimeSaveScene(&scene));
    manager.closeProject();
}

// One entity or more of each record kind the writer knows, read from sparse records so every field is
// written with its reader's default: catches a key, a record or an entity that moves.
TEST(SceneFormatBytes, EveryRecordKindWritesTheFixtures)
{
    ModuleHost::ExecutionScope scope;
    Scene scene("Record Kinds");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, readFile(kFixtures + "record_kinds.sscene")));

    expectFixture("record_kinds.saved.sscene", SceneSerializer::SerializeScene(&scene));
    expectFixture("record_kinds.runtime.json", SceneSerializer::SerializeRuntimeSaveScene(&scene));
    expectFixture("record_kinds.subtrees.json",
        SceneSerializer::SerializeEntitySubtrees(&scene, {scene.findEntityByName("Body")}));

    // A water surface without its reflection panorama refuses to cook, so the cooked forms leave it out.
    nlohmann::json document = nlohmann::json::parse(readFile(kFixtures + "record_kinds.sscene"));
    auto& entities = document["entities"];
    entities.erase(std::remove_if(entities.begin(), entities.end(),
                       [](const nlohmann::json& entity) { return entity["name"] == "Pool"; }),
        entities.end());
    Scene cooked("Record Kinds");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&cooked, document.dump()));
    expectFixture("record_kinds.cooked.json", SceneSerializer::SerializeCookedRuntimeScene(&cooked, true));
    expectFixture(
        "record_kinds.scscene", asText(SceneSerializer::SerializeCookedRuntimeSceneBinary(&cooked, true)));
}

// Writer and reader agree on every record kind: each written form reads back into a scene that writes it
// again byte for byte.
TEST(SceneFormatBytes, WrittenRecordsReadBackToTheSameBytes)
{
    if (updatingFixtures())
        GTEST_SKIP() << "fixtures are being written";
    ModuleHost::ExecutionScope scope;
    const std::string saved = readFile(kFixtures + "record_kinds.saved.sscene");
    Scene fromText("Record Kinds");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&fromText, saved));
    EXPECT_TRUE(SceneSerializer::SerializeScene(&fromText) == saved);

    const std::string cooked = readFile(kFixtures + "record_kinds.scscene");
    Scene fromCooked("Record Kinds");
    ASSERT_TRUE(SceneSerializer::DeserializeSceneBinary(
        &fromCooked, std::vector<uint8_t>(cooked.begin(), cooked.end()), ""));
    EXPECT_TRUE(asText(SceneSerializer::SerializeCookedRuntimeSceneBinary(&fromCooked, true)) == cooked);
}
