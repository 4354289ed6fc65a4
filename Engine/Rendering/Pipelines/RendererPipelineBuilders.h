#pragma once

#include "Rendering/GPU/GPUTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class RenderPipelineState;
} // namespace GPU

class Renderer;

/// The renderer's built-in pipeline builders that only the rendering code runs (RendererPipelines.cpp,
/// RendererKeyedPipelines.cpp). Every builder does nothing without a device and a shader library, releases
/// the members it fills and makes them again; a missing function or a failed state is reported on standard
/// error and leaves the member null. A friend of `Renderer`, so that its members need no accessors.
class RendererPipelineBuilders {
public:
    /// `blitPipeline`.
    static void buildBlitPipeline(Renderer& renderer);
    /// The 21 `fixedPrepassPipelines`.
    static void buildPrepassPipeline(Renderer& renderer);
    /// The culling and indirect-argument kernels (the occlusion kernel is optional).
    static void buildInstanceCullingPipeline(Renderer& renderer);
    /// The depth pyramid's first-level and downsample kernels.
    static void buildHZBPipelines(Renderer& renderer);
    /// The occlusion and blur passes.
    static void buildSSAOPipelines(Renderer& renderer);
    /// The impostor atlas bake; the bake calls it again when the pipeline is missing.
    static void buildImpostorPipeline(Renderer& renderer);
    /// The three reflection pipelines in the colour format; none unless all four functions exist.
    static void buildSSRPipeline(Renderer& renderer);
    /// The eight decal variants; a variant that fails is skipped.
    static void buildDecalPipeline(Renderer& renderer);
    /// In the live targets' colour format.
    static void buildMotionBlurPipeline(Renderer& renderer);
    /// Prefilter, downsample and additive upsample in RG11B10Float; the combine into BGRA8.
    static void buildBloomPipelines(Renderer& renderer);
    /// In the live targets' colour format.
    static void buildDOFPipeline(Renderer& renderer);
    /// In the live targets' colour format.
    static void buildFogPipeline(Renderer& renderer);
    /// Premultiplied, in the live targets' colour format.
    static void buildLocalFogPipeline(Renderer& renderer);
    /// The froxel fog kernel.
    static void buildFogVolumePipeline(Renderer& renderer);
    /// Premultiplied, in the live targets' colour format and sample count.
    static void buildAmbientDustPipeline(Renderer& renderer);
    /// A new depth prepass state owned by the caller, or null (reported). `vertexEffects` 255 leaves the
    /// wind, billboard and fade constants unset. `solid`: only for draws that never discard (the fragment
    /// function leaves out the coverage test).
    static std::shared_ptr<GPU::RenderPipelineState> createPrepassPipeline(Renderer& renderer,
        const std::string& vertexFunctionName, bool skinned, bool reflections, bool foliage, bool depthOnly,
        bool alphaTested, uint8_t vertexEffects, bool spatial, bool solid = false);
    /// The cached prepass state for the normalised flags as the cache's shared reference (empty for a
    /// failed variant), made on first request; a failed variant stays null until `clearPrepassPipelines`.
    static const GPU::Ref<GPU::RenderPipelineState>& getPrepassPipelineRef(Renderer& renderer, bool skinned,
        bool instanced, bool reflections, bool foliage, bool depthOnly, bool alphaTested,
        uint8_t vertexEffects, bool spatial);
    /// Rebuilds what depends on the target colour format (`formatChanged`) or only on the sample count.
    static void rebuildTargetPipelines(Renderer& renderer, bool formatChanged);
    /// Shutdown step: the water states.
    static void releaseWaterPipelines(Renderer& renderer);
    /// Shutdown step: the ambient dust state.
    static void releaseAmbientDustPipeline(Renderer& renderer);
    /// Shutdown step: everything else built here, keeping the noise texture; also the keyed prepass states.
    static void releaseBuiltinPipelines(Renderer& renderer);
};

} // namespace Solvarin
