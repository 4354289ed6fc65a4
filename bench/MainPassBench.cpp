// The main scene pass on 1,000 cubes with 10 materials. Encode: the CPU time of the renderer's main pass
// recording its commands beside the bare GPU layer recording the same 1,000 draws: the encoder calls the
// pass's binding cache lets through for each draw (captured once), a freshly written transform block and one
// indexed draw each, into a render pass of the same size. Neither side's time includes executing the
// commands. Binding: encoder calls per draw of the shared per-draw binding, through the binding cache and
// with the cache emptied before every draw (no cache).
#include "BenchSupport.h"
#include "Core/Log.h"
#include "MainPassBinding.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/MainPass/MainPassDraw.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr uint32_t kWidth = 640, kHeight = 360;
constexpr int kCubes = 1000, kMaterials = 10;
const char* LibraryPath = SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib";

/// A renderer drawing a scene of 1,000 cubes in a 40 x 25 grid, 100 cubes per material in scene order.
struct PassSetup {
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Scene> scene;
    std::shared_ptr<RenderSurfaceLayer> layer;
    Camera* camera = nullptr;
    std::shared_ptr<Mesh> cube;
    std::vector<std::shared_ptr<Material>> materials;
    std::vector<Math::Matrix4x4> worlds;

    static PassSetup& get()
    {
        static PassSetup s = [] {
            PassSetup p;
            LogCapture quiet;
            p.renderer = std::make_unique<Renderer>();
            if (!p.renderer->initialize(LibraryPath))
                return p;
            p.scene = std::make_unique<Scene>("MainPassBench");
            p.cube = Mesh::CreateCube(0.8f);
            for (int m = 0; m < kMaterials; ++m) {
                auto material = Material::CreatePlastic({0.2f + 0.07f * float(m), 0.5f, 0.8f - 0.05f * float(m)}, 0.5f);
                material->name = "Paint " + std::to_string(m);
                p.materials.push_back(material);
            }
            for (int i = 0; i < kCubes; ++i) {
                Entity* entity = p.scene->createEntity("Cube");
                // Primitives that keep their own draws, never folded into an instanced batch.
                entity->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
                auto* meshRenderer = entity->addComponent<MeshRenderer>();
                meshRenderer->setMesh(p.cube);
                meshRenderer->setMaterial(p.materials[size_t(i / (kCubes / kMaterials))]);
                entity->getTransform()->setLocalPosition({float(i % 40) - 19.5f, 0.0f, -float(i / 40) * 1.2f});
                p.worlds.push_back(entity->getTransform()->getWorldMatrix());
            }
            Entity* cameraEntity = p.scene->createEntity("Main Camera");
            p.camera = cameraEntity->addComponent<Camera>();
            cameraEntity->getTransform()->setLocalPosition({0.0f, 14.0f, 16.0f});
            cameraEntity->getTransform()->lookAt({0.0f, 0.0f, -14.0f});
            Entity* sun = p.scene->createEntity("Sun");
            sun->addComponent<Light>()->intensity = 3.0f;
            sun->getTransform()->lookAt({0.3f, -1.0f, -0.4f});
            p.layer = std::make_shared<RenderSurfaceLayer>();
            p.layer->setDrawableSize(kWidth, kHeight);
            p.renderer->renderTargets().setCurrent(Renderer::RenderTargetPool::Scene);
            p.renderer->setMetalLayer(p.layer.get(), false);
            p.renderer->setViewportSize(float(kWidth), float(kHeight), true);
            // Builds the pipelines and uploads the mesh before anything is timed.
            p.frame();
            return p;
        }();
        return s;
    }

    /// One scene-view frame, waited for; returns the main pass's CPU time in milliseconds.
    double frame()
    {
        renderer->renderScene(scene.get(), camera, RenderOptions::forSceneView(), nullptr);
        for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
            if (GPU::CommandBuffer* inFlight = renderer->frameDriver().getInFlightCommandBuffer(slot))
                inFlight->waitUntilCompleted();
        }
        return renderer->frameDriver().getFrameStatistics().mainPassCpuMs;
    }
};

void BM_MainPass_Encode1000Cubes(benchmark::State& state)
{
    PassSetup& p = PassSetup::get();
    if (!p.renderer || !p.renderer->isInitialized()) {
        state.SkipWithError("no GPU device");
        return;
    }
    Bench::warmUp([&] { p.frame(); });
    for (auto _ : state)
        state.SetIterationTime(p.frame() / 1000.0);
    state.counters["draws"] = double(p.renderer->frameDriver().getFrameStatistics().drawCalls);
}
BENCHMARK(BM_MainPass_Encode1000Cubes)->UseManualTime()->Unit(benchmark::kMillisecond);

/// The pass's draws: cube `i` with material `i / 100`.
std::vector<MainPassDraw> cubeDraws(const PassSetup& p)
{
    std::vector<MainPassDraw> draws(p.worlds.size());
    for (size_t i = 0; i < draws.size(); ++i) {
        draws[i].mesh = p.cube.get();
        draws[i].material = p.materials[i / (kCubes / kMaterials)];
    }
    return draws;
}

void BM_BareLayer_Encode1000Cubes(benchmark::State& state)
{
    PassSetup& p = PassSetup::get();
    if (!p.renderer || !p.renderer->isInitialized()) {
        state.SkipWithError("no GPU device");
        return;
    }
    Renderer& renderer = *p.renderer;
    ProjectMaterialFrame project;
    const MainPassDrawFrame frame = Bench::MakeBenchDrawFrame(renderer, p.scene.get(), project);
    const GPU::Ref<GPU::Buffer> frameUniforms(std::shared_ptr<void>(), renderer.getCameraUniformBuffer());
    const std::vector<Bench::CapturedDraw> captured
        = Bench::CaptureMainPassDraws(frame, cubeDraws(p), p.worlds, frameUniforms);
    const GPU::RenderPassDescriptor pass = Bench::MakeBenchPass(*renderer.getDevice(), kWidth, kHeight);
    const uint32_t indexCount = uint32_t(p.cube->indices.size());
    uint64_t draws = 0;
    const auto encode = [&] {
        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        const auto start = std::chrono::steady_clock::now();
        GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
        draws = 0;
        for (size_t i = 0; i < captured.size(); ++i) {
            if (captured[i].size() == 0)
                continue;
            const std::optional<ObjectTransformGPU> object = MakeObjectTransformGPU(p.worlds[i]);
            captured[i].replay(*encoder, &*object, sizeof(ObjectTransformGPU), 1);
            encoder->drawIndexedPrimitives(
                GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32, p.cube->indexBuffer, 0);
            ++draws;
        }
        encoder->endEncoding();
        const auto end = std::chrono::steady_clock::now();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return std::chrono::duration<double>(end - start).count();
    };
    Bench::warmUp(encode);
    for (auto _ : state)
        state.SetIterationTime(encode());
    state.counters["draws"] = double(draws);
}
BENCHMARK(BM_BareLayer_Encode1000Cubes)->UseManualTime()->Unit(benchmark::kMillisecond);

/// Counts the encoder calls the binding cache lets through; records nothing.
struct CountingEncoder {
    uint64_t calls = 0;
    void setRenderPipelineState(const GPU::Ref<GPU::RenderPipelineState>&) { ++calls; }
    void setDepthStencilState(const GPU::Ref<GPU::DepthStencilState>&) { ++calls; }
    void setCullMode(GPU::CullMode) { ++calls; }
    void setDepthBias(float, float, float) { ++calls; }
    void setVertexBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t) { ++calls; }
    void setFragmentBuffer(const GPU::Ref<GPU::Buffer>&, size_t, uint32_t) { ++calls; }
    void setVertexBytes(const void*, size_t, uint32_t) { ++calls; }
    void setFragmentBytes(const void*, size_t, uint32_t) { ++calls; }
    void setFragmentTexture(const GPU::Ref<GPU::Texture>&, uint32_t) { ++calls; }
    void setFragmentSamplerState(const GPU::Ref<GPU::SamplerState>&, uint32_t) { ++calls; }
};

/// Encoder calls of 1,000 draws (100 in a row per material) through the shared per-draw binding plus each
/// draw's mesh, transform and frame-uniform bindings; argument 1 runs with the cache, 0 empties it first.
void BM_MainPass_EncoderCallsPerDraw(benchmark::State& state)
{
    PassSetup& p = PassSetup::get();
    if (!p.renderer || !p.renderer->isInitialized()) {
        state.SkipWithError("no GPU device");
        return;
    }
    const bool cached = state.range(0) == 1;
    Renderer& renderer = *p.renderer;
    ProjectMaterialFrame project;
    const MainPassDrawFrame frame = Bench::MakeBenchDrawFrame(renderer, p.scene.get(), project);
    uint64_t draws = 0;
    CountingEncoder encoder;
    for (auto _ : state) {
        RenderBindingCache<CountingEncoder> cache(&encoder);
        encoder.calls = 0;
        for (size_t i = 0; i < p.worlds.size(); ++i) {
            if (!cached)
                cache.invalidateAll();
            MainPassDraw draw;
            draw.mesh = p.cube.get();
            draw.material = p.materials[i / (kCubes / kMaterials)];
            if (!BindMainPassDraw(cache, frame, draw))
                continue;
            const std::optional<ObjectTransformGPU> object = MakeObjectTransformGPU(p.worlds[i]);
            cache.setVertexBuffer(p.cube->vertexBuffer, 0, 0);
            cache.setVertexBytes(&*object, sizeof(ObjectTransformGPU), 1);
            ++draws;
        }
        benchmark::DoNotOptimize(encoder.calls);
    }
    state.counters["calls_per_draw"] = double(encoder.calls) / double(p.worlds.size());
    state.counters["draws"] = double(draws) / double(state.iterations());
}
BENCHMARK(BM_MainPass_EncoderCallsPerDraw)->Arg(1)->Arg(0);

} // namespace

BENCHMARK_MAIN();
