// IBL generation: `IBLGenerator::processEnvironmentMap` at specular resolution 64 beside the same textures,
// command buffers and dispatches encoded directly on the GPU layer with the generator's own pipelines.
#include "BenchSupport.h"
#include "Core/Log.h"
#include "Rendering/Environment/IBLGenerator.h"
#include "Rendering/GPU/BlitCommandEncoder.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/Texture.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Both benchmarks must use this one value, or they would no longer do the same amount of GPU work.
constexpr uint32_t kResolution = 64;

// The GPU objects both benchmarks share, so that device creation and pipeline loading stay out of
// the timings. `ready` is true only once the generator has its pipelines, and callers must test it
// before using anything else here.
struct Setup {
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    IBLGenerator generator;
    GPU::Ref<GPU::Texture> panorama;
    bool ready = false;

    // A set `device` marks the setup as done, so later calls return at once, even if the generator
    // failed to initialize and `ready` is false. Without a device nothing is stored, and the next
    // call tries again.
    static Setup& get()
    {
        static Setup s;
        if (s.device)
            return s;
        LogCapture quiet;
        s.device = GPU::Device::createSystemDefaultDevice();
        if (!s.device)
            return s;
        s.queue = s.device->newCommandQueue();
        std::string error;
        auto library = s.device->newLibraryWithFile(SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib", &error);
        s.ready = s.generator.initialize(s.device.get(), s.queue.get(), library);
        auto desc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA16Float, 256, 128, false);
        // Shared storage lets the CPU fill the texture directly through replaceRegion below.
        desc.storageMode = GPU::StorageMode::Shared;
        s.panorama = s.device->newTexture(desc);
        // Every channel gets the same half-float bits, so the panorama is uniform. A texel is four
        // channels of two bytes, which makes a row 256 * 8 = 2048 bytes.
        std::vector<uint16_t> texels(256 * 128 * 4, 0x3c00);
        s.panorama->replaceRegion(GPU::Region::make2D(0, 0, 256, 128), 0, texels.data(), 256 * 8);
        return s;
    }
};

GPU::Ref<GPU::Texture> newCube(GPU::Device& device, uint32_t edge, uint32_t mips)
{
    auto desc = GPU::TextureDescriptor::textureCube(GPU::PixelFormat::RGBA16Float, edge, false);
    desc.mipmapLevelCount = mips;
    // Compute kernels write these cubes, and later passes read the source cube, so both usages are
    // needed.
    desc.usage = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::ShaderWrite;
    desc.storageMode = GPU::StorageMode::Shared;
    return device.newTexture(desc);
}

void BM_ProcessEnvironmentMap(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU or IBL kernels");
        return;
    }
    LogCapture quiet;
    const auto process = [&] {
        IBLMaps maps = s.generator.processEnvironmentMap(s.panorama, kResolution);
        benchmark::DoNotOptimize(maps.irradianceCube.get());
    };
    // One run goes through warmUp ahead of the loop, to keep first-use costs out of the measured
    // iterations.
    Bench::warmUp(process, 1);
    for (auto _ : state)
        process();
}
BENCHMARK(BM_ProcessEnvironmentMap)->Unit(benchmark::kMillisecond);

// Follows the chain panorama, cube, cube mips, prefiltered levels, irradiance. The order matters
// because the last two stages both sample the cube. One pass submits 44 command buffers and waits
// for each: one for the cube, one for the mips, 6 * 6 for the prefiltered levels and six for
// irradiance.
void BM_DirectDispatches(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU or IBL kernels");
        return;
    }
    IBLGenerator& g = s.generator;
    // Gives each dispatch its own command buffer and blocks until the GPU has finished it, so a
    // later stage never reads a half-written texture. The encoder must be ended before the commit.
    const auto run = [&](auto&& encode) {
        auto commands = s.queue->commandBuffer();
        GPU::ComputeCommandEncoder* encoder = commands->computeCommandEncoder();
        encode(*encoder);
        encoder->endEncoding();
        commands->commit();
        commands->waitUntilCompleted();
    };
    const auto dispatches = [&] {
        const uint32_t edge = 2 * kResolution;
        auto cube = newCube(*s.device, edge, IBLGenerator::fullMipCount(edge));
        run([&](GPU::ComputeCommandEncoder& e) {
            e.setComputePipelineState(g.getEquirectPipeline());
            e.setTexture(s.panorama, 0);
            e.setTexture(cube, 1);
            e.setSamplerState(g.getSampler(), 0);
            // The depth of 6 covers all cube faces in one dispatch, unlike the later stages, which
            // dispatch face by face.
            e.dispatchThreads({edge, edge, 6}, {16, 16, 1});
        });
        // The mip chain is filled from level 0, so this has to follow the dispatch that writes
        // that level.
        auto mips = s.queue->commandBuffer();
        GPU::BlitCommandEncoder* blit = mips->blitCommandEncoder();
        blit->generateMipmaps(cube);
        blit->endEncoding();
        mips->commit();
        mips->waitUntilCompleted();

        auto prefiltered = newCube(*s.device, kResolution, 6);
        for (uint32_t level = 0; level < 6; ++level) {
            // The view exposes a single mip level with all six faces, so the kernel's writes land
            // in that level only.
            auto view = prefiltered->newTextureView(
                GPU::PixelFormat::RGBA16Float, GPU::TextureType::TypeCube, {level, 1}, {0, 6});
            const uint32_t size = IBLGenerator::mipEdge(kResolution, level);
            for (uint32_t face = 0; face < 6; ++face) {
                // The bytes are copied to the kernel as they lie, so field order and sizes must
                // match what the shader reads: five 4-byte values, 20 bytes without padding.
                // Roughness rises by 0.2 a level, from 0 at level 0 to 1 at level 5; level 3 gives
                // 0.6.
                struct {
                    float roughness;
                    uint32_t size, samples, face, level;
                } params {float(level) / 5.0f, size, IBLGenerator::prefilterSampleCount(level), face, level};
                run([&](GPU::ComputeCommandEncoder& e) {
                    e.setComputePipelineState(g.getPrefilteredPipeline());
                    e.setBytes(&params, sizeof(params), 0);
                    e.setTexture(cube, 0);
                    e.setTexture(view, 1);
                    e.setSamplerState(g.getSampler(), 0);
                    e.dispatchThreads({size, size, 1}, {16, 16, 1});
                });
            }
        }
        auto irradiance = newCube(*s.device, 32, 1);
        for (uint32_t face = 0; face < 6; ++face) {
            run([&](GPU::ComputeCommandEncoder& e) {
                e.setComputePipelineState(g.getIrradiancePipeline());
                e.setTexture(cube, 0);
                e.setTexture(irradiance, 1);
                e.setSamplerState(g.getSampler(), 0);
                // This kernel takes the bare face index in buffer slot 0, not a parameter struct.
                e.setBytes(&face, sizeof(face), 0);
                e.dispatchThreads({32, 32, 1}, {8, 8, 1});
            });
        }
        benchmark::DoNotOptimize(irradiance.get());
    };
    Bench::warmUp(dispatches, 1);
    for (auto _ : state)
        dispatches();
}
BENCHMARK(BM_DirectDispatches)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
