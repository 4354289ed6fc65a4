#pragma once

#include "Views/FramePacer.h"
#include "Views/GamepadState.h"
#include "Views/MetalViewGeometry.h"
#include "Views/PaintConfigs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace Solvarin {

class GameControllerSource;
class RenderSurfaceLayer;
class Scheduler;

/// What a view asks of the bridge. The application's is `sharedBridgeForViews()`; tests pass their own.
class MetalViewBridge {
public:
    virtual ~MetalViewBridge() = default;
    virtual bool initialize() = 0;
    virtual void setLayer(RenderViewKind kind, std::shared_ptr<RenderSurfaceLayer> layer) = 0;
    virtual void clearLayer(RenderViewKind kind, const RenderSurfaceLayer* layer) = 0;
    virtual void resize(RenderViewKind kind, float width, float height) = 0;
    virtual void setGamePresentationFrameRate(float framesPerSecond) = 0;
    /// False when the previous frame is still in flight.
    virtual bool tick(float dt) = 0;
    virtual void handleGamepadState(const GamepadState& state) = 0;
    virtual void handleKeyDown(uint16_t macKeyCode) = 0;
    virtual void handleKeyUp(uint16_t macKeyCode) = 0;
    virtual void handleTextInput(const std::string& text) = 0;

    // Pointer input; positions in drawable pixels. The defaults drop the call (views without a pointer).
    /// y from the top.
    virtual void handleMousePosition(float, float) {}
    virtual void handleMouseMove(float, float) {}
    /// 0 left, 1 right.
    virtual void handleMouseButton(int32_t, bool) {}
    virtual void handleMouseScroll(float) {}
    // Picking and gizmo; y from the bottom.
    virtual void handleMouseClick(float, float, float, float, bool) {}
    virtual void handleMouseDrag(float, float, float, float) {}
    virtual void handleMouseUpEvent() {}
    // Terrain and foliage strokes and the brush preview; y from the bottom.
    virtual void beginTerrainPaint(const TerrainPaintConfig&, const BrushPoint&, bool) {}
    virtual void updateTerrainPaint(const TerrainPaintConfig&, const BrushPoint&, bool) {}
    virtual void endTerrainPaint() {}
    virtual void updateTerrainBrushPreview(const std::string&, const BrushPoint&, const BrushPreview&) {}
    virtual void clearTerrainBrushPreview() {}
    virtual void beginFoliagePaint(const FoliagePaintConfig&, const BrushPoint&, bool) {}
    virtual void updateFoliagePaint(const FoliagePaintConfig&, const BrushPoint&, bool) {}
    virtual void endFoliagePaint() {}
};

/// The process-wide bridge (`SolvarinEngineBridge::shared()`) seen as a `MetalViewBridge`.
MetalViewBridge& sharedBridgeForViews();

/// The view a coordinator drives: its size, its surface and whether the window is being resized.
class MetalViewSurface {
public:
    virtual ~MetalViewSurface() = default;
    /// Size in points.
    virtual ViewSize boundsSize() const = 0;
    /// The drawable's pixel size for a view of `points`.
    virtual ViewSize effectiveDrawableSize(ViewSize points) const = 0;
    /// The surface handed to the engine; null when there is none.
    virtual std::shared_ptr<RenderSurfaceLayer> metalLayer() const = 0;
    /// A resize happened in the last 50 ms.
    virtual bool isInLiveResize() const = 0;
};

/// A source of frame callbacks at a rate: the display link's stand-in (`FramePump` in the applications).
class DisplayLink {
public:
    /// Called with the callback's time and the refresh period, both in seconds.
    using Callback = std::function<void(double displayTime, double refreshPeriod)>;
    virtual ~DisplayLink() = default;
    /// Frames per second the callbacks come at.
    virtual void setRate(double framesPerSecond) = 0;
};

/// The configuration a panel hands in for one engine surface.
struct MetalView {
    RenderViewKind viewKind = RenderViewKind::Scene;
    /// An active view receives input.
    bool isActive = false;
    /// Only a driving view owns a display link, polls the game controller and ticks the engine.
    bool drivesLoop = false;
    RenderTargetResolution renderTargetResolution = RenderTargetResolution::Native;
    std::optional<int> preferredFrameRate;
    /// True: the key was consumed.
    std::function<bool(uint16_t)> onKeyDownIntercept;
    std::function<void(double width, double height)> onDrawableSizeChanged;
    std::function<void()> onEngineReady;
    /// Posted when this view's start of the engine fails (the engine has logged why).
    std::function<void()> onEngineFailed;
    /// The scene view's brushes; the editor model builds them from its brush settings.
    TerrainPaintConfig terrainPaintConfig;
    FoliagePaintConfig foliagePaintConfig;

    /// What a coordinator is made with besides the configuration.
    struct Services {
        Scheduler* scheduler = nullptr;
        std::function<MetalViewBridge&()> bridge = [] () -> MetalViewBridge& { return sharedBridgeForViews(); };
        /// Made when a driving view starts; null: no controller is read.
        std::function<std::unique_ptr<GameControllerSource>()> controllers;
        /// Made when a driving view starts.
        std::function<std::unique_ptr<DisplayLink>(DisplayLink::Callback)> displayLink;
    };

    class Coordinator;
};

/// Starts the engine once per process, hands the view's surface and drawable size to the engine and, for a
/// driving view, paces frames, polls the game controller and ticks. Plain C++; main thread only.
class MetalView::Coordinator {
public:
    static constexpr double kEngineStartRetrySeconds = 0.1;
    static constexpr double kResizeDelaySeconds = 0.012;
    static constexpr double kLiveResizeDelaySeconds = 0.033;
    static constexpr float kResizeThresholdPixels = 2.0f;

    Coordinator(const MetalView& view, Services services);
    /// Cancels pending work, drops the display link and detaches the surface.
    ~Coordinator();
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    /// The view driven; null detaches it (not owned).
    void setSurface(MetalViewSurface* surface) { m_surface = surface; }
    MetalViewSurface* surface() const { return m_surface; }

    /// Queues `initializeEngine` on the scheduler.
    void queueEngineStart();
    /// Starts the engine when the view has a size, else retries every 0.1 s.
    void initializeEngine();
    /// Where an active view's key and text events go.
    MetalViewBridge& inputBridge() { return m_services.bridge(); }
    /// Debounced hand-off of a new view size (points).
    void handleResize(ViewSize points);
    void applyMetalLayerIfNeeded();
    void detachMetalLayer();
    void setupDisplayLink();
    /// One display-link callback; `displayTime` nothing: the scheduler's clock.
    void renderFrame(std::optional<double> displayTime, double refreshPeriod);
    /// A change resets the frame timing and re-applies the rate.
    void setPreferredFrameRate(std::optional<int> framesPerSecond);
    /// `preferredFrameRate`, else 60 for the scene and game views; may be nothing for the preview.
    std::optional<int> effectiveFrameRate() const;

    bool isEngineInitialized() const { return m_isEngineInitialized; }
    bool hasBridge() const { return m_bridge != nullptr; }
    /// The bridge once the engine started through this coordinator; null before.
    MetalViewBridge* engineBridge() const { return m_bridge; }
    bool hasDisplayLink() const { return m_displayLink != nullptr; }
    float lastDrawableWidth() const { return m_lastDrawableWidth; }
    float lastDrawableHeight() const { return m_lastDrawableHeight; }
    const FramePacer& pacer() const { return m_pacer; }

    /// Whether some view has started the engine in this process.
    static bool engineInitialized();
    /// Forgets that the engine was started (tests that restart it).
    static void resetEngineInitialized();

private:
    void deferredResize(ViewSize points);
    void pollGameController(MetalViewBridge& bridge);
    void applyRate();

    RenderViewKind m_viewKind;
    bool m_drivesLoop;
    std::optional<int> m_preferredFrameRate;
    std::function<bool(uint16_t)> m_onKeyDownIntercept;
    std::function<void(double, double)> m_onDrawableSizeChanged;
    std::function<void()> m_onEngineReady;
    std::function<void()> m_onEngineFailed;
    Services m_services;

    MetalViewBridge* m_bridge = nullptr;
    MetalViewSurface* m_surface = nullptr;
    std::unique_ptr<DisplayLink> m_displayLink;
    std::weak_ptr<RenderSurfaceLayer> m_lastAppliedMetalLayer;
    float m_lastDrawableWidth = 0.0f;
    float m_lastDrawableHeight = 0.0f;
    uint64_t m_pendingResize = 0;
    uint64_t m_pendingStart = 0;
    std::mutex m_frameTimingLock;
    FramePacer m_pacer;
    bool m_isEngineInitialized = false;
    std::mutex m_gameControllerLock;
    std::unique_ptr<GameControllerSource> m_controllers;
};

} // namespace Solvarin
