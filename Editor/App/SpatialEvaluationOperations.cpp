// The model-evaluation operations of `--spatial-op`: the instruction evaluation of several models on the
// same camera inputs, its offline verification, and the visual-memory benchmark and its verification,
// each through the workbench model.
#include "App/SpatialOperationCLI.h"

#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <sstream>

namespace Solvarin::SpatialOperationCLI {

namespace fs = std::filesystem;

namespace {

// Completed with a one-based model number for instruction-eval, where each model can have its own
// token.
constexpr const char* kEvalOpTokenPrefix = "SOLVARIN_SPATIAL_TOKEN_";
// The unnumbered variable, read for visual-memory, which takes a single model.
constexpr const char* kEvalOpMemoryToken = "SOLVARIN_SPATIAL_TOKEN";

// The status texts by which evalOpLaunch recognises a started and a finished run. They must equal
// the workbench model's own texts character for character, including the ellipsis; with any
// difference a good run exits with 1.
struct EvalOpTexts {
    const char* running;
    const char* completed;
};

/// "<provider>,<endpoint>,<model id>" with the provider's label ("openai", "gemini", "anthropic", "custom");
/// the model id keeps any further commas.
std::optional<SpatialInstructionModel> evalOpModel(const std::string& text)
{
    const size_t first = text.find(',');
    // Avoids searching from npos + 1, which would wrap to 0. With fewer than two commas the entry
    // is refused before any part is cut out.
    const size_t second = first == std::string::npos ? first : text.find(',', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const std::string label = text.substr(0, first);
    for (SpatialModelAPIProvider provider : allSpatialModelAPIProviders()) {
        // A provider without a request profile answers to the label "custom". Labels are matched
        // exactly, so "anthropic" is accepted here but the short name "claude", which custom tasks
        // allow, depends on there being a profile of that name.
        if (requestProfile(provider).value_or("custom") != label)
            continue;
        SpatialInstructionModel model = SpatialInstructionModel::make(provider);
        model.customEndpoint = text.substr(first + 1, second - first - 1);
        model.modelID = text.substr(second + 1);
        return model;
    }
    return std::nullopt;
}

/// Waits for the launch `start` began to end, then prints the tool's output and the status; `result` prints
/// what was published and tells whether there is something to print. Exit 0 only for the completed text.
void evalOpLaunch(SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish, EvalOpTexts texts,
    std::function<bool(std::ostream&)> result, const std::function<void()>& start)
{
    // Runs before this function returns, so `start` may capture the caller's locals by reference.
    // `result` is kept by the observer below and must capture only what outlives the launch.
    start();
    // A status other than the running text right after the start means the launch did not get
    // under way; its text is printed as the reason.
    if (model.benchmarkStatus() != texts.running) {
        printKeyedLines(out, "benchmarkStatus", model.benchmarkStatus());
        finish(1);
        return;
    }
    // The flag is shared, so copies of the callback see the same value and finish is called at
    // most once, even if the status changes again after the end.
    model.benchmarkStatus.observe([&model, &out, finish, texts, result, fired = std::make_shared<bool>(false)](
                                      const std::string& now) {
        if (*fired || now == texts.running)
            return;
        *fired = true;
        // Observers run before the text is stored; the result was published before it.
        printToolOutput(out, model.runner().output());
        printKeyedLines(out, "benchmarkStatus", now);
        // The order matters: `result` prints only after the completed text was seen, and a false
        // answer from it still makes the exit code 1.
        const bool done = now == texts.completed && result(out);
        finish(done ? 0 : 1);
    });
}

/// One line per model of the evaluation, in list order: the trials that reached their target.
bool evalOpPrintEvaluation(SpatialWorkbenchModel& model, std::ostream& out)
{
    const auto& evaluation = model.instructionEvaluation();
    if (!evaluation)
        return false;
    const auto& summary = evaluation->report.summary;
    // Keys end in the model's number; order by it, so model 10 follows model 9.
    std::vector<std::pair<long long, std::string>> keys;
    for (const auto& [key, totals] : summary) {
        // Takes the digits after the last dash: "model-10" gives 10. A key without a dash, or with
        // anything but digits after it, counts as 0 and so sorts ahead of the numbered ones.
        const size_t dash = key.rfind('-');
        const std::string number = dash == std::string::npos ? std::string() : key.substr(dash + 1);
        // At most nine digits are accepted, which keeps std::stoll from overflowing and throwing.
        const bool numbered = !number.empty() && number.size() < 10
            && number.find_first_not_of("0123456789") == std::string::npos;
        keys.emplace_back(numbered ? std::stoll(number) : 0, key);
    }
    // Pairs compare by number and then by key text, so keys with equal numbers still come out in a
    // fixed order.
    std::sort(keys.begin(), keys.end());
    for (const auto& [number, key] : keys) {
        const auto& totals = summary.at(key);
        out << "model " << key << " followed " << totals.trialsReached << "/" << totals.trials << "\n";
    }
    return true;
}

bool evalOpPrintMemory(SpatialWorkbenchModel& model, std::ostream& out)
{
    // Without an archive this returns false, which evalOpLaunch turns into exit code 1 even after
    // the completed text.
    const auto& archive = model.visualMemory();
    if (!archive)
        return false;
    // Each trial counts as one request: three pairs of two trials print "pairs 3 requests 6".
    size_t requests = 0;
    for (const auto& pair : archive->report.pairs)
        requests += pair.trials.size();
    out << "pairs " << archive->report.pairs.size() << " requests " << requests << "\n";
    return true;
}

} // namespace

bool isEvaluationOperation(const std::string& operation)
{
    return operation == "instruction-eval" || operation == "instruction-verify" || operation == "visual-memory"
        || operation == "visual-memory-verify";
}

// Must accept the request before startEvaluation, which indexes the arguments and dereferences
// parsed entries without testing them.
std::optional<std::string> evaluationArgumentError(const Request& request)
{
    const auto& args = request.arguments;
    const std::string& op = request.operation;
    if (op == "instruction-eval") {
        if (args.size() < 3)
            return std::string("instruction-eval needs a suite, a new folder and at least one "
                               "<provider>,<endpoint>,<model id>");
        // Parses every entry just to see whether it is well formed; startEvaluation parses them
        // again to keep the result. Whether a token is set is not looked at here.
        for (size_t index = 2; index < args.size(); ++index)
            if (!evalOpModel(args[index]))
                return "instruction-eval: \"" + args[index]
                    + "\" is not <provider>,<endpoint>,<model id> with provider openai, gemini, anthropic or custom";
    }
    if ((op == "instruction-verify" || op == "visual-memory-verify") && args.size() != 1)
        return op + " needs exactly one folder";
    if (op == "visual-memory" && args.size() != 3)
        return std::string("visual-memory needs an endpoint, a model id and a new folder");
    return std::nullopt;
}

// The token numbers in this text follow the order of the model entries, as startEvaluation assigns
// them.
std::string evaluationUsage()
{
    return "  SolvarinEngine --spatial-op <project folder> instruction-eval <suite folder> <folder> <provider>,<endpoint>,<model id>...\n"
           "      run an instruction suite for each model on the same camera inputs (token k from SOLVARIN_SPATIAL_TOKEN_<k>)\n"
           "  SolvarinEngine --spatial-op <project folder> instruction-verify <folder>\n"
           "      replay an instruction evaluation's camera inputs and physics offline\n"
           "  SolvarinEngine --spatial-op <project folder> visual-memory <endpoint> <model id> <folder>\n"
           "      compare current-frame and two-frame decisions (token from SOLVARIN_SPATIAL_TOKEN)\n"
           "  SolvarinEngine --spatial-op <project folder> visual-memory-verify <folder>\n"
           "      replay a visual-memory run's camera inputs and recorded actions offline\n";
}

void startEvaluation(const Request& request, SpatialWorkbenchModel& model, std::ostream& out, std::function<void(int)> finish)
{
    model.useProject(request.project);
    const auto& args = request.arguments;
    const std::string& op = request.operation;
    if (op == "instruction-eval") {
        fs::path suite = fromWorkingFolder(args[0]);
        std::error_code ec;
        // The suite may be given as its folder or as the file itself. The error_code overload does
        // not throw, so a path that does not exist is passed on unchanged and left to the launch.
        if (fs::is_directory(suite, ec))
            suite /= "suite.json";
        std::vector<SpatialInstructionModel> models;
        for (size_t index = 2; index < args.size(); ++index) {
            SpatialInstructionModel parsed = *evalOpModel(args[index]);
            // Tokens come from this process's own environment, never from its arguments.
            if (const char* token = std::getenv((kEvalOpTokenPrefix + std::to_string(index - 1)).c_str()))
                parsed.token = token;
            models.push_back(std::move(parsed));
        }
        const fs::path output = fromWorkingFolder(args[1]);
        evalOpLaunch(model, out, std::move(finish),
            {"Evaluating each model on matched camera inputs…",
                "Instruction evaluation archived with camera evidence and physics replay."},
            [&model](std::ostream& stream) { return evalOpPrintEvaluation(model, stream); },
            [&] { model.runInstructionEvaluation(models, suite, false, output); });
    } else if (op == "instruction-verify") {
        const fs::path archive = fromWorkingFolder(args[0]);
        evalOpLaunch(model, out, std::move(finish),
            {"Verifying the instruction evaluation offline…", "Camera inputs and physics replays verified offline."},
            [&model](std::ostream& stream) { return evalOpPrintEvaluation(model, stream); },
            [&] { model.verifyInstructionEvaluation(archive); });
    } else if (op == "visual-memory") {
        // This operation takes no provider name, so the endpoint argument is used through the
        // custom provider.
        SpatialInstructionModel memory = SpatialInstructionModel::make(SpatialModelAPIProvider::Custom);
        memory.customEndpoint = args[0];
        memory.modelID = args[1];
        if (const char* token = std::getenv(kEvalOpMemoryToken))
            memory.token = token;
        // Checked before launching. The message depends on the cause: an endpoint over which the
        // token may not be sent gets the HTTPS text, otherwise the endpoint or model id is asked
        // for.
        if (!memory.isReady()) {
            out << "benchmarkStatus "
                << (memory.endpointCarriesTokenSafely() ? "Give a model endpoint and a model id." : kSpatialTokenNeedsHTTPS)
                << "\n";
            finish(1);
            return;
        }
        const fs::path output = fromWorkingFolder(args[2]);
        evalOpLaunch(model, out, std::move(finish),
            {"Comparing current-frame and two-frame decisions…", SpatialWorkbenchModel::kVisualMemoryArchived},
            [&model](std::ostream& stream) { return evalOpPrintMemory(model, stream); },
            [&] { model.runVisualMemory(memory, output); });
    } else {
        // Reached by visual-memory-verify, and by any name not tested above, so callers should ask
        // isEvaluationOperation first.
        const fs::path archive = fromWorkingFolder(args[0]);
        evalOpLaunch(model, out, std::move(finish),
            {"Verifying camera inputs and recorded actions offline…", "Visual memory replay verified offline."},
            [&model](std::ostream& stream) { return evalOpPrintMemory(model, stream); },
            [&] { model.verifyVisualMemory(archive); });
    }
}

} // namespace Solvarin::SpatialOperationCLI
