#pragma once

#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/GPU/GPUTypes.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class RenderCommandEncoder;
class RenderPipelineState;
class Texture;
} // namespace GPU

class Camera;
class Light;
class Renderer;
class Texture2D;
struct SceneAmbientDustSettings;

/// The renderer's environment stage: the environment lighting it owns, the environment maps, the sky,
/// the atmosphere lookup tables, the ambient dust and the colour-grading table. Reads the renderer's
/// device, library, frame-slot buffers and shared objects. Owned by the `Renderer` (`environment()`);
/// engine thread only.
class EnvironmentStage {
public:
    explicit EnvironmentStage(Renderer& renderer);
    ~EnvironmentStage();
    EnvironmentStage(const EnvironmentStage&) = delete;
    EnvironmentStage& operator=(const EnvironmentStage&) = delete;

    /// What `Scene::applySettings` fills each time a scene's settings are applied.
    EnvironmentLighting& lighting() { return m_lighting; }
    const EnvironmentLighting& lighting() const { return m_lighting; }

    // Start-up and shutdown (the renderer's `initialize` and `shutdown`).
    /// The default sky as environment texture, the IBL generator and the atmosphere kernels.
    void initialize();
    /// Drops the colour-grading table in use (shutdown); `resetColorGrading` selects the neutral one again.
    void releaseColorGrading() { m_colorGradingLut.reset(); }

    // Environment maps.
    /// Makes an environment current (Resources/CookedEnvironmentMap.cpp): the cooked `.senv` file when it
    /// reads (`path` itself when it ends in ".senv" and `cookedPath` is empty), else the source image
    /// processed into IBL cubes at resolution 512. Sky mode 1 unless `path` is empty or "Builtin Sky".
    /// False without a texture loader, or when neither a cooked file nor a source image could be read.
    bool loadEnvironmentMap(const std::string& path, const std::string& cookedPath);
    /// Cooks the panorama at `sourcePath` into a `.senv` file at `outputPath` (published by rename) at the
    /// specular resolution `SOLVARIN_IBL_SPECULAR_RESOLUTION` (64..1024, default 512). False, leaving any
    /// older file in place, when a step fails.
    bool saveCookedEnvironmentMap(const std::string& sourcePath, const std::string& outputPath);
    /// Back to the built-in sky with default environment parameters and no IBL cubes; the environment
    /// texture becomes the default sky texture, else the white one.
    void reset();

    // Sky and atmosphere.
    /// Builds the sky background pipeline in the current colour format and sample count, and once the
    /// sky depth state; missing functions or a failed build are logged and keep the previous pipeline.
    void buildEnvironmentPipeline();
    /// Builds the four atmosphere lookup-table kernels; each missing or failed one is logged and stays null.
    void buildAtmospherePipelines();
    /// Makes the four lookup tables that are missing or of the wrong size (Resources/AtmosphereLUTs.cpp);
    /// a new transmittance table invalidates all, a new multiple-scattering or sky-view table the sky view.
    /// Nothing without a device.
    void ensureAtmosphereResources();
    /// Encodes the lookup-table kernels the sky needs on `commandBuffer`, in sky mode 0 only: transmittance
    /// once per table lifetime, multiple scattering and sky view when the sun or the viewer height moved,
    /// aerial perspective on every call with `withAerialPerspective`. Silently nothing when a pipeline,
    /// table or the slot's light or camera buffer is missing.
    void updateAtmosphereLUTs(GPU::CommandBuffer* commandBuffer, bool withAerialPerspective);
    /// The aerial-perspective table for the fog apply: this view's table when the last `updateAtmosphereLUTs`
    /// computed it, else the clear-air table, so neither a stale table nor the procedural air under an
    /// environment-map sky reaches the picture. Null before start-up.
    const GPU::Ref<GPU::Texture>& aerialPerspectiveForFog() const;
    /// Fills the current slot's 32-byte sun buffer from the frame's main directional light (null: none)
    /// (Resources/SunAtmosphereState.cpp).
    void writeSunBuffer(const Light* mainLight);
    /// The main pass's environment step before its encoder opens (Passes/SkyAndDust.cpp): the environment
    /// block, its ambient-occlusion slot, then the atmosphere tables. True when a shadow debug view is on.
    bool prepareSceneEnvironment(
        GPU::CommandBuffer* commandBuffer, bool ambientOcclusionProduced, bool withAerialPerspective);
    /// Draws the sky behind everything as one full-screen triangle into the open render pass; nothing
    /// without an encoder, a camera, the sky pipeline or while the sky is hidden.
    void renderSkybox(GPU::RenderCommandEncoder* encoder, Camera* camera);
    /// The sky's variant bits for the blocks as they are bound now (SkyAndDust.cpp).
    uint8_t skyboxFrameVariant() const;
    /// The sky pipeline of `variant`, made on first use; the full pipeline for 0 or a variant that fails.
    const GPU::Ref<GPU::RenderPipelineState>& skyboxPipelineFor(uint8_t variant);
    /// Draws the dust field as points generated in the vertex stage; returns the particles drawn (0 when the
    /// settings, the pipeline or the frame's light lists leave nothing to draw). The binding cache of the
    /// caller is stale afterwards.
    uint32_t renderAmbientDust(GPU::RenderCommandEncoder* encoder, const SceneAmbientDustSettings& settings,
        uint32_t renderWidth, uint32_t renderHeight);
    /// Writes the current slot's 144-byte environment block from the settings, the IBL state and the main
    /// light's height (Resources/EnvironmentUniforms.cpp); nothing before `initialize`.
    void updateEnvironmentUniforms();

    // Colour grading.
    /// Makes a colour-grading table current (Resources/ColorGradingLut.cpp): a `.cube` text table or a
    /// strip image. Empty, or a table that cannot be used, selects the neutral table and forgets the path
    /// (so the same path is tried again); the same path as the current one reloads nothing.
    void setColorGradingLUT(const std::string& path);
    const std::string& getColorGradingLUT() const { return m_colorGradingLutPath; }
    /// The table in use: the neutral one until a table loads; null before `initialize`.
    const std::shared_ptr<Texture2D>& getColorGradingLutTexture() const { return m_colorGradingLut; }
    /// Selects the neutral table and forgets the path.
    void resetColorGrading();

private:
    Renderer& m_renderer;
    EnvironmentLighting m_lighting;
    std::shared_ptr<Texture2D> m_colorGradingLut;
    std::string m_colorGradingLutPath;
};

} // namespace Solvarin
