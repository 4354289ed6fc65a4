/*
 * Drives the workbench model through whole custom-task playtests, with a small Python script in
 * place of the real tool. A call to previewCustomTask writes the action sequence to a new folder
 * and launches the script through the task runner; once finish() has pumped the scheduler, the
 * model holds either a preview or an error status. The preview owns the folder on disk, so the
 * tests check its lifetime as well as its contents. The scheduler is driven by hand, which lets
 * them look at the state between the start and the end of a run.
 */
#include "Spatial/SpatialTaskActionPreview.h"
#include "Spatial/SpatialToolLaunch.h"
#include "Spatial/SpatialWorkbenchModel.h"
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

// The model receives references to the scheduler and settings and a pointer to the dialogs, so
// those are declared first and outlive it.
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
        // Put at the path where the model looks for its tool under the root, so a launch picks up
        // this script. The task host below comes from the real source tree.
        writeFile((root / SpatialToolLaunch::kToolFolder / "spatial_custom_task.py").string(), kPlaytestStandIn);
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "state", root, std::nullopt}, &dialogs);
    }
    // The model goes first; draining afterwards runs whatever is still queued while the scheduler
    // is alive.
    void TearDown() override
    {
        model.reset();
        scheduler.drain();
    }
    // Runs background work on every poll, because the manual scheduler does nothing by itself,
    // then drains the callbacks left after the model reports the end. A timeout is recorded
    // without leaving the test.
    void finish()
    {
        EXPECT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        })) << "the tool hangs";
        scheduler.drain();
    }
};

// Checks one complete playtest, then starts a second to see the first one's folder disappear.
TEST_F(SpatialPlaytestOperationsTest, EachPlaytestOwnsItsFolderUntilTheNextReplacesIt)
{
    const fs::path bundle = temp.path() / "bundle";
    const std::string actions = R"([{"action":"wait","args":{}}])";
    // The seed is 2^64 - 1, the largest unsigned 64-bit value. It does not fit a signed integer,
    // so finding the same digits in the tool's arguments proves that it is never narrowed on the
    // way.
    model->previewCustomTask(bundle, 18446744073709551615ull, actions);
    EXPECT_EQ(model->benchmarkStatus(), "Replaying the action sequence…");
    finish();
    ASSERT_TRUE(model->customTaskPreview()) << model->benchmarkStatus();
    EXPECT_EQ(model->benchmarkStatus(), "Actions and observations matched on replay.");
    // A copy of the path, since the preview it comes from is cleared by the next playtest.
    const fs::path first = model->customTaskPreview()->files->directory();
    // rfind with position 0 can match only at the start, so this tests the prefix; the rest of the
    // name varies.
    EXPECT_EQ(first.filename().string().rfind("SolvarinTaskPlaytest-", 0), 0u);
    EXPECT_EQ(readFile((first / "actions.json").string()), actions) << "the sequence is written unchanged";
    const json report = json::parse(readFile((first / "preview/report.json").string()));
    const std::vector<std::string> argv = report["argv"];
    // Guards the step back of eight from the end. Only the last eight arguments, four options with
    // their values, are compared; what precedes them is left open.
    ASSERT_GE(argv.size(), 8u);
    EXPECT_EQ(json(std::vector<std::string>(argv.end() - 8, argv.end())), json({"--validate", bundle.string(), "--seed", "18446744073709551615", "--sequence",
                                      (first / "actions.json").string(), "--output", (first / "preview").string()}));
    EXPECT_EQ(model->customTaskPreview()->bundle, bundle);
    // The report names the image as "000.png", and the preview resolves it against the folder that
    // holds the report.
    EXPECT_EQ(model->customTaskPreview()->initial.image, first / "preview/000.png");

    // No finish() before the next two checks: the old preview and its folder are gone as soon as
    // the call returns.
    model->previewCustomTask(bundle, 7, actions);
    EXPECT_FALSE(model->customTaskPreview()) << "cleared as the next playtest starts";
    EXPECT_FALSE(fs::exists(first)) << "nothing else held the first preview";
    finish();
    ASSERT_TRUE(model->customTaskPreview());
    EXPECT_NE(model->customTaskPreview()->files->directory(), first);
    EXPECT_EQ(model->customTaskPreview()->seed, "7");
}

// Covers a tool that ends normally but writes no report.
TEST_F(SpatialPlaytestOperationsTest, AnUnreadableReportLeavesNoPreviewAndNoFolder)
{
    const fs::path seen = temp.path() / "output.txt";
    writeFile((root / SpatialToolLaunch::kToolFolder / "spatial_custom_task.py").string(),
        "import os, sys\noutput = sys.argv[sys.argv.index('--output') + 1]\nos.mkdir(output)\n"
        "open(" + json(seen.string()).dump() + ", 'w').write(output)\n");
    model->previewCustomTask(temp.path() / "bundle", 1, "[]");
    finish();
    EXPECT_FALSE(model->customTaskPreview());
    EXPECT_EQ(model->benchmarkStatus(), "The benchmark report could not be opened.");
    const fs::path output = readFile(seen.string());
    EXPECT_EQ(output.filename(), "preview");
    // The parent is the playtest's own folder, so its removal takes the action sequence and the
    // output with it.
    EXPECT_FALSE(fs::exists(output.parent_path())) << "the folder goes with the reader";
}

} // namespace
} // namespace Solvarin::Testing
