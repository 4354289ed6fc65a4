/*
 * Checks how the workbench exports a benchmark from the open scene, runs it against a model or the
 * physics reference, and verifies an archive. One fake script stands under all three tool names;
 * FAKE_BENCH_MODE steers it and it logs each call as a line of JSON. Exports and launches return
 * while the tool still runs, so a test calls finishExport() or finishLaunch() before it reads the
 * final status, the result or invocations(). Exports take their scene from the editor, while runs
 * and verifications work on the selected suite.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "UI/State/EditorState.h"

#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

const fs::path kBenchSourceRoot = SOLVARIN_SOURCE_ROOT;

/// The workbench over a tool root whose three benchmark scripts are the fake tool, beside an editor over
/// the fake bridge that has a saved World scene of the project open.
struct SpatialWorkbenchBenchmarksTest : SpatialWorkbenchFixture {
    // The editor is built over the bridge, so it is declared first and, as members go in reverse
    // order, destroyed after it.
    FakeEditorBridge bridge;
    std::unique_ptr<EditorState> editor;
    fs::path root;
    fs::path log;
    fs::path suite;
    // Held by pointer because its value, the log path, is known only once SetUp has the temp
    // folder.
    std::unique_ptr<ScopedEnv> logVariable;
    std::unique_ptr<ScopedEnv> modeVariable;

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // The log names the script that was called, which is how a test tells the three copies
        // apart.
        for (const char* name : {"spatial_author_suite.py", "spatial_suite.py", "spatial_model_bench.py"})
            fs::copy_file(kBenchSourceRoot / "tests/fixtures/spatial_tools/fake_benchmark_tool.py", tools / name);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        log = temp.path() / "invocations.jsonl";
        logVariable = std::make_unique<ScopedEnv>("FAKE_BENCH_LOG", log.c_str());
        modeVariable = std::make_unique<ScopedEnv>("FAKE_BENCH_MODE", "ok");
        // Built over this test's own tool root, in place of any model the base fixture made.
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, kBenchSourceRoot / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, root, std::nullopt}, &dialogs);
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        model->useProject(project);
        // The editor and the model must name the same project, or an export is refused as if no
        // scene were saved.
        editor->projectRootURL.set(project);
        editor->sceneURL.set(projectFile("Scenes/Push.sscene", "{}\n"));
        // The suite gets a folder of its own because outputs inside the suite's folder are
        // refused; the Runs and Out folders of the tests lie beside it.
        suite = temp.path() / "Bench" / "suite.json";
        writeFile(suite.string(), "{}");
    }
    // The model goes first, then the editor, and the drain runs what they left queued while the
    // scheduler and the bridge still exist.
    void TearDown() override
    {
        model.reset();
        editor.reset();
        scheduler.drain();
    }

    // A request that passes. The blank before the instruction and the newline after it are there
    // to show that neither is trimmed, and the destination doesn't exist yet, as an export
    // demands.
    DadevudOzurumarkExportRequest request() const
    {
        return {"agent-uuid", "wall-uuid", "cam-uuid", {2, 0, -0.5}, 0.5, 0.04, {42, 43, 44}, " Reach the marker\n",
            temp.path() / "Out" / "bench"};
    }
    /// The lines the fake tool logged, in order.
    std::vector<Json> invocations() const
    {
        std::vector<Json> lines;
        // If no tool has run there is no log; the stream then fails to open and the list comes
        // back empty, which the refusal tests rely on.
        std::ifstream stream(log);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }
    // The end of an export is seen only by the change of status. The text here must equal the
    // model's progress text down to the ellipsis, or the wait would end at once.
    void finishExport()
    {
        ASSERT_TRUE(scheduler.pumpUntil([&] { return model->status() != "Exporting matched benchmark…"; }));
        scheduler.drain();
    }
    // Each poll also runs the scheduler's background work, so a launch that waits for such work
    // can come to its end.
    void finishLaunch()
    {
        ASSERT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        }));
        scheduler.drain();
    }
    /// The operation arguments after the script, "--suite" and the three runtime-library pairs.
    static std::vector<std::string> operation(const Json& invocation)
    {
        const auto all = invocation["argv"].get<std::vector<std::string>>();
        // "--suite" and its path are two arguments and the three library pairs six, hence eight. A
        // call with fewer would be read out of range, so this fits suite tools only, not the
        // export.
        return {all.begin() + 8, all.end()};
    }
};

// Each row spoils either the editor or the request. The first five concern the editor's state, the
// next two the scene file and the last three the destination.
TEST_F(SpatialWorkbenchBenchmarksTest, ExportRefusesWhatIsNotASavedSceneOrANewOutsideFolder)
{
    fs::create_directories(temp.path() / "Taken");
    const fs::path outside = temp.path() / "Elsewhere.sscene";
    writeFile(outside.string(), "{}");
    const struct {
        const char* name;
        // Changes one thing in a valid export. The rows about files put real ones in place, so it
        // is their location or extension that is refused and not their absence.
        std::function<void(EditorState&, DadevudOzurumarkExportRequest&)> spoil;
        const char* status;
    } cases[] = {
        {"playing", [](EditorState& e, auto&) { e.isPlaying.set(true); }, "Save the current World scene before exporting a benchmark."},
        {"unsaved", [](EditorState& e, auto&) { e.sceneDirty.set(true); }, "Save the current World scene before exporting a benchmark."},
        {"busy editor", [](EditorState& e, auto&) { e.activeOperation.set(std::string("Baking")); },
            "Save the current World scene before exporting a benchmark."},
        {"no scene", [](EditorState& e, auto&) { e.sceneURL.set(std::nullopt); }, "Save the current World scene before exporting a benchmark."},
        {"other project", [this](EditorState& e, auto&) { e.projectRootURL.set(temp.path()); },
            "Save the current World scene before exporting a benchmark."},
        {"scene outside", [&](EditorState& e, auto&) { e.sceneURL.set(outside); }, "Choose a saved .sscene inside the current project."},
        {"not a scene", [this](EditorState& e, auto&) { e.sceneURL.set(projectFile("Scenes/Push.json", "{}")); },
            "Choose a saved .sscene inside the current project."},
        {"project itself", [this](EditorState&, auto& r) { r.destination = project; },
            "Choose a new benchmark folder outside the source project."},
        {"inside project", [this](EditorState&, auto& r) { r.destination = project / "Bench"; },
            "Choose a new benchmark folder outside the source project."},
        {"existing", [this](EditorState&, auto& r) { r.destination = temp.path() / "Taken"; },
            "Choose a new benchmark folder outside the source project."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new editor for each row, as a flag such as isPlaying would otherwise stay set and
        // refuse the rows after it.
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        editor->projectRootURL.set(project);
        editor->sceneURL.set(project / "Scenes/Push.sscene");
        auto r = request();
        c.spoil(*editor, r);
        // Neighbouring rows expect the same text, so without this a refusal that set no status
        // would pass on the one left by the row before.
        model->status.set("");
        EXPECT_FALSE(model->exportBenchmark(r, *editor));
        EXPECT_EQ(model->status(), c.status);
    }
    // All ten refusals came before any tool was started.
    EXPECT_TRUE(invocations().empty());
    // The last row spoiled only its request, so the editor it left can still export. With the
    // script gone, the missing tool is the one reason to refuse.
    fs::remove(root / SpatialToolLaunch::kToolFolder / "spatial_author_suite.py");
    editor->isPlaying.set(false);
    EXPECT_FALSE(model->exportBenchmark(request(), *editor));
    EXPECT_EQ(model->status(), "Benchmark export requires the Spatial SDK, authoring tools and the bundled Metal runtime.");
}

// Follows one export to its end: the status, the selected suite, the exact command line and the
// scratch folder that carries the instruction.
TEST_F(SpatialWorkbenchBenchmarksTest, ExportStartsTheAuthoringToolAndSelectsTheNewSuite)
{
    const auto r = request();
    ASSERT_TRUE(model->exportBenchmark(r, *editor));
    EXPECT_EQ(model->status(), "Exporting matched benchmark…");
    finishExport();
    EXPECT_EQ(model->status(), "Benchmark exported to bench.");
    // The export selects the suite.json in its destination by itself, so a run can follow without
    // another choice.
    EXPECT_EQ(model->benchmarkSuite(), r.destination / "suite.json");
    EXPECT_EQ(model->benchmarkStatus(), "Suite selected.");
    const auto calls = invocations();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0]["instruction"], " Reach the marker\n") << "the instruction as typed";
    // Not const, since the unpredictable instruction path is replaced below before the comparison.
    auto argv = calls[0]["argv"].get<std::vector<std::string>>();
    ASSERT_EQ(argv.size(), 34u) << "the export's own arguments, then the three runtime-library pairs";
    // Index 25 is the path behind --instruction: six pairs take 12 places, the goal 4, radius and
    // jitter 4 and the seeds 4, so the flag itself stands at 24.
    const fs::path scratch = fs::path(argv[25]).parent_path();
    // rfind with position 0 looks only at the start, so this asks whether the name begins with the
    // prefix; the rest of it differs between runs.
    EXPECT_EQ(scratch.filename().string().rfind("SolvarinBenchmark-", 0), 0u);
    EXPECT_FALSE(fs::exists(scratch)) << "the scratch folder goes with the tool";
    argv[25] = "<instruction>";
    // The goal was given as 2, 0 and −0.5 and arrives as "2.0", "0.0" and "-0.5": whole numbers
    // keep a decimal part.
    const std::vector<std::string> expected {"--project", (project / "Project.sproj").string(), "--scene",
        "Scenes/Push.sscene", "--id", "world-obstacle", "--agent", "agent-uuid", "--obstacle", "wall-uuid", "--camera",
        "cam-uuid", "--goal", "2.0", "0.0", "-0.5", "--radius", "0.5", "--spawn-jitter", "0.04", "--seeds", "42", "43",
        "44", "--instruction", "<instruction>", "--output", r.destination.string(), "--library"};
    // The 28 arguments of the export and the first library flag make 29. The five left over are
    // library paths and flags, covered by the count of 34 alone.
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 29), expected);
}

// Two ways to fail: a tool that leaves no suite gives a general text, and one that prints a
// failure line has that line shown with its prefix.
TEST_F(SpatialWorkbenchBenchmarksTest, ExportFailsWithoutASuiteAndShowsTheLaterFailureLine)
{
    ScopedEnv empty("FAKE_BENCH_MODE", "empty");
    ASSERT_TRUE(model->exportBenchmark(request(), *editor));
    finishExport();
    EXPECT_EQ(model->status(), "Benchmark export failed. See tool output for details.");
    // No suite was selected before, and a failed export must not select the one it should have
    // made.
    EXPECT_FALSE(model->benchmarkSuite());

    ScopedEnv fail("FAKE_BENCH_MODE", "fail");
    // The same destination is accepted again. As an existing folder would be refused, this also
    // shows that the first attempt left none there.
    ASSERT_TRUE(model->exportBenchmark(request(), *editor));
    finishExport();
    EXPECT_EQ(model->status(), "Spatial authoring failed: the agent is not a dynamic box");
}

// Walks the API runs from refusal to archive: no suite, an output inside the suite, a token over
// plain http, and then two runs that pass.
TEST_F(SpatialWorkbenchBenchmarksTest, RunsNeedASuiteAndPassTheTokenOnlyInTheEnvironment)
{
    const fs::path out = temp.path() / "Runs" / "api";
    // Without a suite the three ways to run do nothing, not even set an error: the opening hint
    // stays.
    model->runBenchmarkReference("evaluation", out);
    model->runBenchmark("https://api.example.com/v1/chat/completions", "m", "openai", "t", "evaluation", out);
    model->runBenchmark(temp.path() / "w.gguf", temp.path() / "p.gguf", "evaluation", out);
    EXPECT_EQ(model->benchmarkStatus(), "Open an exported suite to begin.") << "no suite: nothing at all";
    EXPECT_FALSE(model->runner().isRunning());

    model->selectBenchmarkSuite(suite);
    model->runBenchmarkReference("evaluation", suite.parent_path() / "inside");
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    model->runBenchmark("http://models.example.com/v1/chat/completions", "m", std::nullopt, "secret", "evaluation", out);
    EXPECT_EQ(model->benchmarkStatus(), kSpatialTokenNeedsHTTPS);
    EXPECT_FALSE(model->runner().isRunning());

    model->runBenchmark("https://api.example.com/v1/chat/completions", "gpt", "openai", "secret", "evaluation", out);
    EXPECT_EQ(model->benchmarkStatus(), "Evaluating the model API against the suite…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Model API run archived. See the results for outcomes and API errors.");
    // The result is read from the archive after the tool ends, hence the wait before it.
    ASSERT_TRUE(model->benchmarkResult());
    EXPECT_EQ(model->benchmarkResult()->archive, out);

    const fs::path custom = temp.path() / "Runs" / "custom";
    model->runBenchmark("http://127.0.0.1:9/v1/chat/completions", "fake-vision", std::nullopt, "", "development", custom);
    finishLaunch();
    const auto calls = invocations();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0]["token"], "secret");
    const auto all = calls[0]["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 2), (std::vector<std::string> {"--suite", suite.string()}));
    // The arguments name only the variable that holds the token. The token itself shows up in the
    // logged environment and nowhere in this list.
    EXPECT_EQ(operation(calls[0]), (std::vector<std::string> {"--output", out.string(), "--endpoint",
        "https://api.example.com/v1/chat/completions", "--model-id", "gpt", "--partition", "evaluation",
        "--physics-reference", "--endpoint-profile", "openai", "--token-env", "SOLVARIN_EDITOR_MODEL_TOKEN"}));
    EXPECT_TRUE(calls[1]["token"].is_null()) << "an empty token sets no variable";
    // With no profile and an empty token both pairs of flags drop out; the physics reference is
    // asked for all the same.
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--output", custom.string(), "--endpoint",
        "http://127.0.0.1:9/v1/chat/completions", "--model-id", "fake-vision", "--partition", "development",
        "--physics-reference"}));
}

// Five runs or verifications are asked for and four reach a tool. Reference runs go through
// spatial_suite.py and model runs through spatial_model_bench.py, and verification must choose by
// the kind of archive.
TEST_F(SpatialWorkbenchBenchmarksTest, ReferenceLocalAndVerificationRunsPickTheirToolAndReader)
{
    model->selectBenchmarkSuite(suite);
    const fs::path reference = temp.path() / "Runs" / "reference";
    model->runBenchmarkReference("evaluation", reference);
    EXPECT_EQ(model->benchmarkStatus(), "Searching for goal-reaching actions in the physics runtime…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Physics reference recorded and replayed.");
    ASSERT_TRUE(model->benchmarkResult());
    EXPECT_TRUE(model->benchmarkResult()->isReferenceOnly);
    // The number comes from the report the fake tool wrote, so it shows that the report was read
    // and not just found.
    EXPECT_EQ(model->benchmarkResult()->actions, 7);

    const fs::path local = temp.path() / "Runs" / "local";
    // Points the setting at a file that doesn't exist. The run is refused before any tool starts,
    // so it adds no line to the log and the next run is calls[1].
    settings.setString(SpatialToolLaunch::kLlamaServerKey, (temp.path() / "no-llama-server").string());
    model->runBenchmark(temp.path() / "w.gguf", temp.path() / "p.gguf", "evaluation", local);
    EXPECT_EQ(model->benchmarkStatus(), "Choose an installed llama-server in Experiments → Task → Local Llama Settings.");
    const fs::path server = temp.path() / "llama-server";
    writeFile(server.string(), "#!/bin/sh\n");
    ::chmod(server.c_str(), 0755);
    model->toolLaunch().setLocalLlamaFiles(server, std::nullopt);
    model->runBenchmark(temp.path() / "w.gguf", temp.path() / "p.gguf", "evaluation", local);
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Model run complete. Camera and action replay checks passed.");

    model->verifyBenchmark(local);
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Replay verified without running the model.");
    // The reference result was shown before, so this must have changed with the verified archive;
    // the next verification changes it back.
    EXPECT_FALSE(model->benchmarkResult()->isReferenceOnly);
    model->verifyBenchmark(reference);
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Reference replay verified.");
    EXPECT_TRUE(model->benchmarkResult()->isReferenceOnly);

    const auto calls = invocations();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0]["tool"], "spatial_suite.py");
    EXPECT_EQ(operation(calls[0]),
        (std::vector<std::string> {"--output", reference.string(), "--partition", "evaluation", "--physics-reference"}));
    // The server path is resolved before it is passed on, so a temp folder reached through a link
    // would differ from the plain path; the model and projector go through as given.
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--output", local.string(), "--model",
        (temp.path() / "w.gguf").string(), "--projector", (temp.path() / "p.gguf").string(), "--server",
        fs::weakly_canonical(server).string(), "--partition", "evaluation", "--physics-reference"}));
    EXPECT_EQ(calls[2]["tool"], "spatial_model_bench.py");
    // A model archive is verified by its folder, a reference archive by the report.json inside it.
    EXPECT_EQ(operation(calls[2]), (std::vector<std::string> {"--verify", local.string()}));
    EXPECT_EQ(calls[3]["tool"], "spatial_suite.py");
    EXPECT_EQ(operation(calls[3]), (std::vector<std::string> {"--verify", (reference / "report.json").string()}));
}

// A good run comes first, so there is a result to lose. The second ends with a report that can't
// be read, and only the status may change: the result still points at the good archive.
TEST_F(SpatialWorkbenchBenchmarksTest, AnUnreadableReportKeepsThePreviousResult)
{
    model->selectBenchmarkSuite(suite);
    model->runBenchmarkReference("evaluation", temp.path() / "Runs" / "good");
    finishLaunch();
    ASSERT_TRUE(model->benchmarkResult());
    ScopedEnv numeric("FAKE_BENCH_MODE", "numeric-seed");
    model->runBenchmarkReference("evaluation", temp.path() / "Runs" / "numeric");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "The benchmark report could not be opened.");
    EXPECT_EQ(model->benchmarkResult()->archive, temp.path() / "Runs" / "good");
}

} // namespace
