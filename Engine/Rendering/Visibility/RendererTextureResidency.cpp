// The frame's texture residency: the visibility grace right after portal visibility, then (before the mesh
// uploads) memory pressure, the residency pass over the scene's textures, loader requests and evictions.
#include "Rendering/Frame/FrameContext.h"
#include "Rendering/Frame/FrameDriver.h"
#include "Rendering/GPU/Device.h"
#include "Rendering/Lightmaps/StaticLightingStage.h"
#include "Rendering/Memory/GpuMemoryDiagnostics.h"
#include "Rendering/Renderer.h"
#include "Rendering/RendererQuality.h"
#include "Rendering/Textures/Texture2D.h"
#include "Rendering/Textures/TextureLoader.h"
#include "Rendering/Textures/TextureResidencyDiagnostics.h"
#include "Rendering/Textures/TextureStreaming.h"
#include "Rendering/Visibility/GatheringCache.h"
#include "Rendering/Visibility/PortalVisibility.h"
#include "Rendering/Visibility/TextureResidencyPass.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <algorithm>
#include <optional>

namespace Solvarin {

namespace {

// Label for the diagnostics context; a pool that is neither Scene nor Game reads as "preview".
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

// Gathers diagnostics just when `report` is given; otherwise `runResidency` gets a null pointer
// and skips the JSON work. The fold happens after that call returns, so a pass that ends early
// still delivers what it had written by then.
void TextureStreaming::updateResidency(
    FrameContext& frame, PortalVisibilityResult* portal, GpuMemoryDiagnostics* report)
{
    std::optional<TextureResidencyDiagnostics> collected;
    if (report)
        collected.emplace();
    TextureResidencyDiagnostics* diagnostics = collected ? &*collected : nullptr;
    runResidency(frame, portal, diagnostics);
    if (collected)
        FoldResidencyDiagnostics(*report, std::move(*collected));
}

// Changes `portal` in place: entities still within their grace leave its hidden set, so this has
// to run before `runResidency` reads that set. Without a scene the result and the stored deadlines
// stay untouched.
void TextureStreaming::applyVisibilityGrace(const FrameContext& frame, PortalVisibilityResult* portal)
{
    if (!frame.scene)
        return;
    m_residency.setScene(frame.scene);
    ApplyTextureVisibilityGrace(m_residency, portal, *frame.scene, frame.time);
}

// Samples memory pressure first, because the visible quality computed further down reads
// `pressureActive` and `targetBytes`. Then it collects the uses of the scene's textures and lets
// `finishPass` act on them.
void TextureStreaming::runResidency(
    FrameContext& frame, PortalVisibilityResult* portal, TextureResidencyDiagnostics* diagnostics)
{
    TextureResidency& residency = m_residency;
    GPU::Device* device = m_renderer.getDevice();
    // Comes before the scene check, so pressure is followed even in frames without a scene;
    // `beginPressureCheck` decides whether a sample is taken.
    if (device && residency.beginPressureCheck())
        residency.applyPressureSample(device->currentAllocatedSize(), device->recommendedMaxWorkingSetSize());
    if (!frame.scene)
        return;
    residency.setScene(frame.scene);
    RendererQuality& quality = m_renderer.quality();
    quality.releasePrewarmOfOtherScene(frame.scene);

    const float now = frame.time;
    // The setting is limited to 0..3 here, so a setting of 5 gives a cap of 3. The diagnostics
    // below report the setting itself, before the limit.
    const int qualityCap = std::clamp(quality.settings().textureQuality, 0, 3);
    const int visibleQuality = ComputeVisibleTextureQuality(
        qualityCap, frame.outputWidth, frame.outputHeight, residency.targetBytes, residency.pressureActive);
    const bool preloading = quality.getTextureQualityPreloadTier() >= 0;
    if (diagnostics) {
        nlohmann::json& context = diagnostics->context;
        const Math::Vector3& eye = frame.cameraPosition;
        context["sample_unscaled_seconds"] = now;
        context["camera_position"] = {eye.x, eye.y, eye.z};
        context["pressure_level"] = residency.pressureLevel;
        context["pressure_active"] = residency.pressureActive;
        context["budget_bytes"] = residency.targetBytes;
        context["transition_hard_limit_bytes"] = residency.hardBytes;
        context["texture_quality_setting"] = quality.settings().textureQuality;
        context["render_pool"] = renderPoolName(m_renderer.renderTargets().current());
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

    // While a quality preload runs, neither the collecting nor `finishPass` happens, so this call
    // records no texture use and leaves the statistics alone. The diagnostics context is filled
    // before this exit and carries the reason in its own entry.
    if (preloading)
        return;

    TextureResidencyPassInputs inputs;
    inputs.scene = frame.scene;
    inputs.portal = portal;
    inputs.frustumPlanes = frame.frustumPlanes;
    inputs.now = now;
    inputs.qualityCap = qualityCap;
    inputs.visibleQuality = visibleQuality;
    inputs.staticLightingActive = frame.staticLightingEnabled;
    // A mutable pointer to the leases that `quality` holds: the collecting erases expired ones
    // from that very map.
    inputs.prewarm = &quality.prewarmLeases();
    inputs.viewmodelCache = &m_renderer.gatheringCache().firstPersonViewmodelCache();
    // Holds the renderer by reference, and its `quality` parameter hides the outer
    // `RendererQuality`.
    inputs.resolveLightmap = [&renderer = m_renderer](const std::string& path, int quality) {
        return renderer.staticLighting().resolveTexture(path, false, quality);
    };
    inputs.diagnostics = diagnostics;
    CollectTextureResidencyUses(residency, inputs);

    // Works on the uses recorded just above, so the two calls belong together and in this order.
    const TextureResidencyOutcome outcome = residency.finishPass(
        m_renderer.getTextureLoader(), qualityCap, m_renderer.renderTargets().retiredTextures(), diagnostics);
    FrameStatistics& statistics = m_renderer.frameDriver().frameStatistics();
    // Added rather than assigned, so counts already in the frame's statistics survive.
    statistics.textureRequestsBelowCap += outcome.requestsBelowCap;
    statistics.texturesDetached += outcome.texturesDetached;
}

} // namespace Solvarin
