/*
 * Turns requested scene quality settings into the values the renderer runs with, and rebuilds only
 * the GPU state whose values differ. Requests are clamped, tightened further in authoring mode,
 * stored, and then compared with the previous settings or the live state. A texture tier preload
 * can override the requested tier while it lasts. Separately, timed texture leases are kept for
 * one scene at a time. Two installed function pointers supply entity texture ids and the engine's
 * renderer, so the free functions at the end do nothing useful until a source is installed.
 */
#include "Rendering/RendererQuality.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Renderer.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/TextureLoader.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

// Set once at load time by the floors above; read on the engine thread.
constinit RendererQuality::EntitySubtreeSource s_entitySubtreeSource = nullptr;
constinit RendererQuality::EngineRendererSource s_engineRendererSource = nullptr;

// Render scales closer than this count as equal, so a step from 1.0 to 1.0005 keeps the current
// targets.
constexpr float kRenderScaleEpsilon = 0.001f;

} // namespace

RendererQuality::RendererQuality(Renderer& renderer)
    : m_renderer(renderer)
{
}

void RendererQuality::installEntitySubtreeSource(EntitySubtreeSource source)
{
    s_entitySubtreeSource = source;
}

void RendererQuality::installEngineRendererSource(EngineRendererSource source)
{
    s_engineRendererSource = source;
}

Renderer* RendererQuality::engineRenderer()
{
    return s_engineRendererSource ? s_engineRendererSource() : nullptr;
}

// The new settings are stored even without a device; the GPU work below needs one and is skipped.
void RendererQuality::apply(const SceneQualitySettings& s)
{
    RenderTargetPools& targets = m_renderer.renderTargets();
    const int32_t resolution = std::max(s.shadowResolution, 256);
    const int32_t resolutionCapped = std::min(resolution, 8192);
    // Clamping comes before the unsigned cast, because a negative request would otherwise become a
    // huge sample count.
    const auto msaa = static_cast<int32_t>(
        targets.resolveSampleCount(static_cast<uint32_t>(std::clamp(s.msaaSamples, 1, 8))));
    const float scale = std::clamp(s.renderScale, 0.5f, 2.0f);
    // The atlas is twice the shadow resolution until it reaches 8192: a request of 1024 gives
    // 2048, and anything from 4096 up gives 8192.
    const int32_t atlas = std::max(resolutionCapped, 2 * std::min(resolution, 4096));
    const int32_t anisotropy = std::clamp(s.anisotropy, 1, 16);
    // A preload tier of 0 or more wins over the requested one; -1 means no preload is running.
    const int32_t tier
        = m_textureQualityPreloadTier >= 0 ? m_textureQualityPreloadTier : std::clamp(s.textureQuality, 0, 3);

    SceneQualitySettings next;
    next.overrideProject = s.overrideProject;
    next.realtimeShadows = s.realtimeShadows;
    next.anisotropy = anisotropy;
    next.lodBias = s.lodBias;
    uint32_t atlasSize = 0;
    // Authoring mode caps cost whatever the scene asks for: a request of 4096 shadows at scale 1.0
    // ends as 1024 shadows, a 2048 atlas and scale 0.75.
    if (m_renderer.isAuthoringMode()) {
        next.shadowQuality = std::min(s.shadowQuality, 1);
        next.shadowResolution = std::min(resolution, 1024);
        next.msaaSamples = 1;
        next.renderScale = std::min(scale, 0.75f);
        next.textureQuality = tier != 0 ? 1 : 0;
        next.upscaler = 0;
        atlasSize = static_cast<uint32_t>(std::min(atlas, 2048));
    } else {
        next.shadowQuality = s.shadowQuality;
        next.shadowResolution = resolutionCapped;
        next.msaaSamples = msaa;
        next.renderScale = scale;
        next.textureQuality = tier;
        next.upscaler = s.upscaler;
        atlasSize = static_cast<uint32_t>(atlas);
    }

    const SceneQualitySettings previous = m_settings;
    m_settings = next;
    if (!m_renderer.getDevice())
        return;

    // Compared clamped: a request outside 1..16 would otherwise rebuild the sampler on every apply.
    if (next.anisotropy != previous.anisotropy)
        m_renderer.defaults().rebuildMaterialSampler(m_renderer.getDevice(), next.anisotropy);

    TextureLoader* loader = m_renderer.getTextureLoader();
    if (next.textureQuality != previous.textureQuality && loader)
        loader->setTextureQuality(next.textureQuality);

    const auto samples = static_cast<uint32_t>(next.msaaSamples);
    // Compared with the targets' own count, not the previous settings, since the targets hold what
    // is really in use.
    const bool samplesChanged = samples != targets.sampleCount();
    if (samplesChanged) {
        targets.setLiveSize(0, 0, samples);
        // A pipeline is tied to the sample count it was built for, so cached ones cannot draw into
        // the new targets.
        m_renderer.materialPipelines().clearPipelineCache();
    }

    const bool scaleChanged = std::fabs(next.renderScale - previous.renderScale) > kRenderScaleEpsilon;
    if (scaleChanged)
        targets.setLiveSize(0, 0, targets.sampleCount());

    const bool upscalerChanged = next.upscaler != previous.upscaler;
    if (upscalerChanged || samplesChanged || scaleChanged) {
        if (upscalerChanged)
            targets.live().metalFXHistoryValid = false;
        RenderTargetState& current = targets.record(targets.current());
        // The live state goes into its pool's record first, so the loop invalidates it with the
        // others and the load afterwards brings back the invalidated state. The sensor pool stays
        // at one sample.
        targets.storeLive(current);
        for (auto pool : {RenderTargetPool::Scene, RenderTargetPool::Game, RenderTargetPool::Preview,
                 RenderTargetPool::Sensor})
            RenderTargetPools::invalidateRecord(
                targets.record(pool), pool == RenderTargetPool::Sensor ? 1 : samples);
        targets.loadLive(current);
    }

    if (next.shadowResolution != previous.shadowResolution || atlasSize != m_shadowAtlasSize) {
        if (ShadowRenderPass* shadowPass = m_renderer.getShadowRenderPass()) {
            shadowPass->shutdown();
            if (!shadowPass->initialize(m_renderer.getDeviceRef(), atlasSize, 1, m_renderer.m_shaderLibrary))
                Log::write(LogLevel::Error, "Warning: ShadowRenderPass failed to reinitialize");
        }
        // The lighting system gets the same atlas size as the shadow pass, so both work from one
        // layout.
        m_renderer.getLightingSystem()->configureShadowAtlas(atlasSize, 1);
        m_shadowAtlasSize = atlasSize;
    }
}

// Also writes the stored tier, so outside authoring mode an `apply` during the preload sees no
// texture change and leaves the loader alone.
void RendererQuality::beginTextureQualityPreload(int tier)
{
    tier = std::clamp(tier, 0, 3);
    m_textureQualityPreloadTier = tier;
    m_settings.textureQuality = tier;
    if (TextureLoader* loader = m_renderer.getTextureLoader())
        loader->setTextureQuality(tier);
}

void RendererQuality::endTextureQualityPreload()
{
    // Only lifts the override; the preloaded tier stays in force until the next `apply`.
    m_textureQualityPreloadTier = -1;
}

void RendererQuality::prewarmEntityTextures(const Entity* entity, float seconds)
{
    if (!entity || !s_entitySubtreeSource)
        return;
    std::vector<std::string> ids;
    const Scene* scene = s_entitySubtreeSource(*entity, ids);
    if (!scene)
        return;
    // Leases belong to a single scene, so a request from another one drops them all first.
    if (scene != m_prewarmScene) {
        m_prewarmLeases.clear();
        m_prewarmScene = scene;
    }
    const float expiry = Time::s_UnscaledTime + std::clamp(seconds, 0.1f, 15.0f);
    for (const std::string& id : ids) {
        auto [lease, added] = m_prewarmLeases.try_emplace(id, expiry);
        // A repeated request can extend a lease but not shorten it: with expiry 105, asking at
        // time 102 for 1 second gives 103 and leaves 105.
        if (!added)
            lease->second = std::max(lease->second, expiry);
    }
}

// Passing null also drops the leases, as it differs from any held scene.
void RendererQuality::releasePrewarmOfOtherScene(const Scene* scene)
{
    if (m_prewarmScene && m_prewarmScene != scene) {
        m_prewarmLeases.clear();
        m_prewarmScene = nullptr;
    }
}

void PrewarmEntityTextures(const Entity* entity, float seconds)
{
    Renderer* renderer = s_engineRendererSource ? s_engineRendererSource() : nullptr;
    if (renderer)
        renderer->quality().prewarmEntityTextures(entity, seconds);
}

// On false, `serial` is left untouched, so callers must check the result before reading it.
bool EngineRenderFrameSerial(uint64_t& serial)
{
    Renderer* renderer = s_engineRendererSource ? s_engineRendererSource() : nullptr;
    if (!renderer)
        return false;
    serial = renderer->getFrameSerial();
    return true;
}

} // namespace Solvarin
