/*
 * Checks the manifest that keeps a scene's baked lighting: where it and its artefacts are placed,
 * how it is built from the scene state, how it is saved and loaded, and how its records are
 * applied to live renderers. The fixture supplies a temporary project and a scene state that each
 * test adjusts before calling the functions. Two rules run through the tests: paths leading
 * outside the project are not used, and a number that a field cannot hold leaves the field's
 * default. Text that is not a JSON object makes loading return false, while a value of the wrong
 * type can raise an exception.
 */
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

using namespace Solvarin;
using nlohmann::json;

namespace {

// Builds a record marked as static geometry. An index of -1 means that it uses no atlas, and each
// entry in sections adds one section with that atlas index.
StaticLightingRendererRecord renderer(
    const std::string& uuid, int32_t index, std::vector<int32_t> sections = {})
{
    StaticLightingRendererRecord r;
    r.entityUUID = uuid;
    r.entityName = "R" + uuid;
    r.staticGeometry = true;
    r.lightmapIndex = index;
    for (int32_t s : sections) {
        StaticLightingSection section;
        section.lightmapIndex = s;
        r.sections.push_back(section);
    }
    return r;
}

// Gtest makes a new fixture for each test, so changes to the scene state or the project folder do
// not reach the next one.
struct ManifestTest : ::testing::Test {
    TempFolder project;
    StaticLightingSceneState scene;
    std::string root() const { return project.path().string(); }
    void SetUp() override
    {
        scene.projectRoot = root();
        scene.sceneName = "Castle Keep";
        scene.settings.enabled = true;
        scene.settings.bakeDirectLighting = true;
        // The atlas size becomes the width of each atlas record. With directional maps off and the
        // shadowmask on, a manifest expects a shadowmask path but no directional one.
        scene.settings.atlasSize = 1024;
        scene.settings.directionalLightmaps = false;
        scene.settings.shadowmask = true;
        // Empty selects the default folder, Library/BakedLighting.
        scene.settings.outputDirectory = "";
        scene.settings.lastBakeHash = "bake-v1";
    }
};

TEST_F(ManifestTest, PathsAndArtefactNames)
{
    // Only the stem of the scene path counts: the Levels folder is dropped and the capital letter
    // stays, whereas a stem made from the scene name is put in lower case.
    EXPECT_EQ(ResolveStaticLightingManifestPath(scene, project / "Levels/Castle.sscene"),
        project / "Library/BakedLighting/Castle.lightmaps.json");
    // No scene path: the stem comes from the scene name.
    EXPECT_EQ(ResolveStaticLightingManifestPath(scene, ""),
        project / "Library/BakedLighting/castle_keep.lightmaps.json");
    // The index is padded to three digits, so 12 becomes 012, but a longer one such as 1234 is not
    // cut.
    EXPECT_EQ(BuildStaticLightingArtifactPath(scene, "Castle.sscene", 12, "_light.exr"),
        project / "Library/BakedLighting/Castle_atlas_012_light.exr");
    EXPECT_EQ(BuildStaticLightingArtifactPath(scene, "Castle.sscene", 1234, "_dir.png"),
        project / "Library/BakedLighting/Castle_atlas_1234_dir.png");
    // A negative index or a null suffix gives an empty path, so callers have to test for empty
    // before they write.
    EXPECT_EQ(BuildStaticLightingArtifactPath(scene, "Castle.sscene", -1, "_light.exr"), "");
    EXPECT_EQ(BuildStaticLightingArtifactPath(scene, "Castle.sscene", 0, nullptr), "");

    scene.settings.outputDirectory = "Baked/Out";
    EXPECT_EQ(ResolveStaticLightingManifestPath(scene, "Castle.sscene"),
        project / "Baked/Out/Castle.lightmaps.json");
    // A manifest path in the settings wins over the output folder, which is still set to Baked/Out
    // at this point.
    scene.settings.bakeManifestPath = "Library/Custom/m.json";
    EXPECT_EQ(ResolveStaticLightingManifestPath(scene, "Castle.sscene"), project / "Library/Custom/m.json");
}

// "Library/../../x" starts inside the project: the first ".." returns to the root and the second
// leaves it. The path therefore has to be resolved before it is judged; looking at its start is
// not enough.
TEST_F(ManifestTest, DocumentPathsOutsideTheProjectFallBackToTheDefault)
{
    for (const char* outside : {"../elsewhere", "/tmp/evil", "Library/../../x"}) {
        SCOPED_TRACE(outside);
        scene.settings.outputDirectory = outside;
        scene.settings.bakeManifestPath = std::string(outside) + "/m.json";
        EXPECT_EQ(ResolveStaticLightingManifestPath(scene, "Castle.sscene"),
            project / "Library/BakedLighting/Castle.lightmaps.json");
        EXPECT_EQ(BuildStaticLightingArtifactPath(scene, "Castle.sscene", 1, "_light.exr"),
            project / "Library/BakedLighting/Castle_atlas_001_light.exr");
        // Loading has no such fallback: a refused manifest path gives an empty one, so no other
        // manifest is loaded in its place.
        EXPECT_EQ(StaticLightingManifestLoadPath(scene.settings, root()), "");
    }
}

TEST_F(ManifestTest, DefaultFolderLinkedOutsideTheProjectIsNeverWritten)
{
    // `Library` is a link to a folder elsewhere, as a downloaded project may hold.
    TempFolder outside;
    writeFile(outside / "BakedLighting/planted.txt", "planted");
    std::filesystem::create_directory_symlink(outside.path(), project.path() / "Library");
    // The linked folder's state is taken before any save, so the comparison at the end covers all
    // three settings together.
    const std::string before = folderSnapshot(outside.path());
    scene.renderers = {renderer("00000000000000ab", 0)};
    // All three settings end at the same linked folder: the first by default, the second by name,
    // and the third because it is refused and replaced by the default.
    for (const char* configured : {"", "Library/BakedLighting", "../elsewhere"}) {
        SCOPED_TRACE(configured);
        scene.settings.outputDirectory = configured;
        LogCapture log;
        EXPECT_FALSE(SaveStaticLightingManifest(scene, project / "Levels/Main.sscene"));
        const std::string lines = log.errors();
        EXPECT_NE(lines.find("[StaticLighting] folder " + (project / "Library/BakedLighting")
                      + " leads outside the project; nothing is written there\n"),
            std::string::npos)
            << lines;
        // The default folder's refusal is one line (a refused setting adds its own first).
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), std::string(configured).rfind("..", 0) == 0 ? 2 : 1)
            << lines;
        // Artefact paths are refused as well, so a bake gets no file name below the link.
        EXPECT_EQ(BuildStaticLightingArtifactPath(scene, "Main.sscene", 0, "_light.exr"), "");
    }
    EXPECT_EQ(folderSnapshot(outside.path()), before);
    EXPECT_FALSE(std::filesystem::exists(outside / "BakedLighting/Main.lightmaps.json"));
}

TEST_F(ManifestTest, PersistOnlyWithStaticLighting)
{
    StaticLightingSceneState plain;
    plain.projectRoot = root();
    plain.renderers.push_back(StaticLightingRendererRecord {});
    EXPECT_FALSE(ShouldPersistStaticLightingManifest(plain));
    for (int i = 0; i < 3; ++i) {
        // The settings are reset in each pass, so exactly one field is set and each is shown to be
        // enough by itself.
        plain.settings = {};
        if (i == 0)
            plain.settings.enabled = true;
        if (i == 1)
            plain.settings.bakeManifestPath = "m.json";
        if (i == 2)
            plain.settings.lastBakeHash = "x";
        EXPECT_TRUE(ShouldPersistStaticLightingManifest(plain)) << i;
    }
    plain.settings = {};
    // With default settings again, a static renderer is reason enough to save, even though its
    // index of -1 names no atlas. The default record added earlier was not.
    plain.renderers.push_back(renderer("1", -1));
    EXPECT_TRUE(ShouldPersistStaticLightingManifest(plain));
}

// A renderer with sections is counted through them and not through its own index, so atlas 7 never
// appears. The sections {0, 0, 1} count twice for atlas 0 and once for atlas 1, and renderers 1
// and 2 give atlas 3 its count of 2.
TEST_F(ManifestTest, AtlasesCountRenderersAndSections)
{
    scene.renderers = {renderer("1", 3), renderer("2", 3), renderer("3", -1), renderer("4", 7, {0, 0, 1})};
    // Only the second renderer of atlas 3 names a lightmap, so the atlas must take the path from a
    // later renderer when the first has none.
    scene.renderers[1].lightmap = project / "Library/BakedLighting/a.exr";
    const StaticLightingManifest m = BuildStaticLightingManifest(scene, project / "Castle.sscene");
    EXPECT_EQ(m.renderers.size(), 4u);
    EXPECT_EQ(m.bakeHash, "bake-v1");
    // The scene path and the settings' paths are held relative to the project, while the atlas
    // paths checked below stay absolute until they are serialized.
    EXPECT_EQ(m.scenePath, "Castle.sscene");
    EXPECT_EQ(m.settings.bakeManifestPath, "Library/BakedLighting/Castle.lightmaps.json");
    EXPECT_EQ(m.settings.outputDirectory, "Library/BakedLighting");
    // The map makes this check independent of the order of atlases. The next check then fixes that
    // atlas 3, used by the first renderer, comes first although 0 and 1 are lower.
    std::map<int32_t, int32_t> counts;
    for (const auto& a : m.atlases)
        counts[a.index] = a.rendererCount;
    EXPECT_EQ(counts, (std::map<int32_t, int32_t> {{3, 2}, {0, 2}, {1, 1}}));
    ASSERT_EQ(m.atlases[0].index, 3);
    EXPECT_EQ(m.atlases[0].width, 1024);
    EXPECT_EQ(m.atlases[0].lightmap, project / "Library/BakedLighting/a.exr");
    EXPECT_EQ(m.atlases[0].expectedLightmap, project / "Library/BakedLighting/Castle_atlas_003_light.exr");
    EXPECT_EQ(
        m.atlases[0].expectedShadowmask, project / "Library/BakedLighting/Castle_atlas_003_shadowmask.png");
    EXPECT_EQ(m.atlases[0].expectedDirectionalLightmap, "");

    const json file = SerializeStaticLightingManifestJson(m, root());
    // An empty path is left out of the JSON, and so is an empty section list.
    EXPECT_FALSE(file["atlases"][0].contains("expectedDirectionalLightmap"));
    EXPECT_EQ(file["atlases"][0]["expectedShadowmask"]["path"],
        "Library/BakedLighting/Castle_atlas_003_shadowmask.png");
    EXPECT_EQ(file["renderers"][3]["sections"].size(), 3u);
    EXPECT_FALSE(file["renderers"][0].contains("sections"));
}

TEST_F(ManifestTest, SaveAndLoadRoundTrip)
{
    // The renderer and its section both name atlas 2, which must still give a single atlas record.
    scene.renderers = {renderer("00000000000000ab", 2, {2})};
    scene.renderers[0].lightmapScale = 2.5f;
    scene.renderers[0].sections[0].lightmap = project / "Library/BakedLighting/s.exr";
    ASSERT_TRUE(SaveStaticLightingManifest(scene, project / "Levels/Castle.sscene"));
    const std::string path = project / "Library/BakedLighting/Castle.lightmaps.json";
    ASSERT_TRUE(std::filesystem::exists(path));
    // The saved text ends with the JSON itself, without a line break after it.
    EXPECT_NE(readFile(path).back(), '\n');

    StaticLightingManifest loaded;
    ASSERT_TRUE(LoadStaticLightingManifest(path, loaded, root()));
    // Loading joins the relative paths to the project root again, so the loaded manifest holds
    // absolute ones.
    EXPECT_EQ(loaded.scenePath, project / "Levels/Castle.sscene");
    EXPECT_EQ(loaded.bakeHash, "bake-v1");
    ASSERT_EQ(loaded.renderers.size(), 1u);
    EXPECT_FLOAT_EQ(loaded.renderers[0].lightmapScale, 2.5f);
    ASSERT_EQ(loaded.renderers[0].sections.size(), 1u);
    EXPECT_EQ(loaded.renderers[0].sections[0].lightmap, project / "Library/BakedLighting/s.exr");
    ASSERT_EQ(loaded.atlases.size(), 1u);
    EXPECT_EQ(
        loaded.atlases[0].expectedLightmap, project / "Library/BakedLighting/Castle_atlas_002_light.exr");

    // A folder where the manifest should go: the write fails and says so.
    scene.settings.bakeManifestPath = "Library/Blocked";
    std::filesystem::create_directories(project / "Library/Blocked/x");
    EXPECT_FALSE(SaveStaticLightingManifest(scene, project / "Levels/Castle.sscene"));
}

// Saving keeps the outside path and succeeds; the refusal happens on loading, where it is logged
// and the field is emptied. The load as a whole still succeeds, and the path inside the project
// comes through.
TEST_F(ManifestTest, ProbePathsAManifestNamesOutsideTheProjectAreNotHandedOn)
{
    scene.renderers = {renderer("000000000000001f", 0)};
    scene.settings.probeDataPath = "../Outside/Evil_probes.bin";
    scene.settings.reflectionProbeDataPath = project / "Library/BakedLighting/r.json";
    ASSERT_TRUE(SaveStaticLightingManifest(scene, project / "Levels/Castle.sscene"));
    StaticLightingManifest loaded;
    LogCapture log;
    ASSERT_TRUE(LoadStaticLightingManifest(
        project / "Library/BakedLighting/Castle.lightmaps.json", loaded, root()));
    EXPECT_NE(log.errors().find("staticLighting probeDataPath: refusing a path outside the project"),
        std::string::npos)
        << log.errors();
    StaticLightingData data;
    // The first callback offers data for whatever UUID is asked, and the second drops the result,
    // so only the returned summary is checked here.
    const StaticLightingHydration h = ApplyStaticLightingManifest(
        loaded, {}, [&](UUID) { return std::optional(data); }, [](UUID, const StaticLightingData&) {});
    EXPECT_EQ(h.hydrated, 1u);
    EXPECT_EQ(h.probeDataPath, "");
    EXPECT_EQ(h.reflectionProbeDataPath, project / "Library/BakedLighting/r.json");
}

TEST_F(ManifestTest, LoadReadsDefaultsClampsAndRejects)
{
    const std::string path = project / "m.json";
    StaticLightingManifest m;
    // The scale is held between 0 and 16, so 40 becomes 16 and -1 becomes 0, and the texel density
    // has a lower limit of 0. An atlas entry that is not an object still yields a record, filled
    // with defaults.
    writeFile(path, R"({"atlases": [5], "renderers": [{"lightmapScale": 40}, {"lightmapScale": -1,
        "generatedLightmapTexelsPerUnit": -3}]})");
    ASSERT_TRUE(LoadStaticLightingManifest(path, m, root()));
    ASSERT_EQ(m.atlases.size(), 1u);
    EXPECT_EQ(m.atlases[0].index, -1);
    EXPECT_EQ(m.atlases[0].width, 0);
    EXPECT_FLOAT_EQ(m.renderers[0].lightmapScale, 16.0f);
    EXPECT_FLOAT_EQ(m.renderers[1].lightmapScale, 0.0f);
    EXPECT_FLOAT_EQ(m.renderers[1].generatedLightmapTexelsPerUnit, 0.0f);
    EXPECT_EQ(m.renderers[0].lightmapIndex, -1);

    for (const char* text : {"[1, 2]", "{not json", ""}) {
        writeFile(path, text);
        // A failed load must also clear the manifest passed in; otherwise the hash of an earlier
        // bake would remain and could be taken for the new one.
        m.bakeHash = "stale";
        EXPECT_FALSE(LoadStaticLightingManifest(path, m, root())) << text;
        EXPECT_EQ(m.bakeHash, "");
    }
    EXPECT_FALSE(LoadStaticLightingManifest(project / "missing.json", m, root()));
    writeFile(path, R"({"bakeHash": 5})");
    // The root is a valid object here, so the wrong type of one field comes out as an exception
    // and not as a false return.
    EXPECT_THROW(LoadStaticLightingManifest(path, m, root()), nlohmann::json::type_error);
}

TEST_F(ManifestTest, LoadPathFollowsSettingsAndSkipSwitch)
{
    scene.settings.bakeManifestPath = "Library/BakedLighting/Castle.lightmaps.json";
    const std::string expected = project / "Library/BakedLighting/Castle.lightmaps.json";
    {
        ScopedEnv skip("SOLVARIN_SKIP_STATIC_LIGHTING", nullptr);
        // Just the whole value "1" turns loading off. "10" shows that a test of the first
        // character would not do.
        for (const char* value : {"0", "10", "1"}) {
            SetSwitch("SOLVARIN_SKIP_STATIC_LIGHTING", value);
            EXPECT_EQ(StaticLightingManifestLoadPath(scene.settings, root()),
                std::string(value) == "1" ? "" : expected)
                << value;
        }
    }
    SceneStaticLightingSettings noDirect = scene.settings;
    // The manifest path is still set in this copy, so the empty result comes from direct lighting
    // being off.
    noDirect.bakeDirectLighting = false;
    EXPECT_EQ(StaticLightingManifestLoadPath(noDirect, root()), "");
}

// UUIDs are read as hexadecimal, with or without a 0x prefix: "0X1f" is 31, "20" is 32 and "21" is
// 33. One with 18 digits is refused although its value would be 31, as 16 digits already fill 64
// bits. Of the five records, only the first reaches a renderer.
TEST_F(ManifestTest, HydrationMatchesByUUIDAndLogs)
{
    StaticLightingManifest m;
    m.bakeHash = "bake-v2";
    m.settings.bakeDirectLighting = true;
    m.settings.probeDataPath = project / "Library/BakedLighting/p.bin";
    auto add = [&](const std::string& uuid, bool generated) {
        StaticLightingRendererRecord r = renderer(uuid, 4);
        r.generatedLightmapUVs = generated;
        m.renderers.push_back(r);
    };
    add("0X1f", false); // matches entity 31
    add("00000000000000001f", false); // 18 digits: matches nothing
    add("zz", false);
    add("20", true); // generated UVs the renderer lacks: skipped
    add("21", false); // no renderer
    ASSERT_TRUE(IsStaticLightingManifestUsable(m));

    std::map<uint64_t, StaticLightingData> renderers {{31, {}}, {32, {}}};
    // The manifest's reflection path is empty, and the result must be empty too: the value in the
    // current settings is replaced, not kept.
    SceneStaticLightingSettings keepReflection;
    keepReflection.reflectionProbeDataPath = "keep.bin";
    // The capture has to surround the apply call, and the switch has to be on before it, for the
    // startup line to be caught.
    CapturedLog::beginInfo();
    SetSwitch("SOLVARIN_RUNTIME_STARTUP_LOG", "1");
    // The first callback returns a copy of the renderer's data, or nullopt for an unknown UUID.
    // Changes reach the map only when the second callback is called with the finished data.
    const StaticLightingHydration h = ApplyStaticLightingManifest(
        m, keepReflection,
        [&](UUID id) -> std::optional<StaticLightingData> {
            const auto it = renderers.find(id.value());
            return it == renderers.end() ? std::nullopt : std::optional(it->second);
        },
        [&](UUID id, const StaticLightingData& d) { renderers[id.value()] = d; });
    SetSwitch("SOLVARIN_RUNTIME_STARTUP_LOG", nullptr);
    const std::string log = CapturedLog::endInfo();
    EXPECT_EQ(h.hydrated, 1u);
    EXPECT_EQ(renderers[31].lightmapIndex, 4);
    EXPECT_TRUE(renderers[31].staticGeometry);
    EXPECT_EQ(renderers[32].lightmapIndex, -1);
    EXPECT_EQ(h.lastBakeHash, "bake-v2");
    EXPECT_EQ(h.probeDataPath, project / "Library/BakedLighting/p.bin");
    EXPECT_EQ(h.reflectionProbeDataPath, "");
    EXPECT_NE(log.find("[RuntimeStartup] StaticLighting hydrated manifest renderers=1 bakeHash='bake-v2'"),
        std::string::npos);

    // The renderers and settings are unchanged, so the empty hash alone makes the manifest
    // unusable.
    m.bakeHash.clear();
    EXPECT_FALSE(IsStaticLightingManifestUsable(m));
}

// 1e30 does not fit a 32-bit integer and 1e39 does not fit a float, so those fields stay as they
// were. A scale of 1e39 therefore keeps its default and is not limited to 16, as a finite 40 would
// be.
TEST_F(ManifestTest, BadNumbersKeepDefaultsAndFractionsAreCut)
{
    const std::string path = project / "m.json";
    const std::string cases[] = {
        R"({"version": 1e30, "atlases": [{"index": 1.9, "width": -1, "height": 1e30}],
            "renderers": [{"lightmapScale": 1e39, "generatedLightmapTexelsPerUnit": 1e39,
                           "lightmapIndex": 1e30, "lightmapUVChannel": 1.9}]})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        writeFile(path, text);
        StaticLightingManifest m;
        ASSERT_TRUE(LoadStaticLightingManifest(path, m, root()));
        // Comparing with newly made records keeps the test valid if a default changes.
        const StaticLightingManifest defaults;
        EXPECT_EQ(m.version, defaults.version);
        ASSERT_EQ(m.atlases.size(), 1u);
        EXPECT_EQ(m.atlases[0].index, 1) << "a fraction is cut";
        EXPECT_EQ(m.atlases[0].height, StaticLightingAtlasRecord().height);
        ASSERT_EQ(m.renderers.size(), 1u);
        const StaticLightingRendererRecord r;
        EXPECT_EQ(m.renderers[0].lightmapScale, r.lightmapScale);
        EXPECT_EQ(m.renderers[0].generatedLightmapTexelsPerUnit, r.generatedLightmapTexelsPerUnit);
        EXPECT_EQ(m.renderers[0].lightmapIndex, r.lightmapIndex);
        EXPECT_EQ(m.renderers[0].lightmapUVChannel, 1) << "a fraction is cut";
    }
}

TEST_F(ManifestTest, NumbersAFieldCannotHoldKeepTheFieldAndWhatLoadsSavesAndReloads)
{
    // Describes one field under test. The reader returns a double so that float and integer fields
    // can share one table, and its lambdas must not capture, since they are stored as plain
    // function pointers.
    struct Field {
        const char* key;
        bool integer;
        double initial;
        double (*read)(const StaticLightingManifest&);
    };
    const Field fields[] = {
        {"generatedLightmapTexelsPerUnit", false,
            StaticLightingRendererRecord().generatedLightmapTexelsPerUnit,
            [](const StaticLightingManifest& m) {
                return double(m.renderers.at(0).generatedLightmapTexelsPerUnit);
            }},
        {"lightmapIndex", true, double(StaticLightingRendererRecord().lightmapIndex),
            [](const StaticLightingManifest& m) { return double(m.renderers.at(0).lightmapIndex); }},
    };
    // Marks a value the field must refuse. It is swapped for the field's initial value at the
    // comparison, and no number in the table equals it.
    constexpr double kept = std::numeric_limits<double>::lowest();
    struct Value {
        const char* text;
        std::optional<double> asFloat, asInteger; // nullopt: the reader raises the type error
    };
    // A float field stores 1.9 as the nearest float, hence double(1.9f), while an integer field
    // cuts it to 1. 1e30 fits a float but not an integer, and 1e39 fits neither.
    const Value values[] = {
        {"3", 3.0, 3.0},
        {"1.9", double(1.9f), 1.0},
        {"1e30", double(1e30f), kept},
        {"1e39", kept, kept},
        {"-1e39", kept, kept},
        {"true", 1.0, 1.0},
        {"\"3\"", std::nullopt, std::nullopt},
    };
    const std::string path = project / "m.json";
    for (const Field& f : fields) {
        for (const Value& v : values) {
            SCOPED_TRACE(std::string(f.key) + " = " + v.text);
            // Gives a manifest with one renderer and one field, such as {"renderers":
            // [{"lightmapIndex": 1.9}]}.
            writeFile(path, std::string(R"({"renderers": [{")") + f.key + "\": " + v.text + "}]}");
            const std::optional<double> expected = f.integer ? v.asInteger : v.asFloat;
            StaticLightingManifest m;
            if (!expected) {
                EXPECT_THROW(LoadStaticLightingManifest(path, m, root()), nlohmann::json::type_error);
                continue;
            }
            ASSERT_TRUE(LoadStaticLightingManifest(path, m, root()));
            const double read = f.read(m);
            EXPECT_EQ(read, *expected == kept ? f.initial : *expected);
            const std::string saved = SerializeStaticLightingManifestJson(m, root()).dump(2);
            // The JSON library writes infinity and NaN as null, so a null here would mean that
            // such a number had got into a field.
            EXPECT_EQ(saved.find("null"), std::string::npos);
            writeFile(path, saved);
            StaticLightingManifest again;
            ASSERT_TRUE(LoadStaticLightingManifest(path, again, root()));
            // The comparison is exact: a float such as 1e30f has to survive being written as text
            // and read again without any change.
            EXPECT_EQ(f.read(again), read);
        }
    }
}

} // namespace
