#pragma once

#include "Rendering/SceneQualitySettings.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

class Entity;
class Renderer;
class Scene;

/// The quality settings in effect and what follows from them (material sampler, texture tier, target sizes,
/// shadow atlas), the texture-quality preload and the texture prewarm leases. Owned by the `Renderer`
/// (`quality`); engine thread only.
class RendererQuality {
public:
    /// `renderer` owns this part and outlives it.
    explicit RendererQuality(Renderer& renderer);
    RendererQuality(const RendererQuality&) = delete;
    RendererQuality& operator=(const RendererQuality&) = delete;

    /// Turns a scene's quality record into the settings in effect, with the authoring caps, and redoes only
    /// what changed: material sampler, texture tier, pipeline cache, target sizes and history, shadow atlas.
    /// Without a device the values are only stored; the next apply with a device compares against them.
    void apply(const SceneQualitySettings& settings);
    /// The values in effect (clamped and capped).
    const SceneQualitySettings& settings() const { return m_settings; }
    /// Forces texture tier `tier` (clamped to 0..3) on the loader and on every apply until
    /// `endTextureQualityPreload`.
    void beginTextureQualityPreload(int tier);
    /// Ends the preload; the tier in effect stays until the next `apply`.
    void endTextureQualityPreload();
    /// The preloaded tier, -1 when no preload runs.
    int32_t getTextureQualityPreloadTier() const { return m_textureQualityPreloadTier; }
    /// Atlas size of the last apply (or of the frame's last re-size for the scene's lights); 0 before the
    /// first.
    uint32_t getShadowAtlasSize() const { return m_shadowAtlasSize; }
    /// Stored by the frame once it re-sized the shadow atlas for the scene's lights.
    void setShadowAtlasSize(uint32_t size) { m_shadowAtlasSize = size; }

    /// Asks that the textures of `entity` and all its descendants (inactive ones too) stay warm for `seconds`
    /// (clamped to 0.1..15) of unscaled time. An entity of another scene first drops every lease; nothing for
    /// a null entity, one without a scene, or before the object model installed its subtree source.
    void prewarmEntityTextures(const Entity* entity, float seconds);
    /// Lease expiry, in unscaled seconds, by entity UUID text; read by the frame's texture residency.
    const std::unordered_map<std::string, float>& getPrewarmLeases() const { return m_prewarmLeases; }
    /// The same for the residency pass, which drops the expired ones.
    std::unordered_map<std::string, float>& prewarmLeases() { return m_prewarmLeases; }
    /// The scene the leases belong to (compared, never dereferenced).
    const Scene* getPrewarmScene() const { return m_prewarmScene; }
    /// Drops every lease; the scene they belonged to stays (shutdown).
    void clearPrewarmLeases() { m_prewarmLeases.clear(); }
    /// Drops every lease and forgets their scene when they belong to a scene other than `scene`.
    void releasePrewarmOfOtherScene(const Scene* scene);

    /// What the prewarm asks of the object model: the entity's scene (null for none) and, depth first from
    /// its own transform, the UUID text of every entity in its transform subtree, appended to `entityIds`.
    using EntitySubtreeSource = const Scene* (*)(const Entity& entity, std::vector<std::string>& entityIds);
    /// Set once by the object model's floor as it loads.
    static void installEntitySubtreeSource(EntitySubtreeSource source);
    /// The renderer of the engine instance (null when it has none); set once by the runtime as it loads.
    using EngineRendererSource = Renderer* (*)();
    static void installEngineRendererSource(EngineRendererSource source);
    /// The engine instance's renderer through that source; null before it is installed or without one.
    static Renderer* engineRenderer();

private:
    Renderer& m_renderer;
    SceneQualitySettings m_settings;
    int32_t m_textureQualityPreloadTier = -1;
    uint32_t m_shadowAtlasSize = 0;
    std::unordered_map<std::string, float> m_prewarmLeases;
    const Scene* m_prewarmScene = nullptr;
};

/// `prewarmEntityTextures` on the engine's renderer; nothing when the engine has none.
void PrewarmEntityTextures(const Entity* entity, float seconds);
/// The engine's renderer's `getFrameSerial` into `serial`; false when the engine has none.
bool EngineRenderFrameSerial(uint64_t& serial);

} // namespace Solvarin
