/*
 * Runs the player's window: it stacks the game view, fades, hand-off cover, error card, read-out
 * and splash, and joins them to the state, the splash sequence and the engine bridge. The
 * constructor wires callbacks first and installs the state's change handler near its end; showing
 * the window then starts the splash and the bootstrap gate. From there, state changes pass through
 * `stateChanged` and frames through `ViewBridge::tick`, which sends scripted keys before the
 * engine's update and counts accepted frames after it. Keys and mouse events enter by an
 * application-wide event filter. `updateLayers` derives visibility from the current state, so it
 * can be called at any time.
 */
#include "Player/GameRuntimeView.h"

#include "Core/EnvironmentSwitches.h"
#include "Player/RuntimeBridge.h"
#include "Player/RuntimeOverlay.h"
#include "Player/RuntimeSplashOverlay.h"
#include "Views/FramePump.h"
#include "Views/GameControllerSource.h"
#include "Views/HostKeyCodes.h"
#include "Views/MetalDisplayView.h"
#include "Views/QtScheduler.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <iostream>

namespace Solvarin {

namespace {

// Mac virtual key codes, the numbering `macKeyCodeForQtKey` yields, not `Qt::Key` values.
constexpr uint16_t kKeyF3 = 99;
constexpr uint16_t kKeyF4 = 118;
// Names in the persistent settings: changing either string orphans the value a user has already
// stored.
constexpr const char* kHUDKey = "runtimePerformanceHUDVisible";
constexpr const char* kFrameRateKey = "runtimeFrameRateLimit";

// Tests presence only: a switch with any value counts as set, whatever the value says.
bool switchSet(EnvironmentSwitches::Value EnvironmentSwitches::*field)
{
    return EnvironmentSwitches::get(field).has_value();
}

/// Black at an opacity: the hand-off cover (which takes the pointer's hits) and the game view's fade.
class BlackLayer final : public QWidget {
public:
    BlackLayer(QWidget* parent, bool takesPointer)
        : QWidget(parent)
    {
        // A transparent layer lets clicks and motion through to the game view below it, which the
        // fade needs because it stays stacked above the game.
        setAttribute(Qt::WA_TransparentForMouseEvents, !takesPointer);
    }
    void setOpacity(double opacity)
    {
        // Keeps the alpha computed in `paintEvent` within 0 to 255; an opacity of 0.5, for
        // instance, paints with alpha 128.
        m_opacity = std::clamp(opacity, 0.0, 1.0);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_opacity <= 0.0)
            return;
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, qRound(m_opacity * 255)));
    }

private:
    // Opaque until told otherwise, so nothing shows through before the constructor's `applyFades`
    // sets the real value.
    double m_opacity = 1.0;
};

} // namespace

// The match is exact. Any other text, including the empty string of a setting never stored, means
// no limit.
RuntimeFrameRateLimit frameRateLimitFromRaw(const std::string& text)
{
    if (text == "60 FPS")
        return RuntimeFrameRateLimit::Fps60;
    if (text == "120 FPS")
        return RuntimeFrameRateLimit::Fps120;
    return RuntimeFrameRateLimit::Off;
}

// Relies on the enumerators' numeric order: position 0 gives no preference, 1 gives 60 and 2 gives
// 120. Reordering them, or inserting a rate that is not the next multiple of 60, changes the
// result.
std::optional<int> preferredFrameRate(RuntimeFrameRateLimit limit)
{
    const int position = static_cast<int>(limit);
    if (position == 0)
        return std::nullopt;
    return 60 * position;
}

/// The views' bridge over `RuntimeBridge`, counting the frames the engine accepts.
class GameRuntimeView::ViewBridge final : public MetalViewBridge {
public:
    // `beforeTick` is called unchecked on every tick and so must be callable; `onFrame` may be
    // empty.
    ViewBridge(std::function<void()> beforeTick, std::function<void()> onFrame)
        : m_beforeTick(std::move(beforeTick))
        , m_onFrame(std::move(onFrame))
    {
    }
    bool initialize() override { return bridge().initialize(); }
    void setLayer(RenderViewKind kind, std::shared_ptr<RenderSurfaceLayer> layer) override
    {
        // Kinds other than Game and Scene are ignored, here and in the two methods below.
        if (kind == RenderViewKind::Game)
            bridge().setGameMetalLayer(std::move(layer));
        else if (kind == RenderViewKind::Scene)
            bridge().setSceneMetalLayer(std::move(layer));
    }
    void clearLayer(RenderViewKind kind, const RenderSurfaceLayer* layer) override
    {
        if (kind == RenderViewKind::Game)
            bridge().clearGameMetalLayer(layer);
        else if (kind == RenderViewKind::Scene)
            bridge().clearSceneMetalLayer(layer);
    }
    void resize(RenderViewKind kind, float width, float height) override
    {
        if (kind == RenderViewKind::Game)
            bridge().resizeGameWithWidth(width, height);
        else if (kind == RenderViewKind::Scene)
            bridge().resizeSceneWithWidth(width, height);
    }
    void setGamePresentationFrameRate(float rate) override { bridge().setGamePresentationFrameRate(rate); }
    bool tick(float dt) override
    {
        // Input queued now reaches the next update the engine accepts.
        m_beforeTick();
        const bool accepted = bridge().tick(dt);
        // A refused tick is not counted, so the frame number stays put and `sendScriptedKeys` can
        // recognise the retry.
        if (accepted && m_onFrame)
            m_onFrame();
        return accepted;
    }
    void handleGamepadState(const GamepadState& s) override
    {
        bridge().handleGamepadStateConnected(s.connected, s.leftX, s.leftY, s.rightX, s.rightY, s.leftTrigger,
            s.rightTrigger, s.buttons, s.glyphStyle);
    }
    void handleKeyDown(uint16_t code) override { bridge().handleKeyDown(code); }
    void handleKeyUp(uint16_t code) override { bridge().handleKeyUp(code); }
    void handleTextInput(const std::string& text) override { bridge().handleTextInput(text); }

private:
    static RuntimeBridge& bridge() { return RuntimeBridge::shared(); }
    std::function<void()> m_beforeTick;
    std::function<void()> m_onFrame;
};

// Keeps `state` by reference and uses it until the destructor, so it must outlive the view.
GameRuntimeView::GameRuntimeView(GameRuntimeState& state, QSettings& defaults, Options options, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_defaults(defaults)
    , m_options(std::move(options))
{
    setMinimumSize(960, 540);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    m_performanceHUDVisible = m_defaults.value(kHUDKey, false).toBool();

    m_bridge = std::make_unique<ViewBridge>([this] { sendScriptedKeys(); }, [this] { frameAccepted(); });
    m_viewConfig.viewKind = RenderViewKind::Game;
    // Inactive until `stateChanged` sees the run begin and pushes the updated configuration to the
    // view.
    m_viewConfig.isActive = false;
    m_viewConfig.drivesLoop = true;
    m_viewConfig.renderTargetResolution = m_state.graphicsSettings().renderResolution;
    m_viewConfig.preferredFrameRate
        = preferredFrameRate(frameRateLimitFromRaw(m_defaults.value(kFrameRateKey).toString().toStdString()));
    // Gives F3 the same handling here as in the event filter, by way of `handleKey`; every other
    // key is left alone.
    m_viewConfig.onKeyDownIntercept = [this](uint16_t code) {
        if (code == kKeyF3 && m_state.isRunning()) {
            handleKey(code, true);
            return true;
        }
        return false;
    };
    m_viewConfig.onDrawableSizeChanged = [this](double w, double h) { m_state.reportDrawableSize(w, h); };
    m_viewConfig.onEngineFailed = [this] { m_state.engineStartFailed(RuntimeBridge::shared().startFailure()); };
    // Dereferences `m_splash`, which is created further down, so this callback must not run before
    // the constructor has reached that point.
    m_viewConfig.onEngineReady = [this] {
        m_engineReady = true;
        m_splash->updateSplashState();
    };
    MetalView::Services services;
    services.scheduler = &QtScheduler::mainThread();
    services.bridge = [this]() -> MetalViewBridge& { return *m_bridge; };
    if (!m_options.headless)
        services.controllers = [] { return makeSdlGameControllerSource(); };
    services.displayLink = [](DisplayLink::Callback callback) { return std::make_unique<FramePump>(std::move(callback)); };
    m_coordinator = std::make_unique<MetalView::Coordinator>(m_viewConfig, std::move(services));
    m_gameView = makeMetalDisplayView(m_viewConfig, *m_coordinator, this);
    // The player's game view keeps the fixed target's aspect at the view's own pixel size.
    m_gameView->setUsesExactFixedRenderTarget(true);
    // Without tracking, Qt reports motion only while a button is held, and neither hovering over a
    // screen nor the captured look would work.
    m_gameView->setMouseTracking(true);

    RuntimeSplash::Hooks hooks;
    hooks.engineReady = [this] { return m_engineReady; };
    hooks.isRunning = [this] { return m_state.isRunning(); };
    hooks.isLoading = [this] { return m_state.isLoading(); };
    hooks.hasError = [this] { return m_state.errorMessage().has_value(); };
    // The front end holds things up only while the project has one and the switch is unset;
    // setting the switch ends the wait.
    hooks.frontendPending = [this] {
        return m_state.usesRuntimeFrontend() && !switchSet(&EnvironmentSwitches::runtimeFrontendFrameReady);
    };
    hooks.bootstrapIfNeeded = [this] { m_state.bootstrapIfNeeded(); };
    hooks.updateCursor = [this] { updateRuntimeCursorVisibility(); };
    // The studio logo is read before the window first draws; without it there is no splash.
    const bool splashAvailable = !m_options.headless && !switchSet(&EnvironmentSwitches::skipRuntimeSplash)
        && RuntimeSplashOverlay::solvarinImage().has_value();
    m_splash = std::make_unique<RuntimeSplash>(QtScheduler::mainThread(), std::move(hooks), splashAvailable);
    m_splash->setAnimate([this](RuntimeSplash::Value value, double target, double seconds,
                             RuntimeSplash::Curve curve) { animateValue(value, target, seconds, curve); });
    m_splash->setChanged([this] { updateLayers(); });
    // The order must follow the numbering of `RuntimeSplash::Value`, because `animateValue` and
    // `applyFades` use its values as indexes into this array.
    m_shown = {m_splash->splashOpacity(), m_splash->gamePresentationOpacity(), m_splash->runtimeHandoffOpacity()};

    m_gameFade = new BlackLayer(this, false);
    m_cover = new BlackLayer(this, true);

    m_overlay = new QWidget(this);
    m_card = new RuntimeOverlay(m_overlay);
    m_openButton = new QPushButton(QString::fromUtf8("Open Project\u2026"), m_overlay);
    connect(m_openButton, &QPushButton::clicked, this, [this] { openProject(); });
    layOutRuntimeOverlay(*m_overlay, *m_card, *m_openButton);

    m_splashOverlay = new RuntimeSplashOverlay(this);

    m_hud = new QLabel(this);
    m_hud->setStyleSheet("color: rgba(255,255,255,219); font-family: monospace; font-size: 11pt; font-weight: 600;"
                         "background: rgba(0,0,0,133); border: 1px solid rgba(255,255,255,26); border-radius: 8px;"
                         "padding: 8px 12px;");

    m_performanceTimer = new QTimer(this);
    m_performanceTimer->setTimerType(Qt::PreciseTimer);
    // Also a periodic retry of the hand-off, for conditions that become true without a state
    // change to announce them.
    connect(m_performanceTimer, &QTimer::timeout, this, [this] {
        refreshPerformanceMetrics();
        m_splash->scheduleRuntimeHandoffIfReady();
        updateRuntimeCursorVisibility();
    });
    m_performanceTimer->start(350);
    m_cursorTimer = new QTimer(this);
    // Polled 20 times a second because some of what decides the capture, such as
    // `runtimeFreesCursor`, raises no signal here.
    connect(m_cursorTimer, &QTimer::timeout, this, [this] { updateRuntimeCursorVisibility(); });
    m_cursorTimer->start(50);

    // The desktop's Quit keys, Ctrl+Q always among them, close the window: the normal shutdown, as every
    // desktop program ends, whatever keys the game binds, so a game without a menu of its own can be left.
    m_quit = new QAction(this);
    QList<QKeySequence> quitKeys = QKeySequence::keyBindings(QKeySequence::Quit);
    if (!quitKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Q)))
        quitKeys.prepend(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_quit->setShortcuts(quitKeys);
    // The shortcut works whichever widget of the program has the focus.
    m_quit->setShortcutContext(Qt::ApplicationShortcut);
    // A shortcut is live only once its action belongs to a widget.
    addAction(m_quit);
    connect(m_quit, &QAction::triggered, this, [this] { close(); });

    // Installed on the application rather than on one widget, so keys are seen whichever child has
    // the focus, and activation changes, which go to the application object, arrive too.
    qApp->installEventFilter(this);
    // Installed only now because `stateChanged` uses the splash, the timers and the layers, all of
    // which must exist by then.
    m_state.setChangeHandler([this] { stateChanged(); });
    applyFades();
    updateLayers();
}

// Cuts the ways back into this object first: the filter, then the handler, which captures `this`
// while the state lives on. The cursor override belongs to the whole application and would outlast
// the window if it were not undone. The game view is dismantled while its coordinator still
// exists.
GameRuntimeView::~GameRuntimeView()
{
    qApp->removeEventFilter(this);
    m_state.setChangeHandler({});
    restoreCursor();
    if (m_gameView)
        dismantleMetalDisplayView(*m_gameView, *m_coordinator);
}

QImage GameRuntimeView::latestFrame() const
{
    return m_gameView ? m_gameView->latestImage() : QImage();
}

std::shared_ptr<RenderSurfaceLayer> GameRuntimeView::gameLayer() const
{
    return m_gameView ? m_gameView->metalLayer() : nullptr;
}

// Runs before every tick but queues keys once per game frame. At frame 7 it records 7 and sends
// that frame's keys; if the tick is refused the counter is still 7 and the next call returns at
// once, while an accepted tick makes it 8 and the next call sends again.
void GameRuntimeView::sendScriptedKeys()
{
    if (m_options.keys.empty() || !m_state.isRunning() || m_state.isLoading()
        || m_scriptedKeysFrame == m_gameFramesInPlay)
        return;
    // A refused tick comes back with the same frame: its keys are already queued.
    const int frame = m_scriptedKeysFrame = m_gameFramesInPlay;
    // As a person's keys: the player's own first (F3's read-out), the rest to the engine.
    HostKeyCodes::sendScriptedKeys(m_options.keys, frame, [this](unsigned short code, bool down) {
        if (handleKey(code, down))
            return;
        if (down)
            RuntimeBridge::shared().handleKeyDown(code);
        else
            RuntimeBridge::shared().handleKeyUp(code);
    });
}

// Counts only frames in play, not those accepted while a scene loads. `onGameFrame` receives the
// zero-based index before the increment: with a limit of 3 it sees 0, 1 and 2, and the limit is
// reached as the counter becomes 3.
void GameRuntimeView::frameAccepted()
{
    if (!m_state.isRunning() || m_state.isLoading())
        return;
    if (m_options.onGameFrame)
        m_options.onGameFrame(m_gameFramesInPlay);
    ++m_gameFramesInPlay;
    if (m_options.frameLimit && !m_frameLimitReached && m_gameFramesInPlay >= *m_options.frameLimit) {
        // The comparison stays true on later frames, so this flag keeps the limit callback to a
        // single call.
        m_frameLimitReached = true;
        // Deferred to the event loop, so the callback runs after the current tick has returned;
        // with `this` as context it is dropped if the view is destroyed first.
        if (m_options.onFrameLimit)
            QTimer::singleShot(0, this, [this] { m_options.onFrameLimit(); });
    }
}

void GameRuntimeView::stateChanged()
{
    // A run that ends on its failure lays out no overlay text and paints nothing more: where the start failed
    // for want of memory or threads, Qt's raster fills wait on a thread pool that never started and
    // fontconfig's first load of its configuration can crash.
    if (m_options.onFailure && m_state.errorMessage()) {
        if (!m_failureReported) {
            // Set before the callback, so a state change that `onFailure` itself causes finds the
            // failure already reported.
            m_failureReported = true;
            m_performanceTimer->stop();
            m_cursorTimer->stop();
            hide();
            m_options.onFailure();
        }
        return;
    }
    const bool running = m_state.isRunning();
    // Only a change of the running flag reconfigures the game view. The resolution is read again
    // because the settings may have changed since the constructor copied them.
    if (running != m_wasRunning) {
        m_wasRunning = running;
        m_viewConfig.isActive = running;
        m_viewConfig.renderTargetResolution = m_state.graphicsSettings().renderResolution;
        updateMetalDisplayView(m_viewConfig, *m_gameView, *m_coordinator);
        m_gameView->setUsesExactFixedRenderTarget(true);
    }
    m_splash->updateSplashState();
    m_splash->scheduleRuntimeHandoffIfReady();
    updateRuntimeCursorVisibility();
    updateLayers();
}

// One animation per value at most. A new one starts from what is on screen, not from the old
// target: a fade stopped at 0.4 goes on from 0.4, without a jump.
void GameRuntimeView::animateValue(
    RuntimeSplash::Value value, double target, double seconds, RuntimeSplash::Curve curve)
{
    const auto index = static_cast<size_t>(value);
    if (m_animations[index])
        m_animations[index]->stop();
    auto* animation = new QVariantAnimation(this);
    animation->setStartValue(m_shown[index]);
    animation->setEndValue(target);
    animation->setDuration(qRound(seconds * 1000));
    animation->setEasingCurve(curve == RuntimeSplash::Curve::EaseOut ? QEasingCurve::OutQuad : QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, index](const QVariant& shown) {
        m_shown[index] = shown.toDouble();
        applyFades();
    });
    // A stopped animation is deleted later, from the event loop, when the slot may already hold
    // its successor. The comparison keeps the old one's end from clearing the new pointer, while a
    // finished one that was not replaced leaves null instead of a dangling pointer.
    connect(animation, &QObject::destroyed, this, [this, index, animation] {
        if (m_animations[index] == animation)
            m_animations[index] = nullptr;
    });
    m_animations[index] = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void GameRuntimeView::applyFades()
{
    m_splashOverlay->setOpacity(m_shown[size_t(RuntimeSplash::Value::SplashOpacity)]);
    // The presentation value is inverted because the layer paints black over the game: 0.25
    // presented means 0.75 black. The casts hold because the constructor creates both widgets as
    // `BlackLayer`.
    static_cast<BlackLayer*>(m_gameFade)->setOpacity(1.0 - m_shown[size_t(RuntimeSplash::Value::GamePresentationOpacity)]);
    static_cast<BlackLayer*>(m_cover)->setOpacity(m_shown[size_t(RuntimeSplash::Value::HandoffOpacity)]);
}

// The one test for whether the game holds the pointer. Cursor hiding and mouse handling both use
// it, so relative motion and the hidden cursor follow the same conditions. It is evaluated afresh
// on each call, while `m_runtimeCursorHidden` only records what was last applied.
bool GameRuntimeView::pointerCaptured() const
{
    return !m_options.headless && !MetalDisplayView::runtimeFreesCursor() && m_state.isRunning()
        && !m_splash->splashVisible() && QApplication::applicationState() == Qt::ApplicationActive
        && !m_state.errorMessage() && !m_state.isLoading();
}

void GameRuntimeView::updateRuntimeCursorVisibility()
{
    const bool capture = pointerCaptured();
    if (capture && !m_runtimeCursorHidden) {
        // Qt stacks override cursors. The flag allows one push until `restoreCursor` pops it,
        // however often the timer calls this.
        QApplication::setOverrideCursor(Qt::BlankCursor);
        m_runtimeCursorHidden = true;
        // Motion is measured from the centre: a pointer left where a click freed the game would first turn
        // the view by its whole distance from it.
        QCursor::setPos(m_gameView->mapToGlobal(m_gameView->rect().center()));
    } else if (!capture) {
        restoreCursor();
    }
}

// May be called at any time: it pops only the override this view pushed, and a second call does
// nothing.
void GameRuntimeView::restoreCursor()
{
    if (!m_runtimeCursorHidden)
        return;
    QApplication::restoreOverrideCursor();
    m_runtimeCursorHidden = false;
}

// Returns true when the key is dealt with and the caller must not pass it on. On false,
// `sendScriptedKeys` hands the key to the engine itself, and the event filter lets the event
// continue to its widget.
bool GameRuntimeView::handleKey(uint16_t code, bool down)
{
    // Any key skips the splash; every key-down is consumed while it shows, key-ups pass.
    if (down && m_splash->splashVisible()) {
        m_splash->requestFinish();
        return true;
    }
    // Only the press is taken; the release of F3 falls through to the end and is passed on.
    if (down && code == kKeyF3 && m_state.isRunning()) {
        m_performanceHUDVisible = !m_performanceHUDVisible;
        m_defaults.setValue(kHUDKey, m_performanceHUDVisible);
        updateLayers();
        return true;
    }
    // Sent to the engine from here and reported as consumed, so that a caller does not deliver it
    // a second time.
    if (code == kKeyF4 && m_state.isRunning()) {
        if (down)
            RuntimeBridge::shared().handleKeyDown(code);
        else
            RuntimeBridge::shared().handleKeyUp(code);
        return true;
    }
    return false;
}

bool GameRuntimeView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Drops only auto-repeated releases, which some platforms send in pairs with repeated
        // presses while a key is held; repeated presses do go to `handleKey`. A key without a Mac
        // code is left to Qt.
        if (!key->isAutoRepeat() || event->type() == QEvent::KeyPress)
            if (const auto code = macKeyCodeForQtKey(key->key()))
                if (handleKey(*code, event->type() == QEvent::KeyPress))
                    return true;
    } else if (watched == m_gameView && m_state.isRunning() && handleGameMouse(event)) {
        return true;
    } else if (event->type() == QEvent::ApplicationDeactivate) {
        // Gives the cursor back at once, without asking `pointerCaptured` or waiting for the
        // timer.
        restoreCursor();
    } else if (event->type() == QEvent::ApplicationActivate) {
        updateRuntimeCursorVisibility();
    }
    return QWidget::eventFilter(watched, event);
}

// Called for the game view's events while running. Returns true for those it has passed on or
// absorbed, which stops Qt's own delivery, and false for other event types and buttons.
bool GameRuntimeView::handleGameMouse(QEvent* event)
{
    RuntimeBridge& bridge = RuntimeBridge::shared();
    // Drawable pixels from the top-left corner, across the letterbox of a fixed render target: where the
    // runtime UI lays its screens out.
    const auto sendPosition = [this, &bridge](QPointF point) {
        const MetalDisplayView::PointerMapping at = m_gameView->mapPointer(point);
        bridge.handleMousePositionWithX(at.x, at.yDown);
    };
    switch (event->type()) {
    // Qt turns the second press of a quick pair into a double click: a press all the same.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The engine's buttons: 0 left, 1 right (the look button), 2 middle.
        int button = -1;
        if (mouse->button() == Qt::LeftButton)
            button = 0;
        else if (mouse->button() == Qt::RightButton)
            button = 1;
        else if (mouse->button() == Qt::MiddleButton)
            button = 2;
        if (button < 0)
            return false;
        // Gives a right drag its starting point, so its first motion is measured from the press.
        m_lastPointer = mouse->position();
        // A held pointer sits at the centre, which no screen's entry should take for a place.
        if (!pointerCaptured())
            sendPosition(mouse->position());
        // Sent after the position, so that a screen knows where the pointer is before it learns of
        // the click.
        bridge.handleMouseButton(button, event->type() != QEvent::MouseButtonRelease);
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // A screen that takes the pointer frees it at once, without waiting for the cursor's next refresh.
        if (!pointerCaptured()) {
            updateRuntimeCursorVisibility();
            sendPosition(mouse->position());
            // A right drag is the look whether or not the game holds the pointer; Qt has no raw deltas, so
            // they come from successive positions.
            if (mouse->buttons().testFlag(Qt::RightButton) && m_lastPointer) {
                // For example, a press at (100, 100) followed by a move to (104, 97) turns the
                // look by (4, -3).
                const QPointF delta = mouse->position() - *m_lastPointer;
                bridge.handleMouseMoveWithDeltaX(float(delta.x()), float(delta.y()));
            }
            m_lastPointer = mouse->position();
            return true;
        }
        // Forgets the free pointer's place, so that the first motion after the capture ends has no
        // stale point to be measured from.
        m_lastPointer.reset();
        // The pointer is held at the view's centre; motion away from it is the game's relative input.
        const QPoint centre = m_gameView->rect().center();
        // In a 1280 by 720 view the centre is (639, 359), so an event at (645, 357) gives (6, -2).
        const QPointF delta = mouse->position() - QPointF(centre);
        // Putting the pointer back at the centre can raise a move event of its own; its zero
        // distance ends here instead of being sent and moving the pointer again.
        if (delta.isNull())
            return true;
        bridge.handleMouseMoveWithDeltaX(float(delta.x()), float(delta.y()));
        // Each event's distance is thus counted once, and the pointer never runs into the edge of
        // the screen during a long turn.
        QCursor::setPos(m_gameView->mapToGlobal(centre));
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // As a button does: where the pointer is free, the screens learn first where it turned the wheel.
        if (!pointerCaptured())
            sendPosition(wheel->position());
        bridge.handleMouseScrollWithDeltaY(MetalDisplayView::scrollDelta(*wheel));
        return true;
    }
    default:
        return false;
    }
}

// Works out the rate from two samples: 21 more frames in 0.35 seconds give 60. The first sample,
// and one whose counter has gone backwards, keep the `fps` that `fromStats` supplied, as the
// unsigned or negative difference would mean nothing. The floor of 0.001 seconds prevents a
// division by zero.
void GameRuntimeView::refreshPerformanceMetrics()
{
    if (!m_state.isRunning() || m_state.errorMessage() || m_state.isLoading())
        return;
    const double now = steadySeconds();
    RuntimePerformanceMetrics sample = RuntimePerformanceMetrics::fromStats(RuntimeBridge::shared().getRenderStats());
    if (m_lastPerformanceSampleTime > 0 && sample.frameCounter >= m_lastPerformanceFrameCounter)
        sample.fps = roundedRate(static_cast<double>(sample.frameCounter - m_lastPerformanceFrameCounter)
            / std::max(now - m_lastPerformanceSampleTime, 0.001));
    // The baseline moves on even when no rate was computed, so the next sample has a valid one.
    // Calls that return early above leave it alone, and the next rate then averages over the whole
    // gap.
    m_lastPerformanceSampleTime = now;
    m_lastPerformanceFrameCounter = sample.frameCounter;
    m_performanceMetrics = sample;
    if (switchSet(&EnvironmentSwitches::runtimePerfLog)) {
        std::cout << sample.logLine() << '\n';
        // Flushed per line, so that a program reading the output through a pipe gets each sample
        // as it is taken.
        std::cout.flush();
    }
    updateLayers();
}

void GameRuntimeView::openProject()
{
    if (!m_options.chooseProject)
        return;
    // No path means that nothing was chosen, and the state is left untouched.
    if (const auto path = m_options.chooseProject(this))
        m_state.openStandaloneProject(*path);
}

void GameRuntimeView::updateLayers()
{
    const bool running = m_state.isRunning(), loading = m_state.isLoading();
    const auto& error = m_state.errorMessage();
    m_gameView->setVisible(running && !loading);
    const bool splash = m_splash->splashVisible();
    m_cover->setVisible(m_splash->runtimeHandoffVisible());
    m_splashOverlay->setVisible(splash);
    m_splashOverlay->setPhase(m_splash->splashPhase());
    // An error that occurs during the splash waits for it to end before the card appears.
    m_overlay->setVisible(error.has_value() && !splash);
    if (error) {
        // Where a project can still be opened, the card serves as the start screen with its
        // button; otherwise it reports a failed launch.
        m_card->setTitle(m_state.canOpenProject() ? "Solvarin Player" : "Launch Failed");
        m_card->setMessage(QString::fromStdString(*error));
        m_openButton->setVisible(m_state.canOpenProject());
    }
    const bool hud = running && !error && !loading && !splash && m_performanceHUDVisible;
    m_hud->setVisible(hud);
    if (hud) {
        const auto head = m_performanceMetrics.headlineTexts();
        QString text;
        for (const auto& item : head)
            text += QString::fromStdString(item) + "  ";
        for (const std::string& row : {m_performanceMetrics.geometryText(), m_performanceMetrics.portalText(),
                 m_performanceMetrics.materialText(), m_performanceMetrics.passText(),
                 m_performanceMetrics.shadowCascadeText(), m_performanceMetrics.postText()})
            text += "\n" + QString::fromStdString(row);
        m_hud->setText(text.trimmed());
        // Must come before the move, which anchors the bottom edge by the new height: in a window
        // 540 high, a label 100 high is placed at y = 416.
        m_hud->adjustSize();
        m_hud->move(26, height() - 24 - m_hud->height());
    }
    // Each `raise` puts its widget on top, so the last call wins: the splash covers everything and
    // the game view stays at the bottom.
    m_gameFade->raise();
    m_cover->raise();
    m_overlay->raise();
    m_hud->raise();
    m_splashOverlay->raise();
}

void GameRuntimeView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_gameView->setGeometry(rect());
    m_gameFade->setGeometry(rect());
    m_cover->setGeometry(rect());
    m_splashOverlay->setGeometry(rect());
    m_overlay->setGeometry(rect());
    // Needed after a resize because the read-out's position depends on the window's height.
    updateLayers();
}

void GameRuntimeView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The splash starts before the gate is tried, and the name's condition matters since Qt can
    // show a window more than once.
    m_splash->startSplashIfNeeded();
    m_splash->bootstrapGate();
    updateRuntimeCursorVisibility();
}

} // namespace Solvarin
