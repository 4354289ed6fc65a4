/*
 * Runs jobs on worker threads that share one queue, guarded by a mutex and a condition variable.
 * Submitting pairs a job with a fence, a worker takes the pair from the front, runs it and
 * completes the fence. While the pool is not running, the job goes through the same run step on
 * the caller's thread, so the fence it returns is already complete.
 */
#include "Core/JobSystem.h"

#include "Core/Log.h"

#include <cstdio>
#include <exception>

namespace Solvarin {

void JobSystem::Fence::wait()
{
    std::unique_lock lock(m_mutex);
    m_condition.wait(lock, [this] { return m_pending.load() == 0; });
}

void JobSystem::Fence::complete()
{
    if (m_pending.fetch_sub(1) == 1) {
        // A waiter tests the count under this mutex. Without the lock, the notification could fall
        // between its test and its sleep and be lost.
        std::lock_guard lock(m_mutex);
        m_condition.notify_all();
    }
}

JobSystem::~JobSystem()
{
    stop();
}

unsigned JobSystem::resolveWorkerCount(unsigned requested, unsigned hardwareThreads)
{
    if (requested != 0)
        return requested;
    // The hardware count is 0 when unknown, which gives one worker like a count of 1; 8 gives 7.
    return hardwareThreads < 2 ? 1u : hardwareThreads - 1;
}

void JobSystem::start(unsigned workerCount)
{
    if (m_running.exchange(true))
        return;
    const unsigned count = resolveWorkerCount(workerCount, std::thread::hardware_concurrency());
    m_workers.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        m_workers.emplace_back([this] { workerLoop(); });
}

std::shared_ptr<JobSystem::Fence> JobSystem::submit(Job job)
{
    auto fence = std::make_shared<Fence>();
    if (m_running.load()) {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(JobItem{std::move(job), fence});
        }
        m_condition.notify_one();
        return fence;
    }
    JobItem item{std::move(job), fence};
    runJob(item);
    return fence;
}

void JobSystem::stop()
{
    if (!m_running.exchange(false))
        return;
    {
        // Taking the lock orders the flag change before any worker's wait.
        std::lock_guard lock(m_mutex);
    }
    m_condition.notify_all();
    // Joining waits for the workers to drain the queue, so a job must not call this: its worker
    // would join itself.
    for (auto& worker : m_workers) {
        if (worker.joinable())
            worker.join();
    }
    m_workers.clear();
}

void JobSystem::workerLoop()
{
    for (;;) {
        JobItem item;
        {
            std::unique_lock lock(m_mutex);
            m_condition.wait(lock, [this] { return !m_running.load() || !m_queue.empty(); });
            // The wait ends with an empty queue just when the pool is stopping, so a worker leaves
            // after the remaining jobs are taken.
            if (m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
        }
        runJob(item);
    }
}

void JobSystem::runJob(JobItem& item)
{
    // A throwing job must not take the process down, and its fence must still
    // complete so nobody waits forever.
    try {
        if (item.job)
            item.job();
    } catch (const std::exception& e) {
        Log::error("JobSystem", std::string("Job failed: ") + e.what());
    } catch (...) {
        Log::error("JobSystem", "Job failed with an unknown error");
    }
    // The fence completes before the item is destroyed, so whatever the job captured may outlive a
    // waiter's wake-up briefly.
    item.fence->complete();
}

} // namespace Solvarin
