/*
 * Google Test suite that drives the static-lighting bake commands on small scenes and checks the
 * result, the scene settings written back, the files on disk and the calls made to the offline
 * baker. The fixture swaps in a scripted backend and moves the process into a temporary folder,
 * then undoes both after the test. A test builds its scene, sets the backend's answers and the
 * environment variable, runs the bake and compares messages and bake hashes verbatim. The swapped
 * backend, the working directory, the environment variable and the open project are process-wide,
 * so they have to be restored before another test runs.
 */
#include "BakeSceneFixture.h"

#include "Assets/Images/HdrImage.h"
#include "Baking/CyclesLightmapBaker.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Core/Files/FileBytes.h"
#include "Runtime/ProjectManager.h"
#include "Scene/SceneSettings.h"
#include "Serialization/SceneCommands.h"
#include "Serialization/SceneSerializer.h"
#include "Serialization/StaticLighting/StaticLightingManifest.h"
#include "Support/Quietly.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Solvarin;
using Math::Vector3;
namespace fs = std::filesystem;

namespace {

constexpr const char* kAllow = "SOLVARIN_ALLOW_LEGACY_LIGHTMAP_BAKER";

// Records the order of the offline baker's calls and answers as told.
class ScriptedBaker final : public CyclesLightmapBaker::Backend {
public:
    // The default answer is a failure, so a test that wants the offline lightmap pass to succeed
    // must assign its own result first.
    CyclesLightmapBakeResult lightmaps {CyclesLightmapBakeResult::NotInstalled, 0, 0, 0,
        "SolvarinCyclesBaker is not installed"};
    bool probesSucceed = false;
    // Panorama requests are not recorded, so an expected list says nothing about them.
    std::vector<std::string> calls;

    CyclesLightmapBakeResult bake(Scene*, const StaticLightingManifest& manifest) override
    {
        // The entry carries the manifest's atlas count: a manifest with one atlas is logged as
        // "bake 1".
        calls.push_back("bake " + std::to_string(manifest.atlases.size()));
        return lightmaps;
    }
    CyclesLightmapBakeResult bakeProbeLighting(Scene*, const std::vector<Vector3>& positions, const std::string&,
        std::vector<ProbeLighting>& results, int32_t) override
    {
        calls.push_back("probes");
        // The failure path returns before touching results, so the caller's vector stays as it was
        // passed in.
        if (!probesSucceed)
            return {CyclesLightmapBakeResult::Failed, 0, 0, 0, "probe baker failed"};
        // One default entry per requested position keeps the two vectors the same length; 8
        // positions give 8 entries.
        results.assign(positions.size(), ProbeLighting());
        return {CyclesLightmapBakeResult::Succeeded, 0, 0, 0, ""};
    }
    CyclesLightmapBakeResult bakeReflectionPanoramas(Scene*,
        const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures, const std::string&,
        std::vector<std::string>& paths) override
    {
        // Each capture gets the same name, and no file is created behind it.
        paths.assign(captures.size(), "pano.hdr");
        return {CyclesLightmapBakeResult::Succeeded, 0, 0, 0, ""};
    }
};

// Members initialise in declaration order and are destroyed in reverse after TearDown, so the
// order below matters.
struct LightmapBake : testing::Test {
    TempFolder folder;
    // Read during construction, before SetUp changes the directory.
    fs::path previous = fs::current_path();
    std::shared_ptr<ScriptedBaker> baker = std::make_shared<ScriptedBaker>();
    // Needs baker to be declared above it. The call installs the scripted backend and hands back
    // the one TearDown reinstalls.
    std::shared_ptr<CyclesLightmapBaker::Backend> saved = CyclesLightmapBaker::setBackend(baker);
    ScopedEnv allow {kAllow, nullptr};
    Scene scene {"Bake"};

    void SetUp() override
    {
        // Relative paths used by a test, such as "blocker/Room.lightmaps.json", now resolve inside
        // the temporary folder.
        fs::current_path(folder.path());
        SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
        sl.atlasSize = 256;
        sl.texelsPerUnit = 2.0f;
        sl.samplesPerTexel = 32;
        sl.indirectBounces = 1;
        sl.bakeDirectLighting = true;
        sl.localReflectionProbes = false;
    }
    void TearDown() override
    {
        // Leaves the temporary folder before its owner's destructor runs.
        fs::current_path(previous);
        CyclesLightmapBaker::setBackend(saved);
    }
    std::string scenePath() const { return folder / "Scenes/Room.sscene"; }
    StaticLightmapBakeResult bake()
    {
        // Google Test allows one stderr capture at a time, so bake() must not be called while
        // another capture is open. Each call replaces err.
        testing::internal::CaptureStderr();
        StaticLightmapBakeResult r = SceneCommands::bakeStaticLightmaps(&scene, scenePath());
        err = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string err;
};

TEST_F(LightmapBake, NullSceneAndMissingLights)
{
    // Calls the command directly because bake() passes the fixture's scene, which is never null.
    const StaticLightmapBakeResult none = SceneCommands::bakeStaticLightmaps(nullptr, scenePath());
    EXPECT_FALSE(none.succeeded);
    EXPECT_EQ(none.message, "");
    EXPECT_EQ(none.staticGeometryRendererCount, 0);

    BakeFixture::addFloor(scene);
    const StaticLightmapBakeResult dark = bake();
    EXPECT_EQ(dark.message, "No eligible static or stationary lights and no emissive surfaces were found");
    // Settings and layout were written before the failure.
    const SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
    EXPECT_TRUE(sl.enabled);
    EXPECT_TRUE(sl.directionalLightmaps);
    EXPECT_FALSE(sl.shadowmask);
    EXPECT_EQ(dark.layoutRendererCount, 1);
    // The missing light is detected after layout but before the backend is asked for anything.
    EXPECT_TRUE(baker->calls.empty());
}

TEST_F(LightmapBake, NoReceiverStillBakesTheProbes)
{
    BakeFixture::addLight(scene, Light::Type::Directional, 0);
    // The crate is the scene's sole geometry and does not count as a lightmap receiver, which
    // leads to the "no receiver atlas" message.
    BakeFixture::addCrate(scene, {0, 0, 0});
    // The two corners span a box 4 wide, 2 high and 4 deep for the probes.
    scene.getSettings().staticLighting.probeBoundsMin = {-2, 0, -2};
    scene.getSettings().staticLighting.probeBoundsMax = {2, 2, 2};
    baker->probesSucceed = true;
    const StaticLightmapBakeResult r = bake();
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.message, "Static-lighting layout produced no receiver atlas");
    EXPECT_EQ(r.bakedLightCount, 1);
    // The result reports failure, yet the hash is set, because the probe pass completed on its
    // own.
    EXPECT_EQ(scene.getSettings().staticLighting.lastBakeHash, "cycles_5_3_probe_irradiance_v1");
    EXPECT_EQ(baker->calls, (std::vector<std::string> {"probes"}));
}

TEST_F(LightmapBake, ALibraryLinkedOutsideTheProjectStopsTheBakeBeforeItStarts)
{
    // A downloaded project whose Library is a link to a folder elsewhere.
    TempFolder outside;
    // Once the link exists, this file shows up as Game/Library/BakedLighting/planted.txt. Write it
    // before taking the snapshot.
    writeFile(outside / "BakedLighting/planted.txt", "planted");
    const std::string before = folderSnapshot(outside.path());
    std::shared_ptr<Project> project;
    quietly([&] { project = ProjectManager::getInstance().createProject(folder / "Game", "Game"); });
    ASSERT_TRUE(project);
    // A symlink cannot be created over an existing name, so any Library folder has to go first.
    fs::remove_all(folder.path() / "Game/Library");
    fs::create_directory_symlink(outside.path(), folder.path() / "Game/Library");
    BakeFixture::addFloor(scene);
    BakeFixture::addLight(scene, Light::Type::Directional, 0);
    // With probes told to succeed, a failed probe bake cannot be blamed on the scripted answer.
    baker->probesSucceed = true;
    const StaticLightmapBakeResult r = bake();
    StaticProbeBakeResult probes;
    quietly([&] { probes = SceneCommands::bakeStaticProbes(&scene, scenePath()); });
    // The manager is a singleton that outlives the test, so the project is closed before the
    // checks.
    quietly([] { ProjectManager::getInstance().closeProject(); });
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.message, "The baked-lighting folder leads outside the project; nothing was written");
    EXPECT_FALSE(probes.succeeded);
    EXPECT_TRUE(baker->calls.empty());
    EXPECT_EQ(folderSnapshot(outside.path()), before);
}

TEST_F(LightmapBake, MissingBakerWithoutPermissionFails)
{
    BakeFixture::addFloor(scene);
    BakeFixture::addLight(scene, Light::Type::Directional, 0);
    const StaticLightmapBakeResult r = bake();
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.message, "SolvarinCyclesBaker is not installed");
    EXPECT_NE(err.find("[StaticLighting] SolvarinCyclesBaker is not installed\n"), std::string::npos);
    // The renderer count is filled in even though the bake failed; the atlas count stays 0.
    EXPECT_EQ(r.bakedRendererCount, 1);
    EXPECT_EQ(r.atlasCount, 0);
    EXPECT_EQ(scene.getSettings().staticLighting.lastBakeHash, "");
}

TEST_F(LightmapBake, ProcessorBakeIdentities)
{
    // A stationary light adds "_shadowmask" to the identity, and turning direct lighting off
    // changes "direct_indirect" to "indirect_runtime_direct".
    struct Case {
        bool direct;
        bool stationary;
        const char* identity;
    };
    const Case cases[] = {
        {true, true, "lightmap_direct_indirect_shadowmask_hdrlightmap_probereflections_v20"},
        {true, false, "lightmap_direct_indirect_hdrlightmap_probereflections_v20"},
        {false, false, "lightmap_indirect_runtime_direct_hdrlightmap_probereflections_v20"},
    };
    // Present with an empty value counts.
    ScopedEnv empty(kAllow, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identity);
        // A fresh scene per case keeps one case's hash and lightmap paths from satisfying the
        // next.
        Scene room("Room");
        Entity* floor = BakeFixture::addFloor(room);
        BakeFixture::addLight(room, Light::Type::Directional, c.stationary ? 1 : 0);
        // Copies the whole settings block, so the per-case override has to come after it.
        room.getSettings().staticLighting = scene.getSettings().staticLighting;
        room.getSettings().staticLighting.bakeDirectLighting = c.direct;
        testing::internal::CaptureStderr();
        const StaticLightmapBakeResult r = SceneCommands::bakeStaticLightmaps(&room, scenePath());
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.succeeded) << r.message;
        EXPECT_EQ(r.message, "Explicit legacy CPU lightmap bake completed");
        EXPECT_EQ(r.atlasCount, 1);
        EXPECT_GT(r.bakedTexelCount, 0);
        const SceneStaticLightingSettings& sl = room.getSettings().staticLighting;
        EXPECT_EQ(sl.lastBakeHash, c.identity);
        // The flag is an output here: the bake sets it according to whether a stationary light is
        // present.
        EXPECT_EQ(sl.shadowmask, c.stationary);
        const StaticLightingData& data = floor->getComponent<MeshRenderer>()->getStaticLighting();
        EXPECT_TRUE(data.lightmap.ends_with("_light.exr"));
        EXPECT_TRUE(fs::is_regular_file(data.lightmap));
        EXPECT_EQ(data.shadowmask.empty(), !c.stationary);
        EXPECT_TRUE(fs::is_regular_file(SceneSerializer::ResolveStaticLightingManifestPath(&room, scenePath())));
    }
}

TEST_F(LightmapBake, ShadowsRightAfterALoadComeFromTheCollidersAlone)
{
    // The colliders' bodies are only queued: nothing flushed the world before the bake.
    ScopedEnv on(kAllow, "1");
    Entity* floor = BakeFixture::addFloor(scene);
    BakeFixture::addCrate(scene, {0.0f, 1.5f, 0.0f});
    BakeFixture::addLight(scene, Light::Type::Directional, 0);
    // Without bounces no indirect light reaches the shaded texel, which lets the check below
    // demand exactly zero.
    scene.getSettings().staticLighting.indirectBounces = 0;
    ASSERT_TRUE(bake().succeeded);
    const auto image = HdrImage::decodeEXR(floor->getComponent<MeshRenderer>()->getStaticLighting().lightmap, false);
    ASSERT_TRUE(image);
    const StaticLightingData& data = floor->getComponent<MeshRenderer>()->getStaticLighting();
    // Maps a floor UV into its atlas rectangle (x and y scale, z and w offset), truncates to a
    // texel and reads the first of four half-float channels. With scale 1, offset 0 and a 256 by
    // 256 image, (0.5, 0.5) gives texel (128, 128) and index (128 * 256 + 128) * 4 = 131584. Keep
    // u and v below 1, since 1 could land one texel past the edge.
    auto red = [&](float u, float v) {
        const uint32_t x = static_cast<uint32_t>((u * data.lightmapScaleOffset.x + data.lightmapScaleOffset.z) * image->width);
        const uint32_t y = static_cast<uint32_t>((v * data.lightmapScaleOffset.y + data.lightmapScaleOffset.w) * image->height);
        return HdrImage::halfToFloat(image->rgba16f[(size_t(y) * image->width + x) * 4]);
    };
    // The middle of the floor lies under the crate, while the point near the corner is lit.
    EXPECT_EQ(red(0.5f, 0.5f), 0.0f);
    EXPECT_GT(red(0.1f, 0.1f), 0.1f);
}

TEST_F(LightmapBake, OfflineBakeSuccessAndItsFailures)
{
    BakeFixture::addFloor(scene);
    BakeFixture::addLight(scene, Light::Type::Directional, 0);
    baker->lightmaps = {CyclesLightmapBakeResult::Succeeded, 1, 1, 500, "Cycles bake completed"};
    // A reference to the live settings, so edits between the bakes below take effect and hashes
    // read through it are current.
    SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
    sl.probeVolume = false;
    StaticLightmapBakeResult r = bake();
    ASSERT_TRUE(r.succeeded) << r.message;
    EXPECT_EQ(r.message, "Cycles bake completed");
    EXPECT_EQ(r.bakedTexelCount, 500);
    EXPECT_EQ(sl.lastBakeHash, "cycles_5_3_hdr_gi_directional_shadowmask_probe_reflections_v21");
    EXPECT_EQ(baker->calls, (std::vector<std::string> {"bake 1"}));

    // The probe volume is required and fails: the lightmap pass's PNGs stay.
    sl.probeVolume = true;
    sl.probeBoundsMin = {-5, 0, -5};
    sl.probeBoundsMax = {5, 2, 5};
    r = bake();
    EXPECT_EQ(r.message, "Cycles lightmaps completed, but the required Cycles probe bake failed");
    // The hash stored by the first, successful bake has been cleared.
    EXPECT_EQ(sl.lastBakeHash, "");
    EXPECT_FALSE(scene.getEntities()[0]->getComponent<MeshRenderer>()->getStaticLighting().directionalLightmap.empty());

    // A manifest that cannot be saved fails the bake instead of reporting success.
    sl.probeVolume = false;
    // A regular file takes the name the manifest path needs as its folder, so the save cannot
    // succeed. The probe volume is off again so that the bake itself gets that far.
    writeFile(folder / "blocker", "x");
    sl.bakeManifestPath = "blocker/Room.lightmaps.json";
    r = bake();
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.message, "Static lighting baked, but the lighting manifest could not be saved");
}

} // namespace
