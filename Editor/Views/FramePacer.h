#pragma once

#include <optional>

namespace Solvarin {

/// Paces display-link callbacks to a target rate and smooths the frame delta. Pure: the time comes in as
/// arguments (seconds). Not thread-safe; its owner holds the frame-timing lock.
class FramePacer {
public:
    static constexpr double kMinDelta = 1.0 / 240.0;
    static constexpr double kMaxDelta = 0.05;
    static constexpr double kSpikeFactor = 2.5;
    static constexpr double kSmoothing = 0.18;

    /// One callback at `now` with the display's refresh period (0 when unknown). `targetRate` >= 1 paces to
    /// that rate; below 1 skips pacing with T = 1/rate; nothing skips pacing with T = 1/60. The smoothed
    /// delta when a frame is due, nothing when the callback is too early.
    std::optional<double> step(double now, double refreshPeriod, std::optional<double> targetRate);
    /// The frame `step` allowed was accepted: the next delta is measured from `now`. A refused frame does
    /// not call this, so the next accepted one spans both intervals.
    void frameAccepted(double now) { m_lastTime = now; }
    /// Back to no schedule and no history.
    void reset();

    double lastTime() const { return m_lastTime; }
    double nextFrameTime() const { return m_nextFrameTime; }
    double smoothedDeltaTime() const { return m_smoothedDeltaTime; }

private:
    double m_lastTime = 0.0;
    double m_nextFrameTime = 0.0;
    double m_smoothedDeltaTime = 0.0;
};

} // namespace Solvarin
