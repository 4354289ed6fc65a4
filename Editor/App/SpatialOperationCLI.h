#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UI/State/EditorServices.h"

namespace Solvarin {
class EditorScheduler;
class EditorState;
class SpatialWorkbenchModel;
}

namespace Solvarin::SpatialOperationCLI {

inline constexpr const char* kOption = "--spatial-op";

/// The usage lines the editor's `--help` prints for this mode.
std::string usage();

/// `--spatial-op <project folder> <operation> [arguments]`: the project made absolute against the working
/// folder, the operation and its arguments verbatim.
struct Request {
    std::filesystem::path project;
    std::string operation;
    std::vector<std::string> arguments;
};

struct Parsed {
    std::optional<Request> request;
    /// Set when the option is given but the rest cannot be used (exit status 2).
    std::optional<std::string> error;
};

/// None when the command line does not start with the option (the program path comes first).
std::optional<Parsed> parse(const std::vector<std::string>& arguments, const std::filesystem::path& workingFolder);

/// Binds the model to the project, runs the operation and prints its lines to `out`; `finish` gets the exit
/// status on the main thread once the operation is complete (0 done, 1 refused with a `status` line).
/// Main thread; the model's scheduler must keep running until `finish` is called.
void start(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);

/// A tool's output as printed before an operation's own lines: ending with a newline unless empty.
void printToolOutput(std::ostream& out, std::string output);

/// The suite a recorded benchmark run was made from, as its recording names it.
std::optional<std::filesystem::path> recordedRunSuite(const std::filesystem::path& run);

/// Runs `then` with the workbench status once the launch an operation started (or refused) has ended.
void afterWorkbenchLaunch(SpatialWorkbenchModel& model, std::function<void(const std::string&)> then);

/// `given` made absolute against the folder the program was started in.
std::filesystem::path fromWorkingFolder(const std::string& given);
/// Each line of `text` printed as `<key> <line>`.
void printKeyedLines(std::ostream& out, const char* key, const std::string& text);
/// Calls `done(true)` once `ready` holds, looking again every millisecond on the main queue, or `done(false)`
/// after `turns` looks.
void pollOnMain(EditorScheduler& scheduler, std::function<bool()> ready, std::function<void(bool)> done,
    int turns = 600000);

/// `export-recording`: reads the trial (paths relative to the working folder), exports its video and prints
/// `video <w>x<h> frames <n> duration <s> s` as read back from the file; a refusal prints `status <text>`.
/// Returns the exit status.
int exportRecording(const Request& request, std::ostream& out);
/// Why `export-presentation <run folder> <seed> <controller> [<controller>] <file.mp4>` cannot run; none
/// when it can.
std::optional<std::string> presentationArgumentError(const Request& request);
/// `export-presentation`: the run's trials of the seed rendered by the HD replay tool through the
/// presentation sheet's own runner and encoded to the file (replacing one there), then
/// `video <w>x<h> fps <f> frames <n>` as read back; a refusal prints the tool's `log` lines and
/// `status <text>`. Main thread, as `start`.
void startExportPresentation(const Request& request, SpatialWorkbenchModel& model, std::ostream& out,
    std::function<void(int)> finish);

/// True for the operations that need the World scene open: `catalog`, `capture`, `author`,
/// `export-benchmark` and `create-custom`.
bool needsWorld(const std::string& operation);

/// True for the vision-model operations: `vision-api`, `vision-local`, `vision-verify` and `compare-vision`.
bool isVisionOperation(const std::string& operation);
/// Why a vision operation's arguments cannot be used; none when they can.
std::optional<std::string> visionArgumentsError(const Request& request);
/// The usage lines of the vision operations.
std::string visionUsage();
/// Runs a vision operation through the model and its task runner; `finish` as for `start`.
void startVision(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// The matched-benchmark operations: `export-benchmark` (a World operation), `benchmark-reference`,
/// `benchmark-api`, `benchmark-local` and `verify-benchmark`.
bool isBenchmarkOperation(const std::string& operation);
/// Why the arguments do not fit the benchmark operation; none when they do.
std::optional<std::string> benchmarkArgumentError(const Request& request);
/// The usage lines of the benchmark operations.
std::string benchmarkUsage();
/// Runs a benchmark operation other than the export through the model, printing the tool's output, the
/// `benchmarkStatus` line and the result's totals. Main thread, as `start`.
void startBenchmark(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// The model-evaluation operations: `instruction-eval`, `instruction-verify`, `visual-memory` and
/// `visual-memory-verify`.
bool isEvaluationOperation(const std::string& operation);
/// Why the arguments do not fit the evaluation operation; none when they do.
std::optional<std::string> evaluationArgumentError(const Request& request);
/// The usage lines of the evaluation operations.
std::string evaluationUsage();
/// Runs an evaluation operation through the model, printing the tool's output, the `benchmarkStatus` line
/// and the published result's totals. Main thread, as `start`.
void startEvaluation(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// The comparison operations: `compare-benchmarks`.
bool isComparisonOperation(const std::string& operation);
/// Why the arguments do not fit the comparison operation; none when they do.
std::optional<std::string> comparisonArgumentError(const Request& request);
/// The usage lines of the comparison operations.
std::string comparisonUsage();
/// Runs a comparison operation through the model, printing the tool's output, the `benchmarkStatus` line and
/// each matched seed's outcomes. Main thread, as `start`.
void startComparison(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// The export, once `startWorld` has the scene open: the named entities through the catalogue, then the
/// model's export and its `status` and `benchmarkStatus` lines.
void startBenchmarkWorld(const Request& request, SpatialWorkbenchModel& model, EditorState& editor, std::ostream& out,
    std::function<void(int)> finish);

/// The dialogs of a World operation: no one answers, so alerts take their first button (Cancel) and the
/// save panel answers the `--save` path below the project, once.
class HeadlessDialogs final : public EditorDialogs {
public:
    size_t runAlert(const AlertRequest&) override { return 0; }
    std::optional<std::string> runOpenPanel(const OpenPanelRequest&) override { return std::nullopt; }
    std::optional<std::string> runSavePanel(const SavePanelRequest&) override { return std::exchange(saveTarget, std::nullopt); }
    std::vector<std::string> runOpenPanelItems(const OpenPanelRequest&) override { return {}; }
    std::optional<std::string> runTextPrompt(const TextPromptRequest&) override { return std::nullopt; }
    bool isShowingModal() const override { return false; }
    std::optional<std::string> saveTarget;
};

/// Runs a World operation: initialises the shared bridge headless, opens the project and, through the
/// editor, the scene, then prints the catalogue or captures or authors a task (saving it with the model's
/// `save` for `--save`). `editor` must be made over the shared bridge and `dialogs`, and `model` over
/// `dialogs`. Main thread; the event loop must keep running until `finish` is called.
void startWorld(const Request& request, SpatialWorkbenchModel& model, EditorState& editor, HeadlessDialogs& dialogs,
    std::ostream& out, std::function<void(int)> finish);

/// The custom-task operations (their own source file): `custom-task`, `custom-suite`, `check-models`,
/// `validate-custom`, `verify-custom`, `retry-custom` and `create-custom` (a World operation too).
bool isCustomTaskOperation(const std::string& operation);
/// Why the arguments do not fit the operation; none when they do.
std::optional<std::string> customTaskArgumentError(const std::string& operation, const std::vector<std::string>& arguments);
/// Runs one of them through the model's custom-task operations and prints its lines.
void startCustomTask(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
std::string customTaskUsage();
/// True for "playtest".
bool isPlaytestOperation(const std::string& operation);
/// The refusal text for a playtest's arguments (a bundle, a decimal seed, a JSON array of actions).
std::optional<std::string> playtestArgumentError(const Request& request);
std::string playtestUsage();
/// Playtests the actions through the model and prints each applied step; `finish` as for `start`.
void startPlaytest(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// True for "branch", "branch-plan" and "verify-branch".
bool isBranchOperation(const std::string& operation);
/// The refusal text for a branch operation's arguments.
std::optional<std::string> branchArgumentError(const Request& request);
std::string branchUsage();
/// Branches a recorded decision or verifies a branch package through the model; `finish` as for `start`.
void startBranch(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// True for "lighting-suite" (its own source file).
bool isLightingOperation(const std::string& operation);
/// The refusal text for its arguments (a scene, a bundle, a new folder, optionally two multipliers).
std::optional<std::string> lightingArgumentError(const Request& request);
std::string lightingUsage();
/// Builds a lighting-variant suite of a World task through the model; `finish` as for `start`.
void startLighting(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// True for "compare-custom" (its own source file).
bool isCustomComparisonOperation(const std::string& operation);
/// The refusal text for its arguments (two archives, a new folder, optional controller choices).
std::optional<std::string> customComparisonArgumentError(const Request& request);
std::string customComparisonUsage();
/// Compares two custom-task runs through the comparison tools and prints each trial's first difference.
void startCustomComparison(
    const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
/// `create-custom`, once the World operation frame has opened the project and its scene in `editor`.
void startCreateCustom(const Request& request, SpatialWorkbenchModel& model, EditorState& editor, std::ostream& out,
    std::function<void(int)> finish);

/// The dataset and delivery operations (their own source file): `export-dataset`, `delivery-report` and
/// `verify-delivery`.
bool isDeliveryOperation(const std::string& operation);
/// Why the arguments do not fit the operation; none when they do.
std::optional<std::string> deliveryArgumentError(const Request& request);
/// Runs one of them through the model and prints its lines; `finish` as for `start`.
void startDelivery(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish);
std::string deliveryUsage();

} // namespace Solvarin::SpatialOperationCLI
