// The late screen passes beside bare passes of the same sizes. Upscale: the "temporal_upscale" kernel from
// 960 x 540 to 1920 x 1080 beside one bilinear copy to the same output. Chain: motion blur, depth of field,
// the bloom chain and the bloom composite of a 1280 x 720 view beside the same number of one-fetch copies
// into the same targets. Each iteration encodes, commits and waits for one command buffer. The chain and the
// bare passes also report the process's CPU time per iteration ("processCpuMs").
#include "Core/Log.h"
#include "Rendering/Frame/FinalComposite.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/PostProcessing.h"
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
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Scene/SceneSettings.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

using namespace Solvarin;

namespace {

const char* LibraryPath = SOLVARIN_BINARY_DIR "/lib/SolvarinShaders.metallib";
constexpr uint32_t kViewWidth = 1280, kViewHeight = 720;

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

struct Setup {
    std::unique_ptr<Renderer> renderer;
    GPU::Device* device = nullptr;
    GPU::Ref<GPU::SamplerState> linear;
    GPU::Ref<GPU::Library> copyLibrary;
    GPU::Ref<GPU::Buffer> frameUniforms;

    static Setup& get()
    {
        static Setup s = [] {
            Setup p;
            LogCapture quiet;
            p.renderer = std::make_unique<Renderer>();
            if (!p.renderer->initialize(LibraryPath))
                return p;
            p.device = p.renderer->getDevice();
            GPU::SamplerDescriptor desc;
            desc.minFilter = desc.magFilter = GPU::SamplerMinMagFilter::Linear;
            p.linear = p.device->newSamplerState(desc);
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

    GPU::Ref<GPU::Texture> target(GPU::PixelFormat format, uint32_t width, uint32_t height, uint32_t usage) const
    {
        GPU::TextureDescriptor desc = GPU::TextureDescriptor::texture2D(format, width, height, false);
        desc.usage = usage;
        desc.storageMode = GPU::StorageMode::Private;
        return device->newTexture(desc);
    }

    GPU::Ref<GPU::RenderPipelineState> copyPipeline(GPU::PixelFormat format) const
    {
        GPU::RenderPipelineDescriptor desc;
        desc.vertexFunction = renderer->getShaderLibrary()->newFunction("blit_vertex");
        desc.fragmentFunction = copyLibrary ? copyLibrary->newFunction("bare_copy") : nullptr;
        desc.colorAttachments[0].pixelFormat = format;
        return device->newRenderPipelineState(desc, nullptr);
    }
};

constexpr uint32_t kReadTarget = GPU::TextureUsage::ShaderRead | GPU::TextureUsage::RenderTarget;

/// CPU time of the whole process (llvmpipe's threads included) in milliseconds: steadier than wall time on a
/// busy machine.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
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
    encoder->setViewport({0.0, 0.0, double(target->width()), double(target->height()), 0.0, 1.0});
    if (frame)
        encoder->setFragmentBuffer(frame, 0, 0);
    for (size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i].first)
            encoder->setFragmentBytes(bytes[i].first, bytes[i].second, static_cast<uint32_t>(i));
    encoder->setFragmentTexture(source, 0);
    for (size_t i = 0; i < extra.size(); ++i)
        encoder->setFragmentTexture(extra[i], static_cast<uint32_t>(i + 1));
    encoder->setFragmentSamplerState(sampler, 0);
    if (vertexTexture) {
        encoder->setVertexTexture(vertexTexture, 1);
        encoder->setVertexSamplerState(sampler, 0);
    }
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    encoder->endEncoding();
}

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
    if (!scaler) {
        state.SkipWithError("no scaler");
        return;
    }
    TemporalUpscaler::EncodeInputs inputs;
    inputs.colorTexture = s.target(format, 960, 540, kReadTarget);
    inputs.depthTexture = s.target(GPU::PixelFormat::Depth32Float, 960, 540, kReadTarget);
    inputs.motionTexture = s.target(GPU::PixelFormat::RG16Float, 960, 540, kReadTarget);
    // As the renderer encodes a half-float frame: the history the scaler writes is the output the frame reads.
    inputs.motionVectorScaleX = 960.0f;
    inputs.motionVectorScaleY = 540.0f;
    for (auto _ : state) {
        auto commandBuffer = s.renderer->getCommandQueue()->commandBuffer();
        if (!scaler->encode(*commandBuffer, inputs)) {
            state.SkipWithError("encode failed");
            break;
        }
        inputs.reset = false;
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
}
BENCHMARK(BM_TemporalUpscale)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    for (auto _ : state) {
        auto commandBuffer = s.renderer->getCommandQueue()->commandBuffer();
        fullscreen(*commandBuffer, pipeline, source, output, GPU::LoadAction::DontCare, {}, {}, s.linear, nullptr);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
}
BENCHMARK(BM_BilinearBlit)->Unit(benchmark::kMillisecond)->UseRealTime();

/// The chain's targets: scene colour, depth, velocity, the two effect outputs, the bloom levels and the output.
struct ChainTargets {
    GPU::Ref<GPU::Texture> color, depth, velocity, motionBlur, dof, output;
    std::vector<GPU::Ref<GPU::Texture>> bloom;

    explicit ChainTargets(const Setup& s)
    {
        const auto bgra = GPU::PixelFormat::BGRA8Unorm;
        color = s.target(bgra, kViewWidth, kViewHeight, kReadTarget);
        depth = s.target(GPU::PixelFormat::Depth32Float, kViewWidth, kViewHeight, kReadTarget);
        velocity = s.target(GPU::PixelFormat::RG16Float, kViewWidth, kViewHeight, kReadTarget);
        motionBlur = s.target(bgra, kViewWidth, kViewHeight, kReadTarget);
        dof = s.target(bgra, kViewWidth, kViewHeight, kReadTarget);
        output = s.target(bgra, kViewWidth, kViewHeight, kReadTarget);
        uint32_t w = kViewWidth / 2, h = kViewHeight / 2;
        for (int level = 0; level < 6; ++level, w = std::max(w / 2, 1u), h = std::max(h / 2, 1u))
            bloom.push_back(s.target(GPU::PixelFormat::RG11B10Float, w, h, kReadTarget));
    }
};

void BM_PostChain(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.device) {
        state.SkipWithError("no renderer");
        return;
    }
    const BuiltinPipelines& p = s.renderer->pipelines().builtin();
    ChainTargets t(s);
    ScenePostProcessSettings post;
    post.enabled = post.toneMapping = post.bloom = post.vignette = true;
    const MotionBlurUniforms blur = BuildMotionBlurUniforms(
        post, Math::Matrix4x4::Identity, Math::Matrix4x4::Identity, kViewWidth, kViewHeight);
    const DepthOfFieldUniforms dof = BuildDepthOfFieldUniforms(post, kViewWidth, kViewHeight);
    FrameFeatures features;
    features.toneMapping = features.bloom = features.vignette = true;
    const CompositeUniforms composite
        = BuildCompositeUniforms(post, features, false, 0.0f, true, false, ImpactScreenValues {}, false);
    const BloomUniforms bloomComposite = BuildBloomCompositeUniforms(post);
    // The variant the renderer picks for this block and a source at the view's size.
    const auto& compositePipeline = s.renderer->pipelines().compositePipeline(true,
        CompositeEffectBits(composite)
            | CompositeSourceBits(kViewWidth, kViewHeight, kViewWidth, kViewHeight));
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        auto commandBuffer = s.renderer->getCommandQueue()->commandBuffer();
        auto& cb = *commandBuffer;
        fullscreen(cb, p.motionBlurPipeline, t.color, t.motionBlur, GPU::LoadAction::Clear,
            {{nullptr, 0}, {&blur, sizeof(blur)}}, {t.depth, t.velocity}, s.linear, s.frameUniforms);
        fullscreen(cb, DepthOfFieldPipeline(p, dof), t.motionBlur, t.dof, GPU::LoadAction::Clear,
            {{nullptr, 0}, {&dof, sizeof(dof)}}, {t.depth}, s.linear, s.frameUniforms, t.depth);
        for (const BloomStep& step : BloomSteps(static_cast<uint32_t>(t.bloom.size()))) {
            const auto& target = t.bloom[size_t(step.target)];
            const auto& source = step.source < 0 ? t.dof : t.bloom[size_t(step.source)];
            BloomUniforms u;
            if (step.kind == BloomStep::Kind::Prefilter)
                u = BuildBloomPrefilterUniforms(post, source->width(), source->height(), target->width(), target->height());
            else if (step.kind == BloomStep::Kind::Downsample)
                u = BuildBloomDownsampleUniforms(source->width(), source->height());
            else
                u = BuildBloomUpsampleUniforms(source->width(), source->height());
            // The variant the renderer picks for these sizes.
            const auto& pipeline
                = BloomStepPipeline(p, step, source->width(), source->height(), target->width(), target->height());
            fullscreen(cb, pipeline, source, target,
                step.kind == BloomStep::Kind::Upsample ? GPU::LoadAction::Load : GPU::LoadAction::Clear,
                {{&u, sizeof(u)}}, {}, s.linear, nullptr);
        }
        fullscreen(cb, compositePipeline, t.dof, t.output, GPU::LoadAction::DontCare,
            {{&bloomComposite, sizeof(bloomComposite)}, {&composite, sizeof(composite)}}, {t.bloom[0], t.dof},
            s.linear, nullptr);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    state.counters["processCpuMs"] = (processCpuMs() - cpuStart) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_PostChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BarePasses(benchmark::State& state)
{
    Setup& s = Setup::get();
    if (!s.device) {
        state.SkipWithError("no renderer");
        return;
    }
    auto copy8 = s.copyPipeline(GPU::PixelFormat::BGRA8Unorm);
    auto copyFloat = s.copyPipeline(GPU::PixelFormat::RG11B10Float);
    ChainTargets t(s);
    const double cpuStart = processCpuMs();
    for (auto _ : state) {
        auto commandBuffer = s.renderer->getCommandQueue()->commandBuffer();
        auto& cb = *commandBuffer;
        fullscreen(cb, copy8, t.color, t.motionBlur, GPU::LoadAction::Clear, {}, {}, s.linear, nullptr);
        fullscreen(cb, copy8, t.motionBlur, t.dof, GPU::LoadAction::Clear, {}, {}, s.linear, nullptr);
        for (const BloomStep& step : BloomSteps(static_cast<uint32_t>(t.bloom.size()))) {
            const auto& source = step.source < 0 ? t.dof : t.bloom[size_t(step.source)];
            fullscreen(cb, copyFloat, source, t.bloom[size_t(step.target)],
                step.kind == BloomStep::Kind::Upsample ? GPU::LoadAction::Load : GPU::LoadAction::Clear, {}, {},
                s.linear, nullptr);
        }
        fullscreen(cb, copy8, t.dof, t.output, GPU::LoadAction::DontCare, {}, {}, s.linear, nullptr);
        commandBuffer->commit();
        commandBuffer->waitUntilCompleted();
    }
    state.counters["processCpuMs"] = (processCpuMs() - cpuStart) / double(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_BarePasses)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
