/*
 * Runs the baker as a child process and turns the text it prints into an exit status and summed
 * counters. A run with recovery goes through the plain run once or twice, and picks its next step
 * by searching the captured text for known phrases, so that text is control data as well as a log.
 * The two runs differ only in the environment they are given. Parsing the counters is a separate
 * step on the finished text, and no state is kept between calls.
 */
#include "Baking/CyclesBakeWorker.h"

#include "Core/Process.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// The "=" is part of each prefix, so that a longer variable name that merely begins the same way
// is still passed on.
constexpr std::string_view kStateCount = "CYCLES_METAL_MIN_STATE_COUNT=";
constexpr std::string_view kDisableArchives = "CYCLES_METAL_DISABLE_BINARY_ARCHIVES=";
constexpr std::string_view kAsyncPipelines = "CYCLES_METAL_ASYNC_PSO_CREATION=";

// Copies this process's environment without the three settings, then adds its own values. Dropping
// them first avoids duplicate entries and keeps an inherited archive setting from reaching a run
// with `disableArchives` false.
std::vector<std::string> workerEnvironment(bool disableArchives)
{
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        if (text.starts_with(kStateCount) || text.starts_with(kDisableArchives) || text.starts_with(kAsyncPipelines))
            continue;
        entries.emplace_back(text);
    }
    entries.push_back("CYCLES_METAL_MIN_STATE_COUNT=16384");
    if (disableArchives) {
        entries.push_back("CYCLES_METAL_DISABLE_BINARY_ARCHIVES=1");
        entries.push_back("CYCLES_METAL_ASYNC_PSO_CREATION=0");
    }
    return entries;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles)
        if (text.find(needle) != std::string::npos)
            return true;
    return false;
}

// 32-bit wrapping sum, as the counters are 32-bit.
void add(int32_t& counter, int64_t value)
{
    // The sum is taken unsigned because signed overflow is undefined: 2147483647 plus 1 becomes
    // -2147483648.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(value));
}

} // namespace

int RunWorker(const fs::path& worker, const fs::path& job, std::string& output, bool disableArchives,
    const fs::path& root)
{
    std::error_code ec;
    // If the path cannot be made absolute, the result is empty and the access check below rejects
    // it.
    const fs::path program = worker.is_absolute() ? worker : fs::absolute(worker, ec);
    // The system's own text for a program that cannot run.
    if (::access(program.c_str(), X_OK) != 0) {
        output = std::string("Unable to launch Cycles worker: ") + std::strerror(errno);
        return -1;
    }
    ProcessOptions options;
    options.standardOutput = ProcessStream::Capture;
    // The recovery checks search one string, so error text has to land in it too.
    options.mergeErrorIntoOutput = true;
    options.environment = workerEnvironment(disableArchives);
    Process process;
    std::string error;
    std::vector<std::string> arguments;
    if (!root.empty())
        arguments = {"--root", root.string()};
    arguments.push_back(job.string());
    if (!process.start(program, arguments, options, &error)) {
        output = "Unable to launch Cycles worker: " + error;
        return -1;
    }
    // Drained before the wait: a worker that prints a lot never blocks on a full pipe.
    std::string chunk;
    while (process.readOutput(chunk)) {
        output += chunk;
        chunk.clear();
    }
    // Text left in `chunk` by the read that ended the loop is kept as well.
    output += chunk;
    const ProcessResult result = process.wait();
    output += result.output;
    // Death by a signal becomes -1, which callers see as a failure like any nonzero status.
    if (!result.started || result.signal != 0 || result.exitCode < 0)
        return -1;
    return result.exitCode;
}

int RunWorkerWithRecovery(const fs::path& worker, const fs::path& job, const nlohmann::json& jobDocument,
    std::string& output, const std::string& label, const fs::path& root)
{
    // Text already in `output` would be searched below too, so it should come in empty.
    int status = RunWorker(worker, job, output, false, root);
    if (status != 0
        && containsAny(output,
            {"MetalKernelPipeline", "NSInvalidArgumentException", "uncaught exception of type NSException"})) {
        // A fresh string drops the first run's text, so the memory check below judges the retry
        // alone.
        std::string retry;
        status = RunWorker(worker, job, retry, true, root);
        output = "[CyclesLightmapBaker] " + label + " retried with Metal binary archives disabled.\n" + retry;
    }
    // Adds a note only; the status stays as it was. A job without "device" counts as "METAL".
    if (status != 0 && containsAny(output, {"Out of memory", "couldn't allocate integrator state", "failed to allocate"})
        && jobDocument.value("device", std::string("METAL")) != "CPU") {
        output = "[CyclesLightmapBaker] " + label
            + " could not fit the complete quality-preserving scene on Metal. CPU fallback is intentionally "
              "disabled; no mixed-device bake was published.\n"
            + output;
    }
    return status;
}

WorkerBakeMetrics ParseWorkerBakeMetrics(const std::string& output)
{
    WorkerBakeMetrics metrics;
    size_t start = 0;
    // With "a\n" the second pass starts at 2, equal to the size, reads an empty line that is
    // discarded, and moves `start` to 3, which ends the loop.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string_view line(output.data() + start, end - start);
        start = end + 1;
        // With exceptions off, a line that is no JSON yields a discarded value instead of
        // throwing.
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (event.is_discarded())
            continue;
        // A line such as 42 is valid JSON but no object, so `value` throws. A counter of the wrong
        // type throws too, and those added before it stay counted.
        try {
            if (event.value("type", std::string()) != "completed")
                continue;
            add(metrics.coveredTexels, event.value("coveredTexels", int64_t(0)));
            add(metrics.zeroSampleTriangles, event.value("zeroSampleTriangles", int64_t(0)));
            add(metrics.coalescedMicroTriangles, event.value("coalescedMicroTriangles", int64_t(0)));
            add(metrics.degenerateUVTriangles, event.value("degenerateUVTriangles", int64_t(0)));
            add(metrics.negativeValuesClamped, event.value("negativeValuesClamped", int64_t(0)));
        } catch (const nlohmann::json::exception&) {
            // The rest of a malformed line is skipped.
        }
        if (end == output.size())
            break;
    }
    return metrics;
}

} // namespace Solvarin
