/*
 * Measures the frame rate from presentation times in a sliding window, dropping old times on both
 * writes and reads, so the rate falls to 0 once presentations stop.
 */
#include "Views/PresentedFrameRate.h"

#include <cmath>

namespace Solvarin {

void PresentedFrameRate::dropBefore(double start) const
{
    while (!m_times.empty() && m_times.front() <= start)
        m_times.pop_front();
}

void PresentedFrameRate::notePresented(double now)
{
    std::lock_guard guard(m_lock);
    if (!m_any) {
        // The first time is kept apart from the queue, because it tells how long measuring has run
        // after its own entry has been dropped.
        m_any = true;
        m_first = now;
    }
    m_times.push_back(now);
    dropBefore(now - kWindowSeconds);
    if (m_times.size() > kMaxKept)
        m_times.pop_front();
}

int64_t PresentedFrameRate::framesPerSecond(double now) const
{
    std::lock_guard guard(m_lock);
    dropBefore(now - kWindowSeconds);
    if (m_times.empty())
        return 0;
    const double count = static_cast<double>(m_times.size());
    const double young = now - m_first;
    if (young >= kWindowSeconds)
        return std::llround(count / kWindowSeconds);
    // Every presentation since the first is kept: n of them span n - 1 intervals.
    return young > 0 ? std::llround((count - 1) / young) : 0;
}

void PresentedFrameRate::reset()
{
    std::lock_guard guard(m_lock);
    m_times.clear();
    // Makes the next presentation start a new measuring period.
    m_any = false;
    m_first = 0;
}

} // namespace Solvarin
