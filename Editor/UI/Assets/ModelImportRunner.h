#pragma once

#include <nlohmann/json_fwd.hpp>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace Solvarin {

class EditorBridge;
class EditorScheduler;

/// Model imports off the main thread and the engine queue: a thread of its own reads and imports the
/// models one at a time in the order asked, and their completions run on the main queue in that order.
/// Main thread only. Destruction stops the running read (the import worker is killed), drops queued
/// imports and joins the thread; no completion runs after it.
class ModelImportRunner {
public:
    /// Whether the model was imported, and the reader's message (empty when there is none).
    using Completion = std::function<void(bool imported, const std::string& problem)>;

    ModelImportRunner(EditorBridge& bridge, EditorScheduler& scheduler);
    ~ModelImportRunner();
    ModelImportRunner(const ModelImportRunner&) = delete;
    ModelImportRunner& operator=(const ModelImportRunner&) = delete;

    /// Queues the import of `path`; false, queueing nothing, while one of the same path is queued or runs.
    bool start(const std::string& path, const nlohmann::json& options, Completion completion);
    /// True from an accepted `start` until its completion has run.
    bool isImporting(const std::string& path) const { return m_pending.count(path) > 0; }
    /// True while any accepted import's completion has not run.
    bool busy() const { return !m_pending.empty(); }

    struct Job;

private:
    void runJobs(std::stop_token stop);

    EditorBridge& m_bridge;
    EditorScheduler& m_scheduler;
    /// Paths accepted whose completion has not run; main thread.
    std::set<std::string> m_pending;
    std::mutex m_lock;
    std::condition_variable_any m_wake;
    /// Under `m_lock`.
    std::list<Job> m_jobs;
    /// Expires with the runner; completions posted before that do nothing.
    std::shared_ptr<bool> m_alive;
    /// Started by the first import.
    std::jthread m_thread;
};

} // namespace Solvarin
