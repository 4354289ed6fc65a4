// The model evaluations of the workbench: the instruction evaluation of several models on the same camera
// inputs and the visual-memory benchmark, each started through the benchmark launch frame.
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialToolLaunch.h"

#include <nlohmann/json.hpp>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

// Turns a static `read` function and a folder into the reader a launch expects. `T` follows from
// the function passed in, and a failed read becomes an empty optional. The folder is held by
// value, so the closure does not depend on the caller's path.
template <typename T>
std::function<std::optional<T>()> evaluationReader(SpatialFileResult<T> (*read)(const fs::path&), fs::path folder)
{
    return [read, folder = std::move(folder)]() -> std::optional<T> {
        auto result = read(folder);
        if (!result)
            return std::nullopt;
        return std::move(result).value();
    };
}

// A provider without a request profile is labelled "custom". The label may repeat between models,
// so the caller appends a number to it.
std::string evaluationProviderLabel(SpatialModelAPIProvider provider)
{
    return requestProfile(provider).value_or("custom");
}

} // namespace

// Builds the JSON model list together with the environment that holds the tokens. The list carries
// just the name of each token's variable, so the JSON can be passed on without containing a token.
std::optional<std::pair<std::string, std::map<std::string, std::string>>>
SpatialWorkbenchModel::instructionModelList(const std::vector<SpatialInstructionModel>& models)
{
    std::map<std::string, std::string> environment;
    nlohmann::json list = nlohmann::json::array();
    for (size_t index = 0; index < models.size(); ++index) {
        const SpatialInstructionModel& model = models[index];
        // Numbers count from 1 and keep ids and variables distinct: two models of a provider with
        // profile `p` become `p-1` and `p-2`. A model without a token still uses up its number, so
        // with tokens on the first and third the variables end in 1 and 3.
        const std::string number = std::to_string(index + 1);
        nlohmann::json entry = {{"id", evaluationProviderLabel(model.provider) + "-" + number},
            {"endpoint", model.endpoint()}, {"model_id", trimmedSpatialText(model.modelID)}};
        // The key is left out, not written as null, when the provider has no profile.
        if (const auto profile = requestProfile(model.provider))
            entry["endpoint_profile"] = *profile;
        if (!model.token.empty()) {
            const std::string variable = kInstructionTokenPrefix + number;
            entry["token_env"] = variable;
            environment[variable] = model.token;
        }
        list.push_back(std::move(entry));
    }
    try {
        // `dump` throws on malformed UTF-8, which can come in through the model id or the
        // endpoint. The result is then empty and the caller reports it.
        return std::make_pair(nlohmann::json {{"models", std::move(list)}}.dump(), std::move(environment));
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 has no JSON form.
        return std::nullopt;
    }
}

void SpatialWorkbenchModel::runInstructionEvaluation(const std::vector<SpatialInstructionModel>& models,
    const std::optional<Path>& suite, bool routeSafety, const Path& output)
{
    // Checked before the destination is asked for, so a call that cannot run leaves the status
    // line alone.
    if (isBusy() || models.empty())
        return;
    // Stays empty without a suite; with one, its folder is passed along when the destination is
    // chosen.
    std::vector<Path> outside;
    if (suite)
        outside.push_back(suite->parent_path());
    const auto destination = m_launch->benchmarkDestination(output, outside);
    if (!destination)
        return;
    // The tool refuses the same; refusing here keeps a token from reaching a process that would send it in clear.
    if (const auto refusal = spatialTokenTransportRefusal(models)) {
        benchmarkStatus.set(*refusal);
        return;
    }
    auto list = instructionModelList(models);
    if (!list) {
        benchmarkStatus.set(SpatialToolLaunch::kModelsUnencodable);
        return;
    }
    // The list travels in an environment variable too, and the command line names that variable.
    // The arguments therefore hold neither tokens nor endpoints.
    SpatialToolLaunch::Environment environment = std::move(list->second);
    environment[kInstructionModelsVariable] = std::move(list->first);
    std::vector<std::string> arguments {"--models-env", kInstructionModelsVariable, "--output", destination->string()};
    std::vector<Path> access {output};
    // A suite takes precedence: `routeSafety` has an effect only when no suite is given.
    if (suite) {
        arguments.insert(arguments.end(), {"--suite", suite->string()});
        access.push_back(*suite);
    } else if (routeSafety) {
        arguments.push_back("--route-safety");
    }
    m_launch->launchBenchmark<SpatialInstructionEvaluation>(kInstructionScript, access, arguments, environment, false,
        "Evaluating each model on matched camera inputs…",
        "Instruction evaluation archived with camera evidence and physics replay.", std::nullopt,
        evaluationReader(&SpatialInstructionEvaluation::read, *destination),
        [this](SpatialInstructionEvaluation evaluation) { instructionEvaluation.set(std::move(evaluation)); });
}

void SpatialWorkbenchModel::verifyInstructionEvaluation(const Path& archive)
{
    // Verification writes to no separate output, so the reader opens the same archive that the
    // tool was given.
    m_launch->launchBenchmark<SpatialInstructionEvaluation>(kInstructionScript, {archive},
        {"--verify", archive.string()}, {}, false, "Verifying the instruction evaluation offline…",
        "Camera inputs and physics replays verified offline.", std::nullopt,
        evaluationReader(&SpatialInstructionEvaluation::read, archive),
        [this](SpatialInstructionEvaluation evaluation) { instructionEvaluation.set(std::move(evaluation)); });
}

void SpatialWorkbenchModel::diagnoseInstructionEvaluation(const Path& archive, const Path& output)
{
    // The destination comes first, so its refusal shows even while another tool runs.
    const auto destination = m_launch->benchmarkDestination(output, {archive});
    if (!destination)
        return;
    // The archive is the input and the rebuilt evidence goes to the destination. The evaluation
    // published afterwards is read from the destination, so it replaces the one shown for the old
    // archive.
    m_launch->launchBenchmark<SpatialInstructionEvaluation>(kInstructionScript, {archive, output},
        {"--diagnose", archive.string(), "--output", destination->string()}, {}, false,
        "Replaying the archive and rebuilding decision evidence…",
        "Updated decision evidence saved with the verified archive.", std::nullopt,
        evaluationReader(&SpatialInstructionEvaluation::read, *destination),
        [this](SpatialInstructionEvaluation evaluation) { instructionEvaluation.set(std::move(evaluation)); });
}

void SpatialWorkbenchModel::runVisualMemory(const SpatialInstructionModel& model, const Path& output)
{
    // A model that is not ready or a busy workbench ends the call without a message.
    if (!model.isReady() || isBusy())
        return;
    const auto destination = m_launch->benchmarkDestination(output, {});
    if (!destination)
        return;
    // There is a single model here, so its endpoint and id are plain arguments and no JSON list is
    // needed.
    std::vector<std::string> arguments {"--endpoint", model.endpoint(), "--model-id", trimmedSpatialText(model.modelID),
        "--output", destination->string()};
    if (const auto profile = requestProfile(model.provider))
        arguments.insert(arguments.end(), {"--endpoint-profile", *profile});
    SpatialToolLaunch::Environment environment;
    // The argument names the variable and the environment carries the token itself, which keeps it
    // off the command line. Without a token both are left out.
    if (!model.token.empty()) {
        arguments.insert(arguments.end(), {"--token-env", kMemoryTokenVariable});
        environment[kMemoryTokenVariable] = model.token;
    }
    m_launch->launchBenchmark<SpatialVisualMemoryArchive>(kVisualMemoryScript, {output}, arguments, environment, false,
        "Comparing current-frame and two-frame decisions…", kVisualMemoryArchived, std::nullopt,
        evaluationReader(&SpatialVisualMemoryArchive::read, *destination),
        [this](SpatialVisualMemoryArchive archive) { visualMemory.set(std::move(archive)); });
}

void SpatialWorkbenchModel::verifyVisualMemory(const Path& archive)
{
    // As with the instruction archive, the folder being verified is also the one read and
    // published.
    m_launch->launchBenchmark<SpatialVisualMemoryArchive>(kVisualMemoryScript, {archive}, {"--verify", archive.string()},
        {}, false, "Verifying camera inputs and recorded actions offline…", "Visual memory replay verified offline.",
        std::nullopt, evaluationReader(&SpatialVisualMemoryArchive::read, archive),
        [this](SpatialVisualMemoryArchive read) { visualMemory.set(std::move(read)); });
}

void SpatialWorkbenchModel::openVisualMemory()
{
    if (isBusy())
        return;
    // Launches nothing: the status line tells whether an archive has already been published or
    // shows the plan for a first run. A busy workbench keeps its current message.
    benchmarkStatus.set(visualMemory() ? kVisualMemoryArchived : kVisualMemoryPlan);
}

} // namespace Solvarin
