/*
 * Replays a JSON array of actions on a task bundle and reports the outcome as printed lines plus
 * an exit status. The argument check has to pass before the start function runs, because that
 * function indexes the three arguments and converts the seed without testing them again. The model
 * does the replay; the callback given to afterWorkbenchLaunch then reads the preview from the
 * model, so model and stream must outlive the call.
 */
#include "App/SpatialOperationCLI.h"

#include "Core/ShortestDecimal.h"

#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// Compared character for character with the model's final status, so a change of wording on either
// side turns a good playtest into exit status 1.
constexpr const char* kPlaytestMatched = "Actions and observations matched on replay.";

} // namespace

bool isPlaytestOperation(const std::string& operation)
{
    return operation == "playtest";
}

std::optional<std::string> playtestArgumentError(const Request& request)
{
    const auto& args = request.arguments;
    if (args.size() != 3)
        return std::string("playtest needs a bundle, a seed and a JSON array of actions");
    if (!isSpatialSeedText(args[1]))
        return "playtest needs an unsigned 64-bit decimal seed, got \"" + args[1] + "\"";
    // With exceptions switched off, malformed JSON gives a discarded value that is not an array,
    // so one test refuses it along with {} and []. The elements themselves are not looked at here.
    const auto actions = nlohmann::json::parse(args[2], nullptr, false);
    if (!actions.is_array() || actions.empty())
        return std::string("playtest needs a non-empty JSON array of actions");
    return std::nullopt;
}

std::string playtestUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> playtest <bundle> <seed> <actions JSON>\n"
           "      replay a JSON array of actions on a custom task bundle twice in the sandbox and print each step\n";
}

void startPlaytest(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const fs::path bundle = fromWorkingFolder(request.arguments[0]);
    model.previewCustomTask(bundle, std::strtoull(request.arguments[1].c_str(), nullptr, 10), request.arguments[2]);
    afterWorkbenchLaunch(model, [&model, &out, finish](const std::string& status) {
        const auto& preview = model.customTaskPreview();
        // Success needs both the matching status and a stored preview, which is what makes the
        // dereferences below valid.
        const bool published = status == kPlaytestMatched && preview;
        if (!published)
            out << model.runner().output();
        out << "benchmarkStatus " << status << "\n";
        if (published) {
            for (size_t i = 0; i < preview->steps.size(); ++i)
                out << "step " << i + 1 << " " << preview->steps[i].action << " reward "
                    << shortestDecimalWithPoint(preview->steps[i].reward) << "\n";
            out << "steps " << preview->steps.size() << " requested " << preview->requested << "\n";
        }
        finish(published ? 0 : 1);
    });
}

} // namespace Solvarin::SpatialOperationCLI
