#pragma once

#include "Host/Scheduler.h"

#include <QObject>

#include <unordered_map>

class QTimer;

namespace Solvarin {

/// The Qt event loop of the calling thread as a `Scheduler`; its clock is the steady clock. Tasks still
/// pending when it is destroyed never run.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    TaskId post(std::function<void()> task, double delaySeconds = 0.0) override;
    void cancel(TaskId id) override;
    double now() const override;

    /// The application's scheduler (main thread), made on first call.
    static QtScheduler& mainThread();

private:
    QObject m_context;
    TaskId m_lastId = 0;
    std::unordered_map<TaskId, QTimer*> m_timers;
};

/// Seconds of the steady clock, the views' time base.
double steadySeconds();

} // namespace Solvarin
