// Copies the finished frame's statistics into the record the host reads, so the editor's and the
// player's read-outs see the last frame's figures.
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/Frame/FrameStages.h"
#include "Rendering/RenderStats.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"

namespace Solvarin {

// Overwrites the renderer's public statistics record with the frame driver's figures, field by
// field. Scalars go through a local macro that casts to the destination's type, while the cascade
// figures are assigned directly. Several values change name on the way, so the pairs here are the
// only map between the two records. Two pass times are chosen between two measurements, depending
// on whether pass timing is valid. Nothing is summed or reset here, so a figure the frame did not
// update is published as the statistics still hold it.
void RendererFrameStages::publishRenderStats(Renderer& self)
{
    const FrameStatistics& s = self.frameDriver().frameStatistics();
    RenderStats& r = self.m_renderStats;
// `decltype` takes the field's declared type, so changing that type in the record needs no edit
// here. The explicit cast also hides narrowing: a 64-bit count too large for a 32-bit field would
// be cut without a warning. The macro relies on the local name `r`.
#define SOLVARIN_PUBLISH(field, value) r.field = static_cast<decltype(r.field)>(value)
    SOLVARIN_PUBLISH(drawCalls, s.drawCalls);
    SOLVARIN_PUBLISH(triangles, s.triangles);
    SOLVARIN_PUBLISH(vertices, s.vertices);
    const MainPassCategoryStatistics& c = s.categories;
    SOLVARIN_PUBLISH(opaqueDrawCalls, c.opaque.drawCalls);
    SOLVARIN_PUBLISH(opaqueTriangles, c.opaque.triangles);
    SOLVARIN_PUBLISH(transparentDrawCalls, c.transparent.drawCalls);
    SOLVARIN_PUBLISH(transparentTriangles, c.transparent.triangles);
    SOLVARIN_PUBLISH(skinnedDrawCalls, c.skinned.drawCalls);
    SOLVARIN_PUBLISH(skinnedTriangles, c.skinned.triangles);
    SOLVARIN_PUBLISH(cutoutDrawCalls, c.cutout.drawCalls);
    SOLVARIN_PUBLISH(cutoutTriangles, c.cutout.triangles);
    SOLVARIN_PUBLISH(foliageDrawCalls, c.foliage.drawCalls);
    SOLVARIN_PUBLISH(foliageTriangles, c.foliage.triangles);
    // The parallax category is published under the height names.
    SOLVARIN_PUBLISH(heightDrawCalls, c.parallax.drawCalls);
    SOLVARIN_PUBLISH(heightTriangles, c.parallax.triangles);
    SOLVARIN_PUBLISH(terrainDrawCalls, c.terrain.drawCalls);
    SOLVARIN_PUBLISH(terrainTriangles, c.terrain.triangles);
    SOLVARIN_PUBLISH(shadowDrawCalls, s.shadowDrawCalls);
    SOLVARIN_PUBLISH(shadowTriangles, s.shadowTriangles);
    SOLVARIN_PUBLISH(shadowCutoutDrawCalls, s.shadowCutoutDrawCalls);
    SOLVARIN_PUBLISH(shadowCutoutTriangles, s.shadowCutoutTriangles);
    SOLVARIN_PUBLISH(pendingTextureResidency, s.pendingTextureRequests);
    SOLVARIN_PUBLISH(instanceInput, s.instanceInput);
    SOLVARIN_PUBLISH(instanceVisible, s.instanceVisible);
    SOLVARIN_PUBLISH(prepassDrawCalls, s.prepassDrawCalls);
    SOLVARIN_PUBLISH(prepassTriangles, s.prepassTriangles);
    SOLVARIN_PUBLISH(prepassCutoutDrawCalls, s.prepassCutoutDrawCalls);
    SOLVARIN_PUBLISH(prepassCutoutTriangles, s.prepassCutoutTriangles);
    SOLVARIN_PUBLISH(prepassForcedByCutout, s.prepassForcedByCutout);
    SOLVARIN_PUBLISH(prepassReasonMask, s.prepassReasonMask);
    SOLVARIN_PUBLISH(hzbCullingMs, s.hzbCullingMs);
    SOLVARIN_PUBLISH(renderWidth, s.renderWidth);
    SOLVARIN_PUBLISH(renderHeight, s.renderHeight);
    SOLVARIN_PUBLISH(outputWidth, s.outputWidth);
    SOLVARIN_PUBLISH(outputHeight, s.outputHeight);
    // One number stands for the tiles: the largest, so smaller tiles do not show in it.
    SOLVARIN_PUBLISH(shadowTileResolution, s.largestShadowTile);
    SOLVARIN_PUBLISH(shadowAtlasResolution, s.shadowAtlasSize);
    SOLVARIN_PUBLISH(shadowCascadeCount, s.shadowCascadeCount);
    const ShadowCascadeStatistics& cascades = s.shadowCascades;
    // The cascade figures bypass the cast, so both sides need types that convert implicitly. A
    // mismatch stops the build instead of being cast away.
    r.shadowCascadeDrawCalls = cascades.drawCalls;
    r.shadowCascadeTriangles = cascades.triangles;
    r.shadowCascadeCutoutDrawCalls = cascades.cutoutDrawCalls;
    r.shadowCascadeCutoutTriangles = cascades.cutoutTriangles;
    r.shadowCascadeCasterCounts = cascades.casters;
    r.shadowCascadeStaticCasterCounts = cascades.staticCasters;
    r.shadowCascadeDynamicCasterCounts = cascades.dynamicCasters;
    r.shadowCascadeMovedCasterCounts = cascades.movedCasters;
    r.shadowCascadeUpdated = cascades.rendered;
    r.shadowCascadeRestored = cascades.restored;
    r.shadowCascadeCaptured = cascades.captured;
    r.shadowCascadeDynamicOverlay = cascades.overlaid;
    SOLVARIN_PUBLISH(gpuAllocatedBytes, s.gpuAllocatedBytes);
    // The budget is the working-set figure taken over as it is, not a limit worked out here.
    SOLVARIN_PUBLISH(gpuMemoryBudgetBytes, s.gpuWorkingSetBytes);
    // Readers can use this flag to tell which measurement the prepass and reflection times below
    // come from.
    SOLVARIN_PUBLISH(gpuPassTiming, s.passTimingValid ? 1 : 0);
    SOLVARIN_PUBLISH(frameCounter, s.frameIndex);
    // The GPU times can belong to an earlier frame than the counters, so their frame index is
    // published as well: 120 here against 118 there means timings two frames old.
    SOLVARIN_PUBLISH(gpuTimingFrameCounter, s.timedFrameIndex);
    SOLVARIN_PUBLISH(frameTimeMs, s.cpuFrameTimeMs);
    SOLVARIN_PUBLISH(gpuFrameTimeMs, s.gpuFrameTimeMs);
    SOLVARIN_PUBLISH(inFlightWaitMs, s.slotWaitMs);
    SOLVARIN_PUBLISH(drawableWaitMs, s.drawableAcquireMs);
    SOLVARIN_PUBLISH(setupMs, s.setupCpuMs);
    SOLVARIN_PUBLISH(shadowMs, s.shadowPassMs);
    // With valid pass timing this is the pass's own time, otherwise the CPU time stands in: an
    // invalid flag with a CPU time of 0.4 publishes 0.4. The reflections below follow the same
    // rule.
    SOLVARIN_PUBLISH(prepassMs, s.passTimingValid ? s.prepassMs : s.prepassCpuMs);
    SOLVARIN_PUBLISH(mainMs, s.mainScenePassMs);
    SOLVARIN_PUBLISH(ssaoMs, s.ambientOcclusionMs);
    SOLVARIN_PUBLISH(ssrMs, s.passTimingValid ? s.reflectionsMs : s.reflectionsCpuMs);
    // Fog is published as CPU time whatever the timing flag says, and so is the upscale further
    // down. Neither compares directly with a GPU pass time.
    SOLVARIN_PUBLISH(fogAtmosphereMs, s.fogCpuMs);
    SOLVARIN_PUBLISH(bloomMs, s.bloomMs);
    SOLVARIN_PUBLISH(volumeMs, s.volumesMs);
    SOLVARIN_PUBLISH(postBlitMs, s.finalCompositeMs);
    SOLVARIN_PUBLISH(metalFXMs, s.upscaleCpuMs);
    SOLVARIN_PUBLISH(metalFXActive, s.upscaled);
    SOLVARIN_PUBLISH(portalActive, s.portalActive);
    SOLVARIN_PUBLISH(portalTotalCells, s.portalCells);
    SOLVARIN_PUBLISH(portalVisibleCells, s.portalVisibleCells);
    SOLVARIN_PUBLISH(portalTotalPortals, s.portalCount);
    SOLVARIN_PUBLISH(portalHiddenEntities, s.portalHiddenEntities);
    SOLVARIN_PUBLISH(portalTraversals, s.portalTraversalSteps);
    // Residency detaches only the textures of portal eviction candidates.
    SOLVARIN_PUBLISH(portalEvictedTextures, s.texturesDetached);
    // This is the number of volumes drawn. The visible count stays in the frame statistics and is
    // not published.
    SOLVARIN_PUBLISH(volumeEffects, s.volumeDrawn);
    // Resident bytes are published as the GPU share and decoded bytes as the CPU share.
    SOLVARIN_PUBLISH(volumeGPUBytes, s.volumeResidentBytes);
    SOLVARIN_PUBLISH(volumeCPUBytes, s.volumeDecodedBytes);
    SOLVARIN_PUBLISH(volumeUploadBytes, s.volumeUploadedBytes);
    SOLVARIN_PUBLISH(volumePendingFrames, s.volumePending);
#undef SOLVARIN_PUBLISH
}

} // namespace Solvarin
