/*
 * Checks, starts and reports the command-line operations on custom task bundles, suites and run
 * archives. One table of shapes drives both recognition and argument checks, so a caller asks
 * isCustomTaskOperation, then customTaskArgumentError, and only then starts the operation, because
 * the start functions index the arguments without checking their count. The work itself is handed
 * to the workbench model, and a callback given to afterWorkbenchLaunch prints the result and
 * passes 0 or 1 to finish. These callbacks hold the model and the output stream by reference, so
 * both must outlive the launch.
 */
#include "App/SpatialOperationCLI.h"

#include "Core/Json/JsonDocument.h"
#include "Spatial/Runs/SpatialDecisionArchive.h"
#include "Spatial/Tools/SpatialDecisionJSON.h"
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <ostream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// Upper bound on "--model" pairs in one command. The refusal in customTaskArgumentError and the
// text of customTaskUsage spell out 16 by hand, so change them together.
constexpr size_t kCustomTaskModelLimit = 16;

/// The positional arguments each operation takes before its "--model" entries, and whether it takes those.
struct CustomTaskOperationShape {
    const char* name;
    // Also the index of the first flag. For custom-task it is 2: arguments 0 and 1 are the bundle
    // and the folder, and argument 2 is the first "--model".
    size_t positional;
    // False for create-custom although it takes trailing "--avoid" pairs; customTaskArgumentError
    // handles those before it looks at this field.
    bool models;
    // Returned as the refusal text, sometimes with a suffix appended, which is why it ends without
    // a full stop.
    const char* usage;
};

const std::vector<CustomTaskOperationShape>& customTaskOperationShapes()
{
    // Built once on first use and const afterwards, which lets customTaskOperationShape hand out
    // pointers into it.
    static const std::vector<CustomTaskOperationShape> shapes {
        {"custom-task", 2, true, "custom-task needs a bundle and a new output folder, then --model entries"},
        {"check-models", 1, true, "check-models needs a bundle, then --model entries"},
        {"custom-suite", 3, true,
            "custom-suite needs a suite.json, development or evaluation and a new output folder, then --model entries"},
        {"validate-custom", 1, false, "validate-custom needs exactly one bundle"},
        {"verify-custom", 1, false, "verify-custom needs exactly one run archive"},
        {"create-custom", 7, false,
            "create-custom needs a scene, agent, marker, camera, task id, instruction and a new output folder"},
        {"retry-custom", 4, true,
            "retry-custom needs a run archive, a model entry, the failed decision and a new output folder, then --model entries"},
    };
    return shapes;
}

// Matches the exact name. Null means the operation is not in the table; otherwise the pointer
// stays valid until the program's statics are destroyed.
const CustomTaskOperationShape* customTaskOperationShape(const std::string& operation)
{
    for (const auto& shape : customTaskOperationShapes())
        if (operation == shape.name)
            return &shape;
    return nullptr;
}

// Tries the short command-line names first, with "claude" and "anthropic" giving the same
// provider. Any other name goes to spatialModelAPIProvider, and an empty result makes
// customTaskModels refuse the entry.
std::optional<SpatialModelAPIProvider> customTaskProvider(const std::string& name)
{
    if (name == "openai")
        return SpatialModelAPIProvider::OpenAI;
    if (name == "gemini")
        return SpatialModelAPIProvider::Gemini;
    if (name == "claude" || name == "anthropic")
        return SpatialModelAPIProvider::Claude;
    if (name == "custom")
        return SpatialModelAPIProvider::Custom;
    return spatialModelAPIProvider(name);
}

/// The "--model <provider>,<endpoint>,<model id>" entries, tokens from SOLVARIN_SPATIAL_TOKEN_<k>; the
/// refusal text when they cannot be used.
std::variant<std::vector<SpatialInstructionModel>, std::string> customTaskModels(const Request& request, size_t from)
{
    std::vector<SpatialInstructionModel> models;
    // Steps by two because customTaskArgumentError has already established that flags and values
    // alternate, so arguments[i + 1] exists. For custom-task with two models, `from` is 2 and the
    // values are read at 3 and 5.
    for (size_t i = from; i < request.arguments.size(); i += 2) {
        const std::string& entry = request.arguments[i + 1];
        const size_t first = entry.find(',');
        // Searches again only when there is a first comma, since npos + 1 would wrap to 0 and
        // search from the start. "openai,,m1" has its commas at 6 and 7, which gives an empty
        // endpoint and the id "m1".
        const size_t second = first == std::string::npos ? first : entry.find(',', first + 1);
        const auto provider = customTaskProvider(entry.substr(0, first));
        // The substr calls below need both commas, so this return has to come before them.
        if (second == std::string::npos || !provider)
            return "--model needs <openai|gemini|claude|custom>,<endpoint>,<model id>, got \"" + entry + "\"";
        SpatialInstructionModel model = SpatialInstructionModel::make(*provider);
        const std::string endpoint = entry.substr(first + 1, second - first - 1);
        // A custom provider takes its endpoint from the entry. For a built-in one the entry may
        // leave it empty or repeat the fixed endpoint; a different one is refused instead of being
        // silently dropped.
        if (*provider == SpatialModelAPIProvider::Custom)
            model.customEndpoint = endpoint;
        else if (!endpoint.empty() && endpoint != model.endpoint())
            return "a built-in provider's endpoint is fixed; leave it empty or use custom";
        // Takes everything after the second comma, so a model id may itself contain commas.
        model.modelID = entry.substr(second + 1);
        // The size is read before push_back, so the first entry looks up suffix 1. An unset
        // variable is no error here; isReady decides below whether the model can do without a
        // token.
        if (const char* token = std::getenv(("SOLVARIN_SPATIAL_TOKEN_" + std::to_string(models.size() + 1)).c_str()))
            model.token = token;
        models.push_back(std::move(model));
    }
    // Looks at the complete list, and before the readiness test, so a refusal over how tokens
    // would be sent is reported ahead of a missing field.
    if (const auto refusal = spatialTokenTransportRefusal(models))
        return *refusal;
    // Stops at the first model that is not ready. The number in the message is one-based, to match
    // the token variable's suffix.
    for (size_t k = 0; k < models.size(); ++k)
        if (!models[k].isReady())
            return "model " + std::to_string(k + 1) + " needs a model id, an endpoint and, for a built-in provider, "
                + "a token in SOLVARIN_SPATIAL_TOKEN_" + std::to_string(k + 1);
    return models;
}

// Prints extra detail only: when report.json cannot be read within the bound or has another shape,
// nothing is printed and the caller's exit code stays as it was.
void printCustomTaskTrials(const fs::path& run, std::ostream& out)
{
    const auto bytes = boundedDecisionJSON(run / "report.json", 4194304);
    if (!bytes)
        return;
    const auto report = JsonDocument::parseOrDiscarded(bytes.value());
    if (!report.is_object() || !report.contains("trials") || !report["trials"].is_array())
        return;
    // The case name appears only for trials that carry one. Case "a", controller "model-1", seed
    // "3", outcome "success" and 12 decisions print "trial a model-1/3 success decisions 12".
    for (const auto& trial : report["trials"])
        if (trial.is_object())
            out << "trial " << (trial.contains("case") ? trial.value("case", "") + " " : std::string())
                << trial.value("controller", "") << "/" << trial.value("seed", "") << " "
                << trial.value("outcome", "") << " decisions " << trial.value("decisions", 0) << "\n";
}

/// The archive's controller error of the named entry at that decision; the refusal text when there is none.
std::variant<SpatialDecisionArchive::ControllerError, std::string> retryCustomTrialError(
    const fs::path& archive, const std::string& entry, const std::string& decision)
{
    auto read = SpatialDecisionArchive::read(archive);
    if (!read)
        return "the run archive cannot be read: " + read.error().description();
    // The failure is tested for presence before its step is read. The step is compared as text, so
    // "3" matches step 3 but "03" does not. When several seeds of the entry failed at the same
    // decision, the first one in the archive's order is taken.
    for (const auto& trial : read->trials)
        if (trial.controller == entry && trial.outcome == "policy_error" && trial.controllerFailure
            && std::to_string(trial.controllerFailure->step) == decision)
            return SpatialDecisionArchive::ControllerError {trial, *trial.controllerFailure, archive,
                archive / "trials" / trial.controller / trial.seed / "trial.html"};
    return "the run archive has no failure of " + entry + " at decision " + decision;
}

// Resolves the entry name twice before anything is launched: to a recorded failure in the archive,
// and to a position in the "--model" list. If either fails, the command ends with 1 and no run is
// started.
void retryCustomTrial(const Request& request, SpatialWorkbenchModel& model,
    const std::vector<SpatialInstructionModel>& models, std::ostream& out, std::function<void(int)> finish)
{
    const fs::path archive = fromWorkingFolder(request.arguments[0]);
    const std::string& entry = request.arguments[1];
    // Stays equal to models.size() when no name matches, which the test below reads as missing.
    // "model-2" gives index 1, so retrying it takes at least two "--model" entries, in the right
    // order.
    size_t index = 0;
    for (; index < models.size(); ++index)
        if (entry == "model-" + std::to_string(index + 1))
            break;
    auto found = retryCustomTrialError(archive, entry, request.arguments[2]);
    const std::string* refusal = std::get_if<std::string>(&found);
    const std::string missing = "no --model entry is numbered " + entry;
    // When both lookups fail, the archive's refusal is the one printed.
    if (refusal || index == models.size()) {
        out << "benchmarkStatus " << (refusal ? *refusal : missing) << "\n";
        finish(1);
        return;
    }
    // Keeps the path as typed for the printed report line, while the model receives the resolved
    // one. It is a copy, so the callback does not depend on the request.
    const std::string given = request.arguments[3];
    model.retryCustomTask(std::get<0>(found), models[index], index, fromWorkingFolder(given));
    afterWorkbenchLaunch(model, [&model, &out, finish, given](const std::string& status) {
        out << "benchmarkStatus " << status << "\n";
        // Success needs this exact status text as well as a report path. Rewording the status in
        // the workbench model alone would turn good runs into exit code 1.
        const bool published = status == "Custom task report verified." && model.customTaskReport();
        if (published) {
            out << "report " << (fs::path(given) / "report.html").string() << "\n";
            printCustomTaskTrials(model.customTaskReport()->parent_path(), out);
        } else {
            out << model.runner().output();
        }
        finish(published ? 0 : 1);
    });
}

} // namespace

bool isCustomTaskOperation(const std::string& operation)
{
    return customTaskOperationShape(operation) != nullptr;
}

// The operation must be in the table, as the shape is dereferenced without a test. Counts and
// flags are checked here; the contents of the model entries are parsed later, in startCustomTask.
std::optional<std::string> customTaskArgumentError(const std::string& operation, const std::vector<std::string>& arguments)
{
    const CustomTaskOperationShape* shape = customTaskOperationShape(operation);
    // Must come before the subtraction below, which is unsigned and would wrap round on too few
    // arguments.
    if (arguments.size() < shape->positional)
        return std::string(shape->usage);
    const size_t rest = arguments.size() - shape->positional;
    if (operation == "create-custom") {
        // With seven positional arguments, flags sit at 7, 9 and so on, with their values at 8 and
        // 10. The second test refuses a final "--avoid" that has no value.
        for (size_t i = shape->positional; i < arguments.size(); i += 2)
            if (arguments[i] != "--avoid" || i + 1 == arguments.size())
                return std::string(shape->usage) + ", then --avoid entries";
        return std::nullopt;
    }
    if (!shape->models)
        return rest == 0 ? std::nullopt : std::optional<std::string>(shape->usage);
    // At least one pair is required. A rest of 32 is 16 models and passes; 33 is odd and 34 would
    // be 17 models, so both are refused.
    if (rest == 0 || rest % 2 != 0 || rest / 2 > kCustomTaskModelLimit)
        return std::string(shape->usage) + " (1 to 16)";
    for (size_t i = shape->positional; i < arguments.size(); i += 2)
        if (arguments[i] != "--model")
            return std::string(shape->usage);
    return std::nullopt;
}

// Expects arguments that customTaskArgumentError accepted. create-custom belongs to
// startCreateCustom: here it would reach the last branch and be treated as a bundle to validate.
void startCustomTask(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const CustomTaskOperationShape& shape = *customTaskOperationShape(request.operation);
    std::vector<SpatialInstructionModel> models;
    if (shape.models) {
        auto parsed = customTaskModels(request, shape.positional);
        if (auto* refusal = std::get_if<std::string>(&parsed)) {
            out << "benchmarkStatus " << *refusal << "\n";
            finish(1);
            return;
        }
        models = std::get<0>(std::move(parsed));
    }
    const fs::path target = fromWorkingFolder(request.arguments[0]);
    const std::string operation = request.operation;
    if (operation == "custom-task" || operation == "custom-suite") {
        const bool suite = operation == "custom-suite";
        const std::string given = request.arguments[suite ? 2 : 1];
        const fs::path output = fromWorkingFolder(given);
        // Stays empty for custom-task, which runs a single bundle and has no partitions.
        std::optional<SpatialCustomTaskPartition> partition;
        if (suite) {
            const std::string& name = request.arguments[1];
            // The file name and the partition are compared exactly, so "Development" is refused
            // before any launch.
            if (target.filename() != "suite.json" || (name != "development" && name != "evaluation")) {
                out << "benchmarkStatus custom-suite needs a suite.json and development or evaluation\n";
                finish(1);
                return;
            }
            partition = name == "development" ? SpatialCustomTaskPartition::development : SpatialCustomTaskPartition::evaluation;
        }
        // The model is given the folder that holds the suite file: "s/suite.json" is passed on as
        // "s".
        model.runCustomTask(suite ? target.parent_path() : target, partition, models, std::nullopt, 1, output);
        afterWorkbenchLaunch(model, [&model, &out, finish, given, output](const std::string& status) {
            out << "benchmarkStatus " << status << "\n";
            const bool published = status == "Custom task report verified." && model.customTaskReport();
            if (published) {
                out << "report " << (fs::path(given) / "report.html").string() << "\n";
                printCustomTaskTrials(model.customTaskReport()->parent_path(), out);
            } else {
                out << model.runner().output();
            }
            finish(published ? 0 : 1);
        });
    } else if (operation == "check-models") {
        model.checkCustomTaskModels(target, std::nullopt, std::nullopt, models, std::nullopt);
        afterWorkbenchLaunch(model, [&model, &out, finish](const std::string& status) {
            // A model that answered with an error is reported but does not fail the command; the
            // exit code is 0 once a probe exists. A result without an error must carry an action,
            // because it is dereferenced here.
            if (const auto& probe = model.customModelProbe())
                for (const auto& result : probe->results)
                    out << "model " << result.id << " " << (result.error ? "error " + *result.error : "ok " + *result.action)
                        << "\n";
            out << "benchmarkStatus " << status << "\n";
            finish(model.customModelProbe() ? 0 : 1);
        });
    } else if (operation == "retry-custom") {
        retryCustomTrial(request, model, models, out, std::move(finish));
    } else {
        const bool verify = operation == "verify-custom";
        // The two operations differ in the call they make and in the final text that counts as
        // success. Any other text prints the tool output ahead of the status and exits with 1.
        const std::string expected = verify ? "Custom task report verified." : "Reset and first action matched offline replay.";
        if (verify)
            model.verifyCustomTask(target, 1);
        else
            model.validateCustomTask(target);
        afterWorkbenchLaunch(model, [&model, &out, finish, expected](const std::string& status) {
            if (status != expected)
                out << model.runner().output();
            out << "benchmarkStatus " << status << "\n";
            finish(status == expected ? 0 : 1);
        });
    }
}

void startCreateCustom(const Request& request, SpatialWorkbenchModel& model, EditorState& editor, std::ostream& out,
    std::function<void(int)> finish)
{
    const auto& args = request.arguments;
    std::vector<std::string> avoid;
    // Arguments 0 to 6 are positional and 7 is the first "--avoid", so the entities are at 8, 10
    // and so on.
    for (size_t i = 8; i < args.size(); i += 2)
        avoid.push_back(args[i]);
    const std::string given = args[6];
    // The World frame opens the project through the bridge alone; the editor learns its root here.
    if (!editor.projectRootURL() && model.project())
        editor.projectRootURL.set(*model.project());
    // The model takes the task id and instruction before the agent, marker and camera, unlike the
    // command line. All five are plain strings here, so take care when reordering. The 0.5 and 600
    // are the goal radius and step count that customTaskUsage quotes.
    model.createCustomWorldTask(editor, args[4], args[5], args[1], args[2], args[3], avoid, 0.5, 600, fromWorkingFolder(given));
    afterWorkbenchLaunch(model, [&model, &out, finish, given](const std::string& status) {
        // Success is judged by whether a bundle was created, not by the wording of the status.
        if (!model.createdCustomTask())
            out << model.runner().output();
        out << "benchmarkStatus " << status << "\n";
        if (model.createdCustomTask())
            out << "bundle " << given << "\n";
        finish(model.createdCustomTask() ? 0 : 1);
    });
}

// Written by hand and not generated from the shape table, so a new or changed operation needs an
// edit in both places.
std::string customTaskUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> custom-task <bundle> <new folder> --model <provider>,<endpoint>,<model id>...\n"
           "      run a custom task bundle against 1 to 16 model endpoints (tokens in SOLVARIN_SPATIAL_TOKEN_<k>)\n"
           "  SolvarinEngine --spatial-op <project folder> custom-suite <suite.json> <development|evaluation> <new folder> --model <provider>,<endpoint>,<model id>...\n"
           "      run one partition of a custom task suite against the model endpoints\n"
           "  SolvarinEngine --spatial-op <project folder> check-models <bundle> --model <provider>,<endpoint>,<model id>...\n"
           "      ask every model once for an action on the bundle's first observation\n"
           "  SolvarinEngine --spatial-op <project folder> validate-custom <bundle>\n"
           "      replay reset, observations and the first action of a bundle twice in the sandbox\n"
           "  SolvarinEngine --spatial-op <project folder> verify-custom <run archive>\n"
           "      replay every archived trial offline in the sandbox\n"
           "  SolvarinEngine --spatial-op <project folder> create-custom <scene> <agent> <marker> <camera> <task id> <instruction> <new folder> [--avoid <entity>...]\n"
           "      copy the saved World into a custom task bundle (goal radius 0.5, 600 steps) and check it in the sandbox\n"
           "  SolvarinEngine --spatial-op <project folder> retry-custom <run archive> <model-i> <decision> <new folder> --model <provider>,<endpoint>,<model id>...\n"
           "      retry the entry's failed trial from that decision, replaying the earlier ones from the archive\n";
}

} // namespace Solvarin::SpatialOperationCLI
