#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <string>

namespace Solvarin {

/// One sample of the renderer's statistics as the player's read-out shows it. Each field is read from the
/// statistics under its own name; missing or mistyped values are zero.
struct RuntimePerformanceMetrics {
    using Cascades = std::array<int64_t, 4>;

    int64_t fps = 0;
    double frameTimeMs = 0, gpuFrameTimeMs = 0, inFlightWaitMs = 0, drawableWaitMs = 0;
    int64_t drawCalls = 0, triangles = 0, vertices = 0;
    int64_t opaqueDrawCalls = 0, opaqueTriangles = 0, transparentDrawCalls = 0, transparentTriangles = 0;
    int64_t skinnedDrawCalls = 0, skinnedTriangles = 0, cutoutDrawCalls = 0, cutoutTriangles = 0;
    int64_t foliageDrawCalls = 0, foliageTriangles = 0, heightDrawCalls = 0, heightTriangles = 0;
    int64_t terrainDrawCalls = 0, terrainTriangles = 0;
    int64_t shadowDrawCalls = 0, shadowTriangles = 0, shadowCutoutDrawCalls = 0, shadowCutoutTriangles = 0;
    Cascades shadowCascadeDrawCalls {}, shadowCascadeTriangles {}, shadowCascadeCutoutDrawCalls {},
        shadowCascadeCutoutTriangles {}, shadowCascadeCasterCounts {}, shadowCascadeStaticCasterCounts {},
        shadowCascadeDynamicCasterCounts {}, shadowCascadeMovedCasterCounts {}, shadowCascadeUpdated {},
        shadowCascadeRestored {}, shadowCascadeCaptured {}, shadowCascadeDynamicOverlay {};
    int64_t prepassDrawCalls = 0, prepassTriangles = 0, prepassCutoutDrawCalls = 0, prepassCutoutTriangles = 0;
    bool prepassForcedByCutout = false;
    int64_t prepassReasonMask = 0, localFogVolumes = 0, instanceInput = 0, instanceVisible = 0;
    bool portalActive = false;
    int64_t portalTotalCells = 0, portalVisibleCells = 0, portalTotalPortals = 0, portalHiddenEntities = 0;
    int64_t portalTraversals = 0, portalEvictedMeshes = 0, portalEvictedTextures = 0, pendingTextureResidency = 0;
    uint64_t gpuAllocatedBytes = 0, gpuMemoryBudgetBytes = 0;
    int64_t renderWidth = 0, renderHeight = 0, outputWidth = 0, outputHeight = 0;
    int64_t shadowTileResolution = 0, shadowAtlasResolution = 0, shadowCascadeCount = 0;
    bool gpuPassTiming = false;
    uint64_t frameCounter = 0, gpuTimingFrameCounter = 0;
    double setupMs = 0, shadowMs = 0, prepassMs = 0, hzbCullingMs = 0, mainMs = 0, ssaoMs = 0, ssrMs = 0;
    double fogAtmosphereMs = 0, bloomMs = 0, postBlitMs = 0, metalFXMs = 0;
    bool metalFXActive = false;

    /// The empty snapshot.
    RuntimePerformanceMetrics() = default;
    /// A filled snapshot; `fps` estimated from the frame time. Never fails.
    static RuntimePerformanceMetrics fromStats(const nlohmann::json& stats);
    /// Four integers from an array of numbers (padded or cut); zeros otherwise.
    static Cascades intArray(const nlohmann::json* value);
    /// 999, 1.0K, 2.5M.
    static std::string compactCount(int64_t n);

    std::string renderTargetText() const;
    std::string geometryText() const;
    std::string portalText() const;
    std::string materialText() const;
    std::string passText() const;
    std::string shadowCascadeText() const;
    std::string postText() const;
    std::string prepassReasonText() const;
    /// The "[RuntimePerf] " line, without the line feed.
    std::string logLine() const;
    /// The HUD's first row items: frame rate, CPU, GPU, lag, wait, drawable, render target.
    std::array<std::string, 7> headlineTexts() const;
};

/// Rounds halves away from zero.
int64_t roundedRate(double value);

} // namespace Solvarin
