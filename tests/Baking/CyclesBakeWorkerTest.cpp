#include "Baking/CyclesBakeWorker.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using namespace Solvarin;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The stand-in baker with one case's control file; "stop" ends it before it reads a job.
struct FakeWorker {
    // Declaration order matters: both paths are built from folder, and env takes its value from
    // control, so folder has to be initialised first and is destroyed last.
    TempFolder folder;
    fs::path control = folder.path() / "control.json";
    fs::path log = folder.path() / "runs.txt";
    ScopedEnv env {"FAKE_CYCLES_BAKER", control.c_str()};

    // Takes the settings by value so that the two shared keys can be added without changing the
    // caller's case. The file is written here, so it exists before any run looks it up through the
    // environment.
    explicit FakeWorker(json settings)
    {
        settings["stop"] = true;
        settings["log"] = log.string();
        writeFile(control.string(), settings.dump());
    }
    // Goes through the recovery path, so one call may start the program twice. The label given
    // here is the text that appears in the retry and memory notes.
    int run(std::string& output, const json& document = json::object())
    {
        return RunWorkerWithRecovery(FAKE_CYCLES_BAKER_PATH, folder.path() / "job.json", document, output,
            "lightmap atlas");
    }
    std::string runs() const { return readFile(log.string()); }
};

} // namespace

TEST(CyclesBakeWorker, ExitStatusRetryAndMemoryNote)
{
    const std::string retried = "[CyclesLightmapBaker] lightmap atlas retried with Metal binary archives disabled.\n";
    const std::string memory = "[CyclesLightmapBaker] lightmap atlas could not fit the complete quality-preserving "
                               "scene on Metal. CPU fallback is intentionally disabled; no mixed-device bake was "
                               "published.\n";
    const std::string nsException = "uncaught exception of type NSException\n";
    // The output is compared exactly, while runs holds the log with the job's path shortened to
    // "job".
    struct Case {
        const char* name;
        json control;
        json job;
        int status;
        std::string output;
        std::string runs;
    };
    const std::string first = "run job\n", retry = "run job archives-off\n";
    // A retry takes both a failed run and a marker in its output: the marker with exit 0 runs
    // once. After a retry the output is the note plus the second run's text alone, so the
    // exception line printed by both runs appears once. The memory note needs a failed run, a
    // memory message and a device other than CPU; a job without a device gets it too, and none of
    // these cases is retried.
    const Case cases[] = {
        {"exit 3 without output", {{"exit", 3}}, json::object(), 3, "", first},
        {"marker but exit 0", {{"print", {"MetalKernelPipeline"}}}, json::object(), 0, "MetalKernelPipeline\n", first},
        {"signal with a marker: one retry", {{"signal", 9}, {"print", {"uncaught exception of type NSException"}}},
            json::object(), -1, retried + nsException, first + retry},
        {"marker until the archives are off", {{"retryMarker", "NSInvalidArgumentException"}}, json::object(), 0,
            retried, first + retry},
        {"out of memory on the processor", {{"exit", 1}, {"print", {"Out of memory"}}}, {{"device", "CPU"}}, 1,
            "Out of memory\n", first},
        {"out of memory on Metal", {{"exit", 1}, {"print", {"Out of memory"}}}, {{"device", "METAL"}}, 1,
            memory + "Out of memory\n", first},
        {"out of memory without a device", {{"exit", 1}, {"print", {"failed to allocate"}}}, json::object(), 1,
            memory + "failed to allocate\n", first},
        {"memory text but exit 0", {{"print", {"Out of memory"}}}, json::object(), 0, "Out of memory\n", first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new worker for each case gives it an empty log, so runs from earlier cases can't be
        // counted.
        FakeWorker worker(c.control);
        std::string output;
        EXPECT_EQ(worker.run(output, c.job), c.status);
        EXPECT_EQ(output, c.output);
        std::string runs = worker.runs();
        // The log names the job by its full path.
        const std::string prefix = "run " + (worker.folder.path() / "job.json").string();
        // The folder differs from case to case, so each full path is cut down before comparing.
        // The replacement doesn't contain the prefix, so the search runs out and the loop ends.
        for (size_t at; (at = runs.find(prefix)) != std::string::npos;)
            runs.replace(at, prefix.size(), "run job");
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(CyclesBakeWorker, EnvironmentOfBothRuns)
{
    // These inherited values conflict with what the worker sets. The 7 must give way to 16384, and
    // the two switches must vanish on a normal run rather than leak in from the parent; the fourth
    // shows that unrelated variables still pass through.
    ScopedEnv inherited("CYCLES_METAL_MIN_STATE_COUNT", "7");
    ScopedEnv archives("CYCLES_METAL_DISABLE_BINARY_ARCHIVES", "1");
    ScopedEnv pipelines("CYCLES_METAL_ASYNC_PSO_CREATION", "1");
    ScopedEnv kept("SOLVARIN_WORKER_TEST_KEPT", "yes");
    TempFolder dump;
    for (const bool disable : {false, true}) {
        SCOPED_TRACE(disable);
        FakeWorker worker(json {{"environment", dump / "env.txt"}});
        std::string output;
        ASSERT_EQ(RunWorker(FAKE_CYCLES_BAKER_PATH, worker.folder.path() / "job.json", output, disable), 0);
        const std::string env = readFile(dump / "env.txt");
        // Counts whole lines: the newline added to the entry fixes its end, and the check on the
        // preceding character fixes its start. An entry that is merely the tail of a longer name
        // is not counted, and a duplicate would give 2.
        const auto count = [&](const std::string& entry) {
            size_t n = 0;
            for (size_t at = env.find(entry + "\n"); at != std::string::npos; at = env.find(entry + "\n", at + 1))
                n += at == 0 || env[at - 1] == '\n';
            return n;
        };
        EXPECT_EQ(count("CYCLES_METAL_MIN_STATE_COUNT=16384"), 1u);
        EXPECT_EQ(count("CYCLES_METAL_MIN_STATE_COUNT=7"), 0u);
        EXPECT_EQ(count("CYCLES_METAL_DISABLE_BINARY_ARCHIVES=1"), disable ? 1u : 0u);
        EXPECT_EQ(count("CYCLES_METAL_ASYNC_PSO_CREATION=1"), 0u);
        EXPECT_EQ(count("CYCLES_METAL_ASYNC_PSO_CREATION=0"), disable ? 1u : 0u);
        EXPECT_EQ(count("SOLVARIN_WORKER_TEST_KEPT=yes"), 1u);
        // The added entries come last, in this order.
        const std::string tail = disable ? "CYCLES_METAL_MIN_STATE_COUNT=16384\nCYCLES_METAL_DISABLE_BINARY_ARCHIVES=1\n"
                                           "CYCLES_METAL_ASYNC_PSO_CREATION=0\n"
                                         : "CYCLES_METAL_MIN_STATE_COUNT=16384\n";
        EXPECT_TRUE(env.ends_with(tail)) << env;
    }
}

// The job's root reaches the baker as --root before the job: the stand-in refuses a root that does not hold
// it.
TEST(CyclesBakeWorker, TheJobsRootIsPassedBeforeTheJob)
{
    FakeWorker worker(json::object());
    // A second folder that doesn't contain the job, used as the wrong root.
    TempFolder elsewhere;
    const fs::path job = worker.folder.path() / "job.json";
    std::string inside, outside;
    EXPECT_EQ(RunWorker(FAKE_CYCLES_BAKER_PATH, job, inside, false, worker.folder.path()), 0) << inside;
    EXPECT_EQ(RunWorker(FAKE_CYCLES_BAKER_PATH, job, outside, false, elsewhere.path()), 1);
    EXPECT_NE(outside.find("the job lies outside its root"), std::string::npos) << outside;
    // One line for two launches: the refused run ends before it logs anything.
    EXPECT_EQ(worker.runs(), "run " + job.string() + "\n");
}

TEST(CyclesBakeWorker, BothStreamsOfMegabytesArriveWithoutBlocking)
{
    // Six megabytes is far more than a pipe holds, so a parent that waited for exit before
    // reading, or left one stream undrained, would hang here.
    FakeWorker worker(json {{"megabytes", 6}, {"print", {"last line"}}});
    std::string output;
    ASSERT_EQ(worker.run(output), 0);
    // 6 * 1024 * 1024 is 6291456, plus 10 bytes for the last line and its newline, gives 6291466;
    // a lost or doubled chunk changes the total.
    EXPECT_EQ(output.size(), 6u * 1024 * 1024 + std::string("last line\n").size());
    EXPECT_TRUE(output.ends_with("last line\n"));
}

TEST(CyclesBakeWorker, MissingProgramGivesTheSystemText)
{
    TempFolder folder;
    // Filled beforehand to show that the error text replaces old content instead of being appended
    // to it.
    std::string output = "earlier";
    EXPECT_EQ(RunWorker(folder.path() / "SolvarinCyclesBaker", folder.path() / "job.json", output, false), -1);
    EXPECT_EQ(output, "Unable to launch Cycles worker: No such file or directory");
}

TEST(CyclesBakeWorker, MetricsAddUpCompletedLinesOnly)
{
    struct Case {
        const char* name;
        std::string output;
        WorkerBakeMetrics expected;
    };
    // The first case ends without a newline, so an unterminated last line still counts. In the bad
    // counter case 7 is kept, the text value stops the reading of that event, and the 9 is dropped
    // without an exception reaching the caller.
    const Case cases[] = {
        {"two completed lines", "{\"type\":\"completed\",\"coveredTexels\":10}\n{\"type\":\"completed\",\"coveredTexels\":5}",
            {15, 0, 0, 0, 0}},
        {"progress and a near miss add nothing",
            "{\"type\":\"progress\",\"coveredTexels\":10}\n{\"type\":\"complete\",\"coveredTexels\":10}\n", {}},
        {"noise between events",
            "Cycles 5.3 started\n{not json\n{\"type\":\"completed\",\"coveredTexels\":3,\"zeroSampleTriangles\":1,"
            "\"coalescedMicroTriangles\":2,\"degenerateUVTriangles\":4,\"negativeValuesClamped\":6}\n[1,2]\n\"x\"\n",
            {3, 1, 2, 4, 6}},
        {"a bad counter keeps what came before it",
            "{\"type\":\"completed\",\"coveredTexels\":7,\"zeroSampleTriangles\":\"many\",\"degenerateUVTriangles\":9}",
            {7, 0, 0, 0, 0}},
        {"32-bit sums wrap",
            "{\"type\":\"completed\",\"coveredTexels\":2147483647}\n{\"type\":\"completed\",\"coveredTexels\":1}\n",
            {-2147483647 - 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkerBakeMetrics m = ParseWorkerBakeMetrics(c.output);
        // Comparing field by field makes a failure name the counter that is wrong.
        EXPECT_EQ(m.coveredTexels, c.expected.coveredTexels);
        EXPECT_EQ(m.zeroSampleTriangles, c.expected.zeroSampleTriangles);
        EXPECT_EQ(m.coalescedMicroTriangles, c.expected.coalescedMicroTriangles);
        EXPECT_EQ(m.degenerateUVTriangles, c.expected.degenerateUVTriangles);
        EXPECT_EQ(m.negativeValuesClamped, c.expected.negativeValuesClamped);
    }
}
