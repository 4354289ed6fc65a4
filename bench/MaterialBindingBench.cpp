// Per-draw material binding through the binding cache beside the same binds sent straight to the encoder.
//
// 1,000 draws of 10 materials, each material's draws in one run, as the main pass issues them after its
// pipeline sort: pipeline, depth state, cull mode, the frame's buffers and shadow and probe slots, the
// per-draw blocks, the material block and texture table, the project step and the draw. A counting encoder
// stands in for the GPU layer, so the figures are encoder calls per draw and the CPU cost of the binding
// code itself. "Uncached" forgets every entry before each draw, which is what binding without the cache
// sends.
#include "Rendering/Frame/MainPass/MaterialBinding.h"

#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Solvarin;

namespace {

constexpr size_t kDraws = 1000;
constexpr size_t kMaterials = 10;

/// Counts the calls that would reach the GPU layer.
struct CountingEncoder {
    uint64_t calls = 0;
    void setRenderPipelineState(const GPU::Ref<GPU::RenderPipelineState>&) { ++calls; }
    void setDepthStencilState(const GPU::Ref<GPU::DepthStencilState>&) { ++calls; }
    void setCullMode(GPU::CullMode) { ++calls; }
    void setDepthBias(float, float, float) { ++calls; }
    void setVertexBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t) { ++calls; }
    void setFragmentBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t) { ++calls; }
    void setVertexBytes(const void* bytes, size_t, uint32_t) { benchmark::DoNotOptimize(bytes), ++calls; }
    void setFragmentBytes(const void* bytes, size_t, uint32_t) { benchmark::DoNotOptimize(bytes), ++calls; }
    void setFragmentTexture(const GPU::Ref<GPU::Texture>&, uint32_t) { ++calls; }
    void setFragmentSamplerState(const GPU::Ref<GPU::SamplerState>&, uint32_t) { ++calls; }
    void draw() { ++calls; }
};

struct Scene {
    GPU::Ref<GPU::Device> device = GPU::Device::createNoopDevice();
    MaterialFrameBindings frame;
    GPU::Ref<GPU::RenderPipelineState> pipeline;
    GPU::Ref<GPU::DepthStencilState> depth;
    GPU::Ref<GPU::Buffer> vertices, frameUniforms, sun, lights, shadows, probes;
    GPU::Ref<GPU::Texture> atlas, skyView, probeCubes;
    GPU::Ref<GPU::SamplerState> shadowSampler;
    std::vector<std::shared_ptr<Material>> materials;

    GPU::Ref<GPU::Texture> texture()
    {
        return device->newTexture(
            GPU::TextureDescriptor::texture2D(GPU::PixelFormat::RGBA8Unorm, 1, 1, false));
    }

    Scene()
    {
        frame.white = texture();
        frame.black = texture();
        frame.grey = texture();
        frame.flatNormal = texture();
        frame.environment = texture();
        frame.materialSampler = device->newSamplerState({});
        depth = device->newDepthStencilState({});
        vertices = device->newBuffer(1024, 0);
        frameUniforms = device->newBuffer(480, 0);
        sun = device->newBuffer(32, 0);
        lights = device->newBuffer(1024, 0);
        shadows = device->newBuffer(1024, 0);
        probes = device->newBuffer(288, 0);
        atlas = texture();
        skyView = texture();
        probeCubes = texture();
        shadowSampler = device->newSamplerState({});
        for (size_t i = 0; i < kMaterials; ++i) {
            auto material = std::make_shared<Material>("Bench");
            material->albedoTexture = std::make_shared<Texture2D>();
            material->albedoTexture->handle = texture();
            material->normalTexture = std::make_shared<Texture2D>();
            material->normalTexture->handle = texture();
            material->albedo = {0.1f * float(i), 0.5f, 0.5f, 1.0f};
            materials.push_back(material);
        }
    }

    /// One draw as the main pass binds it.
    void draw(RenderBindingCache<CountingEncoder>& cache, const std::shared_ptr<Material>& material,
        ProjectMaterialFrame& project)
    {
        const float transform[32] = {};
        const float staticLighting[16] = {};
        const float objectProbe[76] = {};
        const float ambientCube[24] = {};
        cache.setRenderPipelineState(pipeline);
        cache.setDepthStencilState(depth);
        cache.setFragmentBytes(objectProbe, sizeof(objectProbe), 12);
        MaterialDrawInputs inputs;
        inputs.vertexBlock = true;
        BindMaterial(cache, material, inputs, frame);
        cache.setVertexBytes(staticLighting, sizeof(staticLighting), 4);
        cache.setFragmentTexture(frame.black, 31);
        cache.setFragmentTexture(frame.grey, 32);
        cache.setFragmentTexture(frame.white, 33);
        cache.setFragmentTexture(skyView, 34);
        cache.setVertexBuffer(vertices, 0, 0);
        cache.setVertexBytes(transform, sizeof(transform), 1);
        cache.setVertexBuffer(frameUniforms, 0, 2);
        cache.setFragmentBuffer(frameUniforms, 0, 0);
        cache.setFragmentBuffer(sun, 0, 2);
        for (uint32_t slot : {4u, 5u, 6u, 7u, 8u, 9u})
            cache.setFragmentBuffer(lights, 64 * slot, slot);
        cache.setFragmentBuffer(shadows, 0, 13);
        cache.setFragmentTexture(atlas, 11);
        cache.setFragmentTexture(atlas, 38);
        cache.setFragmentSamplerState(shadowSampler, 2);
        cache.setFragmentBytes(ambientCube, sizeof(ambientCube), 10);
        cache.setFragmentBuffer(probes, 0, 11);
        cache.setFragmentTexture(probeCubes, 35);
        cache.setCullMode(GPU::CullMode::Back);
        benchmark::DoNotOptimize(bindProjectMaterial(cache, material, project));
        cache.encoder()->draw();
    }

    /// Encoder calls of one pass over every draw.
    uint64_t pass(bool cached)
    {
        CountingEncoder encoder;
        RenderBindingCache<CountingEncoder> cache(&encoder);
        ProjectMaterialFrame project;
        for (size_t i = 0; i < kDraws; ++i) {
            if (!cached)
                cache.invalidateAll();
            draw(cache, materials[i * kMaterials / kDraws], project);
        }
        return encoder.calls;
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void run(benchmark::State& state, bool cached)
{
    Scene& s = scene();
    uint64_t calls = 0;
    for (auto _ : state)
        calls = s.pass(cached);
    state.counters["calls_per_draw"] = double(calls) / double(kDraws);
    state.counters["draws_per_second"]
        = benchmark::Counter(double(kDraws), benchmark::Counter::kIsIterationInvariantRate);
    if (cached)
        state.counters["cached_to_uncached"] = double(calls) / double(s.pass(false));
}

void BM_MaterialBindingCached(benchmark::State& state)
{
    run(state, true);
}

void BM_MaterialBindingUncached(benchmark::State& state)
{
    run(state, false);
}

} // namespace

BENCHMARK(BM_MaterialBindingCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaterialBindingUncached)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
