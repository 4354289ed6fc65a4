#pragma once

#include "Player/GameRuntimeState.h"
#include "Player/RuntimePerformanceMetrics.h"
#include "Player/RuntimeSplash.h"
#include "Runtime/HostKeyCodes.h"
#include "Views/MetalView.h"

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QSettings;
class QTimer;
class QVariantAnimation;

namespace Solvarin {

class MetalDisplayView;
class RuntimeOverlay;
class RuntimeSplashOverlay;

/// The stored frame-rate cap of the game view.
enum class RuntimeFrameRateLimit { Off, Fps60, Fps120 };
/// "Off", "60 FPS", "120 FPS"; any other text is `Off`.
RuntimeFrameRateLimit frameRateLimitFromRaw(const std::string& text);
/// 60 times the case's position; nothing for `Off`.
std::optional<int> preferredFrameRate(RuntimeFrameRateLimit limit);

/// The play window's content: black backdrop, the game view, the hand-off cover, the launch overlay, the
/// performance read-out and the splash. Owns the player's key handling (F3 read-out, F4 to the engine), pointer
/// capture and the bootstrap gate. Main thread.
class GameRuntimeView final : public QWidget {
public:
    struct Options {
        /// No pointer capture, no full screen and no splash.
        bool headless = false;
        /// Quit after this many game frames in play.
        std::optional<int> frameLimit;
        /// Called once the frame limit is reached (the program's shutdown and exit).
        std::function<void()> onFrameLimit;
        /// Keys pressed before a game frame's update and released before the next one's.
        std::vector<HostKeyCodes::ScriptedKey> keys;
        /// Called with each game frame's number (from 0) once the engine took it.
        std::function<void(int frame)> onGameFrame;
        /// Called once, in place of the launch overlay, when the start fails (the engine, the project or its
        /// scene): the window is hidden first and paints and lays out nothing more.
        std::function<void()> onFailure;
        /// Shows the project chooser; nothing when cancelled.
        std::function<std::optional<std::string>(QWidget*)> chooseProject;
    };

    GameRuntimeView(GameRuntimeState& state, QSettings& defaults, Options options, QWidget* parent = nullptr);
    ~GameRuntimeView() override;

    bool performanceHUDVisible() const { return m_performanceHUDVisible; }
    bool engineReady() const { return m_engineReady; }
    bool runtimeHandoffVisible() const { return m_splash->runtimeHandoffVisible(); }
    const RuntimeSplash& splash() const { return *m_splash; }
    int gameFramesInPlay() const { return m_gameFramesInPlay; }
    const RuntimePerformanceMetrics& performanceMetrics() const { return m_performanceMetrics; }
    /// The newest presented game frame (null before the first).
    QImage latestFrame() const;
    /// The surface the engine renders the game into.
    std::shared_ptr<RenderSurfaceLayer> gameLayer() const;
    /// Handles one key the way the key monitor does; true when consumed.
    bool handleKey(uint16_t macKeyCode, bool down);
    /// The sampling step of the read-out.
    void refreshPerformanceMetrics();
    void openProject();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class ViewBridge;
    void stateChanged();
    void animateValue(RuntimeSplash::Value value, double target, double seconds, RuntimeSplash::Curve curve);
    void applyFades();
    /// The game holds the pointer: hidden, held at the view's centre, its motion the game's relative input.
    bool pointerCaptured() const;
    void updateRuntimeCursorVisibility();
    void restoreCursor();
    void updateLayers();
    void frameAccepted();
    /// This game frame's scripted key changes, sent once before its tick.
    void sendScriptedKeys();
    /// The game view's pointer input while running; true when it went to the engine.
    bool handleGameMouse(QEvent* event);

    GameRuntimeState& m_state;
    QSettings& m_defaults;
    Options m_options;
    std::unique_ptr<ViewBridge> m_bridge;
    MetalView m_viewConfig;
    std::unique_ptr<MetalView::Coordinator> m_coordinator;
    MetalDisplayView* m_gameView = nullptr;
    QWidget* m_gameFade = nullptr;
    QWidget* m_cover = nullptr;
    RuntimeSplashOverlay* m_splashOverlay = nullptr;
    std::unique_ptr<RuntimeSplash> m_splash;
    /// Splash, game and cover opacity as drawn, following the model's values through their animations.
    std::array<double, 3> m_shown {};
    std::array<QVariantAnimation*, 3> m_animations {};
    QWidget* m_overlay = nullptr;
    RuntimeOverlay* m_card = nullptr;
    QPushButton* m_openButton = nullptr;
    QLabel* m_hud = nullptr;
    QTimer* m_performanceTimer = nullptr;
    QTimer* m_cursorTimer = nullptr;
    QAction* m_quit = nullptr;
    /// Where the free pointer was last seen over the game view: a right drag's deltas are measured from it.
    std::optional<QPointF> m_lastPointer;
    bool m_performanceHUDVisible = false;
    bool m_engineReady = false;
    bool m_runtimeCursorHidden = false;
    bool m_wasRunning = false;
    int m_gameFramesInPlay = 0;
    bool m_frameLimitReached = false;
    int m_scriptedKeysFrame = -1;
    bool m_failureReported = false;
    RuntimePerformanceMetrics m_performanceMetrics;
    double m_lastPerformanceSampleTime = 0.0;
    uint64_t m_lastPerformanceFrameCounter = 0;
};

} // namespace Solvarin
