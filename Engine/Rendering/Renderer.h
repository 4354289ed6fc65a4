#pragma once

#include "Rendering/SceneQualitySettings.h"
#include "Core/Math/Matrix4x4.h"
#include "Core/Math/Vector3.h"
#include "Core/Math/Vector4.h"
#include "Rendering/GPU/GPUTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Solvarin {

namespace GPU {
class Buffer;
class CommandBuffer;
class CommandQueue;
class CounterSampleBuffer;
class DepthStencilState;
class Device;
class Library;
class SamplerState;
class Texture;
} // namespace GPU

class Camera;
class ClusteredLightingPass;
class DebugRenderer;
class LightingSystem;
class Mesh;
class RenderSurfaceLayer;
class Scene;
class ShadowRenderPass;
class Texture2D;
class TextureLoader;
class VolumeRenderPass;

/// The engine's renderer: the GPU device, its command queue and shader library, every GPU object that
/// outlives a frame, the owned passes, the per-view render-target pools and the frame entry points. The
/// engine owns the one instance. Engine thread only; the renderer has no lock around its members.
class Renderer {
public:
    /// Which view's targets are live; any value outside 0..3 uses the `Scene` record.
    enum class RenderTargetPool : int32_t { Scene = 0, Game = 1, Preview = 2, Sensor = 3 };
    static constexpr size_t kRenderTargetPoolCount = 4;
    /// Frames in flight; every per-frame buffer array has this many entries.
    static constexpr uint32_t kFrameSlots = 3;

    /// Five one-byte flags in this order; the engine passes 0,0,0,1,1 for the
    /// scene view and the preview and 1,1,playing,0,1 for the game view.
    struct RenderOptions {
        uint8_t gameView = 0;
        uint8_t postProcessing = 0;
        /// Calls the runtime UI overlay after the scene is encoded.
        uint8_t runtimeUIOverlay = 0;
        uint8_t editorOverlays = 0;
        uint8_t present = 1;
    };

    /// Environment parameters read each frame; written field by field by `Scene::applySettings`.
    struct EnvironmentState {
        float exposureEV = 0.0f;
        float iblIntensity = 1.0f;
        bool skyboxLighting = false;
        float skyIntensity = 1.0f;
        float ambientIntensity = 0.25f;
        float indirectDiffuseIntensity = 0.5f;
        float skyBounceIntensity = 1.0f;
        float groundBounceIntensity = 0.3f;
        float sunBounceIntensity = 0.24f;
        float saturation = 1.0f;
        float contrast = 1.0f;
        float blurLevel = 0.0f;
        Math::Vector3 ambientColor {1.0f, 1.0f, 1.0f};
        Math::Vector3 tint {1.0f, 1.0f, 1.0f};
        Math::Vector3 rotation {0.0f, 0.0f, 0.0f};
        bool skyboxVisible = true;
        bool skyboxInUse = false;
        bool autoSunColor = true;
        bool dayNightCycle = true;
        bool dayNightAnimate = false;
        float timeOfDayHours = 14.0f;
        float dayLengthSeconds = 900.0f;
        float sunAzimuthDegrees = 45.0f;
        int32_t shadowDebugMode = 0;
    };

    using TextureRef = std::shared_ptr<GPU::Texture>;

    /// One view's render targets and temporal history. Textures are owned by the record (private storage);
    /// the renderer's live target set is the record of the current pool.
    struct RenderTargetState {
        TextureRef depthTexture;
        /// Only when `sampleCount` > 1.
        TextureRef msaaDepthTexture;
        /// R32Float depth pyramid with the full mip chain, and one single-level view per mip.
        TextureRef hzbTexture;
        std::vector<TextureRef> hzbMipViews;
        uint32_t hzbMipCount = 0;
        TextureRef normalTexture;
        /// Half size.
        TextureRef ssaoTexture;
        TextureRef ssaoBlurTexture;
        TextureRef ssrTexture;
        TextureRef ssrTemporalTexture;
        TextureRef ssrHistoryTexture;
        bool ssrHistoryValid = false;
        TextureRef velocityTexture;
        /// Made on demand by `ensurePostEffectTargets`.
        TextureRef dofTexture;
        TextureRef fogTexture;
        /// Froxel volumes made by `ensureFogVolume`.
        TextureRef fogVolumeTexture;
        TextureRef fogVolumeHistoryTexture;
        TextureRef fogScatteringTexture;
        uint32_t froxelWidth = 0;
        uint32_t froxelHeight = 0;
        uint32_t froxelDepth = 0;
        int32_t fogVolumeQuality = 1;
        bool fogHistoryValid = false;
        bool fogHistoryInitialized = false;
        Math::Vector3 fogHistoryCameraPosition {0.0f, 0.0f, 0.0f};
        Math::Vector3 fogHistoryCameraForward {0.0f, 0.0f, -1.0f};
        Math::Vector4 fogHistoryParameters {0.0f, -1.0f, 0.0f, 0.0f};
        Math::Matrix4x4 fogHistoryViewProjection = Math::Matrix4x4::Identity;
        TextureRef postColorTexture;
        TextureRef decalAlbedoTexture;
        TextureRef decalNormalTexture;
        TextureRef decalOrmTexture;
        /// Made on demand by `ensurePostEffectTargets`.
        TextureRef motionBlurTexture;
        /// RG11B10Float chain of `bloomMipCount` (1..6) levels starting at half size.
        std::vector<TextureRef> bloomMipTextures;
        uint32_t bloomMipCount = 0;
        TextureRef metalFXOutputTexture;
        TextureRef colorTexture;
        /// Only when `sampleCount` > 1.
        TextureRef msaaColorTexture;
        /// BGRA8Unorm (80) or RGBA16Float (115).
        int32_t colorPixelFormat = 80;
        /// Identity of the camera the history belongs to; compared, never dereferenced.
        const void* historyCamera = nullptr;
        bool metalFXHistoryValid = false;
        bool cameraHistoryValid = false;
        Math::Matrix4x4 previousJitteredViewProjection = Math::Matrix4x4::Identity;
        Math::Matrix4x4 previousViewProjection = Math::Matrix4x4::Identity;
        Math::Matrix4x4 previousCameraMatrix = Math::Matrix4x4::Identity;
        Math::Vector3 previousCameraPosition {0.0f, 0.0f, 0.0f};
        float previousCameraTime = 0.0f;
        Math::Vector3 previousCameraForward {0.0f, 0.0f, -1.0f};
        /// Size and sample count the targets were made for; a zero size forces re-creation.
        uint32_t renderWidth = 0;
        uint32_t renderHeight = 0;
        uint32_t sampleCount = 1;
    };

    /// (command buffer, target texture, width, height); called from inside
    /// `renderScene` on the calling thread. Either pointer may be null.
    using OverlayCallback = std::function<void(GPU::CommandBuffer*, GPU::Texture*, uint32_t, uint32_t)>;

    /// Environment source after `resetEnvironment`.
    static constexpr const char* kBuiltinSky = "Builtin Sky";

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
    void rebuildSamplerState(int maxAnisotropy);
    /// Releases and recreates the five depth-stencil states.
    void buildDepthStencilStates();
    /// Releases everything in order; safe more than once and after a failed or no `initialize`.
    void shutdown();
    bool isInitialized() const { return m_initialized; }
    /// Null before `initialize` and after `shutdown`.
    GPU::Device* getDevice() const { return m_device.get(); }
    const std::shared_ptr<GPU::Device>& getDeviceRef() const { return m_device; }
    GPU::CommandQueue* getCommandQueue() const { return m_commandQueue.get(); }
    GPU::Library* getShaderLibrary() const { return m_shaderLibrary.get(); }

    // Meshes.
    /// Copies the mesh's arrays into shared GPU buffers once; a mesh whose vertex or index buffer cannot be
    /// made stays not uploaded, so a later call tries again.
    void uploadMesh(Mesh* mesh);
    /// Releases an uploaded mesh's buffers and clears its flag; nothing otherwise.
    void destroyMesh(Mesh* mesh);

    // Frame entry points.
    /// With an attached layer: renders `activeScene` (the caller's active scene, may be null) with no
    /// camera and options 1,1,0,0,1 and records the CPU frame time; otherwise nothing.
    void render(Scene* activeScene);
    /// Encodes, presents and commits one view of `scene` into the attached layer.
    void renderScene(Scene* scene, Camera* camera, RenderOptions options, void* spatialCapture);
    /// Frames encoded by `renderScene` since construction.
    uint64_t getFrameCount() const { return m_frameCount; }
    /// Options of the last `renderScene`.
    const RenderOptions& getLastRenderOptions() const { return m_lastOptions; }
    Scene* getLastRenderedScene() const { return m_lastScene; }
    Camera* getLastRenderCamera() const { return m_lastCamera; }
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

    // Pools.
    /// The record of a pool (the live set for the current pool).
    RenderTargetState& getRenderTargetState(RenderTargetPool pool);
    const RenderTargetState& getRenderTargetState(RenderTargetPool pool) const;
    /// Copies the live set into `record` (both then share the textures).
    void storeRenderTargetState(RenderTargetState& record);
    /// Copies `record` into the live set.
    void loadRenderTargetState(const RenderTargetState& record);
    /// Releases the record's textures and resets its history and size (sample count 1).
    static void releaseRenderTargetState(RenderTargetState& record);
    /// Resets the record's history and size so that its targets are re-created with `sampleCount`.
    static void invalidateRenderTargetState(RenderTargetState& record, uint32_t sampleCount);
    /// Switches the live set to another pool's record.
    void setRenderTargetPool(RenderTargetPool pool);
    RenderTargetPool getRenderTargetPool() const { return m_currentRenderTargetPool; }
    /// Releases one pool's targets (the live set too when it is the current pool).
    void discardRenderTargetPool(RenderTargetPool pool);
    /// The live target set (the current pool's record).
    RenderTargetState& liveTargets() { return getRenderTargetState(m_currentRenderTargetPool); }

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
    /// match).
    void ensureRenderTargets(
        uint32_t width, uint32_t height, uint32_t requestedSampleCount, int32_t colorFormat);
    /// Game view output size (0 = none); re-sizes the `Game` pool's targets when it is current.
    void setGameOutputResolution(uint32_t width, uint32_t height);
    uint32_t getGameOutputWidth() const { return m_gameOutputWidth; }
    uint32_t getGameOutputHeight() const { return m_gameOutputHeight; }
    /// The largest of 8, 4, 2 not above the request that the device supports; 1 when none.
    uint32_t resolveSampleCount(uint32_t requested) const;
    /// Rebuilds the target-format pipelines when the colour format or sample count changed.
    void ensureTargetPipelines();
    /// Creates, keeps or retires the depth-of-field and motion-blur outputs.
    void ensurePostEffectTargets(bool depthOfField, bool motionBlur);
    /// Sizes the three froxel fog volumes for a view and fog quality (clamped to 0..3).
    void ensureFogVolume(uint32_t width, uint32_t height, int fogQuality);
    void setDynamicResolutionScale(float scale) { m_dynamicResolutionScale = scale; }
    float getDynamicResolutionScale() const { return m_dynamicResolutionScale; }
    uint32_t getRenderWidth() const { return m_renderWidth; }
    uint32_t getRenderHeight() const { return m_renderHeight; }
    uint32_t getSampleCount() const { return m_sampleCount; }
    int32_t getColorPixelFormat() const { return m_colorPixelFormat; }
    void setColorPixelFormat(int32_t format) { m_colorPixelFormat = format; }
    uint32_t getTargetPipelineSampleCount() const { return m_targetPipelineSampleCount; }
    int32_t getTargetPipelineColorFormat() const { return m_targetPipelineColorFormat; }
    /// Textures to release once the GPU is done with them (drained by the frame).
    std::vector<TextureRef>& retiredTextures() { return m_retiredTextures; }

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
    TextureLoader* getTextureLoader() const { return m_textureLoader.get(); }
    void setRuntimeUIOverlayCallback(OverlayCallback callback) { m_overlayCallback = std::move(callback); }
    bool hasRuntimeUIOverlayCallback() const { return static_cast<bool>(m_overlayCallback); }

    // Shared GPU objects made by `initialize`.
    GPU::SamplerState* getMaterialSampler() const { return m_materialSampler.get(); }
    GPU::SamplerState* getShadowCompareSampler() const { return m_shadowCompareSampler.get(); }
    GPU::SamplerState* getLinearClampSampler() const { return m_linearClampSampler.get(); }
    GPU::SamplerState* getPointClampSampler() const { return m_pointClampSampler.get(); }
    GPU::DepthStencilState* getDepthStateLessEqualWrite() const { return m_depthStateLessEqualWrite.get(); }
    GPU::DepthStencilState* getDepthStateLessEqualRead() const { return m_depthStateLessEqualRead.get(); }
    GPU::DepthStencilState* getDepthStateEqualRead() const { return m_depthStateEqualRead.get(); }
    GPU::DepthStencilState* getDepthStateLessRead() const { return m_depthStateLessRead.get(); }
    GPU::DepthStencilState* getDepthStateAlways() const { return m_depthStateAlways.get(); }
    GPU::Buffer* getModelUniformBuffer() const { return m_modelUniformBuffer.get(); }
    GPU::Buffer* getMaterialUniformBuffer() const { return m_materialUniformBuffer.get(); }
    GPU::Buffer* getAtmosphereUniformBuffer() const { return m_atmosphereUniformBuffer.get(); }
    GPU::Buffer* getProbeVolumeFallbackBuffer() const { return m_probeVolumeFallbackBuffer.get(); }
    GPU::Texture* getReflectionProbeFallbackTexture() const { return m_reflectionProbeFallbackTexture.get(); }
    /// The current frame slot's buffers.
    GPU::Buffer* getCameraUniformBuffer() const { return m_cameraUniformBuffer.get(); }
    GPU::Buffer* getLightUniformBuffer() const { return m_lightUniformBuffer.get(); }
    GPU::Buffer* getEnvironmentUniformBuffer() const { return m_environmentUniformBuffer.get(); }
    GPU::Buffer* getCameraUniformBuffer(uint32_t slot) const;
    const std::shared_ptr<Texture2D>& getWhiteTexture() const { return m_whiteTexture; }
    const std::shared_ptr<Texture2D>& getFlatNormalTexture() const { return m_flatNormalTexture; }
    const std::shared_ptr<Texture2D>& getBlackTexture() const { return m_blackTexture; }
    const std::shared_ptr<Texture2D>& getTransparentTexture() const { return m_transparentTexture; }
    const std::shared_ptr<Texture2D>& getDefaultHeightTexture() const { return m_defaultHeightTexture; }
    const std::shared_ptr<Texture2D>& getDefaultSkyTexture() const { return m_defaultSkyTexture; }
    const std::shared_ptr<Texture2D>& getEnvironmentTexture() const { return m_environmentTexture; }
    const std::shared_ptr<Texture2D>& getNeutralLut() const { return m_neutralLut; }
    const std::shared_ptr<Texture2D>& getColorGradingLutTexture() const { return m_colorGradingLut; }
    const std::shared_ptr<Mesh>& getBillboardQuadMesh() const { return m_billboardQuadMesh; }
    /// The neutral 32-point colour-grading table: 1024 x 32 RGBA8, 32 tiles of 32 x 32 side by side.
    static std::vector<uint8_t> NeutralColorGradingPixels();

    // GPU pass timing.
    bool isGpuPassTimingEnabled() const { return m_gpuPassTimingEnabled; }
    /// GPU ticks per second (0 while timing is off).
    double getGpuTimestampFrequency() const { return m_gpuTimestampFrequency; }
    GPU::CounterSampleBuffer* getGpuTimingSampleBuffer(uint32_t slot) const;

    // Environment.
    EnvironmentState& environment() { return m_environment; }
    const EnvironmentState& environment() const { return m_environment; }
    /// Source and cooked path of the environment last loaded.
    const std::string& getEnvironmentSource() const { return m_environmentSource; }
    const std::string& getEnvironmentCookedPath() const { return m_environmentCookedPath; }
    /// Loads the cooked file, else the source image; false when neither can be read.
    bool loadEnvironmentMap(const std::string& source, const std::string& cookedPath);
    /// Back to the built-in sky with default environment parameters.
    void resetEnvironment();
    /// Times `loadEnvironmentMap` and `resetEnvironment` ran (diagnostics).
    uint64_t getEnvironmentLoadCount() const { return m_environmentLoads; }
    uint64_t getEnvironmentResetCount() const { return m_environmentResets; }
    /// Colour-grading lookup image; empty turns grading back to the neutral table.
    void setColorGradingLUT(const std::string& path);
    const std::string& getColorGradingLUT() const { return m_colorGradingLutPath; }

    // Quality and streaming.
    /// MSAA, render scale, shadow atlas size, anisotropy, texture quality and LOD bias.
    void applyQualitySettings(const SceneQualitySettings& quality);
    const SceneQualitySettings& getQualitySettings() const { return m_quality; }
    int32_t getTextureQualityPreloadLevel() const { return m_textureQualityPreloadTier; }
    void setTextureQualityPreloadLevel(int32_t level) { m_textureQualityPreloadTier = level; }
    /// Preload level back to -1 (none).
    void endTextureQualityPreload() { m_textureQualityPreloadTier = -1; }
    /// Drops cached baked lightmaps and probes; nothing without a texture loader.
    void invalidateStaticLightingResources();
    /// Rises each time cached static lighting was dropped.
    uint64_t getStaticLightingGeneration() const { return m_staticLightingGeneration; }

private:
    using BufferRef = std::shared_ptr<GPU::Buffer>;
    using SamplerRef = std::shared_ptr<GPU::SamplerState>;
    using DepthStateRef = std::shared_ptr<GPU::DepthStencilState>;

    static size_t recordIndex(RenderTargetPool pool);
    bool createFrameBuffers();
    void createReflectionProbeFallbackTexture();
    void createSamplers();
    void createDefaultTextures();
    void createNeutralColorGradingLut();
    void releaseGpuTimingBuffers();
    void ensurePostEffectTarget(TextureRef& slot, uint32_t requiredUsage, bool enabled, const char* label);
    TextureRef newTarget(GPU::TextureType type, GPU::PixelFormat format, uint32_t width, uint32_t height,
        uint32_t usage, uint32_t mipLevels = 1, uint32_t samples = 1, uint32_t depth = 1);

    // Device core.
    std::shared_ptr<GPU::Device> m_device;
    std::shared_ptr<GPU::CommandQueue> m_commandQueue;
    std::shared_ptr<GPU::Library> m_shaderLibrary;

    // Presentation.
    RenderSurfaceLayer* m_metalLayer = nullptr;
    double m_gamePresentationFrameInterval = 0.0;
    uint64_t m_pipelineGeneration = 1;

    // Depth-stencil states.
    DepthStateRef m_depthStateLessEqualWrite;
    DepthStateRef m_depthStateLessEqualRead;
    DepthStateRef m_depthStateEqualRead;
    DepthStateRef m_depthStateLessRead;
    DepthStateRef m_depthStateAlways;

    // Uniform buffers (the current slot's copies of the per-frame arrays).
    BufferRef m_modelUniformBuffer;
    BufferRef m_cameraUniformBuffer;
    BufferRef m_materialUniformBuffer;
    BufferRef m_lightUniformBuffer;
    BufferRef m_environmentUniformBuffer;
    BufferRef m_probeVolumeFallbackBuffer;
    TextureRef m_reflectionProbeFallbackTexture;

    // Samplers.
    SamplerRef m_materialSampler;
    SamplerRef m_shadowCompareSampler;
    SamplerRef m_linearClampSampler;
    SamplerRef m_pointClampSampler;

    std::unique_ptr<TextureLoader> m_textureLoader;

    // Default textures.
    std::shared_ptr<Texture2D> m_whiteTexture;
    std::shared_ptr<Texture2D> m_flatNormalTexture;
    std::shared_ptr<Texture2D> m_blackTexture;
    std::shared_ptr<Texture2D> m_transparentTexture;
    std::shared_ptr<Texture2D> m_defaultHeightTexture;
    std::shared_ptr<Texture2D> m_defaultSkyTexture;
    std::shared_ptr<Texture2D> m_environmentTexture;
    std::shared_ptr<Mesh> m_billboardQuadMesh;
    std::shared_ptr<Texture2D> m_colorGradingLut;
    std::shared_ptr<Texture2D> m_neutralLut;
    std::string m_colorGradingLutPath;

    // Deferred release.
    std::vector<TextureRef> m_retiredTextures;

    // Environment.
    BufferRef m_atmosphereUniformBuffer;
    EnvironmentState m_environment;
    std::string m_environmentSource = kBuiltinSky;
    std::string m_environmentCookedPath;
    uint64_t m_environmentLoads = 0;
    uint64_t m_environmentResets = 0;

    // Target format and modes.
    int32_t m_colorPixelFormat = 80;
    bool m_hdrTargets = false;
    bool m_authoringMode = false;

    // Quality.
    SceneQualitySettings m_quality;
    int32_t m_textureQualityPreloadTier = -1;
    uint32_t m_shadowAtlasSize = 0;
    uint32_t m_renderWidth = 0;
    uint32_t m_renderHeight = 0;
    uint32_t m_sampleCount = 1;

    // Owned passes.
    std::unique_ptr<LightingSystem> m_lightingSystem;
    std::unique_ptr<ShadowRenderPass> m_shadowRenderPass;
    std::unique_ptr<VolumeRenderPass> m_volumeRenderPass;
    std::unique_ptr<ClusteredLightingPass> m_clusteredLightingPass;
    std::unique_ptr<ClusteredLightingPass> m_bakedVolumetricClusterPass;
    std::unique_ptr<DebugRenderer> m_debugRenderer;

    // View sizing.
    float m_viewportWidth = 1920.0f;
    float m_viewportHeight = 1080.0f;
    uint32_t m_gameOutputWidth = 0;
    uint32_t m_gameOutputHeight = 0;
    float m_dynamicResolutionScale = 1.0f;
    int64_t m_dynamicResolutionLastFrame = -1;

    // Frame statistics written back by completion handlers.
    std::mutex m_statisticsMutex;

    // GPU pass timing.
    std::array<std::shared_ptr<GPU::CounterSampleBuffer>, kFrameSlots> m_gpuTimingSampleBuffers {};
    double m_gpuTimestampFrequency = 0.0;
    bool m_gpuPassTimingEnabled = false;

    bool m_initialized = false;
    OverlayCallback m_overlayCallback;

    // Pools: the live set is the record of the current pool.
    std::array<RenderTargetState, kRenderTargetPoolCount> m_renderTargetStates {};
    int32_t m_targetPipelineColorFormat = 0;
    uint32_t m_targetPipelineSampleCount = 0;
    RenderTargetPool m_currentRenderTargetPool = RenderTargetPool::Scene;

    // Frame slots.
    std::array<BufferRef, kFrameSlots> m_cameraUniformBuffers {};
    std::array<BufferRef, kFrameSlots> m_lightUniformBuffers {};
    std::array<BufferRef, kFrameSlots> m_environmentUniformBuffers {};
    std::array<std::shared_ptr<GPU::CommandBuffer>, kFrameSlots> m_inFlightCommandBuffers {};
    uint64_t m_frameCounter = 0;

    uint64_t m_staticLightingGeneration = 0;
    uint64_t m_frameCount = 0;
    RenderOptions m_lastOptions;
    Scene* m_lastScene = nullptr;
    Camera* m_lastCamera = nullptr;
    double m_lastCpuFrameMs = 0.0;
};

} // namespace Solvarin
