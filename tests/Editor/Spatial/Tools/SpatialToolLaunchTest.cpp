/*
 * Runs the tool launcher against a temporary tool root with a small Python probe, from building
 * the command line to publishing the report. A launch moves the serial on, marks the run in
 * progress and starts the task runner; when the tool ends, its report is read on a background
 * queue and handed to a callback on success. The fixture owns the state the launcher works on, so
 * tests see its changes directly, and a manual scheduler decides when queued work runs. Other
 * tests cover library and model lookup, output folders, tokens, failure lines and cancelling.
 */
#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "UI/Build/EditorTaskRunner.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;
using namespace Solvarin;
using Solvarin::Testing::ManualEditorScheduler;
using Solvarin::Testing::MemorySettings;

namespace {

const fs::path kSourceRoot = SOLVARIN_SOURCE_ROOT;
// A distinctive text, so that finding it in a command line or in the tool's output can only mean
// that the token got there.
constexpr const char* kToken = "sk-launch-test-3b9e";
/// Turns of the main queue a cancelled tool gets to post its end (each waits up to 5 ms for a post).
constexpr size_t kCancelEndTurns = 20000;

// Streams to the end instead of asking for a size, since files under /proc commonly report a size
// of 0. The string keeps the NUL bytes that separate arguments and variables, and find() searches
// past them.
std::string procText(const std::string& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

/// A tool root in a temporary folder holding the probe tool beside the real svtools, a stand-in spatial
/// library, and the frame over the members a workbench model would own.
class ToolLaunchFixture : public ::testing::Test {
protected:
    // Lays out the files before a launcher exists. The probe is copied, not linked, because some
    // tests delete or overwrite it; svtools is a link into the source tree, so nothing may be
    // written through it.
    ToolLaunchFixture()
    {
        const fs::path tools = root() / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        fs::copy_file(
            kSourceRoot / "tests/fixtures/spatial_tools/spatial_probe.py", tools / "spatial_probe.py");
        fs::create_directory_symlink(kSourceRoot / "tools/DadevudOzuru/svtools", tools / "svtools");
        // An empty file is enough for tests that only pass the path along. The test that loads the
        // library puts a link to the built one in its place.
        writeFile((root() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        writeFile((root() / "suite/suite.json").string(), "{}");
        // Makes only the parent of the output folder. The probe's pid and go files live in that
        // parent, beside the output.
        fs::create_directories(output().parent_path());
        locations.root = root();
        locations.toolStateRoot = root() / "state";
        std::tie(locations.runtimeLibrary, locations.shaderLibrary) = SpatialToolLocations::runningLibraries();
    }

    fs::path root() const { return folder.path() / "root"; }
    fs::path output() const { return folder.path() / "runs" / "out"; }

    // Builds the launcher on first use and keeps it. A test that changes the locations must do so
    // before its first call, as the LLaMA test does with bundledTools. The two callbacks say
    // whether something else is running and count how often the launcher asks for a pause.
    SpatialToolLaunch& frame()
    {
        if (!m_frame)
            m_frame = std::make_unique<SpatialToolLaunch>(scheduler, settings, runner, locations,
                SpatialToolLaunchState {serial, inProgress, benchmarkStatus, status, loadingReport, suite,
                    customTaskReport, llamaServerPath, llamaModelPath, [this] { return busy || runner.isRunning.get() || loadingReport.get(); },
                    [this] { ++pauses; }});
        return *m_frame;
    }

    /// Launches the probe with `arguments` after "--output"; the report.json it leaves is published.
    void launchProbe(const std::vector<std::string>& arguments, const SpatialToolLaunch::Environment& environment = {},
        bool includeSuite = false, std::optional<std::string> completedWithErrors = std::nullopt)
    {
        std::vector<std::string> operation {"--output", output().string()};
        operation.insert(operation.end(), arguments.begin(), arguments.end());
        // Captured by value below, because the reader runs after this function has returned.
        const fs::path report = output() / "report.json";
        frame().launchBenchmark<nlohmann::json>("spatial_probe.py", {}, operation, environment, includeSuite,
            "Running probe.", "Probe finished.", completedWithErrors,
            [report]() -> std::optional<nlohmann::json> {
                // Empty text means there is no report, and the empty optional tells the launcher
                // so. Text that is not empty must be valid JSON, since parse() throws otherwise.
                const std::string text = readFile(report.string());
                if (text.empty())
                    return std::nullopt;
                return nlohmann::json::parse(text);
            },
            [this](nlohmann::json value) { published.push_back(std::move(value)); });
    }

    // Pumps both queues until the run is over. A failed ASSERT here leaves only this helper, not
    // the test that called it, so callers check the published count before they index into it.
    void finish()
    {
        // The report is read on the background queue, which the manual scheduler runs only when asked.
        ASSERT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !inProgress;
        }));
        // Runs what is still queued once the run is marked over, so that late work cannot reach
        // the checks that follow.
        scheduler.drain();
    }

    // Members are destroyed in reverse order. The folder therefore outlives whatever may still use
    // its files, and the scheduler outlives the runner built on it.
    TempFolder folder;
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    EditorTaskRunner runner {scheduler, kSourceRoot / "scripts/editor_task_host.py"};
    SpatialToolLocations locations;
    // Starts above 0 so that a step is told from a reset: a launch makes it 8, and a cancel after
    // that 9.
    uint64_t serial = 7;
    bool inProgress = false;
    bool busy = false;
    int pauses = 0;
    Published<std::string> benchmarkStatus {"Open an exported suite to begin."};
    Published<std::string> status {"idle"};
    Published<bool> loadingReport {false};
    Published<std::optional<fs::path>> suite;
    Published<std::optional<fs::path>> customTaskReport;
    Published<std::optional<std::string>> llamaServerPath;
    Published<std::optional<std::string>> llamaModelPath;
    std::vector<nlohmann::json> published;

private:
    // Declared last so that it is destroyed first, while the scheduler, the runner and the state
    // it was given still exist.
    std::unique_ptr<SpatialToolLaunch> m_frame;
};

TEST_F(ToolLaunchFixture, LibrariesTheToolsAreHanded)
{
    ASSERT_TRUE(locations.runtimeLibrary && locations.shaderLibrary);
    // A prefix test, so a library name with a version after ".so" passes too.
    EXPECT_EQ(locations.runtimeLibrary->filename().string().rfind("libSolvarinRuntime.so", 0), 0u);
    EXPECT_EQ(locations.shaderLibrary->filename(), "SolvarinShaders.metallib");
    EXPECT_TRUE(fs::is_regular_file(*locations.runtimeLibrary));

    const fs::path bundled = folder.path() / "Developer";
    const fs::path build = folder.path() / "build";
    // A bundled tools folder wins if it exists, then the build folder, then the root. Naming a
    // bundled folder is not enough: rows three and four give one that is absent and fall through.
    // The rows that create it must stay last, because it remains for the rows after them.
    struct Case {
        std::optional<fs::path> bundledTools;
        std::optional<fs::path> buildFolder;
        bool makeBundled;
        fs::path library;
    } cases[] = {
        {std::nullopt, std::nullopt, false, root() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so"},
        {std::nullopt, build, false, build / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so"},
        {bundled, std::nullopt, false, root() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so"},
        {bundled, build, false, build / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so"},
        {bundled, std::nullopt, true, bundled / "lib/libSolvarinSpatial.so"},
        {bundled, build, true, bundled / "lib/libSolvarinSpatial.so"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library.string());
        if (c.makeBundled)
            fs::create_directories(bundled);
        // Each row gets its own launcher on changed locations, because frame() would hand back the
        // one it built first.
        SpatialToolLocations where = locations;
        where.bundledTools = c.bundledTools;
        where.buildFolder = c.buildFolder;
        SpatialToolLaunch launch(scheduler, settings, runner, where, SpatialToolLaunchState {serial, inProgress,
            benchmarkStatus, status, loadingReport, suite, customTaskReport, llamaServerPath, llamaModelPath, {}, {}});
        // The build folder is never created, so the path is chosen without asking whether the
        // library is there. The check for the file shows up in benchmarkRuntimeArguments() further
        // down.
        EXPECT_EQ(launch.spatialLibrary(), c.library);
    }

    const auto arguments = frame().benchmarkRuntimeArguments();
    ASSERT_TRUE(arguments);
    EXPECT_EQ(*arguments, (std::vector<std::string> {"--library",
                              (root() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "--renderer",
                              locations.runtimeLibrary->string(), "--metallib", locations.shaderLibrary->string()}));
    // Any one of the three missing leaves the tools without their libraries.
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        // The three rounds are missing in different ways: a root without the spatial library, a
        // path to a runtime library that does not exist, and no shader path at all. Each must give
        // no arguments, not a shortened list.
        SpatialToolLocations where = locations;
        if (missing == 0)
            where.root = folder.path() / "elsewhere";
        if (missing == 1)
            where.runtimeLibrary = folder.path() / "libSolvarinRuntime.so";
        if (missing == 2)
            where.shaderLibrary = std::nullopt;
        SpatialToolLaunch launch(scheduler, settings, runner, where, SpatialToolLaunchState {serial, inProgress,
            benchmarkStatus, status, loadingReport, suite, customTaskReport, llamaServerPath, llamaModelPath, {}, {}});
        EXPECT_FALSE(launch.benchmarkRuntimeArguments());
    }
}

TEST_F(ToolLaunchFixture, LlamaServerAndWeights)
{
    const fs::path bundled = folder.path() / "Developer";
    writeFile((bundled / "bin/llama-server").string(), "#!/bin/sh\n");
    // Has to come before the first frame() call, which passes the locations to the launcher.
    locations.bundledTools = bundled;
    ScopedEnv server("SOLVARIN_LLAMA_SERVER", "/opt/from-env/llama-server");
    ScopedEnv model("SOLVARIN_LLAMA_MODEL", nullptr);

    // Not executable: the local build below the tool-state root; the variable only when nothing is stored.
    llamaServerPath.set(std::string());
    // An empty stored path still counts as stored, so the environment variable is passed over. The
    // bundled server is skipped for lack of the execute bit, which leaves the local build's path,
    // returned although no such file exists.
    EXPECT_EQ(frame().llamaServer(), root() / "state/.solvarin-local/llama-metal-build/bin/llama-server");
    chmod((bundled / "bin/llama-server").c_str(), 0755);
    EXPECT_EQ(frame().llamaServer(), bundled / "bin/llama-server");
    // With nothing stored the variable wins, even over the bundled server that is executable by
    // now.
    llamaServerPath.set(std::nullopt);
    EXPECT_EQ(frame().llamaServer(), "/opt/from-env/llama-server");
    // A stored path that is not empty is returned as it is, whether or not a file is there.
    llamaServerPath.set("/nowhere/llama-server");
    EXPECT_EQ(frame().llamaServer(), "/nowhere/llama-server");

    // The default path is named even when the weights are absent; hasLlamaModel() is the one that
    // looks for the file.
    EXPECT_EQ(frame().llamaModel(), root() / "state/.solvarin-local/models/Llama-3.2-1B-Instruct-Q4_K_M.gguf");
    EXPECT_FALSE(frame().hasLlamaModel());
    // The weights' link stays as chosen, and counts when it leads to a regular file.
    writeFile(folder / "weights.gguf", "gguf");
    fs::create_symlink(folder.path() / "weights.gguf", folder.path() / "link.gguf");
    fs::create_symlink(folder.path() / "gone.gguf", folder.path() / "dangling.gguf");
    // A null server path means no change: the earlier choice stays, and no server key is written
    // to the settings. The model goes both to the published value and to the settings, as the
    // link's own path and not its target's.
    frame().setLocalLlamaFiles(std::nullopt, folder.path() / "link.gguf");
    EXPECT_EQ(frame().llamaModel(), folder.path() / "link.gguf");
    EXPECT_TRUE(frame().hasLlamaModel());
    EXPECT_EQ(llamaServerPath.get(), "/nowhere/llama-server");
    EXPECT_FALSE(settings.stringValue(SpatialToolLaunch::kLlamaServerKey));
    EXPECT_EQ(settings.stringValue(SpatialToolLaunch::kLlamaModelKey), (folder.path() / "link.gguf").string());
    // Both paths are stored although the model link leads nowhere, so storing a path and having
    // usable weights are separate questions.
    frame().setLocalLlamaFiles(folder.path() / "bin/server", folder.path() / "dangling.gguf");
    EXPECT_FALSE(frame().hasLlamaModel());
    EXPECT_EQ(settings.stringValue(SpatialToolLaunch::kLlamaServerKey), (folder.path() / "bin/server").string());
    EXPECT_EQ(llamaServerPath.get(), (folder.path() / "bin/server").string());
}

TEST_F(ToolLaunchFixture, OutputFolderRule)
{
    const fs::path archive = folder.path() / "archive";
    fs::create_directories(archive / "old");
    fs::create_directory_symlink(archive, folder.path() / "archive-link");
    // The caller's list of folders that must not receive output. The launcher adds places of its
    // own: the root's tools folder is refused below without being listed here.
    const std::vector<fs::path> outside {root() / "suite", archive};
    // Links and ".." are resolved before the comparison, so "archive-link/new" and "old/../new"
    // both land in the archive and are refused. Folders are compared by whole path components, so
    // "archive-2" and "suite.out" pass although their names begin like a barred one.
    struct Case {
        fs::path proposed;
        bool accepted;
    } cases[] = {
        {archive, false},
        {archive.string() + "/", false},
        {archive / "a/b/c", false},
        {folder.path() / "archive-link/new", false},
        {archive / "old/../new", false},
        {archive / "old", false},
        {folder.path() / "fresh", true},
        {folder.path() / "archive-2", true},
        {folder.path() / "archived/x", true},
        {root() / "suite", false},
        {root() / "suite.out", true},
        {root() / "tools", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed.string());
        // A marker text, to show that an accepted folder leaves the status alone and a refused one
        // replaces it.
        benchmarkStatus.set("before");
        const auto chosen = frame().benchmarkDestination(c.proposed, outside);
        EXPECT_EQ(chosen.has_value(), c.accepted);
        EXPECT_EQ(benchmarkStatus.get(), c.accepted ? "before" : SpatialToolLaunch::kOutputRefused);
    }
    // The caller gets the cleaned path: "." goes, "x/.." cancels out and the trailing slash is
    // dropped. The folder need not exist yet.
    EXPECT_EQ(frame().benchmarkDestination(folder.path() / "fresh/./x/../y/", outside), folder.path() / "fresh/y");
}

SpatialInstructionModel instructionModel(SpatialModelAPIProvider provider, std::string modelID, std::string token,
    std::string endpoint = {}, bool schema = false)
{
    SpatialInstructionModel model = SpatialInstructionModel::make(provider);
    model.modelID = std::move(modelID);
    model.token = std::move(token);
    model.customEndpoint = std::move(endpoint);
    model.useActionSchema = schema;
    return model;
}

TEST_F(ToolLaunchFixture, ModelListAndTokenVariables)
{
    using P = SpatialModelAPIProvider;
    // The second argument is how many models come before this list, so with 0 the numbering starts
    // at 1. The result has three entries: the model list and one variable for each token.
    const auto environment = frame().customModelEnvironment(
        {instructionModel(P::OpenAI, " gpt-x\n", "tok one", {}, true),
            instructionModel(P::Custom, "local", " ", " http://127.0.0.1:8080/v1/chat/completions\n")},
        0);
    ASSERT_TRUE(environment);
    EXPECT_EQ(environment->size(), 3u);
    EXPECT_EQ(environment->at("SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1"), "tok one");
    // Tokens are passed on untrimmed, so a single space is a token and gets its variable, while
    // model IDs and endpoints lose their outer white space.
    EXPECT_EQ(environment->at("SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_2"), " ");
    const std::string list = environment->at("SOLVARIN_EDITOR_CUSTOM_TASK_MODELS");
    // The list names only the variable that holds a token, never the token itself, and must be
    // free of newlines.
    EXPECT_EQ(list.find("tok one"), std::string::npos);
    EXPECT_EQ(list.find('\n'), std::string::npos);
    const nlohmann::json models = nlohmann::json::parse(list);
    // The outer value is an object with the single key "models", hence a size of 1 although it
    // lists two models.
    ASSERT_EQ(models.size(), 1u);
    // JSON objects compare by key, so the order written here does not matter. The response format
    // appears because this model asked for the action schema; the custom model below has neither
    // that nor a profile.
    EXPECT_EQ(models["models"][0],
        (nlohmann::json {{"id", "model-1"}, {"endpoint", builtInEndpoint(P::OpenAI)}, {"model_id", "gpt-x"},
            {"endpoint_profile", "openai"}, {"response_format", "json_schema"},
            {"token_env", "SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1"}}));
    EXPECT_EQ(models["models"][1],
        (nlohmann::json {{"id", "model-2"}, {"endpoint", "http://127.0.0.1:8080/v1/chat/completions"},
            {"model_id", "local"}, {"token_env", "SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_2"}}));

    // A retry keeps the number the model had; a custom model without a token has no variable and no profile.
    const auto retry = frame().customModelEnvironment({instructionModel(P::Custom, "m", "", "https://h.test/v1")}, 2);
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->size(), 1u);
    // With two models counted before it, the only model in the list becomes model-3.
    EXPECT_EQ(nlohmann::json::parse(retry->at("SOLVARIN_EDITOR_CUSTOM_TASK_MODELS"))["models"][0],
        (nlohmann::json {{"id", "model-3"}, {"endpoint", "https://h.test/v1"}, {"model_id", "m"}}));

    // The first three refusals leave the status text as it was, and only the encoding failure sets
    // one. The byte FF cannot occur in UTF-8, so that model ID has no valid JSON text.
    struct Case {
        const char* what;
        std::vector<SpatialInstructionModel> models;
        std::string status;
    } refused[] = {
        {"empty list", {}, "before"},
        {"built-in provider without a token", {instructionModel(P::Custom, "a", ""), instructionModel(P::Gemini, "b", "")},
            "before"},
        {"token to a plain http host", {instructionModel(P::Custom, "a", "t", "http://192.0.2.7/v1")}, "before"},
        {"text that is no UTF-8", {instructionModel(P::Custom, "bad\xFF", "", "https://h.test/v1")},
            SpatialToolLaunch::kModelsUnencodable},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        benchmarkStatus.set("before");
        EXPECT_FALSE(frame().customModelEnvironment(c.models, 0));
        EXPECT_EQ(benchmarkStatus.get(), c.status);
    }
}

TEST(SpatialToolLaunch, CustomTaskArguments)
{
    const fs::path out = "/tmp/results/out";
    // Without a partition the path is a single task, passed as given, and the output path plays no
    // part.
    EXPECT_EQ(SpatialToolLaunch::customTaskArguments("/tasks/Push", std::nullopt, out),
        (std::vector<std::string> {"--task", "/tasks/Push"}));
    // With a partition the path is a suite folder, so suite.json is added to it. The checkpoint
    // name is the output path with an ending added, which puts it beside the output folder and not
    // inside.
    EXPECT_EQ(SpatialToolLaunch::customTaskArguments("/suites/S", SpatialCustomTaskPartition::development, out),
        (std::vector<std::string> {"--suite", "/suites/S/suite.json", "--partition", "development", "--checkpoint",
            "/tmp/results/out.checkpoint"}));
    EXPECT_EQ(SpatialToolLaunch::customTaskArguments("/suites/S", SpatialCustomTaskPartition::evaluation, out)[3],
        "evaluation");
}

TEST(SpatialToolLaunch, FailureLineAcrossEveryLineBreak)
{
    const std::string line = "Spatial benchmark failed: suite has no tasks";
    // A break that went unnoticed would leave "progress" in front of the failure line, which then
    // no longer starts with "Spatial" and would not be found. Empty lines from doubled breaks must
    // not matter.
    const std::string breaks[] = {"\n", "\v", "\f", "\r", "\r\n", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};
    for (const std::string& brk : breaks) {
        SCOPED_TRACE(::testing::PrintToString(brk));
        EXPECT_EQ(SpatialToolLaunch::failureMessage("progress" + brk + line + brk + "cleaning up" + brk + brk), line);
    }
    // The last matching line wins. A match has to start the line in the exact case and contain "
    // failed:" with the space before it, so "afailed:" is no match, while a missing space after
    // the colon or a missing final newline does no harm. Without a match the general stopped text
    // is used.
    struct Case {
        std::string output;
        std::string message;
    } cases[] = {
        {"Spatial a failed: one\nSpatial b failed: two\ntail\n", "Spatial b failed: two"},
        {"Custom task alternate action x failed: no branch\n", "Custom task alternate action x failed: no branch"},
        {" Spatial a failed: indented\n", SpatialToolLaunch::kStopped},
        {"Spatial afailed: x\n", SpatialToolLaunch::kStopped},
        {"Spatial a failed:x\n", "Spatial a failed:x"},
        {"spatial a failed: lower case\n", SpatialToolLaunch::kStopped},
        {"Spatial a stopped\n", SpatialToolLaunch::kStopped},
        {"", SpatialToolLaunch::kStopped},
        {"Spatial a failed: unterminated", "Spatial a failed: unterminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(SpatialToolLaunch::failureMessage(c.output), c.message);
    }
}

TEST_F(ToolLaunchFixture, CommandLineOrderAndFolder)
{
    suite.set(root() / "suite/suite.json");
    // The order checked below is the suite, then the three libraries, then the operation's own
    // arguments. The suite is added only because the third argument asks for it.
    launchProbe({"--mode", "report"}, {}, true);
    // These values are set by the launch call itself, before the scheduler has taken a turn, so a
    // second launch in the same turn would already find the first.
    EXPECT_TRUE(inProgress);
    EXPECT_EQ(serial, 8u);
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(benchmarkStatus.get(), "Running probe.");
    finish();
    ASSERT_EQ(published.size(), 1u) << runner.output.get();
    EXPECT_EQ(benchmarkStatus.get(), "Probe finished.");
    EXPECT_FALSE(loadingReport.get());
    EXPECT_EQ(published[0]["argv"],
        (std::vector<std::string> {"--suite", (root() / "suite/suite.json").string(), "--library",
            (root() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "--renderer",
            locations.runtimeLibrary->string(), "--metallib", locations.shaderLibrary->string(), "--output",
            output().string(), "--mode", "report"}));
    // The tool runs in the tool root, not in the folder the tests were started from.
    EXPECT_EQ(published[0]["cwd"], root().string());
}

TEST_F(ToolLaunchFixture, TheToolLoadsTheLibraryItIsHanded)
{
    // A sanitized build's library loads into the Python tool only behind the ASan runtime this test runs on,
    // with the C++ runtime loaded beside it so that its exception interceptor is bound; Python's own memory at
    // exit is not ours to check.
    std::optional<ScopedEnv> preload, leaks;
    // The symbol is found only when this process runs with the ASan runtime; a plain build skips
    // the block.
    if (dlsym(RTLD_DEFAULT, "__asan_init")) {
        std::string libraries;
        // Visits each object loaded into this process. The callback captures nothing, so that it
        // converts to the C function pointer this call takes, and reaches the string through the
        // void pointer. Returning 0 goes on to the next object; any other value would stop the
        // walk.
        dl_iterate_phdr(
            [](dl_phdr_info* object, size_t, void* out) {
                const std::string name = object->dlpi_name ? object->dlpi_name : "";
                const std::string file = fs::path(name).filename().string();
                // Collects the full paths with a space between them, a separator LD_PRELOAD
                // accepts. Only the file name is compared, by its prefix, so versioned names match
                // too.
                if (file.rfind("libasan.so", 0) == 0 || file.rfind("libstdc++.so", 0) == 0)
                    *static_cast<std::string*>(out) += (static_cast<std::string*>(out)->empty() ? "" : " ") + name;
                return 0;
            },
            &libraries);
        // The optionals are declared outside this block so that both variables last until the end
        // of the test; the child process is started only after the block has closed.
        preload.emplace("LD_PRELOAD", libraries.c_str());
        leaks.emplace("ASAN_OPTIONS", "detect_leaks=0");
    }
    const fs::path library = root() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so";
    fs::remove(library);
    fs::create_symlink(fs::path(SOLVARIN_BINARY_DIR) / "lib/libSolvarinSpatial.so", library);
    launchProbe({"--mode", "episode"});
    finish();
    ASSERT_EQ(published.size(), 1u) << runner.output.get();
    EXPECT_EQ(published[0]["tick"], 4);
    EXPECT_EQ(published[0]["entities"], (std::vector<int> {1, 2}));
}

TEST_F(ToolLaunchFixture, LaunchesThatChangeNothing)
{
    // The rows build on one another: the third removes the script, and the fourth copies it back
    // before it removes the library folder, so that only the library is missing. The first two
    // expect the fixture's initial status, which means no text was set, and so must come before
    // the rows that set one.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        bool includeSuite;
        std::string status;
    } cases[] = {
        {"busy", [this] { busy = true; }, false, "Open an exported suite to begin."},
        {"suite asked for, none selected", [] {}, true, "Open an exported suite to begin."},
        {"script missing", [this] { fs::remove(root() / "tools/DadevudOzuru/spatial_probe.py"); }, false,
            SpatialToolLaunch::kMissingTools},
        {"spatial library missing",
            [this] {
                fs::copy_file(kSourceRoot / "tests/fixtures/spatial_tools/spatial_probe.py",
                    root() / "tools/DadevudOzuru/spatial_probe.py");
                fs::remove_all(root() / ".solvarin-local");
            },
            false,
            SpatialToolLaunch::kMissingTools},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        launchProbe({}, {}, c.includeSuite);
        // Still the starting value: a refused launch must not use up a serial, pause anything or
        // start a process.
        EXPECT_EQ(serial, 7u);
        EXPECT_FALSE(inProgress);
        EXPECT_FALSE(runner.isRunning.get());
        EXPECT_EQ(pauses, 0);
        EXPECT_EQ(benchmarkStatus.get(), c.status);
        // Cleared so that each later row is stopped by its own cause and not by the first one's.
        busy = false;
    }
}

TEST_F(ToolLaunchFixture, EndingsAndTheirStatusTexts)
{
    // The errors text decides how a run that ended with errors is treated: with it the report is
    // published under that text, without it the run counts as stopped. It does not turn a real
    // failure into a result, as the "fail" row shows, and a run without errors still gets the
    // normal finished text.
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> completedWithErrors;
        std::string status;
        bool published;
    } cases[] = {
        {{"--mode", "errors"}, std::nullopt, SpatialToolLaunch::kStopped, false},
        {{"--mode", "errors"}, "Finished with errors.", "Finished with errors.", true},
        {{"--mode", "report"}, "Finished with errors.", "Probe finished.", true},
        {{"--mode", "early"}, std::nullopt, SpatialToolLaunch::kReportUnreadable, false},
        {{"--mode", "fail"}, "Finished with errors.", "Spatial probe failed: probe asked to fail", false},
        {{"--mode", "flood"}, std::nullopt, "Spatial probe failed: flooded", false},
        {{"--mode", "report", "--unknown"}, std::nullopt, "Spatial probe failed: unrecognized arguments: --unknown",
            false},
    };
    for (const Case& c : cases) {
        // The element at index 1 is the mode, so each row must begin with "--mode" and its value.
        SCOPED_TRACE(c.arguments[1] + (c.completedWithErrors ? " with an errors text" : ""));
        // The rows share one output folder, and a report left by the row before could otherwise be
        // read as this one's.
        fs::remove_all(output());
        published.clear();
        launchProbe(c.arguments, {}, false, c.completedWithErrors);
        finish();
        EXPECT_EQ(benchmarkStatus.get(), c.status) << runner.output.get().substr(0, 2000);
        EXPECT_EQ(published.size(), c.published ? 1u : 0u);
        EXPECT_FALSE(loadingReport.get());
    }
}

TEST_F(ToolLaunchFixture, ExitOneWithAnErrorsTextButNoReport)
{
    // The tool says it wrote a report with errors, yet there is none: the failure line is what is left.
    writeFile((root() / "tools/DadevudOzuru/spatial_probe.py").string(),
        "import sys\nprint('Spatial probe failed: half a report')\nsys.exit(1)\n");
    // The errors text is passed so that exit status 1 alone would allow a report; the output
    // folder holds none, because the replaced script writes nothing there.
    launchProbe({}, {}, false, "Finished with errors.");
    finish();
    EXPECT_EQ(benchmarkStatus.get(), "Spatial probe failed: half a report");
    EXPECT_TRUE(published.empty());
}

TEST_F(ToolLaunchFixture, CancelDuringTheReportReadPublishesNothing)
{
    launchProbe({"--mode", "report"});
    // Pumps without running the background queue, so the tool has ended but the read of its report
    // is still waiting. That is the moment this test needs, and the count on the next line
    // confirms it.
    ASSERT_TRUE(scheduler.pumpUntil([&] { return loadingReport.get(); }));
    ASSERT_EQ(scheduler.backgroundCount(), 1u);
    frame().cancel();
    // The launch took the serial from 7 to 8 and the cancel to 9, so the waiting read belongs to a
    // run that is no longer the current one.
    EXPECT_EQ(serial, 9u);
    scheduler.drain();
    EXPECT_TRUE(published.empty());
    EXPECT_EQ(benchmarkStatus.get(), SpatialToolLaunch::kBenchmarkCancelled);
    EXPECT_FALSE(loadingReport.get());
    EXPECT_FALSE(inProgress);
    // Cancelling a benchmark leaves the experiment's own status text alone.
    EXPECT_EQ(status.get(), "idle");
}

TEST_F(ToolLaunchFixture, CancelWhileRunningDropsTheRunsEnd)
{
    launchProbe({"--mode", "report", "--wait"});
    const fs::path pid = output().parent_path() / "pid";
    // The pid file shows that the probe itself is running, so the cancel meets a live tool and not
    // one still starting.
    ASSERT_TRUE(scheduler.pumpUntil([&] { return fs::exists(pid); }));
    frame().cancel();
    EXPECT_EQ(benchmarkStatus.get(), SpatialToolLaunch::kBenchmarkCancelled);
    // The cancelled text appears at once, but the process takes time to end. The wait has a limit,
    // so a tool that ignores the cancel fails the test instead of hanging it.
    ASSERT_TRUE(scheduler.pumpFor(kCancelEndTurns, [&] { return !runner.isRunning.get(); }))
        << "the waiting probe never ended after the cancel (" << kCancelEndTurns << " turns of the main queue)";
    scheduler.drain();
    EXPECT_EQ(runner.exitStatus.get(), 130);
    // The run ends with status 130, yet that late end must not replace the cancelled text with a
    // failure message.
    EXPECT_EQ(benchmarkStatus.get(), SpatialToolLaunch::kBenchmarkCancelled);
    EXPECT_TRUE(published.empty());

    // With no frame run in progress the cancel is the experiment's.
    frame().cancel();
    EXPECT_EQ(status.get(), SpatialToolLaunch::kExperimentCancelled);
    EXPECT_EQ(benchmarkStatus.get(), SpatialToolLaunch::kBenchmarkCancelled);
}

TEST_F(ToolLaunchFixture, TokensTravelOnlyInTheChildsEnvironment)
{
    auto environment = frame().customModelEnvironment(
        {instructionModel(SpatialModelAPIProvider::OpenAI, "m", kToken)}, 0);
    ASSERT_TRUE(environment);
    // Python adds this folder to its module search path in the child; the variable travels in the
    // same map as the token.
    environment->emplace("PYTHONPATH", (kSourceRoot / "tests/Support").string());
    launchProbe({"--mode", "models", "--wait"}, *environment);
    const fs::path pidFile = output().parent_path() / "pid";
    // Waits for content and not just for the file, which exists for a moment before the pid is
    // written. The probe then waits for the go file, so its /proc entries stay readable during the
    // checks.
    ASSERT_TRUE(scheduler.pumpUntil([&] { return !readFile(pidFile.string()).empty(); }));
    const std::string pid = readFile(pidFile.string());

    // The tool and the task host above it.
    const std::string stat = procText("/proc/" + pid + "/stat");
    // The second field of stat is the command name in parentheses and may itself hold spaces or
    // parentheses, so reading starts two characters after the last one. From "41 (python3) S 40 1"
    // that leaves "S 40 1", which gives the state S and the parent 40.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, parent;
    fields >> state >> parent;
    for (const std::string& process : {pid, parent}) {
        SCOPED_TRACE(process);
        const std::string cmdline = procText("/proc/" + process + "/cmdline");
        // Proves that a real command line was read; on an empty text the token check below would
        // pass without testing anything.
        EXPECT_NE(cmdline.find("python3"), std::string::npos);
        EXPECT_EQ(cmdline.find(kToken), std::string::npos);
    }
    // The counterpart of the checks above: the token must reach the tool, and its environment is
    // where it is found.
    EXPECT_NE(procText("/proc/" + pid + "/environ").find(std::string("SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_1=") + kToken),
        std::string::npos);

    // Lets the waiting probe go on, which is only right once /proc has been read.
    writeFile((output().parent_path() / "go").string(), "");
    finish();
    ASSERT_EQ(published.size(), 1u) << runner.output.get();
    EXPECT_EQ(published[0]["models"][0]["token_delivered"], true);
    EXPECT_EQ(published[0]["models"][0]["action"], "impulse");
    const std::string output = runner.output.get();
    // A refused model request is reported in the output, so the two checks after it look at text
    // in which a careless error message could have repeated the token or its header.
    EXPECT_NE(output.find("Spatial probe failed: model-1: the model endpoint answered HTTP 401"), std::string::npos);
    EXPECT_EQ(output.find(kToken), std::string::npos);
    EXPECT_EQ(output.find("Bearer"), std::string::npos);
}

TEST_F(ToolLaunchFixture, TheWorkbenchModelOwnsTheFrame)
{
    // No launcher is built by hand here. The workbench model makes its own from the roots it is
    // given, with its own runner and its own serial.
    SpatialWorkbenchModel model(scheduler, settings,
        std::make_unique<EditorTaskRunner>(scheduler, kSourceRoot / "scripts/editor_task_host.py"),
        SpatialToolRoots {root() / "state", root(), std::nullopt});
    EXPECT_EQ(model.toolLaunch().spatialLibrary(), root() / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so");
    // The runtime library is not among the roots, yet it equals the one the fixture found through
    // runningLibraries().
    EXPECT_EQ(model.toolLaunch().locations().runtimeLibrary, locations.runtimeLibrary);
    // A checkout's editor hands the tools the copy of the build folder it runs from.
    SpatialWorkbenchModel fromBuild(scheduler, settings,
        std::make_unique<EditorTaskRunner>(scheduler, kSourceRoot / "scripts/editor_task_host.py"),
        SpatialToolRoots {root() / "state", root(), std::nullopt, folder.path() / "build"});
    EXPECT_EQ(fromBuild.toolLaunch().spatialLibrary(),
        folder.path() / "build/.solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so");
    // Nothing is running, so the cancel falls to the experiment; it still moves the serial on,
    // which is why the launch below reaches 2.
    model.cancel();
    EXPECT_EQ(model.status(), SpatialToolLaunch::kExperimentCancelled);
    EXPECT_EQ(model.operationSerial(), 1u);

    // The type of the report is the caller's choice. A bool from a fixed reader will do, as the
    // run is cancelled before any report matters.
    model.toolLaunch().launchBenchmark<bool>("spatial_probe.py", {}, {"--output", output().string(), "--wait"}, {},
        false, "Running probe.", "Probe finished.", std::nullopt, [] { return std::optional<bool>(true); },
        [](bool) {});
    EXPECT_TRUE(model.isBusy());
    EXPECT_TRUE(model.benchmarkInProgress());
    EXPECT_EQ(model.operationSerial(), 2u);
    EXPECT_EQ(model.benchmarkStatus(), "Running probe.");
    // Busy: a second launch changes nothing.
    model.toolLaunch().launchBenchmark<bool>("spatial_probe.py", {}, {}, {}, false, "Second.", "", std::nullopt,
        [] { return std::optional<bool>(true); }, [](bool) {});
    EXPECT_EQ(model.operationSerial(), 2u);
    EXPECT_EQ(model.benchmarkStatus(), "Running probe.");
    // Cancelled while the task host may still be starting: the interrupt ends it there too.
    model.cancel();
    EXPECT_EQ(model.benchmarkStatus(), SpatialToolLaunch::kBenchmarkCancelled);
    // The benchmark counts as over as soon as it is cancelled, but the model stays busy until the
    // process has ended, which the wait below covers.
    EXPECT_FALSE(model.benchmarkInProgress());
    ASSERT_TRUE(scheduler.pumpFor(kCancelEndTurns, [&] { return !model.isBusy(); }))
        << "the probe cancelled at its launch never ended (" << kCancelEndTurns << " turns of the main queue)";
    scheduler.drain();
    // Checked again after draining, so that the end of the cancelled process is seen not to change
    // the text.
    EXPECT_EQ(model.benchmarkStatus(), SpatialToolLaunch::kBenchmarkCancelled);
}

} // namespace
