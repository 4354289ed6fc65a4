#pragma once

#include "Assets/SceneQualitySettings.h"
#include "Core/Math/Vector3.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Solvarin {

namespace GPU {
class CommandBuffer;
class Device;
class Texture;
} // namespace GPU

class Camera;
class DebugRenderer;
class RenderSurfaceLayer;
class Scene;

/// The engine's renderer: environment state, render-target pools, the current
/// presentation layer and the frame entry points. One per engine `initialize`;
/// used on the scene execution thread. Until a GPU device is attached it runs
/// device-less: every call keeps its bookkeeping and frames encode nothing.
class Renderer {
public:
    /// Which set of render targets a view draws into; each pool keeps its own state.
    enum class RenderTargetPool : int32_t { Scene = 0, Game = 1, Preview = 2, Sensor = 3 };
    static constexpr size_t kRenderTargetPoolCount = 4;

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

    /// Size and residency of one pool's render targets.
    struct RenderTargetState {
        uint32_t width = 0;
        uint32_t height = 0;
        bool allocated = false;
    };

    /// (command buffer, target texture, width, height); called from inside
    /// `renderScene` on the calling thread. Either pointer is null while device-less.
    using OverlayCallback = std::function<void(GPU::CommandBuffer*, GPU::Texture*, uint32_t, uint32_t)>;

    /// Environment source after `resetEnvironment`.
    static constexpr const char* kBuiltinSky = "Builtin Sky";

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    /// Prepares the shader library (`shaderLibraryPath`, or the default library
    /// for null or empty), the debug line renderer and the passes. False, with a
    /// "[Renderer]" line on standard error, when a given library file does not exist.
    bool initialize(const char* shaderLibraryPath);
    /// Waits for the GPU and releases device objects; the renderer stays usable for bookkeeping.
    void shutdown();
    bool isInitialized() const { return m_initialized; }

    /// Null while no GPU device is attached.
    GPU::Device* getDevice() const { return m_device.get(); }
    /// Attaches the GPU device the GPU layer created (shared ownership).
    void setDevice(std::shared_ptr<GPU::Device> device) { m_device = std::move(device); }

    // Frame entry points.
    /// With a current layer: renders the active scene with no camera and
    /// options 1,1,0,0,1 and records the CPU frame time; otherwise nothing.
    void render();
    /// Encodes, presents and commits one view of `scene` into the current layer.
    void renderScene(Scene* scene, Camera* camera, RenderOptions options, void* spatialCapture);
    /// Frames encoded by `renderScene` since construction.
    uint64_t getFrameCount() const { return m_frameCount; }
    /// Options of the last `renderScene`.
    const RenderOptions& getLastRenderOptions() const { return m_lastOptions; }
    Scene* getLastRenderedScene() const { return m_lastScene; }
    Camera* getLastRenderCamera() const { return m_lastCamera; }
    /// Milliseconds the last `render` took on the CPU.
    double getLastCpuFrameTimeMs() const { return m_lastCpuFrameMs; }

    // Surfaces, pools and size.
    /// Layer the next frame draws into; not owned (the engine keeps it alive).
    RenderSurfaceLayer* getCurrentLayer() const { return m_currentLayer; }
    void setCurrentLayer(RenderSurfaceLayer* layer) { m_currentLayer = layer; }
    RenderTargetPool getRenderTargetPool() const { return m_pool; }
    /// Stores the state of the pool in use and loads that of `pool`.
    void setRenderTargetPool(RenderTargetPool pool);
    /// Drops the targets of `pool` (its stored state, or the live one when in use).
    void releaseRenderTargets(RenderTargetPool pool);
    /// Stored state of a pool (the live state for the pool in use).
    RenderTargetState getRenderTargetState(RenderTargetPool pool) const;
    /// Sets the next frame's view size and, with `ensureTargets`, sizes the current pool's targets.
    void setViewportSize(uint32_t width, uint32_t height, bool ensureTargets);
    uint32_t getViewportWidth() const { return m_viewportWidth; }
    uint32_t getViewportHeight() const { return m_viewportHeight; }

    bool isAuthoringMode() const { return m_authoringMode; }
    void setAuthoringMode(bool authoring) { m_authoringMode = authoring; }
    /// Seconds between presentations; 0 = unpaced.
    double getTargetPresentationInterval() const { return m_targetPresentationInterval; }
    void setTargetPresentationInterval(double seconds) { m_targetPresentationInterval = seconds; }
    /// Null before `initialize`.
    DebugRenderer* getDebugRenderer() const { return m_debugRenderer.get(); }
    void setRuntimeUIOverlayCallback(OverlayCallback callback) { m_overlayCallback = std::move(callback); }
    bool hasRuntimeUIOverlayCallback() const { return static_cast<bool>(m_overlayCallback); }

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
    /// Colour-grading lookup image; empty turns grading input off.
    void setColorGradingLUT(const std::string& path) { m_colorGradingLUT = path; }
    const std::string& getColorGradingLUT() const { return m_colorGradingLUT; }

    // Quality and streaming.
    /// MSAA, render scale, shadow atlas size, anisotropy, texture quality and LOD bias.
    void applyQualitySettings(const SceneQualitySettings& quality);
    const SceneQualitySettings& getQualitySettings() const { return m_quality; }
    int32_t getTextureQualityPreloadLevel() const { return m_textureQualityPreload; }
    void setTextureQualityPreloadLevel(int32_t level) { m_textureQualityPreload = level; }
    /// Preload level back to -1 (none).
    void endTextureQualityPreload() { m_textureQualityPreload = -1; }
    /// Drops cached baked lightmaps and probes; nothing without a texture loader.
    void invalidateStaticLightingResources();
    /// Rises each time cached static lighting was dropped.
    uint64_t getStaticLightingGeneration() const { return m_staticLightingGeneration; }

private:
    bool m_initialized = false;
    std::shared_ptr<GPU::Device> m_device;
    std::string m_shaderLibraryPath;
    std::unique_ptr<DebugRenderer> m_debugRenderer;
    RenderSurfaceLayer* m_currentLayer = nullptr;
    RenderTargetPool m_pool = RenderTargetPool::Scene;
    RenderTargetState m_liveTargets;
    std::array<RenderTargetState, kRenderTargetPoolCount> m_savedTargets {};
    uint32_t m_viewportWidth = 0;
    uint32_t m_viewportHeight = 0;
    bool m_authoringMode = false;
    double m_targetPresentationInterval = 0.0;
    OverlayCallback m_overlayCallback;
    EnvironmentState m_environment;
    std::string m_environmentSource = kBuiltinSky;
    std::string m_environmentCookedPath;
    uint64_t m_environmentLoads = 0;
    uint64_t m_environmentResets = 0;
    std::string m_colorGradingLUT;
    SceneQualitySettings m_quality;
    int32_t m_textureQualityPreload = -1;
    bool m_hasTextureLoader = false;
    uint64_t m_staticLightingGeneration = 0;
    uint64_t m_frameCount = 0;
    RenderOptions m_lastOptions;
    Scene* m_lastScene = nullptr;
    Camera* m_lastCamera = nullptr;
    double m_lastCpuFrameMs = 0.0;
};

} // namespace Solvarin
