#pragma once

#include "Host/Scheduler.h"

#include <functional>
#include <memory>

namespace Solvarin {

/// The play window's opening: three splash cards, the fade from splash to game and the black hand-off
/// cover that hides the game until its first frame is ready. Plain state on a scheduler, so the timeline
/// can be stepped by hand; the view draws the values and animates the changes it is told about.
/// Main thread.
class RuntimeSplash {
public:
    /// What the sequence reads from the window and the runtime state, and what it asks of them.
    struct Hooks {
        std::function<bool()> engineReady;
        std::function<bool()> isRunning;
        std::function<bool()> isLoading;
        std::function<bool()> hasError;
        /// The project starts in the runtime UI's front end and that front end has not drawn yet.
        std::function<bool()> frontendPending;
        std::function<void()> bootstrapIfNeeded;
        std::function<void()> updateCursor;
    };

    enum class Value { SplashOpacity, GamePresentationOpacity, HandoffOpacity };
    enum class Curve { EaseInOut, EaseOut };
    /// A value moving to `target` over `seconds`; the model already holds the target.
    using Animate = std::function<void(Value value, double target, double seconds, Curve curve)>;

    /// `splashAvailable`: the skip switch is absent and the studio logo loads.
    RuntimeSplash(Scheduler& scheduler, Hooks hooks, bool splashAvailable);

    void setAnimate(Animate animate) { m_animate = std::move(animate); }
    /// Any change of a value or phase, animated or not (the view redraws).
    void setChanged(std::function<void()> changed) { m_changed = std::move(changed); }

    void startSplashIfNeeded();
    void scheduleSplashTransition(int phase, double delaySeconds);
    void updateSplashState();
    /// The skip key, an error or the end of the cards: once.
    void requestFinish();
    void finishSplashWhenFrontendIsReady();
    void scheduleRuntimeHandoffIfReady();
    /// The window's bootstrap gate: once the splash is gone and the engine is ready, bootstrap, lift the
    /// cover when the game can show, and settle the pointer.
    void bootstrapGate();

    bool splashVisible() const { return m_splashVisible; }
    double splashOpacity() const { return m_splashOpacity; }
    bool splashStarted() const { return m_splashStarted; }
    bool splashFinishScheduled() const { return m_splashFinishScheduled; }
    int splashPhase() const { return m_splashPhase; }
    double gamePresentationOpacity() const { return m_gamePresentationOpacity; }
    bool runtimeHandoffVisible() const { return m_runtimeHandoffVisible; }
    double runtimeHandoffOpacity() const { return m_runtimeHandoffOpacity; }
    bool runtimeHandoffScheduled() const { return m_runtimeHandoffScheduled; }

private:
    void post(std::function<void()> task, double delaySeconds);
    void animate(Value value, double& field, double target, double seconds, Curve curve);
    void changed();

    Scheduler& m_scheduler;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    Hooks m_hooks;
    Animate m_animate;
    std::function<void()> m_changed;

    bool m_splashVisible;
    double m_splashOpacity;
    bool m_splashStarted = false;
    bool m_splashFinishScheduled = false;
    int m_splashPhase = 0;
    double m_gamePresentationOpacity;
    bool m_runtimeHandoffVisible = true;
    double m_runtimeHandoffOpacity = 1.0;
    bool m_runtimeHandoffScheduled = false;
};

} // namespace Solvarin
