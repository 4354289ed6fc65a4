/*
 * Checks how a renderer builds its sky and atmosphere pipelines from whichever shader library is
 * set. libraryWith writes a small library as text, the fixture starts a renderer, and each test
 * sets the library before it asks the environment stage to build, then reads the results through
 * lighting().pipelines(). Error output is compared as exact text, so a reworded message or an
 * extra line fails a test.
 */
#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace Solvarin;

namespace {

/// A shader library holding the named functions, each a trivial body of its stage.
GPU::Ref<GPU::Library> libraryWith(const std::vector<std::pair<std::string, std::string>>& functions)
{
    std::string text = "SOLVARIN-SHADER-LIBRARY 1\n";
    for (const auto& [name, stage] : functions) {
        std::string source;
        if (stage == "vertex")
            source = "#version 450\nvoid main() { gl_Position = vec4(0.0, 0.0, 1.0, 1.0); }\n";
        else if (stage == "fragment")
            source = "#version 450\nlayout(location = 0) out vec4 color;\nvoid main() { color = vec4(0.2, 0.4, 0.8, 1.0); }\n";
        else
            source = "#version 450\nlayout(local_size_x = 8, local_size_y = 8) in;\nvoid main() { }\n";
        // The header line carries the source's size in bytes; the newline written after the source
        // is a separator and is not part of that size.
        text += "function " + name + " " + stage + " " + std::to_string(source.size()) + "\n" + source + "\n";
    }
    std::string error;
    auto library = GPU::Library::loadFromMemory(text + "end\n", &error);
    // Non-fatal because the ASSERT macros cannot be used in a function that returns a value; a
    // failed load shows the loader's error text.
    EXPECT_NE(library, nullptr) << error;
    return library;
}

class EnvironmentPipelinesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogCapture quiet;
        ASSERT_TRUE(renderer.initialize(nullptr)) << quiet.errors();
    }
    void TearDown() override
    {
        LogCapture quiet;
        renderer.shutdown();
    }
    Renderer renderer;
};

TEST_F(EnvironmentPipelinesTest, SkyPipelineFollowsTheSampleCountAndKeepsItsDepthState)
{
    renderer.setShaderLibrary(libraryWith({{"skybox_vertex", "vertex"}, {"skybox_fragment", "fragment"}}));
    {
        LogCapture log;
        renderer.environment().buildEnvironmentPipeline();
        EXPECT_EQ(log.errors(), "");
    }
    // Held by reference, so the checks further down see rebuilt pipelines without fetching the
    // record again.
    const auto& p = renderer.environment().lighting().pipelines();
    ASSERT_NE(p.skyboxPipeline, nullptr);
    ASSERT_NE(p.skyboxDepthState, nullptr);
    EXPECT_EQ(p.skyboxPipeline->descriptor().rasterSampleCount, 1u);
    EXPECT_EQ(p.skyboxPipeline->descriptor().colorAttachments[0].pixelFormat, GPU::PixelFormat::BGRA8Unorm);
    EXPECT_EQ(p.skyboxPipeline->descriptor().depthAttachmentPixelFormat, GPU::PixelFormat::Depth32Float);
    // Kept to show that a rebuild for other target formats leaves the same depth state object in
    // place.
    const auto depth = p.skyboxDepthState;

    renderer.ensureRenderTargets(64, 32, 4, static_cast<int32_t>(GPU::PixelFormat::RGBA16Float));
    {
        LogCapture quiet;
        renderer.environment().buildEnvironmentPipeline();
    }
    // Compared with the count the render targets report, not with the 4 that was requested.
    EXPECT_EQ(p.skyboxPipeline->descriptor().rasterSampleCount, renderer.renderTargets().sampleCount());
    EXPECT_EQ(p.skyboxPipeline->descriptor().colorAttachments[0].pixelFormat, GPU::PixelFormat::RGBA16Float);
    EXPECT_EQ(p.skyboxDepthState, depth);

    // Without the fragment function: one line, and the previous pipeline stays.
    const auto previous = p.skyboxPipeline;
    renderer.setShaderLibrary(libraryWith({{"skybox_vertex", "vertex"}}));
    LogCapture log;
    renderer.environment().buildEnvironmentPipeline();
    EXPECT_EQ(log.errors(), "Skybox shaders not found in library!\n");
    EXPECT_EQ(p.skyboxPipeline, previous);
}

TEST_F(EnvironmentPipelinesTest, AtmosphereKernelsAreBuiltOneByOne)
{
    renderer.setShaderLibrary(libraryWith({{"atmosphere_transmittance_lut", "kernel"},
        {"atmosphere_sky_view_lut", "kernel"}, {"atmosphere_aerial_perspective_lut", "kernel"}}));
    LogCapture log;
    renderer.environment().buildAtmospherePipelines();
    // The multi-scattering kernel is the one left out of the library: it costs one log line and a
    // null pipeline, and the other three are still built.
    EXPECT_EQ(log.errors(), "Missing atmosphere shader function: atmosphere_multi_scattering_lut\n");
    const auto& p = renderer.environment().lighting().pipelines();
    EXPECT_NE(p.atmosphereTransmittancePipeline, nullptr);
    EXPECT_EQ(p.atmosphereMultiScatteringPipeline, nullptr);
    EXPECT_NE(p.atmosphereSkyViewPipeline, nullptr);
    EXPECT_NE(p.atmosphereAerialPerspectivePipeline, nullptr);

    LogCapture quiet;
    // TearDown calls shutdown again after this, so shutdown has to cope with a renderer that is
    // already down.
    renderer.shutdown();
    EXPECT_EQ(renderer.environment().lighting().pipelines().atmosphereTransmittancePipeline, nullptr);
    EXPECT_EQ(renderer.environment().lighting().pipelines().skyboxDepthState, nullptr);
}

} // namespace
