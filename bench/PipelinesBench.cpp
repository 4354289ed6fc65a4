// Material pipeline cache: a cache hit beside a bare hash map of the packed keys, and a miss
// (`buildMaterialPipeline`) beside `Device::newRenderPipelineState` with the same descriptor.
//
// The GPU layer keeps linked programs in a cache of its own while a pipeline using them lives. A real
// miss compiles, so the "Cold" pair drops its pipeline every iteration and both sides compile and link
// from scratch. The "Warm" pair keeps one pipeline of the same functions alive, so both sides hit the
// program cache and only the work around the compiler is measured.
#include "Core/Log.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/Materials/MaterialPipelineCache.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Renderer.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

using namespace Solvarin;

namespace {

constexpr size_t kKeys = 2000;

struct Setup {
    Renderer renderer;
    bool ready = false;
    std::vector<PipelineStateKey> keys;
    std::unordered_map<uint64_t, void*> bare;

    static Setup& get()
    {
        static Setup s;
        if (!s.ready && s.keys.empty()) {
            LogCapture quiet;
            s.ready = s.renderer.initialize(SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib");
            if (!s.ready)
                return s;
            PipelineStateKey base;
            base.baseFlags[0] = base.baseFlags[1] = base.baseFlags[2] = 1;
            base.boundedFragment = 1;
            base.sampleCount = 1;
            s.renderer.materialPipelines().getPipelineState(base);
            const auto pipeline = s.renderer.materialPipelines().pipelineCache().at(base);
            for (uint32_t i = 0; s.keys.size() < kKeys; ++i) {
                PipelineStateKey key = base;
                key.featureBits = uint8_t(i & 0xFF);
                key.sampleCount = uint8_t(1u << ((i >> 8) & 3));
                key.hdrTarget = uint8_t((i >> 10) & 1);
                s.keys.push_back(key);
                s.renderer.materialPipelines().cachePipeline(key, pipeline, 0, "");
                s.bare.emplace(key.packed(), pipeline.get());
            }
        }
        return s;
    }
};

// Looks the keys up in a scattered order, as a frame's draws do.
size_t nextIndex(size_t i)
{
    return (i * 7919) % kKeys;
}

void BM_GetPipelineStateHit(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU device");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.renderer.materialPipelines().getPipelineState(s.keys[nextIndex(i++)]));
    }
}
BENCHMARK(BM_GetPipelineStateHit);

void BM_BareMapHit(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU device");
        return;
    }
    size_t i = 0;
    for (auto _ : state) {
        const PipelineStateKey& key = s.keys[nextIndex(i++)];
        benchmark::DoNotOptimize(s.bare.find(key.packed())->second);
    }
}
BENCHMARK(BM_BareMapHit);

/// A key whose functions no other pipeline of the benchmark uses.
PipelineStateKey missKey()
{
    PipelineStateKey key;
    key.baseFlags[0] = key.baseFlags[1] = key.baseFlags[2] = 1;
    key.sampleCount = 1;
    key.featureBits = 0x15;
    key.vertexEffects = 2;
    return key;
}

GPU::RenderPipelineDescriptor missDescriptor(const GPU::Library& library, const PipelineStateKey& key)
{
    // The same descriptor `buildMaterialPipeline` makes for the key.
    GPU::FunctionConstantValues constants;
    constants.setConstantValue(false, 0);
    constants.setConstantValue(false, 2);
    constants.setConstantValue(false, 4);
    for (uint32_t bit = 0; bit < 7; ++bit)
        constants.setConstantValue(((key.featureBits >> bit) & 1u) != 0, 5 + bit);
    constants.setConstantValue(false, 12);
    for (uint32_t bit = 0; bit < 3; ++bit)
        constants.setConstantValue(((key.vertexEffects >> bit) & 1u) != 0, 16 + bit);
    constants.setConstantValue(false, 19);
    constants.setConstantValue(false, 20);
    constants.setConstantValue(false, 21);
    GPU::RenderPipelineDescriptor desc = materialPipelineDescriptor(key);
    desc.vertexFunction = library.newFunction("vertex_main", constants, nullptr);
    desc.fragmentFunction = library.newFunction("fragment_main_unbounded", constants, nullptr);
    return desc;
}

void BM_BuildMaterialPipeline(benchmark::State& state, bool warm)
{
    Setup& s = Setup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU device");
        return;
    }
    GPU::Device& device = *s.renderer.getDevice();
    const GPU::Library& library = *s.renderer.getShaderLibrary();
    const PipelineStateKey key = missKey();
    const MaterialPipelineBuild keep
        = warm ? buildMaterialPipeline(device, library, key) : MaterialPipelineBuild {};
    for (auto _ : state) {
        MaterialPipelineBuild build = buildMaterialPipeline(device, library, key);
        if (!build.pipeline)
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(build.pipeline.get());
    }
}
BENCHMARK_CAPTURE(BM_BuildMaterialPipeline, Cold, false)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_BuildMaterialPipeline, Warm, true)->Unit(benchmark::kMicrosecond);

void BM_NewRenderPipelineState(benchmark::State& state, bool warm)
{
    Setup& s = Setup::get();
    if (!s.ready) {
        state.SkipWithError("no GPU device");
        return;
    }
    GPU::Device& device = *s.renderer.getDevice();
    const GPU::RenderPipelineDescriptor desc = missDescriptor(*s.renderer.getShaderLibrary(), missKey());
    std::string error;
    const auto keep = warm ? device.newRenderPipelineState(desc, &error) : nullptr;
    for (auto _ : state) {
        auto pipeline = device.newRenderPipelineState(desc, &error);
        if (!pipeline)
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(pipeline.get());
    }
}
BENCHMARK_CAPTURE(BM_NewRenderPipelineState, Cold, false)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK_CAPTURE(BM_NewRenderPipelineState, Warm, true)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
