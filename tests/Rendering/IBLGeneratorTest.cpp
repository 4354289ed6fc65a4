/*
 * Checks the image-based-lighting generator on a GPU device by reading back the textures it makes,
 * and checks its size arithmetic without a device. The device tests share one path: the fixture
 * supplies device, queue and shader library, `initialize` builds the BRDF table, and
 * `processEnvironmentMap` turns a two-tone panorama into three cubes. Log text is compared in
 * full, so each LogCapture has to span just the calls whose messages it checks.
 */
#include "Rendering/Environment/IBLGenerator.h"

#include "EnvironmentFixture.h"
#include "Core/Log.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Solvarin;
using EnvironmentTest::faceMean;
using EnvironmentTest::halfToFloat;

namespace {

// The directory is a build-time constant, so the metallib must be built before these tests run. A
// failed load is caught by the null check in SetUp.
GPU::Ref<GPU::Library> engineLibrary(GPU::Device& device)
{
    std::string error;
    return device.newLibraryWithFile(std::string(SOLVARIN_BINARY_DIR) + "/lib/SolvarinShaders.metallib", &error);
}

/// A 16 x 8 RGBA16Float panorama: upper half `sky`, lower half `ground`.
GPU::Ref<GPU::Texture> panorama(GPU::Device& device, float sky, float ground)
{
    auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, 16, 8, false);
    // Shared storage lets the CPU write the texels directly with replaceRegion.
    desc.storageMode = GPU::StorageMode::Shared;
    auto texture = device.newTexture(desc);
    // 1.0 and 0.25 in half floats are exact: 0x3c00, 0x3400; 4.0 is 0x4400.
    const auto half = [](float v) -> uint16_t { return v == 4.0f ? 0x4400 : v == 1.0f ? 0x3c00 : v == 0.25f ? 0x3400 : 0; };
    // `half` turns every value except 4, 1 and 0.25 into 0, so a test with a new brightness must
    // extend it first.
    std::vector<uint16_t> texels(16 * 8 * 4);
    // Row 3 is the last sky row and row 4 the first ground row. Alpha is 1 throughout.
    for (size_t y = 0; y < 8; ++y)
        for (size_t x = 0; x < 16; ++x)
            for (size_t c = 0; c < 4; ++c)
                texels[(y * 16 + x) * 4 + c] = c == 3 ? 0x3c00 : half(y < 4 ? sky : ground);
    // The last argument is bytes per row: 16 texels x 4 channels x 2 bytes = 128.
    texture->replaceRegion(GPU::Region::make2D(0, 0, 16, 8), 0, texels.data(), 16 * 8);
    return texture;
}

class IBLGeneratorTest : public GPU::Test::GPUTest {
protected:
    void SetUp() override
    {
        GPUTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the lines below would use a device that may not exist.
        if (IsSkipped())
            return;
        library = engineLibrary(*ctx.device);
        ASSERT_NE(library, nullptr);
    }
    GPU::Ref<GPU::Library> library;
};

// The panorama is valid, so the refusal can only come from the missing `initialize`. The empty
// info log shows that the check runs before any progress message.
TEST_F(IBLGeneratorTest, UninitialisedGeneratorReturnsThreeNulls)
{
    IBLGenerator generator;
    LogCapture log;
    const IBLMaps maps = generator.processEnvironmentMap(panorama(*ctx.device, 1.0f, 1.0f), 64);
    EXPECT_EQ(maps.environmentCube, nullptr);
    EXPECT_EQ(maps.prefilteredCube, nullptr);
    EXPECT_EQ(maps.irradianceCube, nullptr);
    EXPECT_EQ(log.errors(), "IBLGenerator: Cannot process - not initialized or no input!\n");
    EXPECT_EQ(log.info(), "");
}

TEST_F(IBLGeneratorTest, InitializeMakesTheBRDFTableOnce)
{
    IBLGenerator generator;
    {
        LogCapture log;
        ASSERT_TRUE(generator.initialize(ctx.device.get(), ctx.queue.get(), library));
        EXPECT_EQ(log.info(),
            "Initializing IBL Generator...\nGenerating BRDF LUT...\nBRDF LUT generated (512x512)\n"
            "IBL Generator initialized successfully!\n");
    }
    const auto lut = generator.getBRDFLUT();
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->pixelFormat(), GPU::PixelFormat::RG16Float);
    EXPECT_EQ(lut->width(), 512u);
    {
        // The second call must succeed silently. Comparing the pointer afterwards proves that the
        // table was kept and not built again.
        LogCapture log;
        EXPECT_TRUE(generator.initialize(ctx.device.get(), ctx.queue.get(), library));
        EXPECT_EQ(log.info() + log.errors(), "");
        EXPECT_EQ(generator.getBRDFLUT(), lut);
    }
    // Head-on and smooth, the split sum is all scale (F0 passes through); head-on and rough, masking
    // takes a good share of the energy.
    uint16_t smooth[2], rough[2];
    // x runs with the view cosine and y with roughness, so (511, 0) is head-on and smooth. One
    // RG16Float texel is 4 bytes, which fills the two-element array.
    ASSERT_TRUE(lut->getBytes(smooth, 4, GPU::Region::make2D(511, 0, 1, 1), 0));
    ASSERT_TRUE(lut->getBytes(rough, 4, GPU::Region::make2D(511, 511, 1, 1), 0));
    // Red is the scale on F0 and green the bias added to it, so 1 and 0 give F0 back unchanged.
    EXPECT_NEAR(halfToFloat(smooth[0]), 1.0f, 0.03f);
    EXPECT_NEAR(halfToFloat(smooth[1]), 0.0f, 0.03f);
    // Scale plus bias is the reflectance for F0 = 1, so this asks for a loss of more than a tenth.
    // The lower bound on the scale rejects a table left at zero.
    EXPECT_LT(halfToFloat(rough[0]) + halfToFloat(rough[1]), 0.9f);
    EXPECT_GT(halfToFloat(rough[0]), 0.3f);

    generator.shutdown();
    EXPECT_FALSE(generator.isInitialized());
    EXPECT_EQ(generator.getBRDFLUT(), nullptr);
    // Shutting down twice must be harmless.
    generator.shutdown();
}

TEST_F(IBLGeneratorTest, PanoramaBecomesThreeCubesFacingTheRightWay)
{
    IBLGenerator generator;
    {
        // Swallows the setup messages, so that `log` below holds only those of the processing
        // step.
        LogCapture quiet;
        ASSERT_TRUE(generator.initialize(ctx.device.get(), ctx.queue.get(), library));
    }
    LogCapture log;
    // 10 is raised to 64: a 128 cube with its full chain, a 64 specular cube with 6 levels, a 32 irradiance cube.
    const IBLMaps maps = generator.processEnvironmentMap(panorama(*ctx.device, 4.0f, 0.25f), 10);
    ASSERT_NE(maps.environmentCube, nullptr);
    ASSERT_NE(maps.prefilteredCube, nullptr);
    ASSERT_NE(maps.irradianceCube, nullptr);
    EXPECT_EQ(maps.environmentCube->textureType(), GPU::TextureType::TypeCube);
    EXPECT_EQ(maps.environmentCube->width(), 128u);
    // 128 halves down to 1 in 8 levels, while the specular chain of 6 stops at an edge of 2.
    EXPECT_EQ(maps.environmentCube->mipmapLevelCount(), 8u);
    EXPECT_EQ(maps.prefilteredCube->width(), 64u);
    EXPECT_EQ(maps.prefilteredCube->mipmapLevelCount(), 6u);
    EXPECT_EQ(maps.irradianceCube->width(), 32u);
    EXPECT_EQ(maps.irradianceCube->mipmapLevelCount(), 1u);
    EXPECT_EQ(log.errors(), "");
    EXPECT_EQ(log.info(),
        "Processing environment map for IBL...\nCubemap generated (128x128 x 6 faces)\n"
        "Prefiltered environment map generated (64x64 x 6 mips)\nIrradiance map generated (32x32 x 6 faces)\n"
        "Environment map IBL processing complete!\n");

    // Face 2 is +Y (the sky half), face 3 is -Y (the ground half).
    EXPECT_NEAR(faceMean(maps.environmentCube, 2, 0)[0], 4.0f, 0.01f);
    // The Y faces stay at least 35 degrees away from the horizon, so filtering at the sky/ground
    // seam cannot reach them and the tolerance can be tight.
    EXPECT_NEAR(faceMean(maps.environmentCube, 3, 0)[1], 0.25f, 0.01f);
    EXPECT_NEAR(faceMean(maps.prefilteredCube, 2, 0)[2], 4.0f, 0.01f);
    // Rougher levels blur towards the horizon but keep the sky brighter than the ground.
    for (uint32_t level = 1; level < 6; ++level) {
        SCOPED_TRACE(level);
        EXPECT_GT(faceMean(maps.prefilteredCube, 2, level)[0], faceMean(maps.prefilteredCube, 3, level)[0]);
    }
    // Irradiance straight up sees mostly sky; a side face sees half of each: (4 + 0.25) / 2.
    EXPECT_GT(faceMean(maps.irradianceCube, 2, 0)[0], 3.0f);
    // Face 0 looks at the horizon. What its upper part gains from the sky its lower part loses to
    // the ground, so the mean stays at the midpoint.
    EXPECT_NEAR(faceMean(maps.irradianceCube, 0, 0)[0], 2.125f, 0.25f);
    // Mirrors the sky bound around the midpoint 2.125: 4.25 - 3.0 = 1.25.
    EXPECT_LT(faceMean(maps.irradianceCube, 3, 0)[0], 1.25f);
}

TEST(IBLGeneratorSizes, ResolutionClampMipChainAndSampleCounts)
{
    EXPECT_EQ(IBLGenerator::clampSpecularResolution(10), 64u);
    EXPECT_EQ(IBLGenerator::clampSpecularResolution(63), 64u);
    EXPECT_EQ(IBLGenerator::clampSpecularResolution(1025), 1024u);
    EXPECT_EQ(IBLGenerator::clampSpecularResolution(4096), 1024u);
    // The environment cube has twice the specular edge, so the largest is 2048, with 12 levels.
    // For sizes that are no power of two the count rounds down: 1023 gives 10.
    EXPECT_EQ(IBLGenerator::fullMipCount(2 * IBLGenerator::clampSpecularResolution(4096)), 12u);
    EXPECT_EQ(IBLGenerator::fullMipCount(1024), 11u);
    EXPECT_EQ(IBLGenerator::fullMipCount(1023), 10u);
    EXPECT_EQ(IBLGenerator::fullMipCount(1), 1u);
    // A 16 specular cube dispatches its levels 4 and 5 as 1 x 1.
    EXPECT_EQ(IBLGenerator::mipEdge(16, 4), 1u);
    // 16 >> 5 would be 0, and a dispatch of that size would write nothing, so the edge is held at
    // 1.
    EXPECT_EQ(IBLGenerator::mipEdge(16, 5), 1u);
    EXPECT_EQ(IBLGenerator::prefilterSampleCount(0), 2048u);
    EXPECT_EQ(IBLGenerator::prefilterSampleCount(1), 1024u);
    // Steady halving from 2048 would leave 64 samples at level 5; the count is held at 512
    // instead.
    EXPECT_EQ(IBLGenerator::prefilterSampleCount(5), 512u);
}

// Loading goes on after the first missing kernel, so one run names all four. The generator must
// then behave as if `initialize` had never been called.
TEST_F(IBLGeneratorTest, MissingKernelsAreEachReported)
{
    IBLGenerator generator;
    LogCapture log;
    // The GPU test library has none of the four kernels.
    EXPECT_FALSE(generator.initialize(ctx.device.get(), ctx.queue.get(), ctx.library));
    EXPECT_EQ(log.errors(),
        "IBLGenerator: brdfLUTKernel not found!\nIBLGenerator: equirectToCubeKernel not found!\n"
        "IBLGenerator: prefilteredEnvKernel not found!\nIBLGenerator: irradianceKernel not found!\n"
        "IBLGenerator: Failed to load compute shaders!\n");
    EXPECT_FALSE(generator.isInitialized());
    EXPECT_EQ(generator.processEnvironmentMap(panorama(*ctx.device, 1.0f, 1.0f), 64).environmentCube, nullptr);
}

} // namespace
