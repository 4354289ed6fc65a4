/*
 * Drives the workbench model's playtest, alternate-action and evidence-check operations through
 * real child processes, with small Python scripts standing in for the tools. The fixture lays out
 * a tool root in a temporary folder, and a test can add or overwrite a script there before it
 * calls the model. The scripts leave a record of what they were given, which the tests compare
 * with the model's status and results. A call only starts the work, so finish() has to run before
 * results are read.
 */
#include "Spatial/Replay/SpatialTaskActionPreview.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

/// Stands in for the custom-task tool: copies the sequence it was given beside its report, which holds one
/// applied action, into the "--output" folder.
constexpr const char* kPlaytestStandIn = R"(import json, os, sys
a = sys.argv
output, sequence = a[a.index("--output") + 1], a[a.index("--sequence") + 1]
os.mkdir(output)
with open(sequence, encoding="utf-8") as stream:
    actions = json.load(stream)
steps = [{"data": {"t": 0}, "image": "000.png"}, {"data": {"t": 1}, "feedback": {"reward": -0.1, "reason": ""}}]
report = {"version": 1, "seed": a[a.index("--seed") + 1], "actions": actions, "steps": steps, "outcome": "in_progress",
          "reward": -0.1, "argv": a[1:]}
with open(os.path.join(output, "report.json"), "w", encoding="utf-8") as stream:
    json.dump(report, stream)
)";

struct SpatialPlaytestOperationsTest : ::testing::Test {
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    FakeDialogs dialogs;
    TempFolder temp;
    fs::path root;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        root = temp.path() / "root";
        writeFile((root / SpatialToolLaunch::kToolFolder / "spatial_custom_task.py").string(), kPlaytestStandIn);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "state", root, std::nullopt}, &dialogs);
    }
    void TearDown() override
    {
        // The model goes first, and the drain then runs whatever it left queued while the
        // scheduler still exists, so callbacks that outlive the model are run too.
        model.reset();
        scheduler.drain();
    }
    void finish()
    {
        // Background jobs run inside the condition, so the wait itself moves the work along. The
        // drain afterwards delivers what the end of the run queued.
        EXPECT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        })) << "the tool hangs";
        scheduler.drain();
    }
};

TEST_F(SpatialPlaytestOperationsTest, EachPlaytestOwnsItsFolderUntilTheNextReplacesIt)
{
    const fs::path bundle = temp.path() / "bundle";
    const std::string actions = R"([{"action":"wait","args":{}}])";
    // The seed is 2^64 - 1. A detour through a signed integer would make it -1 and one through a
    // double 18446744073709551616, so the exact digits expected in argv below catch either.
    model->previewCustomTask(bundle, 18446744073709551615ull, actions);
    EXPECT_EQ(model->benchmarkStatus(), "Replaying the action sequence…");
    finish();
    ASSERT_TRUE(model->customTaskPreview()) << model->benchmarkStatus();
    EXPECT_EQ(model->benchmarkStatus(), "Actions and observations matched on replay.");
    // Copies the path and not the files object, since holding that object would keep the folder
    // alive and fail the later check that it is gone.
    const fs::path first = model->customTaskPreview()->files->directory();
    EXPECT_EQ(first.filename().string().rfind("SolvarinTaskPlaytest-", 0), 0u);
    EXPECT_EQ(readFile((first / "actions.json").string()), actions) << "the sequence is written unchanged";
    const json report = json::parse(readFile((first / "preview/report.json").string()));
    const std::vector<std::string> argv = report["argv"];
    // Other arguments may come ahead of these, so just the last eight are compared; the size check
    // keeps end() - 8 inside the vector.
    ASSERT_GE(argv.size(), 8u);
    EXPECT_EQ(json(std::vector<std::string>(argv.end() - 8, argv.end())), json({"--validate", bundle.string(), "--seed", "18446744073709551615", "--sequence",
                                      (first / "actions.json").string(), "--output", (first / "preview").string()}));
    EXPECT_EQ(model->customTaskPreview()->bundle, bundle);
    EXPECT_EQ(model->customTaskPreview()->initial.image, first / "preview/000.png");

    model->previewCustomTask(bundle, 7, actions);
    EXPECT_FALSE(model->customTaskPreview()) << "cleared as the next playtest starts";
    EXPECT_FALSE(fs::exists(first)) << "nothing else held the first preview";
    finish();
    ASSERT_TRUE(model->customTaskPreview());
    EXPECT_NE(model->customTaskPreview()->files->directory(), first);
    EXPECT_EQ(model->customTaskPreview()->seed, "7");
}

TEST_F(SpatialPlaytestOperationsTest, AnUnreadableReportLeavesNoPreviewAndNoFolder)
{
    const fs::path seen = temp.path() / "output.txt";
    // This script makes the output folder but writes no report.json. It notes the folder's path in
    // a file outside it, because the folder itself should vanish. dump() yields a quoted, escaped
    // literal that Python can read.
    writeFile((root / SpatialToolLaunch::kToolFolder / "spatial_custom_task.py").string(),
        "import os, sys\noutput = sys.argv[sys.argv.index('--output') + 1]\nos.mkdir(output)\n"
        "open(" + json(seen.string()).dump() + ", 'w').write(output)\n");
    model->previewCustomTask(temp.path() / "bundle", 1, "[]");
    finish();
    EXPECT_FALSE(model->customTaskPreview());
    EXPECT_EQ(model->benchmarkStatus(), "The benchmark report could not be opened.");
    const fs::path output = readFile(seen.string());
    EXPECT_EQ(output.filename(), "preview");
    // The runner's thread may still hold the reader for a moment after the run is over.
    EXPECT_TRUE(scheduler.pumpFor(400, [&] { return !fs::exists(output.parent_path()); }))
        << "the folder goes with the reader";
}

/// Stands in for the counterfactual tool: records its arguments and the input file's name and bytes.
constexpr const char* kBranchStandIn = R"(import json, sys
a = sys.argv
flag = next(f for f in ("--action", "--replace-action", "--sequence") if f in a)
path = a[a.index(flag) + 1]
with open(path, encoding="utf-8") as stream:
    record = {"argv": a[7:], "flag": flag, "name": path.rsplit("/", 1)[1], "input": stream.read()}
with open("calls.jsonl", "a", encoding="utf-8") as stream:
    stream.write(json.dumps(record) + "\n")
)";

TEST_F(SpatialPlaytestOperationsTest, BranchInputFlagsAndOutputsOutsideTheRun)
{
    writeFile((root / SpatialToolLaunch::kToolFolder / "spatial_custom_task_counterfactual.py").string(), kBranchStandIn);
    SpatialTaskDecisionSelection selection;
    selection.access = temp.path() / "picked";
    // With picked/suite/cases/a as the layout, run / "out" lies in both the suite and the picked
    // folder, but access / "out" only in the picked one, so the refusals below test two different
    // bounds.
    const fs::path run = selection.access / "suite";
    selection.archive = run / "cases" / "a";
    selection.controller = "model-1";
    selection.seed = "7";
    selection.step = 3;
    fs::create_directories(selection.archive);
    writeFile((run / "suite.json").string(), "{}");
    writeFile((run / "manifest.json").string(), "{}");
    struct Case {
        bool sequence, continuation;
        const char* flag;
        const char* name;
    };
    const fs::path output = temp.path() / "out";
    // A sequence gives --sequence whatever continuation says. For a single action, continuation
    // picks --replace-action over --action.
    for (const Case& c : std::vector<Case> {{true, true, "--sequence", "plan.json"}, {true, false, "--sequence", "plan.json"},
             {false, true, "--replace-action", "action.json"}, {false, false, "--action", "action.json"}}) {
        SCOPED_TRACE(c.flag);
        fs::remove(root / "calls.jsonl");
        model->testAlternateAction(selection, "{\"x\": 1}", c.sequence, c.continuation, output);
        EXPECT_EQ(model->benchmarkStatus(), "Replaying from the recorded decision…");
        finish();
        const json call = json::parse(readFile((root / "calls.jsonl").string()));
        EXPECT_EQ(call["flag"], c.flag);
        EXPECT_EQ(call["name"], c.name);
        EXPECT_EQ(call["input"], "{\"x\": 1}");
        // The a[7:] slice makes "--run" entry 0, which puts the flag at 8 and the input path at 9.
        // That path is not known beforehand, so it is compared with itself; the name and input
        // checks above cover it.
        EXPECT_EQ(call["argv"], json({"--run", selection.archive.string(), "--controller", "model-1", "--seed", "7",
                                       "--step", "3", c.flag, call["argv"][9], "--output", output.string()}));
    }
    // Inside the containing suite run or the picked folder: refused before anything is cleared or written.
    model->customTaskAlternateResult.set(SpatialAlternateActionResult {});
    for (const fs::path& inside : {run / "out", selection.access / "out"}) {
        SCOPED_TRACE(inside.string());
        fs::remove(root / "calls.jsonl");
        model->testAlternateAction(selection, "{}", false, false, inside);
        // Nothing should be running after a refusal, but had a tool been launched, this wait would
        // let it write calls.jsonl and so fail the check below.
        finish();
        EXPECT_EQ(model->benchmarkStatus(), "Choose a new output folder outside the suite and run archives.");
        EXPECT_TRUE(model->customTaskAlternateResult()) << "kept";
        EXPECT_FALSE(fs::exists(root / "calls.jsonl"));
        EXPECT_FALSE(fs::exists(inside));
    }
}

TEST_F(SpatialPlaytestOperationsTest, VerifyingBranchEvidenceAgainstItsRun)
{
    writeFile((root / SpatialToolLaunch::kToolFolder / "spatial_custom_task_counterfactual.py").string(),
        "import json, sys\nopen('calls.jsonl', 'a').write(json.dumps(sys.argv[7:]) + '\\n')\n");
    const fs::path archive = temp.path() / "run", evidence = temp.path() / "branch";
    // The middle argument does not show up in the tool's argv. Neither archive nor evidence exists
    // on disk here: the script's normal exit is enough for the verified status.
    model->verifyAlternateAction(archive, temp.path(), evidence);
    EXPECT_EQ(model->benchmarkStatus(), "Replaying and checking the branch evidence…");
    finish();
    EXPECT_EQ(model->benchmarkStatus(), "Branch evidence verified offline.");
    EXPECT_EQ(json::parse(readFile((root / "calls.jsonl").string())),
        json({"--run", archive.string(), "--verify", evidence.string()}));
}

} // namespace
} // namespace Solvarin::Testing
