// The final composite: the scene colour (or the last effect's output) through tone mapping, colour grading
// and the screen effects into the drawable or the capture target.
#include "Rendering/Frame/PostEffects/FinalComposite.h"

#include "Core/Log.h"
#include "Rendering/Environment/EnvironmentStage.h"
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/Frame/PostEffects/PostProcessing.h"
#include "Rendering/GPU/CommandBuffer.h"
#include "Rendering/GPU/CounterSampleBuffer.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/GPU/Library.h"
#include "Rendering/GPU/RenderCommandEncoder.h"
#include "Rendering/GPU/RenderPipelineState.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Pipelines/RendererPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Scene/Scene.h"

#include <algorithm>
#include <cstring>

namespace Solvarin {

// Gathers the frame's settings into one uniform block, derives from that block the bits that
// choose a shader variant, and draws a single triangle into the frame's target. The block is built
// first because the variant must agree with it: an effect whose field stays 0 gets no bit. The
// encoder reads whatever picture the earlier passes left in `currentColor`, plus bloom level 0
// when `bloomRan` is set, so it has to run after them. If the chosen variant is null, the general
// pipeline draws with the same bindings.
CompositeUniforms BuildCompositeUniforms(const ScenePostProcessSettings& post, const FrameFeatures& features,
    bool capture, float time, bool hdrColor, bool upscaled, const ImpactScreenValues& impact, bool gradingLut,
    const float* viewFilter)
{
    CompositeUniforms u;
    const bool on = post.enabled;
    // Only an upper cap is needed, since the test has already turned away zero and negative
    // values: 1.7 becomes 1, 0.4 stays.
    if (on && post.vignette && post.vignetteIntensity > 0.0f)
        u.vignette = std::min(post.vignetteIntensity, 1.0f);
    if (on && post.filmGrain && post.filmGrainIntensity > 0.0f && !capture)
        u.filmGrain = std::min(post.filmGrainIntensity, 1.0f);
    u.grainScale = 160.0f;
    u.time = time;
    // Without a real lookup texture the field stays 0, because the encoder then binds plain white
    // in that slot, which is no grading table.
    if (on && post.colorGrading && post.colorGradingIntensity > 0.0f && gradingLut)
        u.colorGrading = std::min(post.colorGradingIntensity, 1.0f);
    // Mode 2 picks the second curve and every other mode value the first. The switch is the
    // frame's feature flag, not `post.enabled`.
    if (features.toneMapping)
        u.toneMapping = post.toneMappingMode == 2 ? 2.0f : 1.0f;
    u.hdr = hdrColor ? 1.0f : 0.0f;
    u.fxaa = features.fxaa && !upscaled ? 1.0f : 0.0f;
    u.impactStrength = impact.strength;
    u.impactVariation = impact.variation;
    // The scene's setting and the impact effect share one field. The larger wins instead of the
    // sum, so 0.3 from the scene and 0.5 from an impact give 0.5.
    const float aberration
        = on && post.chromaticAberration ? std::clamp(post.chromaticAberrationIntensity, 0.0f, 1.0f) : 0.0f;
    u.chromaticAberration = std::max(aberration, impact.aberration);
    u.viewFilter = features.viewFilter ? 1.0f : 0.0f;
    // Copies 16 of the array's 17 floats; the last one keeps its zero. A null pointer leaves them
    // all zero.
    if (features.viewFilter && viewFilter)
        std::memcpy(u.viewFilterParameters, viewFilter, 16 * sizeof(float));
    return u;
}

uint32_t CompositeEffectBits(const CompositeUniforms& uniforms)
{
    // FXAA with film grain gives 1 | 8 = 9. Vignette and tone mapping have no bit, so they reach
    // the shader through the block alone.
    return (uniforms.fxaa > 0.0f ? 1u : 0u) | (uniforms.chromaticAberration > 0.0f ? 2u : 0u)
        | (uniforms.colorGrading > 0.0f ? 4u : 0u) | (uniforms.filmGrain > 0.0f ? 8u : 0u)
        | (uniforms.viewFilter > 0.5f ? 16u : 0u) | (uniforms.impactStrength > 0.0f ? 32u : 0u);
}

uint32_t CompositeSourceBits(
    uint32_t sourceWidth, uint32_t sourceHeight, float viewportWidth, float viewportHeight)
{
    // Both axes must match exactly: 1920x1080 into a 1920x1080 viewport gives 64, a 1280x720
    // source gives 0. The zero test keeps an empty source from matching an empty viewport.
    return sourceWidth > 0 && sourceHeight > 0 && float(sourceWidth) == viewportWidth
            && float(sourceHeight) == viewportHeight
        ? 64u
        : 0u;
}

bool RendererFrameStages::encodeFinalComposite(Renderer& self, FrameContext& frame)
{
    if (frame.renderDirect)
        return true;
    const auto& blit = self.pipelines().builtin().blitPipeline;
    // Missing inputs are logged and still return true; false is kept for an encoder that could not
    // be created.
    if (!blit || !frame.currentColor || !frame.target) {
        Log::write(LogLevel::Error, "Blit pass skipped: missing pipeline or source texture");
        return true;
    }

    GPU::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = frame.target;
    // The old content is not loaded, so only pixels the triangle covers inside the viewport are
    // defined afterwards.
    pass.colorAttachments[0].loadAction = GPU::LoadAction::DontCare;
    pass.colorAttachments[0].storeAction = GPU::StoreAction::Store;
    GPU::RenderCommandEncoder* encoder = frame.commandBuffer->renderCommandEncoder(pass);
    if (!encoder)
        return false;
    encoder->setLabel("Final Composite");
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 12, false);

    GPU::Ref<GPU::Texture> lut;
    if (const auto& grading = self.environment().getColorGradingLutTexture(); grading && grading->handle)
        lut = grading->handle;
    // Must be read before the white fallback below fills `lut`, or grading would be switched on
    // with a white table.
    const bool gradingLut = lut != nullptr;
    if (!lut && self.m_defaults.whiteTexture())
        lut = self.m_defaults.whiteTexture()->handle;

    const CompositeUniforms uniforms = BuildCompositeUniforms(frame.scene->getSettings().postProcess,
        frame.features, frame.isCapture(), frame.time, self.frameDriver().isHdrInUse(), frame.upscaleEncoded,
        frame.impact, gradingLut, frame.viewFilter.data());
    // Effect bits end at 32 and the source bit is 64, so the two never overlap: 9 with a full-size
    // source becomes 73.
    const uint32_t effects = CompositeEffectBits(uniforms)
        | CompositeSourceBits(frame.currentColor->width(), frame.currentColor->height(), self.m_viewportWidth,
            self.m_viewportHeight);
    const auto& bloomChain = self.m_targets.live().bloomMipTextures;
    const auto& bloomComposite = self.pipelines().builtin().bloomCombinePipeline;
    if (frame.bloomRan && bloomComposite && !bloomChain.empty() && bloomChain[0]) {
        const BloomUniforms bloom = BuildBloomCompositeUniforms(frame.scene->getSettings().postProcess);
        const auto& variant = self.pipelines().compositePipeline(true, effects);
        encoder->setRenderPipelineState(variant ? variant : bloomComposite);
        // With bloom, its own block takes bytes 0, which moves the composite block to 1 and the
        // lookup texture from slot 1 to 2. The two branches must keep to the layout of their
        // pipelines.
        encoder->setFragmentBytes(&bloom, sizeof(bloom), 0);
        encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 1);
        encoder->setFragmentTexture(frame.currentColor, 0);
        encoder->setFragmentTexture(bloomChain[0], 1);
        if (lut)
            encoder->setFragmentTexture(lut, 2);
    } else {
        const auto& variant = self.pipelines().compositePipeline(false, effects);
        encoder->setRenderPipelineState(variant ? variant : blit);
        encoder->setFragmentBytes(&uniforms, sizeof(uniforms), 0);
        encoder->setFragmentTexture(frame.currentColor, 0);
        if (lut)
            encoder->setFragmentTexture(lut, 1);
    }
    const auto& sampler = self.m_defaults.linearClampSamplerRef() ? self.m_defaults.linearClampSamplerRef()
                                                                  : self.m_defaults.pointClampSamplerRef();
    if (sampler)
        encoder->setFragmentSamplerState(sampler, 0);
    encoder->setViewport({0.0, 0.0, static_cast<double>(self.m_viewportWidth),
        static_cast<double>(self.m_viewportHeight), 0.0, 1.0});
    encoder->drawPrimitives(GPU::PrimitiveType::Triangle, 0, 3);
    if (frame.counters)
        encoder->sampleCountersInBuffer(frame.counters, 13, true);
    encoder->endEncoding();
    // Set only once the pass is fully encoded; the early returns leave it alone.
    frame.compositeRan = true;
    return true;
}

} // namespace Solvarin
