#pragma once

#include "Spatial/Runs/DadevudOzurumarkComparison.h"
#include "Spatial/Tools/DadevudOzurumarkExportRequest.h"
#include "Spatial/Runs/DadevudOzurumarkResult.h"
#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Runs/SpatialInstructionEvaluation.h"
#include "Spatial/Runs/SpatialProbeSuite.h"
#include "Spatial/Runs/SpatialRunArchive.h"
#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Replay/SpatialTaskAlternateAction.h"
#include "Spatial/Runs/SpatialTaskVisionComparison.h"
#include "Spatial/Runs/SpatialTrajectory.h"
#include "Spatial/Runs/SpatialVisionTask.h"
#include "Spatial/Runs/SpatialVisualMemoryArchive.h"
#include "UI/State/Published.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorDialogs;
class EditorScheduler;
class EditorState;
class InspectorReadback;
class EditorSettingsStore;
class EditorTaskRunner;
class SpatialToolLaunch;
struct SpatialInstructionModel;
enum class SpatialCustomTaskPartition;

/// The folders the workbench finds its tools and tool state in.
struct SpatialToolRoots {
    /// Base of the run archives: `toolStateRootURL` of the editor.
    std::filesystem::path toolState;
    /// The repository root: base of the spatial tool scripts.
    std::filesystem::path repository;
    /// The developer-tools folder of an installed editor; none in a checkout.
    std::optional<std::filesystem::path> bundledTools;
    /// The build folder of a checkout's editor, whose own spatial library copy the tools get; none: the
    /// repository's copy.
    std::optional<std::filesystem::path> buildFolder = std::nullopt;
};

/// The model behind every spatial view: the current `.spatial.json` task bound to the open project, the
/// project's run archive and the one task runner of every spatial tool. Plain C++, no widget. Main thread
/// only: every property, operation and destruction; background reads come back through the scheduler's
/// main queue, and `operationSerial` decides whether their result still applies.
class SpatialWorkbenchModel final {
public:
    using Path = std::filesystem::path;

    /// Task texts and files are refused from this size up.
    static constexpr size_t kTaskLimitBytes = 1048576;
    static constexpr const char* kLlamaServerKey = "solvarin.spatial.llamaServer";
    static constexpr const char* kLlamaModelKey = "solvarin.spatial.llamaModel";

    /// The seams must outlive the model; the model owns the runner. `dialogs` may be null (headless use):
    /// discarding edits is then refused and save panels answer as cancelled.
    SpatialWorkbenchModel(EditorScheduler& scheduler, EditorSettingsStore& settings,
        std::unique_ptr<EditorTaskRunner> runner, SpatialToolRoots roots, EditorDialogs* dialogs = nullptr);
    ~SpatialWorkbenchModel();
    SpatialWorkbenchModel(const SpatialWorkbenchModel&) = delete;
    SpatialWorkbenchModel& operator=(const SpatialWorkbenchModel&) = delete;

    // Published state.
    Published<std::optional<Path>> taskURL;
    Published<std::string> taskText;
    Published<std::string> seed {"42"};
    Published<size_t> frameIndex {0};
    Published<int64_t> selectedEntity {2};
    Published<std::string> status {"Open a Spatial task or start with the reference scene."};
    Published<bool> playing {false};
    Published<bool> dirty {false};
    Published<nlohmann::json> result {nlohmann::json::object()};
    Published<std::vector<SpatialArchivedRun>> runs;
    Published<std::optional<Path>> latestRunID;
    Published<bool> loadingTrajectory {false};
    Published<bool> inspectingRecording {false};
    Published<std::optional<std::string>> recordingTitle;
    Published<uint64_t> previewRevision {0};
    Published<double> playbackRate {1.0};
    Published<bool> showRuns {false};
    Published<std::optional<Path>> benchmarkSuite;
    Published<std::optional<Path>> customTaskReport;
    Published<std::vector<SpatialDeliveryReportRecord>> recentDeliveryReports;
    Published<std::optional<Path>> createdCustomTask;
    Published<std::string> benchmarkStatus {"Open an exported suite to begin."};
    Published<bool> loadingBenchmarkReport {false};
    Published<std::optional<std::string>> localLlamaServerPath;
    Published<std::optional<std::string>> localLlamaModelPath;
    /// Counts the runner's announcements, so views observing only the model redraw with its output.
    Published<uint64_t> runnerRevision {0};

    /// The view is on screen; the view keeps it.
    bool workspaceVisible = false;

    EditorTaskRunner& runner() { return *m_runner; }
    const EditorTaskRunner& runner() const { return *m_runner; }
    /// The launch frame every outside spatial tool starts and ends through; it lives as long as the model.
    /// The main-queue scheduler the model runs on.
    EditorScheduler& scheduler() { return m_scheduler; }
    SpatialToolLaunch& toolLaunch() { return *m_launch; }
    const SpatialToolLaunch& toolLaunch() const { return *m_launch; }
    /// Stops the current tool run: "Benchmark cancelled." for a frame run, else "Experiment cancelled.".
    void cancel();
    const SpatialToolRoots& roots() const { return m_roots; }
    /// The bound project's folder.
    const std::optional<Path>& project() const { return m_project; }
    /// The task file's bytes as last read or written; none without a file.
    const std::optional<std::string>& diskVersion() const { return m_diskVersion; }
    /// The generation of the current operation; completions captured under another value change nothing.
    uint64_t operationSerial() const { return m_operationSerial; }
    bool benchmarkInProgress() const { return m_benchmarkInProgress; }
    /// The bound project's run folder; none without a project.
    std::optional<Path> runFolder() const;

    /// The runner runs a tool, or a recording or benchmark report is being read.
    bool isBusy() const;

    /// Binds the workbench to a project folder (or none): cancels a running tool, clears what is shown
    /// and the task without asking, reloads the run list and opens the project's startup task.
    void useProject(const std::optional<Path>& project);
    /// Replaces the task by the file's contents; refused while busy or when edits may not be discarded.
    void load(const Path& url);
    /// An open panel, then `load`.
    void open();
    /// Writes the task text in place (a file inside the bound project) or where a save panel says.
    void save(bool asCopy);
    /// True when there are no unsaved edits or the user agrees to discard them.
    bool confirmDiscard();
    /// Replaces the task text; does nothing while busy.
    void editTask(const std::string& text);
    /// Sets one member: of a body (`bodyID`), of a group object (`group`) or at top level.
    void updateProperty(const std::string& key, const nlohmann::json& value,
        const std::optional<std::string>& group = std::nullopt, const std::optional<int64_t>& bodyID = std::nullopt);
    /// Adds or removes a body in "forbidden_contacts" (never the goal's body); the task becomes version 3.
    void setForbiddenContact(int64_t id, bool enabled);

    // World capture and task installation.
    /// Asks the engine for the export of the open World around the agent and installs the answer as an
    /// unsaved task, or reports the refusals one line per entity. Returns at once; the answer arrives on
    /// the main thread and is dropped when another capture, `load` or `useProject` came in between.
    void captureWorld(EditorState& editor, const std::optional<std::string>& agentUUID);
    /// Installs an authored task after the workbench's limits; true when it became the current task.
    bool installWorldTask(const nlohmann::json& spec, EditorState& editor);
    /// The spec with "source"."scene_sha256" set when the World is saved, not playing, idle and unchanged
    /// since the export's revision; otherwise unchanged. Waits for the engine queue (history state).
    nlohmann::json bindingToSavedWorld(const nlohmann::json& spec, EditorState& editor) const;

    /// Stops playback.
    void pause();
    /// Stops playback and shows the task again, leaving a shown recording.
    void returnToTask();
    /// Re-reads the run list in the background; `completion` runs on the main thread after the list is
    /// stored or the result dropped (not when the model is gone or no project is bound).
    void reloadRuns(std::function<void()> completion = {});

    // Recent delivery reports, remembered per project in the user defaults (in memory without a project).
    static constexpr size_t kRecentDeliveryReports = 8;
    /// "solvarin.spatial.deliveryReports." and the run folder's name; none without a project.
    std::optional<std::string> deliveryReportsKey() const;
    /// The stored list of the bound project; empty without a key or for data that does not decode.
    std::vector<SpatialDeliveryReportRecord> savedDeliveryReports() const;
    /// Publishes the first 8 and stores them under the project's key.
    void saveDeliveryReports(std::vector<SpatialDeliveryReportRecord> list);
    /// Puts the record first, dropping an older entry of the same folder.
    void recordDeliveryReport(const SpatialDeliveryReportRecord& record);
    void forgetDeliveryReport(const SpatialDeliveryReportRecord& record);

    // Training datasets and paired delivery reports (their own source file). Each returns at once.
    static constexpr const char* kDatasetScript = "spatial_custom_task_dataset.py";
    static constexpr const char* kDatasetExported = "Training dataset exported.";
    static constexpr const char* kDeliveryReportScript = "spatial_delivery_report.py";
    static constexpr const char* kDeliveryReportSaved = "Paired delivery report saved and verified.";
    static constexpr const char* kDeliveryReportVerified = "Paired delivery report verified.";
    static constexpr const char* kDeliveryReportUnopenable
        = "Could not open the paired report. If it moved, use Verify Saved Report to add its new location.";
    static constexpr const char* kDeliveryRunMissing
        = "The source run is missing. Use Verify Saved Report to locate it again.";
    /// Replays the run's development episodes into a new dataset `output` outside it ("--controller" only
    /// for a non-empty controller, "--success-only" only when asked); publishes its "report.html".
    void exportCustomTaskDataset(const Path& run, const std::string& controller, bool successOnly, const Path& output);
    /// Builds the paired report of a Delivery run into the new `folder` outside it, or with `verify`
    /// re-verifies the existing report `folder`; on success the report goes first in the recent list.
    void runDeliveryReport(const Path& archive, const Path& folder, int jobs, bool verify);
    /// Opens the record's "report.html" (a regular file reached through no link) with the default application.
    void openDeliveryReport(const SpatialDeliveryReportRecord& record);
    /// Shows the record's run folder when its "manifest.json" is readable.
    void revealDeliveryRun(const SpatialDeliveryReportRecord& record);
    /// The workspace: open a file with its default application, show a folder in the file viewer; false when
    /// refused. The Qt editor sets QDesktopServices; unset they refuse.
    std::function<bool(const Path&)> openWithDefaultApplication;
    std::function<bool(const Path&)> revealInFileViewer;
    /// Seconds since 2001-01-01 UTC, the time stamp of recorded reports; the system clock unless a test sets it.
    std::function<double()> deliveryClock;

    /// The task text parsed; an empty object for text that is no JSON object. Parsed once per text.
    const nlohmann::json& spec() const;
    /// The shown recording's scene when there is one, else `spec`.
    const nlohmann::json& displaySpec() const;
    std::vector<nlohmann::json> bodies() const;
    nlohmann::json goal() const;
    std::vector<int64_t> forbiddenContacts() const;
    std::string bodyName(int64_t id) const;

    /// The pretty-printed, key-sorted form every task text the workbench writes has.
    static std::string normalisedText(const nlohmann::json& value);

    // Experiment runs and trajectory playback.
    static constexpr size_t kMaximumSeeds = 8;
    static constexpr double kPlaybackIntervalSeconds = 1.0 / 30.0;
    static constexpr const char* kExperimentScript = "spatial_experiments.py";
    /// The frames of the shown recording; empty while the task is shown.
    Published<std::vector<SpatialFrame>> frames;
    /// The folder of the shown trajectory; none while the task is shown.
    Published<std::optional<Path>> recordedVisionDirectory;
    /// Records `count` consecutive seeds from `seed` with each controller into a new run of the project's
    /// archive, or with `replay` verifies that episode file. Reports in `status` only.
    void run(const std::vector<SpatialController>& controllers, size_t count, const std::optional<Path>& replay,
        bool playOnCompletion);
    /// Reads the trajectory file in the background and shows it under `title`; with `startingAt` positioned
    /// at the first frame of that tick or later and not played.
    void inspectTrajectory(const Path& url, const std::string& title, std::optional<int64_t> startingAt = std::nullopt);
    /// Starts playback at 1/30 s ticks advancing 2 x `playbackRate` frames each, or pauses it.
    void togglePlayback();
    /// The frame at `frameIndex`.
    std::optional<SpatialFrame> current() const;
    /// The selected body in the current frame, else in the first frame.
    std::optional<SpatialFrame::Body> selectedRecordedBody() const;
    /// Makes the new run folders' names; a random upper-case UUID unless a test replaces it.
    std::function<std::string()> newRunName;

    // Custom task bundles (their own source file). Each returns at once; outcomes are published.
    /// The result of the last model check; cleared when a check starts.
    Published<std::optional<SpatialCustomModelProbe>> customModelProbe;
    /// The bound project folder when it holds a readable "task.json".
    std::optional<Path> projectCustomTask() const;
    /// "tools/DadevudOzuru/examples/dispatch" below the repository when its "task.json" is readable.
    std::optional<Path> customTaskExample() const;
    /// "tools/DadevudOzuru/examples/delivery" below the repository when its "suite.json" is readable.
    std::optional<Path> deliverySuiteExample() const;
    /// Runs the Dispatch example with its reference and shortcut policies into a new `output`.
    void runCustomTaskExample(const std::optional<SpatialCustomTaskPartition>& partition, const Path& output);
    /// Replays reset, observations and the first action of a task offline.
    void validateCustomTask(const Path& task);
    /// Asks every model once for an action on the first observation: a suite case when both a partition
    /// and a case are given, else the task (with `seed` when given).
    void checkCustomTaskModels(const Path& task, const std::optional<SpatialCustomTaskPartition>& partition,
        const std::optional<std::string>& caseID, const std::vector<SpatialInstructionModel>& models,
        const std::optional<uint64_t>& seed);
    /// Replays the archived trials of a run offline.
    void verifyCustomTask(const Path& run, int jobs);
    // Lighting variants of a World task (their own source file).
    static constexpr const char* kLightingSuiteScript = "spatial_author_lighting_suite.py";
    static constexpr const char* kLightingSuiteRunning = "Checking camera and physics across lighting variants…";
    static constexpr const char* kLightingSuiteSaved = "Lighting suite saved. Each camera preview matched its replay.";
    /// Builds a suite of `development` and `evaluation` cases of `task` that vary only the intensity of
    /// `light` by multipliers from `minimum` to `maximum` (drawn from `variantSeed`), all on the physics
    /// `seed`, into a new `output` outside the task; publishes its "lighting-report.html" as
    /// `customTaskReport`. Nothing while busy.
    void createLightingSuite(const Path& task, const std::string& light, double minimum, double maximum,
        uint64_t variantSeed, uint64_t seed, int64_t development, int64_t evaluation, const Path& output);

    // Playtests (their own source file).
    /// The result of the last playtest; cleared when a playtest starts. Holding it keeps its folder.
    Published<std::optional<SpatialTaskPreviewResult>> customTaskPreview;
    /// Replays `actions` (a JSON array of action objects, written unchanged to "actions.json" of a fresh
    /// playtest folder) on `bundle` from `seed`, and publishes the report as `customTaskPreview`.
    void previewCustomTask(const Path& bundle, uint64_t seed, const std::string& actions);
    /// The result of the last branch of a recorded decision; cleared once a branch passed its output check.
    Published<std::optional<SpatialAlternateActionResult>> customTaskAlternateResult;
    /// Branches the selected decision with `input` (one action, or a plan when `sequence`), written unchanged
    /// to "action.json" or "plan.json" of a fresh playtest folder, into a new `output` outside the containing
    /// run and the selection's access folder; publishes the result and its "report.html".
    void testAlternateAction(const SpatialTaskDecisionSelection& selection, const std::string& input, bool sequence,
        bool replayRecordedContinuation, const Path& output);
    /// Replays saved branch evidence against its source run offline; nothing is read or published.
    void verifyAlternateAction(const Path& archive, const Path& access, const Path& evidence);
    /// Replays a shared branch package offline and publishes its "branch/report.html".
    void verifyAlternateActionPackage(const Path& package);
    /// Runs a task bundle or a suite (with a partition) against `models` into a new `output` outside the
    /// bundle; a task run is limited to `seed` when given.
    void runCustomTask(const Path& bundle, const std::optional<SpatialCustomTaskPartition>& partition,
        const std::vector<SpatialInstructionModel>& models, const std::optional<uint64_t>& seed, int jobs,
        const Path& output);
    // Matched benchmarks: export from the saved World, the selected suite, the reference, model and
    // verification runs. Every launch reports in `benchmarkStatus`; only the export writes `status`.
    static constexpr const char* kBenchmarkTokenVariable = "SOLVARIN_EDITOR_MODEL_TOKEN";
    static constexpr const char* kBenchmarkAuthoringScript = "spatial_author_suite.py";
    static constexpr const char* kBenchmarkSuiteScript = "spatial_suite.py";
    static constexpr const char* kBenchmarkModelScript = "spatial_model_bench.py";
    /// The result of the last benchmark run or run verification.
    Published<std::optional<DadevudOzurumarkResult>> benchmarkResult;
    /// Starts the authoring tool for a matched benchmark of the saved World scene; false with `status`
    /// saying why when refused. The completion selects the new suite.
    bool exportBenchmark(const DadevudOzurumarkExportRequest& request, EditorState& editor);
    /// Selects an exported "suite.json" and drops the shown result; nothing while busy.
    void selectBenchmarkSuite(const Path& url);
    /// Records and replays the physics reference of the selected suite into the new folder `output`.
    void runBenchmarkReference(const std::string& partition, const Path& output);
    /// Runs the selected suite against a model API; the token reaches the tool only in its environment, and
    /// never over plain http to another host.
    void runBenchmark(const std::string& endpoint, const std::string& modelID, const std::optional<std::string>& profile,
        const std::string& token, const std::string& partition, const Path& output);
    /// Runs the selected suite against local GGUF weights and projector through llama-server.
    void runBenchmark(const Path& weights, const Path& projector, const std::string& partition, const Path& output);
    /// Replays a recorded run folder offline: a model run when it holds "model-run.json", else a reference.
    void verifyBenchmark(const Path& run);
    // Comparisons of two recorded benchmark runs.
    static constexpr const char* kBenchmarkCompareScript = "spatial_compare_models.py";
    /// The comparison loaded last; cleared with the suite, the project or `clearBenchmarkComparison`.
    Published<std::optional<DadevudOzurumarkComparison>> benchmarkComparison;
    /// Removes the shown comparison; nothing while busy.
    void clearBenchmarkComparison();
    /// Replays two recorded runs of the selected suite and compares their matched trials into the new
    /// folder `output`, outside the suite and both runs; one run folder twice (after links) is refused.
    void compareBenchmarks(const Path& baseline, const Path& candidate, const Path& output, bool acrossAPIProviders);
    static constexpr const char* kBenchmarkEvidenceScript = "spatial_evidence.py";
    /// Replays both runs of `comparison` and exports them with their camera frames and the comparison as an
    /// evidence bundle into the new folder `output`, outside the suite, both runs and the comparison.
    void exportBenchmarkEvidence(const DadevudOzurumarkComparison& comparison, const Path& output);
    /// Verifies an evidence bundle offline with its own suite; needs no selected suite.
    void verifyBenchmarkEvidence(const Path& folder);
    /// The export's argument list after "python3" and the script, for the request, the project, the scene
    /// relative to it and the destination (both resolved); exposed for tests.
    static std::vector<std::string> benchmarkExportArguments(const DadevudOzurumarkExportRequest& request,
        const Path& project, const std::string& scene, const Path& instruction, const Path& destination);
    /// The shortest decimal text that reads back as `value`, keeping one fractional zero for whole numbers.
    static std::string benchmarkNumberText(double value);
    // Vision-model runs.
    static constexpr const char* kVisionScript = "spatial_task_model.py";
    static constexpr const char* kVisionCompareScript = "spatial_compare_task_models.py";
    static constexpr const char* kVisionTokenVariable = "SOLVARIN_EDITOR_MODEL_TOKEN";
    /// The inputs of the last vision run started.
    struct VisionInput {
        std::string task;
        std::string instruction;
        int64_t camera = 0;
    };
    /// The vision recording of the shown trajectory's folder; none without one.
    Published<std::optional<SpatialVisionRecording>> recordedVision;
    /// Set at each vision run start; cleared by `useProject`.
    std::optional<VisionInput> previousVisionInput;
    /// Starts a vision-model run of the task on camera `camera`; false with `status` telling why.
    bool runVisionTask(const SpatialVisionEditorFacts& editor, const SpatialVisionConnection& connection,
        const std::string& instruction, int64_t camera);
    bool runVisionTask(const EditorState& editor, const SpatialVisionConnection& connection,
        const std::string& instruction, int64_t camera);
    /// The runs of `runs` with exactly one trial, driven by "vision", in order.
    std::vector<SpatialArchivedRun> visionRuns() const;
    /// Replays one listed vision run offline; reports in `status`.
    void verifyVisionRun(const SpatialArchivedRun& run);
    /// Compares two vision runs of the project's archive; `completion` runs once on the main thread with a
    /// comparison or a message (not when the project changed meanwhile).
    using VisionComparisonCompletion
        = std::function<void(std::optional<SpatialTaskVisionComparison>, std::optional<std::string>)>;
    void compareVisionRuns(const SpatialArchivedRun& baseline, const SpatialArchivedRun& candidate,
        VisionComparisonCompletion completion);
    /// The shown recording is the latest run and the last run's task is still the current task.
    bool canRepeatVisionRecording() const;
    /// The recorded decision in force at the shown frame, with its frame file.
    std::optional<std::pair<SpatialVisionInput, Path>> currentVisionInput() const;
    /// Resumes the error's trial from its failed decision with `model`, numbered `index` + 1, into a new
    /// `output` outside the archive: earlier decisions are replayed from the archive.
    void retryCustomTask(const SpatialDecisionArchive::ControllerError& error, const SpatialInstructionModel& model,
        size_t index, const Path& output);
    static constexpr const char* kCreateNeedsSavedWorld
        = "Save the current World scene and stop Play before creating a custom task.";
    static constexpr const char* kCreateNeedsProjectScene = "Choose a saved .sscene inside the current project.";
    /// Copies the saved World of the editor's scene into a new custom task bundle at `output` (outside the
    /// project) and checks reset and first action; publishes the bundle in `createdCustomTask`. The entity
    /// texts are passed on unchanged; `avoid` goes last, one "--avoid" per entry.
    void createCustomWorldTask(EditorState& editor, const std::string& id, const std::string& instruction,
        const std::string& agent, const std::string& marker, const std::string& camera,
        const std::vector<std::string>& avoid, double radius, int64_t steps, const Path& output);
    // Model evaluations: the instruction evaluation of several models and the visual-memory benchmark.
    static constexpr const char* kInstructionScript = "spatial_instruction_suite.py";
    static constexpr const char* kVisualMemoryScript = "spatial_visual_memory.py";
    static constexpr const char* kInstructionModelsVariable = "SOLVARIN_EDITOR_INSTRUCTION_MODELS";
    static constexpr const char* kInstructionTokenPrefix = "SOLVARIN_EDITOR_INSTRUCTION_TOKEN_";
    static constexpr const char* kMemoryTokenVariable = "SOLVARIN_EDITOR_MEMORY_TOKEN";
    static constexpr const char* kVisualMemoryPlan = "2 layouts · 4 paired starts · 16 model requests";
    static constexpr const char* kVisualMemoryArchived = "Visual memory run archived.";
    /// The evaluation read after the last successful instruction run, verification or diagnosis.
    Published<std::optional<SpatialInstructionEvaluation>> instructionEvaluation;
    /// The archive read after the last successful visual-memory run or verification.
    Published<std::optional<SpatialVisualMemoryArchive>> visualMemory;
    /// The instruction tool's model list (compact JSON) and the token variables beside it; none when the
    /// list cannot be encoded as UTF-8. Exposed for tests.
    static std::optional<std::pair<std::string, std::map<std::string, std::string>>> instructionModelList(
        const std::vector<SpatialInstructionModel>& models);
    /// Runs a suite (its manifest, else the included one, or its route-safety variant) for `models` into a
    /// new `output` outside the manifest's folder. Nothing while busy or without models.
    void runInstructionEvaluation(const std::vector<SpatialInstructionModel>& models, const std::optional<Path>& suite,
        bool routeSafety, const Path& output);
    /// Replays an evaluation folder offline.
    void verifyInstructionEvaluation(const Path& archive);
    /// Replays an evaluation folder and writes rebuilt decision evidence into a new `output` outside it.
    void diagnoseInstructionEvaluation(const Path& archive, const Path& output);
    /// Runs the visual-memory benchmark for one ready model into a new `output`.
    void runVisualMemory(const SpatialInstructionModel& model, const Path& output);
    /// Replays a visual-memory folder offline.
    void verifyVisualMemory(const Path& archive);
    /// The visual-memory sheet's opening status; nothing while busy.
    void openVisualMemory();

private:
    /// Stops the running tool; the launch frame's cancel.
    void cancelToolRun();
    void bumpSerial() { ++m_operationSerial; }
    void loadStartupTask(const Path& project);

    EditorScheduler& m_scheduler;
    EditorSettingsStore& m_settings;
    std::unique_ptr<EditorTaskRunner> m_runner;
    SpatialToolRoots m_roots;
    EditorDialogs* m_dialogs;
    std::vector<std::pair<int, uint64_t>> m_runnerObservers;
    mutable std::string m_parsedText;
    mutable nlohmann::json m_parsedSpec = nlohmann::json::object();
    std::optional<Path> m_project;
    std::optional<std::string> m_diskVersion;
    uint64_t m_operationSerial = 0;
    bool m_benchmarkInProgress = false;
    /// Expires with the model; blocks posted back from the background do nothing after it.
    std::shared_ptr<bool> m_alive;
    // Experiment runs and trajectory playback.
    void playbackTick();
    void completeRun(int32_t exitStatus, uint64_t serial, const Path& folder, bool playOnCompletion,
        const std::vector<SpatialController>& controllers);
    void completeVisionRun(int32_t exitStatus, uint64_t serial, const Path& folder);
    /// The scheduler timer of a running playback.
    std::optional<uint64_t> m_playbackTimer;
    /// The World reader of captures; made with the first capture from the editor's services.
    std::unique_ptr<InspectorReadback> m_worldReadback;
    /// Last, so it goes before the members it holds references to.
    std::unique_ptr<SpatialToolLaunch> m_launch;
};

} // namespace Solvarin
