#pragma once

#include "Views/MetalView.h"
#include "Views/PresentedFrameRate.h"

#include <QImage>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QWheelEvent;

namespace Solvarin {

namespace GPU {
class Texture;
}

/// The widget that shows one engine surface: it owns the surface the engine renders into, paints the
/// newest presented picture (copied once per presentation, at most one repaint pending), sizes the
/// drawables from its own size and resolution, and tells its coordinator about resizes. Main thread.
class MetalDisplayView final : public QWidget, public MetalViewSurface {
public:
    explicit MetalDisplayView(QWidget* parent = nullptr);
    ~MetalDisplayView() override;

    /// Not owned; null detaches.
    void setCoordinator(MetalView::Coordinator* coordinator) { m_coordinator = coordinator; }
    /// Key and text events go to this bridge when set (an active view); only then does the view take the
    /// keyboard focus.
    void setInputBridge(MetalViewBridge* bridge, std::function<bool(uint16_t)> keyDownIntercept = {});

    /// What the pointer may do: pick and drag gizmos (active scene view), fly the camera (active scene
    /// and game views), and whether the game view's pointer is captured (sends deltas only).
    void setPointerRoles(bool allowsPicking, bool allowsCameraControl, bool usesCapturedGameMouse);
    /// Copies the brushes in; disarming or retargeting a brush ends its stroke at once.
    void setBrushes(const TerrainPaintConfig& terrain, const FoliagePaintConfig& foliage);
    const TerrainPaintConfig& terrainPaintConfig() const { return m_terrain; }
    const FoliagePaintConfig& foliagePaintConfig() const { return m_foliage; }
    /// Seconds on a monotonic clock; the stroke and preview throttles and the presented-frame rate read it
    /// (tests inject their own). The presenting thread calls it too, so it must be safe on any thread.
    void setClock(std::function<double()> clock);
    /// Pictures that reached this view in the last second, per second (`PresentedFrameRate`).
    int64_t presentedFramesPerSecond() const;
    static constexpr double kPreviewDispatchInterval = 1.0 / 90.0;
    static constexpr double kPaintDispatchInterval = 1.0 / 120.0;
    /// A widget point (top-left origin) in drawable pixels: x, y from the top, y from the bottom, and the
    /// drawable size. Unclamped: a point over a letterbox bar maps outside the drawable.
    struct PointerMapping {
        float x = 0, yDown = 0, yUp = 0, screenWidth = 0, screenHeight = 0;
    };
    PointerMapping mapPointer(QPointF point) const;
    /// The runtime UI's front end is up or asks for a free pointer: a game view's pointer is not captured.
    /// Read through the guarded switch store (the runtime UI sets them on the engine thread). Any thread.
    static bool runtimeFreesCursor();
    /// The engine's scroll of a wheel event: a trackpad's pixel delta times 0.12, else the wheel's lines.
    static float scrollDelta(const QWheelEvent& event);

    RenderTargetResolution renderTargetResolution() const { return m_resolution; }
    /// A change resizes the drawables and hands the new size on.
    void setRenderTargetResolution(RenderTargetResolution resolution);
    bool usesExactFixedRenderTarget() const { return m_exactFixedTarget; }
    void setUsesExactFixedRenderTarget(bool exact);
    /// Pixels per point: the widget's device pixel ratio.
    double contentsScale() const;
    /// Where the picture sits, in widget coordinates.
    ViewRect metalLayerFrame(ViewSize points) const;
    /// The picture last presented (null before the first).
    QImage latestImage() const;
    /// Reads a presented BGRA8 drawable into `image` as an opaque picture, reusing its pixels when it has
    /// the size and is not shared; false for another format or a failed read-back.
    static bool readPresentedTexture(GPU::Texture& texture, QImage& image);

    // MetalViewSurface
    ViewSize boundsSize() const override;
    ViewSize effectiveDrawableSize(ViewSize points) const override;
    std::shared_ptr<RenderSurfaceLayer> metalLayer() const override { return m_layer; }
    bool isInLiveResize() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    /// The bridge for picking and strokes: the coordinator's once the engine started.
    MetalViewBridge* engineBridge() const;
    bool terrainArmed() const { return m_terrain.enabled && !m_terrain.targetEntityUUID.empty(); }
    bool foliageArmed() const
    {
        return m_foliage.enabled && !m_foliage.targetEntityUUID.empty() && !m_foliage.modelPath.empty();
    }
    bool capturesGameMouse() const;
    void dispatchPosition(const PointerMapping& at);
    /// The armed brush's preview at most every 1/90 s.
    void sendPreview(const PointerMapping& at, double now);
    void setCursorHidden(bool hidden);
    struct Presented;
    void updateLayer(ViewSize points);
    void sizeChanged(ViewSize points);
    void showPresented();

    std::shared_ptr<RenderSurfaceLayer> m_layer;
    std::shared_ptr<Presented> m_presented;
    MetalView::Coordinator* m_coordinator = nullptr;
    MetalViewBridge* m_inputBridge = nullptr;
    std::function<bool(uint16_t)> m_keyDownIntercept;
    RenderTargetResolution m_resolution = RenderTargetResolution::Native;
    bool m_exactFixedTarget = false;
    QImage m_image;
    std::chrono::steady_clock::time_point m_lastResize {};
    TerrainPaintConfig m_terrain;
    FoliagePaintConfig m_foliage;
    bool m_allowsPicking = false;
    bool m_allowsCameraControl = false;
    bool m_usesCapturedGameMouse = false;
    bool m_isLeftMouseDown = false;
    bool m_isRightMouseDown = false;
    bool m_cursorHidden = false;
    double m_lastPreviewDispatch = 0;
    double m_lastPaintDispatch = 0;
    std::optional<QPointF> m_lastPointer;
    std::function<double()> m_clock;
};

/// Makes the widget for a configuration, as the panel does: wires it to the coordinator, sets input and
/// resolution, and queues the engine start on the coordinator's scheduler.
MetalDisplayView* makeMetalDisplayView(
    const MetalView& view, MetalView::Coordinator& coordinator, QWidget* parent = nullptr);
/// Re-applies a configuration to a made widget: surface re-hand-over, input, resolution, frame rate.
void updateMetalDisplayView(const MetalView& view, MetalDisplayView& widget, MetalView::Coordinator& coordinator);
/// Takes the widget out of the coordinator's hands before it goes: input off, surface detached.
void dismantleMetalDisplayView(MetalDisplayView& widget, MetalView::Coordinator& coordinator);

} // namespace Solvarin
