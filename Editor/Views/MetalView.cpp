/*
 * Connects one editor view to the shared engine: it starts the engine, hands over the view's layer
 * and pixel size, and drives frames when the view owns the loop. A coordinator runs from
 * queueEngineStart through initializeEngine, which sets m_bridge; resizes, layer changes and
 * frames do nothing until then. A driving view's display link then calls renderFrame, which asks
 * the pacer for a time step, sends the controller state and ticks. Coordinators share the
 * process-wide started flag, so later views reuse the running engine and only attach their own
 * layer.
 */
#include "Views/MetalView.h"

#include "Bridge/SolvarinEngineBridge.h"
#include "Host/Scheduler.h"
#include "Views/GameControllerSource.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

namespace {

// Shared by all coordinators and set only by a successful initialize(), so a failed start leaves
// it false and the next attempt calls the bridge again.
bool s_engineInitialized = false;

class SharedBridgeForViews final : public MetalViewBridge {
public:
    bool initialize() override { return bridge().initialize(); }
    void setLayer(RenderViewKind kind, std::shared_ptr<RenderSurfaceLayer> layer) override
    {
        // The switch has no default: a kind outside the three enumerators hands nothing to the
        // engine.
        switch (kind) {
        case RenderViewKind::Scene: bridge().setSceneMetalLayer(std::move(layer)); break;
        case RenderViewKind::Game: bridge().setGameMetalLayer(std::move(layer)); break;
        case RenderViewKind::Preview: bridge().setPreviewMetalLayer(std::move(layer)); break;
        }
    }
    void clearLayer(RenderViewKind kind, const RenderSurfaceLayer* layer) override
    {
        switch (kind) {
        case RenderViewKind::Scene: bridge().clearSceneMetalLayer(layer); break;
        case RenderViewKind::Game: bridge().clearGameMetalLayer(layer); break;
        case RenderViewKind::Preview: bridge().clearPreviewMetalLayer(layer); break;
        }
    }
    void resize(RenderViewKind kind, float width, float height) override
    {
        switch (kind) {
        case RenderViewKind::Scene: bridge().resizeSceneWithWidth(width, height); break;
        case RenderViewKind::Game: bridge().resizeGameWithWidth(width, height); break;
        case RenderViewKind::Preview: bridge().resizePreviewWithWidth(width, height); break;
        }
    }
    void setGamePresentationFrameRate(float framesPerSecond) override
    {
        bridge().setGamePresentationFrameRate(framesPerSecond);
    }
    bool tick(float dt) override { return bridge().tick(dt); }
    void handleGamepadState(const GamepadState& s) override
    {
        bridge().handleGamepadStateConnected(s.connected, s.leftX, s.leftY, s.rightX, s.rightY, s.leftTrigger,
            s.rightTrigger, s.buttons, s.glyphStyle);
    }
    void handleKeyDown(uint16_t macKeyCode) override { bridge().handleKeyDown(macKeyCode); }
    void handleKeyUp(uint16_t macKeyCode) override { bridge().handleKeyUp(macKeyCode); }
    void handleTextInput(const std::string& text) override { bridge().handleTextInput(text); }
    void handleMousePosition(float x, float y) override { bridge().handleMousePositionWithX(x, y); }
    void handleMouseMove(float dx, float dy) override { bridge().handleMouseMoveWithDeltaX(dx, dy); }
    void handleMouseButton(int32_t button, bool pressed) override { bridge().handleMouseButton(button, pressed); }
    void handleMouseScroll(float dy) override { bridge().handleMouseScrollWithDeltaY(dy); }
    void handleMouseClick(float x, float y, float w, float h, bool additive) override
    {
        bridge().handleMouseClickAtX(x, y, w, h, additive);
    }
    void handleMouseDrag(float x, float y, float w, float h) override { bridge().handleMouseDragAtX(x, y, w, h); }
    void handleMouseUpEvent() override { bridge().handleMouseUpEvent(); }
    // The config's enabled flag is not passed on, so whether a stroke may start has to be decided
    // before this call. The enums cross as their integer values, for example Sculpt as 1 and
    // Flatten as 2.
    void beginTerrainPaint(const TerrainPaintConfig& c, const BrushPoint& p, bool invert) override
    {
        bridge().beginTerrainPaintForEntity(c.targetEntityUUID, p.x, p.y, p.screenWidth, p.screenHeight,
            int32_t(c.mode), c.layer, int32_t(c.sculptTool), c.sculptResolution, c.radius, c.hardness, c.strength,
            c.spacing, c.maskPreset, c.maskPath, c.autoNormalize, invert);
    }
    // The whole config goes along again with each update, so a radius or strength changed in
    // mid-stroke reaches the engine with the next point.
    void updateTerrainPaint(const TerrainPaintConfig& c, const BrushPoint& p, bool invert) override
    {
        bridge().updateTerrainPaintForEntity(c.targetEntityUUID, p.x, p.y, p.screenWidth, p.screenHeight,
            int32_t(c.mode), c.layer, int32_t(c.sculptTool), c.sculptResolution, c.radius, c.hardness, c.strength,
            c.spacing, c.maskPreset, c.maskPath, c.autoNormalize, invert);
    }
    void endTerrainPaint() override { bridge().endTerrainPaint(); }
    void updateTerrainBrushPreview(const std::string& entity, const BrushPoint& p, const BrushPreview& b) override
    {
        bridge().updateTerrainBrushPreviewForEntity(entity, p.x, p.y, p.screenWidth, p.screenHeight, int32_t(b.mode),
            b.layer, int32_t(b.sculptTool), b.radius, b.hardness, b.maskPreset, b.maskPath);
    }
    void clearTerrainBrushPreview() override { bridge().clearTerrainBrushPreview(); }
    void beginFoliagePaint(const FoliagePaintConfig& c, const BrushPoint& p, bool erase) override
    {
        bridge().beginFoliagePaintForSurface(c.targetEntityUUID, c.modelPath, p.x, p.y, p.screenWidth, p.screenHeight,
            c.radius, c.instancesPerStamp, c.spacing, c.minimumScale, c.maximumScale, c.verticalOffset, c.randomYaw,
            c.alignToNormal, erase);
    }
    void updateFoliagePaint(const FoliagePaintConfig& c, const BrushPoint& p, bool erase) override
    {
        bridge().updateFoliagePaintForSurface(c.targetEntityUUID, c.modelPath, p.x, p.y, p.screenWidth,
            p.screenHeight, c.radius, c.instancesPerStamp, c.spacing, c.minimumScale, c.maximumScale,
            c.verticalOffset, c.randomYaw, c.alignToNormal, erase);
    }
    void endFoliagePaint() override { bridge().endFoliagePaint(); }

private:
    static SolvarinEngineBridge& bridge() { return SolvarinEngineBridge::shared(); }
};

} // namespace

MetalViewBridge& sharedBridgeForViews()
{
    // Built on the first call and kept for the life of the process, so the returned reference can
    // be stored.
    static SharedBridgeForViews bridge;
    return bridge;
}

// The settings are copied out of the view, so later edits to that MetalView do not reach the
// coordinator. A new frame rate has to come through setPreferredFrameRate.
MetalView::Coordinator::Coordinator(const MetalView& view, Services services)
    : m_viewKind(view.viewKind)
    , m_drivesLoop(view.drivesLoop)
    , m_preferredFrameRate(view.preferredFrameRate)
    , m_onKeyDownIntercept(view.onKeyDownIntercept)
    , m_onDrawableSizeChanged(view.onDrawableSizeChanged)
    , m_onEngineReady(view.onEngineReady)
    , m_onEngineFailed(view.onEngineFailed)
    , m_services(std::move(services))
{
}

MetalView::Coordinator::~Coordinator()
{
    // The posted tasks capture this, so both are cancelled before any member goes away. The
    // display link's callback captures it too and is dropped next, ahead of the controllers and
    // the layer that a frame would use.
    if (m_services.scheduler) {
        m_services.scheduler->cancel(m_pendingResize);
        m_services.scheduler->cancel(m_pendingStart);
    }
    m_displayLink.reset();
    {
        std::lock_guard lock(m_gameControllerLock);
        m_controllers.reset();
    }
    detachMetalLayer();
}

bool MetalView::Coordinator::engineInitialized()
{
    return s_engineInitialized;
}

void MetalView::Coordinator::resetEngineInitialized()
{
    // Clears the shared flag only. A coordinator that has already started keeps its
    // m_isEngineInitialized and its bridge.
    s_engineInitialized = false;
}

std::optional<int> MetalView::Coordinator::effectiveFrameRate() const
{
    // A preview without a preference yields nothing here, and renderFrame passes that on to the
    // pacer as no rate at all.
    if (m_preferredFrameRate || m_viewKind == RenderViewKind::Preview)
        return m_preferredFrameRate;
    return 60;
}

void MetalView::Coordinator::queueEngineStart()
{
    // A nonzero m_pendingStart means a start or retry is already waiting, so repeated calls queue
    // one task.
    if (m_services.scheduler && !m_pendingStart)
        m_pendingStart = m_services.scheduler->post([this] { initializeEngine(); });
}

void MetalView::Coordinator::initializeEngine()
{
    // The task that led here has run, so its id is cleared first; otherwise queueEngineStart would
    // go on seeing a pending start and refuse to post.
    m_pendingStart = 0;
    // Without a surface no retry is posted: the caller has to set one and queue the start again.
    if (m_isEngineInitialized || !m_surface)
        return;
    const ViewSize bounds = m_surface->boundsSize();
    // Written as a negated test so that a NaN size also counts as not ready. A view of 800 x 0
    // waits for the next retry.
    if (!(bounds.width > 0 && bounds.height > 0)) {
        if (m_services.scheduler)
            m_pendingStart = m_services.scheduler->post([this] { initializeEngine(); }, kEngineStartRetrySeconds);
        return;
    }
    MetalViewBridge& bridge = m_services.bridge();
    // Only the first view to get this far initializes the engine; the others find the flag set and
    // go straight to attaching their layer.
    if (!s_engineInitialized)
        s_engineInitialized = bridge.initialize();
    if (!s_engineInitialized) {
        // The next view that starts tries again; one waiting on this start (a headless run) must hear of it.
        if (m_onEngineFailed && m_services.scheduler)
            m_services.scheduler->post(m_onEngineFailed);
        return;
    }
    if (auto layer = m_surface->metalLayer()) {
        bridge.setLayer(m_viewKind, layer);
        // Remembered so that applyMetalLayerIfNeeded skips this layer and detachMetalLayer knows
        // which one to clear.
        m_lastAppliedMetalLayer = layer;
    }
    // Set only after a successful start, because the other methods take a non-null m_bridge as
    // leave to call the engine.
    m_bridge = &bridge;
    m_isEngineInitialized = true;
    if (m_viewKind == RenderViewKind::Game)
        bridge.setGamePresentationFrameRate(static_cast<float>(effectiveFrameRate().value_or(60)));
    // Sizes reported before m_bridge was set were dropped by deferredResize, so the current one is
    // sent through the same path now.
    handleResize(bounds);
    if (m_onEngineReady && m_services.scheduler)
        m_services.scheduler->post(m_onEngineReady);
    if (m_drivesLoop) {
        {
            // The controller source is made and refreshed before the display link exists, so the
            // first frame can already read it.
            std::lock_guard lock(m_gameControllerLock);
            if (m_services.controllers)
                m_controllers = m_services.controllers();
            if (m_controllers)
                m_controllers->refresh();
        }
        setupDisplayLink();
    }
}

void MetalView::Coordinator::handleResize(ViewSize points)
{
    if (!m_services.scheduler)
        return;
    // Each new size replaces the one still waiting, so a burst of changes ends in one resize with
    // the last size. During a live resize the wait is 33 ms instead of 12 ms, which spares the
    // engine more intermediate sizes.
    m_services.scheduler->cancel(m_pendingResize);
    const bool live = m_surface && m_surface->isInLiveResize();
    m_pendingResize = m_services.scheduler->post(
        [this, points] {
            m_pendingResize = 0;
            deferredResize(points);
        },
        live ? kLiveResizeDelaySeconds : kResizeDelaySeconds);
}

void MetalView::Coordinator::deferredResize(ViewSize points)
{
    if (!m_surface || !m_bridge)
        return;
    const ViewSize d = m_surface->effectiveDrawableSize(points);
    // Rounded up and held to at least one pixel, so a collapsed view never asks for a zero-sized
    // drawable.
    const float width = static_cast<float>(std::max(std::ceil(d.width), 1.0));
    const float height = static_cast<float>(std::max(std::ceil(d.height), 1.0));
    // The comparison is with the last size sent, not the last one seen, so small steps add up.
    // After 1000 x 600, a width of 1001 is skipped but 1002 goes out, even if it was reached one
    // pixel at a time.
    if (std::fabs(width - m_lastDrawableWidth) < kResizeThresholdPixels
        && std::fabs(height - m_lastDrawableHeight) < kResizeThresholdPixels)
        return;
    m_lastDrawableWidth = width;
    m_lastDrawableHeight = height;
    if (m_onDrawableSizeChanged)
        m_onDrawableSizeChanged(width, height);
    m_bridge->resize(m_viewKind, width, height);
}

void MetalView::Coordinator::applyMetalLayerIfNeeded()
{
    if (!m_bridge || !m_surface)
        return;
    const auto layer = m_surface->metalLayer();
    // The last layer is held weakly. Once it has been destroyed, lock() gives null, which differs
    // from any real layer, so the new one is applied.
    if (!layer || layer == m_lastAppliedMetalLayer.lock())
        return;
    m_lastAppliedMetalLayer = layer;
    m_lastDrawableWidth = m_lastDrawableHeight = 0.0f; // the next resize is always sent
    m_bridge->setLayer(m_viewKind, layer);
}

void MetalView::Coordinator::detachMetalLayer()
{
    // If the layer has already been destroyed there is no pointer to name it by, and the bridge is
    // not called. After a detach, a second call does nothing.
    const auto layer = m_lastAppliedMetalLayer.lock();
    if (!m_bridge || !layer)
        return;
    m_bridge->clearLayer(m_viewKind, layer.get());
    m_lastAppliedMetalLayer.reset();
    m_lastDrawableWidth = m_lastDrawableHeight = 0.0f;
}

void MetalView::Coordinator::setupDisplayLink()
{
    // A link that already exists is kept, so calling this twice does not produce two streams of
    // frames.
    if (m_displayLink || !m_surface || !m_services.displayLink)
        return;
    m_displayLink = m_services.displayLink(
        [this](double displayTime, double refreshPeriod) { renderFrame(displayTime, refreshPeriod); });
    applyRate();
}

void MetalView::Coordinator::applyRate()
{
    // The link runs at 60 without a preference, even for a preview, where the pacer is given no
    // rate.
    if (m_displayLink)
        m_displayLink->setRate(m_preferredFrameRate.value_or(60));
}

void MetalView::Coordinator::setPreferredFrameRate(std::optional<int> framesPerSecond)
{
    // Nothing and 60 count as different here, so going from one to the other still resets the
    // pacer.
    if (framesPerSecond == m_preferredFrameRate)
        return;
    m_preferredFrameRate = framesPerSecond;
    {
        std::lock_guard lock(m_frameTimingLock);
        m_pacer.reset();
    }
    // Before the engine has started there is no bridge to tell; initializeEngine sends the stored
    // rate later.
    if (m_viewKind == RenderViewKind::Game && m_bridge)
        m_bridge->setGamePresentationFrameRate(static_cast<float>(framesPerSecond.value_or(60)));
    applyRate();
}

void MetalView::Coordinator::renderFrame(std::optional<double> displayTime, double refreshPeriod)
{
    if (!m_drivesLoop || !m_bridge || !m_isEngineInitialized)
        return;
    const double now = displayTime ? *displayTime : (m_services.scheduler ? m_services.scheduler->now() : 0.0);
    // Held through tick, and the mutex is not recursive: code that tick runs on this thread must
    // not call setPreferredFrameRate with a new rate.
    std::lock_guard lock(m_frameTimingLock);
    std::optional<double> rate;
    if (const auto effective = effectiveFrameRate())
        rate = *effective;
    const std::optional<double> delta = m_pacer.step(now, refreshPeriod, rate);
    // No step from the pacer means this callback is skipped: no controller poll and no tick.
    if (!delta)
        return;
    // Polled before the tick so that the frame works with the current input.
    pollGameController(*m_bridge);
    // When tick returns false the previous frame is still in flight. The pacer is then not told of
    // an accepted frame, so the refused one is not counted as rendered.
    if (m_bridge->tick(static_cast<float>(*delta)))
        m_pacer.frameAccepted(now);
}

void MetalView::Coordinator::pollGameController(MetalViewBridge& bridge)
{
    // The choice is refreshed on connect and disconnect; each frame step reads the chosen one.
    std::optional<ControllerReading> reading;
    {
        std::lock_guard lock(m_gameControllerLock);
        if (m_controllers)
            reading = m_controllers->read();
    }
    // Sent even when there is no reading, so the engine gets a state for the missing controller
    // instead of keeping the last one. The lock is already released here and covers only the read.
    bridge.handleGamepadState(encodeGamepadState(reading));
}

} // namespace Solvarin
