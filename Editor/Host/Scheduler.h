#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace Solvarin {

/// Where the views' main-thread work goes: tasks posted now or after a delay, each cancellable, and the
/// clock they are timed by. The applications back it with the Qt event loop; tests pump a
/// `ManualScheduler` by hand. Every call comes from the owner's thread.
class Scheduler {
public:
    using TaskId = uint64_t;

    virtual ~Scheduler() = default;
    /// Runs `task` once, after at least `delaySeconds` (0: as soon as the loop turns). Never 0.
    virtual TaskId post(std::function<void()> task, double delaySeconds = 0.0) = 0;
    /// Drops a task that has not run yet; nothing for one that ran or for 0.
    virtual void cancel(TaskId id) = 0;
    /// Monotonic seconds.
    virtual double now() const = 0;
};

/// A scheduler whose clock moves only when told; due tasks run in time order, then in posting order.
class ManualScheduler : public Scheduler {
public:
    TaskId post(std::function<void()> task, double delaySeconds = 0.0) override
    {
        const TaskId id = ++m_lastId;
        m_tasks.emplace(std::make_pair(m_now + (delaySeconds > 0 ? delaySeconds : 0.0), id), std::move(task));
        return id;
    }
    void cancel(TaskId id) override
    {
        for (auto it = m_tasks.begin(); it != m_tasks.end(); ++it) {
            if (it->first.second == id) {
                m_tasks.erase(it);
                return;
            }
        }
    }
    double now() const override { return m_now; }

    /// Moves the clock by `seconds`, running every task that falls due on the way (tasks they post
    /// included) at its due time.
    void advance(double seconds)
    {
        const double end = m_now + seconds;
        while (!m_tasks.empty() && m_tasks.begin()->first.first <= end) {
            auto node = m_tasks.extract(m_tasks.begin());
            if (node.key().first > m_now)
                m_now = node.key().first;
            node.mapped()();
        }
        m_now = end;
    }
    /// Runs what is due now.
    void runPending() { advance(0.0); }
    size_t pendingCount() const { return m_tasks.size(); }

private:
    double m_now = 0.0;
    TaskId m_lastId = 0;
    std::map<std::pair<double, TaskId>, std::function<void()>> m_tasks;
};

} // namespace Solvarin
