// The comparison operations of `--spatial-op`: two recorded benchmark runs replayed and compared trial for
// trial through the workbench model and the comparison tool, and one recorded vision run replayed in two
// engine builds through the build comparison sheet's state and the regression tool.
#include "App/SpatialOperationCLI.h"

#include "Spatial/Tools/DadevudOzurumarkJSON.h"
#include "Spatial/Comparisons/SpatialBuildComparisonSheetState.h"
#include "Spatial/Runs/SpatialRunArchive.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Core/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <set>
#include <sstream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// Both texts are compared exactly with the model's benchmarkStatus, so they change together with
// it.
constexpr const char* kCompareOpRunning = "Replaying both runs and comparing matched trials…";
constexpr const char* kCompareOpCompleted = "Comparison verified against both recorded runs.";

/// A run folder as the results panel reads it: a model run when it holds "model-run.json".
std::optional<DadevudOzurumarkResult> compareOpRun(const fs::path& folder)
{
    // A folder without the file is read as a reference run. The error-code overload keeps a failed
    // lookup from throwing, and a folder that cannot be read gives no result instead of ending the
    // operation.
    std::error_code ec;
    auto read = fs::exists(fs::symlink_status(folder / "model-run.json", ec)) ? DadevudOzurumarkResult::read(folder)
                                                                             : DadevudOzurumarkResult::readReference(folder);
    if (!read)
        return std::nullopt;
    return std::move(read).value();
}

// The status comes before the success flag: an episode that is not "complete" prints its own
// status, whatever the flag says.
std::string compareOpCode(const DadevudOzurumarkResult::Report::Outcome& outcome)
{
    if (outcome.status != "complete")
        return outcome.status;
    return outcome.success ? "success" : "failure";
}

/// One side's outcome of a scenario and seed: "open=<code>,barrier=<code>", or "none" when its run has no
/// such pair.
std::string compareOpSide(const std::optional<DadevudOzurumarkResult>& run, const std::string& pair, const std::string& seed)
{
    // A run that could not be read prints the same word as a missing pair, so the trial lines
    // still appear for the other side.
    if (!run)
        return "none";
    // The policy is chosen per run, so each side is looked up under the policy of its own kind.
    const char* policy = run->isReferenceOnly ? DadevudOzurumarkResult::kReferencePolicy : DadevudOzurumarkResult::kVisionPolicy;
    for (const auto& entry : run->report.pairs)
        if (entry.policy == policy && entry.pair == pair && entry.seed == seed)
            return "open=" + compareOpCode(entry.open) + ",barrier=" + compareOpCode(entry.barrier);
    return "none";
}

void compareOpPrint(std::ostream& out, const DadevudOzurumarkComparison& comparison)
{
    // Both archives are read again from disk because the comparison's trials give one outcome for
    // the match, while the trial lines show the open and barrier outcomes of each side.
    const auto baseline = compareOpRun(comparison.baselineArchive);
    const auto candidate = compareOpRun(comparison.candidateArchive);
    // A pair and seed can occur in several trials that differ in condition. For two such trials
    // the first loop prints one trial line, as it already covers open and barrier, and the second
    // loop prints two outcome lines.
    std::set<std::pair<std::string, std::string>> seen;
    for (const auto& trial : comparison.report.trials) {
        if (!seen.insert({trial.pair, trial.seed}).second)
            continue;
        out << "trial " << trial.seed << " baseline " << compareOpSide(baseline, trial.pair, trial.seed) << " candidate "
            << compareOpSide(candidate, trial.pair, trial.seed) << "\n";
    }
    for (const auto& trial : comparison.report.trials) {
        out << "outcome " << trial.seed << " " << trial.condition << " " << trial.outcome;
        // The tick is added only when the trial has a differing decision; its absence means that
        // none was reported.
        if (trial.firstDifferingDecision)
            out << " first_difference_tick " << trial.firstDifferingDecision->tick;
        out << "\n";
    }
}

/// Waits for the launch `start` began to leave `running`, then prints the tool's output and the status;
/// exit 0 only for `completed` with a published comparison, after `print`.
void compareOpLaunch(SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish, const std::string& running,
    const std::string& completed, const std::function<void()>& start,
    std::function<void(const DadevudOzurumarkComparison&)> print)
{
    // Runs before this function returns and is not stored, so callers may capture their locals by
    // reference in it. The print callback is different: it is moved into the observer and runs
    // later, so it may hold only what outlives the call.
    start();
    // A launch that did not set the running text is treated as refused, and the text found instead
    // is printed as the reason.
    if (model.benchmarkStatus() != running) {
        printKeyedLines(out, "benchmarkStatus", model.benchmarkStatus());
        finish(1);
        return;
    }
    // The text leaves the running one exactly once; the comparison is published before it.
    model.benchmarkStatus.observe([&model, &out, finish, running, completed, print = std::move(print),
                                      fired = std::make_shared<bool>(false)](const std::string& now) {
        // The observer stays attached, so the shared flag is what stops a later status change from
        // calling finish a second time.
        if (*fired || now == running)
            return;
        *fired = true;
        printToolOutput(out, model.runner().output());
        printKeyedLines(out, "benchmarkStatus", now);
        // The completed text alone is not enough. The comparison must be there as well, since it
        // is dereferenced for printing.
        const bool done = now == completed && model.benchmarkComparison();
        if (done)
            print(*model.benchmarkComparison());
        finish(done ? 0 : 1);
    });
}

/// The run folders a comparison folder's report names under "runs".
std::optional<std::pair<fs::path, fs::path>> compareOpComparedRuns(const fs::path& folder)
{
    // An unreadable report, malformed JSON and a missing or mistyped entry all end in the same
    // empty result. The types are checked before get is called, because it throws on a mismatch.
    const auto bytes = DadevudOzurumarkJSON::readBytes(folder / "report.json");
    if (!bytes)
        return std::nullopt;
    const auto document = JsonDocument::parseOrDiscarded(bytes.value());
    if (!document.is_object() || !document.contains("runs") || !document["runs"].is_object())
        return std::nullopt;
    const auto& runs = document["runs"];
    if (!runs.contains("baseline") || !runs["baseline"].is_string() || !runs.contains("candidate")
        || !runs["candidate"].is_string())
        return std::nullopt;
    // The paths are used as the report wrote them, without being resolved against the working
    // folder as arguments are.
    return std::pair {fs::path(runs["baseline"].get<std::string>()), fs::path(runs["candidate"].get<std::string>())};
}

void compareOpPrintBuildReport(std::ostream& out, const SpatialBuildComparisonReport& report)
{
    out << "passed " << (report.passed ? "true" : "false") << "\n";
    out << "camera_every_ticks " << report.cameraEveryTicks << "\n";
    // Each difference prints its tick or "none": a first physics difference at tick 120 gives
    // "first_physics_difference 120".
    const std::pair<const char*, const std::optional<SpatialBuildComparisonReport::Change>*> changes[] = {
        {"first_physics_difference", &report.firstPhysicsDifference},
        {"first_camera_difference", &report.firstCameraDifference},
        {"baseline_recording_mismatch", &report.baselineRecordingMismatch}};
    for (const auto& [name, change] : changes)
        out << name << " " << (*change ? std::to_string((*change)->tick) : std::string("none")) << "\n";
    // The report calls the side "baseline", but the output says "reference", the word the
    // command's own arguments use.
    for (const auto& repeat : report.nonrepeatableRuns)
        out << "nonrepeatable " << (repeat.side == "baseline" ? "reference" : "candidate") << " " << repeat.repetition << "\n";
}

/// The build comparison sheet's steps, headless: the run, both build choices, then the comparison.
void startBuildComparison(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    const auto& args = request.arguments;
    const fs::path folder = fromWorkingFolder(args[0]);
    // A failed read does not return here. It leaves the list empty, and the sheet->run() test
    // below reports it with the same text as an incomplete recording.
    auto read = SpatialRunArchive::read(folder);
    std::vector<SpatialArchivedRun> runs;
    if (read)
        runs.push_back(std::move(read).value());
    const fs::path root = model.toolLaunch().locations().root;
    // The sheet gets a task runner of its own, so the end of the work is observed on that runner
    // and not on the model's.
    auto sheet = std::make_shared<SpatialBuildComparisonSheetState>(std::move(runs), folder, root,
        std::make_unique<EditorTaskRunner>(model.scheduler(), root / "scripts" / "editor_task_host.py"));
    // Holds finish and the stream by reference, so it serves only the refusals made before this
    // function returns; the observer below calls finish itself.
    const auto fail = [&](const std::string& text) {
        printKeyedLines(out, "status", text);
        finish(1);
    };
    if (!sheet->run())
        return fail(SpatialBuildComparisonSheetState::kRecordingIncomplete);
    // The flag tells the reference build (false) from the candidate (true). A refused reference
    // stops the chain before the candidate is tried, and the sheet's message then belongs to the
    // one that failed.
    if (!sheet->selectBuild(fromWorkingFolder(args[1]), false) || !sheet->selectBuild(fromWorkingFolder(args[2]), true))
        return fail(*sheet->errorMessage());
    // Read before the comparison starts and carried along, to be printed as a status line after
    // the report.
    const auto notice = sheet->sameBuildNotice();
    if (!sheet->compare())
        return fail(sheet->errorMessage().value_or(SpatialBuildComparisonSheetState::kCouldNotFinish));
    // The sheet's completion runs after the runner is idle again; its report or message is then set.
    sheet->runner().isRunning.observe([sheet, &model, &out, finish, notice, fired = std::make_shared<bool>(false)](bool running) {
        if (running || *fired)
            return;
        *fired = true;
        // Posted rather than read at once, because the sheet's own completion has not run yet when
        // the runner turns idle.
        model.scheduler().postMain([sheet, &out, finish, notice] {
            // Exit 0 says that a report was produced, not that the builds agree: a report that
            // prints "passed false" still ends with 0.
            if (const auto& report = sheet->report()) {
                compareOpPrintBuildReport(out, *report);
                if (notice)
                    out << "status " << *notice << "\n";
                out << "report " << sheet->reportURL()->string() << "\n";
                finish(0);
                return;
            }
            printKeyedLines(out, "status", sheet->errorMessage().value_or(SpatialBuildComparisonSheetState::kCouldNotFinish));
            finish(1);
        });
    });
}

} // namespace

bool isComparisonOperation(const std::string& operation)
{
    return operation == "compare-benchmarks" || operation == "compare-builds" || operation == "export-evidence"
        || operation == "verify-evidence";
}

std::optional<std::string> comparisonArgumentError(const Request& request)
{
    const auto& args = request.arguments;
    // A fourth argument is accepted only if it is this exact option. startComparison depends on
    // that, as it takes a count of four to mean that the option was given.
    if (request.operation == "compare-benchmarks"
        && !(args.size() == 3 || (args.size() == 4 && args[3] == "--across-api-providers")))
        return std::string("compare-benchmarks needs a baseline run, a candidate run, a new folder and optionally "
                           "--across-api-providers");
    if (request.operation == "export-evidence" && args.size() != 2)
        return std::string("export-evidence needs a comparison folder and a new folder");
    if (request.operation == "verify-evidence" && args.size() != 1)
        return std::string("verify-evidence needs an evidence bundle folder");
    if (request.operation == "compare-builds" && args.size() != 3)
        return std::string("compare-builds needs a vision run folder, a reference build and a candidate build");
    return std::nullopt;
}

std::string comparisonUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> compare-benchmarks <baseline run> <candidate run> <folder> [--across-api-providers]\n"
           "      replay two recorded benchmark runs and compare their matched trials into a new folder\n"
           "  SolvarinEngine --spatial-op <project folder> export-evidence <comparison folder> <folder>\n"
           "      replay a comparison's two runs and export them with their camera frames as an evidence bundle\n"
           "  SolvarinEngine --spatial-op <project folder> verify-evidence <bundle folder>\n"
           "      verify an evidence bundle offline\n"
           "  SolvarinEngine --spatial-op <project folder> compare-builds <vision run folder> <reference build> <candidate build>\n"
           "      replay a vision run's first episode in two bench builds and compare physics and camera output\n";
}

void startComparison(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto& args = request.arguments;
    // This operation runs through its own sheet and runner, so it leaves before the launches that
    // wait on benchmarkStatus.
    if (request.operation == "compare-builds") {
        startBuildComparison(request, model, out, std::move(finish));
        return;
    }
    // Shared by the export and the verification. A comparison without an evidence bundle prints
    // its own directory instead.
    const auto printBundle = [&out](const DadevudOzurumarkComparison& comparison) {
        out << "bundle " << comparison.evidenceBundle.value_or(comparison.directory).string() << "\n";
    };
    if (request.operation == "verify-evidence") {
        compareOpLaunch(model, out, std::move(finish), "Verifying both runs and camera frames offline…",
            "Evidence verified offline.", [&] { model.verifyBenchmarkEvidence(fromWorkingFolder(args[0])); }, printBundle);
        return;
    }
    if (request.operation == "export-evidence") {
        const fs::path folder = fromWorkingFolder(args[0]);
        // The steps depend on each other: the report names the two runs, the runs are needed to
        // read the comparison, and the baseline run names the suite. A failure in any of them ends
        // in one message, before a launch.
        const auto runs = compareOpComparedRuns(folder);
        const auto comparison
            = runs ? DadevudOzurumarkComparison::readComparison(folder, runs->first, runs->second) : SpatialFileError::corrupt();
        const auto suite = runs ? recordedRunSuite(runs->first) : std::nullopt;
        if (!comparison || !suite) {
            out << "benchmarkStatus The benchmark report could not be opened.\n";
            finish(1);
            return;
        }
        model.selectBenchmarkSuite(*suite);
        compareOpLaunch(model, out, std::move(finish), "Replaying both runs and exporting evidence…",
            "Evidence exported. It can be verified offline with matching runtime binaries.",
            [&] { model.exportBenchmarkEvidence(comparison.value(), fromWorkingFolder(args[1])); }, printBundle);
        return;
    }
    // What remains is compare-benchmarks. Its suite is taken from the baseline run alone; the
    // candidate is not asked for one.
    const fs::path baseline = fromWorkingFolder(args[0]);
    const fs::path candidate = fromWorkingFolder(args[1]);
    const fs::path output = fromWorkingFolder(args[2]);
    const auto suite = recordedRunSuite(baseline);
    if (!suite) {
        out << "benchmarkStatus The baseline run names no suite.\n";
        finish(1);
        return;
    }
    model.selectBenchmarkSuite(*suite);
    // The last argument of compareBenchmarks is true when four arguments were given, that is, with
    // the option for comparing across API providers.
    compareOpLaunch(model, out, std::move(finish), kCompareOpRunning, kCompareOpCompleted,
        [&] { model.compareBenchmarks(baseline, candidate, output, args.size() == 4); },
        [&out](const DadevudOzurumarkComparison& comparison) { compareOpPrint(out, comparison); });
}

} // namespace Solvarin::SpatialOperationCLI
