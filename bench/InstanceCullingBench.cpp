// 100,000 instances of one instanced renderer, 10% of them in view and the rest hidden behind a wall: the
// frame with GPU culling (frustum and depth pyramid), against the same frame drawing every instance through
// the CPU instanced path (GPU culling made unavailable by an argument buffer that cannot be created). Once
// with solid instances, which the depth prepass draws before the pyramid exists, and once with cutout
// foliage, which the split prepass culls against the solid depth first. Frame time is the whole frame,
// encoding to GPU completion, at 256 x 144.
#include "BenchSupport.h"
#include "Core/Log.h"
#include "Core/Math/Matrix4x4.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/InstancedMeshRenderer.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Solvarin;

namespace {

constexpr uint32_t kWidth = 256, kHeight = 144;

struct Bench {
    Renderer renderer;
    std::unique_ptr<Scene> scene;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

/// `columns` x `rows` x `layers` instances filling the box [lo, hi].
void fillBox(std::vector<Math::Matrix4x4>& instances, int columns, int rows, int layers, const Math::Vector3& lo,
    const Math::Vector3& hi)
{
    for (int z = 0; z < layers; ++z)
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                const Math::Vector3 p {lo.x + (hi.x - lo.x) * (x + 0.5f) / columns,
                    lo.y + (hi.y - lo.y) * (y + 0.5f) / rows, lo.z + (hi.z - lo.z) * (z + 0.5f) / layers};
                instances.push_back(Math::Matrix4x4::Translation(p));
            }
}

std::unique_ptr<Bench> makeBench(bool gpuCulling, bool foliage)
{
    auto bench = std::make_unique<Bench>();
    if (!bench->renderer.initialize(nullptr)) {
        std::fprintf(stderr, "[InstanceCullingBench] The renderer did not start\n");
        std::exit(1);
    }
    if (!gpuCulling) {
        // The argument buffer (64 records of 20 bytes) cannot be made: every batch goes the CPU path.
        bench->renderer.getDevice()->setFaultInjector(
            {{}, [](GPU::AllocationKind kind, size_t size) { return kind == GPU::AllocationKind::Buffer && size == 1280; }});
    }
    bench->scene = std::make_unique<Scene>("Instances");
    Entity* cameraEntity = bench->scene->createEntity("Main Camera");
    bench->camera = cameraEntity->addComponent<Camera>();
    cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 10.0f});
    bench->scene->createEntity("Sun")->addComponent<Light>()->type = Light::Type::Directional;

    Entity* wall = bench->scene->createEntity("Wall");
    wall->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
    auto* wallRenderer = wall->addComponent<MeshRenderer>();
    wallRenderer->setMesh(Mesh::CreateCube(1.0f));
    wallRenderer->setMaterial(std::make_shared<Material>("Wall"));
    wall->getTransform()->setLocalPosition({0.0f, 0.0f, 6.0f});
    wall->getTransform()->setLocalScale({5.0f, 4.0f, 0.2f});

    std::vector<Math::Matrix4x4> instances;
    instances.reserve(100000);
    // 90,000 behind the wall, 5,000 in view on either side of it (a tenth of each in a smoke run).
    const int layers = Solvarin::Bench::smokeRun() ? 1 : 10;
    fillBox(instances, 60, 30, 5 * layers, {-4.5f, -3.5f, -2.0f}, {4.5f, 3.5f, 2.0f});
    fillBox(instances, 10, 25, 2 * layers, {-9.5f, -3.0f, -0.5f}, {-6.8f, 3.0f, 0.5f});
    fillBox(instances, 10, 25, 2 * layers, {6.8f, -3.0f, -0.5f}, {9.5f, 3.0f, 0.5f});
    Entity* field = bench->scene->createEntity("Field");
    auto* instanced = field->addComponent<InstancedMeshRenderer>();
    instanced->setMesh(Mesh::CreateCube(0.06f));
    auto material = std::make_shared<Material>("Pebble");
    if (foliage)
        material->renderMode = Material::kCutout;
    instanced->setMaterial(material);
    instanced->setCastShadows(false);
    instanced->setInstances(instances);

    bench->layer = std::make_shared<RenderSurfaceLayer>();
    bench->layer->setDrawableSize(kWidth, kHeight);
    bench->renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
    bench->renderer.setMetalLayer(bench->layer.get(), false);
    bench->renderer.setViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight), true);
    return bench;
}

void waitForSlots(Renderer& renderer)
{
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
}

void runFrames(benchmark::State& state, bool gpuCulling, bool foliage)
{
    auto bench = makeBench(gpuCulling, foliage);
    // Pipelines, uploads and the slots' buffers are made before timing; the fourth frame reports the first's
    // culling.
    for (int i = 0; i < 4; ++i)
        bench->renderer.renderScene(bench->scene.get(), bench->camera, RenderOptions::forGameView(false), nullptr);
    waitForSlots(bench->renderer);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench->renderer.renderScene(bench->scene.get(), bench->camera, RenderOptions::forGameView(false), nullptr);
        waitForSlots(bench->renderer);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const FrameStatistics& statistics = bench->renderer.frameDriver().getFrameStatistics();
    state.counters["instances"] = static_cast<double>(statistics.instanceInput);
    state.counters["visible"] = static_cast<double>(statistics.instanceVisible);
    LogCapture quiet;
    bench->renderer.shutdown();
}

void BM_InstancesGpuCulled(benchmark::State& state)
{
    runFrames(state, true, false);
}

void BM_InstancesCpuInstancedPath(benchmark::State& state)
{
    runFrames(state, false, false);
}

void BM_FoliageGpuCulled(benchmark::State& state)
{
    runFrames(state, true, true);
}

void BM_FoliageCpuInstancedPath(benchmark::State& state)
{
    runFrames(state, false, true);
}

} // namespace

BENCHMARK(BM_InstancesGpuCulled)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(Solvarin::Bench::minTime(2.0));
BENCHMARK(BM_InstancesCpuInstancedPath)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(Solvarin::Bench::minTime(2.0));
BENCHMARK(BM_FoliageGpuCulled)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(Solvarin::Bench::minTime(2.0));
BENCHMARK(BM_FoliageCpuInstancedPath)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(Solvarin::Bench::minTime(2.0));

BENCHMARK_MAIN();
