#pragma once

#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Lightmaps/StaticLightingTextures.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class Texture;
}

class Renderer;
class Texture2D;
struct SceneStaticLightingSettings;

/// The renderer's baked lighting: the probe volume with its reflection captures and baked fog, and the
/// cached baked lightmaps and shadowmasks. Reads the renderer's device, texture loader, quality setting and
/// IBL generator. Owned by the `Renderer` (`staticLighting()`); engine thread only.
class StaticLightingStage {
public:
    explicit StaticLightingStage(Renderer& renderer);
    ~StaticLightingStage();
    StaticLightingStage(const StaticLightingStage&) = delete;
    StaticLightingStage& operator=(const StaticLightingStage&) = delete;

    // Baked probe volume (Resources/ProbeVolumeUpdate.cpp).
    /// Brings the probe grid, reflection captures and baked fog up to date with the scene's settings: a cache
    /// hit when nothing changed, else a reload; every outcome is state plus log lines.
    void updateProbeVolume(const SceneStaticLightingSettings& settings);
    /// One object's probe record from the CPU copy of the grid (see `ResolveObjectProbe`).
    ObjectProbeDataGPU resolveObjectProbe(const Math::Vector3& position, bool diffuse, bool reflections) const
    {
        return ResolveObjectProbe(m_probeVolume.probeVolumeRecords, m_probeVolume.probeVolumeUniforms,
            position, diffuse, reflections);
    }
    /// The loaded probe volume's resources.
    const ProbeVolumeResources& probeVolume() const { return m_probeVolume; }
    /// Releases the probe volume whole (the renderer's `shutdown`).
    void releaseProbeVolume() { m_probeVolume.clear(); }

    // Static-lighting caches.
    /// Drops cached baked lightmaps (only once a texture loader exists) and the loaded probe volume's GPU
    /// objects and paths; the next `updateProbeVolume` loads it again.
    void invalidate();
    /// Rises each time cached static lighting was dropped.
    uint64_t generation() const { return m_generation; }
    /// The shared baked lightmap or shadowmask texture of `path` in one encoding; its data arrives through
    /// the loader's residency worker at `quality` (-3: the texture-quality setting). Null without a texture
    /// loader or for an empty path.
    std::shared_ptr<Texture2D> resolveTexture(const std::string& path, bool srgb, int quality);
    /// The baked lightmap or shadowmask of a static-lighting path for a draw (null when empty or not
    /// loadable); a texture without GPU data is loaded at once, so a baked scene never shows a frame without
    /// its light.
    GPU::Ref<GPU::Texture> resolveTexture(const std::string& path);
    /// The cached static-lighting textures (read by residency and the GPU memory report).
    const StaticLightingTextures& textures() const { return m_textures; }

private:
    Renderer& m_renderer;
    ProbeVolumeResources m_probeVolume;
    uint64_t m_generation = 0;
    StaticLightingTextures m_textures;
};

} // namespace Solvarin
