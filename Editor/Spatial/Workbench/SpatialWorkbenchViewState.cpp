/*
 * Works out what the workbench window shows and which commands it enables, from the model and a
 * copied snapshot of the editor. The rules keep no state of their own, so a view has to ask again
 * after the model or the editor changes. canAuthorTask is the base condition that canRunVisionTask
 * and two of the menus build on, while workbenchShowsTask gates the items that need an editable
 * task. The menu builders return plain items carrying an Action, and performing it is left to the
 * receiver. Among the rules, run is the one that starts something.
 */
#include "Spatial/Workbench/SpatialWorkbenchViewState.h"

#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Build/EditorTaskRunner.h"

#include <unistd.h>

#include <fstream>

namespace Solvarin {

namespace fs = std::filesystem;
using Action = SpatialMenuItem::Action;

SpatialEditorFacts SpatialEditorFacts::of(const EditorState& editor)
{
    SpatialEditorFacts facts;
    facts.projectOpen = editor.projectRootURL().has_value();
    facts.isPlaying = editor.isPlaying();
    facts.operationActive = editor.activeOperation().has_value();
    facts.sceneURL = editor.sceneURL();
    facts.sceneDirty = editor.sceneDirty();
    facts.hasPrimarySelection = editor.primarySelectionUUID().has_value();
    return facts;
}

void SpatialWorkbenchViewState::noteExitStatus(const std::optional<int32_t>& status)
{
    // A zero or absent status leaves the drawer as it is, so a successful run does not close one
    // that is already open.
    if (status && *status != 0)
        showOutput = true;
}

namespace SpatialWorkbenchRules {

bool canAuthorTask(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor)
{
    return editor.projectOpen && !editor.isPlaying && !editor.operationActive && !model.isBusy();
}

bool canRunVisionTask(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor)
{
    if (!canAuthorTask(model, editor) || !editor.sceneURL || editor.sceneDirty)
        return false;
    const nlohmann::json& spec = model.spec();
    const auto cameras = spec.find("cameras");
    if (cameras == spec.end() || !cameras->is_array() || cameras->empty())
        return false;
    // One entry that is not an object disqualifies the whole list: two camera objects followed by
    // a null give false.
    for (const auto& camera : *cameras)
        if (!camera.is_object())
            return false;
    return true;
}

std::string title(const SpatialWorkbenchModel& model)
{
    if (model.showRuns())
        return "Runs";
    return model.inspectingRecording() ? "Replay" : "Experiment";
}

std::string subtitle(const SpatialWorkbenchModel& model)
{
    // The runs list takes precedence over a replay, so with both active the subtitle names the
    // task, not the recording.
    if (!model.showRuns() && model.inspectingRecording())
        return model.recordingTitle().value_or("Recorded trial");
    if (model.taskURL())
        return model.taskURL()->filename().string();
    // captureWorld and installWorldTask both lead here: they set the task text but clear taskURL,
    // so the task has content and no file name.
    return model.taskText().empty() ? "NO TASK SELECTED" : "UNSAVED WORLD TASK";
}

std::string modeButtonTitle(const SpatialWorkbenchModel& model)
{
    if (!model.showRuns())
        return "Runs";
    return model.inspectingRecording() ? "Back to Replay" : "Back to Experiment";
}

SpatialWorkbenchContent content(const SpatialWorkbenchModel& model)
{
    if (model.showRuns())
        return SpatialWorkbenchContent::Runs;
    // A recording counts as content even without task text, which keeps a replay from showing the
    // empty page.
    if (!model.taskText().empty() || model.inspectingRecording())
        return SpatialWorkbenchContent::Task;
    return SpatialWorkbenchContent::Empty;
}

bool hasProjectCustomTask(const SpatialWorkbenchModel& model)
{
    if (!model.project())
        return false;
    // With an error_code the file test reports a failed lookup as false instead of throwing.
    std::error_code ec;
    const fs::path task = *model.project() / "task.json";
    if (!fs::is_regular_file(task, ec))
        return false;
    // A regular file may still be unreadable, so it is opened once to find out. Its contents are
    // not parsed here, so a malformed task.json still gives true.
    std::ifstream in(task, std::ios::binary);
    return in.good();
}

bool pickerEnabled(const SpatialWorkbenchModel& model)
{
    return !model.isBusy();
}

bool showsCancel(const SpatialWorkbenchModel& model)
{
    return model.runner().isRunning();
}

bool runEnabled(const SpatialWorkbenchModel& model)
{
    return !model.isBusy() && !model.taskText().empty() && !model.inspectingRecording();
}

bool llamaReady(const SpatialWorkbenchModel& model)
{
    const SpatialToolLaunch& launch = model.toolLaunch();
    return launch.hasLlamaModel() && ::access(launch.llamaServer().c_str(), X_OK) == 0;
}

void run(SpatialWorkbenchModel& model, SpatialController controller, const std::function<void()>& openLocalLlamaSettings)
{
    // Returns without a run even when the callback is empty, so llama is not started from here
    // while a file is missing.
    if (controller == SpatialController::Llama && !llamaReady(model)) {
        if (openLocalLlamaSettings)
            openLocalLlamaSettings();
        return;
    }
    // The final true asks for playback, where the compare sheet's run passes false.
    model.run({controller}, 1, std::nullopt, true);
}

std::string toolOutputText(const std::string& output)
{
    return output.empty() ? "No output yet." : output;
}

bool menusEnabled(const SpatialWorkbenchModel& model)
{
    return !model.isBusy();
}

namespace {

SpatialMenuItem workbenchItem(const char* label, Action action, bool enabled, const char* help = "")
{
    return SpatialMenuItem {label, action, enabled, help};
}

SpatialMenuItem workbenchDivider()
{
    // A default item has the action None, which is what isDivider tests; an ordinary item must
    // therefore carry some other action.
    return SpatialMenuItem {};
}

// Task text can be present during a replay, so text alone does not mean that an editable task is
// showing.
bool workbenchShowsTask(const SpatialWorkbenchModel& model)
{
    return !model.taskText().empty() && !model.inspectingRecording();
}

} // namespace

std::vector<SpatialMenuItem> compareMenu(const SpatialWorkbenchModel& model)
{
    return {
        workbenchItem("Compare Controllers…", Action::CompareControllers, workbenchShowsTask(model)),
        workbenchItem("Compare Vision Runs…", Action::CompareVisionRuns, true),
        workbenchDivider(),
        workbenchItem("Compare Engine Builds…", Action::CompareEngineBuilds, true,
            "Replay one recorded run in two builds to find the first physics or camera change"),
    };
}

std::vector<SpatialMenuItem> benchmarkMenu(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor)
{
    // Asks less than canAuthorTask, as neither an open project nor an idle model is required. With
    // a saved, clean scene but no project, the export item is enabled while Create Custom Task is
    // not.
    const bool savedWorld = editor.sceneURL && !editor.sceneDirty && !editor.isPlaying && !editor.operationActive;
    std::vector<SpatialMenuItem> items {
        workbenchItem("Open Benchmark Workspace…", Action::OpenBenchmarkWorkspace, true),
        workbenchItem("Instruction Evaluation…", Action::InstructionEvaluation, true),
        workbenchItem("Visual Memory…", Action::VisualMemory, true),
        workbenchItem("Custom Tasks…", Action::CustomTasks, true),
        workbenchItem("Create Custom Task…", Action::CreateCustomTask,
            canAuthorTask(model, editor) && editor.sceneURL && !editor.sceneDirty),
        workbenchDivider(),
        workbenchItem("Export Matched Benchmark…", Action::ExportMatchedBenchmark, savedWorld),
    };
    // Appended rather than disabled, so without an exported suite the menu ends at the export
    // item.
    if (model.benchmarkSuite())
        items.push_back(workbenchItem("Reveal Exported Suite", Action::RevealExportedSuite, true));
    return items;
}

std::vector<SpatialMenuItem> taskMenu(const SpatialWorkbenchModel& model, const SpatialEditorFacts& editor)
{
    // Saving follows the task shown, while authoring follows the editor's state. The vision item
    // needs its own recording test below because canRunVisionTask does not look at replays.
    const bool task = workbenchShowsTask(model);
    const bool author = canAuthorTask(model, editor);
    return {
        workbenchItem("Open Task…", Action::OpenTask, true),
        workbenchItem("Create Task from World…", Action::CreateTaskFromWorld, author),
        workbenchItem("Capture Selected Agent Physics", Action::CaptureSelectedAgent, author && editor.hasPrimarySelection),
        workbenchItem("Run Vision Model…", Action::RunVisionModel,
            canRunVisionTask(model, editor) && !model.inspectingRecording()),
        workbenchItem("Local Llama Settings…", Action::LocalLlamaSettings, true),
        workbenchDivider(),
        workbenchItem("Save Task", Action::SaveTask, task),
        workbenchItem("Save Task As…", Action::SaveTaskAs, task),
        workbenchDivider(),
        workbenchItem("Verify Recorded Episode…", Action::VerifyRecordedEpisode, true),
    };
}

} // namespace SpatialWorkbenchRules

} // namespace Solvarin
