/*
 * Turns the workbench's custom task requests into launches of the Python tools: running the
 * bundled example, validating a task, checking models, running, verifying, authoring from a saved
 * scene and retrying a failed decision. A request that calls models needs an environment, and one
 * that writes a new run needs a destination; without either it ends before anything is launched.
 * Launches with a typed result pass a reader for the files left on disk and a callback that
 * receives the value, while task runs pass a run folder and a suite flag.
 */
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Core/ShortestDecimal.h"

#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "UI/State/EditorState.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace Solvarin {

namespace fs = std::filesystem;
using Path = SpatialWorkbenchModel::Path;

namespace {

const char* customTaskPartitionName(SpatialCustomTaskPartition partition)
{
    return partition == SpatialCustomTaskPartition::development ? "development" : "evaluation";
}

/// A fresh folder of the system's temporary directory, removed with its contents when the last holder goes.
std::shared_ptr<const Path> customTaskScratchFolder()
{
    std::error_code ec;
    // mkdtemp writes the generated name over the six X characters in place, so the pattern has to
    // be a writable string and afterwards holds the folder's real path.
    std::string pattern = (fs::temp_directory_path(ec) / "solvarin-model-check-XXXXXX").string();
    if (ec || !::mkdtemp(pattern.data()))
        return nullptr;
    // The cleanup is tied to the shared pointer and not to a scope, so a lambda that copies the
    // pointer keeps the folder on disk. Removal errors are dropped, as a deleter has no caller to
    // report them to.
    return std::shared_ptr<const Path>(new Path(pattern), [](const Path* folder) {
        std::error_code ignored;
        fs::remove_all(*folder, ignored);
        delete folder;
    });
}

// Resolves links and dot segments so that two spellings of one location compare equal as text.
// weakly_canonical accepts a path whose tail does not exist; on an error the path is only
// normalised lexically.
Path customTaskStandardised(const Path& path)
{
    std::error_code ec;
    const Path resolved = fs::weakly_canonical(path, ec);
    return (ec ? path : resolved).lexically_normal();
}

} // namespace

std::optional<Path> SpatialWorkbenchModel::projectCustomTask() const
{
    if (m_project && isReadableSpatialFile(*m_project / "task.json"))
        return m_project;
    return std::nullopt;
}

std::optional<Path> SpatialWorkbenchModel::customTaskExample() const
{
    const Path folder = m_roots.repository / SpatialToolLaunch::kToolFolder / "examples" / "dispatch";
    return isReadableSpatialFile(folder / "task.json") ? std::optional<Path>(folder) : std::nullopt;
}

std::optional<Path> SpatialWorkbenchModel::deliverySuiteExample() const
{
    const Path folder = m_roots.repository / SpatialToolLaunch::kToolFolder / "examples" / "delivery";
    return isReadableSpatialFile(folder / "suite.json") ? std::optional<Path>(folder) : std::nullopt;
}

void SpatialWorkbenchModel::runCustomTaskExample(
    const std::optional<SpatialCustomTaskPartition>& partition, const Path& output)
{
    const std::optional<Path> example = customTaskExample();
    if (!example)
        return;
    // The parent of the dispatch folder serves as the suite bundle and also holds the two policy
    // scripts. With a partition the whole folder is run, without one just the dispatch task.
    const Path examples = example->parent_path();
    const std::optional<Path> destination = m_launch->benchmarkDestination(output, {examples});
    if (!destination)
        return;
    std::vector<std::string> arguments
        = SpatialToolLaunch::customTaskArguments(partition ? examples : *example, partition, *destination);
    // Each --policy takes a name=path pair, here naming the two scripts reference and shortcut. No
    // model is called, so the launch below gets an empty environment.
    for (const std::string& argument : {std::string("--output"), destination->string(), std::string("--policy"),
             "reference=" + (examples / "reference_policy.py").string(), std::string("--policy"),
             "shortcut=" + (examples / "shortcut_policy.py").string()})
        arguments.push_back(argument);
    m_launch->launchCustomTask(*destination, {output}, partition.has_value(), arguments, {}, "Running the Dispatch example…");
}

void SpatialWorkbenchModel::validateCustomTask(const Path& task)
{
    if (isBusy())
        return;
    m_launch->launchBenchmark<bool>("spatial_custom_task.py", {task}, {"--validate", task.string()}, {}, false,
        "Checking reset, observations and the first action…", "Reset and first action matched offline replay.",
        std::nullopt, [] { return std::optional<bool>(true); }, [](bool) {});
}

// Asks each model for an action on the first observation and puts the result in customModelProbe.
// A suite needs both partition and caseID; if either is absent the folder is treated as a single
// task, and seed counts only then.
void SpatialWorkbenchModel::checkCustomTaskModels(const Path& task,
    const std::optional<SpatialCustomTaskPartition>& partition, const std::optional<std::string>& caseID,
    const std::vector<SpatialInstructionModel>& models, const std::optional<uint64_t>& seed)
{
    if (isBusy())
        return;
    const std::optional<SpatialToolLaunch::Environment> environment = m_launch->customModelEnvironment(models, 0);
    if (!environment)
        return;
    // The earlier answer is dropped before the new check starts, so a failure further down cannot
    // leave it standing as the result for these models.
    customModelProbe.set(std::nullopt);
    const std::shared_ptr<const Path> scratch = customTaskScratchFolder();
    if (!scratch) {
        benchmarkStatus.set("The model check could not create a temporary report folder.");
        return;
    }
    const Path report = *scratch / "model-check.json";
    std::vector<std::string> arguments {"--models-env", SpatialToolLaunch::kModelsVariable, "--report", report.string()};
    if (partition && caseID) {
        for (const std::string& argument : {std::string("--suite"), (task / "suite.json").string(),
                 std::string("--partition"), std::string(customTaskPartitionName(*partition)), std::string("--case"), *caseID})
            arguments.push_back(argument);
    } else {
        arguments.push_back("--task");
        arguments.push_back(task.string());
        if (seed) {
            arguments.push_back("--seed");
            arguments.push_back(std::to_string(*seed));
        }
    }
    Published<std::optional<SpatialCustomModelProbe>>* target = &customModelProbe;
    // The reader holds the folder, so it goes once the report has been read or the run dropped.
    m_launch->launchBenchmark<SpatialCustomModelProbe>("spatial_probe_custom_model.py", {task}, arguments, *environment,
        false, "Checking each model on the first observation…", "All models returned a valid action.",
        std::string("Some models did not return a valid action."),
        [scratch, report]() -> std::optional<SpatialCustomModelProbe> {
            auto read = SpatialCustomModelProbe::read(report);
            if (!read)
                return std::nullopt;
            return std::move(read).value();
        },
        [target](SpatialCustomModelProbe probe) { target->set(std::move(probe)); });
}

// A readable suite.json in the archive decides whether the launch is treated as a suite. The
// environment is empty because the replay works from archived trials.
void SpatialWorkbenchModel::verifyCustomTask(const Path& run, int jobs)
{
    m_launch->launchCustomTask(run, {run}, isReadableSpatialFile(run / "suite.json"),
        {"--verify", run.string(), "--jobs", std::to_string(jobs)}, {}, "Replaying the archived trials offline…");
}

void SpatialWorkbenchModel::runCustomTask(const Path& bundle, const std::optional<SpatialCustomTaskPartition>& partition,
    const std::vector<SpatialInstructionModel>& models, const std::optional<uint64_t>& seed, int jobs, const Path& output)
{
    if (isBusy())
        return;
    const std::optional<SpatialToolLaunch::Environment> environment = m_launch->customModelEnvironment(models, 0);
    if (!environment)
        return;
    const std::optional<Path> destination = m_launch->benchmarkDestination(output, {bundle});
    if (!destination)
        return;
    std::vector<std::string> arguments = SpatialToolLaunch::customTaskArguments(bundle, partition, *destination);
    // A seed applies to a single task alone. With a partition it is left out here and in the
    // progress text, so a suite given seed 7 still reads as an evaluation on matched seeds.
    if (!partition && seed) {
        arguments.push_back("--seed");
        arguments.push_back(std::to_string(*seed));
    }
    for (const std::string& argument : {std::string("--output"), destination->string(), std::string("--jobs"),
             std::to_string(jobs), std::string("--models-env"), std::string(SpatialToolLaunch::kModelsVariable)})
        arguments.push_back(argument);
    const std::string running = !partition && seed ? "Running the pilot on seed " + std::to_string(*seed) + "…"
                                                   : std::string("Evaluating controllers on matched seeds…");
    m_launch->launchCustomTask(*destination, {bundle, output}, partition.has_value(), arguments, *environment, running);
}

void SpatialWorkbenchModel::createCustomWorldTask(EditorState& editor, const std::string& id,
    const std::string& instruction, const std::string& agent, const std::string& marker, const std::string& camera,
    const std::vector<std::string>& avoid, double radius, int64_t steps, const Path& output)
{
    // The tool is given the project and scene as paths on disk, so unsaved edits, play mode or a
    // running operation could make its copy differ from what the editor shows. The open project
    // must also be the one this model works on.
    if (isBusy() || editor.isPlaying() || editor.sceneDirty() || editor.activeOperation() || !m_project
        || editor.projectRootURL() != m_project || !editor.sceneURL()) {
        benchmarkStatus.set(kCreateNeedsSavedWorld);
        return;
    }
    const Path project = customTaskStandardised(*m_project);
    const Path scene = customTaskStandardised(*editor.sceneURL());
    // A sibling folder whose name merely begins with the project's name is not inside it.
    const std::string prefix = project.string() + "/";
    // rfind with position 0 matches only at the start. With the project /w/Town,
    // /w/Town/maps/a.sscene passes and is sent as maps/a.sscene, whereas /w/Town2/a.sscene is
    // refused.
    if (scene.string().rfind(prefix, 0) != 0 || scene.extension() != ".sscene") {
        benchmarkStatus.set(kCreateNeedsProjectScene);
        return;
    }
    const std::optional<Path> destination = m_launch->benchmarkDestination(output, {project});
    if (!destination)
        return;
    createdCustomTask.set(std::nullopt);
    // id and instruction are joined to their option with an equals sign, so text that begins with
    // a dash stays a value instead of being taken for another option.
    std::vector<std::string> arguments {"--id=" + id, "--instruction=" + instruction, "--agent", agent, "--marker",
        marker, "--camera", camera, "--radius", shortestDecimalWithPoint(radius), "--steps", std::to_string(steps),
        "--project", (project / "Project.sproj").string(), "--scene", scene.string().substr(prefix.size()), "--output",
        destination->string()};
    for (const std::string& entity : avoid) {
        arguments.push_back("--avoid");
        arguments.push_back(entity);
    }
    // A plain pointer to the field goes into the callback, so the model has to outlive the launch.
    Published<std::optional<Path>>* target = &createdCustomTask;
    const Path bundle = *destination;
    m_launch->launchBenchmark<Path>("spatial_author_custom_task.py", {project, scene, output}, arguments, {}, false,
        "Copying World and checking the first action…", "Task created. Reset and first action matched offline replay.",
        std::nullopt,
        [bundle]() -> std::optional<Path> {
            return isReadableSpatialFile(bundle / "task.json") ? std::optional<Path>(bundle) : std::nullopt;
        },
        [target](Path created) { target->set(std::move(created)); });
}

// Resumes an archived trial at the decision where its controller failed and writes to a new
// destination. model is the single entry to use, while index is its place in the sheet's list,
// where retryEntry() matched it to the controller name.
void SpatialWorkbenchModel::retryCustomTask(const SpatialDecisionArchive::ControllerError& error,
    const SpatialInstructionModel& model, size_t index, const Path& output)
{
    if (isBusy())
        return;
    const std::optional<SpatialToolLaunch::Environment> environment = m_launch->customModelEnvironment({model}, index);
    if (!environment)
        return;
    const std::optional<Path> destination = m_launch->benchmarkDestination(output, {error.archive});
    if (!destination)
        return;
    m_launch->launchCustomTask(*destination, {error.archive, output}, false,
        {"--resume", error.archive.string(), "--controller", error.trial.controller, "--seed", error.trial.seed,
            "--models-env", SpatialToolLaunch::kModelsVariable, "--output", destination->string()},
        *environment,
        "Verifying the recorded steps before retrying decision " + std::to_string(error.failure.step) + "…");
}

} // namespace Solvarin
