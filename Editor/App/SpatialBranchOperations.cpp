/*
 * Replays a recorded trial up to one decision and tries another action or plan from there, or
 * verifies a saved branch package offline. Arguments are checked first by branchArgumentError, and
 * startBranch relies on that when it indexes and converts them. It hands the work to the workbench
 * model and returns; the callback given to afterWorkbenchLaunch later prints the outcome and calls
 * finish. The model and the stream are captured by reference and must live until then. Success is
 * recognised by the exact status text, so those texts must stay equal to the model's.
 */
#include "App/SpatialOperationCLI.h"

#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialRandomUUID.h"
#include "Spatial/Replay/SpatialTaskAlternateAction.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

/// A branch's label as one word: "Episode continues" as episode_continues, "Task failed" as task_failure.
std::string branchOutcomeWord(const std::string& label)
{
    // Without this case the loop below would turn the label into task_failed instead of
    // task_failure.
    if (label == "Task failed")
        return "task_failure";
    std::string word;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (const char c : label)
        word += c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

} // namespace

bool isBranchOperation(const std::string& operation)
{
    return operation == "branch" || operation == "branch-plan" || operation == "verify-branch";
}

std::optional<std::string> branchArgumentError(const Request& request)
{
    const auto& args = request.arguments;
    if (request.operation == "verify-branch")
        return args.size() == 1 ? std::nullopt : std::optional<std::string>("verify-branch needs exactly one branch package");
    const bool plan = request.operation == "branch-plan";
    const std::string usage = request.operation + " needs a run archive, a controller, a seed, a decision, "
        + (plan ? "a JSON array of actions" : "an action JSON object") + " and a new output folder";
    if (args.size() != 6)
        return usage;
    if (!isSpatialSeedText(args[2]))
        return request.operation + " needs an unsigned 64-bit decimal seed, got \"" + args[2] + "\"";
    // The order of the tests matters: digits first, then at most three of them, so that stoi
    // cannot throw or overflow. "257" passes and "258" is refused.
    if (!isSpatialSeedText(args[3]) || args[3] == "0" || args[3].size() > 3 || std::stoi(args[3]) > 257)
        return request.operation + " needs a decision from 1 to 257, got \"" + args[3] + "\"";
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is neither
    // an array nor an object and so gets the usage text. An empty plan is refused, while an empty
    // action object passes.
    const auto input = nlohmann::json::parse(args[4], nullptr, false);
    if (plan ? !input.is_array() || input.empty() : !input.is_object())
        return usage;
    return std::nullopt;
}

std::string branchUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> branch <run archive> <controller> <seed> <decision> <action JSON> <new folder>\n"
           "      replay the trial to that decision in the sandbox, then the recorded and the alternate action, into a branch package\n"
           "  SolvarinEngine --spatial-op <project folder> branch-plan <run archive> <controller> <seed> <decision> <plan JSON> <new folder>\n"
           "      the same with a plan of actions against the recorded actions from that decision on\n"
           "  SolvarinEngine --spatial-op <project folder> verify-branch <branch package>\n"
           "      replay a branch package offline with its own task copy and check both branches\n";
}

void startBranch(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto& args = request.arguments;
    if (request.operation == "verify-branch") {
        model.verifyAlternateActionPackage(fromWorkingFolder(args[0]));
        afterWorkbenchLaunch(model, [&model, &out, finish](const std::string& status) {
            const bool verified = status == "Branch package verified offline.";
            if (!verified)
                out << model.runner().output();
            out << "benchmarkStatus " << status << "\n";
            finish(verified ? 0 : 1);
        });
        return;
    }
    SpatialTaskDecisionSelection selection;
    // The selection is put together from the arguments, with a fresh identifier for each call.
    selection.id = randomUUIDText();
    selection.archive = fromWorkingFolder(args[0]);
    selection.access = selection.archive;
    selection.controller = args[1];
    selection.seed = args[2];
    selection.step = std::stoll(args[3]);
    // The action goes on as the typed text, not as the parsed value; the flag after it says
    // whether that text is a plan or a single action.
    model.testAlternateAction(selection, args[4], request.operation == "branch-plan", false, fromWorkingFolder(args[5]));
    afterWorkbenchLaunch(model, [&model, &out, finish](const std::string& status) {
        const auto& result = model.customTaskAlternateResult();
        // Both the exact text and a result are required, which is what makes the dereferences
        // below valid. Otherwise the tool's output is printed ahead of the status.
        const bool saved = status == "Shared starting state verified. Alternate replay saved." && result;
        if (!saved)
            out << model.runner().output();
        out << "benchmarkStatus " << status << "\n";
        if (saved) {
            out << "recorded " << branchOutcomeWord(result->recorded.outcome) << " steps " << result->recorded.steps.size() << "\n";
            out << "alternate " << branchOutcomeWord(result->alternate.outcome) << " steps " << result->alternate.steps.size()
                << "\n";
        }
        finish(saved ? 0 : 1);
    });
}

} // namespace Solvarin::SpatialOperationCLI
