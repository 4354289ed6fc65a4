/*
 * Each posted task gets its own single-shot timer, and `m_timers` holds the timers still pending.
 * An id leaves the map when its task fires or is cancelled, so cancelling a finished id does
 * nothing.
 */
#include "Views/QtScheduler.h"

#include <QTimer>

#include <chrono>
#include <cmath>

namespace Solvarin {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QtScheduler::QtScheduler() = default;

QtScheduler::~QtScheduler()
{
    for (auto& [id, timer] : m_timers)
        delete timer;
}

QtScheduler& QtScheduler::mainThread()
{
    static QtScheduler* scheduler = new QtScheduler();
    return *scheduler;
}

Scheduler::TaskId QtScheduler::post(std::function<void()> task, double delaySeconds)
{
    const TaskId id = ++m_lastId;
    auto* timer = new QTimer(&m_context);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_context, [this, id, task = std::move(task)] {
        // The entry goes before the task runs, so a task that cancels its own id finds nothing.
        // The timer is still emitting, hence `deleteLater`.
        if (auto it = m_timers.find(id); it != m_timers.end()) {
            it->second->deleteLater();
            m_timers.erase(it);
        }
        task();
    });
    m_timers.emplace(id, timer);
    // Rounded up: 0.0004 s waits 1 ms, not 0.
    timer->start(static_cast<int>(std::ceil(std::max(delaySeconds, 0.0) * 1000.0)));
    return id;
}

void QtScheduler::cancel(TaskId id)
{
    if (auto it = m_timers.find(id); it != m_timers.end()) {
        delete it->second;
        m_timers.erase(it);
    }
}

double QtScheduler::now() const
{
    return steadySeconds();
}

} // namespace Solvarin
