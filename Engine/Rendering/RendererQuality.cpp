#include "Rendering/Renderer.h"

#include "Core/Log.h"
#include "Core/Time.h"
#include "Rendering/LightingSystem.h"
#include "Rendering/Materials/MaterialPipelines.h"
#include "Rendering/Shadows/ShadowRenderPass.h"
#include "Rendering/Textures/TextureLoader.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {
namespace {

// Set once at load time by the floors above; read on the engine thread.
constinit Renderer::EntitySubtreeSource s_entitySubtreeSource = nullptr;
constinit Renderer::EngineRendererSource s_engineRendererSource = nullptr;

constexpr float kRenderScaleEpsilon = 0.001f;

} // namespace

void Renderer::installEntitySubtreeSource(EntitySubtreeSource source)
{
    s_entitySubtreeSource = source;
}

void Renderer::installEngineRendererSource(EngineRendererSource source)
{
    s_engineRendererSource = source;
}

void Renderer::applyQualitySettings(const SceneQualitySettings& s)
{
    const int32_t resolution = std::max(s.shadowResolution, 256);
    const int32_t resolutionCapped = std::min(resolution, 8192);
    const auto msaa
        = static_cast<int32_t>(resolveSampleCount(static_cast<uint32_t>(std::clamp(s.msaaSamples, 1, 8))));
    const float scale = std::clamp(s.renderScale, 0.5f, 2.0f);
    const int32_t atlas = std::max(resolutionCapped, 2 * std::min(resolution, 4096));
    const int32_t anisotropy = std::clamp(s.anisotropy, 1, 16);
    const int32_t tier
        = m_textureQualityPreloadTier >= 0 ? m_textureQualityPreloadTier : std::clamp(s.textureQuality, 0, 3);

    SceneQualitySettings next;
    next.overrideProject = s.overrideProject;
    next.realtimeShadows = s.realtimeShadows;
    next.anisotropy = anisotropy;
    next.lodBias = s.lodBias;
    uint32_t atlasSize = 0;
    if (m_authoringMode) {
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

    const SceneQualitySettings previous = m_quality;
    m_quality = next;
    if (!m_device)
        return;

    // Compared clamped: a request outside 1..16 would otherwise rebuild the sampler on every apply.
    if (next.anisotropy != previous.anisotropy)
        rebuildSamplerState(next.anisotropy);

    if (next.textureQuality != previous.textureQuality && m_textureLoader)
        m_textureLoader->setTextureQuality(next.textureQuality);

    const auto samples = static_cast<uint32_t>(next.msaaSamples);
    const bool samplesChanged = samples != m_targets.sampleCount();
    if (samplesChanged) {
        m_targets.setLiveSize(0, 0, samples);
        m_materialPipelines->clearPipelineCache();
    }

    const bool scaleChanged = std::fabs(next.renderScale - previous.renderScale) > kRenderScaleEpsilon;
    if (scaleChanged)
        m_targets.setLiveSize(0, 0, m_targets.sampleCount());

    const bool upscalerChanged = next.upscaler != previous.upscaler;
    if (upscalerChanged || samplesChanged || scaleChanged) {
        if (upscalerChanged)
            m_targets.live().metalFXHistoryValid = false;
        RenderTargetState& current = m_targets.record(m_targets.current());
        m_targets.storeLive(current);
        for (auto pool : {RenderTargetPool::Scene, RenderTargetPool::Game, RenderTargetPool::Preview,
                 RenderTargetPool::Sensor})
            RenderTargetPools::invalidateRecord(
                m_targets.record(pool), pool == RenderTargetPool::Sensor ? 1 : samples);
        m_targets.loadLive(current);
    }

    if (next.shadowResolution != previous.shadowResolution || atlasSize != m_shadowAtlasSize) {
        if (m_shadowRenderPass) {
            m_shadowRenderPass->shutdown();
            if (!m_shadowRenderPass->initialize(m_device, atlasSize, 1, m_shaderLibrary))
                Log::write(LogLevel::Error, "Warning: ShadowRenderPass failed to reinitialize");
        }
        m_lightingSystem->configureShadowAtlas(atlasSize, 1);
        m_shadowAtlasSize = atlasSize;
    }
}

void Renderer::beginTextureQualityPreload(int tier)
{
    tier = std::clamp(tier, 0, 3);
    m_textureQualityPreloadTier = tier;
    m_quality.textureQuality = tier;
    if (m_textureLoader)
        m_textureLoader->setTextureQuality(tier);
}

void Renderer::endTextureQualityPreload()
{
    m_textureQualityPreloadTier = -1;
}

void Renderer::prewarmEntityTextures(const Entity* entity, float seconds)
{
    if (!entity || !s_entitySubtreeSource)
        return;
    std::vector<std::string> ids;
    const Scene* scene = s_entitySubtreeSource(*entity, ids);
    if (!scene)
        return;
    if (scene != m_prewarmScene) {
        m_prewarmLeases.clear();
        m_prewarmScene = scene;
    }
    const float expiry = Time::s_UnscaledTime + std::clamp(seconds, 0.1f, 15.0f);
    for (const std::string& id : ids) {
        auto [lease, added] = m_prewarmLeases.try_emplace(id, expiry);
        if (!added)
            lease->second = std::max(lease->second, expiry);
    }
}

void PrewarmEntityTextures(const Entity* entity, float seconds)
{
    Renderer* renderer = s_engineRendererSource ? s_engineRendererSource() : nullptr;
    if (renderer)
        renderer->prewarmEntityTextures(entity, seconds);
}

} // namespace Solvarin
