// Vision-model runs of the workbench: starting one on a task camera, archiving it, the offline verification
// and the comparison of two runs, and which recorded camera input belongs to the shown frame.
#include "Spatial/Tools/SpatialRandomUUID.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Core/Files/AtomicFile.h"
#include "Core/Json/JsonInteger.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace Solvarin {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

const char* const kVisionSaveWorld = "Save World and stop Play before running a vision model.";
const char* const kVisionTaskRefused = "Choose a World task with a captured camera, 61–720 ticks and a valid seed.";
const char* const kVisionRecapture = "Save World and recapture this task before using a vision model.";
const char* const kVisionWorldChanged = "The saved World changed. Recapture the task from the current scene.";
const char* const kVisionToolsMissing = "Vision task tools or the bundled Metal runtime are missing.";
const char* const kVisionNoLlama = "Choose an installed llama-server in Task → Local Llama Settings.";
const char* const kVisionRunning = "Running the vision model with the World camera…";
const char* const kVisionArchived = "Vision run archived.";
const char* const kVisionRunFailed = "Vision run failed. See tool output for details.";
// Has no trailing space: a failed run shows the whole line that starts with it, while
// verifyVisionRun adds a space and cuts both off.
const char* const kVisionFailedPrefix = "Spatial vision task failed:";
const char* const kVisionVerifyRuntimes = "Vision verification requires the bundled Metal and Spatial runtimes.";
const char* const kVisionVerifying = "Verifying recorded camera inputs and physics…";
const char* const kVisionVerified = "Camera and physics recording verified.";
const char* const kVisionVerifyFailed = "Verification failed. See tool output for details.";
const char* const kVisionCompareRefused
    = "Choose two vision recordings from this project and check that the Spatial runtime is installed.";
const char* const kVisionCompareFailed = "Could not compare the recordings. See tool output for details.";
// The trailing space belongs to the prefix, because compareVisionRuns cuts off exactly this length
// and shows the rest.
const char* const kVisionCompareFailedPrefix = "Spatial task comparison failed: ";

/// Links resolved and dots removed, as far as the path exists.
fs::path visionResolved(const fs::path& path)
{
    // If resolving fails, for example for lack of permission, the path is only normalised as text,
    // so callers get a path to compare in either case.
    std::error_code ec;
    fs::path result = fs::weakly_canonical(fs::absolute(path, ec), ec);
    return ec ? path.lexically_normal() : result;
}

// Lets the project test in runVisionTask expect the separator right behind the project text. A
// lone "/" is kept.
std::string visionWithoutTrailingSlash(std::string text)
{
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

/// The seed as typed: decimal digits with an optional leading "+", within 64 bits.
std::optional<uint64_t> visionSeed(const std::string& text)
{
    // For an empty text or a lone "+", start equals the size, so both are refused before the loop.
    const size_t start = !text.empty() && text[0] == '+' ? 1 : 0;
    if (start == text.size())
        return std::nullopt;
    uint64_t value = 0;
    for (size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return std::nullopt;
        const uint64_t digit = uint64_t(text[i] - '0');
        // Tested before multiplying, so the product cannot overflow. 18446744073709551615 passes,
        // since its last step compares 1844674407370955161 with the same limit; a final 6 lowers
        // the limit to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool visionIsExecutable(const fs::path& path)
{
    std::error_code ec;
    // The regular-file test matters because a directory with search permission also passes access
    // with X_OK.
    return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

/// The output's lines, split at every line break the platform knows, empty ones dropped.
std::vector<std::string> visionOutputLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::string line;
    // Ends the collected line. Dropping empty ones also makes "\r\n" a single break, because the
    // "\n" finds nothing collected.
    const auto end = [&] {
        if (!line.empty())
            lines.push_back(line);
        line.clear();
    };
    for (size_t i = 0; i < output.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(output[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            end();
        } else if (c == 0xC2 && i + 1 < output.size() && static_cast<unsigned char>(output[i + 1]) == 0x85) {
            // C2 85 is the UTF-8 form of U+0085, the next-line character. The extra step skips its
            // second byte, which would otherwise open the next line.
            end();
            ++i;
        } else if (c == 0xE2 && i + 2 < output.size() && static_cast<unsigned char>(output[i + 1]) == 0x80
            && (static_cast<unsigned char>(output[i + 2]) == 0xA8 || static_cast<unsigned char>(output[i + 2]) == 0xA9)) {
            // E2 80 A8 and E2 80 A9 are U+2028 and U+2029, the line and paragraph separators. A
            // sequence cut off at the end of the output is kept as ordinary bytes.
            end();
            i += 2;
        } else {
            line += output[i];
        }
    }
    // The output may end without a break, so what is still collected has to be added here.
    end();
    return lines;
}

/// The last line of the output that begins with `prefix`.
std::optional<std::string> visionLastLine(const std::string& output, const std::string& prefix)
{
    const auto lines = visionOutputLines(output);
    // Searching from the back returns the final message when the tool printed several with this
    // prefix.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->compare(0, prefix.size(), prefix) == 0)
            return *line;
    return std::nullopt;
}

/// The task fits a camera run: 61 to 720 ticks, a "source" object and the camera among "cameras".
bool visionTaskFits(const Json& spec, int64_t camera)
{
    const auto steps = spec.find("max_episode_steps");
    if (steps == spec.end() || !DocumentValues::exactInteger<int64_t>(*steps, 61, 720))
        return false;
    const auto source = spec.find("source");
    if (source == spec.end() || !source->is_object())
        return false;
    const auto cameras = spec.find("cameras");
    if (cameras == spec.end() || !cameras->is_array())
        return false;
    // The loop runs on after a match, so a single entry that is not an object refuses the whole
    // task even if the camera was found before it. An entry with a missing or unfitting id is
    // merely passed over.
    bool found = false;
    for (const auto& entry : *cameras) {
        if (!entry.is_object())
            return false;
        const auto id = entry.find("id");
        if (id != entry.end() && DocumentValues::exactInteger<int64_t>(*id) == std::optional<int64_t>(camera))
            found = true;
    }
    return found;
}

} // namespace

SpatialVisionEditorFacts SpatialVisionEditorFacts::of(const EditorState& editor)
{
    // The values are positional, so their order has to follow the fields of the struct. The longer
    // runVisionTask works on this snapshot and never sees the editor itself.
    return {editor.projectRootURL(), editor.isPlaying(), editor.sceneDirty(), editor.activeOperation(),
        editor.sceneURL(), editor.savedSceneDigest()};
}

bool SpatialWorkbenchModel::runVisionTask(const EditorState& editor, const SpatialVisionConnection& connection,
    const std::string& instruction, int64_t camera)
{
    return runVisionTask(SpatialVisionEditorFacts::of(editor), connection, instruction, camera);
}

// Makes its checks first, then writes the input files, and only after that changes the model's
// state and starts the tool. A refusal puts its reason in status and returns false. True means
// that the run was handed to the runner; its outcome arrives later through completeVisionRun.
bool SpatialWorkbenchModel::runVisionTask(const SpatialVisionEditorFacts& editor,
    const SpatialVisionConnection& connection, const std::string& instruction, int64_t camera)
{
    const auto refuse = [this](const std::string& text) {
        status.set(text);
        return false;
    };
    // Both optionals are tested before they are dereferenced, so the order of these conditions
    // matters. The two roots are compared after textual normalisation only, without resolving
    // links.
    if (isBusy() || !m_project || !editor.projectRootURL
        || editor.projectRootURL->lexically_normal() != m_project->lexically_normal() || editor.isPlaying
        || editor.sceneDirty || editor.activeOperation || !editor.sceneURL)
        return refuse(kVisionSaveWorld);

    const fs::path project = visionResolved(*m_project);
    const fs::path scene = visionResolved(*editor.sceneURL);
    const std::string projectText = visionWithoutTrailingSlash(project.string());
    const std::string sceneText = scene.string();
    // The character behind the project text must be a slash, so /a/proj2/x.sscene does not count
    // as inside /a/proj. The size test comes first so that this character exists.
    const bool inside = sceneText.size() > projectText.size() + 1
        && sceneText.compare(0, projectText.size(), projectText) == 0 && sceneText[projectText.size()] == '/';
    const auto parsedSeed = visionSeed(seed());
    const Json& task = spec();
    if (!inside || scene.extension() != ".sscene" || !parsedSeed || !visionTaskFits(task, camera))
        return refuse(kVisionTaskRefused);

    // Looking up a key in a const Json requires that the key exists, which visionTaskFits has
    // established.
    const Json& source = task["source"];
    // A source with a scene_uuid ties the task to the scene it was captured from, so its digest
    // must equal that of the saved scene. A missing digest asks for a recapture, and a source
    // without scene_uuid skips the comparison.
    if (source.contains("scene_uuid")) {
        const auto digest = source.find("scene_sha256");
        if (digest == source.end() || !digest->is_string())
            return refuse(kVisionRecapture);
        if (!editor.savedSceneDigest || *editor.savedSceneDigest != digest->get<std::string>())
            return refuse(kVisionWorldChanged);
    }

    const Path toolRoot = m_launch->locations().root;
    const Path script = toolRoot / SpatialToolLaunch::kToolFolder / kVisionScript;
    const auto runtime = m_launch->benchmarkRuntimeArguments();
    std::error_code ec;
    if (!runtime || !fs::exists(script, ec))
        return refuse(kVisionToolsMissing);

    std::vector<std::string> connectionArguments;
    std::map<std::string, std::string> environment;
    if (const auto* api = std::get_if<SpatialVisionConnection::API>(&connection.value)) {
        // A token goes only to https or this machine, whoever built the connection.
        if (!api->token.empty() && !isTokenSafeEndpoint(api->endpoint))
            return refuse(kSpatialTokenNeedsHTTPS);
        connectionArguments = {"--endpoint", api->endpoint, "--model-id", api->modelID};
        if (api->profile)
            connectionArguments.insert(connectionArguments.end(), {"--endpoint-profile", *api->profile});
        // Only the name of the variable goes on the command line; the token itself travels in the
        // environment, which keeps it out of the argument list. An empty token sets neither.
        if (!api->token.empty()) {
            connectionArguments.insert(connectionArguments.end(), {"--token-env", kVisionTokenVariable});
            environment[kVisionTokenVariable] = api->token;
        }
    } else {
        const auto& local = std::get<SpatialVisionConnection::Local>(connection.value);
        const Path server = m_launch->llamaServer();
        if (!visionIsExecutable(server))
            return refuse(kVisionNoLlama);
        connectionArguments = {"--server", server.string(), "--model", local.weights.string(), "--projector",
            local.projector.string()};
    }

    // The tool reads the task and the instruction from files in a folder made for this run alone.
    // A failed write removes it below, and otherwise the completion does, whatever the exit
    // status.
    const Path input = fs::temp_directory_path(ec) / randomUUIDText();
    std::string failure;
    fs::create_directories(input, ec);
    if (ec)
        failure = SpatialFileError::fromSystem(input, ec).description();
    else if (!AtomicFile::write(input / "task.spatial.json", std::string_view(taskText()), &failure)
        || !AtomicFile::write(input / "instruction.txt", std::string_view(instruction), &failure))
        failure = failure.empty() ? std::string("The vision run input couldn't be written.") : failure;
    // The run has changed nothing in the model up to here, so a failure only needs the folder
    // removed and the message shown.
    if (!failure.empty()) {
        fs::remove_all(input, ec);
        return refuse(failure);
    }

    // newRunName supplies the folder name when it is set; otherwise a random UUID keeps the
    // outputs of separate runs apart.
    const Path folder = *runFolder() / (newRunName ? newRunName() : randomUUIDText());
    const std::string taskName = taskURL() ? taskURL()->filename().string() : std::string("World Task");
    std::vector<std::string> command {"python3", script.string()};
    command.insert(command.end(), runtime->begin(), runtime->end());
    // The scene is passed relative to the project: substr skips the project text and its slash, so
    // /p/Scenes/a.sscene under /p becomes Scenes/a.sscene. The seed goes out as parsed, so a typed
    // "+7" is sent as "7".
    command.insert(command.end(),
        {"--project", (*m_project / "Project.sproj").string(), "--scene", sceneText.substr(projectText.size() + 1),
            "--task", (input / "task.spatial.json").string(), "--instruction", (input / "instruction.txt").string(),
            "--camera", std::to_string(camera), "--seed", std::to_string(*parsedSeed), "--task-name", taskName,
            "--output", folder.string()});
    command.insert(command.end(), connectionArguments.begin(), connectionArguments.end());

    // Kept so that canRepeatVisionRecording can tell whether the task text has changed since this
    // run.
    previousVisionInput = VisionInput {taskText(), instruction, camera};
    returnToTask();
    showRuns.set(false);
    bumpSerial();
    // Read after returnToTask and bumpSerial, so that neither of them can make completeVisionRun
    // take this run for an outdated one.
    const uint64_t serial = m_operationSerial;
    status.set(kVisionRunning);
    std::weak_ptr<bool> alive = m_alive;
    m_runner->run(command, toolRoot, environment, [this, alive, serial, input, folder](int32_t exit) {
        std::error_code removal;
        // Comes before the alive test, so the folder is removed even when the model is gone; it
        // needs only the captured path.
        fs::remove_all(input, removal);
        if (alive.expired())
            return;
        completeVisionRun(exit, serial, folder);
    });
    return true;
}

// Puts the finished run at the front of the list and then opens its trajectory, or shows the list
// of runs if there is none to open. A run whose serial is outdated changes nothing.
void SpatialWorkbenchModel::completeVisionRun(int32_t exitStatus, uint64_t serial, const Path& folder)
{
    if (serial != m_operationSerial)
        return;
    // The archive is read only after a zero exit, so the optional tells "not read" apart from
    // "read and failed". An archive without cases also counts as a failure, because front() is
    // used below.
    auto read = exitStatus == 0 ? std::optional(SpatialRunArchive::read(folder)) : std::nullopt;
    if (!read || !*read || read->value().report.cases.empty()) {
        status.set(visionLastLine(m_runner->output(), kVisionFailedPrefix).value_or(kVisionRunFailed));
        return;
    }
    const SpatialArchivedRun run = std::move(*read).value();
    std::vector<SpatialArchivedRun> list = runs();
    list.insert(list.begin(), run);
    // One run was added, so dropping one from the end brings a full list back to its limit.
    if (list.size() > SpatialRunArchive::kListedRuns)
        list.pop_back();
    runs.set(std::move(list));
    latestRunID.set(run.directory);
    const auto& trial = run.report.cases.front();
    // runVisionTask cleared showRuns, so a true value means the list was turned on during the run,
    // and it then stays in view. A trial with an error also goes to the list, where its message
    // becomes the status.
    if (!showRuns() && !trial.error)
        if (const auto trajectory = run.artifact(trial.trajectory, "trajectory-")) {
            // Opening the trajectory sets status texts of its own, hence the return before the
            // archived message.
            inspectTrajectory(*trajectory, run.report.taskName, std::nullopt);
            return;
        }
    showRuns.set(true);
    status.set(trial.error.value_or(kVisionArchived));
}

std::vector<SpatialArchivedRun> SpatialWorkbenchModel::visionRuns() const
{
    std::vector<SpatialArchivedRun> list;
    // Exactly one case with the controller "vision" makes a run count here. The size test precedes
    // front(), which is undefined on an empty list.
    for (const auto& run : runs())
        if (run.report.cases.size() == 1 && run.report.cases.front().controller == "vision")
            list.push_back(run);
    return list;
}

// Runs the vision script again in its verify mode and reports through status alone; the list of
// runs and the shown recording stay as they are.
void SpatialWorkbenchModel::verifyVisionRun(const SpatialArchivedRun& run)
{
    if (isBusy() || !m_project)
        return;
    // Remembered so that the completion can tell whether the run folder has changed in the
    // meantime. This takes the place of the serial, which is not bumped here.
    const Path archive = *runFolder();
    const auto listed = visionRuns();
    // Runs are matched by directory, and one that is not among the listed vision runs is ignored
    // without a message.
    if (std::none_of(listed.begin(), listed.end(), [&](const auto& r) { return r.directory == run.directory; }))
        return;
    const auto runtime = m_launch->benchmarkRuntimeArguments();
    if (!runtime) {
        status.set(kVisionVerifyRuntimes);
        return;
    }
    const Path toolRoot = m_launch->locations().root;
    std::vector<std::string> command {"python3", (toolRoot / SpatialToolLaunch::kToolFolder / kVisionScript).string()};
    command.insert(command.end(), runtime->begin(), runtime->end());
    command.insert(command.end(), {"--verify", run.directory.string()});
    status.set(kVisionVerifying);
    std::weak_ptr<bool> alive = m_alive;
    m_runner->run(command, toolRoot, {}, [this, alive, archive](int32_t exit) {
        if (alive.expired() || runFolder() != std::optional<Path>(archive))
            return;
        // By the usual shell convention these are 128 + 2 for SIGINT and 128 + 15 for SIGTERM, so
        // they are reported as a cancellation and not as a failure.
        if (exit == 130 || exit == 143) {
            status.set("Verification cancelled.");
        } else if (exit != 0) {
            // With the space included, "Spatial vision task failed: no frames" is shown as "no
            // frames".
            const std::string prefix = std::string(kVisionFailedPrefix) + " ";
            const auto line = visionLastLine(m_runner->output(), prefix);
            status.set(line ? line->substr(prefix.size()) : std::string(kVisionVerifyFailed));
        } else {
            // On success the tool's own "Verified " line is shown whole, and the fixed text stands
            // in if there is none.
            status.set(visionLastLine(m_runner->output(), "Verified ").value_or(kVisionVerified));
        }
    });
}

// Answers through the completion, which receives either a comparison or a message, never both. A
// refusal calls it at once, before this method returns. If the model is gone or the run folder has
// changed when the tool ends, it is not called.
void SpatialWorkbenchModel::compareVisionRuns(
    const SpatialArchivedRun& baseline, const SpatialArchivedRun& candidate, VisionComparisonCompletion completion)
{
    const auto runtime = m_launch->benchmarkRuntimeArguments();
    const auto archive = runFolder();
    // Both runs must lie directly in the run folder and must differ. The archive test precedes its
    // dereference in the same condition.
    if (isBusy() || !archive || !runtime || baseline.directory == candidate.directory
        || baseline.directory.parent_path() != *archive || candidate.directory.parent_path() != *archive) {
        completion(std::nullopt, std::string(kVisionCompareRefused));
        return;
    }
    // Comparisons go one level deeper than the runs, so the parent test above would refuse one as
    // a baseline or candidate.
    const Path output = *archive / "comparisons" / (newRunName ? newRunName() : randomUUIDText());
    const Path toolRoot = m_launch->locations().root;
    std::vector<std::string> command {
        "python3", (toolRoot / SpatialToolLaunch::kToolFolder / kVisionCompareScript).string()};
    command.insert(command.end(), runtime->begin(), runtime->end());
    command.insert(command.end(), {"--baseline", baseline.directory.string(), "--candidate",
        candidate.directory.string(), "--output", output.string()});
    pause();
    std::weak_ptr<bool> alive = m_alive;
    m_runner->run(command, toolRoot, {}, [this, alive, archive, output, completion](int32_t exit) {
        if (alive.expired() || runFolder() != archive)
            return;
        if (exit == 130 || exit == 143) {
            completion(std::nullopt, std::string("Comparison cancelled."));
            return;
        }
        // A zero exit whose result cannot be read falls through to the failure message below, just
        // like a nonzero exit.
        if (exit == 0) {
            auto read = SpatialTaskVisionComparison::read(output);
            if (read) {
                completion(std::move(read).value(), std::nullopt);
                return;
            }
        }
        const auto line = visionLastLine(m_runner->output(), kVisionCompareFailedPrefix);
        completion(std::nullopt,
            line ? line->substr(std::string(kVisionCompareFailedPrefix).size()) : std::string(kVisionCompareFailed));
    });
}

// True while the shown recording is the latest run and the task text is still the one the last
// vision run was started with. The instruction and the camera of that run are not compared.
bool SpatialWorkbenchModel::canRepeatVisionRecording() const
{
    if (!recordedVisionDirectory() || !latestRunID() || !previousVisionInput)
        return false;
    return visionResolved(*latestRunID()) == *recordedVisionDirectory() && previousVisionInput->task == taskText();
}

std::optional<std::pair<SpatialVisionInput, SpatialWorkbenchModel::Path>> SpatialWorkbenchModel::currentVisionInput() const
{
    const auto frame = current();
    if (!frame || !recordedVisionDirectory() || !recordedVision() || recordedVision()->frames.empty())
        return std::nullopt;
    const auto& inputs = recordedVision()->frames;
    // Walking back finds the latest input that is not after the shown frame: with inputs at ticks
    // 0, 30 and 60, a frame at tick 45 gets the one from 30. This relies on rising ticks. A frame
    // before the first input gets nothing.
    for (auto input = inputs.rbegin(); input != inputs.rend(); ++input)
        if (input->tick <= frame->tick)
            return std::pair {*input, *recordedVisionDirectory() / input->path};
    return std::nullopt;
}

} // namespace Solvarin
