/*
 * Bakes probe volumes with a fake lighting backend and checks the settings and the binary file
 * that come out. The fixture installs the backend globally and moves the working folder into a
 * temporary one, and both are put back after each test. A bake reads the scene's settings, asks
 * the backend to light the probe positions and then any volumetric samples, and writes the
 * resulting path back into those settings. The tests open that path and read numbers at fixed byte
 * offsets, so a change of the file layout has to be followed here.
 */
#include "BakeSceneFixture.h"

#include "Baking/CyclesLightmapBaker.h"
#include "Baking/ProbeVolumeBake.h"
#include "Baking/StaticLightingBakeResults.h"
#include "Core/Files/FileBytes.h"
#include "Scene/SceneSettings.h"
#include "Serialization/SceneCommands.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace Solvarin;
using Math::Vector3;
namespace fs = std::filesystem;

namespace {

// Lights every position with colour (1, 2, 3) and hands out one panorama per capture.
class FakeBaker final : public CyclesLightmapBaker::Backend {
public:
    int probeCalls = 0;
    // One entry per lighting call, in call order: the probe grid comes first, then the samples of
    // the volumetric volumes if there are any.
    std::vector<size_t> sampleCounts;
    CyclesLightmapBakeResult bake(Scene*, const StaticLightingManifest&) override { return {}; }
    CyclesLightmapBakeResult bakeProbeLighting(Scene*, const std::vector<Vector3>& positions, const std::string&,
        std::vector<ProbeLighting>& results, int32_t) override
    {
        ++probeCalls;
        sampleCounts.push_back(positions.size());
        ProbeLighting lit;
        // Three different values make swapped colour channels visible in the written file.
        lit.colors.fill({1.0f, 2.0f, 3.0f});
        results.assign(positions.size(), lit);
        return {CyclesLightmapBakeResult::Succeeded, 0, 0, 0, ""};
    }
    CyclesLightmapBakeResult bakeReflectionPanoramas(Scene*,
        const std::vector<CyclesLightmapBaker::ReflectionProbeCapture>& captures, const std::string& probeDataPath,
        std::vector<std::string>& paths) override
    {
        // Names one path per capture but writes no image, so tests can't open these files.
        for (size_t i = 0; i < captures.size(); ++i)
            paths.push_back(probeDataPath + "." + std::to_string(i) + ".hdr");
        return {CyclesLightmapBakeResult::Succeeded, 0, 0, 0, ""};
    }
};

// The order of the members matters: the previous folder is noted before SetUp leaves it, and the
// baker must exist before it is installed by the initializer of the next member, which keeps the
// backend that was active before.
struct ProbeBake : testing::Test {
    TempFolder folder;
    fs::path previous = fs::current_path();
    std::shared_ptr<FakeBaker> baker = std::make_shared<FakeBaker>();
    std::shared_ptr<CyclesLightmapBaker::Backend> saved = CyclesLightmapBaker::setBackend(baker);
    Scene scene {"Probes"};

    // Without an open project, relative output folders land below the working folder.
    void SetUp() override { fs::current_path(folder.path()); }
    void TearDown() override
    {
        // Leaves the temporary folder before the fixture's members are destroyed, since some
        // systems refuse to remove a folder that is still the working one.
        fs::current_path(previous);
        CyclesLightmapBaker::setBackend(saved);
    }
    std::string scenePath() const { return folder / "Scenes/Hall.sscene"; }
};

// Copies the bytes because an offset need not be aligned for the type. It reads in the machine's
// own byte order and checks no bounds, so tests check the file size first.
uint32_t u32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

float f32(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST_F(ProbeBake, GridClampsAndThePayloadIsVersionFour)
{
    // A reference, not a copy: the bake stores the clamped counts and the output paths in these
    // same settings.
    SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
    sl.probeCountX = 40;
    sl.probeCountY = 20;
    sl.probeCountZ = 0;
    sl.localReflectionProbes = false;
    sl.probeBoundsMin = {-4, 0, -2};
    sl.probeBoundsMax = {4, 3, 2};
    sl.outputDirectory = "../outside";

    const StaticProbeBakeResult result = SceneCommands::bakeStaticProbes(&scene, scenePath());
    ASSERT_TRUE(result.succeeded) << result.message;
    EXPECT_EQ(result.probeCount, 32u * 16u);
    EXPECT_EQ(sl.probeCountX, 32);
    EXPECT_EQ(sl.probeCountY, 16);
    EXPECT_EQ(sl.probeCountZ, 1);
    EXPECT_EQ(sl.reflectionProbeDataPath, "");
    // A folder outside the project falls back to the default one.
    EXPECT_TRUE(sl.probeDataPath.ends_with("Library/BakedLighting/Hall_probes.bin")) << sl.probeDataPath;
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "outside"));

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(sl.probeDataPath, bytes));
    const size_t probes = 32 * 16;
    // The file has a 44-byte header, 240 bytes per probe and a 16-byte volumetric header that is
    // there even without volumes: 44 + 512 * 240 + 16 = 122940.
    ASSERT_EQ(bytes.size(), 44 + probes * 240 + 16);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SPRB");
    EXPECT_EQ(u32(bytes, 4), 4u);
    EXPECT_EQ(u32(bytes, 16), 1u);
    // The single z layer sits at the box centre; the record holds (r, g, b, 1) and a validity.
    EXPECT_EQ(f32(bytes, 44 + 192 + 8), 0.0f);
    EXPECT_EQ(f32(bytes, 44 + 4), 2.0f);
    EXPECT_EQ(f32(bytes, 44 + 12), 1.0f);
    // Validity is the float at byte 204 of a record, right after the position at 192 to 203.
    EXPECT_EQ(f32(bytes, 44 + 204), 1.0f);
    EXPECT_EQ(std::string(bytes.begin() + 44 + probes * 240, bytes.begin() + 48 + probes * 240), "SVOL");
}

TEST_F(ProbeBake, BoxFromStaticGeometryAndMergedVolumetricLights)
{
    SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
    // Equal corners mean that no box was chosen, so it has to come from static geometry. The scene
    // has none yet, and the bake must fail before it reaches the backend.
    sl.probeBoundsMin = sl.probeBoundsMax = {0, 0, 0};
    EXPECT_FALSE(BakeProbeVolume(&scene, scenePath(), scene.getSettings()));
    EXPECT_EQ(baker->probeCalls, 0);

    Entity* cube = scene.createEntity("Cube");
    auto* renderer = cube->addComponent<MeshRenderer>();
    renderer->setMesh(Mesh::CreateCube(1.0f));
    StaticLightingData data;
    data.staticGeometry = true;
    renderer->setStaticLighting(data);
    // Each light reaches 1 m, so their boxes overlap between x = -0.25 and 0.25 and count as one
    // volume.
    for (float x : {-0.75f, 0.75f}) {
        Light* light = BakeFixture::addLight(scene, Light::Type::Point, 0, {x, 0.0f, 0.0f});
        light->volumetric = true;
        light->range = 1.0f;
    }
    // A directional light has no local reach, so it must not add to the volume count.
    BakeFixture::addLight(scene, Light::Type::Directional, 0)->volumetric = true;
    sl.localReflectionProbes = true;

    testing::internal::CaptureStdout();
    ASSERT_TRUE(BakeProbeVolume(&scene, scenePath(), scene.getSettings()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(sl.probeBoundsMin, Vector3(-1.25f, -1.25f, -1.25f));
    EXPECT_EQ(sl.probeBoundsMax, Vector3(1.25f, 1.25f, 1.25f));
    EXPECT_NE(out.find("[StaticLighting] Cycles local volumetric volumes=1 "), std::string::npos);
    EXPECT_TRUE(sl.reflectionProbeDataPath.ends_with("Library/BakedLighting/Hall_reflection_probes.json"));
    EXPECT_TRUE(fs::is_regular_file(sl.reflectionProbeDataPath));
    ASSERT_EQ(baker->sampleCounts.size(), 2u);

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(sl.probeDataPath, bytes));
    // The test leaves the probe counts at their defaults, 8 x 4 x 8, which puts the volumetric
    // part at 44 + 256 * 240 = 61484. Its header is followed by 40 bytes per volume and 96 per
    // sample.
    const size_t volumetric = 44 + 8 * 4 * 8 * 240;
    EXPECT_EQ(u32(bytes, volumetric + 8), 1u);
    EXPECT_EQ(u32(bytes, volumetric + 12), baker->sampleCounts[1]);
    EXPECT_EQ(bytes.size(), volumetric + 16 + 40 + baker->sampleCounts[1] * 96);
}

TEST_F(ProbeBake, ABakerFailureLeavesSettingsAndFilesAlone)
{
    // The built baker sits beside the test programs: a lookup that finds nothing stands for a missing one.
    CyclesLightmapBaker::setBackend(CyclesLightmapBaker::makeProgramBackend(folder.path() / "SolvarinCyclesBaker"));
    SceneStaticLightingSettings& sl = scene.getSettings().staticLighting;
    // A copy, so that it keeps the old values when the bake is given the live settings.
    const SceneStaticLightingSettings before = sl;
    testing::internal::CaptureStderr();
    const StaticProbeBakeResult result = SceneCommands::bakeStaticProbes(&scene, scenePath());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[StaticLighting] SolvarinCyclesBaker is not installed\n");
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.message, "Cycles probe/reflection bake failed");
    EXPECT_EQ(sl.probeDataPath, before.probeDataPath);
    // The relative path is looked up in the temporary working folder, so this shows that not even
    // the output folder was made.
    EXPECT_FALSE(fs::exists("Library"));

    sl.probeVolume = false;
    EXPECT_EQ(SceneCommands::bakeStaticProbes(&scene, scenePath()).message, "Probe volume is disabled");
    EXPECT_EQ(SceneCommands::bakeStaticProbes(nullptr, scenePath()).message, "No active scene");
}

// Each volumetric light's reach becomes a box (a spot's and an area light's pushed along its facing), cut to
// the probe box; boxes that come within a metre of each other are one volume, slivers none.
TEST_F(ProbeBake, VolumetricLightsBecomeVolumesAroundTheirReach)
{
    struct Lamp {
        Light::Type type;
        Vector3 position;
        float range;
    };
    // The spot's numbers come from its range of 4: a half size of 3.12 around a centre 1.12 below
    // the light, so y runs from 3.88 - 3.12 = 0.76 to 7. A point light's box extends by its full
    // range on each side. The sliver is the part from 9.8 to 10, 0.2 m thick, which is dropped.
    struct Case {
        const char* name;
        std::vector<Lamp> lamps;
        std::vector<std::pair<Vector3, Vector3>> volumes;
    };
    // The fixture's lights face straight down.
    const Case cases[] = {
        {"a spot, pushed down its beam", {{Light::Type::Spot, {0, 5, 0}, 4.0f}},
            {{{-3.12f, 0.76f, -3.12f}, {3.12f, 7.0f, 3.12f}}}},
        {"points 0.8 m apart",
            {{Light::Type::Point, {-2.9f, 0, 0}, 2.5f}, {Light::Type::Point, {2.9f, 0, 0}, 2.5f}},
            {{{-5.4f, -2.5f, -2.5f}, {5.4f, 2.5f, 2.5f}}}},
        {"points 1.2 m apart",
            {{Light::Type::Point, {-3.1f, 0, 0}, 2.5f}, {Light::Type::Point, {3.1f, 0, 0}, 2.5f}},
            {{{-5.6f, -2.5f, -2.5f}, {-0.6f, 2.5f, 2.5f}}, {{0.6f, -2.5f, -2.5f}, {5.6f, 2.5f, 2.5f}}}},
        {"cut to the box", {{Light::Type::Point, {0, 0, 9}, 2.0f}}, {{{-2, -2, 7}, {2, 2, 10}}}},
        {"a sliver inside the box", {{Light::Type::Point, {0, 0, 11.8f}, 2.0f}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new scene for each case keeps lamps from piling up. The output path is the same each
        // time, so the file must be read before the next case bakes.
        Scene hall {"Volumes"};
        SceneStaticLightingSettings& sl = hall.getSettings().staticLighting;
        sl.probeCountX = sl.probeCountY = sl.probeCountZ = 2;
        sl.probeBoundsMin = {-10, -10, -10};
        sl.probeBoundsMax = {10, 10, 10};
        sl.localReflectionProbes = false;
        for (const Lamp& lamp : c.lamps) {
            Light* light = BakeFixture::addLight(hall, lamp.type, 0, lamp.position);
            light->volumetric = true;
            light->range = lamp.range;
        }
        testing::internal::CaptureStdout();
        const bool baked = BakeProbeVolume(&hall, scenePath(), hall.getSettings());
        // Capturing ends before the assertion, because a failed ASSERT leaves the test at once and
        // would keep the output captured.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(baked);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ReadFileBytes(sl.probeDataPath, bytes));
        // With 2 x 2 x 2 probes the volumetric part starts at 44 + 8 * 240 = 1964.
        const size_t at = 44 + 8 * 240;
        ASSERT_GE(bytes.size(), at + 16);
        ASSERT_EQ(u32(bytes, at + 8), c.volumes.size());
        for (size_t v = 0; v < c.volumes.size(); ++v) {
            SCOPED_TRACE(v);
            // A volume record begins with its lower corner as three floats, and the upper corner
            // follows at byte 12.
            const size_t record = at + 16 + v * 40;
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(f32(bytes, record + 4 * a), c.volumes[v].first[a], 1e-4f) << "min " << a;
                EXPECT_NEAR(f32(bytes, record + 12 + 4 * a), c.volumes[v].second[a], 1e-4f) << "max " << a;
            }
        }
    }
}

} // namespace
