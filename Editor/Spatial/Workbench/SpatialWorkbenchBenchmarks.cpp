// The matched-benchmark operations of the workbench model: the export from the saved World scene, the
// selected suite, and the reference, model-API, local-model and verification runs of the launch frame.
#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialRandomUUID.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Core/Files/AtomicFile.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <random>

namespace Solvarin {

namespace fs = std::filesystem;

namespace {

const char* const kBenchSaveWorld = "Save the current World scene before exporting a benchmark.";
const char* const kBenchSceneOutside = "Choose a saved .sscene inside the current project.";
const char* const kBenchDestinationRefused = "Choose a new benchmark folder outside the source project.";
const char* const kBenchExportTools = "Benchmark export requires the Spatial SDK, authoring tools and the bundled Metal runtime.";
const char* const kBenchExportFailed = "Benchmark export failed. See tool output for details.";
// Must open the line to count. The line is then shown whole, with this prefix included.
const char* const kBenchExportFailurePrefix = "Spatial authoring failed:";
const char* const kBenchLlamaMissing = "Choose an installed llama-server in Experiments → Task → Local Llama Settings.";

/// Links resolved and dots removed as far as the path exists.
fs::path benchResolved(const fs::path& path)
{
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    // weakly_canonical accepts a path whose last parts do not exist yet, which a new export
    // destination needs. If it fails, the absolute path is used, so the text comparisons in
    // exportBenchmark still get a normalised path.
    const fs::path resolved = fs::weakly_canonical(ec ? path : absolute, ec);
    return (ec ? absolute : resolved).lexically_normal();
}

/// The last line of `output` (split at line feeds, empty lines dropped) that starts with the export's
/// failure prefix.
std::optional<std::string> benchExportFailureLine(const std::string& output)
{
    std::optional<std::string> last;
    size_t start = 0;
    // The "<=" is harmless for empty output: the loop runs once on an empty line and then stops,
    // since start becomes size + 1. The same step ends the loop after a last line without a line
    // feed.
    while (start <= output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (!line.empty() && line.rfind(kBenchExportFailurePrefix, 0) == 0)
            last = line;
        start = end + 1;
    }
    return last;
}

// Binds a result reader to its folder as a callable without arguments, the form launchBenchmark is
// given. A failed read becomes an empty optional, and its error text is dropped. The folder is
// held by value, so it outlives the method that launches the run.
template <class T>
std::function<std::optional<T>()> benchReader(SpatialFileResult<T> (*read)(const fs::path&), fs::path folder)
{
    return [read, folder = std::move(folder)]() -> std::optional<T> {
        auto result = read(folder);
        if (!result)
            return std::nullopt;
        return std::move(result).value();
    };
}

} // namespace

std::string SpatialWorkbenchModel::benchmarkNumberText(double value)
{
    char text[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and it ignores the locale.
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    std::string result = error == std::errc() ? std::string(text, end) : std::to_string(value);
    // Whole numbers get a fraction, so 2 becomes "2.0", while "0.25" and "1e+30" stay as they are.
    // The "n" catches "inf" and "nan", which must not get one.
    if (result.find_first_of(".eEn") == std::string::npos)
        result += ".0";
    return result;
}

std::vector<std::string> SpatialWorkbenchModel::benchmarkExportArguments(const DadevudOzurumarkExportRequest& request,
    const Path& project, const std::string& scene, const Path& instruction, const Path& destination)
{
    // The order matters where a flag takes several values: the goal's numbers must directly follow
    // "--goal", and the seeds "--seeds", which is why each flag ends its block and a loop comes
    // next.
    std::vector<std::string> arguments {"--project", (project / "Project.sproj").string(), "--scene", scene, "--id",
        "world-obstacle", "--agent", request.agent, "--obstacle", request.obstacle, "--camera", request.camera, "--goal"};
    for (const double value : request.goal)
        arguments.push_back(benchmarkNumberText(value));
    arguments.insert(arguments.end(), {"--radius", benchmarkNumberText(request.radius), "--spawn-jitter",
                                          benchmarkNumberText(request.spawnJitter), "--seeds"});
    for (const uint64_t seed : request.seeds)
        arguments.push_back(std::to_string(seed));
    arguments.insert(arguments.end(), {"--instruction", instruction.string(), "--output", destination.string()});
    return arguments;
}

// Checks the editor state and the paths, writes the instruction to a scratch folder and starts the
// authoring script. False means a refusal with its reason in status. True means that the tool was
// started; the new suite is selected only when the completion finds it.
bool SpatialWorkbenchModel::exportBenchmark(const DadevudOzurumarkExportRequest& request, EditorState& editor)
{
    if (isBusy() || editor.isPlaying() || editor.sceneDirty() || editor.activeOperation() || !m_project
        || editor.projectRootURL() != m_project || !editor.sceneURL()) {
        status.set(kBenchSaveWorld);
        return false;
    }
    const Path project = benchResolved(*m_project);
    const Path scene = benchResolved(*editor.sceneURL());
    // The closing slash keeps /a/proj2 from passing as inside /a/proj. A project at "/" already
    // ends in one, and a second would match nothing.
    const std::string prefix = project.string() == "/" ? "/" : project.string() + "/";
    if (scene.string().rfind(prefix, 0) != 0 || scene.extension() != ".sscene") {
        status.set(kBenchSceneOutside);
        return false;
    }
    const Path destination = benchResolved(request.destination);
    std::error_code ec;
    // symlink_status looks at the link itself, so even a link that points nowhere counts as an
    // existing destination and is refused.
    if (destination == project || destination.string().rfind(prefix, 0) == 0
        || fs::exists(fs::symlink_status(destination, ec))) {
        status.set(kBenchDestinationRefused);
        return false;
    }
    const Path root = m_launch->locations().root;
    const Path scriptPath = root / SpatialToolLaunch::kToolFolder / kBenchmarkAuthoringScript;
    const auto runtime = m_launch->benchmarkRuntimeArguments();
    if (!fs::is_regular_file(scriptPath, ec) || !runtime) {
        status.set(kBenchExportTools);
        return false;
    }
    const Path scratch = fs::temp_directory_path(ec) / ("SolvarinBenchmark-" + randomUUIDText());
    std::string failure;
    // The first ec belongs to temp_directory_path. create_directory returns false without an error
    // when the folder already exists, so its result and its error are both tested, and that case
    // gets a text of its own.
    if (ec || !fs::create_directory(scratch, ec) || ec) {
        failure = ec ? ec.message() : std::string("The scratch folder could not be created.");
    } else if (!AtomicFile::write(scratch / "instruction.txt", std::string_view(request.instruction), &failure)) {
        if (failure.empty())
            failure = "The instruction could not be written.";
    }
    if (!failure.empty()) {
        fs::remove_all(scratch, ec);
        status.set(failure);
        return false;
    }
    std::vector<std::string> arguments {"python3", scriptPath.string()};
    // Cutting off the prefix leaves the scene's path below the project, such as Scenes/a.sscene.
    const auto own = benchmarkExportArguments(request, *m_project, scene.string().substr(prefix.size()),
        scratch / "instruction.txt", destination);
    arguments.insert(arguments.end(), own.begin(), own.end());
    arguments.insert(arguments.end(), runtime->begin(), runtime->end());
    pause();
    bumpSerial();
    status.set("Exporting matched benchmark…");
    // Read after the bump, so the completion can tell whether another operation has changed the
    // serial since.
    const uint64_t serial = m_operationSerial;
    std::weak_ptr<bool> alive = m_alive;
    m_runner->run(arguments, root, {}, [this, alive, serial, scratch, destination](int32_t exitStatus) {
        std::error_code removeError;
        // Done before the test below, so the scratch folder goes even when the model is gone or
        // the export is outdated.
        fs::remove_all(scratch, removeError);
        if (alive.expired() || m_operationSerial != serial)
            return;
        std::error_code ec;
        const Path suite = destination / "suite.json";
        // A zero exit alone is not enough: the suite file has to be there before it can be
        // selected.
        if (exitStatus != 0 || !fs::exists(suite, ec)) {
            status.set(benchExportFailureLine(m_runner->output()).value_or(kBenchExportFailed));
            return;
        }
        // Selecting writes to benchmarkStatus, while the export reports in status, so the two
        // messages do not replace each other.
        selectBenchmarkSuite(suite);
        status.set("Benchmark exported to " + destination.filename().string() + ".");
    });
    return true;
}

void SpatialWorkbenchModel::selectBenchmarkSuite(const Path& url)
{
    if (isBusy())
        return;
    benchmarkSuite.set(url);
    // The result and the comparison belong to the suite chosen before, so they are cleared and not
    // shown beside the new one.
    benchmarkResult.set(std::nullopt);
    benchmarkComparison.set(std::nullopt);
    benchmarkStatus.set("Suite selected.");
}

void SpatialWorkbenchModel::runBenchmarkReference(const std::string& partition, const Path& output)
{
    const auto suite = benchmarkSuite();
    if (!suite)
        return;
    const auto destination = m_launch->benchmarkDestination(output, {suite->parent_path()});
    if (!destination)
        return;
    // The tool writes to the destination that the reader later opens, so both must get the same
    // path. A reference is read with readReference, while the model runs below use read.
    m_launch->launchBenchmark<DadevudOzurumarkResult>(kBenchmarkSuiteScript, {*suite, output},
        {"--output", destination->string(), "--partition", partition, "--physics-reference"}, {}, true,
        "Searching for goal-reaching actions in the physics runtime…", "Physics reference recorded and replayed.",
        std::nullopt, benchReader(&DadevudOzurumarkResult::readReference, *destination),
        [this](DadevudOzurumarkResult result) { benchmarkResult.set(std::move(result)); });
}

void SpatialWorkbenchModel::runBenchmark(const std::string& endpoint, const std::string& modelID,
    const std::optional<std::string>& profile, const std::string& token, const std::string& partition, const Path& output)
{
    const auto suite = benchmarkSuite();
    if (!suite)
        return;
    const auto destination = m_launch->benchmarkDestination(output, {suite->parent_path()});
    if (!destination)
        return;
    // The tools refuse the same; refusing here keeps the token from reaching a process at all.
    if (!token.empty() && !isTokenSafeEndpoint(endpoint)) {
        benchmarkStatus.set(kSpatialTokenNeedsHTTPS);
        return;
    }
    // The model is named by endpoint and id here, so no local files are involved and the launch
    // lists just the suite and the output.
    std::vector<std::string> arguments {"--output", destination->string(), "--endpoint", endpoint, "--model-id",
        modelID, "--partition", partition, "--physics-reference"};
    if (profile)
        arguments.insert(arguments.end(), {"--endpoint-profile", *profile});
    SpatialToolLaunch::Environment environment;
    // The argument list carries the variable's name and the environment its value, so the token
    // does not show up among the arguments. Without a token the tool gets neither.
    if (!token.empty()) {
        arguments.insert(arguments.end(), {"--token-env", kBenchmarkTokenVariable});
        environment[kBenchmarkTokenVariable] = token;
    }
    m_launch->launchBenchmark<DadevudOzurumarkResult>(kBenchmarkModelScript, {*suite, output}, arguments, environment,
        true, "Evaluating the model API against the suite…",
        "Model API run archived. See the results for outcomes and API errors.", std::nullopt,
        benchReader(&DadevudOzurumarkResult::read, *destination),
        [this](DadevudOzurumarkResult result) { benchmarkResult.set(std::move(result)); });
}

void SpatialWorkbenchModel::runBenchmark(
    const Path& weights, const Path& projector, const std::string& partition, const Path& output)
{
    const auto suite = benchmarkSuite();
    if (!suite)
        return;
    const auto destination = m_launch->benchmarkDestination(output, {suite->parent_path()});
    if (!destination)
        return;
    const Path server = m_launch->llamaServer();
    std::error_code ec;
    // Tested before the launch so that a missing server gives a message that says where to choose
    // one. A directory could pass access on its own, hence the regular-file test.
    if (!fs::is_regular_file(server, ec) || ::access(server.c_str(), X_OK) != 0) {
        benchmarkStatus.set(kBenchLlamaMissing);
        return;
    }
    // The weights and the projector join the suite and the output in the path list, because the
    // tool is told to load them through "--model" and "--projector".
    m_launch->launchBenchmark<DadevudOzurumarkResult>(kBenchmarkModelScript, {*suite, weights, projector, output},
        {"--output", destination->string(), "--model", weights.string(), "--projector", projector.string(), "--server",
            server.string(), "--partition", partition, "--physics-reference"},
        {}, true, "Running the local vision model…", "Model run complete. Camera and action replay checks passed.",
        std::nullopt, benchReader(&DadevudOzurumarkResult::read, *destination),
        [this](DadevudOzurumarkResult result) { benchmarkResult.set(std::move(result)); });
}

void SpatialWorkbenchModel::verifyBenchmark(const Path& run)
{
    std::error_code ec;
    // model-run.json decides which kind of run this is; a folder without it is treated as a
    // physics reference. As the link itself is examined, a dangling one counts as present.
    const bool modelRun = fs::exists(fs::symlink_status(run / "model-run.json", ec));
    const auto suite = benchmarkSuite();
    std::vector<Path> access {run};
    // The suite goes in front when one is selected, as in the runs above. Without one,
    // verification still starts, with the run folder alone.
    if (suite)
        access.insert(access.begin(), *suite);
    const auto publish = [this](DadevudOzurumarkResult result) { benchmarkResult.set(std::move(result)); };
    // A model run is verified by its folder and a reference by its report.json. Each is then read
    // back from the run folder with the reader for its kind, and both publish in the same way.
    if (modelRun)
        m_launch->launchBenchmark<DadevudOzurumarkResult>(kBenchmarkModelScript, access, {"--verify", run.string()}, {},
            true, "Verifying recorded episodes…", "Replay verified without running the model.", std::nullopt,
            benchReader(&DadevudOzurumarkResult::read, run), publish);
    else
        m_launch->launchBenchmark<DadevudOzurumarkResult>(kBenchmarkSuiteScript, access,
            {"--verify", (run / "report.json").string()}, {}, true, "Verifying the physics reference…",
            "Reference replay verified.", std::nullopt, benchReader(&DadevudOzurumarkResult::readReference, run),
            publish);
}

} // namespace Solvarin
