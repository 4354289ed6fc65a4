/*
 * Renders three glowing cubes around an eye point into one equirectangular panorama, uploads it as
 * a GPU texture and lets IBLGenerator turn it into a cubemap. The mean colour of each cube face is
 * then compared with the face that the glowing cube's direction predicts. The baker's pixel layout
 * and the generator's lookup therefore have to agree on axes, signs and row order.
 */
#include "Baker/Events.h"
#include "Baker/Panorama.h"
#include "Core/Log.h"
#include "PanoramaScenes.h"
#include "Rendering/Environment/IBLGenerator.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"
#include "Support/GPUTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace Solvarin;
using namespace Solvarin::Baker;

namespace {

/// The cube face a direction falls on: the major axis, in the +X, -X, +Y, -Y, +Z, -Z order of cube layers.
uint32_t faceOf(const Vec3& d)
{
    // The strict comparison keeps the earlier axis on a tie. For (0, 0, -1) the axis is 2 and the
    // negative sign adds 1, giving face 5.
    size_t axis = 0;
    for (size_t k = 1; k < 3; ++k)
        if (std::abs(d[k]) > std::abs(d[axis]))
            axis = k;
    return uint32_t(axis * 2 + (d[axis] < 0.0f ? 1 : 0));
}

std::array<float, 3> faceMean(const GPU::Ref<GPU::Texture>& cube, uint32_t face)
{
    const uint32_t side = cube->width();
    // Four 16-bit halves per texel, so a row is side * 8 bytes; a cube of another pixel format
    // would be misread here.
    std::vector<uint16_t> texels(size_t(side) * side * 4);
    EXPECT_TRUE(cube->getBytes(
        texels.data(), size_t(side) * 8, texels.size() * 2, GPU::Region::make2D(0, 0, side, side), 0, face));
    // A normal half gets its implicit leading bit back, and its exponent loses the bias of 15 plus
    // 10 for the mantissa bits: 0x3C00 has exponent 15 and mantissa 0, so 1024 * 2^-10 = 1.
    const auto half = [](uint16_t h) {
        const uint32_t exponent = (h >> 10) & 0x1fu, mantissa = h & 0x3ffu;
        const float value = exponent == 0 ? std::ldexp(float(mantissa), -24)
                                          : std::ldexp(float(mantissa | 0x400u), int(exponent) - 25);
        return (h >> 15) ? -value : value;
    };
    std::array<float, 3> sum {};
    for (size_t i = 0; i < texels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            sum[c] += half(texels[i + c]);
    for (float& s : sum)
        s /= float(size_t(side) * side);
    return sum;
}

class BakerPanoramaCube : public GPU::Test::GPUTest { };

TEST_F(BakerPanoramaCube, BakedCubesLandOnThePredictedFaces)
{
    BakeConfig config;
    config.jobType = "reflection_panorama";
    config.width = 128;
    config.height = 64;
    config.samples = 2;
    config.maxBounces = 0;
    config.cameraPosition = {0.0f, 1.0f, 0.0f};
    SceneContract contract;
    contract.materials = {PanoramaScenes::glowing({1.0f, 0.0f, 0.0f}),
        PanoramaScenes::glowing({0.0f, 1.0f, 0.0f}), PanoramaScenes::glowing({0.0f, 0.0f, 1.0f})};
    const Vec3 eye {0.0f, 1.0f, 0.0f};
    const Vec3 axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    // The index picks the axis, the material and the one channel that glows. A cube's near side is
    // 2 away and reaches 1 to each side, a slope of 0.5, so it stays inside its own 90 degree
    // face.
    for (uint32_t i = 0; i < 3; ++i)
        contract.occluders.push_back(PanoramaScenes::cube(eye + axes[i] * 3.0f, 1.0f, i));
    BakeScene scene {config, contract, contract.materials, {0, 1, 2}, {}, {}};
    std::FILE* sink = std::tmpfile();
    set_event_stream(sink);
    ProgressReporter progress;
    const std::vector<float> rgba = render_panorama(scene, progress, {2});
    // Detached before the file closes, so no later event goes to a closed stream.
    set_event_stream(nullptr);
    std::fclose(sink);

    std::string error;
    auto library = ctx.device->newLibraryWithFile(
        std::string(SOLVARIN_BINARY_DIR) + "/lib/SolvarinShaders.metallib", &error);
    ASSERT_NE(library, nullptr) << error;
    IBLGenerator generator;
    {
        LogCapture quiet;
        ASSERT_TRUE(generator.initialize(ctx.device.get(), ctx.queue.get(), library));
    }
    auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA32Float, 128, 64, false);
    desc.storageMode = GPU::StorageMode::Shared;
    auto panorama = ctx.device->newTexture(desc);
    ASSERT_NE(panorama, nullptr);
    panorama->replaceRegion(GPU::Region::make2D(0, 0, 128, 64), 0, rgba.data(), 128 * 16);
    GPU::Ref<GPU::Texture> cube;
    {
        LogCapture quiet;
        cube = generator.equirectToCubemap(panorama, 32);
    }
    ASSERT_NE(cube, nullptr);

    bool lit[6] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t face = faceOf(axes[i]);
        lit[face] = true;
        const std::array<float, 3> mean = faceMean(cube, face);
        SCOPED_TRACE(face);
        // The cube fills about a quarter of its face (half the slope range each way), so 0.05
        // tells lit from dark without fixing the filter's exact result.
        EXPECT_GT(mean[i], 0.05f);
        for (uint32_t c = 0; c < 3; ++c) {
            if (c != i) {
                EXPECT_LT(mean[c], 1e-3f);
            }
        }
    }
    for (uint32_t face = 0; face < 6; ++face) {
        if (lit[face])
            continue;
        const std::array<float, 3> mean = faceMean(cube, face);
        EXPECT_LT(mean[0] + mean[1] + mean[2], 1e-3f) << "face " << face;
    }
}

} // namespace
