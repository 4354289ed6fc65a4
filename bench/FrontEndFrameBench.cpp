// The sample's front-end scene played with its runtime UI, a whole frame with its GPU work waited for: on the
// main menu over its staged scene (the camera's sway, the candle, the rain crossfade, the menu drawn over it)
// beside the same scene in gameplay with no screen open, seen from the gameplay camera and from the menu
// camera's pose, at 640x360 and 1280x720.
#include "BenchSupport.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Log.h"
#include "GameViewFrame.h"
#include "Modules/Host/ModuleHost.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"
#include "UI/Runtime/RuntimeUISystem.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace Solvarin;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr const char* kFrontend = "SOLVARIN_RUNTIME_FRONTEND";

bool s_started = false;

struct FrontEndView {
    std::filesystem::path folder;
    Scene* scene = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

// A copy of the sample project in a scratch folder, so that play mode and its saves never write into the
// checkout.
std::filesystem::path copySample()
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path()
        / ("solvarin-bench-frontend-frame-" + std::to_string(getpid()));
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder / "saves", error);
    std::filesystem::copy(std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject",
        folder / "SampleProject", std::filesystem::copy_options::recursive, error);
    if (error) {
        std::fprintf(
            stderr, "[FrontEndFrameBench] cannot copy the sample project: %s\n", error.message().c_str());
        std::exit(1);
    }
    setenv("SOLVARIN_SAVE_DIRECTORY", (folder / "saves").c_str(), 1);
    setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    return folder;
}

// Starts the engine once, not headless (the runtime UI draws only then), playing the front-end scene; on the
// shader library SOLVARIN_BENCH_METALLIB names when it is set, so two libraries can be timed against each
// other.
FrontEndView& sharedView()
{
    static FrontEndView view = [] {
        FrontEndView v;
        s_started = true;
        v.folder = copySample();
        LogCapture quiet;
        const std::filesystem::path project = v.folder / "SampleProject";
        Engine& engine = Engine::getInstance();
        SceneManager& scenes = SceneManager::getInstance();
        scenes.setViewMode(SceneManager::ViewMode::Game);
        if (!ProjectManager::getInstance().openProject((project / "Project.sproj").string())
            || !engine.initialize(std::getenv("SOLVARIN_BENCH_METALLIB"), false)) {
            std::fprintf(
                stderr, "[FrontEndFrameBench] no sample project at %s or no engine\n", project.c_str());
            std::exit(1);
        }
        Scene* loaded = scenes.createScene("FrontEnd");
        if (!SceneSerializer::LoadScene(loaded, (project / "Scenes/FrontEnd.sscene").string())) {
            std::fprintf(stderr, "[FrontEndFrameBench] the front-end scene did not load\n");
            std::exit(1);
        }
        scenes.setActiveScene(loaded);
        scenes.enterPlayMode();
        v.scene = scenes.getActiveScene();
        RuntimeUISystem* ui = engine.getRuntimeUI();
        if (!scenes.isPlaying() || !v.scene || !ui || !ui->document()) {
            std::fprintf(stderr, "[FrontEndFrameBench] the scene does not play with its runtime UI\n");
            std::exit(1);
        }
        v.layer = std::make_shared<RenderSurfaceLayer>();
        engine.setGameMetalLayer(v.layer);
        return v;
    }();
    return view;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/// Puts the gameplay camera at the menu camera's pose and field of view until it goes out of scope.
class MenuViewPose {
public:
    explicit MenuViewPose(Scene& scene)
    {
        Entity* gameplay = scene.findEntityByName("Gameplay Camera");
        Entity* menu = scene.findEntityByName("Menu Camera");
        m_camera = gameplay ? gameplay->getComponent<Camera>() : nullptr;
        const Camera* menuCamera = menu ? menu->getComponent<Camera>() : nullptr;
        if (!m_camera || !menuCamera)
            return;
        Transform* moved = gameplay->getTransform();
        m_position = moved->getPosition();
        m_rotation = moved->getRotation();
        m_fieldOfView = m_camera->getFieldOfView();
        moved->setPosition(menu->getTransform()->getPosition());
        moved->setRotation(menu->getTransform()->getRotation());
        m_camera->setFieldOfView(menuCamera->getFieldOfView());
    }
    ~MenuViewPose()
    {
        if (!m_camera)
            return;
        m_camera->getEntity()->getTransform()->setPosition(m_position);
        m_camera->getEntity()->getTransform()->setRotation(m_rotation);
        m_camera->setFieldOfView(m_fieldOfView);
    }
    bool placed() const { return m_camera != nullptr; }

private:
    Camera* m_camera = nullptr;
    Math::Vector3 m_position;
    Math::Quaternion m_rotation;
    float m_fieldOfView = 0.0f;
};

enum Side { Gameplay = 0, Menu = 1, GameplayFromMenuPose = 2 };

/// Arguments: width, height, and the side: 1 the main menu over its staged scene, 0 gameplay with no screen,
/// 2 gameplay with no screen seen from the menu camera's pose.
void BM_FrontEndFrame(benchmark::State& state)
{
    FrontEndView& view = sharedView();
    ModuleHost::ExecutionScope scope;
    Engine& engine = Engine::getInstance();
    RuntimeUISystem& ui = *engine.getRuntimeUI();
    const bool menu = state.range(2) == Menu;
    std::optional<MenuViewPose> pose;
    if (state.range(2) == GameplayFromMenuPose && !pose.emplace(*view.scene).placed()) {
        state.SkipWithError("the scene has no gameplay and menu cameras");
        return;
    }
    engine.resizeGame(static_cast<float>(state.range(0)), static_cast<float>(state.range(1)));
    const auto frame = [&] {
        engine.update(kFrame);
        engine.render();
        Bench::waitForEngineFrames();
    };
    ui.restartScreens();
    EnvironmentSwitches::setValue(kFrontend, menu ? std::optional<std::string>("1") : std::nullopt);
    frame();
    if (menu) {
        // Past the title prompt and the menu's reveal: the menu as it stands while the player reads it.
        ui.passFrontEndEntry();
    }
    Bench::warmUp(frame);
    if (menu != ui.frontEndStaged()) {
        state.SkipWithError(menu ? "the front end did not open over its staged scene" : "a screen is open");
        return;
    }
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // The CPU time of every thread (llvmpipe's rasterizer threads do the GPU work) per frame: on a shared
    // machine it moves far less with the load than the wall clock does.
    state.counters["process_cpu_ms"] = benchmark::Counter((processCpuSeconds() - cpuBefore) * 1000.0
        / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
    // Where the frame goes: the last timed frame's GPU passes and what it drew.
    Bench::reportGpuPasses(state);
    const FrameStatistics& statistics = engine.getRenderer()->frameDriver().getFrameStatistics();
    state.counters["cascades_drawn"] = static_cast<double>(statistics.shadowCascadesRendered);
    state.counters["draw_calls"] = static_cast<double>(statistics.drawCalls);
    state.counters["lights"] = static_cast<double>(statistics.lightCount);
    ui.restartScreens();
    EnvironmentSwitches::setValue(kFrontend, std::nullopt);
}

void frontEndSizes(benchmark::internal::Benchmark* benchmark)
{
    for (const int side : {Gameplay, GameplayFromMenuPose, Menu})
        for (const auto& [width, height] : {std::pair {640, 360}, std::pair {1280, 720}})
            benchmark->Args({width, height, side});
}

} // namespace

BENCHMARK(BM_FrontEndFrame)
    ->Apply(frontEndSizes)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(Bench::boundRenderTime);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (s_started) {
        FrontEndView& view = sharedView();
        Engine& engine = Engine::getInstance();
        engine.clearGameMetalLayer(view.layer.get());
        SceneManager::getInstance().exitPlayMode();
        engine.shutdown();
        ProjectManager::getInstance().closeProject();
        std::error_code error;
        std::filesystem::remove_all(view.folder, error);
    }
    return 0;
}
