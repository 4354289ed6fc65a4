// The effects project's ocean scene through the engine's game view over a sweep of view sizes from 160x90 to
// 1920x1080 (the sizes the docs and CTests use among them, and the sizes around 640x360 where a frame once fell
// off a cliff), beside the same scene with its ocean switched off at three sizes. Each iteration is one whole
// frame, its GPU work waited for; a size is off the curve when it costs more than 1.5x what its neighbours'
// costs give it by pixel count.
#include "BenchSupport.h"
#include "GameViewFrame.h"
#include "Core/Log.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneSerializer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

using namespace Solvarin;

namespace {

constexpr float kFrame = 1.0f / 60.0f;

bool s_started = false;

struct OceanView {
    Scene* scene = nullptr;
    Entity* ocean = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

// Starts the engine once (headless) on the effects project with its ocean scene active and its settings applied.
OceanView& sharedView()
{
    static OceanView view = [] {
        OceanView v;
        s_started = true;
        LogCapture quiet;
        const std::string project = std::string(SOLVARIN_SOURCE_DIR) + "/tests/fixtures/render/EffectsProject";
        Engine& engine = Engine::getInstance();
        if (!ProjectManager::getInstance().openProject(project + "/Project.sproj") || !engine.initialize(nullptr, true)) {
            std::fprintf(stderr, "[OceanSweepBench] No effects project at %s or no engine\n", project.c_str());
            std::exit(1);
        }
        SceneManager& scenes = SceneManager::getInstance();
        v.scene = scenes.createScene("Ocean");
        if (!SceneSerializer::LoadScene(v.scene, project + "/Scenes/Ocean.sscene")) {
            std::fprintf(stderr, "[OceanSweepBench] The ocean scene did not load\n");
            std::exit(1);
        }
        scenes.setActiveScene(v.scene);
        v.scene->applySettings();
        for (const auto& entity : v.scene->getEntities()) {
            if (entity->getName() == "Ocean")
                v.ocean = entity.get();
        }
        scenes.setViewMode(SceneManager::ViewMode::Game);
        v.layer = std::make_shared<RenderSurfaceLayer>();
        engine.setGameMetalLayer(v.layer);
        return v;
    }();
    return view;
}

/// Arguments: width, height, and 1 to draw the ocean (0: the lake and floor alone).
void BM_OceanSceneFrame(benchmark::State& state)
{
    OceanView& view = sharedView();
    if (!view.ocean) {
        state.SkipWithError("the ocean scene has no entity named Ocean");
        return;
    }
    ModuleHost::ExecutionScope scope;
    Engine& engine = Engine::getInstance();
    view.ocean->setActive(state.range(2) != 0);
    engine.resizeGame(static_cast<float>(state.range(0)), static_cast<float>(state.range(1)));
    const auto frame = [&] {
        engine.update(kFrame);
        engine.render();
        Bench::waitForEngineFrames();
    };
    Bench::warmUp(frame);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["pixels"] = static_cast<double>(state.range(0) * state.range(1));
    Bench::reportGpuPasses(state);
}

void sweepSizes(benchmark::internal::Benchmark* benchmark)
{
    static constexpr std::pair<int, int> kSizes[] = {{160, 90}, {192, 108}, {224, 126}, {256, 144}, {288, 162},
        {320, 180}, {384, 216}, {426, 240}, {480, 270}, {512, 288}, {544, 306}, {576, 324}, {600, 338},
        {600, 360}, {608, 342}, {639, 360}, {640, 338}, {640, 360}, {641, 360}, {640, 361}, {672, 378},
        {704, 396}, {768, 432}, {800, 450}, {854, 480}, {896, 504}, {960, 540}, {1024, 576}, {1088, 612},
        {1152, 648}, {1280, 720}, {1366, 768}, {1440, 810}, {1600, 900}, {1760, 990}, {1920, 1080}};
    for (const auto& [width, height] : kSizes)
        benchmark->Args({width, height, 1});
}

void lakeSizes(benchmark::internal::Benchmark* benchmark)
{
    for (const auto& [width, height] : {std::pair {320, 180}, std::pair {960, 540}, std::pair {1280, 720}})
        benchmark->Args({width, height, 0});
}

} // namespace

BENCHMARK(BM_OceanSceneFrame)
    ->Name("BM_OceanSweep")
    ->Apply(sweepSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(Bench::boundRenderTime);
BENCHMARK(BM_OceanSceneFrame)
    ->Name("BM_LakeOnly")
    ->Apply(lakeSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(Bench::boundRenderTime);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_started) {
        Engine& engine = Engine::getInstance();
        engine.clearGameMetalLayer(sharedView().layer.get());
        engine.shutdown();
        ProjectManager::getInstance().closeProject();
    }
    return 0;
}
