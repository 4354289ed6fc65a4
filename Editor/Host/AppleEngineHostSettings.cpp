#include "Host/AppleEngineHost.h"

#include "Assets/Project.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererFrameState.h"
#include "Runtime/Engine.h"
#include "Runtime/ProjectManager.h"
#include "Scene/Scene.h"
#include "Scene/SceneManager.h"
#include "Scene/SceneSettings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace Solvarin {

namespace {

using json = nlohmann::json;

Scene* activeScene()
{
    return SceneManager::getInstance().getActiveScene();
}

json postProcessSection(const ScenePostProcessSettings& p)
{
    return {{"enabled", p.enabled}, {"bloom", p.bloom}, {"ssao", p.ssao}, {"ssr", p.ssr},
        {"ssrQuality", p.ssrQuality}, {"fxaa", p.fxaa}, {"motionBlur", p.motionBlur},
        {"depthOfField", p.depthOfField}, {"vignette", p.vignette},
        {"chromaticAberration", p.chromaticAberration}, {"filmGrain", p.filmGrain},
        {"toneMapping", p.toneMapping}, {"bloomIntensity", p.bloomIntensity},
        {"bloomThreshold", p.bloomThreshold}};
}

json qualitySection(const SceneQualitySettings& q)
{
    return {{"realtimeShadows", q.realtimeShadows}, {"overrideProject", q.overrideProject},
        {"shadowQuality", q.shadowQuality}, {"shadowResolution", q.shadowResolution},
        {"msaaSamples", q.msaaSamples}, {"anisotropy", q.anisotropy}, {"textureQuality", q.textureQuality},
        {"upscaler", q.upscaler}, {"renderScale", q.renderScale}, {"lodBias", q.lodBias}};
}

/// Overrides `field` with the value under `key` when it has the field's kind; absent keys keep the value.
template <typename T>
void override(const json& section, const char* key, T& field)
{
    const auto it = section.find(key);
    if (it == section.end())
        return;
    if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean())
            field = it->get<bool>();
    } else if (it->is_number()) {
        field = static_cast<T>(it->get<double>());
    }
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

json AppleEngineHost::getProjectSettings()
{
    return performSyncObject([] {
        json settings = json::object();
        const std::shared_ptr<Project> project = ProjectManager::getInstance().getCurrentProject();
        if (!project)
            return settings;
        const ProjectSettings& s = project->settings;
        settings["productName"] = s.productName.empty() ? project->name : s.productName;
        settings["startupScene"] = s.startupScene;
        settings["runtimeFrontend"] = s.runtimeFrontend;
        settings["bundleIdentifier"] = s.bundleIdentifier;
        settings["buildTarget"] = s.buildTarget;
        settings["defaultRenderProfile"] = s.defaultRenderProfile;
        settings["assetPaths"] = s.assetPaths;
        return settings;
    });
}

json AppleEngineHost::getSceneSettings()
{
    return performSyncObject([] {
        json settings = json::object();
        if (Scene* scene = activeScene()) {
            settings["postProcess"] = postProcessSection(scene->getSettings().postProcess);
            settings["quality"] = qualitySection(scene->getSettings().quality);
        }
        return settings;
    });
}

void AppleEngineHost::setSceneSettings(const json& settings)
{
    if (!settings.is_object())
        return;
    performAsync([settings] {
        Scene* scene = activeScene();
        if (!scene)
            return;
        SceneSettings next = scene->getSettings();
        if (const auto it = settings.find("postProcess"); it != settings.end() && it->is_object()) {
            ScenePostProcessSettings& p = next.postProcess;
            override(*it, "enabled", p.enabled);
            override(*it, "bloom", p.bloom);
            override(*it, "ssao", p.ssao);
            override(*it, "ssr", p.ssr);
            override(*it, "ssrQuality", p.ssrQuality);
            p.ssrQuality = std::clamp(p.ssrQuality, 0, 3);
            override(*it, "fxaa", p.fxaa);
            override(*it, "motionBlur", p.motionBlur);
            override(*it, "depthOfField", p.depthOfField);
            override(*it, "vignette", p.vignette);
            override(*it, "chromaticAberration", p.chromaticAberration);
            override(*it, "filmGrain", p.filmGrain);
        }
        if (const auto it = settings.find("quality"); it != settings.end() && it->is_object()) {
            SceneQualitySettings& q = next.quality;
            override(*it, "overrideProject", q.overrideProject);
            override(*it, "realtimeShadows", q.realtimeShadows);
            override(*it, "shadowQuality", q.shadowQuality);
            override(*it, "shadowResolution", q.shadowResolution);
            override(*it, "msaaSamples", q.msaaSamples);
            override(*it, "anisotropy", q.anisotropy);
            override(*it, "textureQuality", q.textureQuality);
            override(*it, "upscaler", q.upscaler);
            override(*it, "renderScale", q.renderScale);
            override(*it, "lodBias", q.lodBias);
        }
        scene->setSettings(next);
        scene->applySettings();
    });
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
