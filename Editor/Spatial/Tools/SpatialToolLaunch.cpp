/*
 * Turns a request for an outside tool into a python3 command, runs it, and publishes either its
 * report or a failure text. The report launches narrow to `launchErased`, which makes its refusals
 * first, then takes a new operation serial and gives the runner a completion. That completion
 * sends the report read to a background queue and the result back to the main thread. Serial and
 * lifetime token are tested at each return to the main thread, so a cancelled, superseded or
 * orphaned run changes no state. The path lookups run afresh on each call, so files that appear or
 * vanish between launches are noticed.
 */
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Core/Files/FileBytes.h"
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "UI/State/EditorServices.h"
#include "UI/Build/EditorTaskRunner.h"

#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace Solvarin {

namespace {

constexpr const char* kSpatialLibraryName = "libSolvarinSpatial.so";
constexpr const char* kShaderLibraryName = "SolvarinShaders.metallib";

bool isFile(const fs::path& path)
{
    // The error_code overload turns a missing or unreachable path into false instead of an
    // exception.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

/// Links resolved where the path exists, `.` and `..` folded, no trailing separator.
fs::path standardised(const fs::path& path)
{
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec)
        absolute = path;
    // Only the part of the path that exists has its links resolved, so a folder not yet created
    // still works: with `/a/link` pointing to `/b`, `/a/link/new` becomes `/b/new`.
    fs::path resolved = fs::weakly_canonical(absolute, ec);
    if (ec)
        resolved = absolute;
    std::string text = resolved.lexically_normal().string();
    // The size test keeps the root `/` from being stripped to an empty path.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return fs::path(text);
}

std::optional<std::string> environmentValue(const char* name)
{
    // A variable that is set but empty comes back as an empty string, not as none; the callers
    // treat both as no choice.
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

/// A report the read step may hand on: a regular file that opens for reading.
std::optional<fs::path> readableFile(const fs::path& path)
{
    if (!isFile(path))
        return std::nullopt;
    // Opening the file catches one that exists but may not be read. The stream closes on return,
    // and only the path is handed on.
    std::ifstream stream(path, std::ios::binary);
    if (!stream)
        return std::nullopt;
    return path;
}

bool hasPrefix(const std::string& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so a long line is not
    // scanned.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::pair<std::optional<fs::path>, std::optional<fs::path>> SpatialToolLocations::runningLibraries()
{
    // Any function of the runtime library names the file it was loaded from.
    Dl_info info {};
    if (!dladdr(reinterpret_cast<void*>(&SetFileBytesFallback), &info) || !info.dli_fname)
        return {std::nullopt, std::nullopt};
    const fs::path runtime = standardised(info.dli_fname);
    // The shader path is derived, not tested; `benchmarkRuntimeArguments` refuses when no file is
    // there.
    return {runtime, runtime.parent_path() / kShaderLibraryName};
}

// `m_alive` is the only owner of the token. Completions hold weak pointers to it, so destroying
// the frame expires them all without a list of pending work.
SpatialToolLaunch::SpatialToolLaunch(EditorScheduler& scheduler, EditorSettingsStore& settings,
    EditorTaskRunner& runner, SpatialToolLocations locations, SpatialToolLaunchState state)
    : m_scheduler(scheduler), m_settings(settings), m_runner(runner), m_locations(std::move(locations)),
      m_state(std::move(state)), m_alive(std::make_shared<bool>(true))
{
}

SpatialToolLaunch::~SpatialToolLaunch() = default;

SpatialToolLaunch::Path SpatialToolLaunch::spatialLibrary() const
{
    std::error_code ec;
    // The folder's existence alone decides. If it exists but lacks the library, there is no fall
    // back to a checkout copy, and the launch then reports missing tools.
    if (m_locations.bundledTools && fs::exists(*m_locations.bundledTools, ec))
        return *m_locations.bundledTools / "lib" / kSpatialLibraryName;
    const Path& base = m_locations.buildFolder ? *m_locations.buildFolder : m_locations.root;
    return base / ".solvarin-local" / "SVDK-Sim" / "lib" / kSpatialLibraryName;
}

std::optional<std::vector<std::string>> SpatialToolLaunch::benchmarkRuntimeArguments() const
{
    // All three files are tested before any argument is built, so a tool gets the complete set or
    // is not started. Each optional path is tested before it is dereferenced.
    const Path library = spatialLibrary();
    if (!isFile(library) || !m_locations.runtimeLibrary || !isFile(*m_locations.runtimeLibrary)
        || !m_locations.shaderLibrary || !isFile(*m_locations.shaderLibrary))
        return std::nullopt;
    return std::vector<std::string> {"--library", library.string(), "--renderer", m_locations.runtimeLibrary->string(),
        "--metallib", m_locations.shaderLibrary->string()};
}

SpatialToolLaunch::Path SpatialToolLaunch::llamaServer() const
{
    const std::optional<std::string> chosen = m_state.localLlamaServerPath.get()
        ? m_state.localLlamaServerPath.get()
        : environmentValue("SOLVARIN_LLAMA_SERVER");
    if (chosen && !chosen->empty())
        return standardised(*chosen);
    if (m_locations.bundledTools) {
        std::error_code ec;
        const Path bundled = *m_locations.bundledTools / "bin" / "llama-server";
        if (fs::exists(*m_locations.bundledTools, ec) && isFile(bundled) && access(bundled.c_str(), X_OK) == 0)
            return bundled;
    }
    // This last choice is returned without an existence test, so a caller must check the file
    // before running it.
    return standardised(m_locations.toolStateRoot / ".solvarin-local" / "llama-metal-build" / "bin" / "llama-server");
}

SpatialToolLaunch::Path SpatialToolLaunch::llamaModel() const
{
    const std::optional<std::string> chosen = m_state.localLlamaModelPath.get()
        ? m_state.localLlamaModelPath.get()
        : environmentValue("SOLVARIN_LLAMA_MODEL");
    if (chosen && !chosen->empty()) {
        std::error_code ec;
        // `fs::absolute` puts the current directory before a relative path and follows no links.
        // If it fails, the chosen text is used as it stands.
        const Path absolute = fs::absolute(*chosen, ec);
        return ec ? Path(*chosen) : absolute;
    }
    return m_locations.toolStateRoot / ".solvarin-local" / "models" / "Llama-3.2-1B-Instruct-Q4_K_M.gguf";
}

bool SpatialToolLaunch::hasLlamaModel() const
{
    std::error_code ec;
    // `fs::canonical` fails when any part of the path is missing, so a dangling link to the
    // weights answers false.
    const Path resolved = fs::canonical(llamaModel(), ec);
    return !ec && fs::is_regular_file(resolved, ec) && !ec;
}

void SpatialToolLaunch::setLocalLlamaFiles(const std::optional<Path>& server, const std::optional<Path>& weights)
{
    // The paths are stored as given; `llamaServer` and `llamaModel` make them absolute on each
    // read.
    if (server) {
        m_state.localLlamaServerPath.set(server->string());
        m_settings.setString(kLlamaServerKey, server->string());
    }
    if (weights) {
        m_state.localLlamaModelPath.set(weights->string());
        m_settings.setString(kLlamaModelKey, weights->string());
    }
}

std::optional<SpatialToolLaunch::Path> SpatialToolLaunch::benchmarkDestination(
    const Path& proposed, const std::vector<Path>& outside)
{
    // The proposal and the forbidden folders go through the same normalising, so a link or a `..`
    // cannot hide that one lies inside the other.
    const Path candidate = standardised(proposed);
    const std::string text = candidate.string();
    bool refused = false;
    for (const Path& folder : outside) {
        // With `/runs` forbidden, `/runs` and `/runs/a` are refused while `/runs-new` passes. The
        // root is kept as `/`, because `//` would be a prefix of no normalised path.
        const std::string forbidden = standardised(folder).string();
        // A sibling whose name merely begins with the folder's name is not inside it.
        const std::string below = forbidden == "/" ? forbidden : forbidden + "/";
        if (text == forbidden || hasPrefix(text, below.c_str())) {
            refused = true;
            break;
        }
    }
    std::error_code ec;
    // `symlink_status` does not follow a final link, so a dangling link also counts as a taken
    // name.
    if (!refused && fs::exists(fs::symlink_status(candidate, ec)))
        refused = true;
    if (refused) {
        m_state.benchmarkStatus.set(kOutputRefused);
        return std::nullopt;
    }
    return candidate;
}

std::optional<SpatialToolLaunch::Environment> SpatialToolLaunch::customModelEnvironment(
    const std::vector<SpatialInstructionModel>& models, size_t startingAt)
{
    if (models.empty())
        return std::nullopt;
    // Every model is checked before anything is built, so one that is not ready rejects the whole
    // list and not just its own entry.
    for (const SpatialInstructionModel& model : models)
        if (!model.isReady())
            return std::nullopt;
    Environment environment;
    nlohmann::json list = nlohmann::json::array();
    for (size_t index = 0; index < models.size(); ++index) {
        const SpatialInstructionModel& model = models[index];
        // Numbers begin one above `startingAt`: with 2, the first model is `model-3` and its token
        // variable ends in 3. Callers can so keep the numbers of separate lists apart.
        const std::string number = std::to_string(startingAt + index + 1);
        nlohmann::json entry = {{"id", "model-" + number}, {"endpoint", model.endpoint()},
            {"model_id", trimmedSpatialText(model.modelID)}};
        // Optional keys are left out rather than written as null.
        if (const std::optional<std::string> profile = requestProfile(model.provider))
            entry["endpoint_profile"] = *profile;
        if (model.useActionSchema)
            entry["response_format"] = "json_schema";
        if (!model.token.empty()) {
            const std::string variable = kModelTokenPrefix + number;
            entry["token_env"] = variable;
            environment[variable] = model.token;
        }
        list.push_back(std::move(entry));
    }
    try {
        // `dump` is what checks the encoding of strings, so it is the call that throws. The
        // environment built so far, tokens included, is then dropped.
        environment[kModelsVariable] = nlohmann::json {{"models", std::move(list)}}.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 has no JSON form.
        m_state.benchmarkStatus.set(kModelsUnencodable);
        return std::nullopt;
    }
    return environment;
}

std::vector<std::string> SpatialToolLaunch::customTaskArguments(
    const Path& folder, const std::optional<SpatialCustomTaskPartition>& partition, const Path& destination)
{
    if (!partition)
        return {"--task", folder.string()};
    // `+=` appends to the last name without a separator, so `/out/run` gives
    // `/out/run.checkpoint`, beside the output folder and not inside it.
    Path checkpoint = destination;
    checkpoint += ".checkpoint";
    return {"--suite", (folder / "suite.json").string(), "--partition",
        *partition == SpatialCustomTaskPartition::development ? "development" : "evaluation", "--checkpoint",
        checkpoint.string()};
}

// The untyped core of `launchBenchmark`: `read` reports only whether a value was obtained, and
// `publish` takes that value from storage the two callbacks share. `publish` must therefore run
// only after `read` returned true.
void SpatialToolLaunch::launchErased(const std::string& script, const std::vector<Path>&,
    const std::vector<std::string>& arguments, const Environment& environment, bool includeSelectedSuite,
    const std::string& running, const std::string& completed, const std::optional<std::string>& completedWithErrors,
    std::function<bool()> read, std::function<void()> publish)
{
    // A busy model and a missing suite selection return silently, leaving the running operation's
    // status text in place.
    if (m_state.isBusy && m_state.isBusy())
        return;
    const std::optional<Path> suite = includeSelectedSuite ? m_state.benchmarkSuite.get() : std::nullopt;
    if (includeSelectedSuite && !suite)
        return;
    const Path scriptPath = m_locations.root / kToolFolder / script;
    std::error_code ec;
    const std::optional<std::vector<std::string>> runtime = benchmarkRuntimeArguments();
    // Missing tools are refused before the serial moves, so the refusal does not disown an
    // operation whose result is still due.
    if (!fs::exists(scriptPath, ec) || !runtime) {
        m_state.benchmarkStatus.set(kMissingTools);
        return;
    }
    if (m_state.pause)
        m_state.pause();
    // This run owns the state only while the serial keeps this value. `cancel` or a later launch
    // raises it, and the callbacks below then do nothing.
    const uint64_t serial = ++m_state.operationSerial;
    // The flag stays true through the report read, not just the process, and each ending below
    // clears it.
    m_state.benchmarkInProgress = true;
    m_state.benchmarkStatus.set(running);

    std::vector<std::string> command {"python3", scriptPath.string()};
    if (suite) {
        command.emplace_back("--suite");
        command.push_back(suite->string());
    }
    command.insert(command.end(), runtime->begin(), runtime->end());
    command.insert(command.end(), arguments.begin(), arguments.end());

    // A weak pointer, because a shared one held by the completion would keep the token alive after
    // the frame is gone.
    std::weak_ptr<bool> alive = m_alive;
    // The completion is mutable so that it can move `read` and `publish` on to the background job;
    // it is therefore good for one call only.
    auto completion = [this, alive, serial, completed, completedWithErrors, read = std::move(read),
                          publish = std::move(publish)](int32_t exitStatus) mutable {
        // The token must be tested first, since reading `m_state` goes through `this`.
        if (alive.expired() || m_state.operationSerial != serial)
            return;
        // Exit status 1 counts as finished only when the caller supplied a text for it.
        // `launchReport` supplies none, so its runs succeed on 0 alone.
        const bool success = exitStatus == 0 || (exitStatus == 1 && completedWithErrors);
        if (!success) {
            m_state.benchmarkInProgress = false;
            m_state.benchmarkStatus.set(benchmarkFailureMessage());
            return;
        }
        m_state.loadingBenchmarkReport.set(true);
        // The background job must not reach through `this`, because the frame may be destroyed
        // meanwhile. It uses this pointer instead, as the scheduler outlives the frame.
        EditorScheduler* scheduler = &m_scheduler;
        // The read touches only the report files; the result comes back to the main thread.
        m_scheduler.postBackground(QueuePriority::Utility,
            [this, scheduler, alive, serial, exitStatus, completed, completedWithErrors, read = std::move(read),
                publish = std::move(publish)]() mutable {
                // The token is not tested here: the frame could go on the main thread just after
                // such a test. The deciding test waits for the main thread.
                const bool readOK = read();
                scheduler->postMain([this, alive, serial, exitStatus, completed, completedWithErrors, readOK,
                                        publish = std::move(publish)] {
                    // Tested again because a cancel or a new launch may have come while the report
                    // was being read.
                    if (alive.expired() || m_state.operationSerial != serial)
                        return;
                    // Both flags drop before `publish` runs, so whatever it triggers finds the run
                    // over. The status is set last and replaces any text set during publishing.
                    m_state.loadingBenchmarkReport.set(false);
                    m_state.benchmarkInProgress = false;
                    if (readOK) {
                        publish();
                        m_state.benchmarkStatus.set(
                            exitStatus == 1 && completedWithErrors ? *completedWithErrors : completed);
                    } else {
                        // After exit status 1 the tool's own failure line says more than an
                        // unreadable report does; after 0 there is no failure, so the report is
                        // named.
                        m_state.benchmarkStatus.set(exitStatus != 0 ? benchmarkFailureMessage() : kReportUnreadable);
                    }
                });
            });
    };
    m_runner.run(command, m_locations.root, environment, std::move(completion));
}

void SpatialToolLaunch::launchReport(const std::string& script, const Path& report, const std::vector<Path>& access,
    const std::vector<std::string>& arguments, const Environment& environment, const std::string& running,
    const std::string& completed)
{
    // The publisher holds the model's member directly and needs no access to the frame. The report
    // path is copied into the reader, which runs after this call has returned.
    Published<std::optional<Path>>* target = &m_state.customTaskReport;
    launchBenchmark<Path>(script, access, arguments, environment, false, running, completed, std::nullopt,
        [report] { return readableFile(report); }, [target](Path url) { target->set(std::move(url)); });
}

void SpatialToolLaunch::launchCustomTask(const Path& output, const std::vector<Path>& access, bool suite,
    const std::vector<std::string>& arguments, const Environment& environment, const std::string& running)
{
    launchReport(suite ? "spatial_custom_task_suite.py" : "spatial_custom_task.py", output / "report.html", access,
        arguments, environment, running, "Custom task report verified.");
}

void SpatialToolLaunch::launchCustomTaskReport(const std::string& script, const Path& output,
    const std::vector<Path>& access, const std::vector<std::string>& arguments, const Environment& environment,
    const std::string& running, const std::string& completed)
{
    launchReport(script, output / "report.html", access, arguments, environment, running, completed);
}

void SpatialToolLaunch::launchAlternateActionPackage(const Path& package, const std::vector<Path>& access,
    const std::vector<std::string>& arguments, const std::string& running, const std::string& completed)
{
    launchReport("spatial_custom_task_counterfactual.py", package / "branch" / "report.html", access, arguments, {},
        running, completed);
}

void SpatialToolLaunch::cancel()
{
    // The serial moves before the runner is interrupted, so a completion delivered during the
    // interruption already finds itself outdated.
    ++m_state.operationSerial;
    m_runner.cancel();
    // The flag tells the two kinds of run apart: tool launches here set it, and any other run gets
    // the experiment text.
    if (m_state.benchmarkInProgress) {
        m_state.benchmarkInProgress = false;
        m_state.loadingBenchmarkReport.set(false);
        m_state.benchmarkStatus.set(kBenchmarkCancelled);
    } else {
        m_state.status.set(kExperimentCancelled);
    }
}

std::string SpatialToolLaunch::benchmarkFailureMessage() const
{
    return failureMessage(m_runner.output.get());
}

// Splits the output into lines, then searches from the end so that the latest failure wins.
// `Spatial probe failed: no device` is returned, whereas `Spatial probe failed` without the colon
// is passed over.
std::string SpatialToolLaunch::failureMessage(const std::string& output)
{
    std::vector<std::string> lines;
    std::string line;
    // Empty lines are dropped, which makes CR LF end one line: CR stores it, and LF then finds
    // nothing to store. The clear gives the moved-from string a known state.
    auto endLine = [&] {
        if (!line.empty())
            lines.push_back(std::move(line));
        line.clear();
    };
    for (size_t i = 0; i < output.size(); ++i) {
        const auto byte = static_cast<unsigned char>(output[i]);
        if (byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r') {
            endLine();
            continue;
        }
        // NEL is the two bytes C2 85 in UTF-8. The length test keeps a C2 at the very end as an
        // ordinary byte, and the extra increment skips the second byte.
        if (byte == 0xC2 && i + 1 < output.size() && static_cast<unsigned char>(output[i + 1]) == 0x85) {
            endLine();
            ++i;
            continue;
        }
        // U+2028 and U+2029 are E2 80 A8 and E2 80 A9. Adding 2 here and 1 in the loop header
        // passes all three bytes.
        if (byte == 0xE2 && i + 2 < output.size() && static_cast<unsigned char>(output[i + 1]) == 0x80
            && (static_cast<unsigned char>(output[i + 2]) == 0xA8 || static_cast<unsigned char>(output[i + 2]) == 0xA9)) {
            endLine();
            i += 2;
            continue;
        }
        line.push_back(output[i]);
    }
    // Stores a last line that has no line ending, which output cut off by a stop may leave.
    endLine();
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if ((hasPrefix(*it, "Spatial ") || hasPrefix(*it, "Custom task alternate action "))
            && it->find(" failed:") != std::string::npos)
            return *it;
    }
    return kStopped;
}

} // namespace Solvarin
