// The baker on jobs the runtime's own job preparation wrote.
#include "Baker/BakeDriver.h"
#include "Baker/Events.h"
#include "Baker/OutputLightmap.h"
#include "BakerSceneJobs.h"
#include "QuietEvents.h"

#include "Baking/BakeSceneFixture.h"
#include "Baking/CyclesBakeJobs.h"
#include "Baking/CyclesLightmapBaker.h"
#include "Baking/ReflectionProbeCaptures.h"
#include "Scene/Components/Visibility/VisibilityCell.h"
#include "Support/TempFolder.h"

#include <OpenImageIO/imageio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

using namespace Solvarin::Baker;
namespace fs = std::filesystem;

namespace {

// Stands in for the path tracer: every texel gets (r, g, b), one tile.
TexelIntegrator constant(float r, float g, float b)
{
    // The values are captured by copy because the returned integrator outlives this call. One tile
    // covers the whole atlas with three floats per texel, so the driver has every texel after a
    // single write and publishes at once; a smaller tile would leave the job without an output.
    return [=](const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter&) {
        std::vector<float> tile;
        for (int32_t i = 0; i < scene.config.width * scene.config.height; ++i)
            tile.insert(tile.end(), {r, g, b});
        driver.write_render_tile(0, 0, scene.config.width, scene.config.height, tile.data());
    };
}

} // namespace

// Takes two fixture scenes from job preparation to a published EXR. The test loads the config
// itself to learn the expected sizes and the output path, while bake_job_file reads the same job
// file again under the same root.
TEST(BakerPreparedJobs, FixtureScenesReadAndPublish)
{
    for (const char* name : {"ambient plane", "sun crates"}) {
        SCOPED_TRACE(name);
        const auto prepared = prepareFixtureScene(name);
        // Checked first, so a failed preparation reports its own message and the job list is not
        // indexed when it may be empty.
        ASSERT_EQ(prepared->error, "");
        ASSERT_EQ(prepared->lightmapJobs.size(), 1u);
        const BakeConfig config = load_config(prepared->lightmapJobs[0], prepared->root);
        EXPECT_EQ(config.width, std::string(name) == "sun crates" ? 64 : 16);
        EXPECT_EQ(config.triangleCount(), 2u);
        QuietEvents quiet;
        ASSERT_NO_THROW(bake_job_file(prepared->lightmapJobs[0], constant(0.5f, 0.5f, 0.5f), prepared->root));
        std::string error;
        const auto stats = read_exr_stats(config.outputExr, error);
        ASSERT_TRUE(stats) << error;
        // Readable statistics alone would also fit an image with no covered texel; this asks for
        // at least one.
        EXPECT_GT(stats->covered, 0u);
        EXPECT_EQ(stats->baker, "Cycles 5.3.0");
    }
}

// Bakes a probe job with a constant colour and hands the file to the runtime's own reader, so the
// layout the baker writes and the one the runtime unpacks are tested against each other.
TEST(BakerPreparedJobs, PackedProbesReadBackThroughTheRuntime)
{
    const auto prepared = prepareFixtureScene("sun crates");
    ASSERT_EQ(prepared->error, "");
    ASSERT_FALSE(prepared->probeJob.empty());
    const BakeConfig config = load_config(prepared->probeJob, prepared->root);
    EXPECT_TRUE(config.probeTarget);
    {
        QuietEvents quiet;
        ASSERT_NO_THROW(bake_job_file(prepared->probeJob, constant(0.25f, 0.5f, 1.0f), prepared->root));
    }
    // The reader returns an empty string on success and a message otherwise; comparing with ""
    // prints that message when it fails.
    std::vector<Solvarin::ProbeLighting> lighting;
    ASSERT_EQ(Solvarin::ReadPackedProbeLighting(config.outputExr, prepared->probeCount, prepared->probeAtlasHeight,
                  lighting),
        "");
    // Without this an empty result would pass, since the loop below would have no probe to check.
    ASSERT_EQ(lighting.size(), prepared->probeCount);
    // The six direction tiles of each probe carry the baked colour (the other six are the runtime's zeros).
    for (const Solvarin::ProbeLighting& probe : lighting)
        for (size_t d = 0; d < 6; ++d) {
            // Red and blue differ in the baked colour, so checking x and z also catches swapped
            // channels.
            EXPECT_NEAR(probe.colors[d].x, 0.25f, 1e-6f);
            EXPECT_NEAR(probe.colors[d].z, 1.0f, 1e-6f);
        }
}

TEST(BakerPreparedJobs, ACellWithTwoCapturePositionsBakesTwoPanoramasWhereTheyStand)
{
    // The floor in the dark, a glowing cube between two capture points of a cell whose entity stands at
    // z = 1: the first capture sees the cube toward +X, the second toward -X.
    using Solvarin::Math::Vector3;
    TempFolder folder;
    Solvarin::Scene scene("Captures");
    BakeFixture::addFloor(scene);
    Solvarin::Entity* cube = scene.createEntity("Glow");
    // At the height and z of both capture points once the cell's own offset is added, and 2 m from
    // each along X, so each view looks at the cube straight along its axis.
    cube->getTransform()->setLocalPosition({0.0f, 1.0f, 1.0f});
    auto* renderer = cube->addComponent<Solvarin::MeshRenderer>();
    renderer->setMesh(Solvarin::Mesh::CreateCube(1.0f));
    renderer->setMaterial(Solvarin::Material::CreateEmissive({1.0f, 1.0f, 1.0f}, 1.0f));
    Solvarin::StaticLightingData data;
    data.staticGeometry = true;
    data.receiveGI = false;
    renderer->setStaticLighting(data);
    Solvarin::Entity* cellEntity = scene.createEntity("Cell");
    cellEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 1.0f});
    auto* cell = cellEntity->addComponent<Solvarin::VisibilityCell>();
    cell->center = {0.0f, 1.0f, 0.0f};
    cell->size = {10.0f, 2.0f, 10.0f};
    // Relative to the cell's entity: (-2, 1, 0) plus the entity's (0, 0, 1) gives the world
    // position (-2, 1, 1) expected below.
    cell->reflectionCapturePositions = {{-2.0f, 1.0f, 0.0f}, {2.0f, 1.0f, 0.0f}};
    Solvarin::SceneSettings& settings = scene.getSettings();
    // With the ambient black, the glowing cube stands out against a dark background, which the low
    // limit on the far side relies on.
    settings.environment.ambientColor = {0.0f, 0.0f, 0.0f};
    settings.environment.ambientIntensity = 0.0f;
    settings.staticLighting.localReflectionProbes = true;
    // Above the two authored positions, so this limit drops neither, and a count of 2 comes from
    // the positions and not from the cap.
    settings.staticLighting.reflectionProbeMaxPerCell = 3;
    settings.staticLighting.reflectionProbeResolution = 64;
    settings.staticLighting.reflectionProbeSamples = 32;

    const auto captures =
        Solvarin::BuildReflectionProbeCaptures(&scene, settings.staticLighting, {-5, 0, -5}, {5, 2, 5});
    ASSERT_EQ(captures.size(), 2u);
    const Vector3 expected[] = {{-2.0f, 1.0f, 1.0f}, {2.0f, 1.0f, 1.0f}};
    std::vector<std::string> panoramas;
    // The stem of this path names the panoramas, and the job files land under .cycles in the same
    // folder.
    const fs::path probes = folder.path() / "Lighting" / "Scene_probes.bin";
    const Solvarin::CyclesLightmapBakeResult result =
        Solvarin::CyclesLightmapBaker::BakeReflectionPanoramas(&scene, captures, probes.string(), panoramas);
    ASSERT_EQ(result.status, Solvarin::CyclesLightmapBakeResult::Succeeded) << result.message;
    ASSERT_EQ(panoramas.size(), 2u);

    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string number = i == 0 ? "000" : "001";
        EXPECT_EQ(fs::path(panoramas[i]).filename(), "Scene_probes_reflection_" + number + ".exr");
        // The job file is read as well as the capture list, so a position lost or changed between
        // the two is caught before the pixels are judged.
        const nlohmann::json job = nlohmann::json::parse(std::ifstream(
            folder.path() / "Lighting" / ".cycles" / "reflection_probes" / ("reflection_" + number + ".json")));
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_NEAR(captures[i].position[int(k)], expected[i][int(k)], 1e-5f);
            EXPECT_NEAR(job["cameraPosition"][k].get<float>(), expected[i][int(k)], 1e-5f);
        }
        auto in = OIIO::ImageInput::open(panoramas[i]);
        ASSERT_TRUE(in);
        // A probe resolution of 64 gives the panorama's height; the width is twice that.
        ASSERT_EQ(in->spec().width, 128);
        ASSERT_EQ(in->spec().height, 64);
        std::vector<float> rgba(128 * 64 * 4);
        ASSERT_TRUE(in->read_image(0, 0, 0, 4, OIIO::TypeDesc::FLOAT, rgba.data()));
        // Along the horizon the +X direction is column 96 and -X column 32 (the centre column looks down -Z).
        auto red = [&](int x) { return rgba[(size_t(32) * 128 + size_t(x)) * 4]; };
        // The expected side swaps with the capture: the first looks for the cube in column 96
        // (0.75 * 128) and the second in column 32 (0.25 * 128). Panoramas returned in the wrong
        // order, or both taken from one point, would fail one of the limits.
        const float toward = i == 0 ? red(96) : red(32), away = i == 0 ? red(32) : red(96);
        EXPECT_GT(toward, 0.5f);
        EXPECT_LT(away, 0.05f);
    }
}
