#pragma once

#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/GPU/GPUTypes.h"
#include "Rendering/Lightmaps/StaticLightingTextures.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Solvarin {

namespace GPU {
class Texture;
}

class Renderer;
class Scene;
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

    // The scene's bake as a whole (Resources/BakedLightingCheck.cpp).
    /// Brings the scene's baked lighting up to date for a frame and says whether the frame may use it. Once
    /// per scene, bake settings and invalidation it loads every lightmap and shadowmask its static renderers
    /// use (when static lighting is on), the probe grid and the reflection captures; when one of them cannot
    /// be read, that file and its fault get one line (`reportUnreadable`), the probe volume stays empty and
    /// the answer is false until then: the frame lights the scene as if it had no bake.
    bool prepareScene(const Scene& scene);
    /// The one line of a baked file that cannot be used: "[StaticLighting] Cannot read baked lighting <file>:
    /// <reason>; the scene is lit in real time".
    static void reportUnreadable(const std::string& file, const std::string& reason);

    // Baked probe volume (Resources/ProbeVolumeUpdate.cpp).
    /// Brings the probe grid, reflection captures and baked fog up to date with the scene's settings: a cache
    /// hit when nothing changed, else a reload; every outcome is state plus log lines. A probe file or
    /// reflection capture that cannot be read prints `reportUnreadable`'s line once and is not read again
    /// for the same settings.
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
    /// its light. A file that fails to load gets `reportUnreadable`'s line, is not asked for again until
    /// `invalidate`, and the next `prepareScene` checks the scene's bake again.
    GPU::Ref<GPU::Texture> resolveTexture(const std::string& path);
    /// The cached static-lighting textures (read by residency and the GPU memory report).
    const StaticLightingTextures& textures() const { return m_textures; }

private:
    /// What a check of a scene's bake depends on.
    struct BakeCheckKey {
        const Scene* scene = nullptr;
        std::string sceneName;
        uint64_t generation = 0;
        bool enabled = false;
        std::string lastBakeHash;
        bool probeVolume = false;
        std::string probeData;
        bool reflections = false;
        std::string reflectionData;
        bool probesSwitchedOff = false;
        bool reflectionsSwitchedOff = false;
        bool operator==(const BakeCheckKey&) const = default;
    };
    struct BakeCheck {
        BakeCheckKey key;
        bool usable = true;
        /// The settings of the scene without its bake, for the probe volume while `usable` is false.
        std::shared_ptr<const SceneStaticLightingSettings> unbaked;
    };
    /// Loads the lightmaps and shadowmasks the scene's static renderers draw with; false after the line of
    /// the first that cannot be read (none for a path already reported).
    bool lightmapsReadable(const Scene& scene);
    /// Loads one lightmap or shadowmask at once; false after its line, or for a path reported before.
    bool loadNow(const std::string& path);

    Renderer& m_renderer;
    ProbeVolumeResources m_probeVolume;
    uint64_t m_generation = 0;
    StaticLightingTextures m_textures;
    std::optional<BakeCheck> m_check;
};

} // namespace Solvarin
