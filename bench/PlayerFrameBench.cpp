// The player's frame against the engine's own, and the view's copy of a presented picture against a bare
// read of its bytes.
// Frame: the player ticks through `RuntimeBridge` (the host queue runs input, update and render), waits for
// the frame to end, then lets the game view take the presented picture and paint it; the direct frame
// calls `Engine::update` and `render` on the benchmark's thread. Both draw a game view of 1,000 cubes on
// the crate series' grid at 256 x 144 into the same surface.
// Copy: a 1920 x 1080 BGRA8 drawable taken into the widget's opaque image, against `getBytes` of the same
// texture into a plain buffer.
#include "CrateGridLayout.h"
#include "Host/AppleEngineHost.h"
#include "Player/RuntimeBridge.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Scene/SceneManager.h"
#include "Serialization/SceneCommands.h"
#include "Views/MetalDisplayView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace Solvarin;

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kEntities = 1000;

MetalDisplayView* g_view = nullptr;

void endFrame()
{
    RuntimeBridge& bridge = RuntimeBridge::shared();
    while (!bridge.tick(kFrame))
        std::this_thread::yield();
    bridge.bridge().performSync([] {});
}

// Starts the engine through the player's bridge once, fills its default scene and shows it in a game view.
bool sharedScene()
{
    static const bool ready = [] {
        RuntimeBridge& bridge = RuntimeBridge::shared();
        std::fflush(stdout);
        if (!bridge.initialize())
            return false;
        bridge.bridge().performSync([] {
            Scene* scene = SceneManager::getInstance().getActiveScene();
            BenchLayout::fillCrateGrid(scene, kEntities);
        });
        g_view = new MetalDisplayView();
        g_view->resize(256, 144);
        g_view->show();
        bridge.setViewMode(1);
        bridge.setGameMetalLayer(g_view->metalLayer());
        bridge.resizeGameWithWidth(256, 144);
        bridge.setGamePresentationFrameRate(0); // unpaced: the frames measure work, not the 60 Hz budget
        for (int i = 0; i < 10; ++i)
            endFrame();
        return true;
    }();
    return ready;
}

void BM_PlayerFrame(benchmark::State& state)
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
BENCHMARK(BM_PlayerFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_DirectEngineFrame(benchmark::State& state)
{
    if (!sharedScene()) {
        state.SkipWithError("the engine cannot start");
        return;
    }
    Engine& engine = Engine::getInstance();
    for (auto _ : state) {
        engine.update(kFrame);
        engine.render();
    }
    // Pictures presented here are still queued for the view; take them before the next case.
    QCoreApplication::processEvents();
}
BENCHMARK(BM_DirectEngineFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

GPU::Ref<GPU::Texture> presentedPicture()
{
    static GPU::Ref<GPU::Texture> texture = [] {
        GPU::Ref<GPU::Texture> made;
        if (!sharedScene() || !g_view->metalLayer()->device())
            return made;
        auto descriptor = GPU::TextureDescriptor::texture2D(GPU::PixelFormat::BGRA8Unorm, 1920, 1080, false);
        made = g_view->metalLayer()->device()->newTexture(descriptor);
        if (made) {
            std::vector<uint32_t> pixels(size_t(1920) * 1080);
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = uint32_t(i * 2654435761u) & 0x00FFFFFFu;
            made->replaceRegion(GPU::Region::make2D(0, 0, 1920, 1080), 0, pixels.data(), 1920 * 4);
        }
        return made;
    }();
    return texture;
}

void BM_ViewTakesPicture(benchmark::State& state)
{
    const auto texture = presentedPicture();
    if (!texture) {
        state.SkipWithError("no drawable");
        return;
    }
    // The view reuses a picture it no longer paints, as it does between presentations.
    QImage image;
    for (auto _ : state) {
        if (!MetalDisplayView::readPresentedTexture(*texture, image))
            state.SkipWithError("read-back failed");
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ViewTakesPicture)->Unit(benchmark::kMicrosecond);

void BM_BareReadBack(benchmark::State& state)
{
    const auto texture = presentedPicture();
    if (!texture) {
        state.SkipWithError("no drawable");
        return;
    }
    std::vector<uint8_t> bytes(size_t(1920) * 1080 * 4);
    for (auto _ : state) {
        texture->getBytes(bytes.data(), 1920 * 4, GPU::Region::make2D(0, 0, 1920, 1080), 0);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_BareReadBack)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The game view is a widget; without a display it paints off screen.
    if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RuntimeBridge::shared().shutdown();
    delete g_view;
    return 0;
}
