// The baker on jobs the runtime's own job preparation wrote.
#include "Baker/BakeDriver.h"
#include "Baker/Events.h"
#include "Baker/OutputLightmap.h"
#include "BakerSceneJobs.h"

#include "Baking/CyclesBakeJobs.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Solvarin::Baker;
namespace fs = std::filesystem;

namespace {

// Stands in for the path tracer: every texel gets (r, g, b), one tile.
TexelIntegrator constant(float r, float g, float b)
{
    return [=](const BakeScene& scene, LightmapOutputDriver& driver, ProgressReporter&) {
        std::vector<float> tile;
        for (int32_t i = 0; i < scene.config.width * scene.config.height; ++i)
            tile.insert(tile.end(), {r, g, b});
        driver.write_render_tile(0, 0, scene.config.width, scene.config.height, tile.data());
    };
}

struct QuietEvents {
    std::FILE* file = std::tmpfile();
    QuietEvents() { set_event_stream(file); }
    ~QuietEvents()
    {
        set_event_stream(nullptr);
        std::fclose(file);
    }
};

} // namespace

TEST(BakerPreparedJobs, FixtureScenesReadAndPublish)
{
    for (const char* name : {"ambient plane", "sun crates"}) {
        SCOPED_TRACE(name);
        const auto prepared = prepareFixtureScene(name);
        ASSERT_EQ(prepared->error, "");
        ASSERT_EQ(prepared->lightmapJobs.size(), 1u);
        const BakeConfig config = load_config(prepared->lightmapJobs[0]);
        EXPECT_EQ(config.width, std::string(name) == "sun crates" ? 64 : 16);
        EXPECT_EQ(config.triangleCount(), 2u);
        QuietEvents quiet;
        ASSERT_NO_THROW(bake_job_file(prepared->lightmapJobs[0], constant(0.5f, 0.5f, 0.5f)));
        std::string error;
        const auto stats = read_exr_stats(config.outputExr, error);
        ASSERT_TRUE(stats) << error;
        EXPECT_GT(stats->covered, 0u);
        EXPECT_EQ(stats->baker, "Cycles 5.3.0");
    }
}

TEST(BakerPreparedJobs, PackedProbesReadBackThroughTheRuntime)
{
    const auto prepared = prepareFixtureScene("sun crates");
    ASSERT_EQ(prepared->error, "");
    ASSERT_FALSE(prepared->probeJob.empty());
    const BakeConfig config = load_config(prepared->probeJob);
    EXPECT_TRUE(config.probeTarget);
    {
        QuietEvents quiet;
        ASSERT_NO_THROW(bake_job_file(prepared->probeJob, constant(0.25f, 0.5f, 1.0f)));
    }
    std::vector<Solvarin::ProbeLighting> lighting;
    ASSERT_EQ(Solvarin::ReadPackedProbeLighting(config.outputExr, prepared->probeCount, prepared->probeAtlasHeight,
                  lighting),
        "");
    ASSERT_EQ(lighting.size(), prepared->probeCount);
    // The six direction tiles of each probe carry the baked colour (the other six are the runtime's zeros).
    for (const Solvarin::ProbeLighting& probe : lighting)
        for (size_t d = 0; d < 6; ++d) {
            EXPECT_NEAR(probe.colors[d].x, 0.25f, 1e-6f);
            EXPECT_NEAR(probe.colors[d].z, 1.0f, 1e-6f);
        }
}
