/*
 * Drives a callback from a precise Qt timer, passing the time and the nominal frame period.
 */
#include "Views/FramePump.h"

#include "Views/QtScheduler.h"

#include <algorithm>
#include <cmath>

namespace Solvarin {

FramePump::FramePump(Callback callback)
    : m_callback(std::move(callback))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_callback)
            m_callback(steadySeconds(), 1.0 / m_rate);
    });
}

void FramePump::setRate(double framesPerSecond)
{
    m_rate = std::clamp(framesPerSecond, 1.0, 1000.0);
    // The timer takes whole milliseconds: a rate of 60 gives 16.67, rounded to 17, while the
    // callback is still told 1/60.
    m_timer.start(std::max(1, static_cast<int>(std::lround(1000.0 / m_rate))));
}

} // namespace Solvarin
