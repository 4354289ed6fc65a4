#pragma once

#include "Core/UUID.h"
#include "Modules/SDK/SolvarinModule.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/ImpactScreenFeedback.h"
#include "Rendering/Lightmaps/StaticLightingTextures.h"
#include "Rendering/RenderOptions.h"
#include "Rendering/RenderStats.h"
#include "Rendering/RendererFrameState.h"
#include "Rendering/RendererStageState.h"
#include "Rendering/Targets/DefaultGPUObjects.h"
#include "Rendering/Targets/RenderTargetPools.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class CommandQueue;
class CounterSampleBuffer;
class Device;
class Library;
class Texture;
} // namespace GPU

class Camera;
class ClusteredLightingPass;
class GpuMemoryReport;
class RendererDebugSwitches;
class DebugRenderer;
class EnvironmentStage;
class Light;
class LightingSystem;
class Material;
class Mesh;
class MeshRenderer;
class RenderSurfaceLayer;
class Scene;
class ShadowRenderPass;
class SpatialCameraCapture;
class SortedTransparencyStage;
class StaticLightingStage;
struct SpatialRenderFrame;
class RendererQuality;
struct RendererInternal;
class TemporalUpscalerCache;
class Texture2D;
class TextureLoader;
class TextureStreaming;
class VolumeRenderPass;
class FrameDriver;
class FrameUploads;
class GatheringCache;
class InstanceCulling;
class MaterialPipelines;
class RendererPipelines;
class WaterStage;

/// The engine's renderer: the GPU device, its command queue and shader library, the owned passes, the
/// per-frame buffers and the frame entry points. The render targets, the shared default GPU objects, the
/// environment and the baked lighting are parts it owns (`renderTargets`, `defaults`, `environment`,
/// `staticLighting`); the accessors below forward to them. The engine owns the one instance. Engine thread
/// only; the renderer has no lock around its members.
class Renderer {
public:
    /// Frames in flight; every per-frame buffer array has this many entries.
    static constexpr uint32_t kFrameSlots = 3;
    using RenderOptions = Solvarin::RenderOptions;
    using RenderTargetPool = Solvarin::RenderTargetPool;
    using RenderTargetState = Solvarin::RenderTargetState;
    using SpatialCapture = Solvarin::SpatialCapture;
    using SpatialRenderFrame = Solvarin::SpatialRenderFrame;
    using TextureRef = std::shared_ptr<GPU::Texture>;

    /// (command buffer, target texture, width, height); called from inside
    /// `renderScene` on the calling thread. Either pointer may be null.
    using OverlayCallback = std::function<void(GPU::CommandBuffer*, GPU::Texture*, uint32_t, uint32_t)>;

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
    /// Why the last `initialize` failed; empty after one that succeeded.
    const std::string& startFailure() const;
    /// Sets up GPU pass timing or leaves it off with one line naming the reason.
    void initializeGpuPassTiming();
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
    DefaultGPUObjects& defaults() { return m_defaults; }
    const DefaultGPUObjects& defaults() const { return m_defaults; }
    /// The environment lighting, sky, atmosphere, ambient dust and colour grading.
    EnvironmentStage& environment() { return *m_environment; }
    const EnvironmentStage& environment() const { return *m_environment; }
    /// The baked probe volume and the cached baked lightmaps.
    StaticLightingStage& staticLighting() { return *m_staticLighting; }
    const StaticLightingStage& staticLighting() const { return *m_staticLighting; }
    /// The last frame's statistics; the frame code fills the parts it owns.
    RenderStats& renderStats() { return m_renderStats; }
    const RenderStats& getRenderStats() const { return m_renderStats; }

    // Meshes.
    /// Copies the mesh's arrays into shared GPU buffers once; a mesh whose vertex or index buffer cannot be
    /// made stays not uploaded, so a later call tries again.
    void uploadMesh(Mesh* mesh);
    /// Releases an uploaded mesh's buffers and clears its flag; nothing otherwise.
    void destroyMesh(Mesh* mesh);
    /// Does nothing: every draw goes through `renderScene`.
    void renderMeshRenderer(MeshRenderer* meshRenderer, Camera* camera, const std::vector<Light*>& lights);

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
    /// The 32-bit frame counter as the most recent scene render recorded it while preparing, before that
    /// render advanced it (0 for the first render and before any).
    uint64_t getFrameSerial() const;
    /// Options of the last `renderScene`.
    const RenderOptions& getLastRenderOptions() const;
    Scene* getLastRenderedScene() const;
    Camera* getLastRenderCamera() const;
    /// Milliseconds the last `render` took on the CPU.
    double getLastCpuFrameTimeMs() const;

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

    bool isAuthoringMode() const { return m_authoringMode; }
    /// Turning it on lowers the texture quality to 1; turning it off restores nothing by itself.
    void setAuthoringMode(bool on);
    /// Null before `initialize`.
    DebugRenderer* getDebugRenderer() const { return m_debugRenderer.get(); }
    LightingSystem* getLightingSystem() const { return m_lightingSystem.get(); }
    ShadowRenderPass* getShadowRenderPass() const { return m_shadowRenderPass.get(); }
    ClusteredLightingPass* getClusteredLightingPass() const { return m_clusteredLightingPass.get(); }
    ClusteredLightingPass* getBakedVolumetricClusterPass() const { return m_bakedVolumetricClusterPass.get(); }
    VolumeRenderPass* getVolumeRenderPass() const { return m_volumeRenderPass.get(); }
    /// The frame's light records, cluster parameters and cluster outputs (per frame slot).
    FrameLightBuffers& getFrameLightBuffers() { return m_frameLightBuffers; }
    const FrameLightBuffers& getFrameLightBuffers() const { return m_frameLightBuffers; }
    TextureLoader* getTextureLoader() const { return m_textureLoader.get(); }
    /// Called by frames with a runtime overlay once their image is complete.
    void setRuntimeUIOverlayCallback(OverlayCallback callback);
    bool hasRuntimeUIOverlayCallback() const;

    // Shared GPU objects made by `initialize` (see `DefaultGPUObjects`).
    GPU::Buffer* getModelUniformBuffer() const { return m_modelUniformBuffer.get(); }
    GPU::Buffer* getMaterialUniformBuffer() const { return m_materialUniformBuffer.get(); }
    /// The current frame slot's buffers.
    GPU::Buffer* getCameraUniformBuffer() const { return m_cameraUniformBuffer.get(); }
    GPU::Buffer* getLightUniformBuffer() const { return m_lightUniformBuffer.get(); }
    GPU::Buffer* getEnvironmentUniformBuffer() const { return m_environmentUniformBuffer.get(); }
    GPU::Buffer* getCameraUniformBuffer(uint32_t slot) const;

    // GPU pass timing.
    bool isGpuPassTimingEnabled() const { return m_gpuPassTimingEnabled; }
    /// GPU ticks per second (0 while timing is off).
    double getGpuTimestampFrequency() const { return m_gpuTimestampFrequency; }
    GPU::CounterSampleBuffer* getGpuTimingSampleBuffer(uint32_t slot) const;

    // Quality settings and texture prewarm (RendererQuality.h).
    /// The settings in effect, the texture-quality preload and the prewarm leases.
    RendererQuality& quality() { return *m_quality; }
    const RendererQuality& quality() const { return *m_quality; }

    // Texture streaming (Textures/TextureStreaming.h).
    /// Tier reloads, finished loads and the residency pass over the scene's textures.
    TextureStreaming& textureStreaming() { return *m_textureStreaming; }
    const TextureStreaming& textureStreaming() const { return *m_textureStreaming; }

    // Frame stages, each a part with its own header -------------------------------------------------------
    /// The frame statistics, counters, GPU monitor and view history (Frame/FrameDriver.h); made on first use.
    FrameDriver& frameDriver();
    const FrameDriver& frameDriver() const;
    /// The frame slots' bone upload and instance buffers (Frame/FrameUploads.h).
    FrameUploads& frameUploads();
    /// The viewmodel answers and portal boxes gathering keeps between views (Visibility/GatheringCache.h).
    GatheringCache& gatheringCache();
    /// The per-slot buffers of GPU instance culling (Passes/InstanceCulling.h).
    InstanceCulling& instanceCulling();
    /// The foam wake, the opaque depth copy and the refraction hook (Frame/WaterStage.h).
    WaterStage& waterStage();
    /// The per-pool copy targets of sorted transparency (Frame/SortedTransparency.h).
    SortedTransparencyStage& sortedTransparency();
    /// The cached temporal scalers (Upscaling/TemporalUpscalerCache.h).
    TemporalUpscalerCache& temporalUpscalers();
    /// The GPU memory report and its reporters (Frame/GpuMemoryReport.h).
    GpuMemoryReport& gpuMemoryReport();
    /// Captures of a scene from a camera and their exported channels (Frame/SpatialCameraCapture.h).
    SpatialCameraCapture& spatialCameraCapture();
    /// The editor's shadow overlays and light gizmos (Shadows/RendererDebugSwitches.h).
    RendererDebugSwitches& debugSwitches();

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

    // Device core.
    std::shared_ptr<GPU::Device> m_device;
    std::shared_ptr<GPU::CommandQueue> m_commandQueue;
    std::shared_ptr<GPU::Library> m_shaderLibrary;

    // Parts.
    RenderTargetPools m_targets;
    DefaultGPUObjects m_defaults;
    /// Made by the constructor; friends, as they read the device, the library and the slot buffers below.
    friend class EnvironmentStage;
    friend class StaticLightingStage;
    std::unique_ptr<EnvironmentStage> m_environment;
    std::unique_ptr<StaticLightingStage> m_staticLighting;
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

    // Modes.
    bool m_hdrTargets = false;
    bool m_authoringMode = false;

    // Quality.
    std::unique_ptr<RendererQuality> m_quality;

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

    // GPU pass timing (the sample buffers are in `m_internal`).
    double m_gpuTimestampFrequency = 0.0;
    bool m_gpuPassTimingEnabled = false;

    bool m_initialized = false;
    /// The frame slots and what else only the renderer's files touch (RendererInternal.h).
    std::unique_ptr<RendererInternal> m_internal;

    std::unique_ptr<TextureStreaming> m_textureStreaming;

    // Frame stages ----------------------------------------------------------------------------------------
    RendererStageState<FrameUploads> m_uploads {*this};
    RendererStageState<GatheringCache> m_gathering;
    RendererStageState<InstanceCulling> m_instanceCulling;
    RendererStageState<WaterStage> m_water;
    RendererStageState<SortedTransparencyStage> m_sortedTransparency;
    RendererStageState<TemporalUpscalerCache> m_upscalers {*this};
    RendererStageState<GpuMemoryReport> m_gpuMemory {*this};
    RendererStageState<SpatialCameraCapture> m_spatialCapture {*this};
    RendererStageState<RendererDebugSwitches> m_debugSwitches;

    // ---- Pipelines: made by the constructor, destroyed in Renderer.cpp, which sees their types ----
    std::unique_ptr<RendererPipelines> m_pipelines;
    std::unique_ptr<MaterialPipelines> m_materialPipelines;

    // ---- Frame driver and view setup (Rendering/Frame) ----
    /// The frame's stages (Frame/FrameStages.h) read and write the state below.
    friend class RendererFrameStages;
    /// The frame driver reads the slots' command buffers, the quality part the shader library.
    friend class FrameDriver;
    friend class RendererQuality;
    /// The shutdown's steps (Frame/RendererShutdown.cpp) let go of every member in order.
    friend class RendererShutdown;

    /// Shared, so that this header needs no complete type; made by `frameDriver`.
    mutable std::shared_ptr<FrameDriver> m_frameDriver;
    /// The frame driver's dynamic-resolution scale, which the view sizing applies (Frame/FrameDriver.cpp).
    float dynamicResolutionScale() const;
};

} // namespace Solvarin
