#pragma once

#include "Core/JobSystem.h"

#include <cstdint>
#include <memory>

namespace Solvarin {

class Camera;
class GizmoSystem;
class Renderer;
class RenderSurfaceLayer;
class RuntimeUISystem;
class Scene;
class SelectionSystem;
struct RuntimeGpuMemory;
enum class GizmoMode : int32_t;
enum class GizmoSpace : int32_t;

/// The process-wide engine: start-up, the frame loop, the render surfaces and
/// shut-down. Hosts drive it once per displayed frame with `update` then
/// `render`. Every operation runs on the scene execution thread, one call at a
/// time; nothing here takes a lock.
class Engine {
public:
    /// One drawable surface (scene view, game view or animation preview).
    struct RenderSurface {
        /// Kept alive while attached; null when none.
        std::shared_ptr<RenderSurfaceLayer> layer;
        /// Drawable size in pixels; zeroed whenever the layer is detached.
        float width = 0.0f;
        float height = 0.0f;
        /// Layer set and both sides above 0.
        bool isReady() const { return layer && width > 0.0f && height > 0.0f; }
    };

    /// Frame-timing constants and state of the loop.
    struct FrameTiming {
        float maxDeltaTime = 0.1f;
        int32_t maxFixedSteps = 8;
        float maxAccumulatedSteps = 4.0f;
        float deltaSmoothing = 0.0f;
        float fixedAccumulator = 0.0f;
        float smoothedDeltaTime = 0.0f;
        bool lastPlaying = false;
    };

    /// The engine, constructed on first use. Not synchronised: the first call
    /// must come from one thread.
    static Engine& getInstance();
    /// Shuts down and clears the singleton.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// Same as `initialize(nullptr, false)`.
    bool initialize();
    /// Starts the renderer, runtime UI and audio (unless headless or
    /// SOLVARIN_HEADLESS_STATIC_LIGHTING), the default scene and the job pools.
    /// True on success and when already initialised; false when the renderer fails.
    bool initialize(const char* shaderLibraryPath, bool headless);
    /// Stops everything in order; nothing when not initialised.
    void shutdown();
    bool isInitialized() const { return m_initialized; }

    /// One frame of simulation; dt is the host's measured frame time in seconds.
    void update(float dt);
    /// Draws the ready surfaces.
    void render();

    // Surfaces.
    void setSceneMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setGameMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    void setPreviewMetalLayer(std::shared_ptr<RenderSurfaceLayer> layer);
    /// Detach only when `layer` is the attached one.
    void clearSceneMetalLayer(const RenderSurfaceLayer* layer);
    void clearGameMetalLayer(const RenderSurfaceLayer* layer);
    void clearPreviewMetalLayer(const RenderSurfaceLayer* layer);
    void resizeScene(float width, float height);
    void resizeGame(float width, float height);
    void resizePreview(float width, float height);
    /// Layer bookkeeping without the render-target switch.
    void assignRenderSurfaceLayer(RenderSurface& surface, std::shared_ptr<RenderSurfaceLayer> layer);
    void clearRenderSurfaceLayer(RenderSurface& surface, const RenderSurfaceLayer* layer);
    const RenderSurface& getSceneSurface() const { return m_sceneSurface; }
    const RenderSurface& getGameSurface() const { return m_gameSurface; }
    const RenderSurface& getPreviewSurface() const { return m_previewSurface; }
    /// Presentation interval 1/fps (0 = unpaced for fps <= 0); nothing without a renderer.
    void setGamePresentationFrameRate(double framesPerSecond);

    // Runtime scene loads and module services.
    /// The runtime UI's preparation for a scene load; false without UI or renderer.
    bool prepareRuntimeSceneLoad();
    /// Ends the renderer's texture-quality preload when the runtime UI has its implementation.
    void finishRuntimeSceneLoad();
    /// Leaves the runtime debug camera and drops the UI's scene pointers.
    void releaseRuntimeSceneReferences();
    void stopRuntimeCinematicCamera();
    /// Zero snapshot without a runtime UI.
    void collectRuntimeGpuMemory(RuntimeGpuMemory& snapshot) const;

    // Owned parts.
    /// Null before the first `initialize`.
    Renderer* getRenderer() const { return m_renderer.get(); }
    /// Null when headless or before `initialize`.
    RuntimeUISystem* getRuntimeUI() const { return m_runtimeUI.get(); }
    GizmoSystem* getGizmoSystem() const { return m_gizmoSystem.get(); }
    SelectionSystem* getSelectionSystem() const { return m_selectionSystem.get(); }
    JobSystem& getJobSystem() { return m_jobSystem; }
    /// One worker: jobs run one after another in submission order.
    JobSystem& getSerialJobSystem() { return m_serialJobSystem; }
    const FrameTiming& getFrameTiming() const { return m_timing; }
    GizmoMode getGizmoMode() const { return m_gizmoMode; }
    GizmoSpace getGizmoSpace() const { return m_gizmoSpace; }
    bool isRuntimeDebugCameraActive() const { return m_runtimeDebugCameraActive; }

private:
    Engine();

    /// The override when valid, else the preferred game camera of the active scene.
    Camera* gameCamera() const;
    void prepareSurface(RenderSurface& surface, int32_t pool, bool grid);
    void updateRuntimeDebugCamera(Scene* scene);
    void leaveRuntimeDebugCamera();
    void releaseSurface(RenderSurface& surface);

    static Engine* s_instance;

    std::unique_ptr<Renderer> m_renderer;
    std::unique_ptr<RuntimeUISystem> m_runtimeUI;
    bool m_initialized = false;
    std::unique_ptr<SelectionSystem> m_selectionSystem;
    std::unique_ptr<GizmoSystem> m_gizmoSystem;
    GizmoMode m_gizmoMode;
    GizmoSpace m_gizmoSpace;
    RenderSurface m_sceneSurface;
    RenderSurface m_gameSurface;
    RenderSurface m_previewSurface;
    JobSystem m_jobSystem;
    JobSystem m_serialJobSystem;
    FrameTiming m_timing;
    bool m_runtimeDebugCameraActive = false;
};

} // namespace Solvarin
