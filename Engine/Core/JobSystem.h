#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace Solvarin {

/// Pool of worker threads running queued jobs first in, first out. Jobs are
/// not scene code: they run outside any execution scope.
class JobSystem {
public:
    using Job = std::function<void()>;

    /// Completion record shared between the submitter and the queued job.
    class Fence {
    public:
        /// True once the job has run (or failed).
        bool isComplete() const { return m_pending.load() == 0; }
        /// Blocks until the job has run.
        void wait();

    private:
        friend class JobSystem;
        void complete();

        std::atomic<uint32_t> m_pending{1};
        std::mutex m_mutex;
        std::condition_variable m_condition;
    };

    JobSystem() = default;
    /// Stops the pool (running what is queued), then drops anything left.
    ~JobSystem();
    JobSystem(const JobSystem&) = delete;
    JobSystem& operator=(const JobSystem&) = delete;

    /// Starts `workerCount` workers, or hardware threads minus one (at least
    /// one) for 0. Does nothing while running.
    void start(unsigned workerCount);

    /// Queues the job; before `start` or after `stop` runs it on the calling
    /// thread instead. The fence completes even when the job throws.
    std::shared_ptr<Fence> submit(Job job);

    /// Runs every queued job, then joins the workers. No effect when stopped.
    void stop();

    bool isRunning() const { return m_running.load(); }
    size_t workerCount() const { return m_workers.size(); }

    /// Workers that `start(requested)` creates on a machine with `hardwareThreads`.
    static unsigned resolveWorkerCount(unsigned requested, unsigned hardwareThreads);

private:
    struct JobItem {
        Job job;
        std::shared_ptr<Fence> fence;
    };

    void workerLoop();
    static void runJob(JobItem& item);

    std::vector<std::thread> m_workers;
    std::deque<JobItem> m_queue;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::atomic<bool> m_running{false};
};

} // namespace Solvarin
