/*
 * Decides per callback whether a frame is due and returns a smoothed delta. step moves the
 * schedule and the smoothing, while m_lastTime moves only through frameAccepted and reset, so the
 * caller must report each frame it accepts.
 */
#include "Views/FramePacer.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

std::optional<double> FramePacer::step(double now, double refreshPeriod, std::optional<double> targetRate)
{
    double interval = 1.0 / 60.0;
    if (targetRate && *targetRate >= 1.0) {
        interval = 1.0 / *targetRate;
        if (m_nextFrameTime <= 0.0)
            m_nextFrameTime = now;
        const double tolerance
            = refreshPeriod > 0.0 ? std::min(refreshPeriod * 0.5 + 0.0001, interval * 0.25) : 0.0005;
        // The tolerance lets a slightly early callback through. With a slot at 1.0, interval 1/30
        // and now 1.08, the callback is 2.4 intervals late and the next slot becomes 1.1, three
        // steps on.
        if (now + tolerance < m_nextFrameTime)
            return std::nullopt;
        // Stay on the grid of the interval, skipping the slots that were missed.
        m_nextFrameTime += interval * std::max(std::floor((now - m_nextFrameTime) / interval) + 1.0, 1.0);
    } else if (targetRate) {
        interval = 1.0 / *targetRate; // infinite for 0: the spike rule never fires
    }
    // m_lastTime 0 means no accepted frame yet, so one interval stands in for the delta.
    double raw = m_lastTime == 0.0 ? interval : std::max(now - m_lastTime, 0.0);
    raw = std::clamp(raw, kMinDelta, kMaxDelta);
    if (raw > kSpikeFactor * interval || m_smoothedDeltaTime <= 0.0)
        m_smoothedDeltaTime = raw;
    else
        m_smoothedDeltaTime += (raw - m_smoothedDeltaTime) * kSmoothing;
    return m_smoothedDeltaTime;
}

void FramePacer::reset()
{
    m_lastTime = 0.0;
    m_nextFrameTime = 0.0;
    m_smoothedDeltaTime = 0.0;
}

} // namespace Solvarin
