#pragma once

#include "UI/State/Published.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Solvarin {

class EditorScheduler;

/// Runs one external task at a time through the task host script and publishes its merged output (the
/// last 256,000 bytes), whether it runs and its exit status. Main thread only; the reader runs on a
/// thread of its own and reports through the main queue. Destruction ends a running task (interrupt,
/// then a kill after 3 s) and joins the reader, which posts nothing more.
class EditorTaskRunner {
public:
    static constexpr size_t kOutputLimitBytes = 256000;
    static constexpr double kPublishIntervalSeconds = 0.1;
    static constexpr double kTerminateDelaySeconds = 3.0;

    /// `taskHost` is the task host script's path.
    EditorTaskRunner(EditorScheduler& scheduler, std::filesystem::path taskHost);
    ~EditorTaskRunner();
    EditorTaskRunner(const EditorTaskRunner&) = delete;
    EditorTaskRunner& operator=(const EditorTaskRunner&) = delete;

    Published<std::string> output;
    Published<bool> isRunning {false};
    Published<std::optional<int32_t>> exitStatus;

    /// Ignored entirely while a task runs (its completion never runs). The completion gets the status on
    /// the main thread after the runner is idle again: 130 cancelled, 143 terminated, -1 not launched.
    void run(const std::vector<std::string>& arguments, const std::filesystem::path& directory,
        const std::map<std::string, std::string>& environmentOverrides, std::function<void(int32_t)> completion);
    /// Interrupts the current task and terminates it 3 s later if it still runs; before launch the task
    /// never starts.
    void cancel();

    /// The child's environment for the given parent environment and overrides ("KEY=VALUE" entries).
    static std::vector<std::string> childEnvironment(const std::vector<std::string>& parent,
        const std::map<std::string, std::string>& overrides);
    /// The last `limit` bytes of `bytes` decoded as UTF-8, invalid sequences as U+FFFD.
    static std::string decodeTail(const std::string& bytes);

    struct Run;

private:
    EditorScheduler& m_scheduler;
    std::filesystem::path m_taskHost;
    std::shared_ptr<Run> m_run;
    /// The reader of the last run and what it shares; joined before the next run and on destruction,
    /// so no reader posts after the runner is gone.
    std::thread m_reader;
    std::shared_ptr<Run> m_readerRun;
    /// Expires with the runner; posted blocks of a run that outlives it do nothing.
    std::shared_ptr<bool> m_alive;
};

} // namespace Solvarin
