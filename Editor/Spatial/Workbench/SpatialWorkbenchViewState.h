#pragma once

#include "Spatial/Runs/SpatialRunArchive.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Solvarin {

class EditorState;
class SpatialWorkbenchModel;

/// What the workbench's rules read of the editor, copied so the rules run without an `EditorState`.
struct SpatialEditorFacts {
    bool projectOpen = false;
    bool isPlaying = false;
    bool operationActive = false;
    /// The World scene's file; none until it has been saved.
    std::optional<std::filesystem::path> sceneURL;
    bool sceneDirty = false;
    bool hasPrimarySelection = false;

    static SpatialEditorFacts of(const EditorState& editor);
};

/// The three things the content area can show.
enum class SpatialWorkbenchContent { Runs, Task, Empty };

/// A request for the engine-build comparison; every request is new, so the same run can be asked twice.
struct SpatialBuildComparisonSelection {
    std::optional<std::filesystem::path> runID;
    uint64_t id = 0;
};

/// One item of a header menu: a divider, or a labelled action with its enabling and help text.
struct SpatialMenuItem {
    enum class Action {
        None, CompareControllers, CompareVisionRuns, CompareEngineBuilds, OpenBenchmarkWorkspace,
        InstructionEvaluation, VisualMemory, CustomTasks, CreateCustomTask, ExportMatchedBenchmark, RevealExportedSuite,
        OpenTask, CreateTaskFromWorld, CaptureSelectedAgent, RunVisionModel, LocalLlamaSettings, SaveTask, SaveTaskAs,
        VerifyRecordedEpisode
    };
    std::string label;
    Action action = Action::None;
    bool enabled = false;
    std::string help;
    bool isDivider() const { return action == Action::None; }
};

/// The workbench window's own state: which sheet or drawer shows and the chosen controller. Lives as long
/// as one workbench view; plain data, main thread.
struct SpatialWorkbenchViewState {
    SpatialController controller = SpatialController::Reference;
    bool showComparison = false;
    bool showVisionComparison = false;
    std::optional<SpatialBuildComparisonSelection> buildComparison;
    bool showJSON = false;
    bool showOutput = false;
    bool showBenchmarkExport = false;
    bool showBenchmarkRun = false;
    bool showInstructionEvaluation = false;
    bool showVisualMemory = false;
    bool showCustomTask = false;
    bool showTaskAuthoring = false;
    bool showCustomTaskAuthoring = false;
    bool openCreatedCustomTask = false;
    bool showVisionTask = false;
    bool showLocalLlamaSettings = false;

    /// The runner's exit status changed: a set, non-zero status opens the output drawer.
    void noteExitStatus(const std::optional<int32_t>& status);
};

/// The enabling rules and texts of the workbench window, its run controls and its menus, read from the
/// model on every call. Main thread.
namespace SpatialWorkbenchRules {

/// A project is open, the World is not playing, no editor operation runs and the model is idle.
bool canAuthorTask(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor);
/// `canAuthorTask`, a saved and clean World scene, and a task "cameras" array with at least one object.
bool canRunVisionTask(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor);

/// "Runs", "Replay" or "Experiment".
std::string title(const SpatialWorkbenchModel& model);
/// The task file's name, "UNSAVED WORLD TASK", "NO TASK SELECTED", or while a recording shows its title.
std::string subtitle(const SpatialWorkbenchModel& model);
/// "Runs", "Back to Replay" or "Back to Experiment".
std::string modeButtonTitle(const SpatialWorkbenchModel& model);
SpatialWorkbenchContent content(const SpatialWorkbenchModel& model);
/// The project folder holds a readable "task.json" ("Run Agents…" is shown).
bool hasProjectCustomTask(const SpatialWorkbenchModel& model);

// Run controls.
bool pickerEnabled(const SpatialWorkbenchModel& model);
/// The runner runs a process: a progress indicator and "Cancel" instead of "Run".
bool showsCancel(const SpatialWorkbenchModel& model);
bool runEnabled(const SpatialWorkbenchModel& model);
/// Local llama's weights are a file and its server is executable.
bool llamaReady(const SpatialWorkbenchModel& model);
/// The Run button: for Local Llama without its files `openLocalLlamaSettings`, else one recorded trial that
/// plays when ready.
void run(SpatialWorkbenchModel& model, SpatialController controller, const std::function<void()>& openLocalLlamaSettings);
/// The output drawer's text: the runner's output, or "No output yet.".
std::string toolOutputText(const std::string& output);

// Header menus; disabled as a whole while busy. Items of tools this editor does not have yet stay disabled.
bool menusEnabled(const SpatialWorkbenchModel& model);
std::vector<SpatialMenuItem> compareMenu(const SpatialWorkbenchModel& model);
std::vector<SpatialMenuItem> benchmarkMenu(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor);
std::vector<SpatialMenuItem> taskMenu(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor);

} // namespace SpatialWorkbenchRules

} // namespace Solvarin
