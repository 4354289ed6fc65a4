// One play-mode engine frame against a bare loop making the same component
// calls: 10,000 entities in a three-level hierarchy (100 roots, 9 children
// each, 10 grandchildren per child), each with one component that overrides
// OnUpdate and OnLateUpdate. The engine runs headless, as its tests do.
// Beside it, the renderer's frame of the sample scene at 256 x 144 against the
// GPU layer's bare frame: one clear pass, a present and a commit.
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Drawable.h"
#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Rendering/Renderer.h"
#include "Runtime/Engine.h"
#include "Scene/Components/Camera.h"
#include "Serialization/SceneSerializer.h"
#include "Scene/Component.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

constexpr int kRoots = 100;
constexpr int kChildrenPerRoot = 9;
constexpr int kGrandchildrenPerChild = 10;
constexpr float kFrame = 1.0f / 60.0f;

class Spinner final : public Component {
    SOLVARIN_COMPONENT_TYPE(Spinner)

public:
    // Out of line so neither side inlines the work into its loop.
    [[gnu::noinline]] void OnUpdate(float dt) override { m_angle += dt; }
    [[gnu::noinline]] void OnLateUpdate(float dt) override { m_angle -= 0.5f * dt; }

private:
    float m_angle = 0.0f;
};

struct Frame {
    Scene* scene = nullptr;
    /// Every spinner, in the scene's entity order.
    std::vector<Component*> spinners;
};

Entity* addSpinner(Scene& scene, Transform* parent, Frame& frame)
{
    // Distinct names keep the set-up clear of the unique-name search.
    Entity* e = scene.createEntity("Spinner " + std::to_string(frame.spinners.size()));
    if (parent)
        e->getTransform()->setParent(parent, false);
    frame.spinners.push_back(e->addComponent<Spinner>());
    return e;
}

// Starts the engine once (headless, no UI or audio) and plays the default scene
// itself, filled with the hierarchy, so no scene copy drops the spinners.
Frame& sharedFrame()
{
    static Frame frame = [] {
        Frame f;
        // Before the engine starts: the switches are read once, on first use.
        setenv("SOLVARIN_DIRECT_RUNTIME_PLAY", "1", 1);
        Engine& engine = Engine::getInstance();
        if (!engine.initialize(nullptr, true)) {
            std::fprintf(stderr, "[FrameBench] Engine start failed\n");
            std::exit(1);
        }
        SceneManager& manager = SceneManager::getInstance();
        f.scene = manager.getActiveScene();
        for (int r = 0; r < kRoots; ++r) {
            Entity* root = addSpinner(*f.scene, nullptr, f);
            for (int c = 0; c < kChildrenPerRoot; ++c) {
                Entity* child = addSpinner(*f.scene, root->getTransform(), f);
                for (int g = 0; g < kGrandchildrenPerChild; ++g)
                    addSpinner(*f.scene, child->getTransform(), f);
            }
        }
        manager.enterPlayMode();
        if (!manager.isPlaying() || manager.getActiveScene() != f.scene) {
            std::fprintf(stderr, "[FrameBench] Play mode does not run the filled scene\n");
            std::exit(1);
        }
        // The first frame starts every component; later frames are the steady state.
        engine.update(kFrame);
        return f;
    }();
    return frame;
}

// Argument 0: the game view (a player's frame); 1: the editor's scene view,
// where play mode also runs the editor update of skinned-mesh previews.
void BM_EngineUpdate(benchmark::State& state)
{
    Frame& frame = sharedFrame();
    Engine& engine = Engine::getInstance();
    SceneManager& manager = SceneManager::getInstance();
    manager.setViewMode(state.range(0) == 0 ? SceneManager::ViewMode::Game : SceneManager::ViewMode::Scene);
    engine.update(kFrame);
    for (auto _ : state)
        engine.update(kFrame);
    state.counters["entities"] = static_cast<double>(frame.scene->getEntities().size());
}

void BM_BareVirtualCalls(benchmark::State& state)
{
    Frame& frame = sharedFrame();
    const std::vector<Component*>& spinners = frame.spinners;
    for (auto _ : state) {
        float dt = kFrame;
        benchmark::DoNotOptimize(dt);
        for (Component* c : spinners)
            c->OnUpdate(dt);
        for (Component* c : spinners)
            c->OnLateUpdate(dt);
        benchmark::ClobberMemory();
    }
}

constexpr uint32_t kRenderWidth = 256, kRenderHeight = 144;

struct RenderFrame {
    Renderer* renderer = nullptr;
    std::unique_ptr<Scene> scene;
    Camera* camera = nullptr;
    std::shared_ptr<RenderSurfaceLayer> layer;
};

// The sample project's scene, rendered as the game view into its own surface.
RenderFrame& sharedRenderFrame()
{
    static RenderFrame frame = [] {
        sharedFrame();
        RenderFrame f;
        f.renderer = Engine::getInstance().getRenderer();
        f.scene = std::make_unique<Scene>("Sample");
        const std::string path = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Scenes/Main.sscene";
        if (!f.renderer || !SceneSerializer::LoadScene(f.scene.get(), path)) {
            std::fprintf(stderr, "[FrameBench] No renderer or no sample scene at %s\n", path.c_str());
            std::exit(1);
        }
        for (const auto& entity : f.scene->getEntities()) {
            if (auto* camera = entity->getComponent<Camera>(); camera && !f.camera)
                f.camera = camera;
        }
        f.layer = std::make_shared<RenderSurfaceLayer>();
        f.layer->setDrawableSize(kRenderWidth, kRenderHeight);
        return f;
    }();
    return frame;
}

void prepareGameView(RenderFrame& frame)
{
    frame.renderer->renderTargets().setCurrent(Renderer::RenderTargetPool::Game);
    frame.renderer->setMetalLayer(frame.layer.get(), false);
    frame.renderer->setViewportSize(static_cast<float>(kRenderWidth), static_cast<float>(kRenderHeight), true);
}

void BM_RenderScene(benchmark::State& state)
{
    RenderFrame& frame = sharedRenderFrame();
    prepareGameView(frame);
    double waitMs = 0.0;
    for (auto _ : state) {
        frame.renderer->renderScene(frame.scene.get(), frame.camera, RenderOptions::forGameView(false), nullptr);
        // The frame's own CPU time, without the waits for a drawable and for the slot's previous buffer
        // (GPU time on a software rasterizer).
        const FrameStatistics& s = frame.renderer->frameDriver().getFrameStatistics();
        waitMs += s.drawableAcquireMs + s.slotWaitMs;
        state.SetIterationTime(std::max(s.cpuFrameTimeMs - s.drawableAcquireMs - s.slotWaitMs, 0.0) / 1000.0);
    }
    state.counters["wait_ms"] = benchmark::Counter(waitMs / static_cast<double>(state.iterations()));
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (GPU::CommandBuffer* inFlight = frame.renderer->frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
}

// The same surface through the layer alone: a drawable, one clearing pass, a present and a commit, with
// three buffers in flight as the renderer keeps them.
void BM_BareClearPresentCommit(benchmark::State& state)
{
    RenderFrame& frame = sharedRenderFrame();
    prepareGameView(frame);
    GPU::CommandQueue* queue = frame.renderer->getCommandQueue();
    std::array<GPU::Ref<GPU::CommandBuffer>, 3> inFlight {};
    uint32_t counter = 0;
    for (auto _ : state) {
        auto drawable = frame.layer->presentationLayer()->nextDrawable();
        auto& slot = inFlight[counter % 3];
        if (slot)
            slot->waitUntilCompleted();
        const auto start = std::chrono::steady_clock::now();
        auto commandBuffer = queue->commandBuffer();
        GPU::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = drawable->texture();
        pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
        pass.colorAttachments[0].clearColor = {0.1, 0.1, 0.15, 1.0};
        commandBuffer->renderCommandEncoder(pass)->endEncoding();
        commandBuffer->presentDrawable(drawable);
        commandBuffer->commit();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        slot = commandBuffer;
        ++counter;
    }
    for (auto& commandBuffer : inFlight) {
        if (commandBuffer)
            commandBuffer->waitUntilCompleted();
    }
}

} // namespace

BENCHMARK(BM_EngineUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareVirtualCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderScene)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareClearPresentCommit)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
