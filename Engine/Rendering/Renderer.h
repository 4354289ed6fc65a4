#pragma once

#include "Core/UUID.h"
#include "Rendering/Environment/EnvironmentLighting.h"
#include "Rendering/Environment/ProbeVolume.h"
#include "Rendering/FrameLightBuffers.h"
#include "Rendering/ImpactScreenFeedback.h"
#include "Rendering/Lightmaps/StaticLightingTextures.h"
#include "Rendering/Materials/MaterialPipelineCache.h"
#include "Rendering/Pipelines/BuiltinPipelines.h"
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
class ComputePipelineState;
class CounterSampleBuffer;
class Device;
class Library;
class RenderCommandEncoder;
class RenderPipelineState;
class SamplerState;
class Texture;
} // namespace GPU

class Camera;
class ClusteredLightingPass;
struct GpuMemoryDiagnostics;
class GpuMemoryReport;
class RendererDebugSwitches;
struct GpuMemoryReportState;
struct RendererDebugSwitches;
struct SceneAmbientDustSettings;
struct SceneStaticLightingSettings;
class DebugRenderer;
class Entity;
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
class SpatialCaptureResources;
class StaticLightingStage;
struct SpatialRenderFrame;
class IBLGenerator;
class RendererQuality;
class TemporalUpscaler;
class TemporalUpscalerCache;
struct TemporalUpscalerCacheState;
class Texture2D;
class TextureLoader;
class TextureStreaming;
class VolumeRenderPass;
class FrameDriver;
class FrameUploads;
class GatheringCache;
class InstanceCulling;
class PortalVisibilityCache;
struct FrameContext;
struct FrameDriverState;
struct FrameGatheringState;
struct FrameInstancing;
struct FrameUploadState;
struct InstanceCullingState;
struct PortalVisibilityResult;
struct TextureResidencyDiagnostics;
struct MainPassState;
struct MainPassDrawFrame;
class WaterStage;
struct MaterialPipelineJob;
struct MaterialPipelineCacheState;
struct SVMaterialPipelineInfo;
struct SVMaterialPipelineRequest;

namespace Math {
struct Matrix4x4;
struct Vector3;
}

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
    /// Rebuilds the target-format pipelines when the colour format or sample count changed.
    void ensureTargetPipelines();
    uint32_t getTargetPipelineSampleCount() const { return m_targetPipelineSampleCount; }
    int32_t getTargetPipelineColorFormat() const { return m_targetPipelineColorFormat; }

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
    /// The frame slots' bone upload and instance buffers (Frame/FrameUploads.h).
    FrameUploads& frameUploads();
    /// The viewmodel answers and portal boxes gathering keeps between views (Visibility/GatheringCache.h).
    GatheringCache& gatheringCache();
    /// The per-slot buffers of GPU instance culling (Passes/InstanceCulling.h).
    InstanceCulling& instanceCulling();
    /// The foam wake, the opaque depth copy and the refraction hook (Frame/WaterStage.h).
    WaterStage& waterStage();
    /// The cached temporal scalers (Upscaling/TemporalUpscalerCache.h).
    TemporalUpscalerCache& temporalUpscalers();
    /// The GPU memory report and its reporters (Frame/GpuMemoryReport.h).
    GpuMemoryReport& gpuMemoryReport();
    /// Captures of a scene from a camera and their exported channels (Frame/SpatialCameraCapture.h).
    SpatialCameraCapture& spatialCameraCapture();
    /// The editor's shadow overlays and light gizmos (Shadows/RendererDebugSwitches.h).
    RendererDebugSwitches& debugSwitches();

    // ---- Built-in pipelines and keyed variants (RendererPipelines.cpp, RendererKeyedPipelines.cpp) ----
    // Every builder does nothing without a device and a shader library, releases the members it fills and
    // makes them again; a missing function or a failed state is reported on standard error and leaves the
    // member null.
    /// Camera velocity, then the static and skinned mesh velocity pipelines, each checked on its own.
    void buildVelocityPipelines();
    /// The 4 x 4 noise texture; needs only a device.
    void buildSSAONoiseTexture();
    /// The debug line and grid pipelines from `debugShaderLibrary`, with progress lines on standard output.
    void buildDebugPipelines();
    /// The start-up builders in start-up order, from the blit to the ambient dust pipeline (the rest of them
    /// are in Pipelines/RendererPipelineBuilders.h).
    void buildBuiltinPipelines();
    /// The cached prepass state for the normalised flags (borrowed), made on first request; a failed
    /// variant stays null until `clearPrepassPipelines`.
    GPU::RenderPipelineState* getPrepassPipeline(bool skinned, bool instanced, bool reflections, bool foliage,
        bool depthOnly, bool alphaTested, uint8_t vertexEffects, bool spatial);
    /// The water state for the target range, surface kind and pass (borrowed), made on first request; a
    /// failure is reported and tried again at the next request.
    GPU::RenderPipelineState* getWaterPipelineState(bool hdrTarget, bool oceanSurface, bool velocity);
    /// Releases every keyed prepass state; the next request makes them again.
    void clearPrepassPipelines();
    /// The states the builders and the water requests made.
    const BuiltinPipelines& builtinPipelines() const { return m_builtinPipelines; }
    /// The fog build variant with the `FogVolumeFeature` bits of `variant`, made on first use; the full
    /// fog build when the variant cannot be made (it serves every block). Null without a fog build.
    const GPU::Ref<GPU::ComputePipelineState>& fogVolumePipeline(uint32_t variant);
    /// The composite pipeline with (`bloom`) or without bloom for `effects` (the bits of `CompositeEffectBits`
    /// and `CompositeSourceBits`), made on first use; the plain blit or bloom combine for none. Null when it
    /// cannot be built.
    const GPU::Ref<GPU::RenderPipelineState>& compositePipeline(bool bloom, uint32_t effects);
    /// Replaces the shader library later builds read (shader reload, tests); built states stay until
    /// their builder runs again.
    void setShaderLibrary(std::shared_ptr<GPU::Library> library) { m_shaderLibrary = std::move(library); }

    // Material pipeline cache, background material pipeline jobs and project materials
    // (MaterialPipelineCache.cpp, MaterialPipelineJobs.cpp).
    /// The main-pass pipeline for the key (project keys normalised first), built and cached on first use;
    /// null when it cannot be built. Borrowed: valid until `clearPipelineCache` or an eviction. A failed
    /// project key stays failed until `clearPipelineCache`. Engine thread.
    GPU::RenderPipelineState* getPipelineState(const PipelineStateKey& key);
    /// The same as the cache's shared reference (empty when it cannot be built).
    const GPU::Ref<GPU::RenderPipelineState>& getPipelineStateRef(const PipelineStateKey& key);
    /// The pipeline of a built-in main-pass key in surface variant `variant` (see `MainPassSurfaceVariant`),
    /// built and cached on first use. Variant 0, a project key, or a variant that cannot be built give
    /// `getPipelineStateRef(key)`. Engine thread.
    const GPU::Ref<GPU::RenderPipelineState>& getMainPassPipelineRef(const PipelineStateKey& key, uint8_t variant);
    /// Records a built pipeline, or the failure of a project key; nothing when the key is cached already.
    void cacheMaterialPipeline(const PipelineStateKey& key,
        const GPU::Ref<GPU::RenderPipelineState>& pipeline, uint32_t status, const std::string& message);
    /// Drops every cached material and prepass pipeline and every cached failure, and forgets the warm-up
    /// signature so the next frame warms up again; running jobs go on.
    void clearPipelineCache();
    /// The cached pipelines and the cached failures of project keys.
    const MaterialPipelineMap& pipelineCache() const;
    const MaterialPipelineFailureMap& pipelineFailures() const;
    /// Project pipelines built on the calling thread because no background job held them.
    uint64_t getSynchronousProjectCompiles() const;
    /// Rises at every shutdown; jobs of an older generation are ignored.
    uint64_t getPipelineGeneration() const { return m_pipelineGeneration; }
    /// Starts compiling the material's project shader variants on the background worker; empty when
    /// refused (nothing logged). Variants already cached finish at once.
    std::shared_ptr<MaterialPipelineJob> requestMaterialPipelines(
        Scene* scene, const std::shared_ptr<Material>& material, const SVMaterialPipelineRequest& request);
    /// Publishes finished variants and copies the job's progress into `info`; false with `info` all zero
    /// for an empty, cancelled or foreign job or before `initialize`.
    bool pollMaterialPipelines(const std::shared_ptr<MaterialPipelineJob>& job, SVMaterialPipelineInfo* info);
    /// Marks the job cancelled; the worker stops at its next variant.
    void cancelMaterialPipelines(const std::shared_ptr<MaterialPipelineJob>& job);
    /// Moves newly finished job variants into the pipeline cache and forgets destroyed jobs.
    void publishMaterialPipelines();
    /// Jobs tracked now (destroyed ones count until the next publish).
    size_t materialPipelineJobCount() const;
    /// True when the material's project shader yields a main-pass pipeline for that mesh kind (built now
    /// when no cache or job holds it).
    bool prepareProjectMaterial(
        Scene* scene, const std::shared_ptr<Material>& material, bool skinned, bool instanced);
    /// The sampler the depth-only passes alpha-test cutout project materials with; made on first call, null
    /// without a device.
    GPU::SamplerState* projectCoverageSampler();
    /// The same sampler as a shared reference, for encoders; null without a device.
    const std::shared_ptr<GPU::SamplerState>& projectCoverageSamplerRef();
    /// The sampler of a project image's sampler kind: 0 and 1 linear, 2 and 3 nearest, odd kinds repeat,
    /// even kinds clamp to edge, all with linear mip filtering. Made on first call and kept; null without a
    /// device or for a kind above 3 (Rendering/Frame/MaterialBinding.cpp).
    const std::shared_ptr<GPU::SamplerState>& projectImageSampler(uint32_t kind);
    /// Binds the 32-byte coverage block (fragment bytes 28), the coverage texture at `textureIndex` and,
    /// for a cutout project material, the coverage sampler at 0. False only when that sampler cannot be made.
    bool bindProjectCoverage(
        GPU::RenderCommandEncoder& encoder, const std::shared_ptr<Material>& material, uint32_t textureIndex);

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
    /// Made by the constructor; friends, as they read the device, the library and the slot buffers below.
    friend class EnvironmentStage;
    friend class StaticLightingStage;
    std::unique_ptr<EnvironmentStage> m_environment;
    std::unique_ptr<StaticLightingStage> m_staticLighting;
    RenderStats m_renderStats;

    // Presentation.
    RenderSurfaceLayer* m_metalLayer = nullptr;
    double m_gamePresentationFrameInterval = 0.0;
    uint64_t m_pipelineGeneration = 1;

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

    // Target-format pipelines: the colour format and sample count they were built for.
    int32_t m_targetPipelineColorFormat = 0;
    uint32_t m_targetPipelineSampleCount = 0;

    // GPU pass timing.
    std::array<std::shared_ptr<GPU::CounterSampleBuffer>, kFrameSlots> m_gpuTimingSampleBuffers {};
    double m_gpuTimestampFrequency = 0.0;
    bool m_gpuPassTimingEnabled = false;

    bool m_initialized = false;

    // Frame slots.
    std::array<BufferRef, kFrameSlots> m_cameraUniformBuffers {};
    std::array<BufferRef, kFrameSlots> m_lightUniformBuffers {};
    std::array<BufferRef, kFrameSlots> m_environmentUniformBuffers {};
    std::array<std::shared_ptr<GPU::CommandBuffer>, kFrameSlots> m_inFlightCommandBuffers {};

    std::unique_ptr<TextureStreaming> m_textureStreaming;
    double m_lastCpuFrameMs = 0.0;

    // Frame stages ----------------------------------------------------------------------------------------
    /// Drop every slot's upload buffers and the capture objects (shutdown).
    void releaseFrameUploads();
    void releaseSpatialCapture();
    RendererStageState<FrameUploads> m_uploads {*this};
    RendererStageState<GatheringCache> m_gathering;
    RendererStageState<InstanceCulling> m_instanceCulling;
    RendererStageState<WaterStage> m_water;
    RendererStageState<TemporalUpscalerCache> m_upscalers {*this};
    RendererStageState<GpuMemoryReport> m_gpuMemory {*this};
    RendererStageState<SpatialCameraCapture> m_spatialCapture {*this};
    RendererStageState<RendererDebugSwitches> m_debugSwitches;

public:
    /// Does nothing: every draw goes through `renderScene`.
    void renderMeshRenderer(MeshRenderer* meshRenderer, Camera* camera, const std::vector<Light*>& lights);

private:

    // ---- Built-in pipelines and keyed variants ----
    /// The builders only the rendering code runs fill the members below.
    friend class RendererPipelineBuilders;
    BuiltinPipelines m_builtinPipelines;
    /// Keyed prepass states (null for a variant that failed); shared with the material pipeline cache,
    /// whose clear empties it.
    std::unordered_map<uint32_t, std::shared_ptr<GPU::RenderPipelineState>> m_prepassPipelines;

    // Material pipeline cache, background material pipeline jobs and project materials.
    /// A finished variant for the key from a live job of this renderer, or nothing.
    std::optional<MaterialPipelineBuild> takeFinishedJobVariant(const PipelineStateKey& key);
    /// Cancels every job, moves to the next generation and joins the compile worker.
    void stopMaterialPipelineJobs();
    /// The cache, the jobs and the project samplers (Materials/MaterialPipelineCacheState.h).
    std::unique_ptr<MaterialPipelineCacheState> m_materialPipelines;

    // ---- Frame driver and view setup (Rendering/Frame) ----
public:
    /// The frame statistics, counters, GPU monitor and view history (Frame/FrameDriver.h); made on first use.
    FrameDriver& frameDriver();
    const FrameDriver& frameDriver() const;

private:
    /// The frame's stages (Frame/FrameStages.h) read and write the state below.
    friend class RendererFrameStages;
    /// The frame driver reads the slots' command buffers, the quality part the shader library.
    friend class FrameDriver;
    friend class RendererQuality;

    PipelineWarmupSignature m_warmupSignature;
    /// Shared, so that this header needs no complete type; made by `frameDriver`.
    mutable std::shared_ptr<FrameDriver> m_frameDriver;
    /// The frame driver's dynamic-resolution scale, which the view sizing applies (Frame/FrameDriver.cpp).
    float dynamicResolutionScale() const;
    /// Lets go of the capture target the frame driver holds (shutdown).
    void releaseCaptureColorTexture();
};

} // namespace Solvarin
