#include "Host/AppleEngineHost.h"

#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"
#include "Runtime/Engine.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace Solvarin {

namespace {

using json = nlohmann::json;

Scene* activeScene()
{
    return SceneManager::getInstance().getActiveScene();
}

constexpr const char* kLayoutUnavailable = "Static-lighting layout is not available in this build";
constexpr const char* kBakeUnavailable = "Static-lighting bake is not available in this build";
constexpr const char* kProbeBakeUnavailable = "Probe bake is not available in this build";

} // namespace

bool AppleEngineHost::cookStaticLightmap(const std::string& sourcePath, const std::string& outputPath)
{
    if (sourcePath.empty() || outputPath.empty())
        return false;
    // This build has no lightmap cooker yet: the cook fails and its caller reports it.
    std::fprintf(stderr, "[StaticLighting] Static lightmap cooking is not available in this build\n");
    return false;
}

bool AppleEngineHost::cookModelAsset(const std::string& modelIdentifier, const std::string& outputPath)
{
    if (modelIdentifier.empty() || outputPath.empty())
        return false;
    std::fprintf(stderr, "[ModelCook] Model cooking is not available in this build\n");
    return false;
}

json AppleEngineHost::getRenderStats()
{
    return performSyncObject([this] {
        json stats = json::object();
        Renderer* renderer = m_engine ? m_engine->getRenderer() : nullptr;
        if (!renderer)
            return stats;
        const FrameStatistics& s = renderer->getFrameStatistics();
        const uint32_t zeros[4] = {0, 0, 0, 0};
        for (const char* key : {"opaqueDrawCalls", "opaqueTriangles", "transparentDrawCalls",
                 "transparentTriangles", "skinnedDrawCalls", "skinnedTriangles", "cutoutDrawCalls",
                 "cutoutTriangles", "foliageDrawCalls", "foliageTriangles", "heightDrawCalls", "heightTriangles",
                 "terrainDrawCalls", "terrainTriangles", "portalActive", "portalTotalCells", "portalVisibleCells",
                 "portalTotalPortals", "portalHiddenEntities", "portalTraversals", "portalEvictedMeshes",
                 "portalEvictedTextures", "prepassDrawCalls", "prepassTriangles", "prepassCutoutDrawCalls",
                 "prepassCutoutTriangles", "prepassForcedByCutout", "prepassReasonMask", "localFogVolumes",
                 "shadowCascadeCount", "volumeEffects", "volumePendingFrames", "gpuAllocatedBytes",
                 "gpuMemoryBudgetBytes", "volumeGPUBytes", "volumeCPUBytes", "volumeUploadBytes"})
            stats[key] = 0;
        for (const char* key : {"setupMs", "hzbCullingMs", "fogAtmosphereMs", "metalFXMs"})
            stats[key] = 0.0f;
        for (const char* key : {"shadowCascadeDrawCalls", "shadowCascadeTriangles", "shadowCascadeCutoutDrawCalls",
                 "shadowCascadeCutoutTriangles", "shadowCascadeCasterCounts", "shadowCascadeStaticCasterCounts",
                 "shadowCascadeDynamicCasterCounts", "shadowCascadeMovedCasterCounts", "shadowCascadeUpdated",
                 "shadowCascadeRestored", "shadowCascadeCaptured", "shadowCascadeDynamicOverlay"})
            stats[key] = zeros;
        stats["drawCalls"] = static_cast<uint32_t>(s.drawCalls);
        stats["triangles"] = static_cast<uint32_t>(s.triangles);
        stats["vertices"] = static_cast<uint32_t>(s.vertices);
        stats["shadowDrawCalls"] = s.shadowDrawCalls;
        stats["shadowTriangles"] = s.shadowTriangles;
        stats["shadowCutoutDrawCalls"] = s.shadowCutoutDrawCalls;
        stats["shadowCutoutTriangles"] = s.shadowCutoutTriangles;
        stats["pendingTextureResidency"] = static_cast<uint32_t>(s.pendingTextureRequests);
        stats["instanceInput"] = static_cast<uint32_t>(s.instanceInput);
        stats["instanceVisible"] = static_cast<uint32_t>(s.drawnInstances);
        stats["renderWidth"] = s.renderWidth;
        stats["renderHeight"] = s.renderHeight;
        stats["outputWidth"] = s.outputWidth;
        stats["outputHeight"] = s.outputHeight;
        stats["shadowTileResolution"] = s.largestShadowTile;
        stats["shadowAtlasResolution"] = s.shadowAtlasSize;
        stats["gpuPassTiming"] = s.passTimingValid ? 1 : 0;
        stats["frameCounter"] = static_cast<uint64_t>(s.frameIndex);
        stats["gpuTimingFrameCounter"] = s.timedFrameIndex;
        stats["frameTimeMs"] = static_cast<float>(s.cpuFrameTimeMs);
        stats["gpuFrameTimeMs"] = static_cast<float>(s.gpuFrameTimeMs);
        stats["inFlightWaitMs"] = static_cast<float>(s.slotWaitMs);
        stats["drawableWaitMs"] = static_cast<float>(s.drawableAcquireMs);
        stats["shadowMs"] = static_cast<float>(s.shadowPassMs);
        stats["prepassMs"] = static_cast<float>(s.prepassMs);
        stats["mainMs"] = static_cast<float>(s.mainScenePassMs);
        stats["ssaoMs"] = static_cast<float>(s.ambientOcclusionMs);
        stats["ssrMs"] = static_cast<float>(s.reflectionsMs);
        stats["bloomMs"] = static_cast<float>(s.bloomMs);
        stats["volumeMs"] = static_cast<float>(s.volumesMs);
        stats["postBlitMs"] = static_cast<float>(s.finalCompositeMs);
        stats["metalFXActive"] = s.upscaled;
        return stats;
    });
}

json AppleEngineHost::buildSceneStaticLightingLayout()
{
    return performSyncObject([] {
        return activeScene() ? json {{"message", kLayoutUnavailable}} : json::object();
    });
}

json AppleEngineHost::bakeSceneStaticLighting()
{
    return performSyncObject([] {
        return activeScene() ? json {{"succeeded", false}, {"message", kBakeUnavailable}} : json::object();
    });
}

json AppleEngineHost::bakeSceneStaticLightmaps()
{
    return bakeSceneStaticLighting();
}

json AppleEngineHost::bakeSceneStaticProbes()
{
    return performSyncObject([] {
        return activeScene() ? json {{"succeeded", false}, {"message", kProbeBakeUnavailable}} : json::object();
    });
}

} // namespace Solvarin
