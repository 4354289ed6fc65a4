// The custom-run comparison operation of `--spatial-op`: two custom-task run archives replayed and compared
// down to the first different decision of every matched trial, as the custom task sheet's Compare Runs mode
// does; a World task run against its lighting suite's run is a lighting comparison.
#include "App/SpatialOperationCLI.h"

#include "Spatial/Runs/SpatialCustomRunArchive.h"
#include "Spatial/Tasks/SpatialCustomTaskSheetState.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Comparisons/SpatialRunComparisonLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCustomComparisonUsage = "compare-custom needs a baseline archive, a candidate archive and a new "
                                               "output folder, then optionally --baseline-controller and --candidate-controller";

// Ends an operation that was refused before its launch. It calls finish at once, so callers must
// return right after it.
void customComparisonRefuse(std::ostream& out, const std::string& text, const std::function<void(int)>& finish)
{
    out << "benchmarkStatus " << text << "\n";
    finish(1);
}

/// The named option's value among the arguments after the three positional ones; none when not given.
std::optional<std::string> customComparisonOption(const std::vector<std::string>& args, const std::string& name)
{
    // Options come in pairs from index 3: with seven arguments the names are at 3 and 5 and the
    // values at 4 and 6. If a name is given twice, the first value is used.
    for (size_t i = 3; i + 1 < args.size(); i += 2)
        if (args[i] == name)
            return args[i + 1];
    return std::nullopt;
}

bool customComparisonSameFolder(const fs::path& a, const fs::path& b)
{
    // The file system is asked first, which sees through links and differing spellings. If it
    // cannot confirm a match, for instance because a folder is missing, the resolved and
    // normalized paths are compared instead.
    std::error_code ec, ec2;
    return fs::equivalent(a, b, ec) || fs::weakly_canonical(a, ec2).lexically_normal() == fs::weakly_canonical(b, ec2).lexically_normal();
}

void customComparisonPrintTrials(const fs::path& report, std::ostream& out)
{
    // A report that does not load leaves out the trial lines but does not change the exit code,
    // which the caller has already decided.
    const auto comparison = SpatialRunComparison::load(report);
    if (!comparison)
        return;
    for (const auto& trial : comparison->trials) {
        // Trials whose case identifier or seed is not well formed are left out, so those values do
        // not reach the output.
        if (!isSpatialCaseIdentifier(trial.caseID) || !parseSpatialDecimalUInt64(trial.seed))
            continue;
        out << "trial " << trial.identity() << " first difference "
            << (trial.firstDifference ? "decision " + std::to_string(trial.firstDifference->step) : std::string("none"))
            << "\n";
    }
}

} // namespace

bool isCustomComparisonOperation(const std::string& operation)
{
    return operation == "compare-custom";
}

std::optional<std::string> customComparisonArgumentError(const Request& request)
{
    const auto& args = request.arguments;
    // Accepts 3, 5 or 7 arguments. The test for fewer than three comes first because the unsigned
    // subtraction would otherwise wrap around.
    if (args.size() < 3 || (args.size() - 3) % 2 != 0 || args.size() > 7)
        return std::string(kCustomComparisonUsage);
    // Looks at the option names only; the controller identifiers after them are not checked here.
    for (size_t i = 3; i < args.size(); i += 2)
        if (args[i] != "--baseline-controller" && args[i] != "--candidate-controller")
            return std::string(kCustomComparisonUsage);
    return std::nullopt;
}

void startCustomComparison(
    const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto& args = request.arguments;
    const fs::path baselineFolder = fromWorkingFolder(args[0]);
    const fs::path candidateFolder = fromWorkingFolder(args[1]);
    auto baseline = SpatialCustomRunArchive::read(baselineFolder);
    if (!baseline)
        return customComparisonRefuse(out, "Baseline requires a completed custom task or suite archive.", finish);
    auto candidate = SpatialCustomRunArchive::read(candidateFolder);
    if (!candidate)
        return customComparisonRefuse(out, "Candidate requires a completed custom task or suite archive.", finish);
    // A lighting comparison has a direction: the baseline is a single task run and the candidate a
    // lighting suite. The reverse order fails the kind check that follows.
    const bool lighting = !baseline->suite && candidate->isLightingSuite;
    if (baseline->suite.has_value() != candidate->suite.has_value() && !lighting)
        return customComparisonRefuse(out, SpatialCustomTaskSheetState::kKindMismatch, finish);
    // Without an option the first listed controller is compared, so an archive that was read must
    // list at least one.
    const std::string baselineController
        = customComparisonOption(args, "--baseline-controller").value_or(baseline->controllers.front().id);
    const std::string candidateController
        = customComparisonOption(args, "--candidate-controller").value_or(candidate->controllers.front().id);
    // One folder may stand on both sides as long as the controllers differ. With no options both
    // sides default to the same controller and are refused.
    if (customComparisonSameFolder(baselineFolder, candidateFolder) && baselineController == candidateController)
        return customComparisonRefuse(out, "Choose two runs, or two controllers of one run, to compare.", finish);
    if (model.isBusy())
        return customComparisonRefuse(out, "the workbench is busy", finish);
    // The folder is kept as typed for the printed report path, while the request gets the resolved
    // one: "out" prints as "out/report.html".
    const std::string given = args[2];
    const SpatialRunComparisonRequest comparison {baselineFolder, baselineController, baseline->suite.has_value(),
        candidateFolder, candidateController, lighting, fromWorkingFolder(given)};
    // The two kinds end with different texts, so the expected one has to be picked before the
    // launch for the callback to compare.
    const std::string completed
        = lighting ? SpatialRunComparisonRequest::kLightingCompleted : SpatialRunComparisonRequest::kRunCompleted;
    comparison.launch(model.toolLaunch());
    afterWorkbenchLaunch(model, [&model, &out, finish, given, completed](const std::string& status) {
        // The exact completed text and a published report are both required; in any other case the
        // tool's output comes before the status and the exit code is 1.
        const bool published = status == completed && model.customTaskReport();
        if (!published)
            out << model.runner().output();
        out << "benchmarkStatus " << status << "\n";
        if (published) {
            out << "report " << (fs::path(given) / "report.html").string() << "\n";
            customComparisonPrintTrials(*model.customTaskReport(), out);
        }
        finish(published ? 0 : 1);
    });
}

std::string customComparisonUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> compare-custom <baseline archive> <candidate archive> <new folder> "
           "[--baseline-controller <id>] [--candidate-controller <id>]\n"
           "      replay two custom-task runs and print each matched trial's first different decision\n";
}

} // namespace Solvarin::SpatialOperationCLI
