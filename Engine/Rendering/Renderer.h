#pragma once

#include "Core/UUID.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/ImpactScreenFeedback.h"
#include "Rendering/Lightmaps/StaticLightingTextures.h"
#include "Rendering/RenderOptions.h"
#include "Rendering/RenderStats.h"
#include "Rendering/RendererFrameState.h"
#include "Rendering/RendererStageState.h"
#include "Rendering/SceneQualitySettings.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Targets/RenderTargetPools.h"
#include "Rendering/Textures/TextureResidency.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class Drawable;
class CommandQueue;
class CounterSampleBuffer;
class DepthStencilState;
class Device;
class Library;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class Texture;
} // namespace GPU

class Camera;
class ClusteredLightingPass;
class GpuMemorySnapshot;
struct GpuMemoryDiagnostics;
struct GpuMemoryReportState;
struct RendererDebugSwitches;
struct SceneAmbientDustSettings;
struct SceneStaticLightingSettings;
class DebugRenderer;
class Entity;
class Light;
class LightingSystem;
class Material;
class Mesh;
class MeshRenderer;
class RenderSurfaceLayer;
class Scene;
class ShadowRenderPass;
class SpatialCaptureResources;
struct SpatialRenderFrame;
struct SVRuntimeCameraTiming;
struct SVSpatialCameraView;
struct SVSpatialMetalColorView;
class IBLGenerator;
class TemporalUpscaler;
struct TemporalUpscalerCacheState;
class Texture2D;
class TextureLoader;
class VolumeRenderPass;
struct FrameContext;
struct FrameDriverState;
struct FrameUploadState;
struct FrameGatheringState;
struct InstanceCullingState;
struct PortalVisibilityResult;
class PortalVisibilityCache;
struct TextureResidencyDiagnostics;
struct FrameInstancing;
struct MainPassState;
struct MainPassDrawFrame;
class SceneRefractionExtensions;
struct WaterWakeSimulation;
struct WaterStageState;
class MaterialPipelines;
class RendererPipelines;

namespace Math {
struct Matrix4x4;
struct Vector3;
}

/// The engine's renderer: the GPU device, its command queue and shader library, the owned passes, the
/// per-frame buffers and the frame entry points. The render targets, the shared default GPU objects and
/// the environment lighting are parts it owns (`renderTargets`, `defaults`, `environmentLighting`); the
/// accessors below forward to them. The engine owns the one instance. Engine thread only; the renderer has
/// no lock around its members.
class Renderer {
public:
    /// Frames in flight; every per-frame buffer array has this many entries.
    static constexpr uint32_t kFrameSlots = 3;
    using RenderOptions = Solvarin::RenderOptions;
    using RenderTargetPool = Solvarin::RenderTargetPool;
    using RenderTargetState = Solvarin::RenderTargetState;
    using SpatialCapture = Solvarin::SpatialCapture;
    using SpatialRenderFrame = Solvarin::SpatialRenderFrame;
    /// The environment the renderer draws with is the scene's own record, applied whole.
    using EnvironmentSettings = SceneEnvironmentSettings;
    using TextureRef = std::shared_ptr<GPU::Texture>;

    /// (command buffer, target texture, width, height); called from inside
    /// `renderScene` on the calling thread. Either pointer may be null.
    using OverlayCallback = std::function<void(GPU::CommandBuffer*, GPU::Texture*, uint32_t, uint32_t)>;

    /// Environment source after `resetEnvironment`.
    static constexpr const char* kBuiltinSky = EnvironmentLighting::kBuiltinSky;

    /// Creates the lighting system and the shadow and clustered passes; no GPU object.
    Renderer();
    /// Runs `shutdown`, then destroys the owned objects.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Lifecycle.
    /// Same as `initialize(nullptr)`.
    bool initialize();
    /// Creates the GPU state on the system device with the shader library at `shaderLibraryPath` (UTF-8; null
    /// or empty: the default library beside the runtime). True at once when already initialised. False,
    /// with the reason on standard error, without a device, a command queue, a shader library or a working
    /// debug renderer; what was made stays until `shutdown`.
    bool initialize(const char* shaderLibraryPath);
    /// Sets up GPU pass timing or leaves it off with one line naming the reason.
    void initializeGpuPassTiming();
    /// Replaces `materialSampler` (anisotropy clamped to 1..16); nothing without a device.
    void rebuildSamplerState(int maxAnisotropy)
    {
        m_defaults.rebuildMaterialSampler(m_device.get(), maxAnisotropy);
    }
    /// Releases and recreates the five depth-stencil states.
    void buildDepthStencilStates() { m_defaults.buildDepthStencilStates(m_device.get()); }
    /// Releases everything in order; safe more than once and after a failed or no `initialize`.
    void shutdown();
    bool isInitialized() const { return m_initialized; }
    /// Null before `initialize` and after `shutdown`.
    GPU::Device* getDevice() const { return m_device.get(); }
    const std::shared_ptr<GPU::Device>& getDeviceRef() const { return m_device; }
    GPU::CommandQueue* getCommandQueue() const { return m_commandQueue.get(); }
    GPU::Library* getShaderLibrary() const { return m_shaderLibrary.get(); }
    const std::shared_ptr<GPU::Library>& getShaderLibraryRef() const { return m_shaderLibrary; }
    /// Replaces the shader library later builds read (shader reload, tests); built states stay until
    /// their builder runs again.
    void setShaderLibrary(std::shared_ptr<GPU::Library> library) { m_shaderLibrary = std::move(library); }

    // Parts.
    /// The four views' targets. Size them through `ensureRenderTargets` here, which also keeps the
    /// target-format pipelines in step.
    RenderTargetPools& renderTargets() { return m_targets; }
    const RenderTargetPools& renderTargets() const { return m_targets; }
    /// Made by `initialize`, released by `shutdown`.
    const DefaultGPUObjects& defaults() const { return m_defaults; }
    /// What `Scene::applySettings` fills each time a scene's settings are applied.
    EnvironmentLighting& environmentLighting() { return m_environment; }
    const EnvironmentLighting& environmentLighting() const { return m_environment; }
    /// The last frame's statistics; the frame code fills the parts it owns.
    RenderStats& renderStats() { return m_renderStats; }
    const RenderStats& getRenderStats() const { return m_renderStats; }

    // Meshes.
    /// Copies the mesh's arrays into shared GPU buffers once; a mesh whose vertex or index buffer cannot be
    /// made stays not uploaded, so a later call tries again.
    void uploadMesh(Mesh* mesh);
    /// Releases an uploaded mesh's buffers and clears its flag; nothing otherwise.
    void destroyMesh(Mesh* mesh);

    // Impostors (Resources/ImpostorAtlas.cpp).
    /// Renders `mesh` with `material` (may be null: white) from `rows` x `columns` directions into one RGBA8
    /// atlas of `cellSize`-texel cells, publishes it as a PNG under the asset root's "Assets/Generated/
    /// Impostors" and returns the texture the texture loader makes of it; `outPath` (may be null) receives
    /// the file's path. Null, writing nothing, for a zero count or size, no mesh, a missing pipeline or
    /// target, a failed GPU bake or a file that cannot be published (any older file stays). Blocks until
    /// the GPU is done. Engine thread.
    std::shared_ptr<Texture2D> bakeImpostorAtlas(Mesh* mesh, const Material* material, uint32_t rows,
        uint32_t columns, uint32_t cellSize, std::string* outPath);
    /// The atlas file name for these names: letters, digits, "-" and "_" kept, anything else "_"; an empty
    /// mesh name is "Mesh", a missing material "Material".
    static std::string impostorAtlasFileName(const std::string& meshName, const Material* material);

    // Frame entry points (the frame itself is defined in Rendering/Frame).
    /// With an attached layer: clears the frame statistics and renders `activeScene` (the caller's active
    /// scene, may be null) with no camera and the default options, then stores the wall time of the whole
    /// call as the statistics' CPU frame time; otherwise nothing.
    void render(Scene* activeScene);
    /// `renderScene(scene, null camera, default options, null capture)`.
    void renderScene(Scene* scene);
    /// Encodes one view of `scene` into one command buffer, presents it on the attached layer and commits
    /// it. A null camera means the main camera. `spatialCapture` (may be null) renders into the capture
    /// target instead, with no layer needed.
    void renderScene(Scene* scene, Camera* camera, RenderOptions options, SpatialCapture* spatialCapture);
    /// Calls of `renderScene` since construction.
    uint64_t getFrameCount() const;
    /// Options of the last `renderScene`.
    const RenderOptions& getLastRenderOptions() const;
    Scene* getLastRenderedScene() const;
    Camera* getLastRenderCamera() const;
    /// Milliseconds the last `render` took on the CPU.
    double getLastCpuFrameTimeMs() const { return m_lastCpuFrameMs; }

    // Spatial camera capture (Rendering/Frame/SpatialCapture.cpp).
    /// Renders one frame of `scene` from `camera` at `width` x `height` into the Sensor pool, exports the
    /// channels of `flags` into the shared export buffer, waits for the GPU and fills `view`, `timing` and
    /// `colorView` (each may be null). `frame` (may be null) allows label channels. The pool, viewport,
    /// camera aspect, frame statistics and HDR flag are as before on return. False, without a message, for
    /// a refused request, missing resources, a frame that gave up or did not export, or a failed command
    /// buffer. Blocks until the GPU is done; the pointers in `view` stay valid until the next capture.
    bool captureSpatialCamera(Scene* scene, Camera* camera, uint32_t width, uint32_t height, uint32_t flags,
        SVSpatialCameraView* view, SVRuntimeCameraTiming* timing, const SpatialRenderFrame* frame,
        SVSpatialMetalColorView* colorView);
    /// Makes the capture objects for this size and layout (see `SpatialCaptureResources::prepare`).
    bool prepareSpatialCapture(uint32_t width, uint32_t height, bool labelled);
    /// Called by the frame of a capture once its image reached the capture colour texture: encodes the
    /// export against the current pool's depth target. False when nothing was encoded.
    bool encodeSpatialCapture(
        GPU::CommandBuffer* commandBuffer, const Math::Matrix4x4& inverseProjection, uint32_t flags);
    /// The target a capture frame renders into instead of a drawable; null before the first capture.
    const TextureRef& getSpatialCaptureColorTexture() const;
    /// The label target of labelled captures; null when the last prepared capture was not labelled.
    const TextureRef& getSpatialCaptureLabelTexture() const;
    /// The shared buffer the channels are exported into; null before the first capture.
    GPU::Buffer* getSpatialCaptureExportBuffer() const;

    // Presentation layer.
    /// Attaches the layer (not owned), gives it the device and BGRA8Unorm and sizes the view from its
    /// drawable (1920 x 1080 without targets when the drawable has no size).
    void setMetalLayer(RenderSurfaceLayer* layer);
    /// The same; the drawable size is applied only when `resizeFromLayer` is true.
    void setMetalLayer(RenderSurfaceLayer* layer, bool resizeFromLayer);
    /// Forgets the layer if it is the attached one.
    void clearMetalLayerIfMatches(const RenderSurfaceLayer* layer);
    RenderSurfaceLayer* getMetalLayer() const { return m_metalLayer; }
    /// Frame-time budget 1/fps; 0 (no pacing) for fps <= 0.
    void setGamePresentationFrameRate(float framesPerSecond);
    double getGamePresentationFrameInterval() const { return m_gamePresentationFrameInterval; }

    // Render-target pools (see `RenderTargetPools`).
    RenderTargetState& getRenderTargetState(RenderTargetPool view) { return m_targets.record(view); }
    const RenderTargetState& getRenderTargetState(RenderTargetPool view) const
    {
        return m_targets.record(view);
    }
    void setRenderTargetPool(RenderTargetPool view) { m_targets.setCurrent(view); }
    RenderTargetPool getRenderTargetPool() const { return m_targets.current(); }
    void discardRenderTargetPool(RenderTargetPool view) { m_targets.discard(view); }
    RenderTargetState& liveTargets() { return m_targets.live(); }

    // View sizing.
    /// `setViewportSize(w, h, true)` when both sides are positive.
    void resize(float width, float height);
    /// Stores the view size; with `force` also sizes the current pool's targets.
    void setViewportSize(float width, float height, bool force);
    float getViewportWidth() const { return m_viewportWidth; }
    float getViewportHeight() const { return m_viewportHeight; }
    /// Render scale clamped to 0.25..2, fitted to the game output resolution in the `Game` pool.
    float effectiveRenderScale(float scale, bool includeDynamicScale) const;
    /// Creates the live set's targets for this size, sample count and colour format (nothing when they
    /// match), then `ensureTargetPipelines`; nothing at all for a zero size or without a device.
    void ensureRenderTargets(
        uint32_t width, uint32_t height, uint32_t requestedSampleCount, int32_t colorFormat);
    /// Game view output size (0 = none); re-sizes the `Game` pool's targets when it is current.
    void setGameOutputResolution(uint32_t width, uint32_t height);
    uint32_t getGameOutputWidth() const { return m_gameOutputWidth; }
    uint32_t getGameOutputHeight() const { return m_gameOutputHeight; }
    uint32_t resolveSampleCount(uint32_t requested) const { return m_targets.resolveSampleCount(requested); }
    void ensurePostEffectTargets(bool depthOfField, bool motionBlur)
    {
        m_targets.ensurePostEffectTargets(depthOfField, motionBlur);
    }
    void ensureFogVolume(uint32_t width, uint32_t height, int fogQuality)
    {
        m_targets.ensureFogVolume(width, height, fogQuality);
    }
    void setDynamicResolutionScale(float scale) { m_dynamicResolution.scale = scale; }
    float getDynamicResolutionScale() const { return m_dynamicResolution.scale; }
    uint32_t getRenderWidth() const { return m_targets.renderWidth(); }
    uint32_t getRenderHeight() const { return m_targets.renderHeight(); }
    uint32_t getSampleCount() const { return m_targets.sampleCount(); }
    std::vector<TextureRef>& retiredTextures() { return m_targets.retiredTextures(); }

    bool isAuthoringMode() const { return m_authoringMode; }
    /// Turning it on lowers the texture quality to 1; turning it off restores nothing by itself.
    void setAuthoringMode(bool on);
    /// Null before `initialize`.
    DebugRenderer* getDebugRenderer() const { return m_debugRenderer.get(); }
    LightingSystem* getLightingSystem() const { return m_lightingSystem.get(); }
    ShadowRenderPass* getShadowRenderPass() const { return m_shadowRenderPass.get(); }
    ClusteredLightingPass* getClusteredLightingPass() const { return m_clusteredLightingPass.get(); }
    ClusteredLightingPass* getBakedVolumetricClusterPass() const
    {
        return m_bakedVolumetricClusterPass.get();
    }
    VolumeRenderPass* getVolumeRenderPass() const { return m_volumeRenderPass.get(); }
    /// The frame's light records, cluster parameters and cluster outputs (per frame slot).
    FrameLightBuffers& getFrameLightBuffers() { return m_frameLightBuffers; }
    const FrameLightBuffers& getFrameLightBuffers() const { return m_frameLightBuffers; }
    TextureLoader* getTextureLoader() const { return m_textureLoader.get(); }
    /// Called by frames with a runtime overlay once their image is complete.
    void setRuntimeUIOverlayCallback(OverlayCallback callback);
    bool hasRuntimeUIOverlayCallback() const;

    // Shared GPU objects made by `initialize` (see `DefaultGPUObjects`).
    GPU::SamplerState* getMaterialSampler() const { return m_defaults.materialSampler(); }
    GPU::Buffer* getModelUniformBuffer() const { return m_modelUniformBuffer.get(); }
    GPU::Buffer* getMaterialUniformBuffer() const { return m_materialUniformBuffer.get(); }
    /// The current frame slot's buffers.
    GPU::Buffer* getCameraUniformBuffer() const { return m_cameraUniformBuffer.get(); }
    GPU::Buffer* getLightUniformBuffer() const { return m_lightUniformBuffer.get(); }
    GPU::Buffer* getEnvironmentUniformBuffer() const { return m_environmentUniformBuffer.get(); }
    GPU::Buffer* getCameraUniformBuffer(uint32_t slot) const;
    const std::shared_ptr<Texture2D>& getWhiteTexture() const { return m_defaults.whiteTexture(); }
    const std::shared_ptr<Texture2D>& getDefaultSkyTexture() const { return m_defaults.defaultSkyTexture(); }
    const std::shared_ptr<Texture2D>& getEnvironmentTexture() const { return m_environment.getTexture(); }
    const std::shared_ptr<Texture2D>& getNeutralLut() const { return m_defaults.neutralLut(); }
    const std::shared_ptr<Texture2D>& getColorGradingLutTexture() const { return m_colorGradingLut; }
    const std::shared_ptr<Mesh>& getBillboardQuadMesh() const { return m_defaults.billboardQuadMesh(); }

    // GPU pass timing.
    bool isGpuPassTimingEnabled() const { return m_gpuPassTimingEnabled; }
    /// GPU ticks per second (0 while timing is off).
    double getGpuTimestampFrequency() const { return m_gpuTimestampFrequency; }
    GPU::CounterSampleBuffer* getGpuTimingSampleBuffer(uint32_t slot) const;

    // Environment (see `EnvironmentLighting`).
    SceneEnvironmentSettings& environment() { return m_environment.settings(); }
    const SceneEnvironmentSettings& environment() const { return m_environment.settings(); }
    const std::string& getEnvironmentSource() const { return m_environment.getSource(); }
    const std::string& getEnvironmentCookedPath() const { return m_environment.getCookedPath(); }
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
    void resetEnvironment()
    {
        m_environment.reset(m_defaults.defaultSkyTexture(), m_defaults.whiteTexture());
    }
    /// Builds the sky background pipeline in the current colour format and sample count, and once the
    /// sky depth state; missing functions or a failed build are logged and keep the previous pipeline.
    void buildEnvironmentPipeline();
    /// Builds the four atmosphere lookup-table kernels; each missing or failed one is logged and stays null.
    void buildAtmospherePipelines();
    /// The procedural sky's lookup tables and their cache state.
    const AtmosphereLUTs& atmosphereLUTs() const { return m_environment.atmosphereLUTs(); }
    /// Makes the four lookup tables that are missing or of the wrong size (Resources/AtmosphereLUTs.cpp);
    /// a new transmittance table invalidates all, a new multiple-scattering or sky-view table the sky view.
    /// Nothing without a device.
    void ensureAtmosphereResources();
    /// Encodes the lookup-table kernels the sky needs on `commandBuffer`, in sky mode 0 only: transmittance
    /// once per table lifetime, multiple scattering and sky view when the sun or the viewer height moved,
    /// aerial perspective on every call with `withAerialPerspective`. Silently nothing when a pipeline,
    /// table or the slot's light or camera buffer is missing.
    void updateAtmosphereLUTs(GPU::CommandBuffer* commandBuffer, bool withAerialPerspective);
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
    // Setters of single environment fields; intensities, blur and ambient colour store at least 0 (NaN the
    // bound), the time of day wraps into [0, 24), the day length is at least 1 s, sky mode 1 only for 1.
    void setEnvironmentExposure(float value);
    void setEnvironmentIblIntensity(float value);
    void setEnvironmentSkyIntensity(float value);
    void setEnvironmentAmbientIntensity(float value);
    void setEnvironmentIndirectDiffuseIntensity(float value);
    void setEnvironmentSkyBounceIntensity(float value);
    void setEnvironmentGroundBounceIntensity(float value);
    void setEnvironmentSunBounceIntensity(float value);
    void setEnvironmentAmbientColor(const Math::Vector3& value);
    void setEnvironmentTint(const Math::Vector3& value);
    void setEnvironmentSaturation(float value);
    void setEnvironmentContrast(float value);
    void setEnvironmentBlur(float value);
    void setEnvironmentRotation(const Math::Vector3& degrees);
    void setEnvironmentSkyboxVisible(bool visible);
    void setEnvironmentSkyMode(int32_t mode);
    void setEnvironmentAutoSunColor(bool on);
    void setEnvironmentDayNightCycle(bool on);
    void setEnvironmentDayNightAnimate(bool on);
    void setEnvironmentTimeOfDay(float hours);
    void setEnvironmentDayLength(float seconds);
    void setEnvironmentSunAzimuth(float degrees);
    /// Makes a colour-grading table current (Resources/ColorGradingLut.cpp): a `.cube` text table or a
    /// strip image. Empty, or a table that cannot be used, selects the neutral table and forgets the path
    /// (so the same path is tried again); the same path as the current one reloads nothing.
    void setColorGradingLUT(const std::string& path);
    const std::string& getColorGradingLUT() const { return m_colorGradingLutPath; }

    // Quality settings and texture prewarm (RendererQuality.cpp).
    /// Turns a scene's quality record into the settings in effect, with the authoring caps, and redoes only
    /// what changed: material sampler, texture tier, pipeline cache, target sizes and history, shadow atlas.
    /// Without a device the values are only stored; the next apply with a device compares against them.
    void applyQualitySettings(const SceneQualitySettings& settings);
    /// The values in effect (clamped and capped).
    const SceneQualitySettings& getQualitySettings() const { return m_quality; }
    /// Forces texture tier `tier` (clamped to 0..3) on the loader and on every apply until
    /// `endTextureQualityPreload`.
    void beginTextureQualityPreload(int tier);
    /// Ends the preload; the tier in effect stays until the next `applyQualitySettings`.
    void endTextureQualityPreload();
    /// The preloaded tier, -1 when no preload runs.
    int32_t getTextureQualityPreloadTier() const { return m_textureQualityPreloadTier; }
    /// Atlas size of the last apply; 0 before the first.
    uint32_t getShadowAtlasSize() const { return m_shadowAtlasSize; }
    /// Asks that the textures of `entity` and all its descendants (inactive ones too) stay warm for `seconds`
    /// (clamped to 0.1..15) of unscaled time. An entity of another scene first drops every lease; nothing for
    /// a null entity, one without a scene, or before the object model installed its subtree source.
    void prewarmEntityTextures(const Entity* entity, float seconds);
    /// Lease expiry, in unscaled seconds, by entity UUID text; read by the frame's texture residency.
    const std::unordered_map<std::string, float>& getPrewarmLeases() const { return m_prewarmLeases; }
    /// The scene the leases belong to (compared, never dereferenced).
    const Scene* getPrewarmScene() const { return m_prewarmScene; }
    /// What the prewarm asks of the object model: the entity's scene (null for none) and, depth first from
    /// its own transform, the UUID text of every entity in its transform subtree, appended to `entityIds`.
    using EntitySubtreeSource = const Scene* (*)(const Entity& entity, std::vector<std::string>& entityIds);
    /// Set once by the object model's floor as it loads.
    static void installEntitySubtreeSource(EntitySubtreeSource source);
    /// The renderer of the engine instance (null when it has none); set once by the runtime as it loads.
    using EngineRendererSource = Renderer* (*)();
    static void installEngineRendererSource(EngineRendererSource source);

    /// Drops cached baked lightmaps (only once a texture loader exists) and the loaded probe volume's GPU
    /// objects and paths; the next `updateProbeVolume` loads it again.
    void invalidateStaticLightingResources();
    /// The shared baked lightmap or shadowmask texture of `path` in one encoding; its data arrives through
    /// the loader's residency worker at `quality` (-3: the texture-quality setting). Null without a texture
    /// loader or for an empty path.
    std::shared_ptr<Texture2D> resolveStaticLightingTexture(const std::string& path, bool srgb, int quality);
    /// The cached static-lighting textures (read by residency and the GPU memory report).
    const StaticLightingTextures& getStaticLightingTextures() const { return m_staticLightingTextures; }

    // Texture streaming (RendererTextureStreaming.cpp, Visibility/RendererTextureResidency.cpp).
    /// Frame stage 4: applies queued tier reloads (2) and finished residency loads (8, or 12 at pressure level
    /// 2); replaced GPU textures wait in the deferred texture list. Nothing without a texture loader.
    void processTextureStreaming();
    /// Frame stage 8, after portal visibility: the memory-pressure sample (every 30th frame), the visibility
    /// grace on `portal` (may be null), the residency pass over the scene's textures and its loader requests
    /// and evictions. Adds the residency context, entity records and texture policies to `diagnostics` when
    /// given.
    void updateTextureResidency(FrameContext& frame, PortalVisibilityResult* portal, GpuMemoryDiagnostics* diagnostics);
    /// The same with the residency pass's own diagnostics record (null: none).
    void runTextureResidency(FrameContext& frame, PortalVisibilityResult* portal, TextureResidencyDiagnostics* diagnostics);
    /// The renderer's residency state (memory pressure, grace, per-texture timers).
    TextureResidency& getTextureResidency() { return m_textureResidency; }

    // Baked probe volume (Resources/ProbeVolumeUpdate.cpp).
    /// Brings the probe grid, reflection captures and baked fog up to date with the scene's settings: a cache
    /// hit when nothing changed, else a reload; every outcome is state plus log lines.
    void updateProbeVolume(const SceneStaticLightingSettings& settings);
    /// One object's probe record from the CPU copy of the grid (see `ResolveObjectProbe`).
    ObjectProbeDataGPU resolveObjectProbe(const Math::Vector3& position, bool diffuse, bool reflections) const
    {
        return ResolveObjectProbe(
            m_probeVolume.probeVolumeRecords, m_probeVolume.probeVolumeUniforms, position, diffuse, reflections);
    }
    /// The loaded probe volume's resources.
    const ProbeVolumeResources& probeVolume() const { return m_probeVolume; }
    /// Rises each time cached static lighting was dropped.
    uint64_t getStaticLightingGeneration() const { return m_staticLightingGeneration; }

    // Frame slot, upload buffers and gathering state ------------------------------------------------------
    // Defined in Rendering/Frame (upload buffers) and Rendering/Visibility (gathering state).

    /// The two upload buffers of a frame slot that bone matrices go through.
    enum class UploadBufferKind : uint8_t { Skinning, PreviousBones };
    /// A reserved range: the buffer it lies in (kept alive by the slot until it grows again) and its offset.
    struct UploadRange {
        GPU::Buffer* buffer = nullptr;
        uint64_t offset = 0;
    };
    /// Where one skinned draw's bones lie: current bones for vertex buffer 3, previous bones for 6.
    struct SkinnedBoneRanges {
        UploadRange current;
        UploadRange previous;
    };
    /// First-person viewmodel answers kept across frames, keyed by the entity's UUID so that an entity made
    /// at the address of a deleted one never inherits its answer.
    using FirstPersonViewmodelCache = std::unordered_map<UUID, bool>;

    /// Makes the upload buffers of `slot` (taken modulo `kFrameSlots`) current and rewinds both cursors.
    /// The frame driver calls it once per frame with the frame's slot before any pass places data.
    void beginFrameUploads(uint32_t slot);
    /// The slot chosen by the last `beginFrameUploads` (0 before the first).
    uint32_t getFrameSlot() const;
    /// Reserves `length` bytes in the current slot's buffer of that kind at the next 256-byte boundary,
    /// growing the buffer (and the slot's entry) when it is too small. False, with `offset` untouched, when
    /// no buffer of that size can be had (no device, or creation failed).
    bool allocateUploadRange(UploadBufferKind kind, uint64_t length, uint64_t& offset);
    /// Reserves room for `count` matrices and copies them in. Empty when nothing could be reserved or
    /// `count` is 0.
    std::optional<UploadRange> uploadBoneMatrices(
        UploadBufferKind kind, const Math::Matrix4x4* matrices, size_t count);
    /// Places one skinned draw's bones: the current matrices, and with `withPrevious` the previous ones
    /// (the current ones again when `previous` is empty or of another length). Empty when the current bones
    /// got no range: the draw must then be skipped, since its vertex shader would read an unbound buffer.
    /// A previous-bone range that cannot be had falls back to the current range (no motion for the draw).
    std::optional<SkinnedBoneRanges> placeSkinnedDrawBones(const std::vector<Math::Matrix4x4>& current,
        const std::vector<Math::Matrix4x4>& previous, bool withPrevious);
    /// The current frame's buffer of that kind (shared; empty before first use or after a failed growth).
    const GPU::Ref<GPU::Buffer>& currentUploadBuffer(UploadBufferKind kind) const;
    /// The buffer a slot keeps for that kind (null before first use or after a failed growth).
    GPU::Buffer* getUploadBuffer(uint32_t slot, UploadBufferKind kind) const;
    /// The capacity in bytes a slot keeps for that kind.
    uint64_t getUploadCapacity(uint32_t slot, UploadBufferKind kind) const;
    /// This frame's cursor of that kind: the end of the last range reserved.
    uint64_t getUploadCursor(UploadBufferKind kind) const;

    /// Places the frame's instance records in the instance buffer of `slot` (taken modulo `kFrameSlots`):
    /// a buffer missing or smaller than `neededBytes` is replaced by one of max(2 x capacity, needed) bytes,
    /// then every record is copied in and the shadow draws get the buffer. False, with the slot left without
    /// an instance buffer (capacity 0) and nothing copied, when that buffer cannot be made; true when
    /// nothing is needed.
    bool placeFrameInstances(FrameInstancing& instancing, uint32_t slot);
    /// The instance buffer a slot keeps (null before first use or after a failed growth).
    GPU::Buffer* getInstanceBuffer(uint32_t slot) const;
    /// Its capacity in bytes (0 without buffer).
    uint64_t getInstanceBufferCapacity(uint32_t slot) const;

    /// The renderer's first-person viewmodel cache (see `prepareGatheringForScene`).
    FirstPersonViewmodelCache& firstPersonViewmodelCache();
    /// Called once per view before gathering: empties the viewmodel cache when `scene` is not the scene of
    /// the previous call (by address and scene UUID), and drops answers of entities that left the scene
    /// once the cache has grown well past the scene's entity count. Null counts as a scene of its own.
    void prepareGatheringForScene(const Scene* scene);

    // ---- Pipelines (Pipelines/RendererPipelines.h, Materials/MaterialPipelines.h) ----
    /// The built-in states, their keyed variants and builders.
    RendererPipelines& pipelines() { return *m_pipelines; }
    const RendererPipelines& pipelines() const { return *m_pipelines; }
    /// The main-pass pipeline cache, its background jobs and the project samplers.
    MaterialPipelines& materialPipelines() { return *m_materialPipelines; }
    const MaterialPipelines& materialPipelines() const { return *m_materialPipelines; }

private:
    using BufferRef = std::shared_ptr<GPU::Buffer>;

    bool createFrameBuffers();
    void releaseGpuTimingBuffers();

    // Device core.
    std::shared_ptr<GPU::Device> m_device;
    std::shared_ptr<GPU::CommandQueue> m_commandQueue;
    std::shared_ptr<GPU::Library> m_shaderLibrary;

    // Parts.
    RenderTargetPools m_targets;
    DefaultGPUObjects m_defaults;
    EnvironmentLighting m_environment;
    ProbeVolumeResources m_probeVolume;
    RenderStats m_renderStats;

    // Presentation.
    RenderSurfaceLayer* m_metalLayer = nullptr;
    double m_gamePresentationFrameInterval = 0.0;

    // Uniform buffers (the current slot's copies of the per-frame arrays).
    BufferRef m_modelUniformBuffer;
    BufferRef m_cameraUniformBuffer;
    BufferRef m_materialUniformBuffer;
    BufferRef m_lightUniformBuffer;
    BufferRef m_environmentUniformBuffer;

    std::unique_ptr<TextureLoader> m_textureLoader;

    // Colour grading.
    std::shared_ptr<Texture2D> m_colorGradingLut;
    std::string m_colorGradingLutPath;

    // Modes.
    bool m_hdrTargets = false;
    bool m_authoringMode = false;

    // Quality.
    SceneQualitySettings m_quality;
    int32_t m_textureQualityPreloadTier = -1;
    uint32_t m_shadowAtlasSize = 0;

    // Owned passes.
    std::unique_ptr<LightingSystem> m_lightingSystem;
    std::unique_ptr<ShadowRenderPass> m_shadowRenderPass;
    std::unique_ptr<VolumeRenderPass> m_volumeRenderPass;
    std::unique_ptr<ClusteredLightingPass> m_clusteredLightingPass;
    std::unique_ptr<ClusteredLightingPass> m_bakedVolumetricClusterPass;
    std::unique_ptr<DebugRenderer> m_debugRenderer;
    FrameLightBuffers m_frameLightBuffers;

    // View sizing.
    float m_viewportWidth = 1920.0f;
    float m_viewportHeight = 1080.0f;
    uint32_t m_gameOutputWidth = 0;
    uint32_t m_gameOutputHeight = 0;

    // GPU pass timing.
    std::array<std::shared_ptr<GPU::CounterSampleBuffer>, kFrameSlots> m_gpuTimingSampleBuffers {};
    double m_gpuTimestampFrequency = 0.0;
    bool m_gpuPassTimingEnabled = false;

    bool m_initialized = false;
    /// Shared only so that this header needs no complete type; the renderer is the one owner.
    std::shared_ptr<SpatialCaptureResources> m_spatialCapture;

    // Frame slots.
    std::array<BufferRef, kFrameSlots> m_cameraUniformBuffers {};
    std::array<BufferRef, kFrameSlots> m_lightUniformBuffers {};
    std::array<BufferRef, kFrameSlots> m_environmentUniformBuffers {};
    std::array<std::shared_ptr<GPU::CommandBuffer>, kFrameSlots> m_inFlightCommandBuffers {};

    uint64_t m_staticLightingGeneration = 0;
    StaticLightingTextures m_staticLightingTextures;
    TextureResidency m_textureResidency;
    double m_lastCpuFrameMs = 0.0;

    // Quality settings and texture prewarm.
    std::unordered_map<std::string, float> m_prewarmLeases;
    const Scene* m_prewarmScene = nullptr;

    // Frame slot, upload buffers and gathering state ------------------------------------------------------
    /// Drops every slot's upload buffers (shutdown).
    void releaseFrameUploads();
    /// The slots' upload and instance buffers (Frame/FrameUploadState.h).
    RendererStageState<FrameUploadState> m_uploads;
    /// Entity boxes and cell memberships portal visibility keeps between frames; made on first use.
    /// Shared, so the renderer's own files need not see the type from the floor above.
    std::shared_ptr<PortalVisibilityCache> m_portalVisibilityCache;
    /// The viewmodel answers and their scene (Visibility/FrameGatheringState.h).
    RendererStageState<FrameGatheringState> m_gathering;

    // ---- Debug switches: the editor's shadow debug view and shadow overlays. ----
public:
    /// Stores the mode clamped to 0..13 through a float (20 stores 13, -3 stores 0); it reaches the shaders
    /// in the environment uniforms, and `resetEnvironment` puts it back to 0.
    void setShadowDebugMode(int32_t mode);
    int32_t getShadowDebugMode() const { return m_environment.getShadowDebugMode(); }
    /// Copied into the lighting system each frame, which then draws the atlas tiles in its gizmos.
    void setDebugDrawShadowAtlas(bool on);
    bool getDebugDrawShadowAtlas() const;
    /// While on, authoring views (the editor's scene view) queue the gizmos of the lights they gathered into
    /// the debug renderer, with the cascade boxes while `getDebugDrawCascades` is on. Off until set.
    void setDrawLightGizmos(bool on);
    bool getDrawLightGizmos() const;
    /// The light gizmos then include the cascade boxes.
    void setDebugDrawCascades(bool on);
    bool getDebugDrawCascades() const;
    /// Offered to the editor; no pass reads it yet.
    void setDebugDrawPointFrusta(bool on);
    bool getDebugDrawPointFrusta() const;
    /// Does nothing: every draw goes through `renderScene`.
    void renderMeshRenderer(MeshRenderer* meshRenderer, Camera* camera, const std::vector<Light*>& lights);

private:
    /// The switches above (Debug/RendererDebugSwitches.h).
    RendererStageState<RendererDebugSwitches> m_debugSwitches;

    // ---- Pipelines: made by the constructor, destroyed in Renderer.cpp, which sees their types ----
    std::unique_ptr<RendererPipelines> m_pipelines;
    std::unique_ptr<MaterialPipelines> m_materialPipelines;

    // ---- Frame driver and view setup (Rendering/Frame) ----
public:
    FrameStatistics& frameStatistics() { return m_frameStatistics; }
    const FrameStatistics& getFrameStatistics() const { return m_frameStatistics; }
    /// A copy of the pass timing record, taken under its mutex.
    GpuPassTimingRecord getGpuPassTiming() const;
    /// Set once a frame failed for a reason of its own; `renderScene` then returns at once.
    bool isSubmissionStopped() const;
    /// Set by a frame discarded by the system's GPU recovery; the next frame drains the slots.
    bool isRecoveryPending() const;
    /// Committed command buffers of every view; the frame slot is this modulo `kFrameSlots`.
    uint32_t getSubmittedFrameCount() const;
    /// Grows at the end of each frame with temporal history.
    uint32_t getFrameIndex() const;
    /// The command buffer a slot last committed (null when none is in flight).
    GPU::CommandBuffer* getInFlightCommandBuffer(uint32_t slot) const
    {
        return slot < kFrameSlots ? m_inFlightCommandBuffers[slot].get() : nullptr;
    }
    DynamicResolutionState& dynamicResolution() { return m_dynamicResolution; }
    ViewTemporalState& viewTemporalState() { return m_viewTemporal; }
    const ViewTemporalState& viewTemporalState() const { return m_viewTemporal; }
    /// The impact-screen feedback kept for one view (render-target pool) between its frames.
    ImpactScreenFeedback& impactFeedback(RenderTargetPool view)
    {
        return m_impactFeedback[static_cast<size_t>(view) % m_impactFeedback.size()];
    }
    /// Whether the last view rendered into an RGBA16Float scene colour.
    bool isHdrInUse() const { return m_hdrInUse; }
    void setHdrInUse(bool hdr) { m_hdrInUse = hdr; }
    /// Clears the view's history flags and those of the current targets and of the temporal passes.
    void invalidateTemporalHistory();
    /// The texture a capture frame renders into (owned by the capture support; null without one).
    void setCaptureColorTexture(GPU::Ref<GPU::Texture> texture);
    const GPU::Ref<GPU::Texture>& getCaptureColorTexture() const;
    /// Buffers to release once the frames that may use them completed (drained by the next frame).
    std::vector<GPU::Ref<GPU::Buffer>>& retiredBuffers();

private:
    /// The frame's stages (Frame/FrameStages.h) read and write the state below.
    friend class RendererFrameStages;

    // ---- Water and scene refraction (Rendering/Frame/WaterFrame.cpp) ----
public:
    /// Installs the modules' scene-refraction hook (null removes it). Engine thread.
    void setSceneRefractionExtensions(std::shared_ptr<SceneRefractionExtensions> extensions);
    /// The opaque depth copy that water and refraction sample; made at the size of the depth target when a
    /// frame first needs it and remade when that size changes. Null before.
    const GPU::Ref<GPU::Texture>& getDepthCopyTexture() const;
    /// The foam wake, null until a frame stepped it.
    const WaterWakeSimulation* getWaterWake() const;

private:
    /// The wake, depth copy and refraction hook (Frame/WaterStageState.h).
    RendererStageState<WaterStageState> m_water;

    /// The baked lightmap or shadowmask of a static-lighting path (null when empty or not loadable).
    GPU::Ref<GPU::Texture> resolveStaticLightingTexture(const std::string& path);

    FrameStatistics m_frameStatistics;
    DynamicResolutionState m_dynamicResolution;
    ViewTemporalState m_viewTemporal;
    std::array<ImpactScreenFeedback, RenderTargetPools::kViewCount> m_impactFeedback {};
    bool m_hdrInUse = false;
    /// Counters, GPU monitor, capture target and retired buffers (Frame/FrameDriverState.h).
    RendererStageState<FrameDriverState> m_frameDriver;

    // ---- Temporal upscaler cache and the late passes (TemporalUpscalerCache.cpp, Frame/PostProcessing.cpp,
    // Frame/AmbientOcclusion.cpp, Passes/VelocityPasses.cpp) ----
public:
    /// One cached temporal scaler and the exact sizes and colour format it was made for.
    struct MetalFXScalerVariant {
        uint32_t inputWidth = 0;
        uint32_t inputHeight = 0;
        uint32_t outputWidth = 0;
        uint32_t outputHeight = 0;
        int32_t colorFormat = 0;
        /// Null once moved to the retirement list.
        std::shared_ptr<TemporalUpscaler> scaler;
    };
    /// Makes a scaler for exactly this key active (with the Game pool's three smaller variants beside the
    /// first one) and the live output texture present. False, creating nothing, for a zero size, without a
    /// device or where the device cannot upscale; a failed creation retires everything and is false.
    bool ensureMetalFXResources(
        uint32_t inputWidth, uint32_t inputHeight, uint32_t outputWidth, uint32_t outputHeight, int32_t colorFormat);
    /// Retires every scaler and the live output texture and clears the live upscaler history.
    void retireInactiveMetalFXResources();
    /// Retires every scaler; the output texture stays.
    void releaseMetalFXResources();
    /// The cached scalers, and those waiting for the frames that may still use them.
    const std::vector<MetalFXScalerVariant>& metalFXScalerCache() const;
    const std::vector<MetalFXScalerVariant>& metalFXPendingRetirement() const;
    /// The scaler in use (one of the cache's), or null.
    TemporalUpscaler* activeMetalFXScaler() const;

private:
    /// The temporal upscaler cache (Upscaling/TemporalUpscalerCacheState.h).
    std::unique_ptr<TemporalUpscalerCacheState> m_upscalers;

    // ---- Depth prepass, GPU instance culling and decal buffer (Rendering/Passes) ----
public:
    /// The per-slot buffers of GPU instance culling.
    enum class InstanceCullBufferKind { Visible, Counters, Indirect, Metadata };
    /// The buffer a slot keeps (null before first use or after a failed growth).
    GPU::Buffer* getInstanceCullBuffer(uint32_t slot, InstanceCullBufferKind kind) const;

private:
    /// The per-slot culling buffers (Passes/InstanceCullingState.h).
    RendererStageState<InstanceCullingState> m_instanceCulling;

    // ---- GPU memory report (Rendering/Frame/GpuMemoryReport.cpp) ----
public:
    /// Where a reporter the renderer does not own joins a report: after the live meshes (the runtime UI).
    enum class GpuMemoryReporterSlot : uint8_t { RuntimeUI };
    using GpuMemoryReporter = std::function<void(GpuMemorySnapshot&)>;
    /// Installs (or, with an empty function, removes) the reporter of a slot. Engine thread.
    void setGpuMemoryReporter(GpuMemoryReporterSlot slot, GpuMemoryReporter reporter);
    /// The report path when the request file of this process was found and removed, else empty. Looks at
    /// the file system at most once a second of steady-clock time, starting with the first call.
    std::string takeGpuMemorySnapshotRequest();
    /// The same with the clock given in seconds (tests).
    std::string takeGpuMemorySnapshotRequest(double nowSeconds);
    /// Lists every GPU allocation the renderer and `scene` know of (either pointer may be null), writes
    /// the report to `path` (through an exclusively created `path` + ".tmp", removed on failure) and prints
    /// the "[GpuMemory] snapshot=" line. False without a device, for an empty path or when the file cannot
    /// be written or moved into place.
    bool dumpGpuMemorySnapshot(Scene* scene, const std::string& path, const GpuMemoryDiagnostics* diagnostics);

private:
    /// The poll clock and the reporters (Frame/GpuMemoryReportState.h).
    RendererStageState<GpuMemoryReportState> m_gpuMemory;
};

/// `prewarmEntityTextures` on the engine's renderer; nothing when the engine has none.
void PrewarmEntityTextures(const Entity* entity, float seconds);

} // namespace Solvarin
