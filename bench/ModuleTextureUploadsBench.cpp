// "Solvarin.TextureUploads" uploadTexture of 1024 x 1024 RGBA8 pixels beside a texture made through the GPU
// layer from the same bytes and wrapped in a Texture2D. Both wait until the GL thread has run the upload
// (a command buffer committed after it completes only once the upload ran).

#include "Modules/Host/ModuleHost.h"
#include "Modules/Services/Rendering/ModuleTextures.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

// Uploads the same 4 MiB of pixels (1024 x 1024 x 4 bytes) to the GPU by two routes and times
// each. One shared Setup holds the device, the queue, the texture loader and the pixels, and is
// built on first use. Both benchmarks skip when there is no device, and both block in
// waitForGlThread in each iteration, so the measured time covers the upload itself and not just
// the call that asks for it.
constexpr uint32_t kSide = 1024;

struct Setup {
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    // Built on raw pointers to device and queue, so it stays declared after them: members are
    // destroyed in reverse order and the loader goes first.
    std::unique_ptr<TextureLoader> loader;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kSide) * kSide * 4, 0x5A);

    // Without a device, queue and loader stay null, so callers must test device before they use
    // either or call waitForGlThread.
    static Setup& get()
    {
        static Setup s = [] {
            Setup setup;
            setup.device = GPU::Device::createSystemDefaultDevice();
            if (setup.device) {
                setup.queue = setup.device->newCommandQueue();
                setup.loader = std::make_unique<TextureLoader>(setup.device.get(), setup.queue.get(), false);
            }
            return setup;
        }();
        return s;
    }

    void waitForGlThread() const
    {
        const auto commands = queue->commandBuffer();
        commands->commit();
        commands->waitUntilCompleted();
    }
};

void BM_UploadTextureTable(benchmark::State& state)
{
    Setup& setup = Setup::get();
    if (!setup.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    // Points the service at the shared loader for this run; the source it replaces is kept and put
    // back at the end.
    const auto previous
        = ModuleRenderResources::setTextureLoaderSource([] { return Setup::get().loader.get(); });
    ModuleHost::ExecutionScope scope;
    Scene scene("Bench");
    const uint64_t owner = handleFor(scene.createEntity("Owner"));
    const auto* uploads
        = static_cast<const SVTextureUploadsService*>(ModuleHost::queryService("Solvarin.TextureUploads", 1));
    const auto* api
        = static_cast<const SVRenderResourcesService*>(ModuleHost::queryService("Solvarin.RenderResources", 1));
    for (auto _ : state) {
        const uint64_t id
            = uploads->uploadTexture(owner, kSide, kSide, 0, setup.pixels.data(), setup.pixels.size());
        if (id == 0)
            state.SkipWithError("uploadTexture refused");
        setup.waitForGlThread();
        // Released inside the timed loop, so its cost counts here and the owner does not gather
        // one more texture with each iteration.
        api->releaseResource(owner, id);
    }
    // The scene is a local, so the host is told to forget it before its destructor runs.
    ModuleHost::forgetScene(&scene);
    ModuleRenderResources::setTextureLoaderSource(previous);
}
BENCHMARK(BM_UploadTextureTable)->Unit(benchmark::kMicrosecond);

void BM_UploadTextureDirect(benchmark::State& state)
{
    Setup& setup = Setup::get();
    if (!setup.device) {
        state.SkipWithError("no GPU device");
        return;
    }
    for (auto _ : state) {
        GPU::TextureDescriptor desc
            = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, kSide, kSide, false);
        desc.usage = GPU::TextureUsage::ShaderRead;
        desc.storageMode = GPU::StorageMode::Shared;
        GPU::Ref<GPU::Texture> gpu = setup.device->newTexture(desc);
        // A row is 1024 x 4 = 4096 bytes with no padding, matching how pixels is laid out.
        gpu->replaceRegion(GPU::Region::make2D(0, 0, kSide, kSide), 0, setup.pixels.data(), size_t(kSide) * 4);
        auto texture = std::make_shared<Texture2D>();
        texture->setHandle(std::move(gpu));
        texture->width = kSide;
        texture->height = kSide;
        setup.waitForGlThread();
        benchmark::DoNotOptimize(texture);
    }
}
BENCHMARK(BM_UploadTextureDirect)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
