#pragma once

// Internal to the offline bakes: one run of the baker program on one job file.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace Solvarin {

/// The figures of the baker's "completed" events, summed over one output.
struct WorkerBakeMetrics {
    int32_t coveredTexels = 0;
    int32_t zeroSampleTriangles = 0;
    int32_t coalescedMicroTriangles = 0;
    int32_t degenerateUVTriangles = 0;
    int32_t negativeValuesClamped = 0;
};

/// Runs `worker` on `job` with both of its streams in one pipe, drained
/// before the wait, and appends what it printed to `output`. A `root` is
/// passed as `--root <root>`: the folder the job's names must stay inside.
/// Returns the exit code, or -1 when it could not start (the output then
/// holds only the reason) or did not exit on its own.
int RunWorker(const std::filesystem::path& worker, const std::filesystem::path& job, std::string& output,
    bool disableArchives, const std::filesystem::path& root = {});

/// `RunWorker`, once more with the binary archives off when the first run
/// failed on a known start-up crash; a failure that ran out of memory gets a
/// note unless the job asked for the processor. `label` names the pass.
int RunWorkerWithRecovery(const std::filesystem::path& worker, const std::filesystem::path& job,
    const nlohmann::json& jobDocument, std::string& output, const std::string& label,
    const std::filesystem::path& root = {});

/// Sums the counters of every "completed" line of `output`; other lines,
/// and lines that are no JSON, add nothing.
WorkerBakeMetrics ParseWorkerBakeMetrics(const std::string& output);

} // namespace Solvarin
