/*
 * Exercises the scene settings record in both directions: which JSON is written, which values are
 * clamped, defaulted or rejected on reading, and which file paths are refused. A test fills a
 * SceneSettings or builds a small JSON record, passes it through the serializer and compares
 * fields or a second serialization. The fixture opens a new project in a temporary folder for each
 * test, and relative paths in the records resolve against that root. Later tests bring in the disk
 * and the live engine: the lighting manifest, probe files, the renderer's environment and files
 * planted outside the project. The project manager and the engine are process-wide singletons, so
 * a test that opens one has to close it again.
 */
#include "Support/CookedSkyFile.h"
#include "Support/TempFolder.h"

#include "Assets/Images/PngWriter.h"
#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/Records/SceneSettingsRecords.h"
#include "Serialization/StaticLighting/SceneStaticLighting.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "Support/CapturedLog.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>

namespace fs = std::filesystem;
using namespace Solvarin;
using namespace Solvarin::SceneSerialization;

namespace {

// A project is open so project-relative paths have a root.
class SceneSettingsRecords : public ::testing::Test {
protected:
    // The capture ends before the assertion, so a failed project creation does not leave it open
    // for the next test. A fatal failure in SetUp makes gtest skip the test body but still run
    // TearDown.
    void SetUp() override
    {
        CapturedLog::beginInfo();
        project = ProjectManager::getInstance().createProject(dir / "Game", "Game");
        CapturedLog::endInfo();
        ASSERT_TRUE(project);
        // Normalized once here, so tests can compare the reader's paths literally with root +
        // "/Assets/Sky.hdr" and the like.
        root = NormalizePathString(dir / "Game");
    }
    // Runs after a failed ASSERT in the body too, so the next test does not inherit this project
    // as the open one.
    void TearDown() override { ProjectManager::getInstance().closeProject(); }

    // The settings read from a document whose "sceneSettings" is `record`.
    static SceneSettings read(const json& record, const std::string& scenePath = {})
    {
        // The record is the whole settings object, so the output of SerializeSceneSettings can be
        // passed straight back in. The scene path matters to the probe file lookup, which derives
        // a file name from it; the tests that do not look for probes leave it empty.
        return ReadSceneSettings(json {{"sceneSettings", record}}, scenePath);
    }
    // The inner pair starts with a string, which makes the JSON library build an object and not an
    // array. Sections that are not named stay absent and therefore read as defaults.
    static json section(const char* name, json body) { return json {{name, std::move(body)}}; }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ModuleHost::ExecutionScope scope;
    TempFolder dir;
    // Declared after dir, so this reference is released before the temporary folder object is
    // destroyed.
    std::shared_ptr<Project> project;
    std::string root;
};

// Values such as renderScale 7, bloomIntensity 50 and probeCountX -3 come back unchanged because
// the reader does not clamp those fields. A new clamp on one of them would break this test.
TEST_F(SceneSettingsRecords, EverySectionSurvivesAWriteAndRead)
{
    Scene scene("Settings");
    SceneSettings s;
    s.environment.exposureEV = 0.3f;
    s.environment.skyMode = 7;
    s.environment.tint = {0.1f, 0.2f, 0.3f};
    s.environment.dayNightCycle = false;
    s.fog.enabled = true;
    s.fog.volumetricQuality = 3;
    s.fog.color = {0.5f, 0.25f, 0.125f};
    s.ambientDust.particleCount = 100;
    s.ambientDust.seed = -4;
    s.ambientDust.farFade = 30.0f;
    s.postProcess.bloomIntensity = 50.0f;
    s.postProcess.toneMapping = false;
    s.postProcess.ssrQuality = 1;
    s.quality.overrideProject = true;
    s.quality.renderScale = 7.0f;
    s.quality.upscaler = 2;
    s.staticLighting.atlasSize = 5000;
    s.staticLighting.probeCountX = -3;
    s.staticLighting.probeBoundsMin = {-9.5f, 1.0f, -2.0f};
    s.staticLighting.lastBakeHash = "cycles-v3";
    scene.setSettings(s);

    const json written = SerializeSceneSettings(&scene, "", BuildSceneOptions {});
    for (const char* key : {"environment", "fog", "ambientDust", "postProcess", "quality", "staticLighting"})
        EXPECT_TRUE(written[key].is_object()) << key;
    // These are exact key counts, so adding or dropping a key in a section means changing its
    // number here. The 37 for postProcess does not include colorGradingLUT, which is left out
    // while no table is set.
    EXPECT_EQ(written["environment"].size(), 24u);
    EXPECT_EQ(written["fog"].size(), 14u);
    EXPECT_EQ(written["ambientDust"].size(), 15u);
    EXPECT_EQ(written["postProcess"].size(), 37u);
    EXPECT_EQ(written["quality"].size(), 10u);
    EXPECT_EQ(written["staticLighting"].size(), 40u);
    EXPECT_EQ(written["environment"]["skybox"], "Builtin Sky");
    // 0.3f is not exactly 0.3; widened to double it prints as 0.30000001192092896. Finding those
    // digits shows the float was not shortened on the way out, so narrowing it again gives the
    // same bits.
    EXPECT_NE(written.dump().find("0.30000001192092896"), std::string::npos);

    // Through the document: every value comes back bit-identical.
    const std::string text = SceneSerializer::SerializeScene(&scene);
    Scene loaded("Loaded");
    ASSERT_TRUE(SceneSerializer::DeserializeScene(&loaded, text));
    const SceneSettings& r = loaded.getSettings();
    EXPECT_EQ(r.environment.exposureEV, 0.3f);
    EXPECT_EQ(r.environment.skyMode, 7);
    EXPECT_EQ(r.fog.volumetricQuality, 3);
    EXPECT_EQ(r.ambientDust.seed, -4);
    EXPECT_EQ(r.postProcess.bloomIntensity, 50.0f);
    EXPECT_FALSE(r.postProcess.toneMapping);
    EXPECT_EQ(r.quality.renderScale, 7.0f);
    EXPECT_EQ(r.staticLighting.atlasSize, 5000);
    EXPECT_EQ(r.staticLighting.probeCountX, -3);
    EXPECT_EQ(r.staticLighting.lastBakeHash, "cycles-v3");
    // Comparing the complete records covers the fields not checked one by one above. Those single
    // checks remain useful because they name the field that differs.
    EXPECT_EQ(SerializeSceneSettings(&loaded, "", BuildSceneOptions {}), written);
}

// A missing record, a record that is not an object, and a section of the wrong kind, such as fog
// given as a string, all read as defaults without an error. A wrong type inside a well-formed
// section is different: WrongTypeFailsTheLoadAndKeepsTheScene expects that to throw.
TEST_F(SceneSettingsRecords, MissingRecordOrSectionsGiveTheDefaults)
{
    // The expected record comes from an untouched Scene, so the comparison follows a changed
    // default by itself. Only the values spelled out below need editing by hand.
    const json defaults = [] {
        Scene fresh("Fresh");
        return SerializeSceneSettings(&fresh, "", BuildSceneOptions {});
    }();
    EXPECT_EQ(defaults["staticLighting"]["outputDirectory"], "Library/BakedLighting");
    EXPECT_EQ(defaults["postProcess"]["contactShadows"], true);
    EXPECT_FALSE(defaults["postProcess"].contains("colorGradingLUT"));

    for (const json& document : {json::object(), json {{"sceneSettings", 5}},
             json {{"sceneSettings",
                 {{"fog", "thick"}, {"postProcess", json::array()}, {"staticLighting", {}}}}}}) {
        SCOPED_TRACE(document.dump());
        Scene scene("S");
        // The scene starts with these switches on, so a load that merely merged the keys it found
        // would leave them on and fail the comparison. Loading replaces the settings as a whole.
        SceneSettings changed;
        changed.fog.enabled = true;
        changed.postProcess.fxaa = true;
        changed.staticLighting.enabled = true;
        scene.setSettings(changed);
        ASSERT_TRUE(SceneSerializer::DeserializeScene(&scene, document.dump()));
        EXPECT_EQ(SerializeSceneSettings(&scene, "", BuildSceneOptions {}), defaults);
    }
}

// Paired limits depend on each other. A minSize of 0.0001 is raised to 0.001 and a maxSize of
// 0.0005 is lifted to 0.001 with it; a nearFade of 5 with a farFade of 2 moves farFade to 5.1,
// just beyond the near one. Numbers that do not fit the field's type are not clamped but dropped:
// -5000000000 is too small for a 32-bit integer and leaves shadowResolution at 1024, and 1e39
// exceeds the largest float and leaves renderScale at 1.
TEST_F(SceneSettingsRecords, ReaderConvertsAndClamps)
{
    struct Case {
        json record;
        // Returns double so that integer and float fields share one table. The last row adds two
        // fields, 5000 + -3 = 4997, to show in one go that neither is clamped.
        std::function<double(const SceneSettings&)> field;
        // Float limits carry the f suffix on purpose: 0.001f widened to double differs from 0.001
        // by far more than the four units in the last place that EXPECT_DOUBLE_EQ tolerates.
        double expected;
    } cases[] = {
        {section("ambientDust", {{"particleCount", 10000}}),
            [](auto& s) { return s.ambientDust.particleCount; }, 4096},
        {section("ambientDust", {{"particleCount", -5}}), [](auto& s) { return s.ambientDust.particleCount; },
            0},
        {section("ambientDust", {{"minSize", 0.0001}, {"maxSize", 0.0005}}),
            [](auto& s) { return s.ambientDust.maxSize; }, 0.001f},
        {section("ambientDust", {{"minSize", 0.0001}}), [](auto& s) { return s.ambientDust.minSize; },
            0.001f},
        {section("ambientDust", {{"nearFade", 5}, {"farFade", 2}}),
            [](auto& s) { return s.ambientDust.farFade; }, 5.1f},
        {section("ambientDust", {{"nearFade", 0}}), [](auto& s) { return s.ambientDust.nearFade; }, 0.01f},
        {section("ambientDust", {{"opacity", 3}}), [](auto& s) { return s.ambientDust.opacity; }, 1},
        {section("ambientDust", {{"lightResponse", 9}}), [](auto& s) { return s.ambientDust.lightResponse; },
            8},
        {section("postProcess", {{"perObjectShadowMaxCasters", 0}}),
            [](auto& s) { return s.postProcess.perObjectShadowMaxCasters; }, 1},
        {section("postProcess", {{"perObjectShadowMaxCasters", 20}}),
            [](auto& s) { return s.postProcess.perObjectShadowMaxCasters; }, 8},
        {section("postProcess", {{"ssrQuality", -1}}), [](auto& s) { return s.postProcess.ssrQuality; }, 0},
        {section("postProcess", {{"ssrQuality", 9}}), [](auto& s) { return s.postProcess.ssrQuality; }, 3},
        {section("postProcess", {{"contactShadowDistance", 0.01}}),
            [](auto& s) { return s.postProcess.contactShadowDistance; }, 0.1f},
        {section("postProcess", {{"contactShadowThickness", 1}}),
            [](auto& s) { return s.postProcess.contactShadowThickness; }, 0.3f},
        {section("postProcess", {{"contactShadowStrength", -1}}),
            [](auto& s) { return s.postProcess.contactShadowStrength; }, 0},
        {section("postProcess", {{"perObjectShadowDistance", 100}}),
            [](auto& s) { return s.postProcess.perObjectShadowDistance; }, 60},
        {section("postProcess", {{"chromaticAberrationIntensity", 2}}),
            [](auto& s) { return s.postProcess.chromaticAberrationIntensity; }, 1},
        {section("postProcess", {{"bloomIntensity", 50}}),
            [](auto& s) { return s.postProcess.bloomIntensity; }, 50},
        {section("quality", {{"renderScale", 7}}), [](auto& s) { return s.quality.renderScale; }, 7},
        {section("environment", {{"exposureEV", true}}), [](auto& s) { return s.environment.exposureEV; }, 1},
        // Fractions are cut toward zero; huge numbers and booleans keep the default (1) rather than
        // saturating.
        {section("fog", {{"volumetricQuality", 2.9}}), [](auto& s) { return s.fog.volumetricQuality; }, 2},
        {section("fog", {{"volumetricQuality", -2.9}}), [](auto& s) { return s.fog.volumetricQuality; }, -2},
        {section("fog", {{"volumetricQuality", 1e20}}), [](auto& s) { return s.fog.volumetricQuality; }, 1},
        {section("fog", {{"volumetricQuality", true}}), [](auto& s) { return s.fog.volumetricQuality; }, 1},
        {section("fog", {{"volumetricQuality", 2}}), [](auto& s) { return s.fog.volumetricQuality; }, 2},
        {section("quality", {{"shadowResolution", -5000000000LL}}),
            [](auto& s) { return s.quality.shadowResolution; }, 1024},
        {section("quality", {{"renderScale", 1e39}}), [](auto& s) { return s.quality.renderScale; }, 1},
        {section("staticLighting", {{"atlasSize", 5000}, {"probeCountX", -3}}),
            [](auto& s) { return s.staticLighting.atlasSize + s.staticLighting.probeCountX; }, 4997},
    };
    for (const Case& c : cases) {
        // The field is reached through an unnamed lambda, so the record's text is what identifies
        // the failing row.
        SCOPED_TRACE(c.record.dump());
        EXPECT_DOUBLE_EQ(c.field(read(c.record)), c.expected);
    }
}

// The settings must be read completely before the scene is touched, otherwise a bad value found
// late would leave it half replaced. Conversion is not symmetric: the number 1 in the boolean
// skyboxVisible throws here, while true in the float exposureEV is accepted as 1 in
// ReaderConvertsAndClamps.
TEST_F(SceneSettingsRecords, WrongTypeFailsTheLoadAndKeepsTheScene)
{
    Scene scene("Keep");
    SceneSettings before;
    before.environment.exposureEV = 2.5f;
    before.staticLighting.lastBakeHash = "kept";
    scene.setSettings(before);
    // A marker for the entities: a load that cleared the scene before reading the settings would
    // lose it.
    scene.createEntity("Survivor");

    for (const json& record :
        {section("environment", {{"exposureEV", "bright"}}), section("environment", {{"skyboxVisible", 1}}),
            section("fog", {{"color", {1, "x", 2}}}), section("ambientDust", {{"seed", "many"}}),
            section("postProcess", {{"fxaa", "yes"}}), section("quality", {{"msaaSamples", json::array()}}),
            section("staticLighting", {{"lastBakeHash", 5}}),
            section("staticLighting", {{"outputDirectory", false}})}) {
        SCOPED_TRACE(record.dump());
        // The reader lets the library's error out to its caller, which tells it.
        try {
            SceneSerializer::DeserializeScene(&scene, json {{"sceneSettings", record}}.dump());
            // Without this line a load that returns normally would pass unnoticed. An exception of
            // another type is not caught below and fails the test as well.
            ADD_FAILURE() << "no error";
        } catch (const json::type_error& e) {
            // This phrase belongs to the JSON library's own conversion error, so the check tells a
            // failed value conversion from other type errors.
            EXPECT_NE(std::string(e.what()).find("type must be"), std::string::npos);
        }
        // The same scene serves the whole loop, so damage done by one record also shows up in the
        // later rounds.
        EXPECT_EQ(scene.getSettings().environment.exposureEV, 2.5f);
        EXPECT_EQ(scene.getSettings().staticLighting.lastBakeHash, "kept");
        EXPECT_NE(scene.findEntityByName("Survivor"), nullptr);
    }
}

// The test creates none of the sky files it names, so these results come from the path text and
// the project root, not from finding a file.
TEST_F(SceneSettingsRecords, SkyboxReferences)
{
    auto skybox = [&](const json& sky) {
        return read(section("environment", {{"skybox", sky}})).environment;
    };
    const SceneEnvironmentSettings builtin = skybox("Builtin Sky");
    EXPECT_EQ(builtin.skyboxPath, "Builtin Sky");
    EXPECT_EQ(builtin.cookedPath, "");
    EXPECT_EQ(builtin.ambientIntensity, 0.25f);

    // A cooked path takes precedence over the source path: Assets/Sky.hdr is given too, yet both
    // fields end up with the resolved .senv file.
    const SceneEnvironmentSettings cooked = skybox({{"path", "Assets/Sky.hdr"}, {"projectRelative", true},
        {"cookedPath", "Library/ImportCache/sky.senv"}});
    EXPECT_EQ(cooked.skyboxPath, root + "/Library/ImportCache/sky.senv");
    EXPECT_EQ(cooked.cookedPath, root + "/Library/ImportCache/sky.senv");
    // A cooked map outside the project is kept as the sky's path for the next
    // save, but never handed on as a cooked file to read.
    LogCapture log;
    const SceneEnvironmentSettings outside
        = skybox({{"path", "Assets/Sky.hdr"}, {"projectRelative", true}, {"cookedPath", "/cache/sky.ktx2"}});
    EXPECT_EQ(outside.skyboxPath, "/cache/sky.ktx2");
    EXPECT_EQ(outside.cookedPath, "");
    EXPECT_NE(log.errors().find("refusing a path outside the project: /cache/sky.ktx2"), std::string::npos);

    const SceneEnvironmentSettings plain = skybox({{"path", "Assets/Sky.hdr"}, {"projectRelative", true}});
    EXPECT_EQ(plain.skyboxPath, root + "/Assets/Sky.hdr");
    EXPECT_EQ(plain.cookedPath, "");
    // A reference without a path falls back to the built-in sky and is not an error.
    EXPECT_EQ(skybox(json::object()).skyboxPath, "Builtin Sky");

    // A custom skybox is written as a reference and reads back as its path.
    Scene scene("Sky");
    SceneSettings s;
    s.environment.skyboxPath = root + "/Assets/Textures/Sky.hdr";
    scene.setSettings(s);
    // With default options the reference names the source image alone; cookedPath belongs to
    // runtime-cooked documents.
    const json written = SerializeSceneSettings(&scene, "", BuildSceneOptions {});
    ASSERT_TRUE(written["environment"]["skybox"].is_object());
    EXPECT_FALSE(written["environment"]["skybox"].contains("cookedPath"));
    EXPECT_EQ(read(written).environment.skyboxPath, s.environment.skyboxPath);

    // A runtime-cooked document also names the cooked environment map.
    BuildSceneOptions cookedOptions;
    cookedOptions.runtimeCooked = true;
    const json cookedDocument = SerializeSceneSettings(&scene, "", cookedOptions);
    ASSERT_TRUE(cookedDocument["environment"]["skybox"].contains("cookedPath"));
    // Only a non-empty result is required, so the naming of cooked files can change without
    // touching this test. Being non-empty also means the reader accepted the written path as one
    // inside the project.
    EXPECT_FALSE(read(cookedDocument).environment.cookedPath.empty());
}

// The table can be given as a bare string or as a reference object, and both resolve against the
// project root. An empty reference or null means no table.
TEST_F(SceneSettingsRecords, ColorGradingLookUpTable)
{
    auto lut = [&](const json& value) {
        return read(section("postProcess", {{"colorGradingLUT", value}})).postProcess.colorGradingLUT;
    };
    EXPECT_EQ(lut("Luts/warm.png"), root + "/Luts/warm.png");
    EXPECT_EQ(lut({{"path", "Luts/warm.png"}, {"projectRelative", true}}), root + "/Luts/warm.png");
    EXPECT_EQ(lut({{"guid", ""}, {"path", ""}}), "");
    EXPECT_EQ(lut(nullptr), "");

    ScenePostProcessSettings p;
    p.colorGradingLUT = root + "/Luts/warm.png";
    // Calls the section functions directly, without a scene. The key appears because the path is
    // set; the default record omits it.
    const json written = SerializePostProcessSettings(p);
    ASSERT_TRUE(written.contains("colorGradingLUT"));
    EXPECT_EQ(DeserializePostProcessSettings(written).colorGradingLUT, p.colorGradingLUT);
}

// In memory the probe path is absolute, while the document holds it relative to the project, so a
// project folder can be moved. For example root + "/Library/BakedLighting/p.bin" is written as
// "Library/BakedLighting/p.bin" and made absolute again on reading.
TEST_F(SceneSettingsRecords, StaticLightingPathsAndProbeData)
{
    SceneStaticLightingSettings s;
    s.outputDirectory = "";
    s.probeDataPath = root + "/Library/BakedLighting/p.bin";
    s.bakeManifestPath = "Library/BakedLighting/x.lightmaps.json";
    const json written = SerializeStaticLightingSettings(s, root);
    // An empty output directory is replaced by the default when written, so it does not come back
    // empty.
    EXPECT_EQ(written["outputDirectory"], "Library/BakedLighting");
    EXPECT_EQ(written["probeDataPath"], "Library/BakedLighting/p.bin");
    EXPECT_EQ(written["reflectionProbeDataPath"], "");
    EXPECT_EQ(written["lastBakeHash"], "");
    const SceneStaticLightingSettings back = DeserializeStaticLightingSettings(written, root);
    EXPECT_EQ(back.probeDataPath, s.probeDataPath);
    // Unlike the probe path, the manifest path and the output directory stay project-relative
    // after reading. Code that opens them has to add the root itself.
    EXPECT_EQ(back.bakeManifestPath, s.bakeManifestPath);
    EXPECT_EQ(back.outputDirectory, "Library/BakedLighting");
    EXPECT_EQ(back.lastBakeHash, "");

    // A probe file beside the bake outputs is found from the scene file's stem.
    fs::create_directories(dir / "Game/Library/BakedLighting");
    writeFile(dir / "Game/Library/BakedLighting/Castle_probes.bin", "probe");
    // The scene file is not created here; only its name counts. The stem Castle leads to
    // Castle_probes.bin in the bake folder.
    const std::string scenePath = dir / "Game/Scenes/Castle.sscene";
    // The switch enables the startup line checked below. It is process-wide, so it has to be reset
    // once the two reads are done, or later tests would run with it on.
    SetSwitch("SOLVARIN_RUNTIME_STARTUP_LOG", "1");
    CapturedLog::beginInfo();
    const SceneSettings found = read(json::object(), scenePath);
    // With the probe volume off the file is not picked up, although it is still there.
    const SceneSettings off = read(section("staticLighting", {{"probeVolume", false}}), scenePath);
    const std::string log = CapturedLog::endInfo();
    SetSwitch("SOLVARIN_RUNTIME_STARTUP_LOG", nullptr);
    EXPECT_EQ(found.staticLighting.probeDataPath, root + "/Library/BakedLighting/Castle_probes.bin");
    EXPECT_EQ(off.staticLighting.probeDataPath, "");
    EXPECT_NE(log.find("[RuntimeStartup] StaticLighting probeVolume=true localReflections=true probePath='"
                  + root + "/Library/BakedLighting/Castle_probes.bin'"),
        std::string::npos);
    EXPECT_NE(
        log.find("StaticLighting probeVolume=false localReflections=true probePath=''"), std::string::npos);
    // The stem has to match: Other.sscene does not take Castle's probe file from the same folder.
    EXPECT_EQ(read(json::object(), dir / "Game/Scenes/Other.sscene").staticLighting.probeDataPath, "");

    // Not through a Library that is a link to a folder elsewhere.
    TempFolder outside;
    writeFile(outside / "BakedLighting/Castle_probes.bin", "probe");
    // The real folder must go first, because creating a link fails when the name is taken. The
    // target has the same layout and file name, so a lookup that followed the link would find a
    // probe file.
    fs::remove_all(dir / "Game/Library");
    fs::create_directory_symlink(outside.path(), dir / "Game/Library");
    EXPECT_EQ(read(json::object(), scenePath).staticLighting.probeDataPath, "");
}

// The manifest is named after the scene file: Scenes/Castle.sscene gives
// Library/BakedLighting/Castle.lightmaps.json. Both scenes save to the same scene path, so the
// second document replaces the first.
TEST_F(SceneSettingsRecords, SavingWritesTheManifestOnlyWithStaticLighting)
{
    const std::string scenePath = dir / "Game/Scenes/Castle.sscene";
    const std::string manifestPath = dir / "Game/Library/BakedLighting/Castle.lightmaps.json";
    Scene plain("Plain");
    ASSERT_TRUE(SceneSerializer::SaveScene(&plain, scenePath));
    EXPECT_FALSE(fs::exists(manifestPath));
    EXPECT_EQ(json::parse(readFile(scenePath))["sceneSettings"]["staticLighting"]["bakeManifestPath"], "");

    Scene lit("Castle");
    SceneSettings s;
    s.staticLighting.enabled = true;
    s.staticLighting.bakeDirectLighting = true;
    s.staticLighting.lastBakeHash = "bake-1";
    lit.setSettings(s);
    Entity* wall = lit.createEntity("Wall");
    MeshRenderer::StaticLightingData data;
    data.staticGeometry = true;
    // Index 2 with a single renderer gives one atlas in the manifest, as checked below, so the
    // atlas list is not sized by the highest index.
    data.lightmapIndex = 2;
    wall->addComponent<MeshRenderer>()->setStaticLighting(data);

    ASSERT_TRUE(SceneSerializer::SaveScene(&lit, scenePath));
    ASSERT_TRUE(fs::exists(manifestPath));
    // Saving also changes the scene in memory: the manifest path is stored in its settings, so the
    // live scene and the written document agree.
    EXPECT_EQ(
        lit.getSettings().staticLighting.bakeManifestPath, "Library/BakedLighting/Castle.lightmaps.json");
    const json document = json::parse(readFile(scenePath));
    EXPECT_EQ(document["sceneSettings"]["staticLighting"]["bakeManifestPath"],
        "Library/BakedLighting/Castle.lightmaps.json");
    const json manifest = json::parse(readFile(manifestPath));
    // The manifest repeats the document's static lighting section exactly, including the path to
    // itself.
    EXPECT_EQ(manifest["settings"], document["sceneSettings"]["staticLighting"]);
    ASSERT_EQ(manifest["renderers"].size(), 1u);
    EXPECT_EQ(manifest["renderers"][0]["entityUUID"], wall->getUUIDString());

    StaticLightingManifest loaded;
    ASSERT_TRUE(SceneSerializer::LoadStaticLightingManifest(manifestPath, loaded));
    EXPECT_EQ(loaded.settings.lastBakeHash, "bake-1");
    EXPECT_EQ(loaded.atlases.size(), 1u);

    // A manifest that cannot be written after the scene file is a warning: the scene is saved.
    fs::remove(manifestPath);
    fs::create_directories(manifestPath + "/blocked");
    const LogCapture log;
    EXPECT_TRUE(SceneSerializer::SaveScene(&lit, scenePath));
    // The failure is reported in the info text only, and SaveScene still returns true, because the
    // scene file itself has been written.
    EXPECT_EQ(log.errors(), "");
    EXPECT_NE(log.info().find("[SceneSerializer] Saved " + scenePath + " without its lighting manifest ("),
        std::string::npos)
        << log.info();
}

TEST_F(SceneSettingsRecords, LoadingHydratesRenderersFromTheManifest)
{
    const std::string manifestPath = dir / "Game/Library/BakedLighting/Castle.lightmaps.json";
    Scene scene("Castle");
    Entity* wall = scene.createEntity("Wall");
    MeshRenderer* renderer = wall->addComponent<MeshRenderer>();

    // Built by hand and not taken from the scene, so the lighting values exist only in the
    // manifest and must be loaded from there.
    StaticLightingSceneState state;
    state.projectRoot = root;
    state.sceneName = "Castle";
    state.settings.enabled = state.settings.bakeDirectLighting = true;
    state.settings.lastBakeHash = "bake-7";
    state.settings.probeDataPath = root + "/Library/BakedLighting/probes.bin";
    StaticLightingRendererRecord record;
    // The manifest finds its renderer by the entity's UUID; with another value the record would
    // match nothing in this scene.
    record.entityUUID = wall->getUUIDString();
    record.staticGeometry = true;
    record.lightmapIndex = 5;
    record.sections.push_back({0, 6, 5, {0.5f, 0.5f, 0, 0}, root + "/Library/BakedLighting/a.exr", "", ""});
    state.renderers.push_back(record);
    // The file's location follows from the scene path, which gives the same Castle.lightmaps.json
    // that bakeManifestPath names below.
    ASSERT_TRUE(SaveStaticLightingManifest(state, dir / "Game/Scenes/Castle.sscene"));

    SceneSettings settings;
    settings.staticLighting = state.settings;
    // Hash and probe path are cleared so that finding them in the scene later proves they came
    // from the manifest.
    settings.staticLighting.lastBakeHash.clear();
    settings.staticLighting.probeDataPath.clear();
    settings.staticLighting.bakeManifestPath = "Library/BakedLighting/Castle.lightmaps.json";
    const auto manifest = LoadUsableStaticLightingManifest(settings.staticLighting);
    ASSERT_TRUE(manifest);
    // Must come before hydration, which fills the hash and probe path into the scene's settings.
    // Set afterwards, these cleared values would overwrite them.
    scene.setSettings(settings);
    EXPECT_EQ(HydrateStaticLighting(scene, *manifest), 1u);
    EXPECT_EQ(renderer->getStaticLighting().lightmapIndex, 5);
    ASSERT_EQ(renderer->getStaticLighting().sections.size(), 1u);
    EXPECT_EQ(renderer->getStaticLighting().sections[0].indexCount, 6u);
    EXPECT_EQ(scene.getSettings().staticLighting.lastBakeHash, "bake-7");
    EXPECT_EQ(scene.getSettings().staticLighting.probeDataPath, state.settings.probeDataPath);

    // A manifest with a wrong-typed key fails the whole load; the scene keeps
    // its entities and settings.
    writeFile(manifestPath, R"({"bakeHash": 3})");
    json document = json::parse(SceneSerializer::SerializeScene(&scene));
    // A valid change in the same document. Because exposureEV is still 0 afterwards, the manifest
    // must be read before the new settings are applied.
    document["sceneSettings"]["environment"]["exposureEV"] = 4.0;
    EXPECT_THROW(SceneSerializer::DeserializeScene(&scene, document.dump()), json::type_error);
    EXPECT_EQ(scene.getSettings().environment.exposureEV, 0.0f);
    // Compares the pointer, not just the name, so an entity deleted and created again would be
    // noticed.
    EXPECT_EQ(scene.findEntityByName("Wall"), wall);

    // Outside the project, or switched off: never read.
    settings.staticLighting.bakeManifestPath = "../elsewhere.json";
    CapturedLog::beginErrors();
    EXPECT_FALSE(LoadUsableStaticLightingManifest(settings.staticLighting));
    CapturedLog::endErrors();
    // The good path is restored so that the switch alone decides the result. The file still holds
    // the wrong-typed key.
    settings.staticLighting.bakeManifestPath = "Library/BakedLighting/Castle.lightmaps.json";
    settings.staticLighting.bakeDirectLighting = false;
    EXPECT_FALSE(LoadUsableStaticLightingManifest(settings.staticLighting));
}

// While an engine runs, saving takes the environment from its renderer and also stores it in the
// scene, so the scene's exposure of 1 becomes -2 in both places.
TEST_F(SceneSettingsRecords, SavingTakesTheRenderersEnvironment)
{
    quietly([] { Engine::getInstance().initialize(nullptr, true); });
    Renderer* renderer = Engine::getInstance().getRenderer();
    ASSERT_NE(renderer, nullptr);
    Scene scene("Env");
    SceneSettings s;
    s.environment.exposureEV = 1.0f;
    scene.setSettings(s);
    renderer->environment().lighting().settings().exposureEV = -2.0f;
    const json written = SerializeSceneSettings(&scene, "", BuildSceneOptions {});
    // Shut down before the checks, so a mismatch cannot leave the engine running for the next
    // test. The JSON and the scene remain usable without it.
    quietly([] { Engine::getInstance().shutdown(); });
    EXPECT_EQ(written["environment"]["exposureEV"], -2.0);
    EXPECT_EQ(scene.getSettings().environment.exposureEV, -2.0f);
    EXPECT_EQ(written["environment"]["skybox"], "Builtin Sky");
}

// A refused path stays in the settings as text, so saving does not lose it, but the loadable
// accessors return an empty string for it. Code that opens files has to use those accessors and
// not the raw fields.
TEST_F(SceneSettingsRecords, RefusedPathsAreNeverOpenedAndKeepTheirTextThroughASave)
{
    // Files planted outside the project, each one the renderer would load.
    TempFolder far;
    const std::string sky = far / "Evil.senv";
    writeOneTexelCookedSky(sky);
    // Two by two pixels with four channels of one byte each make 16 bytes.
    const std::vector<uint8_t> white(4 * 4, 255);
    ASSERT_TRUE(WriteRGBA8PNG(far / "grade.png", white.data(), 2, 2));
    writeFile(far / "Evil_probes.bin", "probe");
    writeFile(far / "Evil_reflections.json", "{}");
    // Taken after the last file is planted; the comparison at the end shows that nothing there was
    // changed.
    const std::string before = folderSnapshot(far.path());
    // The same kind of target reached by a relative path that climbs out of the project, whereas
    // the sky, the table and the reflection file use absolute paths.
    const std::string climbing = fs::path(far / "Evil_probes.bin").lexically_relative(root).string();

    quietly([] { Engine::getInstance().initialize(nullptr, true); });
    Renderer* renderer = Engine::getInstance().getRenderer();
    ASSERT_NE(renderer, nullptr);
    // The outside sky is tried as a bare string and as the cooked path beside an ordinary project
    // path, since the reader treats these two forms separately.
    const json skies[] = {sky, {{"path", "Assets/Sky.hdr"}, {"projectRelative", true}, {"cookedPath", sky}}};
    for (const json& skybox : skies) {
        SCOPED_TRACE(skybox.dump());
        const json document = {{"sceneSettings",
            {{"environment", {{"skybox", skybox}}},
                {"postProcess", {{"colorGrading", true}, {"colorGradingLUT", far / "grade.png"}}},
                {"staticLighting",
                    {{"probeVolume", true}, {"probeDataPath", climbing},
                        {"reflectionProbeDataPath", far / "Evil_reflections.json"}}}}}};
        Scene scene("Hostile");
        // Compared after the settings are applied, so an attempted sky load would show as a higher
        // count.
        const uint64_t loads = renderer->environment().lighting().getLoadCount();
        // Created anew in each round, so the second document has to produce its own messages and
        // cannot pass on those of the first.
        LogCapture log;
        DeserializeSceneSettings(&scene, document, dir / "Game/Scenes/Hostile.sscene");
        scene.applySettings();
        // The probe volume is updated by its own call, separate from applySettings, so it has to
        // be triggered here for the static lighting paths to be exercised.
        renderer->staticLighting().updateProbeVolume(scene.getSettings().staticLighting);
        EXPECT_EQ(renderer->environment().lighting().getLoadCount(), loads);
        EXPECT_EQ(renderer->environment().getColorGradingLUT(), "");
        // Color grading is switched on in the document, so the neutral table is in place because
        // the file was refused, not because the effect is off.
        EXPECT_EQ(renderer->environment().getColorGradingLutTexture(), renderer->defaults().neutralLut());
        EXPECT_FALSE(renderer->staticLighting().probeVolume().probeVolumeBuffer);
        for (const char* key : {"texture reference", "staticLighting probeDataPath",
                 "staticLighting reflectionProbeDataPath"})
            EXPECT_NE(log.errors().find(key), std::string::npos) << key << "\n" << log.errors();

        // The next save names every refused file as before, and what it wrote is refused again.
        const json written = SerializeSceneSettings(&scene, "", BuildSceneOptions {});
        // Searched in the dumped text because the entry may be a string or a reference object,
        // depending on how the sky was given.
        EXPECT_NE(written["environment"]["skybox"].dump().find(sky), std::string::npos) << written.dump();
        EXPECT_NE(written["postProcess"]["colorGradingLUT"].dump().find(far / "grade.png"), std::string::npos);
        // The relative text must return unchanged; writing the resolved absolute path would alter
        // the user's document.
        EXPECT_EQ(written["staticLighting"]["probeDataPath"], climbing);
        EXPECT_EQ(written["staticLighting"]["reflectionProbeDataPath"], far / "Evil_reflections.json");
        const SceneSettings again = read(written);
        EXPECT_TRUE(again.environment.skyboxRefused());
        EXPECT_EQ(again.postProcess.loadableColorGradingLUT(), "");
        EXPECT_EQ(again.staticLighting.loadableProbeDataPath(), "");
        EXPECT_EQ(again.staticLighting.loadableReflectionProbeDataPath(), "");
    }
    quietly([] { Engine::getInstance().shutdown(); });
    // Compared after shutdown, so a write made while the engine closes would be caught too.
    EXPECT_EQ(folderSnapshot(far.path()), before);
}

} // namespace
