// Render extensions of game modules beside the same essential work done directly:
// - 4,096 transient reservations of 256 bytes through the resource services in one encode scope (pages
//   reused from an earlier frame) beside a bump allocator over one mapped buffer copying the same bytes and
//   writing the same (handle, offset, length) records;
// - a persistent buffer made and released through the resource services beside `Device::newBuffer` of the
//   accounted size, dropped;
// - 1,000 draws through `SVGpuTable` (bind pipeline, a buffer, a texture, 64 bytes, draw) beside the same
//   calls on the layer's render encoder with the same objects.
// Both sides of a pair record into a command buffer of their own that is dropped uncommitted, so the GPU's
// own work is in neither figure.

#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPassDescriptor.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/MetalFrameResources.h"
#include "Rendering/Resources/MetalResourceStorage.h"
#include "Rendering/Resources/ModuleGpuHandles.h"
#include "Rendering/Resources/ModuleGpuTable.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr uint32_t kReservations = 4096;
constexpr uint64_t kReservationBytes = 256;
constexpr uint32_t kDraws = 1000;
constexpr uint64_t kBufferBytes = 4096;

// A vertex function reading a storage buffer and a 64-byte block, a fragment function sampling a texture.
const char* kVertexSource = R"(#version 450
layout(std430, binding = 1) readonly buffer Offsets { vec4 offsets[]; } b_offsets;
layout(std140, binding = 0) uniform DrawBlock { vec4 values[4]; } u_draw;
void main()
{
    vec2 corner = vec2(gl_VertexID == 1 ? 1.0 : 0.0, gl_VertexID == 2 ? 1.0 : 0.0);
    gl_Position = vec4(corner * 0.01 + u_draw.values[0].xy + b_offsets.offsets[0].xy, 0.0, 1.0);
}
)";
const char* kFragmentSource = R"(#version 450
layout(binding = 0) uniform sampler2D tint;
layout(location = 0) out vec4 o_color;
void main()
{
    o_color = texelFetch(tint, ivec2(0), 0);
}
)";

struct Setup {
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Texture> target, sampled;
    GPU::Ref<GPU::Buffer> offsets;
    ModuleGpuHandles handles;
    uint64_t owner = 0;
    uint64_t pipeline = 0;
    std::shared_ptr<MetalResourceStorage::Owner> storage;

    static Setup& get()
    {
        static Setup s;
        return s;
    }

    Setup()
    {
        device = GPU::Device::createSystemDefaultDevice();
        if (!device)
            return;
        queue = device->newCommandQueue();
        auto targetDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, 64, 64, false);
        targetDesc.usage = GPU::TextureUsage::RenderTarget | GPU::TextureUsage::ShaderRead;
        target = device->newTexture(targetDesc);
        sampled = device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 4, 4, false));
        const float zero[4] = {0, 0, 0, 0};
        offsets = device->newBuffer(zero, sizeof zero, GPU::ResourceOptions::StorageModeShared);
        storage = MetalResourceStorage::makeOwner(*device);

        // The pipeline is made the way an extension makes it: at create, from its library handle.
        owner = handles.newOwner();
        std::string error;
        auto library = GPU::Library::fromSources({{"BenchDrawVertex", GPU::FunctionType::Vertex, kVertexSource},
                                                     {"BenchDrawFragment", GPU::FunctionType::Fragment, kFragmentSource}},
            &error);
        const uint64_t libraryHandle = handles.add(ModuleGpuKind::Library, owner, ModuleGpuLifetime::Owner, library);
        SVMetalExtensionCreateInfo info {};
        info.size = sizeof info;
        info.version = 3;
        info.device = ModuleGpuTable::api();
        info.library = libraryHandle;
        info.colorPixelFormat = uint64_t(GPU::PixelFormat::BGRA8Unorm);
        info.sampleCount = 1;
        ModuleGpuTable::CallScope create(handles, owner, *device, &info);
        SVGpuRenderPipelineDesc desc {};
        desc.size = sizeof desc;
        desc.vertexFunction = "BenchDrawVertex";
        desc.fragmentFunction = "BenchDrawFragment";
        desc.colorPixelFormat = info.colorPixelFormat;
        pipeline = info.device->createRenderPipeline(&info, libraryHandle, &desc);
    }

    bool usable(benchmark::State& state) const
    {
        if (device && pipeline && storage)
            return true;
        state.SkipWithError("no GPU device or module pipeline");
        return false;
    }
};

/// One encode call of an extension: the GPU table's call scope and the resource services' scope on one
/// frame context.
struct EncodeCall {
    EncodeCall(Setup& s, std::shared_ptr<MetalFrameResources::Lease>& lease)
        : commandBuffer(s.queue->commandBuffer())
    {
        context.size = sizeof context;
        context.stage = SV_METAL_STAGE_OPAQUE;
        context.width = context.height = 64;
        gpuScope.emplace(s.handles, s.owner, *s.device, &context, commandBuffer);
        context.commandBuffer = gpuScope->frameCommandBuffer();
        context.colorTexture = gpuScope->frameTexture(s.target);
        // As the framework opens it: command buffer, targets and handles come from the GPU table's scope.
        resources.emplace(*s.device, &context, lease, s.storage, "Bench.extension");
    }
    ~EncodeCall()
    {
        resources.reset();
        gpuScope.reset();
    }

    GPU::Ref<GPU::CommandBuffer> commandBuffer;
    SVMetalFrameContext context {};
    std::optional<ModuleGpuTable::CallScope> gpuScope;
    std::optional<MetalFrameResources::EncodeScope> resources;
};

std::array<uint8_t, kReservationBytes> payload()
{
    std::array<uint8_t, kReservationBytes> bytes {};
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    return bytes;
}

void BM_ReserveTransientServices(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const auto bytes = payload();
    const SVMetalResourceServices* services = MetalFrameResources::api();
    // One frame first, so the pool holds the pages every measured frame reuses.
    for (int warm = 0; warm < 2; ++warm) {
        std::shared_ptr<MetalFrameResources::Lease> lease;
        {
            EncodeCall call(s, lease);
            SVMetalBufferSlice slice;
            for (uint32_t i = 0; i < kReservations; ++i)
                services->reserveTransient(&call.context, bytes.data(), kReservationBytes, 256, &slice);
        }
        MetalFrameResources::complete(lease);
    }
    std::vector<SVMetalBufferSlice> slices(kReservations);
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<MetalFrameResources::Lease> lease;
        {
            EncodeCall call(s, lease);
            state.ResumeTiming();
            uint32_t made = 0;
            for (uint32_t i = 0; i < kReservations; ++i)
                made += services->reserveTransient(&call.context, bytes.data(), kReservationBytes, 256, &slices[i]);
            if (made != kReservations)
                state.SkipWithError("a reservation was refused");
            benchmark::DoNotOptimize(slices.data());
            state.PauseTiming();
        }
        MetalFrameResources::complete(lease);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReservations);
}
BENCHMARK(BM_ReserveTransientServices)->Unit(benchmark::kMicrosecond);

void BM_ReserveTransientBumpBaseline(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const auto bytes = payload();
    const GPU::Ref<GPU::Buffer> page
        = s.device->newBuffer(size_t(kReservations * kReservationBytes), GPU::ResourceOptions::StorageModeShared);
    auto* contents = static_cast<uint8_t*>(page->contents());
    std::vector<SVMetalBufferSlice> slices(kReservations);
    for (auto _ : state) {
        uint64_t used = 0;
        for (uint32_t i = 0; i < kReservations; ++i) {
            const uint64_t offset = (used + 255) & ~uint64_t(255);
            std::memcpy(contents + offset, bytes.data(), kReservationBytes);
            slices[i] = {uint64_t(i + 1), offset, kReservationBytes};
            used = offset + kReservationBytes;
        }
        benchmark::DoNotOptimize(slices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReservations);
}
BENCHMARK(BM_ReserveTransientBumpBaseline)->Unit(benchmark::kMicrosecond);

void BM_PersistentBufferServices(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const SVMetalResourceServices* services = MetalFrameResources::api();
    // A frame keeps what it made alive until it completes, so a frame makes a batch and a new one follows.
    constexpr int kPerFrame = 256;
    while (state.KeepRunningBatch(kPerFrame)) {
        state.PauseTiming();
        std::shared_ptr<MetalFrameResources::Lease> lease;
        {
            EncodeCall call(s, lease);
            state.ResumeTiming();
            for (int i = 0; i < kPerFrame; ++i) {
                const uint64_t buffer = services->createBuffer(&call.context, kBufferBytes);
                if (!buffer || !services->releaseBuffer(&call.context, buffer))
                    state.SkipWithError("create or release refused");
                benchmark::DoNotOptimize(buffer);
            }
            state.PauseTiming();
        }
        MetalFrameResources::complete(lease);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PersistentBufferServices)->Unit(benchmark::kMicrosecond);

void BM_PersistentBufferDeviceBaseline(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    for (auto _ : state) {
        GPU::Ref<GPU::Buffer> buffer
            = s.device->newBuffer(size_t(kBufferBytes), GPU::ResourceOptions::StorageModePrivate);
        benchmark::DoNotOptimize(buffer.get());
    }
}
BENCHMARK(BM_PersistentBufferDeviceBaseline)->Unit(benchmark::kMicrosecond);

void BM_DrawsGpuTable(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    const SVGpuTable* gpu = ModuleGpuTable::api();
    const float block[16] = {};
    for (auto _ : state) {
        std::shared_ptr<MetalFrameResources::Lease> lease;
        EncodeCall call(s, lease);
        const SVMetalFrameContext* context = &call.context;
        const uint64_t offsets = call.gpuScope->frameBuffer(s.offsets, 0, s.offsets->length());
        const uint64_t sampled = call.gpuScope->frameTexture(s.sampled);
        SVGpuRenderPassDesc pass {};
        pass.size = sizeof pass;
        pass.colorLoadAction = 1;
        pass.colorTexture = context->colorTexture;
        uint32_t ok = gpu->beginRender(context, &pass);
        for (uint32_t i = 0; i < kDraws; ++i) {
            ok &= gpu->bindPipeline(context, s.pipeline);
            ok &= gpu->bindBuffer(context, SV_GPU_STAGE_VERTEX, 1, offsets, 0);
            ok &= gpu->bindTexture(context, SV_GPU_STAGE_FRAGMENT, 0, sampled);
            ok &= gpu->setBytes(context, SV_GPU_STAGE_VERTEX, 0, block, sizeof block);
            ok &= gpu->draw(context, 3, 0, 3, 1);
        }
        ok &= gpu->endEncoder(context);
        if (!ok)
            state.SkipWithError("a GPU table call was refused");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawsGpuTable)->Unit(benchmark::kMicrosecond);

void BM_DrawsEncoderBaseline(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.usable(state))
        return;
    // The very objects the table's handles name.
    const auto pipeline = s.handles.get<GPU::RenderPipelineState>(s.pipeline, ModuleGpuKind::RenderPipeline, s.owner);
    const float block[16] = {};
    for (auto _ : state) {
        // The frame context's handles cost the table side as much; the baseline makes them too.
        std::shared_ptr<MetalFrameResources::Lease> lease;
        EncodeCall call(s, lease);
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = s.target;
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Load;
        pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
        GPU::RenderCommandEncoder* encoder = call.commandBuffer->renderCommandEncoder(pass);
        for (uint32_t i = 0; i < kDraws; ++i) {
            encoder->setRenderPipelineState(pipeline);
            encoder->setVertexBuffer(s.offsets, 0, 1);
            encoder->setFragmentTexture(s.sampled, 0);
            encoder->setVertexBytes(block, sizeof block, 0);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3, 1);
        }
        encoder->endEncoding();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_DrawsEncoderBaseline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
