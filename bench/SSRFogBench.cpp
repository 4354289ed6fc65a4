// Screen-space reflections with volumetric fog: the renderer's own reflection and fog stages on a 1280 x 720
// game view (a smooth floor, so every floor pixel traces, with cubes on it, a sun and scene fog) beside the
// same five passes issued straight through the GPU layer: the trace and temporal passes at half size, the
// reflection composite, the froxel fog build and the fog apply, with the pipelines, blocks, buffers,
// textures and sizes the stages use (the fog build with the sun's cascades, as the stage finds them), made
// once, and none of the stages' checks, history tests or choices.
// Each pass alone through the bare layer shows where the time goes (`BM_SSRFogBarePass/N`: 0 trace,
// 1 temporal, 2 composite, 3 fog build, 4 fog apply). Each iteration encodes, commits and waits for one
// command buffer.
#include "BenchSupport.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/PostEffects/ReflectionsAndFog.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputeCommandEncoder.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Targets/RenderTargetState.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "StagedFrame.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// Builds one lit scene with its renderer, once, and times reflections and fog on it in two ways.
// BM_SSRFog prepares a frame and hands it to the renderer's own stages, while runBare gathers a
// BarePasses from the same renderer and submits a range of its numbered passes. The passes are
// chained through the renderer's shared targets, later ones reading what earlier ones wrote, so
// their numbers are also their order. Both ways warm up before the timed loop and measure
// wall-clock seconds themselves.
const char* LibraryPath = SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib";
constexpr uint32_t kWidth = 1280, kHeight = 720;
// Shared by the camera's far clip, the trace block and the fog block. The bare blocks take this
// constant instead of asking the camera, so a far clip changed in one place alone would make the
// two sides differ.
constexpr float kFar = 200.0f;

// The static is built by the first benchmark that asks for it and kept until exit, so every
// benchmark here draws the same scene into the same targets, and changes made to it carry over to
// the next one.
Bench::StagedFrame& view()
{
    static Bench::StagedFrame frame = [] {
        auto scene = std::make_unique<Scene>("Reflections and fog");
        ScenePostProcessSettings& post = scene->getSettings().postProcess;
        post.enabled = post.ssr = true;
        post.ssrQuality = 2;
        post.ssrMaxRoughness = 1.0f;
        SceneFogSettings& fog = scene->getSettings().fog;
        fog.enabled = true;
        fog.density = 0.02f;
        Entity* cameraEntity = scene->createEntity("Main Camera");
        Camera* camera = cameraEntity->addComponent<Camera>();
        camera->setFarClip(kFar);
        cameraEntity->getTransform()->setLocalPosition({0.0f, 1.5f, 6.0f});
        cameraEntity->getTransform()->lookAt({0.0f, 0.4f, -4.0f});
        Light* sun = scene->createEntity("Sun")->addComponent<Light>();
        sun->type = Light::Type::Directional;
        sun->intensity = 3.0f;
        // BarePasses repeats this vector, normalized, as the fog's sun direction, and repeats the
        // intensity of 3 as well. The numbers in both places have to change together.
        sun->getEntity()->getTransform()->lookAt({0.3f, -0.8f, 0.2f});
        Entity* floor = scene->createEntity("Floor");
        auto* floorRenderer = floor->addComponent<MeshRenderer>();
        floorRenderer->setMesh(Mesh::CreateCube(1.0f));
        floorRenderer->setMaterial(Material::CreateMetal({0.8f, 0.8f, 0.8f}, 0.05f));
        floor->getTransform()->setLocalScale({60.0f, 0.2f, 60.0f});
        // Puts the floor's top at height 0: the centre is at -0.1 and half of the 0.2 thickness is
        // 0.1. The cubes, one unit high and centred at 0.5, then stand exactly on it.
        floor->getTransform()->setLocalPosition({0.0f, -0.1f, 0.0f});
        for (int i = 0; i < 6; ++i) {
            Entity* cube = scene->createEntity("Cube");
            auto* renderer = cube->addComponent<MeshRenderer>();
            renderer->setMesh(Mesh::CreateCube(1.0f));
            renderer->setMaterial(Material::CreateDefault());
            // The six cubes run diagonally away from the camera: x goes from -4.5 to 4.5 in steps
            // of 1.8, while z goes from -2 to -7.
            cube->getTransform()->setLocalPosition({float(i) * 1.8f - 4.5f, 0.5f, -2.0f - float(i)});
        }
        // The camera pointer stays valid after the move, because moving a unique_ptr hands over
        // the scene without relocating it.
        return Bench::StagedFrame(LibraryPath, std::move(scene), camera, kWidth, kHeight);
    }();
    return frame;
}

// The renderer's reflection and fog stages, after the stages that come before them in its frame.
void BM_SSRFog(benchmark::State& state)
{
    Bench::StagedFrame& v = view();
    if (!v.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    // Written by each prepared frame and read once, after the warm-up, to prove that the stages
    // did real work before anything is timed.
    bool ran = false;
    const auto passes = [&] {
        FrameContext frame;
        // A frame that can't begin leaves `ran` as it was, so if none begins during the warm-up
        // the benchmark is skipped.
        if (!v.begin(frame))
            return 0.0;
        // The clock starts after begin() has returned, which keeps the time spent in that call out
        // of the result.
        const auto start = std::chrono::steady_clock::now();
        RendererFrameStages::encodeReflectionsAndFog(*v.renderer, frame);
        frame.commandBuffer->commit();
        frame.commandBuffer->waitUntilCompleted();
        // The fog texture being the frame's current colour shows that the fog apply was the last
        // stage to write the picture. The reflections report through their own flag.
        ran = frame.reflectionsRan && frame.currentColor == v.renderer->renderTargets().live().fogTexture;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Bench::warmUp(passes);
    if (!ran) {
        state.SkipWithError("the reflections or the fog did not run");
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(passes());
}
// Manual time is needed because the loop reports its own seconds through SetIterationTime. The
// library's clock would also count begin().
BENCHMARK(BM_SSRFog)->UseManualTime()->Unit(benchmark::kMillisecond);

/// One full-screen triangle into `target`, cleared (to transparent black where `clearAlpha` is 0, as the
/// reflection targets are), with the given fragment textures, bytes and buffer slots.
void fullscreen(GPU::CommandBuffer& cb, const GPU::Ref<GPU::RenderPipelineState>& pipeline,
    const GPU::Ref<GPU::Texture>& target, const std::vector<GPU::Ref<GPU::Texture>>& textures,
    const void* block, size_t blockSize, uint32_t blockSlot, const GPU::Ref<GPU::Buffer>& frame,
    uint32_t frameSlot, const GPU::Ref<GPU::SamplerState>& sampler, uint32_t width, uint32_t height,
    double clearAlpha)
{
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = GPU::LoadAction::Clear;
    pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
    pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, clearAlpha};
    GPU::RenderCommandEncoder* encoder = cb.renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    // The viewport must match the target's size, so the half-size passes hand in the reflection
    // texture's dimensions and the others the full view's.
    encoder->setViewport({0.0, 0.0, double(width), double(height), 0.0, 1.0});
    // A null `frame` means the pass has no camera block, and `frameSlot` is then ignored. The
    // temporal pass relies on this, since its own block takes slot 0.
    if (frame)
        encoder->setFragmentBuffer(frame, 0, frameSlot);
    encoder->setFragmentBytes(block, blockSize, blockSlot);
    // A texture's place in the list is its slot. A null entry leaves its slot unset without
    // shifting the ones after it.
    for (size_t i = 0; i < textures.size(); ++i)
        if (textures[i])
            encoder->setFragmentTexture(textures[i], static_cast<uint32_t>(i));
    encoder->setFragmentSamplerState(sampler, 0);
    // Three vertices are drawn with no vertex buffer bound, so the pipeline's vertex stage has to
    // produce the corners by itself.
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    encoder->endEncoding();
}

/// The five passes as the stages issue them for this view, with everything chosen once.
struct BarePasses {
    static constexpr int kCount = 5;
    Renderer& r;
    // A reference to the renderer's live targets, not a copy, so this object must not outlive the
    // renderer it was built from.
    RenderTargetState& t;
    GPU::Ref<GPU::RenderPipelineState> trace, temporal, resolve, apply;
    GPU::Ref<GPU::ComputePipelineState> fogVolume;
    SSRTraceParamsGPU traceBlock;
    SSRTemporalParamsGPU temporalBlock;
    SSRCompositeParamsGPU compositeBlock;
    FogParamsGPU fog;
    GPU::Ref<GPU::Buffer> camera;
    GPU::Ref<GPU::Texture> shadowAtlas;
    std::array<GPU::Ref<GPU::Buffer>, 11> fogBuffers {};

    // Reads everything it needs from the renderer as it stands, without preparing a frame itself.
    // Missing targets are tolerated here and reported by ready(), so call that before encode().
    explicit BarePasses(Bench::StagedFrame& v)
        : r(*v.renderer)
        , t(v.renderer->renderTargets().live())
    {
        const BuiltinPipelines& p = r.pipelines().builtin();
        const Scene& scene = *v.scene;
        const ScenePostProcessSettings& post = scene.getSettings().postProcess;
        // The size comes from the reflection target itself. Without one, 1 stands in so that the
        // blocks can still be built, and ready() then turns the object down.
        const uint32_t halfW = t.ssrTexture ? t.ssrTexture->width() : 1,
                       halfH = t.ssrTexture ? t.ssrTexture->height() : 1;
        traceBlock = BuildSSRTraceParams(post, halfW, halfH, kFar);
        temporalBlock = BuildSSRTemporalParams(post, halfW, halfH, true);
        compositeBlock = BuildSSRCompositeParams(post, halfW, halfH);
        FogParamsInputs in;
        in.fog = true;
        in.settings = &scene.getSettings().fog;
        in.sunIntensity = 3.0f;
        in.sunDirection = Math::Vector3 {0.3f, -0.8f, 0.2f}.normalized();
        in.cameraNear = v.camera->getNearClip();
        in.cameraFar = kFar;
        in.sliceCount = t.froxelDepth;
        // The history weight comes from the scene, while the offset-like zero and the flag are
        // constants, so every submit uses an identical block.
        in.temporal = {scene.getSettings().fog.volumetricHistoryWeight, 0.0f, true};
        // The sun's cascades, as the stage finds them, so the build runs the same shadowed kernel.
        if (const LightingSystem* lighting = r.getLightingSystem()) {
            // Takes the first directional light that has a shadow index. A negative index means no
            // shadow, and if no light qualifies the inputs keep their defaults and ready() fails
            // on the `sunShadowed` test.
            for (const PreparedLight& light : lighting->preparedLights()) {
                if (light.light && light.light->type == Light::Type::Directional && light.shadowIndex >= 0) {
                    in.sunShadowIndex = light.shadowIndex;
                    in.sunShadowCount = light.shadowCount;
                    break;
                }
            }
        }
        // The block has to be built before the two fog pipelines below are picked, because both
        // choices depend on its contents.
        fog = BuildFogParams(in);
        trace = SSRTracePipeline(p, post.ssrQuality, SSRPlainProjection(v.camera->getProjectionMatrix()));
        temporal = p.ssrTemporalPipeline;
        resolve = p.ssrResolvePipeline;
        apply = FogApplyPipeline(p, fog);
        fogVolume = r.pipelines().fogVolumePipeline(FogVolumeVariant(fog, false));
        camera = Bench::borrowed(r.getCameraUniformBuffer());
        shadowAtlas = r.getShadowRenderPass() ? r.getShadowRenderPass()->atlasTextureRef() : nullptr;
        const FrameLightBuffers& b = r.getFrameLightBuffers();
        // The position in the array is the buffer slot. Slot 1 is left null for the fog block,
        // which encode() sets as bytes. Slots 8 to 10, after the baked light records, repeat the
        // cluster buffers of slots 4 to 6.
        fogBuffers = {camera, nullptr, b.current(FrameLightBuffers::Kind::ShadowRecords),
            b.current(FrameLightBuffers::Kind::LightRecords), b.clusterHeaders, b.clusterLightIndices,
            b.current(FrameLightBuffers::Kind::ClusterParamsMain),
            b.current(FrameLightBuffers::Kind::BakedFogLightRecords), b.clusterHeaders, b.clusterLightIndices,
            b.current(FrameLightBuffers::Kind::ClusterParamsMain)};
    }

    // Also demands a shadowed sun, so that the fog build measured is the variant with cascades.
    bool ready() const
    {
        return fog.sunShadowed > 0.5f && trace && temporal && resolve && apply && fogVolume && t.ssrTexture
            && t.ssrTemporalTexture && t.ssrHistoryTexture && t.postColorTexture && t.fogTexture
            && t.fogVolumeTexture;
    }

    // Expects ready() to have returned true, since the reflection texture is dereferenced at once.
    // A pass encoded alone reads whatever its input targets already hold.
    void encode(GPU::CommandBuffer& cb, int pass)
    {
        const auto& linear = r.defaults().linearClampSamplerRef();
        const uint32_t halfW = t.ssrTexture->width(), halfH = t.ssrTexture->height();
        switch (pass) {
        case 0:
            fullscreen(cb, trace, t.ssrTexture, {t.colorTexture, t.depthTexture, t.normalTexture},
                &traceBlock, sizeof(traceBlock), 1, camera, 0, linear, halfW, halfH, 0.0);
            break;
        case 1:
            // Nothing here swaps or copies the history, so each submit blends with the same
            // history texture.
            fullscreen(cb, temporal, t.ssrTemporalTexture,
                {t.ssrTexture, t.ssrHistoryTexture, t.velocityTexture}, &temporalBlock, sizeof(temporalBlock),
                0, nullptr, 0, linear, halfW, halfH, 0.0);
            break;
        case 2:
            // The block and the camera trade slots compared with the trace: here the block is at 0
            // and the camera at 1.
            fullscreen(cb, resolve, t.postColorTexture,
                {t.colorTexture, t.ssrTemporalTexture, t.depthTexture, t.normalTexture}, &compositeBlock,
                sizeof(compositeBlock), 0, camera, 1, linear, kWidth, kHeight, 1.0);
            break;
        case 3: {
            GPU::ComputeCommandEncoder* compute = cb.computeCommandEncoder();
            compute->setComputePipelineState(fogVolume);
            compute->setTexture(t.fogVolumeTexture, 0);
            compute->setTexture(t.fogVolumeHistoryTexture, 1);
            compute->setTexture(t.fogScatteringTexture, 7);
            // The depth texture fills the atlas's slot when there is no atlas, so the slot is
            // never left empty.
            compute->setTexture(shadowAtlas ? shadowAtlas : t.depthTexture, 2);
            // Slots 3 to 6 all receive the history volume; slot 7 has its own texture, set above.
            for (uint32_t i = 0; i < 4; ++i)
                compute->setTexture(t.fogVolumeHistoryTexture, 3 + i);
            for (uint32_t slot = 0; slot < fogBuffers.size(); ++slot)
                if (fogBuffers[slot])
                    compute->setBuffer(fogBuffers[slot], 0, slot);
            compute->setBytes(&fog, sizeof(fog), 1);
            // Slot 11 is the one just past the array, whose slots end at 10.
            if (const auto& zeros = r.defaults().probeVolumeFallbackBufferRef())
                compute->setBuffer(zeros, 0, 11);
            compute->setSamplerState(r.defaults().shadowCompareSamplerRef(), 0);
            compute->setSamplerState(linear, 1);
            // Rounds up to whole groups of 8 by 8, so a grid that isn't a multiple of 8 is still
            // covered: a width of 161 gives (161 + 7) / 8 = 21 groups, where plain division would
            // give 20 and miss the last column. The depth is a single thread, so the dispatch
            // itself doesn't spread over the slices.
            compute->dispatchThreadgroups({(t.froxelWidth + 7) / 8, (t.froxelHeight + 7) / 8, 1}, {8, 8, 1});
            compute->endEncoding();
            break;
        }
        // Pass 4, and any number above it, so callers must stay below kCount.
        default: {
            // The renderer's fog reads the frame's aerial-perspective table, or the clear-air texel without one.
            const auto& aerial = r.environment().lighting().atmosphereLUTs().aerialPerspective;
            fullscreen(cb, apply, t.fogTexture,
                {t.postColorTexture, t.depthTexture, t.fogVolumeTexture, aerial ? aerial : r.defaults().clearAirTable()},
                &fog, sizeof(fog), 1, camera, 0, linear, kWidth, kHeight, 1.0);
            break;
        }
        }
    }

    /// Passes [first, last] in one command buffer, committed and waited for; seconds from the first encode.
    double submit(int first, int last)
    {
        // The interval covers making the command buffer, encoding, committing and the wait for the
        // GPU.
        const auto start = std::chrono::steady_clock::now();
        auto commandBuffer = r.getCommandQueue()->commandBuffer();
        for (int pass = first; pass <= last; ++pass)
            encode(*commandBuffer, pass);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

// Both ends of the range are included. The passes object is made outside the timed loop, so
// choosing pipelines and filling blocks costs the measurement nothing.
void runBare(benchmark::State& state, int first, int last)
{
    Bench::StagedFrame& v = view();
    if (!v.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    BarePasses passes(v);
    if (!passes.ready()) {
        state.SkipWithError("the view has no reflection or fog targets, or its sun no cascades");
        return;
    }
    Bench::warmUp([&] { passes.submit(first, last); });
    for (auto _ : state)
        state.SetIterationTime(passes.submit(first, last));
}

void BM_SSRFogBare(benchmark::State& state)
{
    runBare(state, 0, BarePasses::kCount - 1);
}
BENCHMARK(BM_SSRFogBare)->UseManualTime()->Unit(benchmark::kMillisecond);

// The benchmark's argument serves as both first and last pass, so a single one is submitted.
void BM_SSRFogBarePass(benchmark::State& state)
{
    runBare(state, int(state.range(0)), int(state.range(0)));
}
// DenseRange includes both ends, giving arguments 0 to 4. Tying it to kCount keeps it in step with
// the switch in encode().
BENCHMARK(BM_SSRFogBarePass)
    ->DenseRange(0, BarePasses::kCount - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
