// The late screen passes. Upscale: the "temporal_upscale" kernel from 960 x 540 to 1920 x 1080 beside one
// bilinear copy to the same output. Chain: motion blur, depth of field, the bloom chain and the bloom
// composite of a 1280 x 720 game view through the renderer's own stages, beside the same pipelines, blocks,
// buffers and textures issued straight through the GPU layer. Each iteration encodes, commits and waits for
// one command buffer. The chain's two sides also report the process's CPU time per iteration
// ("processCpuMs").
#include "BenchSupport.h"
#include "Core/Log.h"
#include "Rendering/Frame/PostEffects/FinalComposite.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/PostEffects/PostProcessing.h"
#include "Rendering/GPU/Buffer.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CommandQueue.h"
#include "Rendering/GPU/ComputePipelineState.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/SamplerState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Materials/Material.h"
#include "Rendering/Meshes/Mesh.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Targets/RenderTargetState.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Scene/Components/Cameras/Camera.h"
#include "Scene/Components/Lights/Light.h"
#include "Scene/Components/Meshes/MeshRenderer.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"
#include "Scene/Transform.h"
#include "StagedFrame.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

// The build directory is pasted in as a string literal at compile time, so the program looks for
// the shader library there wherever it is started from.
const char* LibraryPath = SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib";
constexpr uint32_t kViewWidth = 1280, kViewHeight = 720;

// The cheapest useful fragment shader: one texture read per pixel. Its v_uv input at location 0
// has to match what "blit_vertex" writes, and the texture and its sampler are both expected in
// slot 0, where fullscreen() binds them.
const char* kCopySource = R"(#version 450
#pragma sv_sampler(sourceTexture, 0)
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(binding = 0) uniform sampler2D sourceTexture;
void main()
{
    o_color = texture(sourceTexture, v_uv);
}
)";

// GPU objects shared by the two upscale benchmarks. A null device means the renderer did not
// start, and callers must test it before using anything else. The renderer is declared first and
// so destroyed last, after the sampler, library and buffer made from its device.
struct Setup {
    std::unique_ptr<Renderer> renderer;
    GPU::Device* device = nullptr;
    GPU::Ref<GPU::SamplerState> linear;
    GPU::Ref<GPU::Library> copyLibrary;
    GPU::Ref<GPU::Buffer> frameUniforms;

    // Built once on the first call. If initialization fails, the half-filled Setup is returned
    // with a null device and stays that way, so each later caller skips too.
    static Setup& get()
    {
        static Setup s = [] {
            Setup p;
            LogCapture quiet;
            p.renderer = std::make_unique<Renderer>();
            if (!p.renderer->initialize(LibraryPath))
                return p;
            // A plain pointer to the device the renderer hands out. It stays good when the Setup
            // is returned, since the unique_ptr keeps the renderer at the same address.
            p.device = p.renderer->getDevice();
            GPU::SamplerDescriptor desc;
            desc.minFilter = desc.magFilter = GPU::SamplerMinMagFilter::Linear;
            p.linear = p.device->newSamplerState(desc);
            // The library text is a header line, a function line that ends with the byte length of
            // the source, the source, and an end line. The length is computed from the string, so
            // the shader can be edited without touching a number here.
            const std::string text = std::string("SOLVARIN-SHADER-LIBRARY 1\nfunction bare_copy fragment ")
                + std::to_string(std::string(kCopySource).size()) + "\n" + kCopySource + "\nend\n";
            p.copyLibrary = GPU::Library::loadFromMemory(text, nullptr);
            std::vector<float> frame(120, 0.0f);
            for (int m = 0; m < 7; ++m)
                for (int i = 0; i < 4; ++i)
                    frame[size_t(m * 16 + i * 5)] = 1.0f;
            p.frameUniforms = p.device->newBuffer(frame.data(), frame.size() * sizeof(float), 0);
            return p;
        }();
        return s;
    }

    // A texture with no mip chain in private storage, which the CPU cannot fill directly. Callers
    // bind these without writing an image into them first.
    GPU::Ref<GPU::Texture> target(GPU::PixelFormat format, uint32_t width, uint32_t height, uint32_t usage) const
    {
        GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
        desc.usage = usage;
        desc.storageMode = GPU::StorageMode::Private;
        return device->newTexture(desc);
    }

    // Pairs the renderer's own full-screen vertex function with the bare copy. The format must be
    // that of the texture drawn into. If the copy library did not load, the fragment function is
    // left null.
    GPU::Ref<GPU::RenderPipelineState> copyPipeline(GPU::PixelFormat format) const
    {
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = renderer->getShaderLibrary()->newFunction("blit_vertex");
        desc.fragmentFunction = copyLibrary ? copyLibrary->newFunction("bare_copy") : nullptr;
        desc.colorAttachments[0].pixelFormat = format;
        return device->newRenderPipelineState(desc, nullptr);
    }
};

// Both uses are needed because a texture written by one pass is read by the next.
constexpr uint32_t kReadTarget = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;

/// CPU time of the whole process (llvmpipe's threads included) in milliseconds: steadier than wall time on a
/// busy machine.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds are both turned into milliseconds: 2 s and 500,000,000 ns give 2500.
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

/// One full-screen pass of `pipeline` from `source` into `target`, with optional bytes at 0 and 1 and an
/// optional vertex texture 1 (as depth of field binds its depth).
void fullscreen(GPU::CommandBuffer& commandBuffer, const GPU::Ref<GPU::RenderPipelineState>& pipeline,
    const GPU::Ref<GPU::Texture>& source, const GPU::Ref<GPU::Texture>& target, GPU::LoadAction load,
    const std::vector<std::pair<const void*, size_t>>& bytes, const std::vector<GPU::Ref<GPU::Texture>>& extra,
    const GPU::Ref<GPU::SamplerState>& sampler, const GPU::Ref<GPU::Buffer>& frame,
    const GPU::Ref<GPU::Texture>& vertexTexture = nullptr)
{
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = load;
    GPU::RenderCommandEncoder* encoder = commandBuffer.renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    // The viewport follows the target, so the same helper serves the shrinking and growing bloom
    // mips as well as the full-size passes.
    encoder->setViewport({0.0, 0.0, double(target->width()), double(target->height()), 0.0, 1.0});
    if (frame)
        encoder->setFragmentBuffer(frame, 0, 0);
    // Entry i goes to fragment slot i. A null pointer skips its slot, which lets a caller write
    // {nullptr, 0} first to keep the frame buffer bound just above in slot 0 and put its own block
    // in slot 1.
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i].first)
            encoder->setFragmentBytes(bytes[i].first, bytes[i].second, static_cast<uint32_t>(i));
    encoder->setFragmentTexture(source, 0);
    // Extra textures follow the source: extra[0] goes to slot 1, extra[1] to slot 2. The order of
    // the caller's list is therefore part of the shader's contract.
    for (size_t i = 0; i < extra.size(); ++i)
        encoder->setFragmentTexture(extra[i], static_cast<uint32_t>(i + 1));
    encoder->setFragmentSamplerState(sampler, 0);
    if (vertexTexture) {
        encoder->setVertexTexture(vertexTexture, 1);
        encoder->setVertexSamplerState(sampler, 0);
    }
    // Three vertices and no vertex buffer: the vertex function has to make one triangle that
    // covers the target by itself.
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    // The pass is closed here, so the next call can open its own encoder on the same command
    // buffer.
    encoder->endEncoding();
}

// Times one encode, commit and wait of the scaler per iteration, at twice the size on each axis
// and so four output pixels for each input pixel.
void BM_TemporalUpscale(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.device) {
        state.SkipWithError("no renderer");
        return;
    }
    const auto format = GPU::PixelFormat::RGBA16Float;
    auto kernel = TemporalUpscaler::buildKernel(*s.device, *s.renderer->getShaderLibrary(), int32_t(format));
    TemporalUpscalerDescriptor descriptor;
    descriptor.colorTextureFormat = descriptor.outputTextureFormat = int32_t(format);
    descriptor.inputWidth = 960;
    descriptor.inputHeight = 540;
    descriptor.outputWidth = 1920;
    descriptor.outputHeight = 1080;
    // As the renderer's cache makes it for an RGBA16F output.
    auto scaler = TemporalUpscaler::create(*s.device, kernel, descriptor,
        TemporalUpscaler::buildKernel(*s.device, *s.renderer->getShaderLibrary(), int32_t(format), true));
    // A kernel that could not be built or a refused descriptor shows up here as a skipped
    // benchmark with a message, not as a time.
    if (!scaler) {
        state.SkipWithError("no scaler");
        return;
    }
    // Kept outside the lambda and captured by reference, so the change to reset carries from one
    // call to the next. No output texture is set here.
    TemporalUpscaler::EncodeInputs inputs;
    inputs.colorTexture = s.target(format, 960, 540, kReadTarget);
    inputs.depthTexture = s.target(GPU::PixelFormat::Depth32Float, 960, 540, kReadTarget);
    inputs.motionTexture = s.target(GPU::PixelFormat::RG16Float, 960, 540, kReadTarget);
    // As the renderer encodes a half-float frame: the history the scaler writes is the output the frame reads.
    inputs.motionVectorScaleX = 960.0f;
    // The two scales equal the input size, not the output size, and must change together with the
    // textures above.
    inputs.motionVectorScaleY = 540.0f;
    const auto upscale = [&] {
        auto commandBuffer = s.renderer->getCommandQueue()->commandBuffer();
        // A failed encode returns before the commit, so nothing is submitted and reset keeps its
        // value for the next try.
        if (!scaler->encode(*commandBuffer, inputs))
            return false;
        // After one successful encode the following ones go on from the history the scaler has
        // gathered, which is its steady state in a running game.
        inputs.reset = false;
        commandBuffer->commit();
        // Waiting puts the GPU's work inside the measured time and keeps frames from piling up on
        // the queue.
        commandBuffer->waitUntilCompleted();
        return true;
    };
    // Runs before the timed loop, so first-use costs and the first encode, before reset is
    // cleared, stay out of the result.
    Bench::warmUp(upscale);
    for (auto _ : state) {
        if (!upscale()) {
            state.SkipWithError("encode failed");
            // SkipWithError only records the failure. The loop has to be left explicitly.
            break;
        }
    }
}
// Wall time is used because the work is done by the GPU or by other threads, which the calling
// thread's CPU time would miss.
BENCHMARK(BM_TemporalUpscale)->Unit(benchmark::kMillisecond)->UseRealTime();

// The lower bound for the upscaler: the same 960 x 540 to 1920 x 1080 step and the same format,
// with one filtered read per pixel and no history, depth or motion.
void BM_BilinearBlit(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.device) {
        state.SkipWithError("no renderer");
        return;
    }
    const auto format = GPU::PixelFormat::RGBA16Float;
    auto pipeline = s.copyPipeline(format);
    auto source = s.target(format, 960, 540, kReadTarget);
    auto output = s.target(format, 1920, 1080, kReadTarget);
    const auto blit = [&] {
        auto commandBuffer = s.renderer->getCommandQueue()->commandBuffer();
        // DontCare is enough as the triangle overwrites the whole output. The copy shader reads no
        // uniforms, so no bytes or frame buffer are passed.
        fullscreen(*commandBuffer, pipeline, source, output, GPU::LoadAction::DontCare, {}, {}, s.linear, nullptr);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    };
    Bench::warmUp(blit);
    for (auto _ : state)
        blit();
}
BENCHMARK(BM_BilinearBlit)->Unit(benchmark::kMillisecond)->UseRealTime();

/// A 1280 x 720 game view with motion blur, depth of field, bloom, tone mapping and vignette on: a floor,
/// a row of cubes and a sun.
Bench::StagedFrame& chainView()
{
    // One view serves both chain benchmarks, so they work with the same renderer, scene and
    // targets.
    static Bench::StagedFrame view = [] {
        auto scene = std::make_unique<Scene>("Post chain");
        // These switches must agree with the FrameFeatures set by hand in BM_PostChainBare, or the
        // two sides would stop doing the same work.
        ScenePostProcessSettings& post = scene->getSettings().postProcess;
        post.enabled = post.toneMapping = post.bloom = post.vignette = post.motionBlur = post.depthOfField
            = true;
        Entity* cameraEntity = scene->createEntity("Main Camera");
        Camera* camera = cameraEntity->addComponent<Camera>();
        cameraEntity->getTransform()->setLocalPosition({0.0f, 2.0f, 6.0f});
        cameraEntity->getTransform()->lookAt({0.0f, 0.5f, 0.0f});
        scene->createEntity("Sun")->addComponent<Light>()->type = Light::Type::Directional;
        Entity* floor = scene->createEntity("Floor");
        floor->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(1.0f));
        floor->getComponent<MeshRenderer>()->setMaterial(Material::CreateDefault());
        floor->getTransform()->setLocalScale({20.0f, 0.2f, 20.0f});
        // The cubes run from (-3.2, 0.6, 0) to (3.2, 0.6, -4), each one unit further back, so the
        // depth texture holds a range of distances for depth of field.
        for (int i = 0; i < 5; ++i) {
            Entity* cube = scene->createEntity("Cube");
            cube->addComponent<MeshRenderer>()->setMesh(Mesh::CreateCube(1.0f));
            cube->getComponent<MeshRenderer>()->setMaterial(Material::CreateDefault());
            cube->getTransform()->setLocalPosition({float(i) * 1.6f - 3.2f, 0.6f, -float(i)});
        }
        // Moving the unique_ptr hands over ownership without moving the Scene, so the camera
        // pointer taken above stays valid.
        return Bench::StagedFrame(LibraryPath, std::move(scene), camera, kViewWidth, kViewHeight);
    }();
    return view;
}

// The renderer's own stages: motion blur and depth of field, bloom, the final composite, with their checks,
// blocks and target choices, into a target of the view's size.
void BM_PostChain(benchmark::State& state)
{
    Bench::StagedFrame& v = chainView();
    if (!v.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    auto output = v.target(GPU::PixelFormat::BGRA8Unorm, kViewWidth, kViewHeight);
    const double cpuStart = processCpuMs();
    std::string missing;
    // Runs one frame and returns its seconds. It reports trouble through missing, since its return
    // value is already the time: a view that cannot begin gives 0.0 and a name in missing.
    const auto chain = [&] {
        FrameContext frame;
        if (!v.begin(frame)) {
            missing = "the view";
            return 0.0;
        }
        frame.target = output;
        // The clock starts after begin(), so the work of staging the view is not part of the
        // reported time.
        const auto start = std::chrono::steady_clock::now();
        // The order is fixed by the data: bloom reads the depth of field result, and the composite
        // reads both.
        RendererFrameStages::encodeMotionBlurAndDepthOfField(*v.renderer, frame);
        RendererFrameStages::encodeBloom(*v.renderer, frame);
        RendererFrameStages::encodeFinalComposite(*v.renderer, frame);
        frame.commandBuffer->commit();
        frame.commandBuffer->waitUntilCompleted();
        const double seconds
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Names the first stage in chain order that did not run, or becomes empty when all four
        // did. If both bloom and the composite were left out, it says "bloom".
        missing = !frame.motionBlurRan ? "motion blur"
            : !frame.depthOfFieldRan   ? "depth of field"
            : !frame.bloomRan          ? "bloom"
            : !frame.compositeRan      ? "the composite"
                                       : "";
        return seconds;
    };
    Bench::warmUp(chain);
    // Checked once after warm-up: a stage that quietly dropped out would make the chain look fast
    // and the comparison with the bare side meaningless.
    if (!missing.empty()) {
        state.SkipWithError(("the chain ran without " + missing).c_str());
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(chain());
    // The divisor is held at 1 or more, so the counter never divides by zero.
    state.counters["processCpuMs"] = (processCpuMs() - cpuStart) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PostChain)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same passes through the bare layer: the pipelines, blocks, buffers, textures and sizes the stages
// above use, made once and issued in order, with none of the stages' checks or choices.
void BM_PostChainBare(benchmark::State& state)
{
    Bench::StagedFrame& v = chainView();
    if (!v.renderer) {
        state.SkipWithError("no renderer");
        return;
    }
    Renderer& r = *v.renderer;
    // References into the renderer's live state, not copies: this side draws with the same
    // pipeline objects and into the same textures as the stages do.
    const BuiltinPipelines& p = r.pipelines().builtin();
    const RenderTargetState& t = r.renderTargets().live();
    auto output = v.target(GPU::PixelFormat::BGRA8Unorm, kViewWidth, kViewHeight);
    const ScenePostProcessSettings& post = v.scene->getSettings().postProcess;
    // The same matrix is given for both views, which describes a camera that stands still, as the
    // one placed in chainView() does.
    const MotionBlurUniforms blur
        = BuildMotionBlurUniforms(post, r.frameDriver().viewTemporalState().previousViewProjection,
            r.frameDriver().viewTemporalState().previousViewProjection, kViewWidth, kViewHeight);
    const DepthOfFieldUniforms dof = BuildDepthOfFieldUniforms(post, kViewWidth, kViewHeight);
    // Written out by hand because no frame is begun here to work the features out from the
    // settings.
    FrameFeatures features;
    features.toneMapping = features.bloom = features.vignette = features.motionBlur = features.depthOfField
        = true;
    const CompositeUniforms composite = BuildCompositeUniforms(
        post, features, false, 0.0f, r.frameDriver().isHdrInUse(), false, ImpactScreenValues {}, false);
    const BloomUniforms bloomComposite = BuildBloomCompositeUniforms(post);
    // The pipeline variant is picked from the effects in the block and from the source and output
    // sizes, which are equal here. The block must therefore be built first.
    const auto& compositePipeline = r.pipelines().compositePipeline(true,
        CompositeEffectBits(composite)
            | CompositeSourceBits(kViewWidth, kViewHeight, kViewWidth, kViewHeight));
    const GPU::Ref<GPU::Buffer> camera = Bench::borrowed(r.getCameraUniformBuffer());
    const auto& sampler = r.defaults().linearClampSamplerRef();
    // Fills the composite's texture slot 2. It stays null when the renderer has no white texture.
    const GPU::Ref<GPU::Texture> white
        = r.defaults().whiteTexture() ? r.defaults().whiteTexture()->handle : nullptr;
    // The list of bloom passes follows from the number of mips, so a view with no mips may give an
    // empty list, which is checked below.
    const std::vector<BloomStep> steps = BloomSteps(static_cast<uint32_t>(t.bloomMipTextures.size()));
    // One block per step at the same index, all filled before the timing starts. The draw loop
    // takes addresses into this vector, so nothing may be added to it after that.
    std::vector<BloomUniforms> bloomBlocks;
    for (const BloomStep& step : steps) {
        const auto& target = t.bloomMipTextures[size_t(step.target)];
        // A negative source stands for the depth of field output, the image bloom starts from.
        // Other values index the bloom mips.
        const auto& source = step.source < 0 ? t.dofTexture : t.bloomMipTextures[size_t(step.source)];
        bloomBlocks.push_back(step.kind == BloomStep::Kind::Prefilter ? BuildBloomPrefilterUniforms(
                                  post, source->width(), source->height(), target->width(), target->height())
                : step.kind == BloomStep::Kind::Downsample
                ? BuildBloomDownsampleUniforms(source->width(), source->height())
                : BuildBloomUpsampleUniforms(source->width(), source->height()));
    }
    // The bare passes have no checks of their own, so a missing pipeline or target is caught here,
    // before anything is drawn.
    if (!p.motionBlurPipeline || !compositePipeline || !t.motionBlurTexture || !t.dofTexture
        || steps.empty()) {
        state.SkipWithError("the view has no post chain");
        return;
    }
    const double cpuStart = processCpuMs();
    const auto chain = [&] {
        const auto start = std::chrono::steady_clock::now();
        auto commandBuffer = r.getCommandQueue()->commandBuffer();
        auto& cb = *commandBuffer;
        // Slot 0 takes the camera buffer and slot 1 the blur block. The textures are colour, depth
        // and velocity in slots 0, 1 and 2.
        fullscreen(cb, p.motionBlurPipeline, t.colorTexture, t.motionBlurTexture, GPU::LoadAction::Clear,
            {{nullptr, 0}, {&blur, sizeof(blur)}}, {t.depthTexture, t.velocityTexture}, sampler, camera);
        // Reads what motion blur has just written, so these two cannot be swapped. Depth is bound
        // twice, once for the fragment function and once for the vertex function.
        fullscreen(cb, DepthOfFieldPipeline(p, dof), t.motionBlurTexture, t.dofTexture,
            GPU::LoadAction::Clear, {{nullptr, 0}, {&dof, sizeof(dof)}}, {t.depthTexture}, sampler, camera,
            t.depthTexture);
        // The steps must run in list order, since a step may read the mip an earlier one wrote.
        for (size_t i = 0; i < steps.size(); ++i) {
            const BloomStep& step = steps[i];
            const auto& target = t.bloomMipTextures[size_t(step.target)];
            const auto& source = step.source < 0 ? t.dofTexture : t.bloomMipTextures[size_t(step.source)];
            fullscreen(cb,
                BloomStepPipeline(
                    p, step, source->width(), source->height(), target->width(), target->height()),
                source, target,
                step.kind == BloomStep::Kind::Upsample ? GPU::LoadAction::Load : GPU::LoadAction::Clear,
                {{&bloomBlocks[i], sizeof(BloomUniforms)}}, {}, sampler, nullptr);
        }
        // Here the first block is real, so the bloom values take slot 0 and the composite block
        // slot 1, and no frame buffer is given. The largest bloom mip and the white texture follow
        // the scene image in slots 1 and 2.
        fullscreen(cb, compositePipeline, t.dofTexture, output, GPU::LoadAction::DontCare,
            {{&bloomComposite, sizeof(bloomComposite)}, {&composite, sizeof(composite)}},
            {t.bloomMipTextures[0], white}, sampler, nullptr);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
        // Measured up to the end of the wait, as in BM_PostChain, so encoding and drawing are both
        // counted.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    Bench::warmUp(chain);
    for (auto _ : state)
        state.SetIterationTime(chain());
    // Worked out exactly as in BM_PostChain, from a start taken before warm-up, so the two
    // counters can be compared.
    state.counters["processCpuMs"] = (processCpuMs() - cpuStart) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PostChainBare)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
