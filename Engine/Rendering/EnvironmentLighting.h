#pragma once

#include "Rendering/SceneEnvironmentSettings.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class Buffer;
class Device;
} // namespace GPU

class Texture2D;

/// The environment the renderer lights frames with: the applied scene environment settings, the sky
/// source last loaded, the environment texture and the atmosphere uniform buffer. Owned by the `Renderer`;
/// engine thread only.
class EnvironmentLighting {
public:
    /// Environment source after `reset`.
    static constexpr const char* kBuiltinSky = "Builtin Sky";

    /// Takes a scene's settings whole, with intensities, blur and ambient colour at least 0 (NaN gives 0),
    /// the time of day wrapped into [0, 24), the day length at least 1 s and the shadow debug mode clamped
    /// to 0..13. The sky source is loaded separately (`load`).
    void apply(const SceneEnvironmentSettings& settings, bool skyboxInUse, int32_t shadowDebugMode);
    /// The settings read each frame.
    SceneEnvironmentSettings& settings() { return m_settings; }
    const SceneEnvironmentSettings& settings() const { return m_settings; }
    /// A custom sky source is loaded or the scene asks for its sky mode 1.
    bool isSkyboxInUse() const { return m_skyboxInUse; }
    /// 0 (off) to 13.
    int32_t getShadowDebugMode() const { return m_shadowDebugMode; }
    /// Stores the mode clamped to 0..13; `reset` puts it back to 0.
    void setShadowDebugMode(int32_t mode) { m_shadowDebugMode = std::clamp(mode, 0, 13); }

    /// Source and cooked path of the environment last loaded.
    const std::string& getSource() const { return m_source; }
    const std::string& getCookedPath() const { return m_cookedPath; }
    /// Takes the cooked file, else the source image; false when neither can be read.
    bool load(const std::string& source, const std::string& cookedPath);
    /// Back to the built-in sky with default settings; the environment texture becomes `defaultSky` when
    /// there is one.
    void reset(const std::shared_ptr<Texture2D>& defaultSky);
    /// Times `load` and `reset` ran (diagnostics).
    uint64_t getLoadCount() const { return m_loads; }
    uint64_t getResetCount() const { return m_resets; }

    const std::shared_ptr<Texture2D>& getTexture() const { return m_texture; }
    void setTexture(std::shared_ptr<Texture2D> texture) { m_texture = std::move(texture); }

    /// Makes the 96-byte shared atmosphere uniform buffer; null when the device refuses.
    void createAtmosphereBuffer(GPU::Device& device);
    GPU::Buffer* getAtmosphereBuffer() const { return m_atmosphereBuffer.get(); }
    /// Lets go of the GPU objects; the settings and the source stay.
    void releaseGpuObjects();

private:
    SceneEnvironmentSettings m_settings;
    bool m_skyboxInUse = false;
    int32_t m_shadowDebugMode = 0;
    std::string m_source = kBuiltinSky;
    std::string m_cookedPath;
    uint64_t m_loads = 0;
    uint64_t m_resets = 0;
    std::shared_ptr<Texture2D> m_texture;
    std::shared_ptr<GPU::Buffer> m_atmosphereBuffer;
};

} // namespace Solvarin
