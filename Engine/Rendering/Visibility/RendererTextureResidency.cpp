// Frame stage 8's texture residency: memory pressure, visibility grace, the residency pass over the scene's
// textures, loader requests and evictions.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Rendering/Renderer.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Rendering/Visibility/TextureResidencyPass.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <optional>

namespace Solvarin {

namespace {

const char* renderPoolName(RenderTargetPool pool)
{
    switch (pool) {
    case RenderTargetPool::Scene:
        return "scene";
    case RenderTargetPool::Game:
        return "game";
    default:
        return "preview";
    }
}

} // namespace

void Renderer::updateTextureResidency(FrameContext& frame, PortalVisibilityResult* portal, GpuMemoryDiagnostics* report)
{
    std::optional<TextureResidencyDiagnostics> collected;
    if (report)
        collected.emplace();
    TextureResidencyDiagnostics* diagnostics = collected ? &*collected : nullptr;
    runTextureResidency(frame, portal, diagnostics);
    if (collected)
        FoldResidencyDiagnostics(*report, std::move(*collected));
}

void Renderer::runTextureResidency(
    FrameContext& frame, PortalVisibilityResult* portal, TextureResidencyDiagnostics* diagnostics)
{
    TextureResidency& residency = m_textureResidency;
    if (m_device && residency.beginPressureCheck())
        residency.applyPressureSample(m_device->currentAllocatedSize(), m_device->recommendedMaxWorkingSetSize());
    if (!frame.scene)
        return;
    residency.setScene(frame.scene);
    if (m_prewarmScene && m_prewarmScene != frame.scene) {
        m_prewarmLeases.clear();
        m_prewarmScene = nullptr;
    }

    const float now = frame.time;
    const int qualityCap = std::clamp(m_quality.textureQuality, 0, 3);
    const int visibleQuality = ComputeVisibleTextureQuality(
        qualityCap, frame.outputWidth, frame.outputHeight, residency.targetBytes, residency.pressureActive);
    const bool preloading = m_textureQualityPreloadTier >= 0;
    if (diagnostics) {
        nlohmann::json& context = diagnostics->context;
        const Math::Vector3& eye = frame.cameraPosition;
        context["sample_unscaled_seconds"] = now;
        context["camera_position"] = {eye.x, eye.y, eye.z};
        context["pressure_level"] = residency.pressureLevel;
        context["pressure_active"] = residency.pressureActive;
        context["budget_bytes"] = residency.targetBytes;
        context["transition_hard_limit_bytes"] = residency.hardBytes;
        context["texture_quality_setting"] = m_quality.textureQuality;
        context["render_pool"] = renderPoolName(m_targets.current());
        context["geometry_residency_policy"] = "retain_once_uploaded";
        context["request_return_value_semantics"]
            = "true=new_work_queued; false=equivalent_mips, existing_request, unchanged_quality, "
              "unsupported_source_or_async_disabled; inspect loader desired/queues";
        nlohmann::json planes = nlohmann::json::array();
        for (const Math::Vector4& plane : frame.frustumPlanes)
            planes.push_back({plane.x, plane.y, plane.z, plane.w});
        context["camera_frustum"] = std::move(planes);
        context["portal_active"] = portal && portal->active;
        context["visible_quality"] = visibleQuality;
        context["material_residency_suspended_for_quality_preload"] = preloading;
        context["tail_quality"] = -2;
        context["tail_max_dimension"] = 256;
        context["lightmap_tail_max_dimension"] = 1024;
    }

    ApplyTextureVisibilityGrace(residency, portal, *frame.scene, now);
    if (preloading)
        return;

    TextureResidencyPassInputs inputs;
    inputs.scene = frame.scene;
    inputs.portal = portal;
    inputs.frustumPlanes = frame.frustumPlanes;
    inputs.now = now;
    inputs.qualityCap = qualityCap;
    inputs.visibleQuality = visibleQuality;
    inputs.staticLightingActive = frame.scene->getSettings().staticLighting.enabled
        && !(frame.options.authoringView && m_authoringMode);
    inputs.prewarm = &m_prewarmLeases;
    inputs.viewmodelCache = &gatheringCache().firstPersonViewmodelCache();
    inputs.resolveLightmap = [this](const std::string& path, int quality) {
        return resolveStaticLightingTexture(path, false, quality);
    };
    inputs.diagnostics = diagnostics;
    CollectTextureResidencyUses(residency, inputs);

    const TextureResidencyOutcome outcome
        = residency.finishPass(m_textureLoader.get(), qualityCap, m_targets.retiredTextures(), diagnostics);
    m_frameStatistics.textureRequestsBelowCap += outcome.requestsBelowCap;
    m_frameStatistics.texturesDetached += outcome.texturesDetached;
}

} // namespace Solvarin
