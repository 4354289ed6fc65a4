/*
 * Plain data that the renderer refills as frames are drawn, with no logic of its own. The renderer
 * owns one instance and hands out a writable reference for the frame code and a const one for
 * readers, so a zero can mean either that nothing happened or that the stage which fills the field
 * did not run. Because each member has a default, assigning a fresh `RenderStats` resets the whole
 * record at once. Nothing here locks, so it shares the renderer's engine-thread rule.
 */
#pragma once

#include <array>
#include <cstdint>

namespace Solvarin {

/// What the renderer did in its last frame, for the editor's performance readout. Every field starts at 0
/// and stays there until the frame code that owns it fills it. Times are milliseconds.
struct RenderStats {
    using PerCascade = std::array<uint32_t, 4>;

    uint32_t drawCalls = 0;
    uint32_t triangles = 0;
    uint32_t vertices = 0;
    uint32_t opaqueDrawCalls = 0;
    uint32_t opaqueTriangles = 0;
    uint32_t transparentDrawCalls = 0;
    uint32_t transparentTriangles = 0;
    uint32_t skinnedDrawCalls = 0;
    uint32_t skinnedTriangles = 0;
    uint32_t cutoutDrawCalls = 0;
    uint32_t cutoutTriangles = 0;
    uint32_t foliageDrawCalls = 0;
    uint32_t foliageTriangles = 0;
    uint32_t heightDrawCalls = 0;
    uint32_t heightTriangles = 0;
    uint32_t terrainDrawCalls = 0;
    uint32_t terrainTriangles = 0;
    uint32_t shadowDrawCalls = 0;
    uint32_t shadowTriangles = 0;
    uint32_t shadowCutoutDrawCalls = 0;
    uint32_t shadowCutoutTriangles = 0;
    uint32_t prepassDrawCalls = 0;
    uint32_t prepassTriangles = 0;
    uint32_t prepassCutoutDrawCalls = 0;
    uint32_t prepassCutoutTriangles = 0;
    uint32_t prepassForcedByCutout = 0;
    uint32_t prepassReasonMask = 0;
    uint32_t localFogVolumes = 0;
    uint32_t instanceInput = 0;
    uint32_t instanceVisible = 0;

    // Entries are indexed by cascade, 0 to 3. The empty braces matter: a default-initialised
    // `std::array` of integers holds indeterminate values without them, so a reader could see
    // garbage before the first fill.
    PerCascade shadowCascadeDrawCalls {};
    PerCascade shadowCascadeTriangles {};
    PerCascade shadowCascadeCutoutDrawCalls {};
    PerCascade shadowCascadeCutoutTriangles {};
    PerCascade shadowCascadeCasterCounts {};
    PerCascade shadowCascadeStaticCasterCounts {};
    PerCascade shadowCascadeDynamicCasterCounts {};
    PerCascade shadowCascadeMovedCasterCounts {};
    PerCascade shadowCascadeUpdated {};
    PerCascade shadowCascadeRestored {};
    PerCascade shadowCascadeCaptured {};
    PerCascade shadowCascadeDynamicOverlay {};

    uint32_t portalActive = 0;
    uint32_t portalTotalCells = 0;
    uint32_t portalVisibleCells = 0;
    uint32_t portalTotalPortals = 0;
    uint32_t portalHiddenEntities = 0;
    uint32_t portalTraversals = 0;
    uint32_t portalEvictedMeshes = 0;
    uint32_t portalEvictedTextures = 0;

    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    uint32_t shadowTileResolution = 0;
    uint32_t shadowAtlasResolution = 0;
    uint32_t shadowCascadeCount = 0;

    uint32_t pendingTextureResidency = 0;
    // Byte totals are 64-bit because a 32-bit count wraps at 4 GiB: 5 GiB is 5368709120, past the
    // 32-bit maximum of 4294967295.
    uint64_t gpuAllocatedBytes = 0;
    uint64_t gpuMemoryBudgetBytes = 0;
    uint32_t volumeEffects = 0;
    uint64_t volumeGPUBytes = 0;
    uint64_t volumeCPUBytes = 0;
    uint64_t volumeUploadBytes = 0;
    uint32_t volumePendingFrames = 0;

    uint32_t gpuPassTiming = 0;
    uint64_t frameCounter = 0;
    uint64_t gpuTimingFrameCounter = 0;
    // The unit is milliseconds, so a frame at 60 fps reads about 16.7 here, not 0.0167.
    float frameTimeMs = 0.0f;
    float gpuFrameTimeMs = 0.0f;
    float inFlightWaitMs = 0.0f;
    float drawableWaitMs = 0.0f;
    float setupMs = 0.0f;
    float shadowMs = 0.0f;
    float prepassMs = 0.0f;
    float hzbCullingMs = 0.0f;
    float mainMs = 0.0f;
    float ssaoMs = 0.0f;
    float ssrMs = 0.0f;
    float fogAtmosphereMs = 0.0f;
    float volumeMs = 0.0f;
    float bloomMs = 0.0f;
    float postBlitMs = 0.0f;
    float metalFXMs = 0.0f;
    bool metalFXActive = false;
};

} // namespace Solvarin
