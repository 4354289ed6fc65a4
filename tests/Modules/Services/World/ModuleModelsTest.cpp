/*
 * Covers models declared by a project's game modules: turning declarations into records, resolving
 * asset paths, cooking a model into a template with a dependency manifest, and preparing or
 * describing it through the models service. The fixture writes a small OBJ project to a temporary
 * folder; load() passes declarations to GameModules and rebinds the owner's scene. Order matters
 * there, because lookups take an owner handle and answer from what its scene was bound with. The
 * cook tests write into the same folder and compare the resulting files, including what remains
 * after a failure.
 */
#include "Modules/Services/World/ModuleModels.h"

#include "Core/Base64.h"
#include "Modules/Host/GameModules.h"
#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/World/ModulePrefabs.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Support/ModuleFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

using nlohmann::json;
using namespace Solvarin;

namespace {

namespace fs = std::filesystem;

// The material lives in a second file that the OBJ only names, so rock.mtl is a dependency the
// declaration does not mention. Edits in later tests are variations of these two texts.
const char* kObj = "mtllib rock.mtl\no Rock\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Stone\nf 1 2 3\n";
const char* kMtl = "newmtl Stone\nKd 0.5 0.5 0.5\n";

// A triangle skinned to one joint that an animation turns: skeleton, clip and skinned renderer records.
std::string skinnedGltf()
{
    // The arrays go into one 208-byte buffer in the order of the put calls, and the bufferViews
    // state the offsets by hand: 36 bytes of positions, 8 of indices, then 64, 12, 48, 8 and 32.
    // Changing an array's size or the order means adjusting the later offsets and the total.
    std::string buffer;
    const auto put
        = [&](const auto& values) { buffer.append(reinterpret_cast<const char*>(values), sizeof values); };
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Only three indices are used. The fourth pads six bytes to eight, so the floats after them
    // start at 44, a multiple of four, as glTF requires for float accessors.
    const uint16_t indices[4] = {0, 1, 2, 0};
    const float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const uint8_t joints[12] = {};
    const float weights[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    const float times[2] = {0, 1};
    // Two quaternion keys: no turn at time 0 and, since 0.7071068 is the sine and cosine of 45
    // degrees, a quarter turn about z at time 1.
    const float rotations[8] = {0, 0, 0, 1, 0, 0, 0.7071068f, 0.7071068f};
    put(positions), put(indices), put(inverseBind), put(joints), put(weights), put(times), put(rotations);
    return R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0,1]}],
        "nodes":[{"name":"Body","mesh":0,"skin":0},{"name":"Bone"}],
        "skins":[{"joints":[1],"inverseBindMatrices":2}],
        "meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0,"JOINTS_0":3,"WEIGHTS_0":4},"indices":1}]}],
        "animations":[{"name":"Turn","channels":[{"sampler":0,"target":{"node":1,"path":"rotation"}}],
            "samplers":[{"input":5,"output":6}]}],
        "buffers":[{"byteLength":208,"uri":"data:application/octet-stream;base64,)"
        + base64(buffer) + R"("}],
        "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":6},
            {"buffer":0,"byteOffset":44,"byteLength":64},{"buffer":0,"byteOffset":108,"byteLength":12},
            {"buffer":0,"byteOffset":120,"byteLength":48},{"buffer":0,"byteOffset":168,"byteLength":8},
            {"buffer":0,"byteOffset":176,"byteLength":32}],
        "accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","min":[0,0,0],"max":[1,1,0]},
            {"bufferView":1,"componentType":5123,"count":3,"type":"SCALAR"},
            {"bufferView":2,"componentType":5126,"count":1,"type":"MAT4"},
            {"bufferView":3,"componentType":5121,"count":3,"type":"VEC4"},
            {"bufferView":4,"componentType":5126,"count":3,"type":"VEC4"},
            {"bufferView":5,"componentType":5126,"count":2,"type":"SCALAR","min":[0],"max":[1]},
            {"bufferView":6,"componentType":5126,"count":2,"type":"VEC4"}]})";
}

json moduleWith(const std::string& id, json models)
{
    return {{"id", id}, {"models", std::move(models)}};
}

} // namespace

// A project folder with one OBJ model, its modules loaded from `gameModules`,
// and an entity in a scene whose handle stands for the module owner.
class ModuleModelsTest : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(project / "Models/rock.obj", kObj);
        writeFile(project / "Models/rock.mtl", kMtl);
        owner = handleFor(scene.createEntity("Model cook context"));
        ASSERT_NE(owner, 0u);
    }
    // Loaded modules are reached through static calls and not owned by the fixture, so they are
    // cleared here, before the project folder member is destroyed.
    void TearDown() override { GameModules::clear(); }

    // Loads the array as the project's modules and keeps the error text in lastError. A failed
    // load does not rebind, so the owner's scene goes on answering from the modules it had; the
    // test of malformed declarations depends on this. The array is taken by value because entries
    // are completed in place.
    bool load(json gameModules)
    {
        // Each module is the fixture library built as "game".
        for (json& entry : gameModules) {
            if (entry.is_object() && !entry.contains("binary"))
                entry["binary"] = SolvarinTest::fixtureModuleEntry(project.path(), "game", "game")["binary"];
        }
        std::string error;
        const bool ok = GameModules::loadProject(project.path().string(), gameModules, error);
        lastError = error;
        // Scenes keep the modules they were bound with: rebind the owner's scene to what just loaded.
        if (ok) {
            ModuleHost::forgetScene(&scene);
            ModuleHost::bindScene(&scene);
        }
        return ok;
    }

    json rockModule(json extra = json::object()) const
    {
        // nlohmann turns a braced list of pairs that start with a string into an object. Keys in
        // extra then replace those of the same name.
        json model = {{"id", "game.rock"}, {"source", "Models/rock.obj"}};
        model.update(extra);
        return json::array({moduleWith("game", json::array({model}))});
    }

    ModuleHost::ExecutionScope scope;
    TempFolder project;
    Scene scene {"Owner"};
    uint64_t owner = 0;
    std::string lastError;
};

// Loading checks the declaration only: Models/crate.fbx does not exist, yet its record is made.
// The cooked path is derived from the model ID.
TEST_F(ModuleModelsTest, DeclarationsBecomeModelRecords)
{
    json models = json::array({{{"id", "game.rock"}, {"source", "Models/rock.obj"}},
        {{"id", "game.props.crate_2"}, {"source", "Models/crate.fbx"}, {"scale", 10000.0}, {"flipUVs", true},
            {"onlyLOD0", true}, {"mergeStaticMeshes", true}, {"preserveNodeHierarchy", false}}});
    ASSERT_TRUE(load(json::array({moduleWith("game", models)}))) << lastError;

    ModuleHost::ModelAsset rock;
    ASSERT_TRUE(ModuleHost::modelAsset(owner, "game.rock", rock));
    EXPECT_EQ(rock.source, "Models/rock.obj");
    EXPECT_EQ(rock.cookedPath, "Library/Models/game.rock.scscene");
    EXPECT_EQ(rock.scale, 1.0f);
    // With no options given the flags are 8. The crate asks for flipUVs, onlyLOD0 and
    // mergeStaticMeshes and turns preserveNodeHierarchy off, giving 7: preserving the hierarchy is
    // the default, and the other three are off unless asked for.
    EXPECT_EQ(rock.flags, 8u);
    ModuleHost::ModelAsset crate;
    ASSERT_TRUE(ModuleHost::modelAsset(owner, "game.props.crate_2", crate));
    EXPECT_EQ(crate.scale, 10000.0f);
    EXPECT_EQ(crate.flags, 7u);

    // A failed lookup leaves its output alone, whether the ID is unknown or null or the owner
    // handle is not a known one.
    ModuleHost::ModelAsset untouched;
    untouched.id = "kept";
    EXPECT_FALSE(ModuleHost::modelAsset(owner, "game.other", untouched));
    EXPECT_FALSE(ModuleHost::modelAsset(owner, nullptr, untouched));
    EXPECT_FALSE(ModuleHost::modelAsset(owner + 1000, "game.rock", untouched));
    EXPECT_EQ(untouched.id, "kept");
}

TEST_F(ModuleModelsTest, MalformedDeclarationsFailTheLoadAndKeepThePreviousModels)
{
    ASSERT_TRUE(load(rockModule()));
    // 5 + 155 = 160 characters, the longest accepted; the case that appends one more makes 161.
    const std::string longId = "game." + std::string(155, 'x');
    struct Case {
        json gameModules;
        std::string error;
    };
    // An ID must begin with its module's ID and a dot, continue after it, and hold no hyphen.
    // Scale must be above 0 and at most 10000. A source must be relative and not empty, and
    // "Models/../../a.obj" fails because its second step up leaves the project. Duplicates are
    // found across modules too, and the message gives both places.
    const Case cases[] = {
        {json::array({moduleWith("game", json::object())}), R"("gameModules[0].models" must be an array, not an object)"},
        {json::array({moduleWith("game", json::array({{{"id", "other.rock"}, {"source", "a.obj"}}}))}),
            "Invalid model ID or scale: other.rock"},
        {json::array({moduleWith("game", json::array({{{"id", "game.ro-ck"}, {"source", "a.obj"}}}))}),
            "Invalid model ID or scale: game.ro-ck"},
        {json::array({moduleWith("game", json::array({{{"id", longId + "x"}, {"source", "a.obj"}}}))}),
            "Invalid model ID or scale: " + longId + "x"},
        {json::array({moduleWith("game", json::array({{{"id", "game."}, {"source", "a.obj"}}}))}),
            "Invalid model ID or scale: game."},
        {json::array(
             {moduleWith("game", json::array({{{"id", "game.a"}, {"source", "a.obj"}, {"scale", 0}}}))}),
            "Invalid model ID or scale: game.a"},
        {json::array({moduleWith(
             "game", json::array({{{"id", "game.a"}, {"source", "a.obj"}, {"scale", 10000.001}}}))}),
            "Invalid model ID or scale: game.a"},
        {json::array({moduleWith("game", json::array({{{"id", "game.a"}, {"source", "/abs/a.obj"}}}))}),
            "Model must be project-relative"},
        {json::array({moduleWith("game", json::array({{{"id", "game.a"}, {"source", ""}}}))}),
            "Model must be project-relative"},
        {json::array(
             {moduleWith("game", json::array({{{"id", "game.a"}, {"source", "Models/../../a.obj"}}}))}),
            "Model path escapes project"},
        {json::array({moduleWith("game", json::array({{{"id", "game.a"}, {"source", "a.obj"}}})),
             moduleWith("game", json::array({{{"id", "game.a"}, {"source", "b.obj"}}}))}),
            R"(Duplicate model ID: game.a ("gameModules[1].models[0].id" repeats "gameModules[0].models[0].id"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_FALSE(load(c.gameModules));
        EXPECT_EQ(lastError, c.error);
        EXPECT_EQ(GameModules::lastError(), c.error);
        ModuleHost::ModelAsset rock;
        EXPECT_TRUE(ModuleHost::modelAsset(owner, "game.rock", rock));
    }
    // The longest id allowed is 160 characters.
    ASSERT_TRUE(
        load(json::array({moduleWith("game", json::array({{{"id", longId}, {"source", "a.obj"}}}))})));
    ModuleHost::ModelAsset longest;
    EXPECT_TRUE(ModuleHost::modelAsset(owner, longId.c_str(), longest));
}

TEST_F(ModuleModelsTest, AssetPathsStayInsideTheProject)
{
    // Even an empty module list gives the scene its project, which is all that path resolution
    // needs.
    ASSERT_TRUE(load(json::array()));
    std::string resolved;
    ASSERT_TRUE(ModuleHost::resolveAssetPath(owner, "Models/rock.obj", resolved));
    // The resolver answers with a canonical path, so the expected one is made canonical too; a
    // temporary folder reached through a symbolic link would otherwise differ.
    EXPECT_EQ(fs::path(resolved), fs::weakly_canonical(project.path() / "Models/rock.obj"));
    for (const char* outside : {"../elsewhere.obj", "Models/../../x.obj", "/etc/passwd"}) {
        SCOPED_TRACE(outside);
        EXPECT_FALSE(ModuleHost::resolveAssetPath(owner, outside, resolved));
    }
    // After a clear the bound scene keeps its project; a scene bound afterwards has none.
    GameModules::clear();
    EXPECT_TRUE(ModuleHost::resolveAssetPath(owner, "Models/rock.obj", resolved));
    Scene later("Later");
    EXPECT_FALSE(
        ModuleHost::resolveAssetPath(handleFor(later.createEntity("Owner")), "Models/rock.obj", resolved));
}

// Binding fixes the models and the root a scene sees. Clearing the modules does not reach a scene
// already bound, whereas a scene made afterwards has neither models nor root.
TEST_F(ModuleModelsTest, BoundScenesKeepTheirProjectsModelsAndRoot)
{
    ASSERT_TRUE(load(rockModule()));
    GameModules::clear();
    Scene later("Later");
    const uint64_t laterOwner = handleFor(later.createEntity("Owner"));
    ModuleHost::ModelAsset rock;
    EXPECT_TRUE(ModuleHost::modelAsset(owner, "game.rock", rock));
    EXPECT_EQ(rock.source, "Models/rock.obj");
    EXPECT_EQ(ModuleHost::projectRoot(owner), fs::weakly_canonical(project.path()).string());
    EXPECT_FALSE(ModuleHost::modelAsset(laterOwner, "game.rock", rock));
    EXPECT_EQ(ModuleHost::projectRoot(laterOwner), "");
    // A forgotten scene has no root until it is bound again.
    ModuleHost::forgetScene(&scene);
    EXPECT_EQ(ModuleHost::projectRoot(owner), "");
}

TEST_F(ModuleModelsTest, CookWritesTheTemplateAndItsManifest)
{
    ASSERT_TRUE(load(rockModule()));
    const std::string cooked = project / "Library/Models/game.rock.scscene";
    fs::create_directories(fs::path(cooked).parent_path());
    // A successful cook leaves the error text as it was, so a caller must go by the return value
    // and not by the text.
    std::string error = "untouched";
    ASSERT_TRUE(ModuleModels::cook(owner, "game.rock", cooked, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_GT(fs::file_size(cooked), 0u);

    const std::string text = readFile(cooked + ".deps.json");
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.rfind("{\n  \"paths\": [", 0), 0u) << text;
    const json manifest = json::parse(text);
    // The material library is listed beside the declared source although only the OBJ refers to
    // it, and both are project-relative and sorted.
    EXPECT_EQ(manifest["sources"], json::array({"Models/rock.mtl", "Models/rock.obj"}));
    const auto& paths = manifest["paths"];
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    // The template refers to its source model, which is listed under "paths".
    const auto names = [](const json& path) { return path.get<std::string>().ends_with("Models/rock.obj"); };
    EXPECT_NE(std::find_if(paths.begin(), paths.end(), names), paths.end()) << text;
}

TEST_F(ModuleModelsTest, CookFailuresNameTheirStep)
{
    json gameModules = rockModule();
    gameModules[0]["models"].push_back({{"id", "game.missing"}, {"source", "Models/missing.obj"}});
    ASSERT_TRUE(load(gameModules));
    const std::string cooked = project / "out.scscene";
    // A plain file where one case needs a folder, so the template cannot be written under it.
    writeFile(project / "blocker", "file");
    // A folder that is not empty takes the manifest's name, so a finished manifest cannot replace
    // it. The failure then comes at the manifest step, which puts the restoring of the old
    // template to the test.
    fs::create_directories(project / "manifest.scscene.deps.json/occupied");
    writeFile(project / "manifest.scscene", "previous template");

    // The handle is taken while the entity lives and used after its destruction, giving an owner
    // that was once valid.
    Scene doomed("Doomed");
    const uint64_t destroyed = handleFor(doomed.createEntity("Gone"));
    doomed.destroyEntity(ModuleHost::resolve(destroyed));

    struct Case {
        uint64_t owner;
        const char* id;
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {owner, "game.other", cooked, "Unknown declared model ID"},
        {owner, nullptr, cooked, "Unknown declared model ID"},
        {0, "game.rock", cooked, "Unknown declared model ID"},
        {destroyed, "game.rock", cooked, "Unknown declared model ID"},
        {owner, "game.missing", cooked, "Model importer failed"},
        {owner, "game.rock", project / "blocker/out.scscene", "Cannot write cooked model template"},
        {owner, "game.rock", project / "manifest.scscene", "Cannot write model dependency manifest"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        std::string error;
        EXPECT_FALSE(ModuleModels::cook(c.owner, c.id, c.path, error));
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(fs::exists(cooked));
    // A manifest that cannot be renamed into place takes the new template back.
    EXPECT_EQ(readFile(project / "manifest.scscene"), "previous template");
}

// Stands in for the manifest writer and reports failure without touching the disk, so a cook can
// be made to fail at that step alone.
bool failingWriter(const fs::path&, std::string_view)
{
    return false;
}

TEST_F(ModuleModelsTest, AFailedManifestLeavesThePreviousPairWhole)
{
    ASSERT_TRUE(load(rockModule()));
    const std::string cooked = project / "rock.scscene";
    const std::string manifest = cooked + ".deps.json";
    std::string error;
    ASSERT_TRUE(ModuleModels::cook(owner, "game.rock", cooked, error)) << error;
    const std::string template1 = readFile(cooked), manifest1 = readFile(manifest);
    // An unchanged model lists the same dependencies.
    ASSERT_TRUE(ModuleModels::cook(owner, "game.rock", cooked, error)) << error;
    EXPECT_EQ(readFile(manifest), manifest1);
    const std::string template2 = readFile(cooked);

    // The new name shows in the template itself; the new geometry only in its mesh file.
    writeFile(project / "Models/rock.obj",
        "mtllib rock.mtl\no Boulder\nv 0 0 0\nv 2 0 0\nv 0 2 0\nv 2 2 0\nusemtl Stone\nf 1 2 3\nf 2 4 3\n");
    // The override stays in force for later cooks, so it is taken out right after the one call
    // that needs it; null brings back the normal writer.
    ModuleModels::setManifestWriterForTesting(&failingWriter);
    error.clear();
    EXPECT_FALSE(ModuleModels::cook(owner, "game.rock", cooked, error));
    ModuleModels::setManifestWriterForTesting(nullptr);
    EXPECT_EQ(error, "Cannot write model dependency manifest");
    EXPECT_TRUE(readFile(cooked) == template2);
    EXPECT_EQ(readFile(manifest), manifest1);
    for (const auto& entry : fs::directory_iterator(project.path())) {
        const std::string name = entry.path().filename().string();
        // No temporary of the refused cook is left.
        EXPECT_TRUE(name == "Models" || name == "Modules" || name == "rock.scscene"
            || name == "rock.scscene.deps.json" || name.ends_with(".meshes"))
            << name;
    }

    // The same edited model cooks once the writer is back, and its template differs. So the files
    // kept above were the result of restoring them and not of a model that cooks to the same
    // bytes.
    ASSERT_TRUE(ModuleModels::cook(owner, "game.rock", cooked, error)) << error;
    EXPECT_FALSE(readFile(cooked) == template2);
}

namespace {

// What a cook publishes: the template, its manifest and the mesh files the template refers to, by name.
std::map<std::string, std::string> cookedOutput(const fs::path& cooked)
{
    std::map<std::string, std::string> out;
    const std::string bytes = readFile(cooked);
    out[cooked.filename().string()] = bytes;
    out[cooked.filename().string() + ".deps.json"] = readFile(cooked.string() + ".deps.json");
    // With exceptions switched off, bytes that do not parse give a discarded value; the walk then
    // finds no mesh names and the map holds just the template and the manifest.
    const json document = json::from_msgpack(bytes, true, false);
    // An explicit stack replaces recursion. The pointers lead into document, which is not changed
    // while they are in use. Iterating an object yields its values, so keys are not examined.
    std::vector<const json*> pending {&document};
    while (!pending.empty()) {
        const json* value = pending.back();
        pending.pop_back();
        if (value->is_structured()) {
            for (const json& element : *value)
                pending.push_back(&element);
        } else if (value->is_string() && value->get_ref<const std::string&>().ends_with(".smesh")) {
            const std::string name = value->get<std::string>();
            out[name] = readFile(cooked.parent_path() / name);
        }
    }
    return out;
}

} // namespace

TEST_F(ModuleModelsTest, AnUnchangedModelCooksToTheSameBytes)
{
    json gameModules = rockModule();
    gameModules[0]["models"].push_back({{"id", "game.body"}, {"source", "Models/body.gltf"}});
    writeFile(project / "Models/body.gltf", skinnedGltf());
    ASSERT_TRUE(load(gameModules));
    const fs::path cooked = project / "rock.scscene";
    const auto cook = [&] {
        std::string error;
        EXPECT_TRUE(ModuleModels::cook(owner, "game.rock", cooked, error)) << error;
        return cookedOutput(cooked);
    };
    const auto first = cook();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(cook(), first);
    {
        // Skeleton, clip and skinned bank records repeat too.
        const fs::path body = project / "body.scscene";
        std::string error;
        ASSERT_TRUE(ModuleModels::cook(owner, "game.body", body, error)) << error;
        const auto skinned = cookedOutput(body);
        // MessagePack stores strings as plain bytes, so the names can be searched for in the
        // undecoded file.
        const std::string& document = skinned.at("body.scscene");
        for (const char* record : {"SkinnedMeshRenderer", "runtimeSkinnedBanks", "Turn"})
            EXPECT_NE(document.find(record), std::string::npos) << record;
        ASSERT_TRUE(ModuleModels::cook(owner, "game.body", body, error)) << error;
        EXPECT_EQ(cookedOutput(body), skinned);
    }

    struct Edit {
        const char* name;
        const char* file;
        const char* text;
    };
    // Each edit changes one thing from the starting text: the second vertex moves from x = 1 to 3,
    // the object is renamed, another object is added, or green drops from 0.5 to 0.25. The last
    // shows that a change in the material file alone reaches the output.
    const Edit edits[] = {
        {"geometry", "Models/rock.obj",
            "mtllib rock.mtl\no Rock\nv 0 0 0\nv 3 0 0\nv 0 1 0\nusemtl Stone\nf 1 2 3\n"},
        {"object name", "Models/rock.obj",
            "mtllib rock.mtl\no Stone\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Stone\nf 1 2 3\n"},
        {"a second object", "Models/rock.obj",
            "mtllib rock.mtl\no Rock\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Stone\nf 1 2 3\no Pebble\nf 1 3 2\n"},
        {"material colour in the file the model pulls in", "Models/rock.mtl",
            "newmtl Stone\nKd 0.5 0.25 0.5\n"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        writeFile(project / edit.file, edit.text);
        // An edit must change the output and then repeat exactly, and putting both files back must
        // bring back the first bytes. Anything carried over from an earlier cook would break one
        // of these comparisons.
        const auto edited = cook();
        EXPECT_NE(edited, first);
        EXPECT_EQ(cook(), edited);
        writeFile(project / "Models/rock.obj", kObj);
        writeFile(project / "Models/rock.mtl", kMtl);
        EXPECT_EQ(cook(), first);
    }
}

// Paths are string values that contain a dot: b.obj is met twice and listed once, while Rock has
// no dot, file.ext is a key and 1.5 a number. Sources are sorted and freed of duplicates the same
// way, so three entries become two. Empty lists keep their keys.
TEST(ModuleModelsManifest, ListsDottedValuesAndSourcesSortedOnce)
{
    const json document = {{"entities", json::array({{{"mesh", "b.obj"}, {"name", "Rock"}, {"file.ext", "x"}},
                                            {{"mesh", "b.obj"}, {"texture", "a.png"}, {"scale", 1.5}}})}};
    EXPECT_EQ(ModuleModels::dependencyManifest(document, {"m.obj", "a.mtl", "m.obj"}),
        "{\n  \"paths\": [\n    \"a.png\",\n    \"b.obj\"\n  ],\n  \"sources\": [\n    \"a.mtl\",\n    \"m.obj\"\n  ]\n}");
    EXPECT_EQ(
        ModuleModels::dependencyManifest(json::object(), {}), "{\n  \"paths\": [],\n  \"sources\": []\n}");
}

TEST_F(ModuleModelsTest, PrepareModelImportsLiveUnlessTheProjectIsPackaged)
{
    ASSERT_TRUE(load(rockModule()));
    const auto& models = *static_cast<const SVModelsService*>(ModuleHost::queryService("Solvarin.Models", 1));
    EXPECT_EQ(models.prepareModel(owner, "game.other"), 0u);
    EXPECT_EQ(models.prepareModel(owner, nullptr), 0u);
    EXPECT_EQ(models.prepareModel(0, "game.rock"), 0u);

    const uint64_t live = models.prepareModel(owner, "game.rock");
    ASSERT_NE(live, 0u);
    SVModelInfo info {};
    ASSERT_EQ(models.describeModel(owner, live, &info), 1);
    EXPECT_GE(info.entityCount, 1u);
    EXPECT_EQ(info.meshRendererCount, 1u);
    EXPECT_EQ(info.materialCount, 1u);
    EXPECT_EQ(info.skinnedRendererCount, 0u);

    // Without the content pak every call imports: a source gone since fails.
    std::string error;
    // Cooked to the path the model's record gives, where a packaged project looks for it. The
    // check after the source is removed shows that an unpackaged project does not fall back on
    // this file.
    ASSERT_TRUE(ModuleModels::cook(owner, "game.rock", project / "Library/Models/game.rock.scscene", error))
        << error;
    fs::remove(project / "Models/rock.obj");
    EXPECT_EQ(models.prepareModel(owner, "game.rock"), 0u);
    // A packaged project loads the cooked template and never looks at the source.
    writeFile(project / "Content.spak", "pak");
    const uint64_t packaged = models.prepareModel(owner, "game.rock");
    ASSERT_NE(packaged, 0u);
    SVModelInfo cooked {};
    ASSERT_EQ(models.describeModel(owner, packaged, &cooked), 1);
    EXPECT_EQ(cooked.entityCount, info.entityCount);
    EXPECT_EQ(cooked.meshRendererCount, 1u);
}

TEST_F(ModuleModelsTest, DescribeModelCountsEntitiesRenderersAndTheirMaterials)
{
    ASSERT_TRUE(load(json::array()));
    const auto& models = *static_cast<const SVModelsService*>(ModuleHost::queryService("Solvarin.Models", 1));
    int uuid = 0;
    const auto entity = [&](json components) {
        return json {{"uuid", std::to_string(++uuid)}, {"components", std::move(components)}};
    };
    struct Case {
        const char* name;
        json entities;
        int64_t result;
        SVModelInfo info;
    };
    // Expected counts are entities, mesh renderers, skinned renderers and materials. The first
    // case has 3 + 1 = 4 materials. In the second, one entity counts for both renderers, missing
    // material lists add 0, and an entity with an empty component array still counts. The third
    // keys its entities by name and has a number as its material, which is counted all the same.
    const Case cases[] = {
        {"mesh and skinned renderers",
            json::array({entity({{"MeshRenderer", {{"materials", json::array({"a", "b", "c"})}}}}),
                entity({{"SkinnedMeshRenderer", {{"materials", json::array({"d"})}}}})}),
            1, {2, 1, 1, 4}},
        {"both renderers on one entity, materials absent",
            json::array({entity({{"MeshRenderer", json::object()}, {"SkinnedMeshRenderer", json::object()}}),
                entity(json::array())}),
            1, {2, 1, 1, 0}},
        {"entities as an object", json {{"a", entity({{"MeshRenderer", {{"materials", json::array({1})}}}})}},
            1, {1, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t prefab
            = ModulePrefabs::prepare(owner, json {{"entities", c.entities}}, "Models/x.obj");
        ASSERT_NE(prefab, 0u);
        SVModelInfo info;
        // A field the call failed to write would show this pattern instead of a count.
        std::memset(&info, 0xAB, sizeof(info));
        EXPECT_EQ(models.describeModel(owner, prefab, &info), c.result);
        EXPECT_EQ(info.entityCount, c.info.entityCount);
        EXPECT_EQ(info.meshRendererCount, c.info.meshRendererCount);
        EXPECT_EQ(info.skinnedRendererCount, c.info.skinnedRendererCount);
        EXPECT_EQ(info.materialCount, c.info.materialCount);
        EXPECT_EQ(models.describeModel(owner, prefab, nullptr), 0);
    }
    SVModelInfo info {};
    EXPECT_EQ(models.describeModel(owner, 999999, &info), 0);
}
