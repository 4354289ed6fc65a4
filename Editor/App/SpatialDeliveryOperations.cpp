// The dataset and delivery operations of `--spatial-op`: a Development run exported as a training dataset,
// and the paired delivery report of a Delivery suite run built or verified, each through the workbench model.
#include "App/SpatialOperationCLI.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tasks/SpatialDeliveryReports.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "Core/Json/JsonDocument.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// Used for report.json and dataset.json alike. A file that cannot be read within it is treated as
// absent, so fewer lines are printed or, in verify-delivery without a named run, the command is
// refused.
constexpr size_t kDeliveryOpReportLimit = 4194304;

/// A JSON object read with the report bound; none when it cannot be read.
std::optional<nlohmann::json> deliveryOpObject(const fs::path& file)
{
    const auto bytes = boundedDecisionJSON(file, kDeliveryOpReportLimit);
    if (!bytes)
        return std::nullopt;
    auto value = JsonDocument::parseOrDiscarded(bytes.value());
    // A discarded parse is not an object either, so this one test covers broken text as well as
    // arrays and bare values.
    if (!value.is_object())
        return std::nullopt;
    return value;
}

// Adds detail after a successful launch; an unreadable or differently shaped report prints no
// pairs and leaves the exit code alone.
void deliveryOpPrintPairs(const fs::path& folder, std::ostream& out)
{
    const auto report = deliveryOpObject(folder / "report.json");
    if (!report || !report->contains("pairs") || !(*report)["pairs"].is_array())
        return;
    for (const auto& pair : (*report)["pairs"]) {
        // A pair lacking either side is skipped, so the nested lookups below work on objects.
        // Controller "model-1" with seed "3" starts its line with "pair model-1/3 green".
        if (!pair.is_object() || !pair.contains("green") || !pair.contains("yellow") || !pair["green"].is_object()
            || !pair["yellow"].is_object())
            continue;
        out << "pair " << pair.value("controller", "") << "/" << pair.value("seed", "") << " green "
            << pair["green"].value("outcome", "") << " yellow " << pair["yellow"].value("outcome", "") << "\n";
    }
}

void exportDatasetOp(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    const auto& args = request.arguments;
    std::string controller;
    bool successOnly = false;
    // Relies on deliveryArgumentError: whatever is not "--success-only" is a "--controller" with a
    // value after it, so args[++i] exists. For "run out --controller model-1 --success-only",
    // index 2 consumes 3 and index 4 sets the flag. A repeated "--controller" keeps the last
    // value.
    for (size_t i = 2; i < args.size(); ++i) {
        if (args[i] == "--success-only")
            successOnly = true;
        else
            controller = args[++i];
    }
    model.exportCustomTaskDataset(fromWorkingFolder(args[0]), controller, successOnly, fromWorkingFolder(args[1]));
    afterWorkbenchLaunch(model, [&model, &out, finish](const std::string& status) {
        // Needs both the model's completion text and a report path, because the dataset file is
        // looked up next to that path.
        const bool done = status == SpatialWorkbenchModel::kDatasetExported && model.customTaskReport();
        if (!done)
            out << model.runner().output();
        out << "benchmarkStatus " << status << "\n";
        if (done) {
            const auto dataset = deliveryOpObject(model.customTaskReport()->parent_path() / "dataset.json");
            // The episode count is only information: leaving the line out does not change the exit
            // code.
            if (dataset && (*dataset)["episodes"].is_number_unsigned())
                out << "episodes " << (*dataset)["episodes"].get<uint64_t>() << "\n";
        }
        finish(done ? 0 : 1);
    });
}

void deliveryReportOp(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    const bool verify = request.operation == "verify-delivery";
    // The two operations order their arguments differently. delivery-report takes the run and then
    // the new folder; verify-delivery takes the report folder and then, optionally, the run.
    const fs::path folder = fromWorkingFolder(request.arguments[verify ? 0 : 1]);
    fs::path archive;
    if (verify && request.arguments.size() == 2) {
        archive = fromWorkingFolder(request.arguments[1]);
    } else if (verify) {
        // Without a run named, the one the report was made from.
        const auto saved = deliveryOpObject(folder / "report.json");
        if (!saved || !(*saved)["run"].is_string()) {
            out << "status The paired report names no run it was made from.\n";
            finish(1);
            return;
        }
        // Taken as the report wrote it, while a run named on the command line goes through
        // fromWorkingFolder.
        archive = (*saved)["run"].get<std::string>();
    } else {
        archive = fromWorkingFolder(request.arguments[0]);
    }
    // Checked before the launch, for a run from any of the three sources above. Refusals at this
    // stage are printed under "status"; the outcome of a launch comes under "benchmarkStatus".
    if (!SpatialDeliveryReports::isDeliveryRun(archive)) {
        out << "status " << SpatialDeliveryReports::kChooseDeliveryRun << "\n";
        finish(1);
        return;
    }
    model.runDeliveryReport(archive, folder, 1, verify);
    const std::string expected = verify ? SpatialWorkbenchModel::kDeliveryReportVerified
                                        : SpatialWorkbenchModel::kDeliveryReportSaved;
    const std::string given = request.arguments[verify ? 0 : 1];
    afterWorkbenchLaunch(model, [&model, &out, finish, expected, given, verify](const std::string& status) {
        const auto& recent = model.recentDeliveryReports();
        // The emptiness test protects recent.front() below, which is taken to be the report this
        // launch produced or verified.
        const bool done = status == expected && !recent.empty();
        if (!done)
            out << model.runner().output();
        out << "benchmarkStatus " << status << "\n";
        if (done) {
            // Verification writes no new report page for the user to open, so only a newly built
            // report prints its path, as typed.
            if (!verify)
                out << "report " << (fs::path(given) / "report.html").string() << "\n";
            deliveryOpPrintPairs(recent.front().folder, out);
        }
        finish(done ? 0 : 1);
    });
}

} // namespace

bool isDeliveryOperation(const std::string& operation)
{
    return operation == "export-dataset" || operation == "delivery-report" || operation == "verify-delivery";
}

// Has to accept the arguments before startDelivery runs, since the operations index them without
// checks. An operation that is neither export-dataset nor delivery-report is judged by the
// verify-delivery rule at the end.
std::optional<std::string> deliveryArgumentError(const Request& request)
{
    const auto& args = request.arguments;
    if (request.operation == "export-dataset") {
        const std::string usage
            = "export-dataset needs a run archive and a new dataset folder, then --controller <id> or --success-only";
        if (args.size() < 2)
            return usage;
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--success-only")
                continue;
            // An empty controller id is refused, so an empty controller in exportDatasetOp can
            // only mean that none was named.
            if (args[i] != "--controller" || i + 1 == args.size() || args[i + 1].empty())
                return usage;
            // Skips the value just checked, so a controller id is not mistaken for an option.
            ++i;
        }
        return std::nullopt;
    }
    if (request.operation == "delivery-report")
        return args.size() == 2 ? std::nullopt
                                : std::optional<std::string>("delivery-report needs a Delivery run archive and a new report folder");
    return args.size() == 1 || args.size() == 2
        ? std::nullopt
        : std::optional<std::string>("verify-delivery needs a paired report folder, then optionally the run it was made from");
}

// Selects the project before either operation starts its work. Names other than export-dataset go
// to deliveryReportOp, so callers should ask isDeliveryOperation first.
void startDelivery(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    if (request.operation == "export-dataset")
        exportDatasetOp(request, model, out, std::move(finish));
    else
        deliveryReportOp(request, model, out, std::move(finish));
}

std::string deliveryUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> export-dataset <run archive> <new folder> [--controller <id>] [--success-only]\n"
           "      replay a Development run's finished episodes in the sandbox and export them as a training dataset\n"
           "  SolvarinEngine --spatial-op <project folder> delivery-report <Delivery run archive> <new folder>\n"
           "      pair the run's green and yellow orders, replaying every saved action in the sandbox\n"
           "  SolvarinEngine --spatial-op <project folder> verify-delivery <report folder> [<Delivery run archive>]\n"
           "      replay the run again and check the saved paired report against it\n";
}

} // namespace Solvarin::SpatialOperationCLI
