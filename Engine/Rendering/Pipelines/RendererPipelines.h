#pragma once

#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace Solvarin {

namespace GPU {
class ComputePipelineState;
class Device;
class Library;
class RenderPipelineState;
} // namespace GPU

class Renderer;

/// The renderer's built-in pipeline states, the variants made on demand and keyed by a few flags (depth
/// prepass, water, fog build, composite) and their builders (RendererPipelines.cpp,
/// RendererKeyedPipelines.cpp). Builds from the renderer's device and shader library, in the format and
/// sample count of its live targets. Owned by the `Renderer`; engine thread only.
///
/// Every builder does nothing without a device and a shader library, releases the members it fills and
/// makes them again; a missing function or a failed state is reported on standard error and leaves the
/// member null.
class RendererPipelines {
public:
    explicit RendererPipelines(Renderer& renderer);
    RendererPipelines(const RendererPipelines&) = delete;
    RendererPipelines& operator=(const RendererPipelines&) = delete;

    /// Camera velocity, then the static and skinned mesh velocity pipelines, each checked on its own.
    void buildVelocityPipelines();
    /// The 4 x 4 noise texture; needs only a device.
    void buildSSAONoiseTexture();
    /// The debug line and grid pipelines from `debugShaderLibrary`, with progress lines on standard output.
    void buildDebugPipelines();
    /// The start-up builders in start-up order, from the blit to the ambient dust pipeline, then the
    /// renderer's environment pipeline.
    void buildBuiltinPipelines();
    /// The cached prepass state for the normalised flags (borrowed), made on first request; a failed
    /// variant stays null until `clearPrepassPipelines`.
    GPU::RenderPipelineState* getPrepassPipeline(bool skinned, bool instanced, bool reflections, bool foliage,
        bool depthOnly, bool alphaTested, uint8_t vertexEffects, bool spatial);
    /// The water state for the target range, surface kind and pass (borrowed), made on first request; a
    /// failure is reported and tried again at the next request.
    GPU::RenderPipelineState* getWaterPipelineState(bool hdrTarget, bool oceanSurface, bool velocity);
    /// Releases every keyed prepass state; the next request makes them again.
    void clearPrepassPipelines();
    /// Keyed prepass states built so far, failed ones included (a frame's draws should find them built).
    uint64_t builtPrepassPipelineCount() const { return m_builtPrepassPipelines; }
    /// The states the builders and the water requests made.
    const BuiltinPipelines& builtin() const { return m_builtin; }
    /// The fog build variant with the `FogVolumeFeature` bits of `variant`, made on first use; the full
    /// fog build when the variant cannot be made (it serves every block). Null without a fog build.
    const GPU::Ref<GPU::ComputePipelineState>& fogVolumePipeline(uint32_t variant);
    /// The composite pipeline with (`bloom`) or without bloom for `effects` (the bits of
    /// `CompositeEffectBits` and `CompositeSourceBits`), made on first use; the plain blit or bloom combine
    /// for none. Null when it cannot be built.
    const GPU::Ref<GPU::RenderPipelineState>& compositePipeline(bool bloom, uint32_t effects);

    // Target-format pipelines.
    /// Rebuilds the target-format pipelines when the live targets' colour format or sample count changed.
    void ensureTargetPipelines();
    /// The colour format and sample count the target-format pipelines were last built for (0 before).
    int32_t targetColorFormat() const { return m_targetColorFormat; }
    uint32_t targetSampleCount() const { return m_targetSampleCount; }

    // Builders only the rendering code runs.
    /// `blitPipeline`.
    void buildBlitPipeline();
    /// The 21 `fixedPrepassPipelines`.
    void buildPrepassPipeline();
    /// The culling and indirect-argument kernels (the occlusion kernel is optional).
    void buildInstanceCullingPipeline();
    /// The depth pyramid's first-level and downsample kernels.
    void buildHZBPipelines();
    /// The occlusion and blur passes.
    void buildSSAOPipelines();
    /// The impostor atlas bake; the bake calls it again when the pipeline is missing.
    void buildImpostorPipeline();
    /// The three reflection pipelines in the colour format; none unless all four functions exist.
    void buildSSRPipeline();
    /// The eight decal variants; a variant that fails is skipped.
    void buildDecalPipeline();
    /// In the live targets' colour format.
    void buildMotionBlurPipeline();
    /// Prefilter, downsample and additive upsample in RG11B10Float; the combine into BGRA8.
    void buildBloomPipelines();
    /// In the live targets' colour format.
    void buildDOFPipeline();
    /// In the live targets' colour format.
    void buildFogPipeline();
    /// Premultiplied, in the live targets' colour format.
    void buildLocalFogPipeline();
    /// The froxel fog kernel.
    void buildFogVolumePipeline();
    /// Premultiplied, in the live targets' colour format and sample count.
    void buildAmbientDustPipeline();
    /// A new depth prepass state owned by the caller, or null (reported). `vertexEffects` 255 leaves the
    /// wind, billboard and fade constants unset. `solid`: only for draws that never discard (the fragment
    /// function leaves out the coverage test).
    std::shared_ptr<GPU::RenderPipelineState> createPrepassPipeline(const std::string& vertexFunctionName,
        bool skinned, bool reflections, bool foliage, bool depthOnly, bool alphaTested, uint8_t vertexEffects,
        bool spatial, bool solid = false);
    /// The cached prepass state for the normalised flags as the cache's shared reference (empty for a
    /// failed variant), made on first request; a failed variant stays null until `clearPrepassPipelines`.
    const GPU::Ref<GPU::RenderPipelineState>& getPrepassPipelineRef(bool skinned, bool instanced,
        bool reflections, bool foliage, bool depthOnly, bool alphaTested, uint8_t vertexEffects,
        bool spatial);
    /// Rebuilds what depends on the target colour format (`formatChanged`) or only on the sample count.
    void rebuildTargetPipelines(bool formatChanged);

    // Shutdown steps.
    /// The water states.
    void releaseWaterPipelines();
    /// The ambient dust state.
    void releaseAmbientDustPipeline();
    /// Everything else built here, keeping the noise texture; also the keyed prepass states.
    void releaseBuiltinPipelines();
    /// The noise texture, released with the samplers.
    void releaseSSAONoiseTexture();

private:
    GPU::Device* device() const;
    GPU::Library* library() const;
    /// The live targets' colour format.
    int32_t colorFormat() const;

    Renderer& m_renderer;
    BuiltinPipelines m_builtin;
    /// Keyed prepass states (null for a variant that failed); the material pipeline cache's clear empties
    /// it too.
    std::unordered_map<uint32_t, GPU::Ref<GPU::RenderPipelineState>> m_prepassPipelines;
    uint64_t m_builtPrepassPipelines = 0;
    /// What the target-format pipelines were built for.
    int32_t m_targetColorFormat = 0;
    uint32_t m_targetSampleCount = 0;
};

} // namespace Solvarin
