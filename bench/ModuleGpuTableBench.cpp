// 1,000 draws of a render extension through the GPU call table (bind pipeline, a buffer, a texture, 64 bytes,
// draw) beside the same calls on the GPU layer's render encoder with the same objects. Both record one render
// pass into a command buffer that is then dropped uncommitted, so the figures are the recording cost alone
// (the rasterizer's work is the same for both and would hide it). The table's side includes what the
// extension framework does per call: the call scope and the handles of the frame's objects.

#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Resources/ModuleGpuHandles.h"
#include "Rendering/Resources/ModuleGpuTable.h"

#include <benchmark/benchmark.h>

#include <array>
#include <string>

using namespace Solvarin;

namespace {

// Two benchmarks share one Setup, built on first use, which holds the device, the queue, the
// textures, the vertex buffer and two pipelines made from the same shaders, one for each API. Each
// iteration takes a new command buffer from the queue, opens one pass on the target, records
// kDraws identical draws and ends the encoder. The table side names its objects by integer handles
// inside a CallScope, while the layer side passes the references directly. Binding slots, vertex
// counts and pipeline formats have to stay equal on both sides, or the two timings stop being
// comparable.
constexpr int kDraws = 1000;

// Positions are fetched from a storage buffer by gl_VertexID, so neither pipeline is given a
// vertex layout. Binding 0 is the index at which both loops bind the points buffer.
const char* kVertex = R"(#version 450
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; } b_points;
void main() { gl_Position = b_points.points[gl_VertexID]; }
)";

// The image sits at binding 0 and the uniform block at binding 1, the indices both loops use for
// the texture and the bytes. Four vec4 of 16 bytes make the 64 bytes set per draw.
const char* kFragment = R"(#version 450
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D u_image;
layout(std140, binding = 1) uniform Params { vec4 values[4]; } u_params;
void main() { o_color = texture(u_image, vec2(0.5)) * u_params.values[0]; }
)";

struct Setup {
    GPU::Ref<GPU::Device> device;
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Library> library;
    GPU::Ref<GPU::Texture> target, image;
    GPU::Ref<GPU::Buffer> points;
    GPU::Ref<GPU::RenderPipelineState> layerPipeline;
    ModuleGpuHandles handles;
    uint64_t owner = 0, tablePipeline = 0;
    // Zeroed storage that stands in for the create info. make() hands the same address to the
    // CallScope and to createRenderPipeline; context below plays that part for the frame calls.
    alignas(8) std::array<unsigned char, 56> createInfo {};
    alignas(8) std::array<unsigned char, 168> context {};

    // Kept until the process ends, so creating the device and compiling the shaders stay outside
    // the timed loops.
    static Setup& get()
    {
        static Setup* s = [] {
            auto* setup = new Setup;
            setup->make();
            return setup;
        }();
        return *s;
    }

    // With no device this returns early, leaving the references empty and tablePipeline at 0,
    // which the benchmarks test before they touch anything else.
    void make()
    {
        device = GPU::Device::createSystemDefaultDevice();
        if (!device)
            return;
        queue = device->newCommandQueue();
        std::string error;
        library = GPU::Library::fromSources({{"bench_vertex", GPU::FunctionType::Vertex, kVertex},
                                                {"bench_fragment", GPU::FunctionType::Fragment, kFragment}},
            &error);
        auto targetDesc = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 64, 64, false);
        targetDesc.usage = GPU::TextureUsage::RenderTarget;
        targetDesc.storageMode = GPU::StorageMode::Private;
        target = device->newTexture(targetDesc);
        image = device->newTexture(GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 16, 16, false));
        // Three vec4 positions of 16 bytes, 48 bytes in total, one for each vertex of the triangle
        // a draw covers.
        points = device->newBuffer(3 * 16, GPU::ResourceOptions::StorageModeShared);

        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = library->newFunction("bench_vertex");
        desc.fragmentFunction = library->newFunction("bench_fragment");
        // Has to equal the format of the target texture; the table's descriptor below repeats the
        // same value as an integer.
        desc.colorAttachments[0].pixelFormat = GPU::PixelFormat::RGBA8Unorm;
        layerPipeline = device->newRenderPipelineState(desc, &error);

        owner = handles.newOwner();
        // The table takes handles, not references, so the library is registered under the same
        // owner that the scope is opened for.
        const uint64_t lib = handles.add(ModuleGpuKind::Library, owner, ModuleGpuLifetime::Owner, library);
        const auto* info = reinterpret_cast<const SVMetalExtensionCreateInfo*>(createInfo.data());
        ModuleGpuTable::CallScope scope(handles, owner, *device, info);
        const SVGpuRenderPipelineDesc pipeline {sizeof(SVGpuRenderPipelineDesc), SV_GPU_BLEND_NONE, "bench_vertex",
            "bench_fragment", uint64_t(GPU::PixelFormat::RGBA8Unorm), 0, 0, 0};
        tablePipeline = ModuleGpuTable::api()->createRenderPipeline(info, lib, &pipeline);
    }

    GPU::RenderPassDescriptor pass() const
    {
        GPU::RenderPassDescriptor desc;
        desc.colorAttachments[0].texture = target;
        desc.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        return desc;
    }
};

// Only the first four floats are 1 and the other twelve are 0, so values[0] leaves the sampled
// colour unchanged.
const std::array<float, 16> kBytes {1, 1, 1, 1};

void BM_DrawsThroughGpuTable(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.device || !s.layerPipeline || !s.tablePipeline) {
        state.SkipWithError("no GPU device");
        return;
    }
    const SVGpuTable& gpu = *ModuleGpuTable::api();
    const auto* frame = reinterpret_cast<const SVMetalFrameContext*>(s.context.data());
    for (auto _ : state) {
        // Declared outside the inner block so that it outlives the scope and its commands can
        // still be read after the scope has closed.
        auto commandBuffer = s.queue->commandBuffer();
        {
            ModuleGpuTable::CallScope scope(s.handles, s.owner, *s.device, frame, commandBuffer);
            // These handles are requested again in every iteration because they come from the
            // scope, which lasts for one iteration; the pipeline handle from make() is reused
            // throughout.
            const uint64_t target = scope.frameTexture(s.target);
            const uint64_t image = scope.frameTexture(s.image);
            const uint64_t points = scope.frameBuffer(s.points, 0, s.points->length());
            const SVGpuRenderPassDesc pass {sizeof(SVGpuRenderPassDesc), 2, target, 0, {0, 0, 0, 1}, 1.0f, 0};
            gpu.beginRender(frame, &pass);
            for (int i = 0; i < kDraws; ++i) {
                gpu.bindPipeline(frame, s.tablePipeline);
                gpu.bindBuffer(frame, SV_GPU_STAGE_VERTEX, 0, points, 0);
                gpu.bindTexture(frame, SV_GPU_STAGE_FRAGMENT, 0, image);
                gpu.setBytes(frame, SV_GPU_STAGE_FRAGMENT, 1, kBytes.data(), 64);
                gpu.draw(frame, 3, 0, 3, 1);
            }
            gpu.endEncoder(frame);
            benchmark::DoNotOptimize(scope.finish());
        }
        benchmark::DoNotOptimize(commandBuffer->commands().size());
    }
    // Counts draws, not passes: an iteration of 500 microseconds would be reported as 2 million
    // items per second.
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawsThroughGpuTable)->Unit(benchmark::kMicrosecond);

void BM_DrawsOnLayerEncoder(benchmark::State& state)
{
    Setup& s = Setup::get();
    // tablePipeline is not tested because this side uses only layerPipeline.
    if (!s.device || !s.layerPipeline) {
        state.SkipWithError("no GPU device");
        return;
    }
    for (auto _ : state) {
        auto commandBuffer = s.queue->commandBuffer();
        auto* encoder = commandBuffer->renderCommandEncoder(s.pass());
        for (int i = 0; i < kDraws; ++i) {
            encoder->setRenderPipelineState(s.layerPipeline);
            encoder->setVertexBuffer(s.points, 0, 0);
            encoder->setFragmentTexture(s.image, 0);
            encoder->setFragmentBytes(kBytes.data(), 64, 1);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3, 1);
        }
        encoder->endEncoding();
        benchmark::DoNotOptimize(commandBuffer->commands().size());
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}
BENCHMARK(BM_DrawsOnLayerEncoder)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
