/*
 * Drives the workbench model's benchmark comparison and evidence operations end to end, with a
 * fake script launched in place of the real comparison tools. SetUp builds a temporary tool root,
 * points the model at it and creates two run folders; a test then calls a model operation, checks
 * the status text set at once, and calls finishLaunch() before checking the published result. The
 * fake records its launches in a shared log that invocations() reads back, so the tests can check
 * the exact arguments and also that a refused request started nothing. Comparing needs a selected
 * suite, while verifying a bundle does not.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Tools/SpatialToolLaunch.h"

#include "Support/ScopedEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// The workbench over a tool root whose comparison tool is the fake benchmark tool, with two run folders.
struct SpatialWorkbenchComparisonsTest : SpatialWorkbenchFixture {
    fs::path log;
    fs::path suite;
    fs::path baseline;
    fs::path candidate;
    // Held by pointer because the log path depends on the temporary folder, which is known only
    // once SetUp runs.
    std::unique_ptr<ScopedEnv> logVariable;
    std::unique_ptr<ScopedEnv> modeVariable;

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        const fs::path root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // One fake is copied under both script names, so comparison and evidence launches land in
        // the same log in launch order.
        for (const char* name : {SpatialWorkbenchModel::kBenchmarkCompareScript, SpatialWorkbenchModel::kBenchmarkEvidenceScript})
            fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "tests/fixtures/spatial_tools/fake_benchmark_tool.py", tools / name);
        // The library file has no content, so nothing here may depend on loading it; it just has
        // to exist under the root given to the model.
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        log = temp.path() / "invocations.jsonl";
        logVariable = std::make_unique<ScopedEnv>("FAKE_BENCH_LOG", log.c_str());
        modeVariable = std::make_unique<ScopedEnv>("FAKE_BENCH_MODE", "ok");
        // Built after the scripts, the library file and both variables are in place, so the model
        // and the processes it launches find them.
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, root, std::nullopt}, &dialogs);
        model->useProject(project);
        suite = temp.path() / "Bench" / "suite.json";
        writeFile(suite.string(), "{}");
        baseline = temp.path() / "Runs" / "ref";
        candidate = temp.path() / "Runs" / "api";
        fs::create_directories(baseline);
        fs::create_directories(candidate);
    }
    void TearDown() override
    {
        // The model goes before the drain, so work still queued on the scheduler runs when no
        // model is left, while the fixture's other members are still alive.
        model.reset();
        scheduler.drain();
    }
    // Reads the whole log again on each call, one JSON object per launch. Before the first launch
    // the file does not exist, getline fails at once and the result is empty, which is how tests
    // prove that nothing was started. A malformed line throws from the parser.
    std::vector<Json> invocations() const
    {
        std::vector<Json> lines;
        std::ifstream stream(log);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(Json::parse(line));
        return lines;
    }
    // Pumps the scheduler until the model reports the operation over, running background work on
    // each pass so that it can get there. A failed ASSERT leaves this helper but not the calling
    // test. The final drain delivers whatever was queued as the operation ended.
    void finishLaunch()
    {
        ASSERT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        }));
        scheduler.drain();
    }
};

TEST_F(SpatialWorkbenchComparisonsTest, ComparesTwoRunsAndPublishesTheComparison)
{
    model->compareBenchmarks(baseline, candidate, temp.path() / "Cmp" / "a", false);
    EXPECT_TRUE(invocations().empty()) << "no suite, no launch";
    model->selectBenchmarkSuite(suite);
    const fs::path first = temp.path() / "Cmp" / "a";
    const fs::path second = temp.path() / "Cmp" / "b";
    model->compareBenchmarks(baseline, candidate, first, false);
    // Checked before any pumping: the progress text is set inside the call itself, not by the
    // launched process.
    EXPECT_EQ(model->benchmarkStatus(), "Replaying both runs and comparing matched trials…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Comparison verified against both recorded runs.");
    ASSERT_TRUE(model->benchmarkComparison());
    EXPECT_EQ(model->benchmarkComparison()->directory, first);
    EXPECT_EQ(model->benchmarkComparison()->baselineArchive, baseline);
    EXPECT_EQ(model->benchmarkComparison()->candidateArchive, candidate);
    EXPECT_FALSE(model->benchmarkComparison()->evidenceBundle);
    model->compareBenchmarks(baseline, candidate, second, true);
    finishLaunch();

    const auto calls = invocations();
    // Two launches for three calls, because the one made before a suite was selected left no
    // entry.
    ASSERT_EQ(calls.size(), 2u);
    const auto all = calls[0]["argv"].get<std::vector<std::string>>();
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 2), (std::vector<std::string> {"--suite", suite.string()}));
    // Skips eight arguments: the --suite pair checked above, then six for the runtime libraries.
    // What remains belongs to the operation itself.
    const auto operation = [](const Json& call) {
        const auto argv = call["argv"].get<std::vector<std::string>>();
        return std::vector<std::string>(argv.begin() + 8, argv.end());
    };
    EXPECT_EQ(operation(calls[0]), (std::vector<std::string> {"--baseline", baseline.string(), "--candidate",
                                       candidate.string(), "--output", first.string()}));
    EXPECT_EQ(operation(calls[1]), (std::vector<std::string> {"--baseline", baseline.string(), "--candidate",
                                       candidate.string(), "--output", second.string(), "--across-api-providers"}));

    // Clearing also replaces the "verified" status with the prompt for choosing runs, so the text
    // does not outlive the result it describes.
    model->clearBenchmarkComparison();
    EXPECT_FALSE(model->benchmarkComparison());
    EXPECT_EQ(model->benchmarkStatus(), "Select the two recorded runs and compare matched trials.");
}

TEST_F(SpatialWorkbenchComparisonsTest, RefusesOneFolderTwiceAndOutputsInsideTheRuns)
{
    model->selectBenchmarkSuite(suite);
    const fs::path link = temp.path() / "Runs" / "link";
    fs::create_directory_symlink(baseline, link);
    // Three spellings of one folder: the same path, a symlink to it, and the path with a trailing
    // dot. Comparing the path strings alone would let the last two through.
    for (const fs::path& other : {baseline, link, baseline / "." }) {
        // Blanked on each pass so that the expected message must come from this call and not from
        // the one before.
        model->benchmarkStatus.set("");
        model->compareBenchmarks(baseline, other, temp.path() / "Cmp", false);
        EXPECT_EQ(model->benchmarkStatus(), "Choose two different run folders.") << other;
    }
    model->compareBenchmarks(baseline, candidate, candidate / "cmp", false);
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    EXPECT_TRUE(invocations().empty());
}

TEST_F(SpatialWorkbenchComparisonsTest, AnUnreadableReportKeepsThePreviousComparisonAndASuiteClearsIt)
{
    model->selectBenchmarkSuite(suite);
    model->compareBenchmarks(baseline, candidate, temp.path() / "Cmp" / "good", false);
    finishLaunch();
    ASSERT_TRUE(model->benchmarkComparison());
    // Takes over from the "ok" mode for the second launch. Being local, it is destroyed at the end
    // of the test body, before the fixture's own variable for the same name.
    ScopedEnv numeric("FAKE_BENCH_MODE", "numeric-seed");
    model->compareBenchmarks(baseline, candidate, temp.path() / "Cmp" / "numeric", false);
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "The benchmark report could not be opened.");
    ASSERT_TRUE(model->benchmarkComparison());
    // The failed report changes the status but not the published value, which still names the
    // "good" folder.
    EXPECT_EQ(model->benchmarkComparison()->directory, temp.path() / "Cmp" / "good");
    // This is the suite already in use, so it is the act of selecting that drops the comparison,
    // not a change of path.
    model->selectBenchmarkSuite(suite);
    EXPECT_FALSE(model->benchmarkComparison());
}

TEST_F(SpatialWorkbenchComparisonsTest, ExportsAndVerifiesEvidenceBundles)
{
    model->selectBenchmarkSuite(suite);
    const fs::path compared = temp.path() / "Cmp";
    model->compareBenchmarks(baseline, candidate, compared, false);
    finishLaunch();
    ASSERT_TRUE(model->benchmarkComparison());
    // A copy, because a successful export publishes a new value whose archives lie inside the
    // bundle, while the argument check below needs the original run folders.
    const DadevudOzurumarkComparison comparison = *model->benchmarkComparison();
    // A bundle inside the comparison folder is refused too, with the same message as for outputs
    // inside the suite or the runs.
    model->exportBenchmarkEvidence(comparison, compared / "bundle");
    EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
    const fs::path bundle = temp.path() / "Evidence";
    model->exportBenchmarkEvidence(comparison, bundle);
    EXPECT_EQ(model->benchmarkStatus(), "Replaying both runs and exporting evidence…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Evidence exported. It can be verified offline with matching runtime binaries.");
    ASSERT_TRUE(model->benchmarkComparison());
    EXPECT_EQ(model->benchmarkComparison()->evidenceBundle, bundle);
    // After the export the published archives point into the bundle and no longer at the runs they
    // were taken from.
    EXPECT_EQ(model->benchmarkComparison()->baselineArchive, bundle / "baseline");

    // Verification needs no suite and passes none.
    model->useProject(project);
    model->verifyBenchmarkEvidence(bundle);
    EXPECT_EQ(model->benchmarkStatus(), "Verifying both runs and camera frames offline…");
    finishLaunch();
    EXPECT_EQ(model->benchmarkStatus(), "Evidence verified offline.");
    EXPECT_EQ(model->benchmarkComparison()->directory, bundle / "comparison");

    const auto calls = invocations();
    ASSERT_EQ(calls.size(), 3u);
    // Index 1 is the accepted export: index 0 is the comparison, and the refused export was not
    // logged.
    const auto exported = calls[1]["argv"].get<std::vector<std::string>>();
    // The tool receives the report.json inside the comparison folder, not the folder itself.
    EXPECT_EQ(std::vector<std::string>(exported.begin() + 8, exported.end()),
        (std::vector<std::string> {"--baseline", baseline.string(), "--candidate", candidate.string(), "--comparison",
            (compared / "report.json").string(), "--output", bundle.string()}));
    const auto verified = calls[2]["argv"].get<std::vector<std::string>>();
    // Six runtime-library arguments plus --verify and its path. With no --suite pair in front, the
    // operation starts at index 6 and not at 8.
    ASSERT_EQ(verified.size(), 8u);
    EXPECT_EQ(verified[0], "--library");
    EXPECT_EQ(std::vector<std::string>(verified.begin() + 6, verified.end()),
        (std::vector<std::string> {"--verify", bundle.string()}));
}

} // namespace
