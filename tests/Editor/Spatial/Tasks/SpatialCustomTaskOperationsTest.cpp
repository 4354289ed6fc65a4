#include "Spatial/Tools/SpatialInstructionModel.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchModel.h"
#include "UI/Build/EditorTaskRunner.h"
#include "UI/State/EditorState.h"

#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

/// A workbench whose repository holds the recording stand-in under every custom-task tool's name, the
/// Dispatch example's files and a stand-in spatial library.
struct SpatialCustomTaskOperationsTest : ::testing::Test {
    // The model is built on the scheduler, settings and dialogs, so they are declared before it:
    // members are destroyed in reverse order and these outlive the model.
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    FakeDialogs dialogs;
    TempFolder temp;
    fs::path root;
    std::unique_ptr<SpatialWorkbenchModel> model;

    void SetUp() override
    {
        root = temp.path() / "root";
        const fs::path tools = root / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // The same recorder is copied under four names; the "script" field of a record then tells
        // which tool the workbench picked.
        for (const char* script : {"spatial_custom_task.py", "spatial_custom_task_suite.py", "spatial_probe_custom_model.py",
                 "spatial_author_custom_task.py"})
            fs::copy_file(fs::path(SOLVARIN_SOURCE_ROOT) / "tests/fixtures/spatial_tools/recording_tool.py", tools / script);
        writeFile((tools / "examples/dispatch/task.json").string(), "{}");
        // An empty file is enough for the check made before a launch; without it the launch would
        // stop there and nothing would be recorded.
        writeFile((root / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
            SpatialToolRoots {temp.path() / "state", root, std::nullopt}, &dialogs);
    }
    void TearDown() override
    {
        // The model goes before the drain, so callbacks it left in the queue run while the
        // scheduler, the fakes and the temporary folder still exist.
        model.reset();
        scheduler.drain();
    }
    /// Waits for the launched stand-in and answers what it recorded.
    json lastCall()
    {
        // The scheduler is manual, so background work advances only when the predicate runs it.
        // EXPECT is used because the ASSERT macros need a function that returns void.
        EXPECT_TRUE(scheduler.pumpUntil([&] {
            scheduler.runBackground();
            return !model->benchmarkInProgress();
        })) << "the tool hangs";
        scheduler.drain();
        std::istringstream lines(readFile((root / "calls.jsonl").string()));
        std::string line, last;
        // Keeps the last line, so the records of earlier launches in the same test are passed
        // over. A closing newline yields no extra empty line from getline.
        while (std::getline(lines, line))
            last = line;
        // Without a record this gives a null JSON value, so the caller's comparisons fail instead
        // of the parser throwing on empty text.
        return last.empty() ? json() : json::parse(last);
    }
    // A complete entry for a custom endpoint on this machine. The token may stay empty, since the
    // custom provider runs without one.
    static SpatialInstructionModel entry(const std::string& token = "")
    {
        auto model = SpatialInstructionModel::make(SpatialModelAPIProvider::Custom);
        model.modelID = "fake-1";
        model.customEndpoint = "http://127.0.0.1:9/v1/chat/completions";
        model.token = token;
        return model;
    }
};

TEST_F(SpatialCustomTaskOperationsTest, CommandLinesOfEachOperation)
{
    const fs::path task = temp.path() / "task";
    const fs::path suite = temp.path() / "suite";
    // The suite.json marks this folder as a suite. The task folder has no such file, is never
    // created, and is passed on as a plain task.
    writeFile((suite / "suite.json").string(), "{}");
    const fs::path examples = root / SpatialToolLaunch::kToolFolder / "examples";

    model->checkCustomTaskModels(task, SpatialCustomTaskPartition::development, std::nullopt, {entry()}, 5);
    json call = lastCall();
    EXPECT_EQ(call["script"], "spatial_probe_custom_model.py");
    Strings argv = call["argv"];
    // Stops the test here on a wrong count, because the iterator ranges and argv[3] below would
    // otherwise reach past the end. Eight is three fixed arguments, the report path and four for
    // the selection.
    ASSERT_EQ(argv.size(), 8u);
    EXPECT_EQ(Strings(argv.begin() + 4, argv.end()), (Strings {"--task", task.string(), "--seed", "5"}))
        << "a partition without a case is a task check";
    EXPECT_EQ(Strings(argv.begin(), argv.begin() + 3),
        (Strings {"--models-env", "SOLVARIN_EDITOR_CUSTOM_TASK_MODELS", "--report"}));
    // The report lies in a temporary folder with an unpredictable path, so its file name is
    // compared by itself.
    EXPECT_EQ(fs::path(argv[3]).filename(), "model-check.json");
    // The runner's thread may still hold the reader for a moment after the run is over.
    const fs::path scratch = fs::path(argv[3]).parent_path();
    EXPECT_TRUE(scheduler.pumpFor(400, [&] { return !fs::exists(scratch); }))
        << "the temporary folder goes with the reader";

    // With a suite and a case the partition and case go out, and the seed 5 does not appear in the
    // command line.
    model->checkCustomTaskModels(suite, SpatialCustomTaskPartition::evaluation, std::string("a"), {entry()}, 5);
    argv = lastCall()["argv"];
    EXPECT_EQ(Strings(argv.begin() + 4, argv.end()),
        (Strings {"--suite", (suite / "suite.json").string(), "--partition", "evaluation", "--case", "a"}));

    model->verifyCustomTask(suite, 4);
    call = lastCall();
    EXPECT_EQ(call["script"], "spatial_custom_task_suite.py");
    EXPECT_EQ(Strings(call["argv"]), (Strings {"--verify", suite.string(), "--jobs", "4"}));
    // Verifying needs no controllers, so no model list is handed to the tool.
    EXPECT_TRUE(call["models"].is_null());

    model->validateCustomTask(task);
    call = lastCall();
    EXPECT_EQ(call["script"], "spatial_custom_task.py");
    EXPECT_EQ(Strings(call["argv"]), (Strings {"--validate", task.string()}));
    EXPECT_EQ(model->benchmarkStatus(), "Reset and first action matched offline replay.");

    const fs::path out = temp.path() / "out";
    model->runCustomTaskExample(std::nullopt, out);
    call = lastCall();
    EXPECT_EQ(Strings(call["argv"]),
        (Strings {"--task", (examples / "dispatch").string(), "--output", out.string(), "--policy",
            "reference=" + (examples / "reference_policy.py").string(), "--policy",
            "shortcut=" + (examples / "shortcut_policy.py").string()}));

    // A failure at step 3 of the second controller. The archive folder exists, while the retry
    // folder must be new.
    SpatialDecisionArchive::ControllerError error;
    error.trial.controller = "model-2";
    error.trial.seed = "7";
    error.failure.step = 3;
    error.archive = temp.path() / "run";
    fs::create_directories(error.archive);
    const fs::path retry = temp.path() / "retry";
    // Index 1 keeps the entry in its old place: although it is the sole entry passed, it goes out
    // as "model-2" and its token variable ends in 2, matching the --controller of the archive.
    model->retryCustomTask(error, entry("sk-1"), 1, retry);
    // Read before lastCall() pumps the scheduler, since the end of a run can replace the text.
    EXPECT_EQ(model->benchmarkStatus(), "Verifying the recorded steps before retrying decision 3…");
    call = lastCall();
    EXPECT_EQ(Strings(call["argv"]),
        (Strings {"--resume", error.archive.string(), "--controller", "model-2", "--seed", "7", "--models-env",
            "SOLVARIN_EDITOR_CUSTOM_TASK_MODELS", "--output", retry.string()}));
    EXPECT_EQ(json::parse(std::string(call["models"]))["models"][0]["id"], "model-2");
    EXPECT_EQ(Strings(call["tokens"]), (Strings {"SOLVARIN_EDITOR_CUSTOM_TASK_TOKEN_2"}));
}

TEST_F(SpatialCustomTaskOperationsTest, OutputsMustBeNewAndOutsideTheirInputs)
{
    const fs::path run = temp.path() / "run";
    fs::create_directories(run);
    SpatialDecisionArchive::ControllerError error;
    error.trial.controller = "model-1";
    error.trial.seed = "1";
    error.archive = run;
    const fs::path examples = root / SpatialToolLaunch::kToolFolder / "examples";
    // In order: inside the archive, the archive itself, inside the example's inputs, and an
    // existing folder that contains the task.
    const std::vector<std::function<void()>> refused {
        [&] { model->retryCustomTask(error, entry(), 0, run / "inside"); },
        [&] { model->retryCustomTask(error, entry(), 0, run); },
        [&] { model->runCustomTaskExample(std::nullopt, examples / "out"); },
        [&] { model->runCustomTask(examples / "dispatch", std::nullopt, {entry()}, std::nullopt, 1, temp.path()); },
    };
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE(i);
        // Cleared so that the refusal left by the previous case cannot satisfy this one.
        model->benchmarkStatus.set("");
        refused[i]();
        EXPECT_EQ(model->benchmarkStatus(), SpatialToolLaunch::kOutputRefused);
        EXPECT_FALSE(model->benchmarkInProgress());
    }
    // A sibling whose name merely begins with the archive's name lies outside it.
    model->retryCustomTask(error, entry(), 0, temp.path() / "run2");
    EXPECT_TRUE(model->benchmarkInProgress());
    // Lets the accepted run finish before TearDown destroys the model.
    lastCall();
}

TEST_F(SpatialCustomTaskOperationsTest, CreatingFromWorldNeedsASavedSceneInsideTheProject)
{
    FakeEditorBridge bridge;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    const fs::path project = temp.path() / "World";
    writeFile((project / "Project.sproj").string(), "{}");
    writeFile((project / "Scenes/Push.sscene").string(), "{}");
    // "World2" begins with "World" as text, so this scene would pass for a project file if paths
    // were compared as strings instead of by component.
    writeFile((temp.path() / "World2/Push.sscene").string(), "{}");
    model->useProject(project);
    scheduler.drain();
    editor.projectRootURL.set(project);
    editor.sceneURL.set(project / "Scenes/Push.sscene");
    const fs::path out = temp.path() / "bundle";
    auto create = [&](const std::vector<std::string>& avoid, double radius, const fs::path& output) {
        model->benchmarkStatus.set("");
        model->createCustomWorldTask(editor, "world-task", "Push it.", "Crate", "Marker", "Cam", avoid, radius, 600, output);
    };

    // Each row breaks one condition and names the status it must give. The last changes nothing in
    // the editor; its refusal comes from the output folder.
    const std::vector<std::pair<std::function<void()>, std::string>> refusals {
        {[&] { editor.sceneDirty.set(true); }, SpatialWorkbenchModel::kCreateNeedsSavedWorld},
        {[&] { editor.isPlaying.set(true); }, SpatialWorkbenchModel::kCreateNeedsSavedWorld},
        {[&] { editor.sceneURL.set(std::nullopt); }, SpatialWorkbenchModel::kCreateNeedsSavedWorld},
        {[&] { editor.projectRootURL.set(temp.path()); }, SpatialWorkbenchModel::kCreateNeedsSavedWorld},
        {[&] { editor.sceneURL.set(temp.path() / "World2/Push.sscene"); }, SpatialWorkbenchModel::kCreateNeedsProjectScene},
        {[&] { editor.sceneURL.set(project / "Scenes/Push.json"); }, SpatialWorkbenchModel::kCreateNeedsProjectScene},
        {[] {}, SpatialToolLaunch::kOutputRefused},
    };
    for (size_t i = 0; i < refusals.size(); ++i) {
        SCOPED_TRACE(i);
        refusals[i].first();
        // For the seventh row, i + 1 equals 7 and the output moves into the project; the other
        // rows use the valid folder.
        create({}, 0.5, i + 1 == refusals.size() ? project / "Bundle" : out);
        EXPECT_EQ(model->benchmarkStatus(), refusals[i].second);
        EXPECT_FALSE(model->benchmarkInProgress());
        // Restores the valid state, so the next row fails for its own reason alone.
        editor.sceneDirty.set(false);
        editor.isPlaying.set(false);
        editor.projectRootURL.set(project);
        editor.sceneURL.set(project / "Scenes/Push.sscene");
    }

    // An older result is planted to show that a launch that passes the checks removes it.
    model->createdCustomTask.set(temp.path() / "older");
    create({"Wall", "Pillar"}, 2, out);
    EXPECT_FALSE(model->createdCustomTask()) << "cleared once the checks pass";
    EXPECT_EQ(model->benchmarkStatus(), "Copying World and checking the first action…");
    // The project goes out in canonical form, which differs from temp.path() when the temporary
    // folder is reached through a symbolic link. The scene goes out relative to the project.
    const fs::path real = fs::weakly_canonical(project);
    // The id and instruction are joined to their options with "=", so free text that starts with a
    // dash stays a value. A radius of 2 is written as "2.0".
    EXPECT_EQ(Strings(lastCall()["argv"]),
        (Strings {"--id=world-task", "--instruction=Push it.", "--agent", "Crate", "--marker", "Marker", "--camera", "Cam",
            "--radius", "2.0", "--steps", "600", "--project", (real / "Project.sproj").string(), "--scene",
            "Scenes/Push.sscene", "--output", out.string(), "--avoid", "Wall", "--avoid", "Pillar"}));
    create({}, 0.1, temp.path() / "bundle2");
    Strings argv = lastCall()["argv"];
    // Index 9 follows two joined arguments, three option pairs and --radius; 0.1 must appear in
    // its short form, without binary rounding digits.
    EXPECT_EQ(argv[9], "0.1");
    EXPECT_EQ(argv.back(), (temp.path() / "bundle2").string()) << "no --avoid without entries";
}

} // namespace
} // namespace Solvarin::Testing
