// One play-mode engine frame against a bare loop making the same component
// calls: 10,000 entities in a three-level hierarchy (100 roots, 9 children
// each, 10 grandchildren per child), each with one component that overrides
// OnUpdate and OnLateUpdate. The engine runs headless, as its tests do.
// Beside it, the renderer's frame of the sample scene at 256 x 144 against the
// GPU layer's bare frame: one clear pass, a present and a commit; and the
// renderer's frame of the sample with 10,000 copies of its crate against a bare
// loop that culls the same crates and encodes each visible one's draw.
#include "BenchSupport.h"
#include "MainPassBinding.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Presentation/Drawable.h"
#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Runtime/Engine.h"
#include "Scene/Component.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Components/Meshes/PrimitiveMesh.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/Transform.h"
#include "Serialization/SceneSerializer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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

/// Waits for the renderer's frames in flight.
void waitForFrames(RenderFrame& frame)
{
    for (uint32_t slot = 0; slot < Renderer::kFrameSlots; ++slot) {
        if (GPU::CommandBuffer* inFlight = frame.renderer->frameDriver().getInFlightCommandBuffer(slot))
            inFlight->waitUntilCompleted();
    }
}

void BM_RenderScene(benchmark::State& state)
{
    RenderFrame& frame = sharedRenderFrame();
    prepareGameView(frame);
    Bench::warmUp([&] {
        frame.renderer->renderScene(
            frame.scene.get(), frame.camera, RenderOptions::forGameView(false), nullptr);
    });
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
    waitForFrames(frame);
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
    const auto bareFrame = [&]() -> std::optional<double> {
        auto drawable = frame.layer->presentationLayer()->nextDrawable();
        // None came back within the layer's second (a loaded machine): no frame, rather than a crash.
        if (!drawable)
            return std::nullopt;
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
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        slot = commandBuffer;
        ++counter;
        return seconds;
    };
    Bench::warmUp(bareFrame);
    for (auto _ : state) {
        const std::optional<double> seconds = bareFrame();
        if (!seconds) {
            state.SkipWithError("no drawable became free");
            break;
        }
        state.SetIterationTime(*seconds);
    }
    for (auto& commandBuffer : inFlight) {
        if (commandBuffer)
            commandBuffer->waitUntilCompleted();
    }
}

/// Crates along a side of the grid: 100 (10,000 crates), 20 in a smoke run.
int crateSide()
{
    return Bench::smokeRun() ? 20 : 100;
}

/// The sample scene with 10,000 copies of its crate on a 100 x 100 grid over the ground, each drawn on its
/// own (primitives marked to keep their own draws, never folded into instanced batches), seen from the
/// sample's camera.
struct CrateFrame {
    std::unique_ptr<Scene> scene;
    Camera* camera = nullptr;
    std::vector<Entity*> crates;
};

CrateFrame& sharedCrateFrame()
{
    static CrateFrame frame = [] {
        // After the engine and its renderer.
        sharedRenderFrame();
        CrateFrame f;
        f.scene = std::make_unique<Scene>("Crates");
        const std::string path
            = std::string(SOLVARIN_SOURCE_DIR) + "/samples/SampleProject/Scenes/Main.sscene";
        if (!SceneSerializer::LoadScene(f.scene.get(), path)) {
            std::fprintf(stderr, "[FrameBench] No sample scene at %s\n", path.c_str());
            std::exit(1);
        }
        const MeshRenderer* crate = nullptr;
        for (const auto& entity : f.scene->getEntities()) {
            if (auto* camera = entity->getComponent<Camera>(); camera && !f.camera)
                f.camera = camera;
            if (entity->getName() == "Crate")
                crate = entity->getComponent<MeshRenderer>();
        }
        if (!crate || !crate->getMesh() || !f.camera) {
            std::fprintf(stderr, "[FrameBench] The sample scene has no crate or no camera\n");
            std::exit(1);
        }
        const std::shared_ptr<Mesh> mesh = crate->getMesh();
        const std::shared_ptr<Material> material = crate->getMaterial(0);
        // 0.18 m apart over the 20 m ground, each a fifth of the crate's size.
        const int side = crateSide();
        for (int i = 0; i < side * side; ++i) {
            Entity* e = f.scene->createEntity("Crate copy " + std::to_string(i));
            e->addComponent<PrimitiveMesh>()->keepsOwnDraw = true;
            auto* renderer = e->addComponent<MeshRenderer>();
            renderer->setMesh(mesh);
            renderer->setMaterial(material);
            e->getTransform()->setLocalPosition(
                {float(i % side) * 0.18f - 9.0f, 0.1f, float(i / side) * 0.18f - 9.0f});
            e->getTransform()->setLocalScale({0.2f, 0.2f, 0.2f});
            f.crates.push_back(e);
        }
        return f;
    }();
    return frame;
}

// The renderer's frame of the crates: its CPU time without the waits for a drawable and a frame slot.
void BM_RenderScene10000Crates(benchmark::State& state)
{
    RenderFrame& sample = sharedRenderFrame();
    CrateFrame& crates = sharedCrateFrame();
    prepareGameView(sample);
    const auto render = [&] {
        sample.renderer->renderScene(
            crates.scene.get(), crates.camera, RenderOptions::forGameView(false), nullptr);
        const FrameStatistics& s = sample.renderer->frameDriver().getFrameStatistics();
        return std::max(s.cpuFrameTimeMs - s.drawableAcquireMs - s.slotWaitMs, 0.0) / 1000.0;
    };
    Bench::warmUp(render);
    for (auto _ : state)
        state.SetIterationTime(render());
    const FrameStatistics& s = sample.renderer->frameDriver().getFrameStatistics();
    state.counters["draws"] = double(s.drawCalls);
    state.counters["prepass_draws"] = double(s.prepassDrawCalls);
    state.counters["shadow_draws"] = double(s.shadowDrawCalls);
    waitForFrames(sample);
}

/// The six planes of `viewProjection` (depth 0..1), each pointing inwards.
std::array<Math::Vector4, 6> frustumPlanes(const Math::Matrix4x4& m)
{
    const auto row = [&m](int r) { return Math::Vector4 {m(r, 0), m(r, 1), m(r, 2), m(r, 3)}; };
    const Math::Vector4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    return {r3 + r0, r3 - r0, r3 + r1, r3 - r1, r2, r3 - r2};
}

// A bounding box (world centre and half extents) is outside when it lies wholly behind one plane.
bool boxVisible(const std::array<Math::Vector4, 6>& planes, const Math::Vector3& c, const Math::Vector3& e)
{
    for (const Math::Vector4& p : planes) {
        if (p.x * c.x + p.y * c.y + p.z * c.z + p.w + std::fabs(p.x) * e.x + std::fabs(p.y) * e.y
                + std::fabs(p.z) * e.z
            < 0.0f)
            return false;
    }
    return true;
}

// A bare loop over the same crates: each crate's world bounds against the camera's frustum, then for each
// visible one its transform block and one indexed draw through the GPU layer, with the binding the
// renderer's main pass makes for the crate (captured once: the first draw's, then a repeated draw's).
void BM_BareCullAndEncode10000Crates(benchmark::State& state)
{
    RenderFrame& sample = sharedRenderFrame();
    CrateFrame& crates = sharedCrateFrame();
    prepareGameView(sample);
    Renderer& renderer = *sample.renderer;
    // The camera's projection as the renderer's frames of this view set it.
    Bench::warmUp([&] {
        renderer.renderScene(crates.scene.get(), crates.camera, RenderOptions::forGameView(false), nullptr);
    });
    waitForFrames(sample);
    const Mesh& mesh = *crates.crates[0]->getComponent<MeshRenderer>()->getMesh();
    std::vector<MainPassDraw> draws(2);
    std::vector<Math::Matrix4x4> worlds;
    for (size_t i = 0; i < draws.size(); ++i) {
        draws[i].mesh = &mesh;
        draws[i].material = crates.crates[i]->getComponent<MeshRenderer>()->getMaterial(0);
        worlds.push_back(crates.crates[i]->getTransform()->getWorldMatrix());
    }
    ProjectMaterialFrame project;
    const MainPassDrawFrame drawFrame = Bench::MakeBenchDrawFrame(renderer, crates.scene.get(), project);
    const std::vector<Bench::CapturedDraw> binding = Bench::CaptureMainPassDraws(
        drawFrame, draws, worlds, Bench::borrowed(renderer.getCameraUniformBuffer()));
    if (binding[0].size() == 0) {
        state.SkipWithError("the main pass binds no crate");
        return;
    }
    const GPU::RenderPassDescriptor pass
        = Bench::MakeBenchPass(*renderer.getDevice(), kRenderWidth, kRenderHeight);
    const std::array<Math::Vector4, 6> planes = frustumPlanes(crates.camera->getViewProjectionMatrix());
    const Math::Vector3 localCentre = (mesh.bounds.min + mesh.bounds.max) * 0.5f;
    const Math::Vector3 localHalf = (mesh.bounds.max - mesh.bounds.min) * 0.5f;
    const uint32_t indexCount = uint32_t(mesh.indices.size());
    uint64_t drawn = 0;
    const auto frame = [&] {
        auto commandBuffer = renderer.getCommandQueue()->commandBuffer();
        const auto start = std::chrono::steady_clock::now();
        GPU::RenderCommandEncoder* encoder = commandBuffer->renderCommandEncoder(pass);
        drawn = 0;
        for (Entity* crate : crates.crates) {
            const Math::Matrix4x4& world = crate->getTransform()->getWorldMatrix();
            const Math::Vector3 centre = world.transformPoint(localCentre);
            Math::Vector3 half;
            for (int r = 0; r < 3; ++r)
                half[r] = std::fabs(world(r, 0)) * localHalf.x + std::fabs(world(r, 1)) * localHalf.y
                    + std::fabs(world(r, 2)) * localHalf.z;
            if (!boxVisible(planes, centre, half))
                continue;
            const std::optional<ObjectTransformGPU> object = MakeObjectTransformGPU(world);
            binding[drawn == 0 ? 0 : 1].replay(*encoder, &*object, sizeof(ObjectTransformGPU), 1);
            encoder->drawIndexedPrimitives(
                GPU::PrimitiveType::Triangle, indexCount, GPU::IndexType::UInt32, mesh.indexBuffer, 0);
            ++drawn;
        }
        encoder->endEncoding();
        commandBuffer->commit();
        const auto end = std::chrono::steady_clock::now();
        commandBuffer->waitUntilCompleted();
        return std::chrono::duration<double>(end - start).count();
    };
    Bench::warmUp(frame);
    for (auto _ : state)
        state.SetIterationTime(frame());
    state.counters["draws"] = double(drawn);
}

} // namespace

BENCHMARK(BM_EngineUpdate)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareVirtualCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderScene)->UseManualTime()->Unit(benchmark::kMicrosecond)->Apply(Bench::boundRenderTime);
BENCHMARK(BM_BareClearPresentCommit)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply(Bench::boundRenderTime);
BENCHMARK(BM_RenderScene10000Crates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(Bench::boundRenderTime);
BENCHMARK(BM_BareCullAndEncode10000Crates)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply(Bench::boundRenderTime);

BENCHMARK_MAIN();
