// The workbench operations that need the World scene open: the catalogue, the capture around an agent
// and the authoring sheet's request, run headless over the shared bridge.
#include "App/SpatialOperationCLI.h"

#include "Bridge/SolvarinEngineBridge.h"
#include "Core/EnvironmentSwitches.h"
#include "Core/Log.h"
#include "Spatial/Tasks/SpatialTaskAuthoringModel.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/State/EditorState.h"
#include "UI/Inspector/InspectorReadback.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

/// The engine's own lines go to standard error during a World operation, so standard output holds only
/// the operation's lines.
class WorldOpLogSink final : public LogSink {
public:
    void write(LogLevel, std::string_view line) override
    {
        // A string_view has no terminating zero, so the length is passed explicitly and the line
        // feed is written on its own.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
};

/// A task path below the project: relative, without "..", ending in ".json", through no linked folder.
std::optional<fs::path> worldOpTaskPath(const fs::path& project, const std::string& given, std::string& why)
{
    const fs::path relative(given);
    // The extension is compared with its dot and in exact case: "tasks/a.json" passes, while
    // "tasks/a.JSON" and "tasks/a" are refused.
    if (given.empty() || relative.is_absolute() || relative.extension() != ".json") {
        why = "the task path must be a relative .json path inside the project";
        return std::nullopt;
    }
    fs::path walked = project;
    for (const auto& part : relative) {
        // The parts are judged as written, before anything is resolved: "a/../b.json" is refused
        // although it would end inside the project, and so is "./b.json".
        if (part == ".." || part == "." || part.empty()) {
            why = "the task path must stay inside the project";
            return std::nullopt;
        }
        walked /= part;
        std::error_code ec;
        // symlink_status looks at the link itself instead of its target, and each prefix of the
        // path is tested in turn. A folder that does not exist yet is no link, so it passes here
        // and worldOpSave creates it later.
        if (fs::is_symlink(fs::symlink_status(walked, ec))) {
            why = "the task path must not pass through a link";
            return std::nullopt;
        }
    }
    return walked;
}

// Gives each line of a text its own "status " prefix, so a message of two lines cannot be mistaken
// for other output. An empty text prints nothing.
void worldOpPrintStatus(std::ostream& out, const std::string& status)
{
    std::istringstream lines(status);
    std::string line;
    while (std::getline(lines, line))
        out << "status " << line << "\n";
}

/// The task line of `task`, then `bound <digest>` for a task bound to the saved World.
void worldOpPrintTask(SpatialWorkbenchModel& model, std::ostream& out)
{
    const Json& spec = model.spec();
    const std::string name = model.taskURL() ? model.taskURL()->filename().string() : std::string("(unsaved)");
    out << "task '" << name << "' version " << spec.value("version", 0) << " bodies " << model.bodies().size()
        << " dirty " << (model.dirty() ? "yes" : "no") << "\n";
    // A task whose source is absent, or has no digest string, ends with the task line alone.
    const auto source = spec.find("source");
    if (source != spec.end() && source->is_object())
        if (const auto digest = source->find("scene_sha256"); digest != source->end() && digest->is_string())
            out << "bound " << digest->get<std::string>() << "\n";
}

/// Saves through the model's save panel (answered with `target`) when asked; false with a status line when
/// the save did not happen.
bool worldOpSave(SpatialWorkbenchModel& model, HeadlessDialogs& dialogs, const std::optional<fs::path>& target, std::ostream& out)
{
    // Without a target there is nothing to save and that counts as success; the task line then
    // shows the task as it stands in memory.
    if (!target)
        return true;
    std::error_code ec;
    fs::create_directories(target->parent_path(), ec);
    // The answer must be in place before save(true) asks for it, and it is taken back afterwards
    // so that a later panel does not receive this path.
    dialogs.saveTarget = target->string();
    model.save(true);
    dialogs.saveTarget.reset();
    // The outcome is read from the model's state: a saved task is no longer dirty and has a file
    // path.
    if (model.dirty() || !model.taskURL()) {
        worldOpPrintStatus(out, model.status());
        return false;
    }
    return true;
}

/// The uuid of the entry named `name`.
std::optional<std::string> worldOpNamed(const std::vector<SpatialTaskCatalog::Entity>& list, const std::string& name)
{
    // When several entities share the name, the first one in list order is taken.
    for (const auto& entity : list)
        if (entity.name == name)
            return entity.uuid;
    return std::nullopt;
}

// The state of one operation. The callbacks hold it through a shared pointer, because they may run
// after startWorld has returned. The model, editor, dialogs and stream are references, so their
// owner must keep them alive until `finish` has been called.
struct WorldRun {
    Request request;
    SpatialWorkbenchModel& model;
    EditorState& editor;
    HeadlessDialogs& dialogs;
    std::ostream& out;
    std::function<void(int)> finish;
    // Empty when the command line has no --save.
    std::optional<fs::path> saveTarget;
    // The arguments before --save. The scene comes first; capture then reads the agent's name at
    // 1, and authoring reads agent, marker, radius and steps at 1 to 4 and forbidden bodies from 5
    // on.
    std::vector<std::string> plain;
    // Held here so that the reader outlives the function that starts the read and is still there
    // when the answer comes.
    std::unique_ptr<InspectorReadback> reader;
    std::unique_ptr<SpatialTaskAuthoringModel> sheet;
    // Set by the sheet's dismiss callback; worldOpAuthor takes it as the sign that the task was
    // created.
    bool installed = false;
};

void worldOpCatalog(const std::shared_ptr<WorldRun>& run)
{
    run->reader = std::make_unique<InspectorReadback>(run->editor.bridge(), run->editor.scheduler());
    run->reader->read("", "spatialTaskCatalog", [run](const Json& answer) {
        // A missing or malformed "info" becomes an empty object, so the lookup of "ok" below gives
        // false and the error branch reports it.
        const Json info = answer.contains("info") && answer["info"].is_object() ? answer["info"] : Json::object();
        const auto catalog = info.value("ok", false) ? SpatialTaskCatalog::decode(info) : std::nullopt;
        if (!catalog) {
            worldOpPrintStatus(run->out, SpatialTaskAuthoringModel::errors(info, "World entities could not be read."));
            run->finish(1);
            return;
        }
        run->out << "scene " << catalog->scene_uuid << " '" << catalog->scene_name << "' revision " << catalog->revision
                 << "\n";
        // Rows come from the markers list, so each has at least the role "marker". The other lists
        // are matched by UUID and add theirs in a fixed order: an entity in both agents and
        // markers prints "agent marker".
        for (const auto& entity : catalog->markers) {
            std::string roles;
            const auto add = [&](const std::vector<SpatialTaskCatalog::Entity>& list, const char* role) {
                if (std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.uuid == entity.uuid; }))
                    roles += (roles.empty() ? "" : " ") + std::string(role);
            };
            add(catalog->agents, "agent");
            add(catalog->obstacles, "body");
            add(catalog->markers, "marker");
            add(catalog->cameras, "camera");
            run->out << "entity " << entity.uuid << " '" << entity.name << "' " << roles << "\n";
        }
        run->finish(0);
    });
}

// Works in two waits: first for the sheet to finish reading the catalogue, then for the model to
// report on the capture. Each failing path prints its status and finishes with 1.
void worldOpCapture(const std::shared_ptr<WorldRun>& run)
{
    // The agent is named; the catalogue gives its UUID, as the selection would in the window.
    run->sheet = std::make_unique<SpatialTaskAuthoringModel>(run->editor, run->model);
    run->sheet->refresh();
    pollOnMain(run->editor.scheduler(), [run] { return !run->sheet->reading; }, [run](bool) {
        const auto& catalog = run->sheet->catalog;
        const std::string& name = run->plain[1];
        // The name is looked up among the markers, not the agents, so whether the entity can be
        // captured is left to captureWorld.
        std::optional<std::string> agent = catalog ? worldOpNamed(catalog->markers, name) : std::nullopt;
        if (!catalog || !agent) {
            worldOpPrintStatus(run->out, catalog ? "No entity named " + name : run->sheet->status);
            run->finish(1);
            return;
        }
        // The wait below ends as soon as the status is not empty. A text left over from earlier
        // would end it at once, so it is emptied before the capture starts.
        run->model.status.set("");
        run->model.captureWorld(run->editor, agent);
        pollOnMain(run->editor.scheduler(), [run] { return !run->model.status().empty(); }, [run](bool) {
            const std::string status = run->model.status();
            worldOpPrintStatus(run->out, status);
            // Success is recognised by the beginning of the model's message (rfind from position 0
            // is a prefix test), so that wording and this line must change together.
            if (status.rfind("Captured World physics", 0) != 0) {
                run->finish(1);
                return;
            }
            if (!worldOpSave(run->model, run->dialogs, run->saveTarget, run->out)) {
                run->finish(1);
                return;
            }
            // Printed after the save, so that the name and the dirty flag describe the saved file.
            worldOpPrintTask(run->model, run->out);
            run->finish(0);
        });
    });
}

std::optional<double> worldOpNumber(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "2.5" gives 2.5 and "2.5m" gives nothing. An empty text
    // needs its own test, since strtod then stops at the terminating zero as it does after a full
    // match. Infinity and NaN are refused.
    if (text.empty() || *end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Fills in the authoring sheet from the arguments, as a user would: read the catalogue, choose
// agent, marker and forbidden bodies, set the numbers, create, then save the task the model
// received.
void worldOpAuthor(const std::shared_ptr<WorldRun>& run)
{
    run->sheet = std::make_unique<SpatialTaskAuthoringModel>(run->editor, run->model);
    run->sheet->refresh();
    pollOnMain(run->editor.scheduler(), [run] { return !run->sheet->reading; }, [run](bool) {
        SpatialTaskAuthoringModel& sheet = *run->sheet;
        if (!sheet.catalog) {
            worldOpPrintStatus(run->out, sheet.status);
            run->finish(1);
            return;
        }
        const auto& plain = run->plain;
        const auto agent = worldOpNamed(sheet.catalog->agents, plain[1]);
        const auto marker = worldOpNamed(sheet.catalog->markers, plain[2]);
        // The agent is tested before the marker, so with both missing the message names the agent.
        for (const auto& [found, name] : {std::pair {agent, plain[1]}, std::pair {marker, plain[2]}})
            if (!found) {
                run->out << "status No entity named " << name << "\n";
                run->finish(1);
                return;
            }
        sheet.setAgent(*agent);
        sheet.setMarker(*marker);
        for (size_t i = 5; i < plain.size(); ++i) {
            const auto body = worldOpNamed(sheet.catalog->obstacles, plain[i]);
            if (!body) {
                run->out << "status No entity named " << plain[i] << "\n";
                run->finish(1);
                return;
            }
            sheet.setForbidden(*body, true);
        }
        const auto radius = worldOpNumber(plain[3]);
        const auto steps = worldOpNumber(plain[4]);
        // Numbers that cannot be read become values outside the ranges named in the message below:
        // NaN for the radius and 0 for the steps.
        sheet.radius = radius.value_or(std::nan(""));
        // The size test comes before the cast, because converting a double too large for int64_t
        // is undefined. "12" gives 12, while "12.5" gives 0.
        sheet.steps = steps && *steps == std::floor(*steps) && std::fabs(*steps) < 1e15 ? int64_t(*steps) : 0;
        if (!sheet.canCreate()) {
            run->out << "status Choose an agent and a goal marker, a radius from 0.01 to 1000 metres and 1 to "
                        "10000 ticks.\n";
            run->finish(1);
            return;
        }
        // The run owns the sheet, so the sheet's callback must not own the run back.
        sheet.dismiss = [weak = std::weak_ptr<WorldRun>(run)] {
            if (const auto held = weak.lock())
                held->installed = true;
        };
        sheet.create();
        // The end of the request says nothing about its success, so the wait is followed by a look
        // at `installed`.
        pollOnMain(run->editor.scheduler(), [run] { return !run->sheet->request; }, [run](bool) {
            if (!run->installed) {
                worldOpPrintStatus(run->out, run->sheet->status.empty() ? "The task could not be created." : run->sheet->status);
                run->finish(1);
                return;
            }
            worldOpPrintStatus(run->out, run->model.status());
            if (!worldOpSave(run->model, run->dialogs, run->saveTarget, run->out)) {
                run->finish(1);
                return;
            }
            worldOpPrintTask(run->model, run->out);
            run->finish(0);
        });
    });
}

} // namespace

// These names must match the dispatch at the end of startWorld: a name added here without a branch
// there would run as authoring.
bool needsWorld(const std::string& operation)
{
    return operation == "catalog" || operation == "capture" || operation == "author"
        || operation == "export-benchmark" || operation == "create-custom";
}

// Checks the save path, starts the engine, opens the project and loads the scene, then hands over
// to the operation. The result goes to `finish`, since the work continues in callbacks.
void startWorld(const Request& request, SpatialWorkbenchModel& model, EditorState& editor, HeadlessDialogs& dialogs,
    std::ostream& out, std::function<void(int)> finish)
{
    auto run = std::shared_ptr<WorldRun>(new WorldRun {request, model, editor, dialogs, out, {}, {}, {}, {}, {}, false});
    // The finish runs once; the run's state lives until then.
    run->finish = [finish, keep = std::make_shared<std::shared_ptr<WorldRun>>(run)](int status) {
        // The run holds this function and the function holds the run, which keeps both alive while
        // callbacks are pending. The first call empties the shared holder and so breaks the
        // circle; copies of the function share that holder, so a second call through one of them
        // does nothing.
        if (!*keep)
            return;
        auto held = std::move(*keep);
        held->out.flush();
        finish(status);
    };
    const auto& args = request.arguments;
    const auto save = std::find(args.begin(), args.end(), std::string("--save"));
    // For "a.scene Robot --save t.json" this keeps "a.scene" and "Robot"; without --save, find
    // returns the end and the whole list is kept.
    run->plain.assign(args.begin(), save);
    if (save != args.end()) {
        std::string why;
        run->saveTarget = worldOpTaskPath(request.project, *(save + 1), why);
        if (!run->saveTarget) {
            out << "status " << why << "\n";
            run->finish(1);
            return;
        }
    }
    const fs::path given(run->plain[0]);
    // The path is normalised because the loaded scene is later recognised by comparing the
    // editor's scene path with this one.
    const fs::path scene = (given.is_absolute() ? given : request.project / given).lexically_normal();
    // The sinks are exchanged before the engine is initialised, so that its start-up lines already
    // go to standard error.
    Log::removeSink(Log::standardStreams());
    Log::addSink(std::make_shared<WorldOpLogSink>());
    setenv("SOLVARIN_HEADLESS_STATIC_LIGHTING", "1", 1);
    EnvironmentSwitches::setValue("SOLVARIN_HEADLESS_STATIC_LIGHTING", std::string("1"));
    SolvarinEngineBridge& bridge = SolvarinEngineBridge::shared();
    std::error_code ec;
    std::optional<std::string> failure;
    // The steps form one chain: each is tried when those before it succeeded, and the first
    // failure is the one reported.
    if (!fs::is_regular_file(scene, ec))
        failure = "Scene file does not exist";
    else if (!bridge.initialize())
        failure = "Engine initialization failed";
    else if (const Result<void> opened = bridge.openProjectAtPath((request.project / "Project.sproj").string()); !opened)
        failure = "Project could not be opened" + (opened.error().empty() ? std::string() : ": " + opened.error());
    if (failure) {
        out << "status " << *failure << "\n";
        run->finish(1);
        return;
    }
    model.useProject(request.project);
    editor.setUnattended([](const std::string&) {});
    editor.loadScene(scene, false);
    pollOnMain(editor.scheduler(), [run] { return !run->editor.activeOperation(); }, [run, scene](bool) {
        // A load that failed leaves the editor on another path or on none, so comparing paths
        // tells whether the scene is open.
        if (run->editor.sceneURL() != scene) {
            run->out << "status Scene could not be loaded\n";
            run->finish(1);
            return;
        }
        if (run->request.operation == "catalog")
            worldOpCatalog(run);
        else if (run->request.operation == "capture")
            worldOpCapture(run);
        else if (isBenchmarkOperation(run->request.operation))
            startBenchmarkWorld(run->request, run->model, run->editor, run->out, run->finish);
        else if (run->request.operation == "create-custom")
            startCreateCustom(run->request, run->model, run->editor, run->out, run->finish);
        else
            worldOpAuthor(run);
    });
}

} // namespace Solvarin::SpatialOperationCLI
