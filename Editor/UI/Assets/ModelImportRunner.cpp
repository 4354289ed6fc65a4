/*
 * Runs model imports on a worker thread. `start` records the path in `m_pending` and queues a job;
 * `runJobs` takes jobs from the front, imports them through the bridge and posts each result to
 * the main queue, where the path is released and the completion called.
 */
#include "UI/Assets/ModelImportRunner.h"

#include "UI/State/EditorServices.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

struct ModelImportRunner::Job {
    std::string path;
    nlohmann::json options;
    Completion completion;
};

ModelImportRunner::ModelImportRunner(EditorBridge& bridge, EditorScheduler& scheduler)
    : m_bridge(bridge), m_scheduler(scheduler), m_alive(std::make_shared<bool>(true))
{
}

ModelImportRunner::~ModelImportRunner()
{
    // The stop reaches the read itself, so joining waits for no import time limit.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
    m_alive.reset();
}

bool ModelImportRunner::start(const std::string& path, const nlohmann::json& options, Completion completion)
{
    // The path set, not the job list, detects duplicates, because a running job has already left
    // the list.
    if (!m_pending.insert(path).second)
        return false;
    {
        std::lock_guard guard(m_lock);
        m_jobs.push_back(Job {path, options, std::move(completion)});
    }
    m_wake.notify_one();
    if (!m_thread.joinable())
        m_thread = std::jthread([this](std::stop_token stop) { runJobs(stop); });
    return true;
}

void ModelImportRunner::runJobs(std::stop_token stop)
{
    const std::weak_ptr<bool> alive = m_alive;
    for (;;) {
        std::list<Job> next;
        {
            std::unique_lock guard(m_lock);
            if (!m_wake.wait(guard, stop, [&] { return !m_jobs.empty(); }))
                return;
            // Moves the list node without copying the job, so the lock is held only briefly and
            // not during the import.
            next.splice(next.end(), m_jobs, m_jobs.begin());
        }
        Job& job = next.front();
        std::string problem;
        const bool imported = m_bridge.importModelAtPath(job.path, job.options, problem, stop);
        if (stop.stop_requested())
            return;
        m_scheduler.postMain([this, alive, job = std::move(job), imported, problem] {
            if (alive.expired())
                return;
            // Released before the completion runs, so the completion can start the same path
            // again.
            m_pending.erase(job.path);
            job.completion(imported, problem);
        });
    }
}

} // namespace Solvarin
