// The headless vision-model operations: a run through an endpoint or local weights, the offline
// verification of a recorded run and the comparison of two runs, each through the workbench model.
#include "App/SpatialOperationCLI.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// This text and the next are compared with statuses the model publishes, down to the ellipsis
// character. If they drift apart, a progress message is taken for the final result.
const char* const kVisionOpRunning = "Running the vision model with the World camera…";
const char* const kVisionOpVerifying = "Verifying recorded camera inputs and physics…";
const char* const kVisionOpNoRun = "Choose a vision run of this project's run archive.";
const char* const kVisionOpNoFiles = "Choose the vision model's weights and its projector GGUF files.";
const char* const kVisionOpNoEndpoint = "Choose a model endpoint and a model id.";

/// The operation's plain arguments and its "--task" and "--scene" values.
struct VisionOpArguments {
    // Keeps the order given, with the options and their values taken out, so the operations can
    // index it by position wherever the options stood.
    std::vector<std::string> plain;
    std::optional<std::string> task;
    // Required by visionArgumentsError for the two operations that run a model.
    std::optional<std::string> scene;
};

// Options may stand anywhere among the arguments. For example, --scene a.scene URL M 0 look 7
// gives the scene a.scene and five plain items. On failure the result is empty and why holds the
// refusal text.
std::optional<VisionOpArguments> visionOpSplit(const std::vector<std::string>& arguments, std::string& why)
{
    VisionOpArguments split;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& item = arguments[i];
        if (item == "--task" || item == "--scene") {
            auto& slot = item == "--task" ? split.task : split.scene;
            // Refuses an option that ends the list, and one given a second time. The item after an
            // option is taken as its value whatever it looks like, so --task --scene makes
            // "--scene" the task path.
            if (i + 1 == arguments.size() || slot) {
                why = item + " needs exactly one path";
                return std::nullopt;
            }
            // Advancing the index here keeps the value from being read again as a plain argument.
            slot = arguments[++i];
        } else {
            split.plain.push_back(item);
        }
    }
    return split;
}

// The final 2 is for compare-vision. These counts are what make the fixed indexes into the plain
// arguments valid in the operations below.
size_t visionOpPlainCount(const std::string& operation)
{
    if (operation == "vision-api" || operation == "vision-local")
        return 5;
    return operation == "vision-verify" ? 1 : 2;
}

// Relative paths are resolved against the project folder here, unlike the playtest and video
// operations, which start from the working folder.
fs::path visionOpBelowProject(const fs::path& project, const std::string& given)
{
    const fs::path path(given);
    return path.is_absolute() ? path : project / path;
}

/// A run folder named by its path, or by its name inside the project's run archive.
fs::path visionOpRunFolder(const SpatialWorkbenchModel& model, const std::string& given)
{
    const fs::path path(given);
    return path.is_absolute() || !model.runFolder() ? path : *model.runFolder() / path;
}

// Searches the model's list of runs, so callers go through reloadRuns first and call this from its
// callback. Paths are compared as written and then in resolved form, so a symbolic link or a ".."
// in the given path still finds its run.
std::optional<SpatialArchivedRun> visionOpListed(const SpatialWorkbenchModel& model, const fs::path& folder)
{
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(folder, ec);
    for (const auto& run : model.visionRuns()) {
        std::error_code other;
        if (run.directory == folder || fs::weakly_canonical(run.directory, other) == wanted)
            return run;
    }
    return std::nullopt;
}

void visionOpOutput(SpatialWorkbenchModel& model, std::ostream& out)
{
    printToolOutput(out, model.runner().output());
}

/// Calls `done` with the first status the model publishes that is none of `passing` while the runner is
/// idle. Observers hear a value before it is stored, so the value itself is handed on; the observer stays
/// registered (the property may be walking its observers) and does nothing once done.
void visionOpWhenSettled(SpatialWorkbenchModel& model, std::vector<std::string> passing,
    std::function<void(const std::string&)> done)
{
    // Held through a shared pointer so that every copy of the observer sees the same state, and
    // disarming one disarms them all.
    auto pending = std::make_shared<std::function<void(const std::string&)>>(std::move(done));
    model.status.observe([&model, pending, passing = std::move(passing)](const std::string& now) {
        // A status published while the runner is busy is skipped even if it is not in the passing
        // list, so the wait ends with one published after the tool has stopped.
        if (!*pending || model.runner().isRunning()
            || std::find(passing.begin(), passing.end(), now) != passing.end())
            return;
        // Emptied before the call, so that a status set from inside the callback finds nothing
        // pending and cannot finish the operation twice.
        auto finish = std::move(*pending);
        *pending = nullptr;
        finish(now);
    });
}

/// The comparison tool on one run twice, which the workbench's own comparison refuses: the same command
/// and reading, for checking that a recording has no first difference with itself.
void visionOpCompareWithItself(SpatialWorkbenchModel& model, const SpatialArchivedRun& run,
    SpatialWorkbenchModel::VisionComparisonCompletion completion)
{
    const auto runtime = model.toolLaunch().benchmarkRuntimeArguments();
    // Everything is checked before any folder is removed or process started; a refusal reaches the
    // completion synchronously, before this function returns.
    if (model.isBusy() || !runtime || !model.runFolder()) {
        completion(std::nullopt,
            std::string("Choose two vision recordings from this project and check that the Spatial runtime is installed."));
        return;
    }
    // A run folder named run-7 gets comparisons/run-7-itself inside the run archive.
    const fs::path output = *model.runFolder() / "comparisons" / (run.directory.filename().string() + "-itself");
    std::error_code ec;
    // Clears what an earlier self-comparison left, so that its report is not read as the result of
    // this one.
    fs::remove_all(output, ec);
    const fs::path root = model.toolLaunch().locations().root;
    std::vector<std::string> command {"python3",
        (root / SpatialToolLaunch::kToolFolder / SpatialWorkbenchModel::kVisionCompareScript).string()};
    command.insert(command.end(), runtime->begin(), runtime->end());
    // Baseline and candidate are the same folder on purpose.
    command.insert(command.end(), {"--baseline", run.directory.string(), "--candidate", run.directory.string(),
        "--output", output.string()});
    model.runner().run(command, root, {}, [&model, output, completion](int32_t exit) {
        // A zero exit is not enough: if the report cannot be read, control falls through to the
        // message search below.
        if (exit == 0)
            if (auto read = SpatialTaskVisionComparison::read(output)) {
                completion(std::move(read).value(), std::nullopt);
                return;
            }
        const std::string prefix = "Spatial task comparison failed: ";
        const std::string output = model.runner().output();
        // Searches from the end, so the last failure line wins when the tool printed several.
        const size_t at = output.rfind(prefix);
        // Cuts out the rest of that line. With the 32-character prefix at 0 and the newline at 41,
        // nine characters from 32 are taken, as in "no frames". Without a newline the length is
        // huge and substr stops at the end of the text.
        completion(std::nullopt, at == std::string::npos
                ? std::string("Could not compare the recordings. See tool output for details.")
                : output.substr(at + prefix.size(), output.find('\n', at) - at - prefix.size()));
    });
}

// Prepares the model in order: project, optional task, connection, seed and scene facts, then the
// launch. Any refusal up to and including the launch finishes with 1 at once; after that the
// status observer ends the operation.
void visionOpRun(const Request& request, SpatialWorkbenchModel& model, std::ostream& out,
    std::function<void(int)> finish, const VisionOpArguments& args)
{
    const auto fail = [&out, &finish](const std::string& status) {
        out << "status " << status << "\n";
        finish(1);
    };
    model.useProject(request.project);
    if (args.task) {
        model.load(visionOpBelowProject(request.project, *args.task));
        // Loading reports no result here, so a missing task URL is the sign of failure and the
        // model's status gives the reason.
        if (!model.taskURL()) {
            fail(model.status());
            return;
        }
    }
    const auto& plain = args.plain;
    std::optional<SpatialVisionConnection> connection;
    if (request.operation == "vision-api") {
        const char* token = std::getenv("SOLVARIN_SPATIAL_TOKEN");
        // An unset variable becomes an empty token, since a string cannot be built from a null
        // pointer.
        const std::string typed = token ? token : "";
        connection = SpatialVisionConnection::api(SpatialModelAPIProvider::Custom, plain[0], plain[1], typed);
        if (!connection) {
            // The same inputs are asked for their specific refusal, with the general endpoint
            // message as the fallback.
            fail(SpatialVisionConnection::refusal(SpatialModelAPIProvider::Custom, plain[0], typed)
                     .value_or(kVisionOpNoEndpoint));
            return;
        }
    } else {
        const auto weights = SpatialVisionConnection::gguf(visionOpBelowProject(request.project, plain[0]).string());
        const auto projector = SpatialVisionConnection::gguf(visionOpBelowProject(request.project, plain[1]).string());
        // Both files must be accepted by gguf, and one file cannot serve as weights and projector
        // at once.
        if (!weights || !projector || *weights == *projector) {
            fail(kVisionOpNoFiles);
            return;
        }
        connection = SpatialVisionConnection {SpatialVisionConnection::Local {*weights, *projector}};
    }
    const std::string& cameraText = plain[2];
    int64_t camera = 0;
    // Accepts one to nine digits, so "12" becomes 12 and the largest value, 999999999, fits
    // without stoll throwing. Text such as "-3", "1e3" or a ten-digit number becomes -1, which is
    // handed on to runVisionTask and not refused here.
    if (cameraText.empty() || cameraText.size() > 9 || cameraText.find_first_not_of("0123456789") != std::string::npos)
        camera = -1;
    else
        camera = std::stoll(cameraText);
    // The seed is no parameter of runVisionTask, so it has to be on the model before that call.
    model.seed.set(plain[4]);

    // What the editor knows of its open World: the saved scene file and its digest as taken on load.
    SpatialVisionEditorFacts facts;
    facts.projectRootURL = request.project;
    if (args.scene) {
        facts.sceneURL = visionOpBelowProject(request.project, *args.scene);
        facts.savedSceneDigest = EditorState::sceneFileDigest(*facts.sceneURL);
    }
    if (!model.runVisionTask(facts, *connection, plain[3], camera)) {
        fail(model.status());
        return;
    }
    // Headless, the finished run is listed rather than played.
    model.showRuns.set(true);
    // Two progress messages are passed over; the next other status heard while the runner is idle
    // is the result.
    visionOpWhenSettled(model, {kVisionOpRunning, "Opening recording…"}, [&model, &out, finish](const std::string& status) {
        visionOpOutput(model, out);
        out << "status " << status << "\n";
        const bool archived = status == "Vision run archived.";
        if (archived && model.latestRunID()) {
            const auto recording = SpatialVisionRecording::read(*model.latestRunID());
            // A recording that cannot be read back prints 0 decisions, and the exit status stays 0
            // because the run was archived.
            out << "run " << model.latestRunID()->filename().string() << " decisions "
                << (recording ? recording->frames.size() : 0) << "\n";
        }
        finish(archived ? 0 : 1);
    });
}

void visionOpVerify(const Request& request, SpatialWorkbenchModel& model, std::ostream& out,
    std::function<void(int)> finish, const VisionOpArguments& args)
{
    model.useProject(request.project);
    // Copied because the callback may run after this function has returned, when the split
    // arguments owned by startVision are gone.
    const std::string given = args.plain[0];
    model.reloadRuns([&model, &out, finish, given] {
        const auto run = visionOpListed(model, visionOpRunFolder(model, given));
        if (!run) {
            out << "status " << kVisionOpNoRun << "\n";
            finish(1);
            return;
        }
        model.verifyVisionRun(*run);
        // The verifying status right after the call shows that the check has started. Any other
        // text is taken as a refusal and ends the operation here, since waiting for a further
        // status could last forever.
        if (model.status() != kVisionOpVerifying) {
            out << "status " << model.status() << "\n";
            finish(1);
            return;
        }
        visionOpWhenSettled(model, {kVisionOpVerifying}, [&model, &out, finish](const std::string& status) {
            visionOpOutput(model, out);
            out << "status " << status << "\n";
            // The prefix must stand at the very start: "Verified 12 frames" passes, while the same
            // words later in a line do not.
            const bool verified = status == "Camera and physics recording verified." || status.rfind("Verified ", 0) == 0;
            finish(verified ? 0 : 1);
        });
    });
}

void visionOpCompare(const Request& request, SpatialWorkbenchModel& model, std::ostream& out,
    std::function<void(int)> finish, const VisionOpArguments& args)
{
    model.useProject(request.project);
    // Copied for the reload callback, as in the verification above.
    const std::vector<std::string> given = args.plain;
    model.reloadRuns([&model, &out, finish, given] {
        const auto baseline = visionOpListed(model, visionOpRunFolder(model, given[0]));
        const auto candidate = visionOpListed(model, visionOpRunFolder(model, given[1]));
        if (!baseline || !candidate) {
            out << "status " << kVisionOpNoRun << "\n";
            finish(1);
            return;
        }
        // Shared by both comparison routes, so a self-comparison prints the same lines as one made
        // by the workbench.
        auto completion = [&model, &out, finish](std::optional<SpatialTaskVisionComparison> comparison,
                              std::optional<std::string> message) {
            visionOpOutput(model, out);
            if (!comparison) {
                out << "status " << message.value_or("") << "\n";
                finish(1);
                return;
            }
            const auto& report = comparison->report;
            out << "comparison " << comparison->directory.filename().string() << " matched actions "
                << report.matchedActions << "\n";
            if (report.decision)
                out << "first difference tick " << report.decision->tick << " " << report.decision->kind << "\n";
            else
                out << "first difference none\n";
            // Finding a difference is still a completed comparison, so it exits with 0 as well;
            // scripts have to read the "first difference" line.
            finish(0);
        };
        // A run compared with itself goes through the tool too: the workbench refuses one folder twice.
        if (baseline->directory == candidate->directory)
            visionOpCompareWithItself(model, *baseline, completion);
        else
            model.compareVisionRuns(*baseline, *candidate, completion);
    });
}

} // namespace

bool isVisionOperation(const std::string& operation)
{
    return operation == "vision-api" || operation == "vision-local" || operation == "vision-verify"
        || operation == "compare-vision";
}

std::optional<std::string> visionArgumentsError(const Request& request)
{
    std::string why;
    const auto split = visionOpSplit(request.arguments, why);
    // A misused option is reported before the plain arguments are counted, as without a split
    // there is nothing to count.
    if (!split)
        return why;
    const size_t wanted = visionOpPlainCount(request.operation);
    if (split->plain.size() != wanted) {
        if (request.operation == "vision-api")
            return std::string("vision-api needs an endpoint, a model id, a camera id, an instruction and a seed");
        if (request.operation == "vision-local")
            return std::string("vision-local needs weights, a projector, a camera id, an instruction and a seed");
        if (request.operation == "vision-verify")
            return std::string("vision-verify needs exactly one run folder");
        return std::string("compare-vision needs two run folders");
    }
    if ((request.operation == "vision-api" || request.operation == "vision-local") && !split->scene)
        return request.operation + " needs --scene with the World scene";
    return std::nullopt;
}

std::string visionUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> vision-api [--task <task>] --scene <scene> <endpoint> <model id> <camera id> <instruction> <seed>\n"
           "      run a vision model through a chat-completions endpoint (token from SOLVARIN_SPATIAL_TOKEN)\n"
           "  SolvarinEngine --spatial-op <project folder> vision-local [--task <task>] --scene <scene> <weights> <projector> <camera id> <instruction> <seed>\n"
           "      run a local GGUF vision model and its projector through llama-server\n"
           "  SolvarinEngine --spatial-op <project folder> vision-verify <run folder>\n"
           "      replay a recorded vision run offline and compare every camera frame and physics hash\n"
           "  SolvarinEngine --spatial-op <project folder> compare-vision <run A> <run B>\n"
           "      verify two vision runs and print the first decision where they part\n";
}

// Expects arguments that visionArgumentsError has accepted, because the split is dereferenced
// unchecked. The split lives only for this call, so an operation that goes on later must copy what
// its callbacks need from it.
void startVision(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    std::string why;
    const auto split = visionOpSplit(request.arguments, why);
    if (request.operation == "vision-verify")
        visionOpVerify(request, model, out, std::move(finish), *split);
    else if (request.operation == "compare-vision")
        visionOpCompare(request, model, out, std::move(finish), *split);
    else
        visionOpRun(request, model, out, std::move(finish), *split);
}

} // namespace Solvarin::SpatialOperationCLI
