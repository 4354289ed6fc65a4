// 1,000 identical cubes in the main pass: folded into one instanced batch, against the same cubes drawn one
// by one (primitives marked to keep their own draws, which automatic instancing leaves to the regular
// draws). Frame time is the whole frame, encoding to GPU completion, at 256 x 144.
#include "Core/Log.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace Solvarin;

namespace {

// Each benchmark passes one flag to a common runner, which builds a fresh renderer and scene,
// draws three untimed frames, then times each frame from the render call until its command buffers
// finish. The flag changes only whether the cubes carry the component that keeps their draws
// separate; mesh, material, layout and camera are the same. Counters are read after the loop and
// describe the last frame, not an average.
constexpr uint32_t kWidth = 256, kHeight = 144;
constexpr int kSide = 10;

// Owns all that a run needs. The renderer is given raw pointers to the scene, camera and layer, so
// these must stay alive while frames are drawn. Being declared first, the renderer is destroyed
// last.
struct Bench {
    Renderer renderer;
    std::unique_ptr<Scene> scene;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

/// A 10 x 10 x 10 block of small cubes in front of the camera.
std::unique_ptr<Bench> makeBench(bool oneByOne)
{
    auto bench = std::make_unique<Bench>();
    // A failed start ends the whole process with status 1, so benchmarks still to come do not run
    // either.
    if (!bench->renderer.initialize(nullptr)) {
        std::fprintf(stderr, "[MainPassInstancingBench] The renderer did not start\n");
        std::exit(1);
    }
    bench->scene = std::make_unique<Scene>("Cubes");
    Entity* cameraEntity = bench->scene->createEntity("Main Camera");
    bench->camera = cameraEntity->addComponent<Camera>();
    cameraEntity->getTransform()->setLocalPosition({0.0f, 0.0f, 14.0f});
    bench->scene->createEntity("Sun")->addComponent<Light>()->type = Light::Type::Directional;

    // All cubes share one mesh and one material object, leaving the transform as the difference
    // between their draws.
    const auto cube = Mesh::CreateCube(0.5f);
    const auto shared = std::make_shared<Material>("Cube");
    for (int i = 0; i < kSide * kSide * kSide; ++i) {
        Entity* entity = bench->scene->createEntity("Cube " + std::to_string(i));
        // The index is split into base-10 digits for x, y and depth: cube 237 has x digit 7, y
        // digit 3 and layer 2, so it sits at (2.5, -1.5, -2). The block is centred in x and y and
        // runs from depth 0 back to -9, with the camera at 14.
        entity->getTransform()->setLocalPosition({static_cast<float>(i % kSide) - 4.5f,
            static_cast<float>(i / kSide % kSide) - 4.5f, -static_cast<float>(i / (kSide * kSide))});
        auto* renderer = entity->addComponent<MeshRenderer>();
        renderer->setMesh(cube);
        renderer->setMaterial(shared);
        if (oneByOne)
            entity->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
    }
    bench->layer = std::make_shared<RenderSurfaceLayer>();
    bench->layer->setDrawableSize(kWidth, kHeight);
    bench->renderer.renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
    bench->renderer.setMetalLayer(bench->layer.get(), false);
    bench->renderer.setViewportSize(static_cast<float>(kWidth), static_cast<float>(kHeight), true);
    return bench;
}

// Blocks until the command buffer of each frame slot has completed; a slot with none in flight
// returns null and is passed over.
void waitForSlots(Renderer& renderer)
{
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (GPU::CommandBuffer* inFlight = renderer.frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
}

void runFrames(benchmark::State& state, bool oneByOne)
{
    auto bench = makeBench(oneByOne);
    // Pipelines and mesh uploads happen once, before timing.
    for (int i = 0; i < 3; ++i)
        bench->renderer.renderScene(bench->scene.get(), bench->camera, RenderOptions::forGameView(false), nullptr);
    // Drains the warm-up frames, so their GPU work cannot run into the first timed iteration.
    waitForSlots(bench->renderer);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        bench->renderer.renderScene(bench->scene.get(), bench->camera, RenderOptions::forGameView(false), nullptr);
        waitForSlots(bench->renderer);
        // The clock is read after the wait, so GPU execution counts. The duration is in seconds,
        // as manual timing expects; the millisecond unit set at registration affects only the
        // report.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // A reference into the renderer, so its values are copied into the counters before shutdown.
    const FrameStatistics& statistics = bench->renderer.frameDriver().getFrameStatistics();
    state.counters["draw_calls"] = static_cast<double>(statistics.drawCalls);
    state.counters["instances"] = static_cast<double>(statistics.drawnInstances);
    // Where the frame goes: the last timed frame's GPU passes and the shadow cascades it drew.
    state.counters["shadow_ms"] = statistics.shadowPassMs;
    state.counters["prepass_ms"] = statistics.prepassMs;
    state.counters["main_ms"] = statistics.mainScenePassMs;
    state.counters["ao_ms"] = statistics.ambientOcclusionMs;
    state.counters["gpu_ms"] = statistics.gpuFrameTimeMs;
    state.counters["cascades_drawn"] = static_cast<double>(statistics.shadowCascadesRendered);
    state.counters["shadow_draws"] = static_cast<double>(statistics.shadowDrawCalls);
    // Spans the shutdown call and ends before `bench` is destroyed, since locals are destroyed in
    // reverse order.
    LogCapture quiet;
    bench->renderer.shutdown();
}

void BM_MainPassAutoInstanced(benchmark::State& state)
{
    runFrames(state, false);
}

void BM_MainPassOneByOne(benchmark::State& state)
{
    runFrames(state, true);
}

} // namespace

// Manual time is required here: the runner reports its own duration for each iteration.
BENCHMARK(BM_MainPassAutoInstanced)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainPassOneByOne)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
