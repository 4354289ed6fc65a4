/*
 * Connects an engine surface to a Qt widget in both directions. Pictures come in on the presenting
 * thread, where the layer's present handler reads each texture into a QImage, stores it in a
 * shared block and queues a repaint for the main thread. Input goes out from the Qt events, with
 * pointer positions mapped to drawable pixels: the input bridge takes keys, buttons and motion,
 * the coordinator's engine bridge takes picking and brush strokes. Size and resolution changes
 * meet in one place that resizes the drawables before telling the coordinator. The free functions
 * at the end wire a widget to its coordinator, update it and detach it.
 */
#include "Views/MetalDisplayView.h"

#include "Rendering/GPU/Presentation/PresentationLayer.h"
#include "Rendering/GPU/Texture.h"
#include "Rendering/Targets/RenderSurfaceLayer.h"
#include "Views/EditorKeyEvent.h"
#include "Views/HostKeyCodes.h"
#include "Core/EnvironmentSwitches.h"
#include "Views/QtScheduler.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Solvarin {

/// Shared with the layer's present handler, which runs on the GL thread and may outlive the widget.
struct MetalDisplayView::Presented {
    std::mutex mutex;
    // Null once the widget's destructor has run; a handler call still under way then stores its
    // picture but queues no repaint.
    MetalDisplayView* view = nullptr;
    QImage image;
    /// Pictures the view has let go of, reused so a presentation neither allocates nor faults in pages.
    std::vector<QImage> spares;
    // Set when a repaint is queued and cleared by showPresented. Presentations arriving in between
    // only replace `image`, so a slow main thread does not collect a backlog of repaints.
    bool repaintPending = false;
    /// Read on the presenting thread; under `mutex`.
    std::function<double()> clock;
    PresentedFrameRate rate;
};

namespace {

constexpr auto kLiveResizeWindow = std::chrono::milliseconds(50);
/// A trackpad's pixel deltas are scaled to about a wheel line's size.
constexpr float kPreciseScrollScale = 0.12f;

// Takes a pointer to member so one helper can test different switches. A switch counts as set as
// soon as it holds a value, whatever that value is.
bool switchSet(EnvironmentSwitches::Value EnvironmentSwitches::*field)
{
    return EnvironmentSwitches::get(field).has_value();
}

} // namespace

MetalDisplayView::MetalDisplayView(QWidget* parent)
    : QWidget(parent)
    , m_layer(std::make_shared<RenderSurfaceLayer>())
    , m_presented(std::make_shared<Presented>())
{
    // paintEvent fills the whole rectangle itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keyboard focus only with an input bridge: see setInputBridge.
    setFocusPolicy(Qt::NoFocus);
    m_presented->view = this;
    // readPresentedTexture accepts only the BGRA8 formats; with another format here no picture
    // would reach the widget.
    m_layer->setPixelFormat(RenderSurfaceLayer::kPixelFormatBGRA8Unorm);
    m_layer->presentationLayer()->setMaximumDrawableCount(3);
    // A weak reference, so the handler stored in the layer does not keep the block and its
    // pictures alive after the widget is gone.
    std::weak_ptr<Presented> weak = m_presented;
    m_layer->presentationLayer()->setPresentHandler(
        [weak](const GPU::Ref<GPU::Texture>& texture, uint64_t) {
            const auto presented = weak.lock();
            if (!presented || !texture)
                return;
            // Runs on the GL thread, so the read-back happens inline, once per presentation.
            QImage image;
            {
                // The lock covers only the search for a spare. The read-back below runs without
                // it, so showPresented does not have to wait for a whole copy.
                std::lock_guard lock(presented->mutex);
                for (auto spare = presented->spares.begin(); spare != presented->spares.end(); ++spare) {
                    // Detached: the view no longer paints it, so it can be written.
                    if (spare->isDetached()) {
                        // Moving keeps the pixels singly owned, so bits() later writes in place; a
                        // copy would make it allocate and duplicate them.
                        image = std::move(*spare);
                        presented->spares.erase(spare);
                        break;
                    }
                }
            }
            // On failure the previous picture stays in place, no repaint is queued and the spare
            // taken above is given up.
            if (!readPresentedTexture(*texture, image))
                return;
            std::lock_guard lock(presented->mutex);
            if (!presented->image.isNull()) {
                // The replaced picture may still be shared with the widget's m_image; it is parked
                // anyway and skipped until the widget lets go. Beyond two spares the oldest goes:
                // retiring pictures 1, 2 and 3 with none reused leaves 2 and 3.
                presented->spares.push_back(std::move(presented->image));
                if (presented->spares.size() > 2)
                    presented->spares.erase(presented->spares.begin());
            }
            presented->image = std::move(image);
            // Counted before the repaint check, so a picture that is replaced before it is painted
            // still counts towards the rate.
            presented->rate.notePresented(presented->clock ? presented->clock() : steadySeconds());
            if (!presented->view || presented->repaintPending)
                return;
            presented->repaintPending = true;
            // Posted while the mutex is held: the destructor needs the same mutex to clear `view`,
            // so the widget cannot vanish between the null check and the post. Qt discards a
            // queued call whose receiver is destroyed before it runs.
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
    // Allocates only when the size or format changed. On little-endian machines Format_RGB32 lies
    // in memory as blue, green, red and an unused byte, the channel order of BGRA8.
    if (image.size() != size || image.format() != QImage::Format_RGB32)
        image = QImage(size, QImage::Format_RGB32);
    // The surface's alpha is whatever the frame left there; the widget's picture is opaque.
    return !image.isNull()
        && texture.getOpaqueBytes(image.bits(), size_t(image.bytesPerLine()),
            GPU::Region::make2D(0, 0, texture.width(), texture.height()), 0);
}

MetalDisplayView::~MetalDisplayView()
{
    // Removing the handler keeps later presentations away; clearing `view` under the lock covers a
    // call that is already running.
    m_layer->presentationLayer()->setPresentHandler(nullptr);
    std::lock_guard lock(m_presented->mutex);
    m_presented->view = nullptr;
}

void MetalDisplayView::showPresented()
{
    {
        // The flag is cleared under the same lock that takes the picture. A presentation after
        // this point queues its own repaint, so the newest picture is not left unshown.
        std::lock_guard lock(m_presented->mutex);
        m_presented->repaintPending = false;
        // Shares the pixels instead of copying them. Dropping the previous m_image is what lets
        // its spare become detached and writable again.
        m_image = m_presented->image;
    }
    update();
}

void MetalDisplayView::setClock(std::function<double()> clock)
{
    // The clock is kept twice: m_clock serves the pointer throttles on the main thread, the shared
    // copy serves the presenting thread under the mutex. The rate starts over because times from
    // two clocks cannot be compared.
    m_clock = clock;
    std::lock_guard lock(m_presented->mutex);
    m_presented->clock = std::move(clock);
    m_presented->rate.reset();
}

int64_t MetalDisplayView::presentedFramesPerSecond() const
{
    double now = 0;
    {
        std::lock_guard lock(m_presented->mutex);
        now = m_presented->clock ? m_presented->clock() : steadySeconds();
    }
    return m_presented->rate.framesPerSecond(now);
}

QImage MetalDisplayView::latestImage() const
{
    return m_image;
}

void MetalDisplayView::setInputBridge(MetalViewBridge* bridge, std::function<bool(uint16_t)> keyDownIntercept)
{
    m_inputBridge = bridge;
    // Replaced on each call, so leaving the argument out removes an earlier intercept.
    m_keyDownIntercept = std::move(keyDownIntercept);
    // A view that forwards no input (an inactive one, such as the animation preview) never holds the keyboard:
    // neither a click nor Tab gives it the focus, and it gives the focus up when its bridge goes.
    setFocusPolicy(bridge ? Qt::StrongFocus : Qt::NoFocus);
    if (!bridge && hasFocus())
        clearFocus();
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
    // The qualified name selects the free function; unqualified, the lookup would stop at this
    // member.
    return Solvarin::metalLayerFrame(points, m_resolution, m_exactFixedTarget, contentsScale());
}

ViewSize MetalDisplayView::effectiveDrawableSize(ViewSize points) const
{
    return Solvarin::effectiveDrawableSize(points, m_resolution, m_exactFixedTarget, contentsScale());
}

bool MetalDisplayView::isInLiveResize() const
{
    // The state expires by itself, without an end-of-resize signal: 30 ms after the last resize
    // event it is true, at 50 ms it is false.
    return std::chrono::steady_clock::now() - m_lastResize < kLiveResizeWindow;
}

void MetalDisplayView::updateLayer(ViewSize points)
{
    // The negated form refuses NaN as well as zero and negative sizes. The layer then keeps its
    // last drawable size.
    if (!(points.width > 0 && points.height > 0))
        return;
    const ViewSize drawable = effectiveDrawableSize(points);
    m_layer->setDrawableSize(uint32_t(drawable.width), uint32_t(drawable.height));
}

void MetalDisplayView::sizeChanged(ViewSize points)
{
    // The layer is resized first, so the coordinator's resize handling already finds the new
    // drawable size. This step also works with no coordinator attached.
    updateLayer(points);
    if (points.width > 0 && points.height > 0 && m_coordinator)
        m_coordinator->handleResize(points);
}

void MetalDisplayView::setRenderTargetResolution(RenderTargetResolution resolution)
{
    // Lets updateMetalDisplayView re-apply the same value freely, without a resize reaching the
    // coordinator each time.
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
    // Stamped before sizeChanged, so isInLiveResize() is already true while the coordinator
    // handles this resize.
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
    // Scales the picture into the current frame, so one rendered at an earlier size still fills it
    // until the next presentation.
    painter.drawImage(QRectF(frame.x, frame.y, frame.width, frame.height), m_image);
}

void MetalDisplayView::keyPressEvent(QKeyEvent* event)
{
    if (!m_inputBridge) {
        QWidget::keyPressEvent(event);
        return;
    }
    const auto code = macKeyCodeForQtKey(event->key());
    // The intercept is asked only about keys that have a code. When it returns true, the press
    // sends neither a key-down nor text.
    if (code && m_keyDownIntercept && m_keyDownIntercept(*code))
        return;
    // A held key's repeats go on as key-downs, as the platform's repeated key-downs do.
    if (code)
        m_inputBridge->handleKeyDown(*code);
    // Text is handled apart from the code, so a key missing from the table can still type: its
    // characters go on if solvarinCommittedText accepts them.
    EditorKeyEvent key;
    key.modifierFlags = macModifierFlagsForQt(int(event->modifiers()));
    if (!event->text().isEmpty())
        key.characters = event->text().toStdString();
    if (const std::optional<std::string> text = solvarinCommittedText(key))
        m_inputBridge->handleTextInput(*text);
}

void MetalDisplayView::keyReleaseEvent(QKeyEvent* event)
{
    if (!m_inputBridge) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    // Key repeat can arrive as release and press pairs. Dropping the repeated releases leaves the
    // engine a run of key-downs closed by one key-up.
    if (event->isAutoRepeat())
        return;
    if (const auto code = macKeyCodeForQtKey(event->key()))
        m_inputBridge->handleKeyUp(*code);
}

void MetalDisplayView::setPointerRoles(bool allowsPicking, bool allowsCameraControl, bool usesCapturedGameMouse)
{
    m_allowsPicking = allowsPicking;
    m_allowsCameraControl = allowsCameraControl;
    m_usesCapturedGameMouse = usesCapturedGameMouse;
    // Without tracking, Qt sends moves only while a button is held, and the hover preview and the
    // captured game pointer would get none.
    setMouseTracking(true);
}

MetalViewBridge* MetalDisplayView::engineBridge() const
{
    return m_coordinator ? m_coordinator->engineBridge() : nullptr;
}

void MetalDisplayView::setBrushes(const TerrainPaintConfig& terrain, const FoliagePaintConfig& foliage)
{
    MetalViewBridge* bridge = engineBridge();
    // Old and new brushes are compared before the members are overwritten below. A new target ends
    // the terrain stroke even when the brush stays enabled.
    const bool terrainEnds = (m_terrain.enabled && !terrain.enabled)
        || m_terrain.targetEntityUUID != terrain.targetEntityUUID;
    const bool foliageDisabled = m_foliage.enabled && !foliage.enabled;
    const bool foliageRetargeted = m_foliage.targetEntityUUID != foliage.targetEntityUUID
        || m_foliage.modelPath != foliage.modelPath;
    m_terrain = terrain;
    m_foliage = foliage;
    // The brushes are stored even without an engine bridge, so they are already in place when the
    // engine starts.
    if (!bridge)
        return;
    if (terrainEnds) {
        bridge->endTerrainPaint();
        bridge->clearTerrainBrushPreview();
    }
    if (foliageDisabled) {
        bridge->endFoliagePaint();
        bridge->clearTerrainBrushPreview();
    } else if (foliageRetargeted) {
        // Changing just the target or model of an enabled brush ends the stroke but, unlike
        // disabling it, does not clear the preview here.
        bridge->endFoliagePaint();
    }
}

MetalDisplayView::PointerMapping MetalDisplayView::mapPointer(QPointF point) const
{
    const ViewSize bounds = boundsSize();
    const ViewSize drawable = effectiveDrawableSize(bounds);
    const ViewRect frame = metalLayerFrame(bounds);
    // The lower bound of 1 avoids a division by zero for an empty frame. With a frame at (0, 75)
    // of 800 by 450 and a 1600 by 900 drawable, the point (400, 187.5) gives u 0.5 and down 0.25,
    // hence x 800, yDown 225 and yUp 675.
    const double u = (point.x() - frame.x) / std::max(frame.width, 1.0);
    const double down = (point.y() - frame.y) / std::max(frame.height, 1.0);
    PointerMapping at;
    at.x = float(drawable.width * u);
    at.yDown = float(drawable.height * down);
    at.yUp = float(drawable.height - drawable.height * down);
    at.screenWidth = float(drawable.width);
    at.screenHeight = float(drawable.height);
    return at;
}

bool MetalDisplayView::runtimeFreesCursor()
{
    // Never getenv: concurrent setenv on the engine thread can crash it.
    return switchSet(&EnvironmentSwitches::runtimeFrontend) || switchSet(&EnvironmentSwitches::runtimeCursorFree);
}

// Evaluated on each move without a button, so a switch set while the game runs frees the pointer
// from the next move on.
bool MetalDisplayView::capturesGameMouse() const
{
    return m_usesCapturedGameMouse && !runtimeFreesCursor();
}

void MetalDisplayView::dispatchPosition(const PointerMapping& at)
{
    if (m_inputBridge)
        m_inputBridge->handleMousePosition(at.x, at.yDown);
}

void MetalDisplayView::sendPreview(const PointerMapping& at, double now)
{
    MetalViewBridge* bridge = engineBridge();
    // With previews due every 11.1 ms, moves at 1.000, 1.008 and 1.016 s send the first and the
    // third. The time is stamped only when a brush is armed, so plain hovering does not delay the
    // first preview after arming.
    if (!bridge || now - m_lastPreviewDispatch < kPreviewDispatchInterval)
        return;
    const BrushPoint point {at.x, at.yUp, at.screenWidth, at.screenHeight};
    // Foliage takes precedence when both brushes are armed, here as in the press and move
    // handlers. It borrows the terrain preview: only the target and radius come from the foliage
    // brush, the rest is fixed.
    if (foliageArmed()) {
        m_lastPreviewDispatch = now;
        bridge->updateTerrainBrushPreview(m_foliage.targetEntityUUID, point,
            {TerrainBrushMode::Paint, 1, TerrainSculptTool::Raise, m_foliage.radius, 0.15f, 0, ""});
    } else if (terrainArmed()) {
        m_lastPreviewDispatch = now;
        bridge->updateTerrainBrushPreview(m_terrain.targetEntityUUID, point,
            {m_terrain.mode, m_terrain.layer, m_terrain.sculptTool, m_terrain.radius, m_terrain.hardness,
                m_terrain.maskPreset, m_terrain.maskPath});
    }
}

void MetalDisplayView::setCursorHidden(bool hidden)
{
    // Acts only on a change, so a right-button release that never hid the cursor leaves it alone.
    if (hidden == m_cursorHidden)
        return;
    m_cursorHidden = hidden;
    if (hidden)
        setCursor(Qt::BlankCursor);
    else
        unsetCursor();
}

void MetalDisplayView::mousePressEvent(QMouseEvent* event)
{
    const PointerMapping at = mapPointer(event->position());
    m_lastPointer = event->position();
    if (event->button() == Qt::RightButton) {
        if (!m_inputBridge)
            return;
        // The position goes out ahead of the button, so the engine knows where the press happened
        // when it arrives.
        dispatchPosition(at);
        setFocus(Qt::MouseFocusReason);
        m_isRightMouseDown = true;
        if (m_allowsCameraControl && !m_usesCapturedGameMouse)
            setCursorHidden(true);
        m_inputBridge->handleMouseButton(1, true);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_inputBridge)
        setFocus(Qt::MouseFocusReason);
    m_isLeftMouseDown = true;
    dispatchPosition(at);
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    const bool additive = event->modifiers().testFlag(Qt::ControlModifier);
    const double now = m_clock ? m_clock() : steadySeconds();
    MetalViewBridge* bridge = engineBridge();
    // The engine bridge takes y from the bottom of the drawable, while dispatchPosition sends y
    // from the top to the input bridge.
    const BrushPoint point {at.x, at.yUp, at.screenWidth, at.screenHeight};
    if (foliageArmed()) {
        // Stamping both times makes the first stroke update and preview wait a full interval after
        // the begin call. The press then belongs to the brush, bridge or not: no button or pick is
        // sent.
        m_lastPreviewDispatch = m_lastPaintDispatch = now;
        if (bridge)
            bridge->beginFoliagePaint(m_foliage, point, alt);
        return;
    }
    if (terrainArmed()) {
        m_lastPreviewDispatch = m_lastPaintDispatch = now;
        if (bridge)
            bridge->beginTerrainPaint(m_terrain, point, alt);
        return;
    }
    if (m_inputBridge)
        m_inputBridge->handleMouseButton(0, true);
    if (m_allowsPicking && bridge)
        bridge->handleMouseClick(at.x, at.yUp, at.screenWidth, at.screenHeight, additive);
}

void MetalDisplayView::mouseMoveEvent(QMouseEvent* event)
{
    const PointerMapping at = mapPointer(event->position());
    // Qt has no raw deltas: they come from successive positions.
    const QPointF delta = m_lastPointer ? event->position() - *m_lastPointer : QPointF();
    m_lastPointer = event->position();
    const bool anyButton = m_isLeftMouseDown || m_isRightMouseDown;
    if (!anyButton) {
        // A captured pointer sends deltas only: no position, and no brush preview.
        if (capturesGameMouse()) {
            if (m_inputBridge)
                m_inputBridge->handleMouseMove(float(delta.x()), float(delta.y()));
            return;
        }
        dispatchPosition(at);
        sendPreview(at, m_clock ? m_clock() : steadySeconds());
        return;
    }
    if (m_isRightMouseDown && m_inputBridge) {
        dispatchPosition(at);
        m_inputBridge->handleMouseMove(float(delta.x()), float(delta.y()));
        // With both buttons down, control falls through, so the camera motion just sent does not
        // stop a left-button stroke or drag.
        if (!m_isLeftMouseDown)
            return;
    }
    dispatchPosition(at);
    if (!m_isLeftMouseDown)
        return;
    MetalViewBridge* bridge = engineBridge();
    const double now = m_clock ? m_clock() : steadySeconds();
    const bool alt = event->modifiers().testFlag(Qt::AltModifier);
    const BrushPoint point {at.x, at.yUp, at.screenWidth, at.screenHeight};
    if (foliageArmed() || terrainArmed()) {
        sendPreview(at, now);
        // Strokes have their own limit of one update per 8.3 ms: after a press at 1.000 s, a move
        // at 1.005 s is skipped and one at 1.009 s is sent. Skipped points are not kept for later.
        if (!bridge || now - m_lastPaintDispatch < kPaintDispatchInterval)
            return;
        m_lastPaintDispatch = now;
        if (foliageArmed())
            bridge->updateFoliagePaint(m_foliage, point, alt);
        else
            bridge->updateTerrainPaint(m_terrain, point, alt);
        return;
    }
    if (m_allowsPicking && bridge)
        bridge->handleMouseDrag(at.x, at.yUp, at.screenWidth, at.screenHeight);
}

void MetalDisplayView::mouseReleaseEvent(QMouseEvent* event)
{
    const PointerMapping at = mapPointer(event->position());
    m_lastPointer = event->position();
    if (event->button() == Qt::RightButton) {
        if (!m_inputBridge)
            return;
        dispatchPosition(at);
        m_isRightMouseDown = false;
        setCursorHidden(false);
        m_inputBridge->handleMouseButton(1, false);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_isLeftMouseDown = false;
    dispatchPosition(at);
    // Zero lets the next preview through at once instead of waiting out the interval.
    m_lastPreviewDispatch = m_lastPaintDispatch = 0;
    MetalViewBridge* bridge = engineBridge();
    if (m_foliage.enabled && !m_foliage.targetEntityUUID.empty()) {
        if (bridge)
            bridge->endFoliagePaint();
    } else if (terrainArmed()) {
        if (bridge)
            bridge->endTerrainPaint();
    } else {
        if (m_inputBridge)
            m_inputBridge->handleMouseButton(0, false);
        if (m_allowsPicking && bridge)
            bridge->handleMouseUpEvent();
    }
}

void MetalDisplayView::wheelEvent(QWheelEvent* event)
{
    dispatchPosition(mapPointer(event->position()));
    if (!m_inputBridge)
        return;
    m_inputBridge->handleMouseScroll(scrollDelta(*event));
    event->accept();
}

float MetalDisplayView::scrollDelta(const QWheelEvent& event)
{
    // A pixel delta of 50 gives 6. Without pixel deltas, 120 units make one wheel step, so a finer
    // wheel reporting 60 gives 0.5.
    return !event.pixelDelta().isNull() ? float(event.pixelDelta().y()) * kPreciseScrollScale
                                        : float(event.angleDelta().y()) / 120.0f;
}

void MetalDisplayView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_lastPreviewDispatch = 0;
    // Forgetting the position prevents a jump: otherwise re-entering at the opposite edge would
    // send the whole width as one delta.
    m_lastPointer.reset();
    if (MetalViewBridge* bridge = engineBridge())
        bridge->clearTerrainBrushPreview();
}

namespace {

/// Picking in the active scene view, camera flight in active scene and game views, the game view's
/// captured pointer, and the brushes.
void applyPointerConfiguration(const MetalView& view, MetalDisplayView& widget)
{
    // An active game view gets camera control and capture but no picking. An inactive one keeps
    // the capture role, yet sends no deltas because it has no input bridge.
    widget.setPointerRoles(view.isActive && view.viewKind == RenderViewKind::Scene,
        view.isActive && view.viewKind != RenderViewKind::Preview, view.viewKind == RenderViewKind::Game);
    widget.setBrushes(view.terrainPaintConfig, view.foliagePaintConfig);
}

} // namespace

// The widget belongs to `parent`, or to the caller when that is null. It holds raw pointers to the
// coordinator and its input bridge, so dismantleMetalDisplayView must run before the coordinator
// goes.
MetalDisplayView* makeMetalDisplayView(const MetalView& view, MetalView::Coordinator& coordinator, QWidget* parent)
{
    auto* widget = new MetalDisplayView(parent);
    widget->setCoordinator(&coordinator);
    applyPointerConfiguration(view, *widget);
    if (view.isActive)
        widget->setInputBridge(&coordinator.inputBridge(), view.onKeyDownIntercept);
    widget->setRenderTargetResolution(view.renderTargetResolution);
    widget->setUsesExactFixedRenderTarget(false);
    // The surface is handed over with its input and resolution already set, and the engine start
    // is queued after that.
    coordinator.setSurface(widget);
    coordinator.queueEngineStart();
    return widget;
}

void updateMetalDisplayView(const MetalView& view, MetalDisplayView& widget, MetalView::Coordinator& coordinator)
{
    coordinator.applyMetalLayerIfNeeded();
    // Called for inactive views too, unlike at creation: passing null makes a view that was active
    // drop the bridge and the keyboard focus.
    widget.setInputBridge(view.isActive ? &coordinator.inputBridge() : nullptr, view.onKeyDownIntercept);
    applyPointerConfiguration(view, widget);
    widget.setUsesExactFixedRenderTarget(false);
    widget.setRenderTargetResolution(view.renderTargetResolution);
    coordinator.setPreferredFrameRate(view.preferredFrameRate);
}

void dismantleMetalDisplayView(MetalDisplayView& widget, MetalView::Coordinator& coordinator)
{
    // Input stops first, then the layer is detached while the coordinator still has its surface,
    // and only then are the two mutual pointers cleared. The widget itself is not deleted here.
    widget.setInputBridge(nullptr);
    coordinator.detachMetalLayer();
    widget.setCoordinator(nullptr);
    coordinator.setSurface(nullptr);
}

} // namespace Solvarin
