#include "Views/MetalDisplayView.h"

#include "Rendering/GPU/PresentationLayer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Views/HostKeyCodes.h"

#include <QKeyEvent>
#include <QPainter>

#include <cstring>
#include <mutex>
#include <vector>

namespace Solvarin {

/// Shared with the layer's present handler, which runs on the GL thread and may outlive the widget.
struct MetalDisplayView::Presented {
    std::mutex mutex;
    MetalDisplayView* view = nullptr;
    QImage image;
    /// Pictures the view has let go of, reused so a presentation neither allocates nor faults in pages.
    std::vector<QImage> spares;
    bool repaintPending = false;
};

namespace {

constexpr auto kLiveResizeWindow = std::chrono::milliseconds(50);

} // namespace

MetalDisplayView::MetalDisplayView(QWidget* parent)
    : QWidget(parent)
    , m_layer(std::make_shared<RenderSurfaceLayer>())
    , m_presented(std::make_shared<Presented>())
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_presented->view = this;
    m_layer->setPixelFormat(RenderSurfaceLayer::kPixelFormatBGRA8Unorm);
    m_layer->presentationLayer()->setMaximumDrawableCount(3);
    std::weak_ptr<Presented> weak = m_presented;
    m_layer->presentationLayer()->setPresentHandler(
        [weak](const GPU::Ref<GPU::Texture>& texture, uint64_t) {
            const auto presented = weak.lock();
            if (!presented || !texture)
                return;
            // Runs on the GL thread, so the read-back happens inline, once per presentation.
            QImage image;
            {
                std::lock_guard lock(presented->mutex);
                for (auto spare = presented->spares.begin(); spare != presented->spares.end(); ++spare) {
                    // Detached: the view no longer paints it, so it can be written.
                    if (spare->isDetached()) {
                        image = std::move(*spare);
                        presented->spares.erase(spare);
                        break;
                    }
                }
            }
            if (!readPresentedTexture(*texture, image))
                return;
            std::lock_guard lock(presented->mutex);
            if (!presented->image.isNull()) {
                presented->spares.push_back(std::move(presented->image));
                if (presented->spares.size() > 2)
                    presented->spares.erase(presented->spares.begin());
            }
            presented->image = std::move(image);
            if (!presented->view || presented->repaintPending)
                return;
            presented->repaintPending = true;
            QMetaObject::invokeMethod(presented->view, [view = presented->view] { view->showPresented(); },
                Qt::QueuedConnection);
        });
}

bool MetalDisplayView::readPresentedTexture(GPU::Texture& texture, QImage& image)
{
    const GPU::PixelFormat format = texture.pixelFormat();
    if (format != GPU::PixelFormat::BGRA8Unorm && format != GPU::PixelFormat::BGRA8Unorm_sRGB)
        return false;
    const QSize size(int(texture.width()), int(texture.height()));
    if (image.size() != size || image.format() != QImage::Format_RGB32)
        image = QImage(size, QImage::Format_RGB32);
    // The surface's alpha is whatever the frame left there; the widget's picture is opaque.
    return !image.isNull()
        && texture.getOpaqueBytes(image.bits(), size_t(image.bytesPerLine()),
            GPU::Region::make2D(0, 0, texture.width(), texture.height()), 0);
}

MetalDisplayView::~MetalDisplayView()
{
    m_layer->presentationLayer()->setPresentHandler(nullptr);
    std::lock_guard lock(m_presented->mutex);
    m_presented->view = nullptr;
}

void MetalDisplayView::showPresented()
{
    {
        std::lock_guard lock(m_presented->mutex);
        m_presented->repaintPending = false;
        m_image = m_presented->image;
    }
    update();
}

QImage MetalDisplayView::latestImage() const
{
    return m_image;
}

void MetalDisplayView::setInputBridge(MetalViewBridge* bridge, std::function<bool(uint16_t)> keyDownIntercept)
{
    m_inputBridge = bridge;
    m_keyDownIntercept = std::move(keyDownIntercept);
}

double MetalDisplayView::contentsScale() const
{
    const double scale = devicePixelRatioF();
    return scale > 0 ? scale : 1.0;
}

ViewSize MetalDisplayView::boundsSize() const
{
    return {double(width()), double(height())};
}

ViewRect MetalDisplayView::metalLayerFrame(ViewSize points) const
{
    return Solvarin::metalLayerFrame(points, m_resolution, m_exactFixedTarget, contentsScale());
}

ViewSize MetalDisplayView::effectiveDrawableSize(ViewSize points) const
{
    return Solvarin::effectiveDrawableSize(points, m_resolution, m_exactFixedTarget, contentsScale());
}

bool MetalDisplayView::isInLiveResize() const
{
    return std::chrono::steady_clock::now() - m_lastResize < kLiveResizeWindow;
}

void MetalDisplayView::updateLayer(ViewSize points)
{
    if (!(points.width > 0 && points.height > 0))
        return;
    const ViewSize drawable = effectiveDrawableSize(points);
    m_layer->setDrawableSize(uint32_t(drawable.width), uint32_t(drawable.height));
}

void MetalDisplayView::sizeChanged(ViewSize points)
{
    updateLayer(points);
    if (points.width > 0 && points.height > 0 && m_coordinator)
        m_coordinator->handleResize(points);
}

void MetalDisplayView::setRenderTargetResolution(RenderTargetResolution resolution)
{
    if (resolution == m_resolution)
        return;
    m_resolution = resolution;
    sizeChanged(boundsSize());
}

void MetalDisplayView::setUsesExactFixedRenderTarget(bool exact)
{
    if (exact == m_exactFixedTarget)
        return;
    m_exactFixedTarget = exact;
    sizeChanged(boundsSize());
}

void MetalDisplayView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_lastResize = std::chrono::steady_clock::now();
    sizeChanged(boundsSize());
}

void MetalDisplayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateLayer(boundsSize());
    if (m_inputBridge)
        setFocus();
}

bool MetalDisplayView::event(QEvent* event)
{
    // A move to a screen of another pixel ratio changes the drawable size; the engine is told as on a resize
    // (an unchanged size is dropped there).
    if (event->type() == QEvent::ScreenChangeInternal)
        sizeChanged(boundsSize());
    return QWidget::event(event);
}

void MetalDisplayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black shows around a letterboxed picture and before the first one.
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull())
        return;
    const ViewRect frame = metalLayerFrame(boundsSize());
    painter.drawImage(QRectF(frame.x, frame.y, frame.width, frame.height), m_image);
}

void MetalDisplayView::keyPressEvent(QKeyEvent* event)
{
    if (!m_inputBridge) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto code = macKeyCodeForQtKey(event->key());
    if (code && m_keyDownIntercept && m_keyDownIntercept(*code))
        return;
    if (code && !event->isAutoRepeat())
        m_inputBridge->handleKeyDown(*code);
    if (const QString text = event->text(); !text.isEmpty() && text.at(0).isPrint())
        m_inputBridge->handleTextInput(text.toStdString());
}

void MetalDisplayView::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_inputBridge) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    if (event->isAutoRepeat())
        return;
    if (const auto code = macKeyCodeForQtKey(event->key()))
        m_inputBridge->handleKeyUp(*code);
}

MetalDisplayView* makeMetalDisplayView(const MetalView& view, MetalView::Coordinator& coordinator, QWidget* parent)
{
    auto* widget = new MetalDisplayView(parent);
    widget->setCoordinator(&coordinator);
    if (view.isActive)
        widget->setInputBridge(&coordinator.inputBridge(), view.onKeyDownIntercept);
    widget->setRenderTargetResolution(view.renderTargetResolution);
    widget->setUsesExactFixedRenderTarget(false);
    coordinator.setSurface(widget);
    coordinator.queueEngineStart();
    return widget;
}

void updateMetalDisplayView(const MetalView& view, MetalDisplayView& widget, MetalView::Coordinator& coordinator)
{
    coordinator.applyMetalLayerIfNeeded();
    widget.setInputBridge(view.isActive ? &coordinator.inputBridge() : nullptr, view.onKeyDownIntercept);
    widget.setUsesExactFixedRenderTarget(false);
    widget.setRenderTargetResolution(view.renderTargetResolution);
    coordinator.setPreferredFrameRate(view.preferredFrameRate);
}

void dismantleMetalDisplayView(MetalDisplayView& widget, MetalView::Coordinator& coordinator)
{
    widget.setInputBridge(nullptr);
    coordinator.detachMetalLayer();
    widget.setCoordinator(nullptr);
    coordinator.setSurface(nullptr);
}

} // namespace Solvarin
