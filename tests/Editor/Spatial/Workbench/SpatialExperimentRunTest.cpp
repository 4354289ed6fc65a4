#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Tools/SpatialToolLaunch.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdio>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

const fs::path kSource = SOLVARIN_SOURCE_ROOT;
const char* const kSeedsRefused = "Choose 1–8 consecutive seeds within the unsigned 64-bit range.";
const char* const kTaskRefused = "Choose a valid Spatial task and controller.";

/// The workbench over a tool root holding the stand-in experiment tool and a stand-in spatial library,
/// bound to the project with a small task.
struct SpatialExperimentRuns : SpatialWorkbenchFixture {
    fs::path toolRoot;
    // Counts the run names handed out. After a started run, runFolder(named) is its folder; after
    // a refusal, named + 1 is the folder the next name would give.
    int named = 0;

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        toolRoot = temp.path() / "Tools";
        fs::create_directories(toolRoot / SpatialToolLaunch::kToolFolder);
        fs::copy_file(kSource / "tests/fixtures/spatial_tools/fake_spatial_experiments.py",
            toolRoot / SpatialToolLaunch::kToolFolder / "spatial_experiments.py");
        writeFile(library().string(), "");
        // Replaces the model set up by the base fixture, so that this one looks for its tool under
        // toolRoot.
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, kSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, toolRoot, std::nullopt}, &dialogs);
        model->newRunName = [this] { return runName(++named); };
        model->useProject(project);
        // Lets the work queued by binding the project finish before the task text is edited.
        scheduler.drain();
        model->editTask(taskText());
    }

    fs::path library() const { return toolRoot / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so"; }
    // Dereferences the model's run folder unchecked, so a project must be bound, as SetUp does.
    fs::path runFolder(int n) const { return *model->runFolder() / runName(n); }
    static std::string runName(int n)
    {
        // A UUID is 36 characters, plus one for the terminator. The prefix takes 24 and the
        // zero-padded number 12, so n = 1 ends in 000000000001.
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
        return text;
    }
    void behave(const nlohmann::json& behaviour)
    {
        writeFile((toolRoot / SpatialToolLaunch::kToolFolder / "behaviour.json").string(), behaviour.dump());
    }
    /// Waits for the tool and everything its completion started.
    void finish()
    {
        // The process ending comes before the model's handling of it, hence the drain afterwards.
        // A fatal assertion here leaves finish() but not the test that called it.
        ASSERT_TRUE(scheduler.pumpUntil([&] { return !model->runner().isRunning(); }));
        scheduler.drain();
    }
    std::vector<std::string> argv(int n) const
    {
        return nlohmann::json::parse(readFile((runFolder(n) / "argv.json").string())).get<std::vector<std::string>>();
    }
};

TEST_F(SpatialExperimentRuns, SeedsMustBeOneToEightWithinTheUnsigned64BitRange)
{
    // The last seed, seed + count - 1, must fit in 64 bits. From 18446744073709551608 eight seeds
    // end at 18446744073709551615, the largest value; starting one higher would end one past it.
    // Spaces, a plus sign and empty text are refused too.
    struct Case {
        const char* seed;
        size_t count;
        bool starts;
    } cases[] = {
        {"18446744073709551608", 8, true},
        {"18446744073709551609", 8, false},
        {"18446744073709551615", 1, true},
        {"18446744073709551616", 1, false},
        {" 7", 1, false},
        {"7 ", 1, false},
        {"+7", 1, false},
        {"", 1, false},
        {"7", 0, false},
        {"7", 9, false},
        {"0", 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("seed '") + c.seed + "' count " + std::to_string(c.count));
        model->seed.set(c.seed);
        // Taken before run(), because an accepted start raises the serial by exactly one and a
        // refusal must leave it alone.
        const uint64_t serial = model->operationSerial();
        model->run({SpatialController::Reference}, c.count, std::nullopt, false);
        if (c.starts) {
            EXPECT_EQ(model->status(), "Recording experiment…");
            EXPECT_EQ(model->operationSerial(), serial + 1);
            finish();
            const auto args = argv(named);
            // Takes the item after the flag and compares it as text, so a seed near the 64-bit
            // limit cannot be altered by a number conversion in the test.
            EXPECT_EQ(args[std::find(args.begin(), args.end(), "--seed") - args.begin() + 1], c.seed);
        } else {
            EXPECT_EQ(model->status(), kSeedsRefused);
            EXPECT_EQ(model->operationSerial(), serial);
            EXPECT_FALSE(fs::exists(runFolder(named + 1)));
        }
    }
}

TEST_F(SpatialExperimentRuns, HandsTheCommandLineItemByItem)
{
    projectFile("Source/Agents/policy.py", "def act(o):\n    return [0, 0, 0]\n");
    model->seed.set("5");
    // The repeated controller must reach the command line twice and in order. The four trials
    // reported below equal two distinct controllers times two seeds.
    model->run({SpatialController::Policy, SpatialController::Policy, SpatialController::Reference}, 2, std::nullopt,
        false);
    finish();
    const fs::path folder = runFolder(1);
    // The stand-in keeps what follows its own path.
    const std::vector<std::string> expected {"--library", library().string(), "--output",
        folder.string(), "--seed", "5", "--count", "2", "--task-name", "World Task", "--task",
        (folder / "task.spatial.json").string(), "--controller", "policy", "--controller", "policy", "--controller",
        "reference", "--policy", (project / "Source/Agents/policy.py").string()};
    EXPECT_EQ(argv(1), expected);
    EXPECT_EQ(readFile((folder / "task.spatial.json").string()), model->taskText());
    EXPECT_EQ(model->status(), "Recorded 4 trials.");
    EXPECT_TRUE(model->showRuns());
    ASSERT_EQ(model->runs().size(), 1u);
    EXPECT_EQ(model->runs()[0].directory, folder);
    EXPECT_EQ(model->latestRunID(), std::optional<fs::path>(folder));

    // Verifying hands the episode and seed 0, never the task or a controller.
    const fs::path episode = project / "episode-reference-9.json";
    writeFile(episode.string(), "{}");
    // An empty controller list is accepted here because an episode is given. The seed field still
    // holds 5, yet the tool must receive 0.
    model->run({}, 1, episode, false);
    EXPECT_EQ(model->status(), "Verifying recorded episode…");
    finish();
    const std::vector<std::string> verifying {"--library", library().string(), "--output", runFolder(2).string(), "--seed", "0", "--count", "1",
        "--task-name", "episode-reference-9.json", "--episode", episode.string()};
    EXPECT_EQ(argv(2), verifying);
    EXPECT_FALSE(fs::exists(runFolder(2) / "task.spatial.json"));
    EXPECT_EQ(model->status(), "Recorded 1 trial.");
    ASSERT_EQ(model->runs().size(), 2u);
    // The newer run comes first, ahead of run 1.
    EXPECT_EQ(model->runs()[0].directory, runFolder(2));
}

TEST_F(SpatialExperimentRuns, TheTaskFileNamesTheRun)
{
    const fs::path task = projectFile("Tasks/Push.spatial.json", taskText());
    // SetUp has already edited the task, so the unsaved mark is cleared before load() replaces the
    // text.
    model->dirty.set(false);
    model->load(task);
    ASSERT_EQ(model->taskURL(), std::optional<fs::path>(task));
    model->run({SpatialController::Reference}, 3, std::nullopt, false);
    finish();
    // Item 9 is the value of --task-name: four flag and value pairs (library, output, seed, count)
    // fill items 0 to 7, and the flag itself is item 8.
    EXPECT_EQ(argv(1)[9], "Push.spatial.json");
    EXPECT_EQ(model->status(), "Recorded 3 trials.");
}

TEST_F(SpatialExperimentRuns, RefusesWhatCannotRunAndLeavesEverythingAsItWas)
{
    // The JSON around the padding takes 11 bytes, 9 before it and 2 after, so the text is exactly
    // at the limit. Adding a space keeps it valid JSON, which leaves size as the sole reason for
    // refusal.
    const std::string big = "{\"pad\": \"" + std::string(SpatialWorkbenchModel::kTaskLimitBytes - 11, 'x') + "\"}";
    ASSERT_EQ(big.size(), SpatialWorkbenchModel::kTaskLimitBytes);
    struct Case {
        const char* name;
        std::string text;
        std::vector<SpatialController> controllers;
        std::string status;
    } cases[] = {
        {"no controller", taskText(), {}, kTaskRefused},
        {"one byte too many", big + " ", {SpatialController::Reference}, kTaskRefused},
        {"a list", "[1, 2]", {SpatialController::Reference}, kTaskRefused},
        {"policy file missing", taskText(), {SpatialController::Reference, SpatialController::Policy},
            "Add Source/Agents/policy.py or choose another controller."},
        {"llama missing", taskText(), {SpatialController::Llama},
            "Choose the missing llama-server or GGUF weights in Task → Local Llama Settings."},
    };
    // Points at a path that is never created, so the Llama case fails on the missing server.
    model->localLlamaServerPath.set((temp.path() / "no-llama-server").string());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->editTask(c.text);
        // Read after editTask(), so that the comparison covers run() alone.
        const uint64_t serial = model->operationSerial();
        model->run(c.controllers, 1, std::nullopt, false);
        EXPECT_EQ(model->status(), c.status);
        EXPECT_EQ(model->operationSerial(), serial);
        EXPECT_FALSE(model->runner().isRunning());
    }
    model->editTask("{\"version\": ");
    model->run({SpatialController::Reference}, 1, std::nullopt, false);
    // Matches part of the message, since the rest is the JSON library's own wording.
    EXPECT_NE(model->status().find("parse error"), std::string::npos) << model->status();

    // The task of exactly one mebibyte goes to the tool unchanged.
    model->editTask(big);
    model->run({SpatialController::Reference}, 1, std::nullopt, false);
    finish();
    EXPECT_EQ(fs::file_size(runFolder(named) / "task.spatial.json"), SpatialWorkbenchModel::kTaskLimitBytes);

    // Done after a successful run, so the check below also shows that the refusal keeps the one
    // run already listed.
    fs::remove(library());
    model->run({SpatialController::Reference}, 1, std::nullopt, false);
    EXPECT_EQ(model->status(), "Spatial Runtime is missing.");
    EXPECT_EQ(model->runs().size(), 1u);
}

TEST_F(SpatialExperimentRuns, AFailedToolOrUnreadableRunKeepsTheList)
{
    // The tool either exits with code 2 or writes no report; both must end in the same status,
    // with nothing listed.
    for (const nlohmann::json& behaviour : {nlohmann::json {{"exit", 2}}, nlohmann::json {{"report", false}}}) {
        SCOPED_TRACE(behaviour.dump());
        behave(behaviour);
        model->run({SpatialController::Reference}, 1, std::nullopt, false);
        finish();
        EXPECT_EQ(model->status(), "Experiment failed. See tool output for details.");
        EXPECT_TRUE(model->runs().empty());
        EXPECT_EQ(model->latestRunID(), std::nullopt);
        EXPECT_TRUE(fs::exists(runFolder(named))) << "the run folder stays";
    }
}

TEST_F(SpatialExperimentRuns, PlaysTheFirstControllersTrajectoryOnCompletion)
{
    // The last argument asks for playback: the status differs from a plain recording, and the
    // recording opens instead of the run list.
    model->run({SpatialController::Reference}, 1, std::nullopt, true);
    EXPECT_EQ(model->status(), "Running simulation. Playback starts when the recording is ready.");
    EXPECT_FALSE(model->showRuns());
    finish();
    EXPECT_TRUE(model->inspectingRecording());
    EXPECT_EQ(model->recordingTitle(), std::optional<std::string>("World Task"));
    EXPECT_EQ(model->status(), "Reference PD · 2 frames · Target reached");
    EXPECT_EQ(model->frames().size(), 2u);
    EXPECT_FALSE(model->showRuns());
}

TEST_F(SpatialExperimentRuns, TheListKeepsFiftyRunsNewestFirst)
{
    std::vector<SpatialArchivedRun> full;
    for (int n = 0; n < 50; ++n)
        full.push_back({temp.path() / ("old-" + std::to_string(n)), {}});
    model->runs.set(full);
    model->run({SpatialController::Reference}, 1, std::nullopt, false);
    finish();
    ASSERT_EQ(model->runs().size(), 50u);
    EXPECT_EQ(model->runs().front().directory, runFolder(1));
    // Fifty old runs and one new make 51, so the oldest, old-49 at the end, is dropped and old-48
    // becomes last.
    EXPECT_EQ(model->runs().back().directory, full[48].directory);
}

TEST_F(SpatialExperimentRuns, ACancelledOrStaleCompletionChangesNothing)
{
    model->run({SpatialController::Reference}, 1, std::nullopt, false);
    // Cancelling sets the status at once. The completion still arrives during finish() and must
    // neither overwrite it nor list a run.
    model->cancel();
    EXPECT_EQ(model->status(), "Experiment cancelled.");
    finish();
    EXPECT_EQ(model->status(), "Experiment cancelled.");
    EXPECT_TRUE(model->runs().empty());

    model->run({SpatialController::Reference}, 1, std::nullopt, false);
    // Binding a project again, even the same one, while the tool runs makes its completion stale.
    model->useProject(project);
    finish();
    EXPECT_TRUE(model->runs().empty());
    EXPECT_EQ(model->latestRunID(), std::nullopt);
}

} // namespace
} // namespace Solvarin::Testing
