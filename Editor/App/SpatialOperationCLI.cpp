#include "App/SpatialOperationCLI.h"

#include "Spatial/SpatialWorkbenchModel.h"

#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

const char* const kLoaded = "Task loaded. Run Reference to validate and inspect its trajectory.";

std::string join(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : separator) + item;
    return text;
}

void printTask(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const fs::path path(request.arguments[0]);
    model.load(path.is_absolute() ? path : request.project / path);
    if (model.status() != kLoaded || !model.taskURL()) {
        out << "status " << model.status() << "\n";
        finish(1);
        return;
    }
    const auto& spec = model.spec();
    out << "task '" << model.taskURL()->filename().string() << "' version " << spec.value("version", 0) << " bodies "
        << model.bodies().size() << " dirty " << (model.dirty() ? "yes" : "no") << "\n";
    finish(0);
}

void printRuns(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto folder = model.runFolder();
    out << "run folder " << folder->string() << "\n";
    // useProject's own reload reads the same folder; whichever lands last leaves the same merged list.
    model.reloadRuns([&model, &out, finish] {
        for (const auto& run : model.runs())
            out << "run " << run.directory.filename().string() << " '" << run.report.taskName << "' "
                << run.report.createdAt << " trials " << run.report.cases.size() << " controllers "
                << join(run.report.controllerIDs(), ",") << "\n";
        finish(0);
    });
}

} // namespace

std::string usage()
{
    return "  SolvarinEngine --spatial-op <project folder> task <task path>\n"
           "      load a .spatial.json task of the project (path relative to the project folder) and print it\n"
           "  SolvarinEngine --spatial-op <project folder> runs\n"
           "      print the project's run folder and its recorded runs, newest first\n";
}

std::optional<Parsed> parse(const std::vector<std::string>& arguments, const fs::path& workingFolder)
{
    if (arguments.size() < 2 || arguments[1] != kOption)
        return std::nullopt;
    Parsed parsed;
    if (arguments.size() < 4) {
        parsed.error = std::string(kOption) + " needs a project folder and an operation";
        return parsed;
    }
    Request request;
    const fs::path project(arguments[2]);
    request.project = (project.is_absolute() ? project : workingFolder / project).lexically_normal();
    request.operation = arguments[3];
    request.arguments.assign(arguments.begin() + 4, arguments.end());
    if (request.operation == "task") {
        if (request.arguments.size() != 1) {
            parsed.error = "task needs exactly one task path";
            return parsed;
        }
    } else if (request.operation == "runs") {
        if (!request.arguments.empty()) {
            parsed.error = "runs takes no arguments";
            return parsed;
        }
    } else {
        parsed.error = "unknown spatial operation \"" + request.operation + "\" (task, runs)";
        return parsed;
    }
    std::error_code ec;
    if (!fs::is_directory(request.project, ec)) {
        parsed.error = "no project folder at " + request.project.string();
        return parsed;
    }
    parsed.request = std::move(request);
    return parsed;
}

void start(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    if (request.operation == "task")
        printTask(request, model, out, std::move(finish));
    else
        printRuns(request, model, out, std::move(finish));
}

} // namespace Solvarin::SpatialOperationCLI
