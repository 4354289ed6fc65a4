// The shadow pass: CPU encoding of 500 casters in four cascades beside the GPU layer's bare encoding of the
// same draws, and the GPU time of a static frame whose cascades 1 to 3 come from their caches beside the same
// frame rendered in full.
//
// Encode: every caster carries a dithered material, so it is dynamic: cascade 0 draws all of its casters and
// cascades 1 to 3 draw theirs over the restored (empty) static content every frame. "Bare" opens one
// encoder per cascade with the same pipeline and sends the same vertex buffer, the two inline blocks and the
// indexed draw for each of those casters, with no caster list, culling or state tracking.
// GPU: static casters but the one nearest the camera, which is dithered so that cascade 0 is drawn every
// frame as it is while anything in it moves; "Full" shuts the pass down and initialises it again (outside
// the timing) so no cache survives and all four cascades are drawn, "Cached" keeps the caches of the
// previous frame, so only cascade 0 is drawn. Times are the command buffer's GPU start to end.
// Local tiles: a still scene of 300 static casters under three shadowed spot lights and one rect area light
// (256-texel tiles, no sun shadow); "Drawn" starts every frame from a pass with no history, as every frame
// did before tiles were kept, "Kept" keeps the tiles of the frame before. GPU time as above.
#include "BenchSupport.h"
#include "Core/Math/Quaternion.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/DepthStencilState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Visibility/FrameInstancing.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/Transform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Solvarin;
using Math::Vector3;

namespace {

constexpr int kCasters = 500;
constexpr uint32_t kAtlas = 1024;

/// The GL device, a scene with a camera at `cameraAt` looking down -z, one uploaded cube mesh and the pass
/// (per-object shadows off) over a 1024 atlas.
struct BenchPass {
    GPU::Ref<GPU::Device> device = GPU::Device::createSystemDefaultDevice();
    GPU::Ref<GPU::CommandQueue> queue;
    GPU::Ref<GPU::Library> library;
    Scene scene;
    Camera* camera = nullptr;
    LightingSystem lighting;
    ShadowRenderPass pass;
    std::shared_ptr<Mesh> cube;
    std::vector<InstancedShadowDraw> noInstances;

    BenchPass(const char* name, float cubeSize, float farClip, const Vector3& cameraAt)
        : scene(name)
        , cube(Mesh::CreateCube(cubeSize))
    {
        if (!device)
            return;
        queue = device->newCommandQueue();
        library = device->newDefaultLibrary();
        cube->setVertexBuffer(device->newBuffer(
            cube->vertices.data(), cube->vertices.size() * sizeof(Vertex), GPU::ResourceOptions::StorageModeShared));
        cube->setIndexBuffer(device->newBuffer(
            cube->indices.data(), cube->indices.size() * 4, GPU::ResourceOptions::StorageModeShared));
        cube->uploaded = true;
        Entity* cameraEntity = scene.createEntity("Camera");
        camera = cameraEntity->addComponent<Camera>();
        camera->setNearClip(0.1f);
        camera->setFarClip(farClip);
        camera->setAspectRatio(16.0f / 9.0f);
        cameraEntity->getTransform()->setLocalPosition(cameraAt);
        lighting.configureShadowAtlas(kAtlas, 1);
    }

    void initializePass()
    {
        pass.initialize(device, kAtlas, 1, library);
        ShadowRenderPass::InsetSettings inset;
        inset.enabled = false;
        pass.setInsetSettings(inset);
    }

    /// One execute; committed and waited for when `submit`.
    GPU::Ref<GPU::CommandBuffer> frame(bool submit)
    {
        auto commandBuffer = queue->commandBuffer();
        pass.setFrameSlot(0);
        pass.execute(commandBuffer.get(), &scene, camera, lighting, noInstances);
        if (submit) {
            commandBuffer->commit();
            commandBuffer->waitUntilCompleted();
        }
        return commandBuffer;
    }

    /// GPU seconds of one submitted execute.
    double gpuFrame()
    {
        auto commandBuffer = frame(true);
        return std::max(commandBuffer->gpuEndTime() - commandBuffer->gpuStartTime(), 1e-9);
    }
};

struct ShadowScene : BenchPass {
    /// Which casters are dithered (dynamic).
    enum class Casters { AllDynamic, NearestDynamic };

    explicit ShadowScene(Casters casters)
        : BenchPass("Shadow bench", 0.8f, 120.0f, {0.0f, 3.0f, 0.0f})
    {
        if (!device)
            return;
        auto material = std::make_shared<Material>("Caster");
        material->ditherEnabled = casters == Casters::AllDynamic;
        auto dithered = std::make_shared<Material>("Dithered caster");
        dithered->ditherEnabled = true;

        Light* sun = scene.createEntity("Sun")->addComponent<Light>();
        sun->type = Light::Type::Directional;
        sun->intensity = 3.0f;
        sun->shadowResolution = 512;
        sun->shadowFarPlane = 120.0f;
        sun->getEntity()->getTransform()->setLocalRotation(
            Math::Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.2f).normalized(), -0.9f));
        // Casters spread along the view so every cascade holds some.
        for (int i = 0; i < kCasters; ++i) {
            Entity* entity = scene.createEntity("Caster");
            const float depth = 2.0f + 110.0f * float(i) / float(kCasters);
            entity->getTransform()->setLocalPosition({float(i % 10) - 5.0f, 0.4f, -depth});
            auto* renderer = entity->addComponent<MeshRenderer>();
            renderer->setMesh(cube);
            renderer->setMaterial(i == 0 ? dithered : material);
        }
        initializePass();
        lighting.beginFrame(&scene, camera, 1280, 720, nullptr);
        // A first frame fills the caches.
        frame(true);
    }
};

void BM_ShadowPassEncode(benchmark::State& state)
{
    ShadowScene s(ShadowScene::Casters::AllDynamic);
    if (!s.device || !s.pass.isUsable()) {
        state.SkipWithError("no GL device or shadow pipelines");
        return;
    }
    Bench::warmUp([&] { s.frame(true); });
    for (auto _ : state) {
        auto commandBuffer = s.frame(false);
        state.PauseTiming();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        state.ResumeTiming();
    }
    state.counters["draws"] = s.pass.stats().drawCalls;
}

void BM_BareEncode(benchmark::State& state)
{
    ShadowScene s(ShadowScene::Casters::AllDynamic);
    if (!s.device || !s.pass.isUsable()) {
        state.SkipWithError("no GL device or shadow pipelines");
        return;
    }
    const auto& casters = s.pass.casterCache();
    const auto& cascades = s.lighting.cascades();
    GPU::RenderPipelineDescriptor desc;
    desc.vertexFunction = s.library->newFunction("shadow_dir_vertex");
    GPU::VertexDescriptor vertex;
    vertex.attributes[0] = {GPU::VertexFormat::Float3, 0, 0};
    vertex.attributes[5] = {GPU::VertexFormat::Float4, 64, 0};
    vertex.layouts[0].stride = 80;
    desc.vertexDescriptor = vertex;
    desc.depthAttachmentPixelFormat = GPU::PixelFormat::Depth16Unorm;
    std::string error;
    auto pipeline = s.device->newRenderPipelineState(desc, &error);
    GPU::DepthStencilDescriptor depthDesc;
    depthDesc.depthCompareFunction = GPU::CompareFunction::LessEqual;
    depthDesc.depthWriteEnabled = true;
    auto depth = s.device->newDepthStencilState(depthDesc);
    ShadowDrawUniforms uniforms;
    ShadowMaterialParams params;
    uint64_t draws = 0;
    for (auto _ : state) {
        auto commandBuffer = s.queue->commandBuffer();
        draws = 0;
        for (size_t c = 0; c < cascades.size() && c < 4; ++c) {
            const ShadowAtlasTile& tile = cascades[c].tile;
            GPU::RenderPassDescriptor passDesc;
            passDesc.depthAttachment.texture = s.pass.atlasTextureRef();
            passDesc.depthAttachment.loadAction = GPU::LoadAction::Load;
            auto* encoder = commandBuffer->renderCommandEncoder(passDesc);
            encoder->setRenderPipelineState(pipeline);
            encoder->setDepthStencilState(depth);
            encoder->setViewport({double(tile.x), double(tile.y), double(tile.size), double(tile.size), 0, 1});
            std::memcpy(uniforms.lightViewProjection, cascades[c].viewProjection.m, 64);
            for (uint32_t index : casters.allCasters[c]) {
                const ShadowCasterEntry& e = casters.entries[index];
                std::memcpy(uniforms.world, e.worldMatrix.m, 64);
                encoder->setVertexBuffer(e.vertexBuffer, 0, 0);
                encoder->setVertexBytes(&uniforms, sizeof(uniforms), 1);
                encoder->setVertexBytes(&params, sizeof(params), 3);
                encoder->drawIndexedPrimitives(
                    GPU::PrimitiveType::Triangle, e.indexCount, GPU::IndexType::UInt32, e.indexBuffer, 0, 1);
                ++draws;
            }
            encoder->endEncoding();
        }
        state.PauseTiming();
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        state.ResumeTiming();
    }
    state.counters["draws"] = double(draws);
}

void BM_CasterListBuild(benchmark::State& state)
{
    ShadowScene s(ShadowScene::Casters::AllDynamic);
    if (!s.device) {
        state.SkipWithError("no GL device");
        return;
    }
    ShadowDrawListBuilder::Result result;
    for (auto _ : state) {
        ShadowDrawListBuilder::Build(&s.scene, s.camera, s.lighting, {}, false, result);
        benchmark::DoNotOptimize(result.entries.data());
    }
    state.counters["casters"] = double(result.entries.size());
}

void runGpuFrames(benchmark::State& state, bool full)
{
    ShadowScene s(ShadowScene::Casters::NearestDynamic);
    if (!s.device || !s.pass.isUsable()) {
        state.SkipWithError("no GL device or shadow pipelines");
        return;
    }
    const auto gpuFrame = [&] {
        if (full) {
            s.pass.shutdown();
            s.initializePass();
        }
        return s.gpuFrame();
    };
    Bench::warmUp(gpuFrame);
    // The comparison holds only while the full frame draws all four cascades and the cached one draws
    // cascade 0 with 1 to 3 restored.
    const ShadowPassStats& stats = s.pass.stats();
    const uint32_t drawn = stats.cascadeRendered[0] + stats.cascadeRendered[1] + stats.cascadeRendered[2]
        + stats.cascadeRendered[3];
    if (drawn != (full ? 4u : 1u) || stats.cascadeRendered[0] != 1) {
        state.SkipWithError("the frame does not draw the cascades it is meant to");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(gpuFrame());
    uint32_t restored = 0, rendered = 0;
    for (uint32_t r : s.pass.stats().cascadeRestored)
        restored += r;
    for (uint32_t r : s.pass.stats().cascadeRendered)
        rendered += r;
    state.counters["restored"] = restored;
    state.counters["rendered"] = rendered;
}

struct LocalTileScene : BenchPass {
    LocalTileScene()
        : BenchPass("Local shadow bench", 0.5f, 60.0f, {0.0f, 4.0f, 10.0f})
    {
        if (!device)
            return;
        for (int i = 0; i < 300; ++i) {
            Entity* entity = scene.createEntity("Caster");
            entity->getTransform()->setLocalPosition(
                {float(i % 20) * 0.8f - 8.0f, 0.25f, -float(i / 20) * 0.8f});
            entity->addComponent<MeshRenderer>()->setMesh(cube);
        }
        const Light::Type types[4]
            = {Light::Type::Spot, Light::Type::Spot, Light::Type::Spot, Light::Type::RectArea};
        for (int i = 0; i < 4; ++i) {
            Light* light = scene.createEntity("Local")->addComponent<Light>();
            light->type = types[i];
            light->intensity = 20.0f;
            light->range = 14.0f;
            light->spotAngle = 70.0f;
            light->areaSize = {2.0f, 1.0f};
            light->shadowResolution = 256;
            light->getEntity()->getTransform()->setLocalPosition({float(i) * 4.0f - 6.0f, 5.0f, -5.0f});
            light->getEntity()->getTransform()->setLocalRotation(
                Math::Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), -1.5f));
        }
        lighting.setShadowQuality(3);
        initializePass();
        lighting.beginFrame(&scene, camera, 1280, 720, nullptr);
    }

    /// GPU seconds of one execute, from a pass with no history when `fresh`.
    double timedFrame(bool fresh)
    {
        if (fresh) {
            pass.shutdown();
            initializePass();
        }
        return gpuFrame();
    }
};

void runLocalTileFrames(benchmark::State& state, bool fresh)
{
    LocalTileScene s;
    if (!s.device || !s.pass.isUsable()) {
        state.SkipWithError("no GL device or shadow pipelines");
        return;
    }
    Bench::warmUp([&] { s.timedFrame(fresh); });
    const LocalShadowReuseStats& reuse = s.pass.localReuseStats();
    if ((fresh ? reuse.tilesDrawn : reuse.tilesKept) != 4 || reuse.tilesDrawn + reuse.tilesKept != 4) {
        state.SkipWithError("the frame does not draw or keep the four tiles it is meant to");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(s.timedFrame(fresh));
    state.counters["drawn"] = reuse.tilesDrawn;
    state.counters["kept"] = reuse.tilesKept;
    state.counters["draws"] = s.pass.stats().drawCalls;
}

void BM_LocalTilesDrawnGpu(benchmark::State& state)
{
    runLocalTileFrames(state, true);
}

void BM_LocalTilesKeptGpu(benchmark::State& state)
{
    runLocalTileFrames(state, false);
}

void BM_StaticFrameFullGpu(benchmark::State& state)
{
    runGpuFrames(state, true);
}

void BM_StaticFrameCachedGpu(benchmark::State& state)
{
    runGpuFrames(state, false);
}

} // namespace

BENCHMARK(BM_ShadowPassEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEncode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CasterListBuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticFrameFullGpu)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(Bench::smokeRun() ? 2 : 30);
BENCHMARK(BM_StaticFrameCachedGpu)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(Bench::smokeRun() ? 2 : 30);

BENCHMARK(BM_LocalTilesDrawnGpu)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(Bench::smokeRun() ? 2 : 30);
BENCHMARK(BM_LocalTilesKeptGpu)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(Bench::smokeRun() ? 2 : 30);

BENCHMARK_MAIN();
