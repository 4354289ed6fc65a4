// The matched-benchmark operations of `--spatial-op`: the export from the saved World scene (run headless
// over the shared bridge like the catalogue), the reference, model-API and local-model runs of an
// exported suite, and the offline verification of a recorded run, each through the workbench model.
#include "App/SpatialOperationCLI.h"

#include "Spatial/Tools/DadevudOzurumarkJSON.h"
#include "Spatial/Tasks/SpatialTaskAuthoringModel.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// benchmarkUsage spells this variable name out in its own text, so a rename has to change both
// places.
constexpr const char* kBenchOpTokenVariable = "SOLVARIN_SPATIAL_TOKEN";

// The two status texts benchOpLaunch compares, character for character, with the model's
// benchmarkStatus. They have to equal what the model publishes: a changed running text makes a
// launch look refused, and a changed completed text turns a good run into exit 1.
struct BenchOpRunning {
    const char* running;
    const char* completed;
};

/// The totals line of a result over the rows the results panel shows, and for a model run its episodes
/// and endpoint errors.
void benchOpPrintResult(std::ostream& out, const DadevudOzurumarkResult& result)
{
    // The report's rows are filtered by one policy, chosen by the kind of run, so rows recorded
    // under another policy do not enter the totals.
    const char* policy = result.isReferenceOnly ? DadevudOzurumarkResult::kReferencePolicy
                                                : DadevudOzurumarkResult::kVisionPolicy;
    size_t rows = 0, open = 0, barrier = 0;
    for (const auto& pair : result.report.pairs) {
        if (pair.policy != policy)
            continue;
        ++rows;
        open += pair.open.success ? 1 : 0;
        barrier += pair.barrier.success ? 1 : 0;
    }
    out << "pairs " << rows << " open " << open << "/" << rows << " barrier " << barrier << "/" << rows << "\n";
    // Each pair stands for two episodes, one open and one barrier, so 4 rows print "episodes 8".
    // Endpoint errors are summed over all their kinds into one number.
    if (!result.isReferenceOnly) {
        int64_t errors = 0;
        for (const auto& [kind, count] : result.endpointErrors)
            errors += count;
        out << "episodes " << 2 * rows << " endpoint_errors " << errors << "\n";
    }
}

/// Waits for the launch that `start` began to end, then prints the tool's output, the status and the
/// result; exit 0 only for the completed text with a result.
void benchOpLaunch(SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish,
    BenchOpRunning texts, const std::function<void()>& start)
{
    // The callers' lambdas capture their locals by reference. That works because start runs here,
    // before this function returns, and is not kept by the observer below.
    start();
    // The launch has to set the running text before start returns. Any other text at this point is
    // taken as a refusal: it is printed as the reason and no observer is attached.
    if (model.benchmarkStatus() != texts.running) {
        printKeyedLines(out, "benchmarkStatus", model.benchmarkStatus());
        finish(1);
        return;
    }
    // The launch frame publishes on the main queue; the text leaves the running one exactly once.
    model.benchmarkStatus.observe([&model, &out, finish, texts, fired = std::make_shared<bool>(false)](
                                      const std::string& now) {
        // The observer is not removed here, so later launches on the same model may call it again.
        // The flag keeps finish to one call, and it sits behind a shared pointer so that copies of
        // the lambda share it.
        if (*fired || now == texts.running)
            return;
        *fired = true;
        // Observers run before the value is stored; the result is published before the text.
        printToolOutput(out, model.runner().output());
        printKeyedLines(out, "benchmarkStatus", now);
        // The test uses the text passed in, because the model's own getter still returns the
        // previous one at this moment. A completed text without a published result counts as a
        // failure, which also guards the dereference below.
        const bool done = now == texts.completed && model.benchmarkResult();
        if (done)
            benchOpPrintResult(out, *model.benchmarkResult());
        finish(done ? 0 : 1);
    });
}

} // namespace

bool isBenchmarkOperation(const std::string& operation)
{
    // The export has the argument layout of startBenchmarkWorld, the other four that of
    // startBenchmark. A name added here also needs a count check in benchmarkArgumentError and a
    // branch in its starter.
    return operation == "export-benchmark" || operation == "benchmark-reference" || operation == "benchmark-api"
        || operation == "benchmark-local" || operation == "verify-benchmark";
}

std::optional<std::string> benchmarkArgumentError(const Request& request)
{
    // Only the number of arguments is checked here. The starters index the list without looking at
    // its size, so this check has to pass first; an operation it does not know gets no error.
    const size_t count = request.arguments.size();
    const std::string& op = request.operation;
    // The goal is one argument, "x,y,z", which makes eleven: indexes 1 to 3 name the entities, 4
    // is the goal, 5 the radius, 6 the variation, 7 and 8 the seeds, 9 the instruction and 10 the
    // folder.
    if (op == "export-benchmark" && count != 11)
        return std::string("export-benchmark needs a scene, agent, obstacle, camera, goal x,y,z, radius, start "
                           "variation, first seed, count, instruction and a new folder");
    if (op == "benchmark-reference" && count != 3)
        return std::string("benchmark-reference needs a suite.json, a partition and a new folder");
    if (op == "benchmark-api" && count != 5 && count != 6)
        return std::string("benchmark-api needs a suite.json, a partition, an endpoint, a model id, an optional "
                           "profile and a new folder");
    if (op == "benchmark-local" && count != 5)
        return std::string("benchmark-local needs a suite.json, a partition, weights, a projector and a new folder");
    if (op == "verify-benchmark" && count != 1 && count != 2)
        return std::string("verify-benchmark needs a run folder and optionally its suite.json");
    return std::nullopt;
}

std::string benchmarkUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> export-benchmark <scene> <agent> <obstacle> <camera> <x,y,z> <radius> <jitter> <first seed> <count> <instruction> <folder>\n"
           "      export a matched benchmark suite from the saved World scene into a new folder\n"
           "  SolvarinEngine --spatial-op <project folder> benchmark-reference <suite.json> <partition> <folder>\n"
           "      record and replay the physics reference of a suite partition\n"
           "  SolvarinEngine --spatial-op <project folder> benchmark-api <suite.json> <partition> <endpoint> <model id> [<profile>] <folder>\n"
           "      run a suite partition against a model API (token from SOLVARIN_SPATIAL_TOKEN)\n"
           "  SolvarinEngine --spatial-op <project folder> benchmark-local <suite.json> <partition> <weights> <projector> <folder>\n"
           "      run a suite partition against local GGUF weights through llama-server\n"
           "  SolvarinEngine --spatial-op <project folder> verify-benchmark <run folder> [<suite.json>]\n"
           "      replay a recorded reference or model run offline\n";
}

void startBenchmark(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto& args = request.arguments;
    if (request.operation == "verify-benchmark") {
        const fs::path run = fromWorkingFolder(args[0]);
        // With one argument the suite is the one the run itself recorded. If none can be found,
        // the operation ends before anything is launched.
        const auto suite = args.size() == 2 ? std::optional<fs::path>(fromWorkingFolder(args[1])) : recordedRunSuite(run);
        if (!suite) {
            out << "benchmarkStatus The run names no suite; give its suite.json.\n";
            finish(1);
            return;
        }
        model.selectBenchmarkSuite(*suite);
        std::error_code ec;
        // The presence of this file decides between a model run and a reference run. The
        // error-code overload is used so that a missing file or a failed lookup does not throw.
        const bool modelRun = fs::exists(fs::symlink_status(run / "model-run.json", ec));
        // The chosen texts have to agree with the kind of verification the model starts for this
        // folder, since benchOpLaunch gives up on any other running text.
        const BenchOpRunning texts = modelRun
            ? BenchOpRunning {"Verifying recorded episodes…", "Replay verified without running the model."}
            : BenchOpRunning {"Verifying the physics reference…", "Reference replay verified."};
        benchOpLaunch(model, out, std::move(finish), texts, [&] { model.verifyBenchmark(run); });
        return;
    }
    // The three remaining operations share a layout: the suite first, the partition second and the
    // new folder last. Taking the folder from the back covers the optional profile, which shifts
    // it from index 4 to index 5.
    model.selectBenchmarkSuite(fromWorkingFolder(args[0]));
    const std::string& partition = args[1];
    const fs::path output = fromWorkingFolder(args.back());
    if (request.operation == "benchmark-reference") {
        benchOpLaunch(model, out, std::move(finish),
            {"Searching for goal-reaching actions in the physics runtime…", "Physics reference recorded and replayed."},
            [&] { model.runBenchmarkReference(partition, output); });
    } else if (request.operation == "benchmark-api") {
        // The token comes from this process's own environment, never from its arguments.
        const char* token = std::getenv(kBenchOpTokenVariable);
        // Index 4 is the profile only when six arguments are given; with five it is already the
        // output folder.
        const std::optional<std::string> profile = args.size() == 6 ? std::optional<std::string>(args[4]) : std::nullopt;
        // An unset token variable is passed on as an empty string, because building a std::string
        // from a null pointer is undefined.
        benchOpLaunch(model, out, std::move(finish),
            {"Evaluating the model API against the suite…",
                "Model API run archived. See the results for outcomes and API errors."},
            [&] { model.runBenchmark(args[2], args[3], profile, token ? token : "", partition, output); });
    } else {
        // This branch is benchmark-local by elimination, so any other name that reached it would
        // be run as a local model. Passing paths for the weights and projector selects the other
        // runBenchmark overload.
        benchOpLaunch(model, out, std::move(finish),
            {"Running the local vision model…", "Model run complete. Camera and action replay checks passed."},
            [&] { model.runBenchmark(fromWorkingFolder(args[2]), fromWorkingFolder(args[3]), partition, output); });
    }
}

// Checks the typed values first, then waits for the entity catalogue, turns the names into UUIDs
// and starts the export. It returns before that work ends, so the model, editor and stream must
// outlive it, while the arguments are copied into the callback.
void startBenchmarkWorld(const Request& request, SpatialWorkbenchModel& model, EditorState& editor, std::ostream& out,
    std::function<void(int)> finish)
{
    const auto& args = request.arguments;
    DadevudOzurumarkExportRequest exportRequest;
    std::array<std::string, 3> coordinates;
    {
        // Splits the goal at its commas. "1,2,3" gives three parts, while "1,2" and "1,2,3,4" give
        // two and four and are blanked below so that the goal rule refuses them. A trailing comma
        // adds no part.
        std::istringstream goal(args[4]);
        std::string part;
        size_t index = 0;
        while (std::getline(goal, part, ',')) {
            // Parts beyond the third are not stored but still counted; otherwise a fourth
            // coordinate would go unnoticed.
            if (index < 3)
                coordinates[index] = part;
            ++index;
        }
        if (index != 3)
            coordinates = {"", "", ""};
    }
    // At most two digits get through, so stoi cannot throw or overflow. Other text leaves 0, and
    // numbers such as 12 are passed on for the seeds rule to judge.
    int count = 0;
    if (!args[8].empty() && args[8].size() <= 2 && args[8].find_first_not_of("0123456789") == std::string::npos)
        count = std::stoi(args[8]);
    const auto goal = DadevudOzurumarkExportRules::goal(coordinates);
    const auto radius = DadevudOzurumarkExportRules::radius(args[5]);
    const auto seeds = DadevudOzurumarkExportRules::seeds(args[7], count);
    const auto jitter = DadevudOzurumarkExportRules::jitter(args[6]);
    // Any failed rule ends in the same message, before the catalogue is read or the export is
    // started.
    if (!goal || !radius || !seeds || !jitter || !DadevudOzurumarkExportRules::instructionFits(args[9])) {
        out << "status Give a goal x,y,z, a radius from 0.01 to 1000, a start variation from 0 to 1, 1 to 8 "
               "seeds within 64 bits and an instruction of at most 4096 bytes.\n";
        finish(1);
        return;
    }
    exportRequest.goal = *goal;
    exportRequest.radius = *radius;
    exportRequest.seeds = *seeds;
    exportRequest.spawnJitter = *jitter;
    exportRequest.instruction = args[9];
    exportRequest.destination = fromWorkingFolder(args[10]);
    // The project opened through the bridge, so the editor learns its folder as the window does; the
    // entities are named, and the catalogue gives their UUIDs, as the pickers would.
    editor.refreshProjectInfo();
    // Both lambdas passed to pollOnMain hold this pointer, which keeps the sheet alive after this
    // function has returned.
    auto sheet = std::make_shared<SpatialTaskAuthoringModel>(editor, model);
    sheet->refresh();
    // The poll waits for two things, the finished catalogue read and a known project root. The
    // callback ignores its bool and lets the catalogue decide; it is mutable because it fills in
    // its own copy of the export request.
    pollOnMain(editor.scheduler(), [sheet, &editor] { return !sheet->reading && editor.projectRootURL(); },
        [sheet, &model, &editor, &out, finish, exportRequest, args](bool) mutable {
            const auto& catalog = sheet->catalog;
            if (!catalog) {
                printKeyedLines(out, "status", sheet->status);
                finish(1);
                return;
            }
            const auto named = [](const std::vector<SpatialTaskCatalog::Entity>& list, const std::string& name) {
                // Names must match exactly. If two entities of one list share a name, the first
                // one is used.
                const auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.name == name; });
                return found == list.end() ? std::optional<std::string>() : std::optional<std::string>(found->uuid);
            };
            // The order of the roles follows the arguments: role 0 is the agent in argument 1,
            // role 1 the obstacle in argument 2, role 2 the camera in argument 3. Each name is
            // looked up in its own list, so an obstacle's name given as the agent is refused.
            const std::pair<const std::vector<SpatialTaskCatalog::Entity>*, std::string*> roles[] = {
                {&catalog->agents, &exportRequest.agent}, {&catalog->obstacles, &exportRequest.obstacle},
                {&catalog->cameras, &exportRequest.camera}};
            for (size_t i = 0; i < 3; ++i) {
                const auto uuid = named(*roles[i].first, args[1 + i]);
                if (!uuid) {
                    out << "status No entity named " << args[1 + i] << "\n";
                    finish(1);
                    return;
                }
                *roles[i].second = *uuid;
            }
            // The return value already tells a refusal from a start, so the running text needs no
            // check here as it does in benchOpLaunch.
            if (!model.exportBenchmark(exportRequest, editor)) {
                printKeyedLines(out, "status", model.status());
                finish(1);
                return;
            }
            // The export reports through status, not benchmarkStatus, hence its own observer with
            // the same fire-once flag.
            model.status.observe([&model, &out, finish, fired = std::make_shared<bool>(false)](const std::string& now) {
                if (*fired || now == "Exporting matched benchmark…")
                    return;
                *fired = true;
                printToolOutput(out, model.runner().output());
                printKeyedLines(out, "status", now);
                // Compared as a prefix because the text goes on after these words; any other text
                // that follows the running one means failure.
                const bool exported = now.rfind("Benchmark exported to ", 0) == 0;
                if (exported)
                    printKeyedLines(out, "benchmarkStatus", model.benchmarkStatus());
                finish(exported ? 0 : 1);
            });
        });
}

} // namespace Solvarin::SpatialOperationCLI
