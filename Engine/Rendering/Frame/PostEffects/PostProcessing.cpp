// The effects between the scene colour and the final composite: motion blur and depth of field at render
// size, the temporal upscale to the output size, and the bloom chain the composite adds.
#include "Rendering/Frame/PostEffects/PostProcessing.h"

#include "Core/SteadyClock.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Upscaling/TemporalUpscaler.h"
#include "Rendering/Upscaling/TemporalUpscalerCache.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Solvarin {
namespace {

// Encodes a chain of full-screen passes in which each effect reads `frame.currentColor` and, once
// its pass is encoded, puts its own output there for the next. Bloom is the exception: it reads
// the current picture but leaves its result in level 0 of its own chain for the composite to add.
// A pass that lacks an input or an encoder leaves `currentColor` as it was, so the following
// effects still have a picture. The Build functions turn scene settings into the uniform blocks,
// and the step and pipeline functions decide the bloom order and shader variants without touching
// the frame.
float inverseSide(uint32_t side)
{
    // A zero side counts as one texel, so the result stays finite: 0 gives 1, 4 gives 0.25.
    return 1.0f / static_cast<float>(std::max(side, 1u));
}

/// Opens a full-screen pass into `target` with the given load action (clear colour 0, 0, 0, 1).
GPU::RenderCommandEncoder* beginFullscreenPass(
    GPU::CommandBuffer& commandBuffer, const GPU::Ref<GPU::Texture>& target, GPU::LoadAction load, const char* label)
{
    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = target;
    pass.colorAttachments[0].loadAction = load;
    pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
    pass.colorAttachments[0].clearColor = {0.0, 0.0, 0.0, 1.0};
    GPU::RenderCommandEncoder* encoder = commandBuffer.renderCommandEncoder(pass);
    // Callers must treat null as a skipped pass and leave the frame's state alone. Otherwise they
    // own the pass until they call `endEncoding`.
    if (!encoder)
        return nullptr;
    encoder->setLabel(label);
    // The viewport follows the target and not the source, which lets one helper serve passes that
    // change the size, such as the bloom levels.
    encoder->setViewport({0.0, 0.0, static_cast<double>(target->width()), static_cast<double>(target->height()),
        0.0, 1.0});
    return encoder;
}

} // namespace

MotionBlurUniforms BuildMotionBlurUniforms(const ScenePostProcessSettings& post,
    const Math::Matrix4x4& previousViewProjection, const Math::Matrix4x4& viewProjection, uint32_t renderWidth,
    uint32_t renderHeight)
{
    MotionBlurUniforms u;
    u.previousViewProjection = previousViewProjection;
    u.viewProjection = viewProjection;
    u.inverseWidth = inverseSide(renderWidth);
    u.inverseHeight = inverseSide(renderHeight);
    // NaN counts as no blur.
    u.strength = std::isnan(post.motionBlurStrength) ? 0.0f : std::clamp(post.motionBlurStrength, 0.0f, 1.0f);
    return u;
}

DepthOfFieldUniforms BuildDepthOfFieldUniforms(
    const ScenePostProcessSettings& post, uint32_t renderWidth, uint32_t renderHeight)
{
    DepthOfFieldUniforms u;
    u.inverseWidth = inverseSide(renderWidth);
    u.inverseHeight = inverseSide(renderHeight);
    // These are lower bounds only: a focus distance of 0 or less becomes 0.01, an aperture of 0
    // becomes 0.1.
    u.focusDistance = std::max(post.dofFocusDistance, 0.01f);
    u.aperture = std::max(post.dofAperture, 0.1f);
    u.maxRadius = 10.0f;
    // Compares the bounded values with a small tolerance, so 5.0005 still counts as 5 and 5.01
    // does not. A scene that sets exactly 5 and 2.8 cannot be told from one that never set them.
    // Both values must match; changing either one turns the flag off.
    u.defaultFocus
        = std::fabs(u.focusDistance - 5.0f) <= 0.001f && std::fabs(u.aperture - 2.8f) <= 0.001f ? 1.0f : 0.0f;
    return u;
}

BloomUniforms BuildBloomPrefilterUniforms(const ScenePostProcessSettings& post, uint32_t sourceWidth,
    uint32_t sourceHeight, uint32_t level0Width, uint32_t level0Height)
{
    const float threshold = std::max(post.bloomThreshold, 0.0f);
    // The axis that shrinks more decides the footprint. From 1920x1080 to 960x540 the ratio is 2
    // and the footprint 1 texel; to 480x270 the ratio is 4 and the footprint 2. A ratio below 2 is
    // raised to the one-texel minimum.
    const float ratio = std::max(static_cast<float>(sourceWidth) * inverseSide(level0Width),
        static_cast<float>(sourceHeight) * inverseSide(level0Height));
    return {{threshold, threshold * 0.5f, std::max(ratio * 0.5f, 1.0f), 0.0f}};
}

BloomUniforms BuildBloomDownsampleUniforms(uint32_t sourceWidth, uint32_t sourceHeight)
{
    // The texel size is that of the level being read, not of the one drawn into: a 960x540 source
    // gives 1/960 and 1/540.
    return {{inverseSide(sourceWidth), inverseSide(sourceHeight), 0.0f, 0.0f}};
}

BloomUniforms BuildBloomUpsampleUniforms(uint32_t sourceWidth, uint32_t sourceHeight)
{
    return {{inverseSide(sourceWidth), inverseSide(sourceHeight), 1.05f, 0.0f}};
}

BloomUniforms BuildBloomCompositeUniforms(const ScenePostProcessSettings& post)
{
    // A negative intensity becomes 0, so bloom can add light but not take it away.
    return {{std::max(post.bloomIntensity, 0.0f), 0.0f, 0.0f, 0.0f}};
}

std::vector<BloomStep> BloomSteps(uint32_t levels)
{
    std::vector<BloomStep> steps;
    // This return also protects the last loop, where `levels - 1` would wrap around for an
    // unsigned 0.
    if (levels == 0)
        return steps;
    steps.push_back({BloomStep::Kind::Prefilter, 0, -1});
    // Three levels give the prefilter into 0, then 0 to 1 and 1 to 2 here, then 2 to 1 and 1 to 0
    // below: five passes, or 2 x levels - 1. Each pass reads a level that an earlier one has
    // written, so the order cannot be changed.
    for (uint32_t i = 0; i + 1 < levels; ++i)
        steps.push_back({BloomStep::Kind::Downsample, static_cast<int32_t>(i + 1), static_cast<int32_t>(i)});
    // Stops at 1 because level 0 has no larger level to go to. With a single level `i` starts at 0
    // and the loop does not run.
    for (uint32_t i = levels - 1; i >= 1; --i)
        steps.push_back({BloomStep::Kind::Upsample, static_cast<int32_t>(i - 1), static_cast<int32_t>(i)});
    return steps;
}

const GPU::Ref<GPU::RenderPipelineState>& BloomStepPipeline(const BuiltinPipelines& pipelines,
    const BloomStep& step, uint32_t sourceWidth, uint32_t sourceHeight, uint32_t targetWidth, uint32_t targetHeight)
{
    // The zero test keeps two empty sides from passing as a match. Odd sizes fail as well: 135
    // against 67 is not a double, since 2 x 67 is 134.
    const auto twice = [](uint32_t large, uint32_t small) { return small > 0 && large == 2 * small; };
    switch (step.kind) {
    case BloomStep::Kind::Prefilter:
        // Here the source is the larger side; the upsample test below swaps the roles because the
        // target is larger there. A missing folded variant falls through to the general pipeline.
        if (pipelines.bloomPrefilterHalvesPipeline && twice(sourceWidth, targetWidth)
            && twice(sourceHeight, targetHeight))
            return pipelines.bloomPrefilterHalvesPipeline;
        return pipelines.bloomPrefilterPipeline;
    case BloomStep::Kind::Downsample:
        return pipelines.bloomDownsamplePipeline;
    case BloomStep::Kind::Upsample:
        break;
    }
    if (pipelines.bloomUpsampleHalvesPipeline && twice(targetWidth, sourceWidth) && twice(targetHeight, sourceHeight))
        return pipelines.bloomUpsampleHalvesPipeline;
    return pipelines.bloomUpsamplePipeline;
}

const GPU::Ref<GPU::RenderPipelineState>& DepthOfFieldPipeline(
    const BuiltinPipelines& pipelines, const DepthOfFieldUniforms& uniforms)
{
    // The flag is a float holding 0 or 1, hence the comparison with the middle. The result refers
    // to a member of `pipelines`, so it must not outlive that object.
    return uniforms.defaultFocus > 0.5f ? pipelines.dofDefaultFocusPipeline : pipelines.dofPipeline;
}

void RendererFrameStages::encodeMotionBlurAndDepthOfField(Renderer& self, FrameContext& frame)
{
    const auto start = std::chrono::steady_clock::now();
    const RenderTargetState& targets = self.m_targets.live();
    const ScenePostProcessSettings& post = frame.scene->getSettings().postProcess;
    const auto& sampler = self.m_defaults.linearClampSamplerRef();

    // Motion blur reads the velocity target, so it also needs this frame's velocity.
    if (frame.features.motionBlur && self.frameDriver().viewTemporalState().previousFrameValid
        && frame.velocityValid && self.pipelines().builtin().motionBlurPipeline && targets.motionBlurTexture
        && targets.velocityTexture && targets.depthTexture && frame.currentColor) {
        if (auto* encoder = beginFullscreenPass(
                *frame.commandBuffer, targets.motionBlurTexture, GPU::LoadAction::Clear, "Motion Blur")) {
            // The previous matrix is meaningful only when an earlier frame was recorded, which is
            // why the branch also asks for `previousFrameValid`.
            const MotionBlurUniforms uniforms
                = BuildMotionBlurUniforms(post, self.frameDriver().viewTemporalState().previousViewProjection,
                    frame.viewProjection, frame.renderWidth, frame.renderHeight);
            encoder->setRenderPipelineState(self.pipelines().builtin().motionBlurPipeline);
            encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 0);
            encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 1);
            encoder->setFragmentTexture(frame.currentColor, 0);
            encoder->setFragmentTexture(targets.depthTexture, 1);
            encoder->setFragmentTexture(targets.velocityTexture, 2);
            if (sampler)
                encoder->setFragmentSamplerState(sampler, 0);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
            encoder->endEncoding();
            // The switch happens only after the pass has ended, so no pass samples the texture it
            // draws into. Depth of field then works on the blurred picture.
            frame.currentColor = targets.motionBlurTexture;
            frame.motionBlurRan = true;
        }
    }

    // Built even when the effect is off, because the choice of pipeline depends on its
    // default-focus flag.
    const DepthOfFieldUniforms dofUniforms = BuildDepthOfFieldUniforms(post, frame.renderWidth, frame.renderHeight);
    const auto& dofPipeline = DepthOfFieldPipeline(self.pipelines().builtin(), dofUniforms);
    if (frame.features.depthOfField && frame.prepassRan && dofPipeline && targets.dofTexture && frame.currentColor
        && targets.depthTexture) {
        if (auto* encoder
            = beginFullscreenPass(*frame.commandBuffer, targets.dofTexture, GPU::LoadAction::Clear, "Depth of Field")) {
            encoder->setRenderPipelineState(dofPipeline);
            encoder->setFragmentBuffer(self.m_cameraUniformBuffer, 0, 0);
            encoder->setFragmentBytes(&dofUniforms, sizeof(dofUniforms), 1);
            encoder->setFragmentTexture(frame.currentColor, 0);
            encoder->setFragmentTexture(targets.depthTexture, 1);
            if (sampler)
                encoder->setFragmentSamplerState(sampler, 0);
            // The centre-focus variant reads the depth at the view's centre in its vertex stage.
            encoder->setVertexTexture(targets.depthTexture, 1);
            // Bindings are separate for each shader stage, so the sampler set for the fragment
            // stage does not reach the vertex stage.
            if (sampler)
                encoder->setVertexSamplerState(sampler, 0);
            encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
            encoder->endEncoding();
            frame.currentColor = targets.dofTexture;
            frame.depthOfFieldRan = true;
        }
    }
    // Adds to the statistic instead of replacing it. This is the CPU time spent encoding, not the
    // time the GPU needs for the passes.
    self.frameDriver().frameStatistics().postEffectsCpuMs
        += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void RendererFrameStages::encodeTemporalUpscale(Renderer& self, FrameContext& frame)
{
    const auto start = std::chrono::steady_clock::now();
    RenderTargetState& targets = self.m_targets.live();
    FrameDriver& driver = self.frameDriver();
    TemporalUpscaler* active = self.temporalUpscalers().activeMetalFXScaler();
    // Each way out of this function without an upscale reports `upscaled` as false and keeps the
    // render-size picture. `upscaleEncoded` is then not set here, so the composite may still apply
    // FXAA.
    if (!frame.upscalerActive || !frame.currentColor || !frame.prepassRan || !frame.velocityValid
        || !targets.depthTexture || !targets.velocityTexture || !active) {
        driver.frameStatistics().upscaled = false;
        return;
    }
    // The output texture is required even when the history ends up serving as the output.
    if (!targets.metalFXOutputTexture) {
        driver.frameStatistics().upscaled = false;
        return;
    }
    TemporalUpscaler& scaler = *active;
    TemporalUpscaler::EncodeInputs inputs;
    inputs.colorTexture = frame.currentColor;
    inputs.depthTexture = targets.depthTexture;
    inputs.motionTexture = targets.velocityTexture;
    inputs.preExposure = 1.0f;
    // A half-float scaler's history holds the output's bits: the frame reads it there, saving a store per
    // pixel and a copy. The bloom chain and the composite only sample it within this frame.
    const bool historyIsOutput = scaler.canOutputToHistory(inputs.preExposure);
    // Left unset when the history is the output; the result is then fetched with `historyOutput`
    // after the encode.
    if (!historyIsOutput)
        inputs.outputTexture = targets.metalFXOutputTexture;
    inputs.inputContentWidth = frame.renderWidth;
    inputs.inputContentHeight = frame.renderHeight;
    inputs.jitterOffsetX = frame.jitterX;
    inputs.jitterOffsetY = frame.jitterY;
    // Scaling by the render size turns velocities given as fractions of the picture into pixels:
    // 0.01 at a width of 1280 is 12.8 pixels.
    inputs.motionVectorScaleX = static_cast<float>(frame.renderWidth);
    inputs.motionVectorScaleY = static_cast<float>(frame.renderHeight);
    inputs.depthReversed = false;
    // The history is reused only if both flags hold, the one kept with the targets and the one
    // kept with the view. Clearing either is enough to make the next encode start afresh, and a
    // successful encode sets both again.
    inputs.reset = !(targets.metalFXHistoryValid && driver.viewTemporalState().historyValid);
    if (!scaler.encode(*frame.commandBuffer, inputs)) {
        driver.frameStatistics().upscaled = false;
        return;
    }
    // From here on `currentColor` may have a different size from the render size, so later passes
    // must ask the texture for its size, as bloom and the composite do.
    frame.currentColor = historyIsOutput ? scaler.historyOutput() : targets.metalFXOutputTexture;
    frame.upscaleEncoded = true;
    targets.metalFXHistoryValid = true;
    driver.viewTemporalState().historyValid = true;
    driver.frameStatistics().upscaled = true;
    driver.frameStatistics().upscaleCpuMs = millisecondsSince(start);
}

void RendererFrameStages::encodeBloom(Renderer& self, FrameContext& frame)
{
    const RenderTargetState& targets = self.m_targets.live();
    const auto& p = self.pipelines().builtin();
    const auto& chain = targets.bloomMipTextures;
    // The combine pipeline is checked too, although no pass here uses it: without it the composite
    // could not show the chain, and the work would be wasted.
    if (!frame.features.bloom || !p.bloomPrefilterPipeline || !p.bloomDownsamplePipeline
        || !p.bloomUpsamplePipeline || !p.bloomCombinePipeline || !frame.currentColor || chain.empty()
        || !chain[0] || chain[0]->width() == 0 || chain[0]->height() == 0)
        return;
    // All levels are checked before the first pass, so a gap in the chain cannot leave it half
    // encoded.
    for (const auto& level : chain) {
        if (!level)
            return;
    }
    const ScenePostProcessSettings& post = frame.scene->getSettings().postProcess;
    const auto& sampler = self.m_defaults.linearClampSamplerRef();
    const std::vector<BloomStep> steps = BloomSteps(static_cast<uint32_t>(chain.size()));
    for (size_t i = 0; i < steps.size(); ++i) {
        const BloomStep& step = steps[i];
        const bool last = i + 1 == steps.size();
        const GPU::Ref<GPU::Texture>& target = chain[static_cast<size_t>(step.target)];
        // The prefilter's source of -1 must be caught before it is used as an index into the
        // chain.
        const GPU::Ref<GPU::Texture>& source
            = step.source < 0 ? frame.currentColor : chain[static_cast<size_t>(step.source)];
        const bool upsample = step.kind == BloomStep::Kind::Upsample;
        // An upsample loads its target because that level still holds the downsample result it
        // builds on; clearing would lose it. The other passes start from a cleared level.
        auto* encoder = beginFullscreenPass(*frame.commandBuffer, target,
            upsample ? GPU::LoadAction::Load : GPU::LoadAction::Clear, "Bloom");
        // Giving up midway leaves `bloomRan` unset, so the composite takes its plain path and the
        // unfinished chain is not shown.
        if (!encoder)
            return;
        // Counter 10 is taken in the first pass and 11 in the last, so the pair spans the whole
        // chain. With one level the prefilter takes both.
        if (step.kind == BloomStep::Kind::Prefilter && frame.counters)
            encoder->sampleCountersInBuffer(frame.counters, 10, false);
        BloomUniforms uniforms;
        switch (step.kind) {
        case BloomStep::Kind::Prefilter:
            uniforms = BuildBloomPrefilterUniforms(
                post, source->width(), source->height(), target->width(), target->height());
            break;
        case BloomStep::Kind::Downsample:
            uniforms = BuildBloomDownsampleUniforms(source->width(), source->height());
            break;
        case BloomStep::Kind::Upsample:
            uniforms = BuildBloomUpsampleUniforms(source->width(), source->height());
            break;
        }
        // Cannot be null here: the three general pipelines were checked at the top, and a folded
        // variant is returned only when it exists.
        encoder->setRenderPipelineState(
            BloomStepPipeline(p, step, source->width(), source->height(), target->width(), target->height()));
        encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 0);
        encoder->setFragmentTexture(source, 0);
        if (sampler)
            encoder->setFragmentSamplerState(sampler, 0);
        encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
        if (last && frame.counters)
            encoder->sampleCountersInBuffer(frame.counters, 11, true);
        encoder->endEncoding();
    }
    frame.bloomRan = true;
}

} // namespace Solvarin
