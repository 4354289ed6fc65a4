/*
 * Runs the opening as a chain of delayed tasks on the scheduler, each step posting the next. The
 * cards advance until the last one ends, or an error or skip calls requestFinish, after which a
 * polling loop holds the current card until the game can be shown or an error is reported. The
 * splash then fades, the game fades in, and bootstrapGate may start the hand-off cover's own fade.
 * Posted tasks cannot be withdrawn, so each one rechecks the flags when it runs.
 */
#include "Player/RuntimeSplash.h"

namespace Solvarin {

namespace {

// Seconds of the card sequence.
constexpr double kStudioCard = 1.55;
constexpr double kEngineCard = 1.85;
constexpr double kCreditCard = 1.65;
constexpr double kCardFadeOut = 0.3;
constexpr double kCardSwitch = 0.32;
constexpr double kCardFadeIn = 0.38;
constexpr double kSplashFadeOut = 0.45;
constexpr double kSplashGone = 0.47;
constexpr double kGameFadeIn = 0.45;
constexpr double kFinishRecheck = 0.04;
constexpr double kHandoffDelay = 0.18;
constexpr double kHandoffFade = 0.32;
constexpr double kHandoffGone = 0.34;

} // namespace

RuntimeSplash::RuntimeSplash(Scheduler& scheduler, Hooks hooks, bool splashAvailable)
    : m_scheduler(scheduler)
    , m_hooks(std::move(hooks))
    , m_splashVisible(splashAvailable)
    , m_splashOpacity(splashAvailable ? 1.0 : 0.0)
    , m_gamePresentationOpacity(splashAvailable ? 0.0 : 1.0)
{
}

void RuntimeSplash::post(std::function<void()> task, double delaySeconds)
{
    // Deferred steps are never cancelled; one that outlives the window does nothing.
    m_scheduler.post(
        [alive = std::weak_ptr<int>(m_alive), task = std::move(task)] {
            if (alive.lock())
                task();
        },
        delaySeconds);
}

void RuntimeSplash::animate(Value value, double& field, double target, double seconds, Curve curve)
{
    field = target;
    if (m_animate)
        m_animate(value, target, seconds, curve);
    changed();
}

void RuntimeSplash::changed()
{
    if (m_changed)
        m_changed();
}

void RuntimeSplash::startSplashIfNeeded()
{
    if (!m_splashVisible)
        return;
    // A repeated call must not start a second card chain, so it only re-evaluates the current
    // state.
    if (m_splashStarted) {
        updateSplashState();
        return;
    }
    m_splashStarted = true;
    m_splashPhase = 0;
    m_splashOpacity = 1.0;
    changed();
    scheduleSplashTransition(1, kStudioCard);
}

// Fades the current card out, swaps the phase while it is dark, fades the new one in and queues
// what follows. Uninterrupted, phase 1 appears at 1.55 + 0.32 = 1.87 s, phase 2 at 1.87 + 1.85 +
// 0.32 = 4.04 s, and the finish is requested at 5.69 s.
void RuntimeSplash::scheduleSplashTransition(int phase, double delaySeconds)
{
    post(
        [this, phase] {
            if (!m_splashVisible || m_splashFinishScheduled)
                return;
            animate(Value::SplashOpacity, m_splashOpacity, 0.0, kCardFadeOut, Curve::EaseInOut);
            post(
                [this, phase] {
                    // Checked again because a finish may be requested during the 0.32 s gap; going
                    // on would raise the opacity under the closing splash.
                    if (!m_splashVisible || m_splashFinishScheduled)
                        return;
                    m_splashPhase = phase;
                    animate(Value::SplashOpacity, m_splashOpacity, 1.0, kCardFadeIn, Curve::EaseInOut);
                    if (phase == 1)
                        scheduleSplashTransition(2, kEngineCard);
                    else if (phase == 2)
                        post([this] { requestFinish(); }, kCreditCard);
                },
                kCardSwitch);
        },
        delaySeconds);
}

void RuntimeSplash::requestFinish()
{
    if (!m_splashVisible || m_splashFinishScheduled)
        return;
    m_splashFinishScheduled = true;
    finishSplashWhenFrontendIsReady();
}

void RuntimeSplash::updateSplashState()
{
    if (m_splashVisible && m_hooks.hasError()) {
        requestFinish();
        return;
    }
    if (!m_splashVisible)
        bootstrapGate();
}

void RuntimeSplash::bootstrapGate()
{
    if (m_splashVisible || !m_hooks.engineReady())
        return;
    m_hooks.bootstrapIfNeeded();
    scheduleRuntimeHandoffIfReady();
    m_hooks.updateCursor();
}

void RuntimeSplash::finishSplashWhenFrontendIsReady()
{
    if (!m_splashVisible || !m_splashFinishScheduled)
        return;
    // An error skips the waiting, since a failed start might never satisfy the conditions below.
    if (!m_hooks.hasError()) {
        if (!m_hooks.engineReady()) {
            post([this] { finishSplashWhenFrontendIsReady(); }, kFinishRecheck);
            return;
        }
        // The project loads while the last card is still up.
        m_hooks.bootstrapIfNeeded();
        scheduleRuntimeHandoffIfReady();
        m_hooks.updateCursor();
        // Each retry runs the bootstrap hook again, so that hook has to tolerate repeated calls.
        if (!m_hooks.isRunning() || m_hooks.isLoading() || m_hooks.frontendPending()) {
            post([this] { finishSplashWhenFrontendIsReady(); }, kFinishRecheck);
            return;
        }
    }
    animate(Value::SplashOpacity, m_splashOpacity, 0.0, kSplashFadeOut, Curve::EaseInOut);
    post(
        [this] {
            // Cleared before bootstrapGate, which returns at once while the splash is visible.
            m_splashVisible = false;
            animate(Value::GamePresentationOpacity, m_gamePresentationOpacity, 1.0, kGameFadeIn, Curve::EaseInOut);
            bootstrapGate();
            m_hooks.updateCursor();
        },
        kSplashGone);
}

void RuntimeSplash::scheduleRuntimeHandoffIfReady()
{
    if (m_runtimeHandoffScheduled || !m_runtimeHandoffVisible || !m_hooks.engineReady() || m_splashVisible
        || m_hooks.frontendPending() || !m_hooks.isRunning() || m_hooks.isLoading() || m_hooks.hasError())
        return;
    // Set before posting, so further calls during the 0.18 s delay cannot queue a second fade.
    m_runtimeHandoffScheduled = true;
    post(
        [this] {
            animate(Value::HandoffOpacity, m_runtimeHandoffOpacity, 0.0, kHandoffFade, Curve::EaseOut);
            post(
                [this] {
                    m_runtimeHandoffVisible = false;
                    changed();
                },
                kHandoffGone);
        },
        kHandoffDelay);
}

} // namespace Solvarin
