#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>

namespace Solvarin {

namespace GPU {
class ComputePipelineState;
class Library;
class RenderPipelineState;
class Texture;
} // namespace GPU

/// The renderer's fixed pipeline states, made from named functions of its shader library by the
/// `RendererPipelines::build...` builders, and the water slots filled on demand by
/// `RendererPipelines::getWaterPipelineState`. Each member holds one state or null; an empty member makes the
/// frame skip that pass. Owned by `RendererPipelines`; engine thread only.
struct BuiltinPipelines {
    static constexpr uint32_t kFixedPrepassCount = 21;
    /// Composite effects compiled in only where a frame uses them (`CompositeEffectBits`), and the unfiltered
    /// read of a source at the viewport's size (`CompositeSourceBits`).
    static constexpr uint32_t kCompositeEffectBits = 7;
    static constexpr uint32_t kCompositeEffectVariants = 1u << kCompositeEffectBits;
    static constexpr uint32_t kDecalVariantCount = 8;
    static constexpr uint32_t kWaterSlotCount = 4;
    static constexpr uint32_t kFogVolumeVariantCount = 64;

    using RenderRef = GPU::Ref<GPU::RenderPipelineState>;
    using ComputeRef = GPU::Ref<GPU::ComputePipelineState>;

    RenderRef blitPipeline;
    /// Seven flag sets, each as static, skinned and instanced (see
    /// `RendererPipelines::buildPrepassPipeline`).
    std::array<RenderRef, kFixedPrepassCount> fixedPrepassPipelines {};
    ComputeRef instanceCullPipeline;
    /// Optional: null when the library has no occlusion-culling kernel.
    ComputeRef instanceCullHzbPipeline;
    ComputeRef instanceBuildIndirectPipeline;
    ComputeRef hzbInitPipeline;
    ComputeRef hzbDownsamplePipeline;
    RenderRef cameraVelocityPipeline;
    RenderRef velocityPipeline;
    RenderRef velocitySkinnedPipeline;
    RenderRef ssaoPipeline;
    RenderRef ssaoBlurPipeline;
    /// The contact-shadow march alone, into the SSAO texture, and its blur, which weighs only shadow edges
    /// (frames without ambient occlusion).
    RenderRef ssaoContactPipeline;
    RenderRef ssaoContactBlurPipeline;
    /// 4 x 4 RGBA8 rotation noise of the ambient occlusion pass.
    GPU::Ref<GPU::Texture> ssaoNoiseTexture;
    RenderRef impostorBakePipeline;
    RenderRef ssrPipeline;
    /// The trace per quality tier 0..3, its step and refinement counts fixed when compiled.
    std::array<RenderRef, 4> ssrTierPipelines {};
    RenderRef ssrTemporalPipeline;
    RenderRef ssrResolvePipeline;
    /// Entry i: normal texture when bit 0 of i is set, ORM texture when bit 1 is, mask texture when bit 2 is.
    std::array<RenderRef, kDecalVariantCount> decalPipelines {};
    RenderRef motionBlurPipeline;
    RenderRef bloomPrefilterPipeline;
    RenderRef bloomDownsamplePipeline;
    RenderRef bloomUpsamplePipeline;
    RenderRef bloomCombinePipeline;
    /// Prefilter and upsample for steps between levels of exactly half the size: fewer, folded taps for the
    /// same result (`BloomStepPipeline` picks them).
    RenderRef bloomPrefilterHalvesPipeline;
    RenderRef bloomUpsampleHalvesPipeline;
    /// Depth of field focusing on the view's centre (the default focus); `dofPipeline` takes the set distance.
    RenderRef dofDefaultFocusPipeline;
    RenderRef dofPipeline;
    RenderRef fogPipeline;
    /// The fog apply without the height term, for blocks without height fog.
    RenderRef fogWithoutHeightPipeline;
    RenderRef localFogPipeline;
    /// The fog build with every feature compiled in.
    ComputeRef fogVolumePipeline;
    /// Fog build variants made on first use, indexed by their `FogVolumeFeature` bits.
    std::array<ComputeRef, kFogVolumeVariantCount> fogVolumeVariants {};
    RenderRef ambientDustPipeline;
    RenderRef debugLinePipeline;
    RenderRef gridPipeline;
    /// The library the debug pipelines were built from (a second reference to the shader library).
    GPU::Ref<GPU::Library> debugShaderLibrary;
    /// Index = high dynamic range flag + 2 x ocean flag.
    std::array<RenderRef, kWaterSlotCount> waterPipelineStates {};
    RenderRef waterVelocityPipelineState;
    /// Composite variants made on first use for the effects in use (index: bloom x `kCompositeEffectVariants`
    /// + the bits of `CompositeEffectBits`); index 0 of each half stays empty (the blit and the bloom combine
    /// serve it).
    std::array<RenderRef, 2 * kCompositeEffectVariants> compositeVariants {};
};

} // namespace Solvarin
