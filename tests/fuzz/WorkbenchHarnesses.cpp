// The spatial workbench's files: the task document (a `.spatial.json` task opened, saved in place, edited
// and opened again) and the run report ("run.json") of an archived run.
#include "FuzzTargets.h"

#include "Spatial/Runs/SpatialRunArchive.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorServices.h"
#include "UI/Build/EditorTaskRunner.h"

#include <algorithm>
#include <deque>
#include <map>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace Solvarin::Fuzz {
namespace {

// Main and background blocks run in order when drained, on the calling thread; timers never fire.
class DrainedScheduler final : public EditorScheduler {
public:
    void postMain(std::function<void()> block) override { m_blocks.push_back(std::move(block)); }
    void postMainAfter(double, std::function<void()> block) override { m_blocks.push_back(std::move(block)); }
    void postBackground(QueuePriority, std::function<void()> block) override { m_blocks.push_back(std::move(block)); }
    TimerId startTimer(double, std::function<void()>) override { return ++m_timers; }
    void stopTimer(TimerId) override {}
    void drain()
    {
        // Bounded: a block that posts itself again would otherwise never end the drain.
        for (size_t step = 0; step < 1000 && !m_blocks.empty(); ++step) {
            auto block = std::move(m_blocks.front());
            m_blocks.pop_front();
            block();
        }
        require(m_blocks.empty(), "spatial_task", "the workbench keeps posting blocks");
    }

private:
    std::deque<std::function<void()>> m_blocks;
    TimerId m_timers = 0;
};

class PlainSettings final : public EditorSettingsStore {
public:
    std::optional<bool> boolValue(const std::string&) const override { return std::nullopt; }
    std::optional<std::string> stringValue(const std::string& key) const override { return find(key); }
    std::optional<std::string> bytesValue(const std::string& key) const override { return find(key); }
    void setBool(const std::string& key, bool value) override { m_values[key] = value ? "1" : "0"; }
    void setString(const std::string& key, const std::string& value) override { m_values[key] = value; }
    void setBytes(const std::string& key, const std::string& value) override { m_values[key] = value; }

private:
    std::optional<std::string> find(const std::string& key) const
    {
        const auto it = m_values.find(key);
        return it == m_values.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    std::map<std::string, std::string> m_values;
};

const char* const kLoadedStatus = "Task loaded. Run Reference to validate and inspect its trajectory.";

// Opens the task at `file`; true when the workbench took it.
bool openTask(SpatialWorkbenchModel& model, DrainedScheduler& scheduler, const fs::path& file)
{
    model.load(file);
    scheduler.drain();
    return model.taskURL() == file && model.status() == kLoadedStatus;
}

int spatialTask(const uint8_t* data, size_t size)
{
    const fs::path root = freshFolder("spatial_task");
    std::error_code ec;
    fs::create_directories(root / "Project" / "Tasks", ec);
    fs::create_directories(root / "ToolState", ec);
    const fs::path file = root / "Project" / "Tasks" / "fuzz.spatial.json";
    if (!writeBytes(file, data, size))
        return 0;
    DrainedScheduler scheduler;
    PlainSettings settings;
    SpatialWorkbenchModel model(scheduler, settings, std::make_unique<EditorTaskRunner>(scheduler, root / "no_host.py"),
        SpatialToolRoots {root / "ToolState", root, std::nullopt});
    model.useProject(root / "Project");
    scheduler.drain();
    if (!openTask(model, scheduler, file)) {
        require(!model.taskURL() && model.taskText().empty() && !model.status().empty(), "spatial_task",
            "a refused task is half open or gives no reason");
        return 0;
    }

    // What opens is the normalised text of a task: version 1 to 3, bodies of objects, a goal object.
    const std::string opened = model.taskText();
    const nlohmann::json& spec = model.spec();
    require(SpatialWorkbenchModel::normalisedText(spec) == opened, "spatial_task", "the opened text is not normalised");
    require(spec.at("version").is_number_integer() && spec.at("version").get<int64_t>() >= 1
            && spec.at("version").get<int64_t>() <= 3 && spec.at("goal").is_object()
            && model.bodies().size() == spec.at("bodies").size(),
        "spatial_task", "an opened task does not have a task's shape");
    for (const auto& body : model.bodies())
        if (const auto id = body.find("id"); id != body.end() && id->is_number_integer() && !id->is_number_unsigned())
            model.bodyName(id->get<int64_t>());
    model.forbiddenContacts();

    // Saved in place and opened again, it is the same task.
    model.save(false);
    require(!model.dirty() && model.diskVersion() == opened, "spatial_task", "an opened task does not save in place: "
        + model.status());
    require(openTask(model, scheduler, file) && model.taskText() == opened, "spatial_task",
        "a saved task opens differently");

    // An edit keeps it a task: a forbidden contact added (the task becomes version 3), saved and opened again.
    model.setForbiddenContact(1, true);
    model.save(false);
    require(!model.dirty(), "spatial_task", "an edited task does not save: " + model.status());
    const std::string edited = model.taskText();
    require(openTask(model, scheduler, file) && model.taskText() == edited, "spatial_task",
        "an edited task does not open again: " + model.status());
    return 0;
}

// A run folder named as the tools name them, holding the report; read alone and as part of the archive.
int spatialRunReport(const uint8_t* data, size_t size)
{
    const fs::path archive = freshFolder("spatial_runs");
    const fs::path folder = archive / "0F8A5D6E-3B1C-4E2A-9D7F-1A2B3C4D5E6F";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!writeBytes(folder / "run.json", data, size))
        return 0;
    const SpatialFileResult<SpatialArchivedRun> read = SpatialRunArchive::read(folder);
    const std::vector<SpatialArchivedRun> recent = SpatialRunArchive::recent(archive);
    if (!read) {
        require(!read.error().description().empty(), "spatial_run_report", "a refused report gives no reason");
        require(recent.empty(), "spatial_run_report", "the archive lists a report its folder's read refuses");
        return 0;
    }
    require(recent.size() == 1 && recent[0] == read.value(), "spatial_run_report",
        "the archive lists the run differently from its folder's read");
    const SpatialRunReport& report = read->report;
    require(read->directory == folder && report.version == 1 && !report.cases.empty()
            && report.cases.size() <= SpatialRunArchive::kMaximumTrials,
        "spatial_run_report", "a read report breaks the report's bounds");
    // A trial's artifacts resolve only to files directly inside its run folder.
    for (const auto& trial : report.cases) {
        for (const auto& [name, prefix] : {std::pair {trial.trajectory, "trajectory"}, {trial.episode, "episode"}}) {
            if (const auto path = read->artifact(name, prefix))
                require(path->parent_path() == folder && path->filename() == *name, "spatial_run_report",
                    "artifact " + *name + " resolves outside its run folder");
        }
        spatialControllerTitle(trial.controller);
        if (trial.termination)
            trial.termination->label();
    }
    const auto controllers = report.controllerIDs();
    for (const auto& trial : report.cases)
        require(std::count(controllers.begin(), controllers.end(), trial.controller) == 1, "spatial_run_report",
            "a trial's controller is not listed once");
    return 0;
}

SOLVARIN_FUZZ_TARGET("spatial_task", spatialTask);
SOLVARIN_FUZZ_TARGET("spatial_run_report", spatialRunReport);

} // namespace
} // namespace Solvarin::Fuzz
