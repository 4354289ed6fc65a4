// The world document's scene view against the engine's own frame, and the console filter against a bare
// substring loop.
// Frame: the editor's path ticks the bridge (the host queue runs input, update and render), waits for the
// frame, lets the scene view take the presented picture and paints it; the direct frame calls
// `Engine::update` and `render` on the benchmark's thread and reads the same drawable back into a reused
// image. Both draw the sample scene in a 1280 x 720 scene view.
// Filter: 1,000 console lines filtered per keystroke by the console's list model, against
// `QString::contains(…, Qt::CaseInsensitive)` over the same messages.
#include "Bridge/SolvarinEngineBridge.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Views/MetalDisplayView.h"
#include "Widgets/World/ConsolePanel.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#ifndef SOLVARIN_SOURCE_ROOT
#define SOLVARIN_SOURCE_ROOT ""
#endif

using namespace Solvarin;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
MetalDisplayView* g_view = nullptr;

void endFrame()
{
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    while (!bridge.tick(kFrame))
        std::this_thread::yield();
    bridge.performSync([] {});
}

// The bridge opens the project for editing, and its asset scan rewrites sidecars, so it opens a copy of the
// sample in a temporary folder (removed at exit), never the checkout's.
std::string sampleCopy()
{
    namespace fs = std::filesystem;
    static const fs::path folder
        = fs::temp_directory_path() / ("WorldViewBench." + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    fs::copy(SOLVARIN_SOURCE_ROOT "/samples/SampleProject", folder / "SampleProject",
        fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    });
    return ec ? std::string() : (folder / "SampleProject").string();
}

bool sharedScene()
{
    static const bool ready = [] {
        SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
        std::fflush(stdout);
        const std::string sample = sampleCopy();
        if (sample.empty() || !bridge.initialize() || !bridge.openProjectAtPath(sample + "/Project.sproj")
            || !bridge.loadSceneAtPath(sample + "/Scenes/Main.sscene"))
            return false;
        g_view = new MetalDisplayView();
        g_view->resize(1280, 720);
        g_view->show();
        bridge.setViewMode(0);
        bridge.setSceneMetalLayer(g_view->metalLayer());
        bridge.resizeSceneWithWidth(1280, 720);
        for (int i = 0; i < 10; ++i)
            endFrame();
        return true;
    }();
    return ready;
}

void BM_EditorSceneViewFrame(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start");
        return;
    }
    for (auto _ : state) {
        endFrame();
        QCoreApplication::processEvents(); // the view takes the newest picture
        g_view->repaint();
    }
}
BENCHMARK(BM_EditorSceneViewFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectFrameAndReadBack(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start");
        return;
    }
    Engine& engine = Engine::getInstance();
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    for (auto _ : state) {
        // On the engine queue, as the editor's frame runs, without the host's input, pacing or the view's
        // paint. The surface's present handler reads each picture back into a reused image on the GL thread,
        // the same copy as in the editor's path.
        bridge.performSync([&] {
            engine.update(kFrame);
            engine.render();
        });
    }
    // Pictures presented here are still queued for the view; take them before the next case.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DirectFrameAndReadBack)->Unit(benchmark::kMicrosecond)->UseRealTime();

std::vector<ConsoleLog> consoleLines()
{
    std::vector<ConsoleLog> logs;
    for (int i = 0; i < 1000; ++i) {
        ConsoleLog log;
        log.id = std::to_string(i);
        log.type = ConsoleLog::LogType(i % 3);
        log.message = (i % 7 ? "Imported model Crate_" : "Skybox set: Sky_") + std::to_string(i) + ".glb into Assets/Models";
        logs.push_back(log);
    }
    return logs;
}

const char* const kKeystrokes[] = {"s", "sk", "sky", "skyb", "skybo", "skybox"};

void BM_ConsoleFilter(benchmark::State& state)
{
    ConsoleListModel model;
    model.setLogs(consoleLines());
    size_t key = 0;
    for (auto _ : state) {
        model.setFilterText(kKeystrokes[key++ % 6]);
        benchmark::DoNotOptimize(model.shown().size());
    }
}
BENCHMARK(BM_ConsoleFilter)->Unit(benchmark::kMicrosecond);

void BM_BareContainsLoop(benchmark::State& state)
{
    QStringList messages;
    for (const ConsoleLog& log : consoleLines())
        messages << QString::fromStdString(log.message);
    std::vector<int> shown;
    size_t key = 0;
    for (auto _ : state) {
        const QString filter = kKeystrokes[key++ % 6];
        shown.clear();
        for (int i = 0; i < messages.size(); ++i)
            if (messages[i].contains(filter, Qt::CaseInsensitive))
                shown.push_back(i);
        benchmark::DoNotOptimize(shown.size());
    }
}
BENCHMARK(BM_BareContainsLoop)->Unit(benchmark::kMicrosecond);

} // namespace
int main(int argc, char** argv)
{
    // The scene view is a widget; without a display it paints off screen.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SolvarinEngineBridge::shared().shutdown();
    delete g_view;
    return 0;
}
