#pragma once

#include "Rendering/Environment/SceneEnvironmentSettings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandQueue;
class ComputePipelineState;
class DepthStencilState;
class RenderPipelineState;
class Device;
class Library;
class Texture;
} // namespace GPU

class IBLGenerator;
class Texture2D;
struct IBLMaps;

/// The sky background pipeline with its depth state and the four atmosphere lookup-table kernels; null
/// until built, and when their functions are missing or fail.
struct EnvironmentPipelines {
    std::shared_ptr<GPU::RenderPipelineState> skyboxPipeline;
    /// The sky's variants (see `SkyboxVariant`), made on first use from `skyboxPipeline`'s descriptor and
    /// dropped with it.
    std::array<std::shared_ptr<GPU::RenderPipelineState>, 32> skyboxVariants {};
    std::array<bool, 32> skyboxVariantFailed {};
    /// Less-or-equal without depth writes; made once and kept across pipeline rebuilds.
    std::shared_ptr<GPU::DepthStencilState> skyboxDepthState;
    std::shared_ptr<GPU::ComputePipelineState> atmosphereTransmittancePipeline;
    std::shared_ptr<GPU::ComputePipelineState> atmosphereMultiScatteringPipeline;
    std::shared_ptr<GPU::ComputePipelineState> atmosphereSkyViewPipeline;
    std::shared_ptr<GPU::ComputePipelineState> atmosphereAerialPerspectivePipeline;
};

/// The four lookup tables of the procedural sky and what they were last computed from. Engine thread only.
struct AtmosphereLUTs {
    /// RGBA16Float, one level, shader read and write; made by `EnvironmentStage::ensureAtmosphereResources`.
    std::shared_ptr<GPU::Texture> transmittance;
    std::shared_ptr<GPU::Texture> multiScattering;
    std::shared_ptr<GPU::Texture> skyView;
    std::shared_ptr<GPU::Texture> aerialPerspective;
    /// The transmittance table holds this table lifetime's result.
    bool transmittanceValid = false;
    /// The multiple-scattering and sky-view tables hold the result for the last sun and viewer below.
    bool skyViewValid = false;
    /// Sun direction and intensity; sun colour and angular radius; viewer height in km.
    std::array<float, 4> lastSunA {};
    std::array<float, 4> lastSunB {};
    float lastViewerHeightKm = 0.0f;
    /// Bits of `AtmospherePass` encoded by the last `EnvironmentStage::updateAtmosphereLUTs` (diagnostics).
    uint32_t lastEncodedPasses = 0;
};

/// `hours` wrapped into [0, 24); a time that is not finite is 0.
float WrapTimeOfDayHours(float hours);

/// The environment the renderer lights frames with: the applied scene environment settings, the sky
/// source last loaded, the environment texture and the atmosphere uniform buffer. Owned by the renderer's
/// `EnvironmentStage`; engine thread only.
class EnvironmentLighting {
public:
    /// Environment source after `reset`.
    static constexpr const char* kBuiltinSky = "Builtin Sky";

    EnvironmentLighting();
    ~EnvironmentLighting();
    EnvironmentLighting(const EnvironmentLighting&) = delete;
    EnvironmentLighting& operator=(const EnvironmentLighting&) = delete;

    /// Takes a scene's settings whole, with intensities, blur and ambient colour at least 0 (NaN gives 0),
    /// the time of day wrapped into [0, 24) (a time that is not finite gives 0), the day length at least
    /// 1 s and the shadow debug mode clamped to 0..13. `skyMode` becomes 1 exactly when `skyboxInUse`. The
    /// sky source is loaded separately (`EnvironmentStage::loadEnvironmentMap`).
    void apply(const SceneEnvironmentSettings& settings, bool skyboxInUse, int32_t shadowDebugMode);
    /// The settings read each frame.
    SceneEnvironmentSettings& settings() { return m_settings; }
    const SceneEnvironmentSettings& settings() const { return m_settings; }
    /// A custom sky source is loaded or the scene asks for its sky mode 1 (`skyMode` is 1).
    bool isSkyboxInUse() const { return m_settings.skyMode == 1; }
    /// 0 (off) to 13.
    int32_t getShadowDebugMode() const { return m_shadowDebugMode; }
    /// Stores the mode clamped to 0..13 (20 stores 13, -3 stores 0); it reaches the shaders in the
    /// environment uniforms, and `reset` puts it back to 0.
    void setShadowDebugMode(int32_t mode) { m_shadowDebugMode = std::clamp(mode, 0, 13); }

    // Setters of single fields, with the rules of `apply`: intensities, blur and ambient colour store at
    // least 0 (NaN the bound), the time of day wraps into [0, 24) (a time that is not finite: 0), the day
    // length is at least 1 s (NaN: 1), sky mode 1 only for 1.
    void setExposure(float value);
    void setIblIntensity(float value);
    void setSkyIntensity(float value);
    void setAmbientIntensity(float value);
    void setIndirectDiffuseIntensity(float value);
    void setSkyBounceIntensity(float value);
    void setGroundBounceIntensity(float value);
    void setSunBounceIntensity(float value);
    void setAmbientColor(const Math::Vector3& value);
    void setTint(const Math::Vector3& value);
    void setSaturation(float value);
    void setContrast(float value);
    void setBlur(float value);
    void setRotation(const Math::Vector3& degrees);
    void setSkyboxVisible(bool visible);
    void setSkyMode(int32_t mode);
    void setAutoSunColor(bool on);
    void setDayNightCycle(bool on);
    void setDayNightAnimate(bool on);
    void setTimeOfDay(float hours);
    void setDayLength(float seconds);
    void setSunAzimuth(float degrees);

    /// Source and cooked path of the environment last loaded.
    const std::string& getSource() const { return m_source; }
    const std::string& getCookedPath() const { return m_cookedPath; }
    /// Records a load request: the name and cooked path, sky mode 1 unless the name is empty or the
    /// built-in sky, and no IBL cubes until `adoptIBL`. The environment stage does the loading.
    void beginLoad(const std::string& source, const std::string& cookedPath);
    /// Back to the built-in sky with default settings and no IBL cubes; the environment texture becomes
    /// `defaultSky`, else `white`.
    void reset(const std::shared_ptr<Texture2D>& defaultSky, const std::shared_ptr<Texture2D>& white);
    /// Times `beginLoad` and `reset` ran (diagnostics).
    uint64_t getLoadCount() const { return m_loads; }
    uint64_t getResetCount() const { return m_resets; }

    const std::shared_ptr<Texture2D>& getTexture() const { return m_texture; }
    void setTexture(std::shared_ptr<Texture2D> texture) { m_texture = std::move(texture); }

    // Image-based lighting.
    /// Creates and initialises the generator (its BRDF table becomes the renderer's); on failure logs the
    /// fallback warning and keeps no generator.
    void initializeIBL(GPU::Device* device, GPU::CommandQueue* queue, const std::shared_ptr<GPU::Library>& library);
    /// Null when the generator failed or before `initializeIBL`.
    IBLGenerator* getIBLGenerator() const { return m_iblGenerator.get(); }
    /// Takes the three cubes (null ones included); IBL is ready only when all three exist.
    void adoptIBL(IBLMaps maps);
    /// Releases the three cubes and clears the ready flag.
    void releaseIBL();
    /// Shuts down and drops the generator, its BRDF table (which it owns) and the three cubes (shutdown).
    void shutdownIBL();
    bool hasIBL() const { return m_hasIBL; }
    const std::shared_ptr<GPU::Texture>& getIBLCubemap() const { return m_iblCubemap; }
    const std::shared_ptr<GPU::Texture>& getIBLPrefiltered() const { return m_iblPrefiltered; }
    const std::shared_ptr<GPU::Texture>& getIBLIrradiance() const { return m_iblIrradiance; }
    /// The generator's table (borrowed), null when the generator failed.
    const std::shared_ptr<GPU::Texture>& getIBLBRDFLUT() const { return m_iblBRDFLUT; }

    /// Filled by `EnvironmentStage::buildEnvironmentPipeline` and `buildAtmospherePipelines`.
    EnvironmentPipelines& pipelines() { return m_pipelines; }
    const EnvironmentPipelines& pipelines() const { return m_pipelines; }

    /// Makes the 96-byte shared atmosphere uniform buffer; null when the device refuses.
    void createAtmosphereBuffer(GPU::Device& device);
    GPU::Buffer* getAtmosphereBuffer() const { return m_atmosphereBuffer.get(); }
    const std::shared_ptr<GPU::Buffer>& getAtmosphereBufferRef() const { return m_atmosphereBuffer; }
    /// The procedural sky's tables; kept while another sky mode is in use.
    AtmosphereLUTs& atmosphereLUTs() { return m_atmosphereLUTs; }
    const AtmosphereLUTs& atmosphereLUTs() const { return m_atmosphereLUTs; }
    /// Drops the sky pipelines and their variants, the four atmosphere kernels and the lookup tables; the sky
    /// depth state stays (shutdown releases it with the other depth-stencil states).
    void releaseSkyPipelines();
    void releaseAtmosphereBuffer() { m_atmosphereBuffer.reset(); }

private:
    SceneEnvironmentSettings m_settings;
    int32_t m_shadowDebugMode = 0;
    std::string m_source = kBuiltinSky;
    std::string m_cookedPath;
    uint64_t m_loads = 0;
    uint64_t m_resets = 0;
    std::shared_ptr<Texture2D> m_texture;
    std::shared_ptr<GPU::Buffer> m_atmosphereBuffer;
    std::unique_ptr<IBLGenerator> m_iblGenerator;
    std::shared_ptr<GPU::Texture> m_iblCubemap;
    std::shared_ptr<GPU::Texture> m_iblPrefiltered;
    std::shared_ptr<GPU::Texture> m_iblIrradiance;
    std::shared_ptr<GPU::Texture> m_iblBRDFLUT;
    bool m_hasIBL = false;
    EnvironmentPipelines m_pipelines;
    AtmosphereLUTs m_atmosphereLUTs;
};

} // namespace Solvarin
