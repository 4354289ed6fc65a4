// cooked_scene_patcher as build scripts run it: build/bin's program on copies of tests/fixtures/tools/PatchScene
// (a scene cooked by SolvarinPlayer --cook-scene, an edit of it and a delta cook of the edit) and on small
// documents written here.
//
// The fixture is renewed from its two authored scenes with the player (build/bin/SolvarinPlayer):
//   --cook-scene Project.sproj Scenes/Main.before.sscene Scenes/Main.scscene
//   --cook-scene Project.sproj Scenes/Main.sscene Scenes/Main.delta.scscene

#include "Core/Process.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace Solvarin;

namespace {

// Tests work on a copy of this folder, made by copyFixture, because a patch run rewrites scenes in
// place and deletes mesh files.
const fs::path s_Fixture = fs::path(SOLVARIN_FIXTURES_DIR) / "tools/PatchScene";

// Compared byte for byte with standard error, so a change to the program's usage text must be
// repeated here. A row with a bad mesh prefix expects one line ahead of it; the other usage rows
// expect exactly this.
const std::string s_Usage =
    "Usage: cooked_scene_patcher --patch <source.sscene> <base.scscene> <delta.scscene|-> <output.scscene> "
    "<delta-mesh-prefix> <output-mesh-prefix>\n"
    "       cooked_scene_patcher --patch-static-lighting <source.sscene> <base.scscene> <output.scscene>\n"
    "       cooked_scene_patcher --inspect-entity <cooked.scscene> <uuid>\n"
    "       cooked_scene_patcher --export-json <cooked.scscene> <output.json>\n"
    "       cooked_scene_patcher --validate-materials <cooked.scscene>\n"
    "       cooked_scene_patcher --validate <cooked.scscene>\n";

// Standard output and standard error are captured apart, since the tests check which stream a
// message went to. Tests pass their temporary folder as the working directory and name files
// relative to it, which is why the expected messages hold short names such as "Main.scscene" and
// not a path that changes from run to run.
ProcessResult patcher(const std::vector<std::string>& arguments, const fs::path& workingDirectory = {})
{
    ProcessOptions options;
    options.standardOutput = ProcessStream::Capture;
    options.standardError = ProcessStream::Capture;
    options.workingDirectory = workingDirectory;
    return Process::run(fs::path(SOLVARIN_BINARY_DIR) / "bin/cooked_scene_patcher", arguments, options);
}

// Takes any JSON value, not just a well-formed scene, so tests can also write documents the
// patcher has to refuse.
void writeCooked(const fs::path& path, const json& doc)
{
    const std::vector<uint8_t> bytes = json::to_msgpack(doc);
    // The string is built from an iterator range, so zero bytes inside the MessagePack data are
    // kept; building it from a char pointer would stop at the first one.
    writeFile(path.string(), std::string(bytes.begin(), bytes.end()));
}

// Counterpart of writeCooked for the program's output. Unreadable bytes give a discarded value and
// not an exception, so a caller that wants a clear failure checks is_discarded() before it indexes
// the result.
json readCooked(const fs::path& path)
{
    const std::string bytes = readFile(path.string());
    // The first flag is strict parsing, which rejects bytes left over after the document; the
    // second turns exceptions off.
    return json::from_msgpack(bytes, true, false);
}

/// A cooked scene of the given entities.
json cookedScene(json entities)
{
    // The runtimeCooked flag is what --validate and --validate-materials insist on. Tests that
    // need a document without it erase the key afterwards.
    return {{"version", 1}, {"name", "Main"}, {"runtimeCooked", true}, {"entities", std::move(entities)}};
}

// Returns a pointer into doc, so doc must outlive it and must not be a temporary. The first entity
// with the uuid wins and null means there is none; most callers dereference the result directly,
// so a missing entity crashes the test instead of failing an expectation. The document must have
// an "entities" member, because indexing a const json value by an absent key is not allowed.
const json* entityOf(const json& doc, const std::string& uuid)
{
    for (const json& e : doc["entities"])
        if (e.value("uuid", "") == uuid)
            return &e;
    return nullptr;
}

/// The temporary folder's files (names relative to it), links and folders included.
std::set<std::string> filesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// GoogleTest builds a new object for each test, so each one starts with its own TempFolder and
// files written by one test are not seen by the next.
class CookedScenePatcher : public ::testing::Test {
protected:
    TempFolder temp;
    // Initialised from temp, so it has to stay declared after it: members are initialised in
    // declaration order.
    fs::path dir = temp.path();

    /// The fixture's scenes and mesh folders, copied into the temporary folder.
    void copyFixture() { fs::copy(s_Fixture / "Scenes", dir, fs::copy_options::recursive); }
};

// The rows share one folder and run in order without a reset. Successful rows write to
// Out.scscene, Lit.scscene or Out.json and leave the input files alone; a new row that wrote over
// Main.scscene would change what the later rows read.
TEST_F(CookedScenePatcher, ExitCodesOfEveryMode)
{
    // A small authored scene, its cook and the files the rows pick from.
    const json authored = {{"version", 1}, {"entities", json::array({{{"uuid", "a1"}, {"name", "A"},
        {"components", {{"MeshRenderer", {{"materials", json::array()}}}}}}})}};
    writeFile(dir / "Main.sscene", authored.dump());
    // Its meshRef names a file that exists in Main.meshes, so Main.scscene validates with one
    // external mesh.
    const json cookedA = {{"uuid", "a1"}, {"name", "A"}, {"components", {{"MeshRenderer", {{"meshRef", "Main.meshes/a.smesh"}}}}}};
    writeCooked(dir / "Main.scscene", cookedScene(json::array({cookedA})));
    fs::create_directories(dir / "Main.meshes");
    writeFile(dir / "Main.meshes/a.smesh", "mesh");
    // Same content as Main.scscene under another name. The mesh folder follows the cooked file's
    // name, so validation looks for Missing.meshes/a.smesh, which does not exist, although the
    // reference says Main.meshes.
    writeCooked(dir / "Missing.scscene", cookedScene(json::array({cookedA})));
    // Differs from Main.scscene in the missing flag alone. The two validating modes refuse it with
    // codes 8 and 16, while --export-json accepts it.
    json notCooked = cookedScene(json::array({cookedA}));
    notCooked.erase("runtimeCooked");
    writeCooked(dir / "Plain.scscene", notCooked);
    // The authored entity gains a Decal that its cooked counterpart lacks, which is the input for
    // exit code 6.
    json gained = authored;
    gained["entities"][0]["components"]["Decal"] = json::object();
    writeFile(dir / "Gained.sscene", gained.dump());
    writeFile(dir / "Lit.sscene", json({{"sceneSettings", {{"staticLighting", {{"enabled", true}}}}}}).dump());
    // Has sceneSettings but no staticLighting inside it, so code 12 is reached by the absent inner
    // member, not by an absent sceneSettings.
    writeFile(dir / "Unlit.sscene", json({{"sceneSettings", {{"fog", json::object()}}}}).dump());
    // An orm texture next to an ao texture makes the material non-canonical, which gives code 17.
    writeCooked(dir / "Mixed.scscene",
        cookedScene(json::array({{{"uuid", "m"}, {"textures", {{"orm", "o.ktx2"}, {"ao", "a.ktx2"}}}}})));
    // Skinned renderers: one whose bank the document lacks, one whose bank it holds.
    json banked = cookedScene(json::array({
        {{"uuid", "h1"}, {"name", "Hero"}, {"components", {{"SkinnedMeshRenderer", {{"runtimeBankRef", "model:gone"}}}}}},
        {{"uuid", "h2"}, {"name", "Twin"}, {"components", {{"SkinnedMeshRenderer", {{"runtimeBankRef", "model:kept"}}}}}},
    }));
    // The bank's value is null on purpose: having the key is enough, so just Hero, whose bank key
    // is absent, is reported. That report goes to standard error while the exit code stays 0.
    banked["runtimeSkinnedBanks"] = {{"model:kept", nullptr}};
    writeCooked(dir / "Banks.scscene", banked);
    // 0x93 announces an array of three values and just one follows, so the MessagePack data ends
    // too early.
    writeFile(dir / "Bad.scscene", "\x93\x01");
    writeFile(dir / "Empty.scscene", "");
    // Serves as an input that is not a regular file and as an output that a finished file cannot
    // be renamed over.
    fs::create_directories(dir / "Folder.scscene");
    // Opening a pipe for reading normally blocks until some process opens it for writing, and here
    // nobody does. A reader that opened it without looking at the file type would hang the test
    // instead of returning 8.
    ASSERT_EQ(::mkfifo((dir / "Pipe.scscene").c_str(), 0644), 0);
    // No such file is created. The row wants the failure message, where the quote and the
    // backslash in the name each appear with a backslash in front.
    const std::string quotedName = "we\"ird\\name.scscene";

    // Exit codes tell the failing step apart. For --patch, 3, 4 and 5 are unreadable authored,
    // base and delta scenes, 6 a missing payload and 7 a failed write. --validate uses 8 and 9,
    // --patch-static-lighting 10 to 13, --inspect-entity 14 and 15, --validate-materials 16 and
    // 17. --export-json reuses 8 and 7 and prints nothing. Code 2 is a usage error.
    struct Case {
        std::vector<std::string> arguments;
        int code;
        std::string errors; // the whole standard error
        std::string output = {}; // the start of standard output
    };
    const std::string usage = s_Usage;
    // The accepted long prefix runs through U+0080, U+07FF, U+0800, U+D7FF, U+E000, U+10000 and
    // U+10FFFF. The refused ones sit right beside them: E0 9F BF and F0 8F BF BF encode in too
    // many bytes, ED A0 80 is the surrogate U+D800 and F4 90 80 80 is U+110000. In C3 followed by
    // "(", the second byte is no continuation byte.
    const std::vector<Case> cases = {
        {{}, 2, usage},
        {{"--validate"}, 2, usage},
        {{"--validate", "Main.scscene", "extra"}, 2, usage},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "p/"}, 2, usage},
        {{"--inspect", "Main.scscene", "a1"}, 2, usage},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "Main.meshes/", "\xC3("}, 2,
            "Mesh prefixes must be UTF-8\n" + usage},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "", ""}, 0, ""},
        // The first and last code points of each encoded length, and the bytes just past them.
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "Main.meshes/",
             "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
            0, ""},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "Main.meshes/", "\xE0\x9F\xBF"}, 2,
            "Mesh prefixes must be UTF-8\n" + usage},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "Main.meshes/", "\xED\xA0\x80"}, 2,
            "Mesh prefixes must be UTF-8\n" + usage},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "Main.meshes/", "\xF0\x8F\xBF\xBF"}, 2,
            "Mesh prefixes must be UTF-8\n" + usage},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Out.scscene", "Main.meshes/", "\xF4\x90\x80\x80"}, 2,
            "Mesh prefixes must be UTF-8\n" + usage},
        {{"--patch", "Nope.sscene", "Main.scscene", "-", "Out.scscene", "", ""}, 3,
            "Unable to read authored scene: \"Nope.sscene\"\n"},
        {{"--patch", "Main.sscene", "Bad.scscene", "-", "Out.scscene", "", ""}, 4,
            "Unable to read base cooked scene: \"Bad.scscene\"\n"},
        {{"--patch", "Main.sscene", "Main.scscene", "Empty.scscene", "Out.scscene", "", ""}, 5,
            "Unable to read incremental cooked scene: \"Empty.scscene\"\n"},
        {{"--patch", "Gained.sscene", "Main.scscene", "-", "Out.scscene", "", ""}, 6,
            "Missing cooked payload for entity a1 component Decal\n"},
        {{"--patch", "Main.sscene", "Main.scscene", "-", "Folder.scscene", "", ""}, 7,
            "Unable to write patched cooked scene: \"Folder.scscene\"\n"},
        {{"--export-json", "Plain.scscene", "Out.json"}, 0, ""},
        {{"--export-json", "Bad.scscene", "Out.json"}, 8, ""},
        {{"--export-json", "Main.scscene", "no/such/folder/Out.json"}, 7, ""},
        {{"--validate", "Main.scscene"}, 0, "", "Validated cooked scene: 1 entities, 1 external meshes\n"},
        {{"--validate", "Plain.scscene"}, 8, "Invalid cooked scene: \"Plain.scscene\"\n"},
        {{"--validate", "Bad.scscene"}, 8, "Invalid cooked scene: \"Bad.scscene\"\n"},
        {{"--validate", "Pipe.scscene"}, 8, "Invalid cooked scene: \"Pipe.scscene\"\n"}, // refused, not waited on
        {{"--validate", "Folder.scscene"}, 8, "Invalid cooked scene: \"Folder.scscene\"\n"},
        {{"--validate", "Missing.scscene"}, 9, "Missing cooked mesh: \"Missing.meshes/a.smesh\"\n"},
        {{"--validate", "Banks.scscene"}, 0,
            "Skinned mesh renderer of entity 'Hero' (h1) names skinned bank 'model:gone', which the document "
            "lacks: \"Banks.scscene\"\n",
            "Validated cooked scene: 2 entities, 0 external meshes\n"},
        {{"--patch-static-lighting", "Lit.sscene", "Main.scscene", "Lit.scscene"}, 0, ""},
        {{"--patch-static-lighting", "Nope.sscene", "Main.scscene", "Lit.scscene"}, 10,
            "Unable to read static-lighting source scene: \"Nope.sscene\"\n"},
        {{"--patch-static-lighting", "Lit.sscene", "Bad.scscene", "Lit.scscene"}, 11,
            "Unable to read cooked scene: \"Bad.scscene\"\n"},
        {{"--patch-static-lighting", "Unlit.sscene", "Main.scscene", "Lit.scscene"}, 12,
            "Source scene has no static-lighting settings: \"Unlit.sscene\"\n"},
        {{"--patch-static-lighting", "Lit.sscene", "Main.scscene", "Folder.scscene"}, 13,
            "Unable to write static-lighting patched scene: \"Folder.scscene\"\n"},
        {{"--inspect-entity", "Main.scscene", "a1"}, 0, "", "{\n  \"components\""},
        {{"--inspect-entity", quotedName, "a1"}, 14, "Unable to read cooked scene: \"we\\\"ird\\\\name.scscene\"\n"},
        {{"--inspect-entity", "Main.scscene", "A1"}, 15, "Cooked scene entity is missing: A1\n"},
        {{"--validate-materials", "Main.scscene"}, 0, "",
            "Validated cooked materials: 0 ORM material(s), 0 generated ORM binding(s), 0 redundant channel sets\n"},
        {{"--validate-materials", "Plain.scscene"}, 16, "Invalid cooked scene: \"Plain.scscene\"\n"},
        {{"--validate-materials", "Mixed.scscene"}, 17,
            "Cooked scene contains 1 non-canonical PBR material(s): \"Mixed.scscene\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        const ProcessResult r = patcher(c.arguments, dir);
        // Without a started process the exit code and the streams mean nothing. ASSERT leaves the
        // whole test here, whereas the EXPECT checks below let the remaining rows run.
        ASSERT_TRUE(r.started) << r.startError;
        EXPECT_EQ(r.exitCode, c.code) << r.errors;
        EXPECT_EQ(r.errors, c.errors);
        // Compares just as many characters as the row gives, so the --inspect-entity row can state
        // the first lines of a longer dump.
        EXPECT_EQ(r.output.substr(0, c.output.size()), c.output);
        // An empty expectation matches the start of any text, so rows without expected output need
        // this second check that nothing was printed.
        if (c.output.empty()) {
            EXPECT_EQ(r.output, "");
        }
        // No run leaves a temporary file behind.
        for (const std::string& name : filesIn(dir))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

// Patches the real fixture in place without a delta, then checks the result three ways: by its
// JSON, with the program's own --validate, and by loading it with the engine's SceneSerializer.
TEST_F(CookedScenePatcher, FixturePatchedAfterAnEditValidatesAndLoads)
{
    copyFixture();
    // Read before the patch, because the run overwrites this file and the later checks compare
    // against the original payloads.
    const json base = readCooked(dir / "Main.scscene");
    ASSERT_FALSE(base.is_discarded());
    std::set<std::string> baseMeshes;
    for (const auto& entry : fs::directory_iterator(dir / "Main.meshes"))
        baseMeshes.insert(entry.path().filename().string());
    ASSERT_EQ(baseMeshes.size(), 3u) << "the fixture's base cooks three cubes";

    // The output replaces the base it was read from.
    ProcessResult r = patcher(
        {"--patch", "Main.sscene", "Main.scscene", "-", "Main.scscene", "Main.delta.meshes/", "Main.meshes/"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output + r.errors, "");
    const json patched = readCooked(dir / "Main.scscene");
    ASSERT_FALSE(patched.is_discarded());
    std::vector<std::string> names;
    for (const json& e : patched["entities"])
        names.push_back(e["name"]);
    // The order is that of the authored scene's entities.
    EXPECT_EQ(names, (std::vector<std::string>{"Floor", "Crate Moved", "Sun", "Lamp Post"}));
    // The crate keeps its cooked mesh; the removed pillar's mesh left the folder.
    EXPECT_EQ((*entityOf(patched, "5ca1ab1e00000002"))["components"]["MeshRenderer"],
        (*entityOf(base, "5ca1ab1e00000002"))["components"]["MeshRenderer"]);
    // A parent is left out when the authored entity has none, and the loaded scene below must then
    // give a null parent.
    EXPECT_FALSE(entityOf(patched, "5ca1ab1e00000002")->contains("parent"));
    EXPECT_EQ((*entityOf(patched, "5ca1ab1e00000004"))["components"]["Light"]["intensity"], 5.0);
    // Taken from the base document, since the pillar is no longer in the patched one.
    const std::string pillarMesh = (*entityOf(base, "5ca1ab1e00000003"))["components"]["MeshRenderer"]["meshRef"];
    std::set<std::string> expectedMeshes = baseMeshes;
    // Only the file name is erased, because the sets hold names from a directory listing while
    // meshRef carries a folder prefix. Three base meshes less the pillar's leave two, the same two
    // that --validate counts below.
    expectedMeshes.erase(fs::path(pillarMesh).filename().string());
    std::set<std::string> leftMeshes;
    for (const auto& entry : fs::directory_iterator(dir / "Main.meshes"))
        leftMeshes.insert(entry.path().filename().string());
    EXPECT_EQ(leftMeshes, expectedMeshes);

    r = patcher({"--validate", "Main.scscene"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, "Validated cooked scene: 4 entities, 2 external meshes\n");

    // The runtime loads what the patcher wrote.
    Scene loaded("Loaded");
    ASSERT_TRUE(SceneSerializer::LoadScene(&loaded, (dir / "Main.scscene").string()));
    ASSERT_NE(loaded.findEntityByName("Crate Moved"), nullptr);
    EXPECT_EQ(loaded.findEntityByName("Crate Moved")->getParent(), nullptr);
    ASSERT_NE(loaded.findEntityByName("Lamp Post"), nullptr);
    // Compares entity pointers, so the parent has to resolve to the loaded Floor itself and not
    // merely to an entity with an equal name.
    EXPECT_EQ(loaded.findEntityByName("Lamp Post")->getParent(), loaded.findEntityByName("Floor"));
    EXPECT_EQ(loaded.findEntityByName("Old Pillar"), nullptr);
}

// Here the delta cook supplies the lamp's mesh, so the output has three external meshes where the
// patch without a delta had two.
TEST_F(CookedScenePatcher, FixturePatchedWithItsDeltaCookNamesTheOutputMeshes)
{
    copyFixture();
    const ProcessResult r = patcher({"--patch", "Main.sscene", "Main.scscene", "Main.delta.scscene", "Out.scscene",
        "Main.delta.meshes/", "Out.meshes/"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const json out = readCooked(dir / "Out.scscene");
    const std::string lamp = (*entityOf(out, "5ca1ab1e00000006"))["components"]["MeshRenderer"].value("meshRef", "");
    // rfind with start position 0 can match only at the beginning, so this is a starts-with test.
    EXPECT_EQ(lamp.rfind("Out.meshes/", 0), 0u) << lamp;
    // Searching the whole dump covers every string in the document, wherever a mesh path might
    // sit.
    EXPECT_EQ(out.dump().find("Main.delta.meshes/"), std::string::npos);
    // The delta's meshes copied under the output's name make the cook whole.
    fs::copy(dir / "Main.delta.meshes", dir / "Out.meshes");
    const ProcessResult v = patcher({"--validate", "Out.scscene"}, dir);
    EXPECT_EQ(v.exitCode, 0) << v.errors;
    EXPECT_EQ(v.output, "Validated cooked scene: 4 entities, 3 external meshes\n");
}

// Payloads are plain strings that name the document they came from, so each expectation shows
// directly whether the authored scene, the base or the delta won.
TEST_F(CookedScenePatcher, PatchTakesStructureFromTheAuthoredSceneAndPayloadsFromTheCooks)
{
    // For these component types the patcher takes the payload from a cook; other types, such as
    // Transform and Light below, come from the authored scene.
    const json cookedTypes = {{"InstancedMeshRenderer", "cooked-instances"}, {"MeshRenderer", "cooked-mesh"},
        {"SkinnedMeshRenderer", "cooked-skin"}, {"ModelMeshReference", "cooked-model"}, {"Decal", "cooked-decal"}};
    json authoredTypes = cookedTypes;
    // items() yields references, so the assignment changes authoredTypes itself: same keys as
    // cookedTypes, each with the payload "authored".
    for (auto& [key, value] : authoredTypes.items())
        value = "authored";
    json authoredComponents = authoredTypes;
    authoredComponents["Transform"] = "authored transform";
    authoredComponents["Light"] = "authored light";

    // Each entity covers one case: "keep" is in the base, "orphan" in base and delta, "dup" twice
    // in the base, the two "fresh" ones in neither. "gizmo" is editor-only and the last two have
    // no usable uuid, so those three must not reach the output, even though the base holds a
    // "gizmo".
    const json source = {{"version", 7}, {"name", "Edited"}, {"sceneSettings", "authored settings"},
        {"entities", json::array({
            {{"uuid", "keep"}, {"name", "Renamed"}, {"active", false}, {"tag", "T"}, {"layer", 3},
                {"parent", "new-parent"}, {"components", authoredComponents}},
            {{"uuid", "orphan"}, {"name", "Orphan"}, {"components", {{"MeshRenderer", "authored"}}}},
            {{"uuid", "dup"}, {"components", {{"MeshRenderer", "authored"}}}},
            {{"uuid", "fresh"}, {"name", "Fresh"}, {"components", {{"Decal", "authored decal"}}}},
            {{"uuid", "fresh-bare"}},
            {{"uuid", "gizmo"}, {"editorOnly", true}, {"components", json::object()}},
            {{"name", "No uuid"}},
            {{"uuid", ""}, {"name", "Empty uuid"}}})}};
    // Carries members the authored entity lacks. An extra member the patcher does not manage,
    // cookedExtra, survives; editorOnly does not, and neither does Rigidbody, because the authored
    // entity no longer has that component.
    json keepCooked = {{"uuid", "keep"}, {"name", "Old"}, {"active", true}, {"editorOnly", false}, {"cookedExtra", 1},
        {"components", cookedTypes}};
    keepCooked["components"]["Transform"] = "cooked transform";
    keepCooked["components"]["Rigidbody"] = "removed since";
    // runtimeCooked is false here so that the true in the output must have been set by the patch.
    // Bank "b" is also in the delta, which shows who wins on a clash.
    const json base = {{"version", 2}, {"name", "Base"}, {"runtimeCooked", false}, {"other", "kept"},
        {"sceneSettings", "base settings"}, {"runtimeSkinnedBanks", {{"a", "base"}, {"b", "base"}}},
        {"entities", json::array({
            keepCooked,
            {{"uuid", "orphan"}, {"parent", "old-parent"}, {"components", {{"MeshRenderer", "base orphan"}}}},
            {{"uuid", "dup"}, {"components", {{"MeshRenderer", "first dup"}}}},
            {{"uuid", "dup"}, {"components", {{"MeshRenderer", "second dup"}}}},
            {{"uuid", "gizmo"}, {"components", json::object()}},
            {{"uuid", "dropped"}, {"components", json::object()}}})}};
    // Holds just what changed: new settings, one bank that replaces the base's and one that is
    // new, and a payload for "orphan".
    const json delta = {{"sceneSettings", "delta settings"}, {"runtimeSkinnedBanks", {{"b", "delta"}, {"c", "delta"}}},
        {"entities", json::array({{{"uuid", "orphan"}, {"components", {{"MeshRenderer", "delta orphan"}}}}})}};
    writeFile(dir / "Main.sscene", source.dump());
    writeCooked(dir / "Base.scscene", base);
    writeCooked(dir / "Delta.scscene", delta);

    ProcessResult r = patcher({"--patch", "Main.sscene", "Base.scscene", "Delta.scscene", "Out.scscene", "", ""}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    const json out = readCooked(dir / "Out.scscene");
    EXPECT_EQ(out["version"], 7);
    EXPECT_EQ(out["name"], "Edited");
    EXPECT_EQ(out["runtimeCooked"], true);
    EXPECT_EQ(out["other"], "kept");
    EXPECT_EQ(out["sceneSettings"], "delta settings");
    // The banks are merged key by key: "a" comes from the base, "c" from the delta, and for "b"
    // the delta wins.
    EXPECT_EQ(out["runtimeSkinnedBanks"], json({{"a", "base"}, {"b", "delta"}, {"c", "delta"}}));

    std::vector<std::string> uuids;
    for (const json& e : out["entities"])
        uuids.push_back(e["uuid"]);
    // Authored order, without "gizmo", the two entities lacking a uuid, and the base's "dropped",
    // which the authored scene does not mention.
    EXPECT_EQ(uuids, (std::vector<std::string>{"keep", "orphan", "dup", "fresh", "fresh-bare"}));

    json expectedKeep = {{"uuid", "keep"}, {"name", "Renamed"}, {"active", false}, {"tag", "T"}, {"layer", 3},
        {"parent", "new-parent"}, {"cookedExtra", 1}, {"components", cookedTypes}};
    expectedKeep["components"]["Transform"] = "authored transform";
    expectedKeep["components"]["Light"] = "authored light";
    EXPECT_EQ(*entityOf(out, "keep"), expectedKeep);
    EXPECT_EQ(*entityOf(out, "orphan"), json({{"uuid", "orphan"}, {"name", "Orphan"},
        {"components", {{"MeshRenderer", "delta orphan"}}}})) << "the delta's payload; the base's parent is gone";
    // When a cook lists a uuid twice, the later entry supplies the payload. This is the opposite
    // of --inspect-entity, which prints the first match.
    EXPECT_EQ((*entityOf(out, "dup"))["components"]["MeshRenderer"], "second dup");
    // Index 3 is "fresh", so reordering the source entities breaks this line. An entity unknown to
    // both cooks passes through with its authored Decal; only an entity that a cook knows can fail
    // for a missing payload.
    EXPECT_EQ(*entityOf(out, "fresh"), source["entities"][3]);
    // An entity written without components gets an empty object.
    EXPECT_EQ(*entityOf(out, "fresh-bare"), json({{"uuid", "fresh-bare"}, {"components", json::object()}}));

    // Without a delta ("-" or empty) every payload and the settings come from the base.
    for (const std::string none : {"-", ""}) {
        SCOPED_TRACE(none);
        r = patcher({"--patch", "Main.sscene", "Base.scscene", none, "Out.scscene", "", ""}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const json plain = readCooked(dir / "Out.scscene");
        EXPECT_EQ(plain["sceneSettings"], "base settings");
        EXPECT_EQ(plain["runtimeSkinnedBanks"], base["runtimeSkinnedBanks"]);
        EXPECT_EQ((*entityOf(plain, "orphan"))["components"]["MeshRenderer"], "base orphan");
    }

    // Absent version and name fall back to the base's, then to 1 and "Scene".
    writeFile(dir / "Bare.sscene", json({{"entities", json::array()}}).dump());
    writeCooked(dir / "Bare.scscene", json::object());
    // With the base at version 2 and name "Base" the output repeats both; with an empty base
    // document it gets 1 and "Scene".
    for (const auto& [baseFile, version, name] : std::vector<std::tuple<std::string, int, std::string>>{
             {"Base.scscene", 2, "Base"}, {"Bare.scscene", 1, "Scene"}}) {
        SCOPED_TRACE(baseFile);
        r = patcher({"--patch", "Bare.sscene", baseFile, "-", "Out.scscene", "", ""}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const json plain = readCooked(dir / "Out.scscene");
        EXPECT_EQ(plain["version"], version);
        EXPECT_EQ(plain["name"], name);
        EXPECT_EQ(plain["entities"], json::array());
        // The bank table is written as an object even when the base has none.
        EXPECT_EQ(plain["runtimeSkinnedBanks"].is_object(), true);
    }
}

// The cook knows e1 but has no Decal for it, so the patch must stop with code 6. Base and output
// are the same file, which makes a write ahead of that check visible.
TEST_F(CookedScenePatcher, GainedCookedComponentFailsWithoutWriting)
{
    writeFile(dir / "Main.sscene", json({{"entities", json::array({{{"uuid", "e1"},
        {"components", {{"MeshRenderer", "a"}, {"Decal", "a"}}}}})}}).dump());
    writeCooked(dir / "Main.scscene", cookedScene(json::array({{{"uuid", "e1"}, {"components", {{"MeshRenderer", "c"}}}}})));
    fs::create_directories(dir / "Main.meshes");
    // Nothing refers to this mesh, so a successful patch would have deleted it.
    writeFile(dir / "Main.meshes/stale.smesh", "x");
    const std::string before = readFile(dir / "Main.scscene");
    const ProcessResult r
        = patcher({"--patch", "Main.sscene", "Main.scscene", "-", "Main.scscene", "", ""}, dir);
    EXPECT_EQ(r.exitCode, 6);
    EXPECT_EQ(r.errors, "Missing cooked payload for entity e1 component Decal\n");
    // Compares raw bytes, so even a rewrite with equal content but another encoding would be
    // noticed.
    EXPECT_EQ(readFile(dir / "Main.scscene"), before);
    EXPECT_TRUE(fs::exists(dir / "Main.meshes/stale.smesh")) << "no clean-up without a written scene";
}

// The base has no entities, so the text under test arrives through the authored scene, which shows
// that the rewrite covers authored values as well as cooked payloads.
TEST_F(CookedScenePatcher, PrefixRewriteReplacesEveryOccurrenceInStringValues)
{
    struct Case {
        std::string from, to, text, expected;
    };
    // Traced by hand: "aa" to "b" in "aaaaa" matches at 0 and at 2 and leaves the last "a", giving
    // "bba". With "a" to "aa" in "aXa", looking again at the inserted text would never finish. An
    // empty search text means no rewrite; the row gives "Out/" as the replacement to show that it
    // is not inserted.
    const std::vector<Case> cases = {
        {"Main.delta.meshes/", "Main.meshes/", "Main.delta.meshes/a.smesh", "Main.meshes/a.smesh"},
        {"Main.delta.meshes/", "Main.meshes/", "x/Main.delta.meshes/b;Main.delta.meshes/c", "x/Main.meshes/b;Main.meshes/c"},
        {"a", "aa", "aXa", "aaXaa"}, // the search goes on after the inserted text
        {"aa", "b", "aaaaa", "bba"},  // occurrences do not overlap
        {"Main.meshes/", "Main.meshes/", "Main.meshes/a.smesh", "Main.meshes/a.smesh"},
        {"", "Out/", "Main.delta.meshes/a.smesh", "Main.delta.meshes/a.smesh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to + " in " + c.text);
        // The text appears as a list element, as a key and as that key's value. The neighbours 1
        // and true check that values of other kinds pass through unchanged.
        const json entity = {{"uuid", "e"}, {"components", {{"Light", {{"list", {c.text, 1, true}}, {c.text, c.text}}}}}};
        writeFile(dir / "Main.sscene", json({{"entities", json::array({entity})}}).dump());
        writeCooked(dir / "Base.scscene", cookedScene(json::array()));
        const ProcessResult r = patcher({"--patch", "Main.sscene", "Base.scscene", "-", "Out.scscene", c.from, c.to}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        const json light = readCooked(dir / "Out.scscene")["entities"][0]["components"]["Light"];
        EXPECT_EQ(light["list"], json({c.expected, 1, true}));
        EXPECT_EQ(light[c.text], c.expected) << "keys stay as they were";
    }
}

// After a successful write, entries directly in the output's mesh folder go when they end in
// .smesh, are not folders, and have a file name that no string in the scene mentions.
TEST_F(CookedScenePatcher, MeshFolderKeepsOnlyReferencedMeshesAfterTheWrite)
{
    writeFile(dir / "Main.sscene", json({{"entities", json::array({{{"uuid", "e"},
        {"components", {{"MeshRenderer", "authored"}}}}})}}).dump());
    // The first reference names another folder yet protects Out.meshes/kept.smesh, because just
    // the file name is compared. The second stands under "lod", so the key does not matter either.
    writeCooked(dir / "Base.scscene", cookedScene(json::array({{{"uuid", "e"},
        {"components", {{"MeshRenderer", {{"meshRef", "Elsewhere/kept.smesh"}, {"lod", "Out.meshes/linked.smesh"}}}}}}})));
    // gone.smesh is the one regular file here that must disappear. The others are spared by their
    // extension or because they lie in a subfolder.
    for (const char* name : {"kept.smesh", "gone.smesh", "notes.txt", "gone.smesh.bak", "sub/deep.smesh"})
        writeFile(dir / "Out.meshes" / name, "x");
    writeFile(dir / "target.bin", "t");
    fs::create_symlink(dir / "target.bin", dir / "Out.meshes/linked.smesh");
    // Nobody refers to this link, so it is removed like a file; its target must keep its content.
    fs::create_symlink(dir / "target.bin", dir / "Out.meshes/stale-link.smesh");
    // A folder stays even though its name ends like a mesh and nothing refers to it.
    fs::create_directories(dir / "Out.meshes/folder.smesh");

    const ProcessResult r = patcher({"--patch", "Main.sscene", "Base.scscene", "-", "Out.scscene", "", ""}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir / "Out.meshes"))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"kept.smesh", "linked.smesh", "notes.txt", "gone.smesh.bak", "sub", "folder.smesh"}));
    EXPECT_TRUE(fs::exists(dir / "Out.meshes/sub/deep.smesh"));
    EXPECT_EQ(readFile(dir / "target.bin"), "t") << "a removed link leaves its target";
}

// Output is first written to a file named after it with ".tmp" added and then renamed into place.
// The first half makes the rename fail, the second puts something in the temporary's way.
TEST_F(CookedScenePatcher, FailedWriteLeavesTheOldOutputAndNoTemporary)
{
    writeFile(dir / "Main.sscene", json({{"entities", json::array()}}).dump());
    writeCooked(dir / "Base.scscene", cookedScene(json::array()));
    writeFile(dir / "Lit.sscene", json({{"sceneSettings", {{"staticLighting", {{"enabled", true}}}}}}).dump());
    // An output that cannot be renamed over (an empty folder) stays; it is never removed for a second try.
    struct Case {
        std::vector<std::string> arguments;
        int code;
    };
    // One row for each mode that writes a file, with that mode's code for a failed write.
    const std::vector<Case> cases = {
        {{"--patch", "Main.sscene", "Base.scscene", "-", "Out", "", ""}, 7},
        {{"--patch-static-lighting", "Lit.sscene", "Base.scscene", "Out"}, 13},
        {{"--export-json", "Base.scscene", "Out"}, 7},
    };
    writeFile(dir / "Out.meshes/stale.smesh", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        // Restores the blocking folder for each row, so a row that wrongly removed it cannot turn
        // the next one into a success.
        fs::create_directories(dir / "Out");
        const ProcessResult r = patcher(c.arguments, dir);
        EXPECT_EQ(r.exitCode, c.code) << r.errors;
        EXPECT_TRUE(fs::is_directory(dir / "Out"));
        EXPECT_FALSE(fs::exists(dir / "Out.tmp"));
        EXPECT_TRUE(fs::exists(dir / "Out.meshes/stale.smesh")) << "meshes go only after a written scene";
    }

    // A leftover temporary that links elsewhere is replaced, not written through.
    writeFile(dir / "victim.txt", "victim");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = c.arguments;
        // With --patch the output is at index 4, after the mode, source, base and delta, and two
        // prefixes follow it. In the other two modes it is the last argument.
        const size_t outputAt = c.arguments[0] == "--patch" ? 4 : c.arguments.size() - 1;
        arguments[outputAt] = "Fresh";
        // create_symlink fails if the name exists, so anything a failed earlier row left must go
        // first.
        fs::remove(dir / "Fresh.tmp");
        fs::create_symlink(dir / "victim.txt", dir / "Fresh.tmp");
        const ProcessResult r = patcher(arguments, dir);
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(readFile(dir / "victim.txt"), "victim");
        // symlink_status looks at the entry itself. A plain is_regular_file would follow a link
        // and also accept Fresh if the planted link had been renamed into place.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "Fresh")));
        // For the same reason the status is taken without following, so that a dangling link still
        // counts as present.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Fresh.tmp")));
    }
}

// Runs --patch-static-lighting on pairs of authored and cooked settings. Listed keys are copied
// from the source, other cooked members stay, and entities are untouched.
TEST_F(CookedScenePatcher, StaticLightingCopiesTheListedKeysAndMarksDirectBakes)
{
    // The keys the program copies. A key added to the program's list must be added here too, or
    // the first row no longer covers it.
    const std::vector<std::string> keys = {"enabled", "probeVolume", "localReflectionProbes", "probeDataPath",
        "reflectionProbeDataPath", "probeBoundsMin", "probeBoundsMax", "probeCountX", "probeCountY", "probeCountZ",
        "probeSamples", "reflectionProbeResolution", "reflectionProbeSamples", "reflectionProbeMaxSpacing",
        "reflectionProbeMaxPerCell", "reflectionProbeIntensity", "reflectionProbeBoxProjection",
        "reflectionProbeBlendSharpness", "reflectionProbeMaxBlendCount", "reflectionProbeOcclusion",
        "specularOcclusionStrength", "reflectionProbeFilterStrength", "reflectionProbeDominance",
        "reflectionProbeRoughnessBlend"};
    // Expected as lastBakeHash when the bake is direct and the cook has no hash of its own. The
    // program must write exactly this text.
    const std::string marker = "cycles_5_3_direct_scene_contract_probe_irradiance_v9";
    json every = json::object();
    // Each value repeats its key, so a value copied to the wrong key fails the comparison.
    for (const std::string& key : keys)
        every[key] = "source " + key;

    struct Case {
        const char* what;
        json source;    // the authored "staticLighting"
        json cooked;    // the cooked "sceneSettings"
        json expected;  // the output's "staticLighting"
    };
    // probeCountX and probeCountY are copied keys and can be overwritten, whereas lightmapSize is
    // not one and must keep 512 even if the source sets it.
    const json oldCounts = {{"probeCountX", 4}, {"probeCountY", 4}, {"lightmapSize", 512}};
    json everyPlusOld = every;
    everyPlusOld["lightmapSize"] = 512;
    // The marker rows follow one rule. The cook's bakeDirectLighting decides if present, even when
    // it is false and the source says true; otherwise the source's value decides, without being
    // copied. If the result is true and lastBakeHash is absent or empty, the marker is written,
    // while an existing hash such as "abc" stays.
    const std::vector<Case> cases = {
        {"every key, other members kept", every, {{"staticLighting", oldCounts}}, everyPlusOld},
        {"one key of two", {{"probeCountX", 8}}, {{"staticLighting", oldCounts}},
            {{"probeCountX", 8}, {"probeCountY", 4}, {"lightmapSize", 512}}},
        {"bake parameters not copied", {{"bakeDirectLighting", false}, {"lastBakeHash", "s"}, {"lightmapSize", 9}},
            {{"staticLighting", {{"bakeDirectLighting", true}}}},
            {{"bakeDirectLighting", true}, {"lastBakeHash", marker}}},
        {"cooked direct bake, empty hash", json::object(),
            {{"staticLighting", {{"bakeDirectLighting", true}, {"lastBakeHash", ""}}}},
            {{"bakeDirectLighting", true}, {"lastBakeHash", marker}}},
        {"cooked direct bake, hash kept", json::object(),
            {{"staticLighting", {{"bakeDirectLighting", true}, {"lastBakeHash", "abc"}}}},
            {{"bakeDirectLighting", true}, {"lastBakeHash", "abc"}}},
        {"cooked says no direct bake", {{"bakeDirectLighting", true}},
            {{"staticLighting", {{"bakeDirectLighting", false}}}}, {{"bakeDirectLighting", false}}},
        {"source's direct bake when the cook has none", {{"bakeDirectLighting", true}}, {{"fog", 1}},
            {{"lastBakeHash", marker}}},
        {"settings of another kind replaced", {{"enabled", true}}, "not an object", {{"enabled", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "Lit.sscene", json({{"sceneSettings", {{"staticLighting", c.source}}}}).dump());
        json cooked = cookedScene(json::array({{{"uuid", "e"}, {"components", {{"Light", 1}}}}}));
        // Starts as false so that the true checked below must come from the program.
        cooked["runtimeCooked"] = false;
        cooked["sceneSettings"] = c.cooked;
        writeCooked(dir / "Base.scscene", cooked);
        const ProcessResult r = patcher({"--patch-static-lighting", "Lit.sscene", "Base.scscene", "Out.scscene"}, dir);
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(r.output + r.errors, "");
        json out = readCooked(dir / "Out.scscene");
        EXPECT_EQ(out["sceneSettings"]["staticLighting"], c.expected);
        // Applies to the row whose cooked settings hold something besides lighting: sceneSettings
        // is extended, not replaced, when it is an object.
        if (c.cooked.is_object() && c.cooked.contains("fog")) {
            EXPECT_EQ(out["sceneSettings"]["fog"], 1);
        }
        EXPECT_EQ(out["runtimeCooked"], true);
        EXPECT_EQ(out["entities"], cooked["entities"]);
    }
}

// Both modes are meant for looking into a document, so they accept one without the runtimeCooked
// flag.
TEST_F(CookedScenePatcher, InspectAndExportReadScenesNotMarkedCooked)
{
    // The uuid e1 occurs twice and the last entity has none: inspection must print the first match
    // and must not fail on an entity without a uuid.
    json scene = cookedScene(json::array({{{"uuid", "e1"}, {"name", "Först"}, {"n", 1}}, {{"uuid", "e1"}, {"n", 2}},
        {{"name", "no uuid"}}}));
    scene.erase("runtimeCooked");
    // JSON has no binary type, so the export must write this value the way the library's dump()
    // does, as an object with its bytes and subtype.
    scene["blob"] = json::binary({1, 2, 3});
    writeCooked(dir / "Main.scscene", scene);

    ProcessResult r = patcher({"--inspect-entity", "Main.scscene", "e1"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output, scene["entities"][0].dump(2) + "\n");
    EXPECT_NE(r.output.find("Först"), std::string::npos) << "UTF-8, not escaped";

    // The export has to replace an existing file completely.
    writeFile(dir / "Out.json", "old");
    r = patcher({"--export-json", "Main.scscene", "Out.json"}, dir);
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.output + r.errors, "");
    // The exported text is compact and has no newline at its end, unlike the indented output of
    // --inspect-entity.
    EXPECT_EQ(readFile(dir / "Out.json"), scene.dump());
}

// A string counts as a mesh reference when it ends in .smesh. It is looked up by file name in the
// folder belonging to the cooked file, and equal names count once.
TEST_F(CookedScenePatcher, ValidateCountsMeshNamesOnceAndNamesTheMissingOne)
{
    struct Case {
        const char* what;
        json refs;
        std::vector<std::string> meshes; // files made in Main.meshes (none: no folder)
        int code;
        std::string text; // standard output on success, standard error otherwise
    };
    // In the second row X/a.smesh and Y/a.smesh both come down to a.smesh, so with b.smesh the
    // count is 2. In the first row no string ends in .smesh, and the absent folder is then no
    // error.
    const std::vector<Case> cases = {
        {"no references, no folder", {"a.cmesh", "a.smesh.txt", "Main.meshes"}, {}, 0,
            "Validated cooked scene: 2 entities, 0 external meshes\n"},
        {"one name in two folders", {"X/a.smesh", "Y/a.smesh", "b.smesh"}, {"a.smesh", "b.smesh"}, 0,
            "Validated cooked scene: 2 entities, 2 external meshes\n"},
        {"a missing mesh", {"Main.meshes/a.smesh", "Main.meshes/gone.smesh"}, {"a.smesh"}, 9,
            "Missing cooked mesh: \"Main.meshes/gone.smesh\"\n"},
        {"a folder is not a mesh", {"Main.meshes/d.smesh"}, {"d.smesh/"}, 9,
            "Missing cooked mesh: \"Main.meshes/d.smesh\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets its own folder; a mesh left by an earlier row would otherwise hide a
        // missing one.
        TempFolder case_;
        const fs::path at = case_.path();
        // The second entity's name looks like a mesh folder but names no mesh, so it must not
        // change the count.
        writeCooked(at / "Main.scscene",
            cookedScene(json::array({{{"uuid", "a"}, {"refs", c.refs}}, {{"uuid", "b"}, {"name", "Main.meshes/"}}})));
        for (const std::string& mesh : c.meshes) {
            // A trailing slash in the row asks for a folder of that name instead of a file.
            if (mesh.back() == '/')
                fs::create_directories(at / "Main.meshes" / mesh);
            else
                writeFile(at / "Main.meshes" / mesh, "m");
        }
        const ProcessResult r = patcher({"--validate", "Main.scscene"}, at);
        EXPECT_EQ(r.exitCode, c.code) << r.errors;
        EXPECT_EQ(c.code == 0 ? r.output : r.errors, c.text);
    }

    // A mesh reached through a link counts by its target.
    writeCooked(dir / "Main.scscene", cookedScene(json::array({{{"uuid", "a"}, {"ref", "Main.meshes/l.smesh"}}})));
    fs::create_directories(dir / "Main.meshes");
    // The link exists but its target does not, so validation must report a missing mesh until the
    // target is written below.
    fs::create_symlink(dir / "nowhere.smesh", dir / "Main.meshes/l.smesh");
    EXPECT_EQ(patcher({"--validate", "Main.scscene"}, dir).exitCode, 9);
    writeFile(dir / "nowhere.smesh", "m");
    EXPECT_EQ(patcher({"--validate", "Main.scscene"}, dir).exitCode, 0);
}

// Checks which texture sets count as canonical and how ORM textures are counted, through the
// numbers the program prints.
TEST_F(CookedScenePatcher, ValidateMaterialsAppliesTheCanonicalOrmRules)
{
    struct Case {
        const char* what;
        json textures;
        // Counts for a single occurrence of the textures object. The scene holds it twice, so the
        // expected output uses 2 * orm and 2 * generated.
        int nonCanonical, orm, generated;
    };
    // A material is non-canonical if orm comes with ao, or if roughness and metallic appear
    // together without orm; metallic alone is fine. An orm counts as generated if its path
    // contains "ormpack_". cookedPath is consulted before path, so a plain cookedPath with path
    // "ormpack_3" is not generated. An orm of another kind still counts as an ORM material.
    const std::vector<Case> cases = {
        {"orm alone", {{"orm", "Tex/o.ktx2"}}, 0, 1, 0},
        {"orm and ao", {{"orm", "o"}, {"ao", "a"}}, 1, 1, 0},
        {"roughness and metallic, no orm", {{"roughness", "r"}, {"metallic", "m"}}, 1, 0, 0},
        {"metallic alone", {{"metallic", "m"}}, 0, 0, 0},
        {"generated orm string", {{"orm", "Library/ormpack_1.ktx2"}}, 0, 1, 1},
        {"cookedPath with the mark", {{"orm", {{"cookedPath", "x/ormpack_2"}, {"path", "plain"}}}}, 0, 1, 1},
        {"cookedPath before path", {{"orm", {{"cookedPath", "plain"}, {"path", "ormpack_3"}}}}, 0, 1, 0},
        {"path alone", {{"orm", {{"path", "a_ormpack_4"}}}}, 0, 1, 1},
        {"orm of another kind", {{"orm", 5}}, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Once in a component's material list and once at the top: every object is visited.
        json scene = cookedScene(json::array({{{"uuid", "e"},
            {"components", {{"MeshRenderer", {{"materials", json::array({{{"textures", c.textures}}})}}}}}}}));
        scene["textures"] = c.textures;
        writeCooked(dir / "Main.scscene", scene);
        const ProcessResult r = patcher({"--validate-materials", "Main.scscene"}, dir);
        // A failing run reports just the number of offending materials, here one per occurrence,
        // so the row's orm and generated counts go unchecked.
        if (c.nonCanonical) {
            EXPECT_EQ(r.exitCode, 17);
            EXPECT_EQ(r.errors, "Cooked scene contains 2 non-canonical PBR material(s): \"Main.scscene\"\n");
        } else {
            EXPECT_EQ(r.exitCode, 0) << r.errors;
            EXPECT_EQ(r.output, "Validated cooked materials: " + std::to_string(2 * c.orm) + " ORM material(s), "
                + std::to_string(2 * c.generated) + " generated ORM binding(s), 0 redundant channel sets\n");
        }
    }
}

// Separates input that cannot be decoded from input that decodes but has the wrong shape, for the
// cooked document first and then for the authored one.
TEST_F(CookedScenePatcher, BadInputEndsWithOneMessageAndWritesNothing)
{
    const auto msgpack = [](const json& doc) {
        const std::vector<uint8_t> bytes = json::to_msgpack(doc);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string good = msgpack(cookedScene(json::array()));
    // A string value and a key that are not UTF-8, spliced into valid MessagePack.
    std::string badString = msgpack(cookedScene(json::array({{{"uuid", "e"}, {"name", "\x01\x01"}}})));
    // Two bytes replace two bytes, so the length stored ahead of the string stays right and the
    // encoding of the text is all that is wrong. 0x28 is no continuation byte after 0xC3.
    badString.replace(badString.find("\x01\x01"), 2, "\xC3\x28");
    std::string badKey = msgpack(cookedScene(json::array({{{"uuid", "e"}, {"\x01\x01", 1}}})));
    // Same splice on a key: 0xED 0xA0 is the start of an encoded surrogate and is also cut short.
    badKey.replace(badKey.find("\x01\x01"), 2, "\xED\xA0");
    // Nesting past what the decoder may recurse through: 100,000 one-element arrays.
    const std::string deep = "\x81\xA8" "entities" + std::string(100000, '\x91') + "\xC0";
    const std::string unsupported = "Unsupported cooked scene document: \"In.scscene\"\n";

    struct Case {
        const char* what;
        std::string bytes;
        // --patch gives this code directly. For --validate a 1 stays 1, while a 4 becomes 8.
        int code;            // through --patch as the base, and --validate
        std::string message; // --patch's
    };
    const std::string unreadable = "Unable to read base cooked scene: \"In.scscene\"\n";
    // The first four rows are not exactly one complete MessagePack value: 0xC0 is a whole extra
    // nil, and 0xC1 is a byte the format never uses. The rest are well-formed containers whose
    // contents are refused. The deep row is a one-entry map (0x81) with the eight-letter key
    // "entities" (0xA8), then nested one-element arrays (0x91) around a nil.
    const std::vector<Case> cases = {
        {"empty", "", 4, unreadable},
        {"trailing byte", good + '\xC0', 4, unreadable},
        {"truncated", good.substr(0, good.size() - 1), 4, unreadable},
        {"not MessagePack", "\xC1", 4, unreadable},
        {"an array", msgpack(json::array({1})), 1, unsupported},
        {"entities not a list", msgpack({{"entities", 3}}), 1, unsupported},
        {"entity not an object", msgpack(cookedScene(json::array({"e"}))), 1, unsupported},
        {"uuid not a string", msgpack(cookedScene(json::array({{{"uuid", 5}}}))), 1, unsupported},
        {"name not a string", msgpack(cookedScene(json::array({{{"uuid", "e"}, {"name", json::array()}}}))), 1,
            unsupported},
        {"version not an integer", msgpack({{"version", 1.5}}), 1, unsupported},
        {"cookedPath not a string", msgpack({{"m", {{"textures", {{"orm", {{"cookedPath", 1}}}}}}}}), 1, unsupported},
        {"path not a string", msgpack({{"textures", {{"albedo", {{"path", false}}}}}}), 1, unsupported},
        {"string not UTF-8", badString, 1, unsupported},
        {"key not UTF-8", badKey, 1, unsupported},
        {"nested too deep", deep, 1, unsupported},
    };
    writeFile(dir / "Main.sscene", json({{"entities", json::array()}}).dump());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir / "In.scscene", c.bytes);
        ProcessResult r = patcher({"--patch", "Main.sscene", "In.scscene", "-", "Out.scscene", "", ""}, dir);
        EXPECT_EQ(r.exitCode, c.code);
        EXPECT_EQ(r.errors, c.message);
        EXPECT_FALSE(fs::exists(dir / "Out.scscene"));
        r = patcher({"--validate", "In.scscene"}, dir);
        EXPECT_EQ(r.exitCode, c.code == 1 ? 1 : 8);
        // One newline means one message, so a second report or a trace after the first would fail.
        EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
        // For --inspect-entity the last argument is a uuid, not a file, so there the check shows
        // merely that nothing was created under that name.
        for (const char* mode : {"--inspect-entity", "--export-json"}) {
            r = patcher({mode, "In.scscene", "Out.json"}, dir);
            EXPECT_NE(r.exitCode, 0) << mode;
            EXPECT_FALSE(fs::exists(dir / "Out.json")) << mode;
        }
    }

    // Values of every fixed width, extensions among them, are stepped over whole: a wrong width reads the next
    // value from the middle of this one.
    json widths = json::array({200, 60000, 70000, 5000000000ull, -100, -40000, -3000000000ll, 1.5, "s"});
    // With a subtype, binary data is written as a MessagePack extension. Sizes 1, 2, 4, 8 and 16
    // have fixed forms, while 3 needs an explicit length. The filler 0xC1 is not a valid type
    // byte, so a step of the wrong width that lands inside the data hits an invalid value.
    for (const size_t size : {1, 2, 4, 8, 16, 3})
        widths.push_back(json::binary(std::vector<uint8_t>(size, 0xC1), 7));
    // Lists, maps and strings past their short forms, with 16- and 32-bit lengths.
    widths.push_back(json::array());
    // The short array form ends at 15 elements, so 20 need a 16-bit length; 70000 below exceeds
    // 65535 and needs a 32-bit one.
    widths.back().get_ref<json::array_t&>().assign(20, 1);
    widths.push_back(json::array());
    widths.back().get_ref<json::array_t&>().assign(70000, 2);
    json map = json::object();
    // Twenty entries are likewise past the 15 of the short map form.
    for (int i = 0; i < 20; ++i)
        map["k" + std::to_string(i)] = i;
    widths.push_back(map);
    // Short strings end at 31 bytes, so 40 take an 8-bit length and the 300 below a 16-bit one.
    widths.push_back(std::string(40, 'a'));
    widths.push_back(std::string(300, 'b'));
    writeFile(dir / "In.scscene", msgpack(cookedScene(json::array({{{"uuid", "e"}, {"extra", widths}}}))));
    const ProcessResult wide = patcher({"--validate", "In.scscene"}, dir);
    EXPECT_EQ(wide.exitCode, 0) << wide.errors;

    // The authored scene is JSON text: invalid text cannot be read, a wrong shape is refused.
    writeFile(dir / "Base.scscene", good);
    // Code 3 covers text that is not exactly one JSON value, comments included. Code 1 covers
    // valid JSON of a wrong shape or, as with the 5000 nested arrays, too deep.
    const std::vector<std::tuple<const char*, std::string, int>> authored = {
        {"invalid JSON", "{\"entities\": [", 3},
        {"trailing text", "{} x", 3},
        {"comment", "{} // c", 3},
        {"not an object", "[]", 1},
        {"editorOnly not a boolean", R"({"entities": [{"uuid": "e", "editorOnly": 1}]})", 1},
        {"version not an integer", R"({"version": "1"})", 1},
        {"nested too deep", "{\"a\":" + std::string(5000, '[') + std::string(5000, ']') + "}", 1},
    };
    for (const auto& [what, text, code] : authored) {
        SCOPED_TRACE(what);
        writeFile(dir / "Main.sscene", text);
        const ProcessResult r = patcher({"--patch", "Main.sscene", "Base.scscene", "-", "Out.scscene", "", ""}, dir);
        EXPECT_EQ(r.exitCode, code);
        EXPECT_EQ(r.errors, code == 3 ? "Unable to read authored scene: \"Main.sscene\"\n"
                                      : "Unsupported authored scene document: \"Main.sscene\"\n");
        // A refused authored scene must not leave an output either.
        EXPECT_FALSE(fs::exists(dir / "Out.scscene"));
    }
}

} // namespace
