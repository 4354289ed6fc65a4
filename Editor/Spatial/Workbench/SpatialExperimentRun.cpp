/*
 * Records a new experiment, or verifies a recorded episode, in an outside python3 process and adds
 * the result to the run list. `run` makes all its refusals and writes its files before it moves
 * the operation serial, so a refused request leaves the current operation valid. The runner's
 * completion passes to `completeRun`, which ignores an outdated serial, reads the run folder, and
 * then opens a trajectory or shows the list. The folder is the only channel for results: the exit
 * status says just whether to read it.
 */
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialFileError.h"
#include "Spatial/Tools/SpatialRandomUUID.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Core/Files/AtomicFile.h"
#include "Core/Utf8.h"
#include "UI/Build/EditorTaskRunner.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

const char* const kSeedsRefused = "Choose 1–8 consecutive seeds within the unsigned 64-bit range.";
const char* const kRuntimeMissing = "Spatial Runtime is missing.";
const char* const kPolicyMissing = "Add Source/Agents/policy.py or choose another controller.";
const char* const kLlamaMissing = "Choose the missing llama-server or GGUF weights in Task → Local Llama Settings.";
const char* const kTaskRefused = "Choose a valid Spatial task and controller.";
const char* const kExperimentFailed = "Experiment failed. See tool output for details.";

/// The whole text as an unsigned 64-bit decimal; no sign, no white space.
std::optional<uint64_t> parseSeed(const std::string& text)
{
    // `from_chars` skips no white space and takes no sign for an unsigned type. `12 ` stops before
    // the space and is refused, and 18446744073709551616 is out of range.
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

bool isRegularFile(const fs::path& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool isExecutableFile(const fs::path& path)
{
    // The regular-file test is needed because X_OK on a folder means it may be searched, not run.
    return isRegularFile(path) && ::access(path.c_str(), X_OK) == 0;
}

bool holds(const std::vector<SpatialController>& controllers, SpatialController wanted)
{
    return std::find(controllers.begin(), controllers.end(), wanted) != controllers.end();
}

} // namespace

void SpatialWorkbenchModel::run(const std::vector<SpatialController>& controllers, size_t count,
    const std::optional<Path>& replay, bool playOnCompletion)
{
    if (isBusy() || !m_project)
        return;
    const Path archive = *runFolder();
    const bool recording = !replay;

    // A verification skips the seed checks and passes seed 0 with the caller's count as given.
    std::string firstSeed = "0";
    if (recording) {
        const auto first = parseSeed(seed());
        // The last seed, first + count - 1, must not wrap. For a count of 8 the highest first seed
        // is 18446744073709551608, which ends at 18446744073709551615. Testing for a zero count
        // first keeps `count - 1` from wrapping.
        if (!first || count < 1 || count > kMaximumSeeds || *first > UINT64_MAX - (count - 1)) {
            status.set(kSeedsRefused);
            return;
        }
        // Writing the parsed number back gives the tool a plain form: `007` is sent as `7`.
        firstSeed = std::to_string(*first);
    }
    const Path library = m_launch->spatialLibrary();
    if (!isRegularFile(library)) {
        status.set(kRuntimeMissing);
        return;
    }
    const Path policy = *m_project / "Source" / "Agents" / "policy.py";
    if (!controllers.empty()) {
        // Files are demanded only for the controllers in the list, so a run without the policy or
        // Llama controller needs neither.
        if (holds(controllers, SpatialController::Policy) && !isRegularFile(policy)) {
            status.set(kPolicyMissing);
            return;
        }
        if (holds(controllers, SpatialController::Llama)
            && (!isExecutableFile(m_launch->llamaServer()) || !m_launch->hasLlamaModel())) {
            status.set(kLlamaMissing);
            return;
        }
    }

    const Path folder = archive / (newRunName ? newRunName() : randomUUIDText());
    const Path toolRoot = m_launch->locations().root;
    const std::string taskName = recording ? (taskURL() ? taskURL()->filename().string() : std::string("World Task"))
                                           : replay->filename().string();
    std::vector<std::string> command {"python3", (toolRoot / SpatialToolLaunch::kToolFolder / kExperimentScript).string(),
        "--library", library.string(), "--output", folder.string(), "--seed", firstSeed, "--count",
        std::to_string(count), "--task-name", taskName};

    std::error_code ec;
    if (recording) {
        // One copy of the text is checked and written, so the bytes that pass the checks are the
        // bytes the tool gets.
        const std::string bytes = taskText();
        if (controllers.empty() || bytes.size() > kTaskLimitBytes) {
            status.set(kTaskRefused);
            return;
        }
        nlohmann::json task;
        if (!isWellFormedUtf8(bytes)) {
            status.set(kNotJSONText);
            return;
        }
        try {
            // The parsed value serves only as a check. The original text goes to disk, which keeps
            // its layout and number spelling.
            task = parseSpatialJSON(bytes);
        } catch (const nlohmann::json::exception& error) {
            status.set(error.what());
            return;
        }
        // Valid JSON such as `[1]` or `3` parses but is no task.
        if (!task.is_object()) {
            status.set(kTaskRefused);
            return;
        }
        // The folder is made only after the text has passed, so a refused task leaves no empty run
        // behind.
        fs::create_directories(folder, ec);
        if (ec) {
            status.set(SpatialFileError::fromSystem(folder, ec).description());
            return;
        }
        // The tool reads this copy in the run folder, so later edits in the editor cannot reach a
        // run under way.
        const Path taskFile = folder / "task.spatial.json";
        std::string failure;
        if (!AtomicFile::write(taskFile, std::string_view(bytes), &failure)) {
            status.set(failure.empty() ? "The task file couldn't be written." : failure);
            return;
        }
        command.insert(command.end(), {"--task", taskFile.string()});
        // The option is repeated for each controller, in list order; `completeRun` later plays a
        // trial of the first.
        for (const SpatialController controller : controllers)
            command.insert(command.end(), {"--controller", rawValue(controller)});
        if (holds(controllers, SpatialController::Policy))
            command.insert(command.end(), {"--policy", policy.string()});
        if (holds(controllers, SpatialController::Llama))
            command.insert(command.end(),
                {"--server", m_launch->llamaServer().string(), "--model", m_launch->llamaModel().string()});
    } else {
        fs::create_directories(folder, ec);
        if (ec) {
            status.set(SpatialFileError::fromSystem(folder, ec).description());
            return;
        }
        command.insert(command.end(), {"--episode", replay->string()});
    }

    // The serial moves only once nothing can refuse the run any more, and the value kept here
    // identifies it in `completeRun`.
    bumpSerial();
    const uint64_t serial = m_operationSerial;
    if (playOnCompletion) {
        returnToTask();
        // `completeRun` looks at this again: if the list has been opened by then, playback does
        // not replace it.
        showRuns.set(false);
    } else {
        pause();
    }
    if (recording)
        status.set(playOnCompletion ? "Running simulation. Playback starts when the recording is ready."
                                    : "Recording experiment…");
    else
        status.set("Verifying recorded episode…");

    std::weak_ptr<bool> alive = m_alive;
    // Folder and controllers are captured by value because the completion runs after this call's
    // references may be gone. The token is tested before the member call touches the model.
    m_runner->run(command, toolRoot, {}, [this, alive, serial, folder, playOnCompletion, controllers](int32_t exit) {
        if (alive.expired())
            return;
        completeRun(exit, serial, folder, playOnCompletion, controllers);
    });
}

void SpatialWorkbenchModel::completeRun(int32_t exitStatus, uint64_t serial, const Path& folder, bool playOnCompletion,
    const std::vector<SpatialController>& controllers)
{
    if (serial != m_operationSerial)
        return;
    // A failed process's folder is not read. The outer optional says whether a read was tried and
    // the inner result whether it worked; either failure gives the same text.
    auto read = exitStatus == 0 ? std::optional(SpatialRunArchive::read(folder)) : std::nullopt;
    if (!read || !*read) {
        status.set(kExperimentFailed);
        return;
    }
    const SpatialArchivedRun run = std::move(*read).value();
    std::vector<SpatialArchivedRun> list = runs();
    list.insert(list.begin(), run);
    // One run was added, so removing one restores the limit. The oldest entry leaves the list
    // only; its folder is not deleted here.
    if (list.size() > SpatialRunArchive::kListedRuns)
        list.pop_back();
    runs.set(std::move(list));
    // Set after the list, so an observer that looks up the new ID finds its run there.
    latestRunID.set(run.directory);

    if (playOnCompletion && !showRuns() && !controllers.empty()) {
        const std::string first = rawValue(controllers.front());
        // Controllers are matched by the same text that was passed after `--controller`. With
        // several seeds, the first matching trial in report order is played.
        const auto trial = std::find_if(run.report.cases.begin(), run.report.cases.end(),
            [&](const SpatialRunReport::Trial& candidate) { return candidate.controller == first; });
        if (trial != run.report.cases.end()) {
            // A trajectory that cannot be obtained is no error: control falls through to the run
            // list, as it does when no trial matches.
            if (const auto trajectory = run.artifact(trial->trajectory, "trajectory-")) {
                inspectTrajectory(*trajectory, run.report.taskName, std::nullopt);
                return;
            }
        }
    }
    // Reached by every successful run that did not start playback, verifications without
    // controllers included.
    showRuns.set(true);
    const size_t trials = run.report.cases.size();
    status.set(trials == 1 ? std::string("Recorded 1 trial.") : "Recorded " + std::to_string(trials) + " trials.");
}

} // namespace Solvarin
