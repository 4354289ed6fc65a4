#pragma once

#include "Views/MetalView.h"

#include <QImage>
#include <QWidget>

#include <chrono>
#include <memory>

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
    /// Key and text events go to this bridge when set (an active view).
    void setInputBridge(MetalViewBridge* bridge, std::function<bool(uint16_t)> keyDownIntercept = {});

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

private:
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
