/*
 * Drives SpatialWorkbenchModel through vision runs, replay checks and run comparisons, with a fake
 * Python script in the place of the real tools. SetUp prepares a tool root, a project scene and a
 * World task that passes every check, and each test then spoils or varies one part. behave()
 * writes what the fake shall do and has to come before the launch it is meant for. start()
 * launches and pumps the scheduler until the runner stops; after that, lastCall(), argv() and
 * after() read what the fake logged. Run names come from a counter, so a test knows each output
 * folder in advance.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Tools/SpatialToolLaunch.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cstdio>

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace Solvarin::Testing {
namespace {

const fs::path kVisionSource = SOLVARIN_SOURCE_ROOT;
// The model answers with this one text for bad ticks, seeds and cameras and also for a scene
// outside the project, so the status alone doesn't tell which check refused.
const char* const kVisionTaskRefused = "Choose a World task with a captured camera, 61–720 ticks and a valid seed.";

/// The workbench over a tool root holding stand-ins of the two vision tools and of the spatial library,
/// bound to a project with a saved World scene and a World task of one camera.
struct SpatialVisionRuns : SpatialWorkbenchFixture {
    fs::path toolRoot;
    // Counts the run names handed out. googletest builds a new fixture for each test, so the first
    // launch of a test lands in runFolder(1).
    int named = 0;
    // The editor state handed to each launch. It passes every check as SetUp leaves it, so a
    // refusal comes from what the test changed.
    SpatialVisionEditorFacts facts;
    SpatialVisionConnection api {SpatialVisionConnection::API {"https://models.example/v1/chat/completions", "vision-1",
        "openai", "secret"}};

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        toolRoot = temp.path() / "Tools";
        const fs::path tools = toolRoot / SpatialToolLaunch::kToolFolder;
        fs::create_directories(tools);
        // Both script names get the same fake, so runs, verifications and comparisons share one
        // behaviour.json and one calls.json.
        for (const char* script : {"spatial_task_model.py", "spatial_compare_task_models.py"})
            fs::copy_file(kVisionSource / "tests/fixtures/spatial_tools/fake_spatial_task_model.py", tools / script);
        // An empty file marks the place of the spatial library; it could not be loaded as one.
        writeFile((toolRoot / ".solvarin-local/SVDK-Sim/lib/libSolvarinSpatial.so").string(), "");
        model = std::make_unique<SpatialWorkbenchModel>(scheduler, settings,
            std::make_unique<EditorTaskRunner>(scheduler, kVisionSource / "scripts/editor_task_host.py"),
            SpatialToolRoots {toolState, toolRoot, std::nullopt}, &dialogs);
        // ++named runs before the name is made, so the first name ends in 1, not 0. The hook
        // captures the fixture and must not be called after it is gone.
        model->newRunName = [this] { return runName(++named); };
        model->useProject(project);
        scheduler.drain();
        projectFile("Project.sproj", "{}");
        facts.projectRootURL = project;
        facts.sceneURL = projectFile("Scenes/Main.sscene", "scene");
        // Has to equal scene_sha256 in worldTask(). The two are compared as text, so "abc" will do
        // although it is no digest of the scene file.
        facts.savedSceneDigest = "abc";
        model->editTask(worldTask().dump());
        model->seed.set("7");
    }

    // A task that is accepted: 120 ticks lie within 61–720, the source binds it to the scene
    // digest in facts, and its one camera has the id that start() uses by default.
    static Json worldTask()
    {
        Json task = Json::parse(taskText(3));
        task["max_episode_steps"] = 120;
        task["source"] = {{"scene_uuid", "u"}, {"scene_sha256", "abc"}};
        // The outer braces make an array of one camera. Without them nlohmann would build the
        // camera object itself, as each inner pair starts with a string key.
        task["cameras"] = {{{"id", 1}, {"name", "Cam"}}};
        return task;
    }
    // Pads n with zeros to twelve digits: 1 gives 00000000-0000-4000-8000-000000000001. That is 36
    // characters, and the 37th holds the terminator.
    static std::string runName(int n)
    {
        char text[37];
        std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
        return text;
    }
    // Dereferences the model's optional run folder, so a project must be in use, as it is after
    // SetUp.
    fs::path runFolder(int n) const { return *model->runFolder() / runName(n); }
    // Replaces the whole file, so no key of an earlier behaviour stays behind; an empty object
    // brings back the plain successful run.
    void behave(const Json& behaviour)
    {
        writeFile((toolRoot / SpatialToolLaunch::kToolFolder / "behaviour.json").string(), behaviour.dump());
    }
    // The fake keeps its calls in an array with the newest at the end. With no log yet this gives
    // a null value, and argv() then throws instead of returning an empty list.
    Json lastCall() const
    {
        const auto text = readFile((toolRoot / SpatialToolLaunch::kToolFolder / "calls.json").string());
        return text.empty() ? Json() : Json::parse(text).back();
    }
    std::vector<std::string> argv() const { return lastCall()["argv"].get<std::vector<std::string>>(); }
    // Gives the argument behind the first occurrence of the flag. A missing flag, or one with
    // nothing behind it, gives "(none)", so a comparison fails with a readable text and nothing is
    // read past the end.
    std::string after(const std::string& flag) const
    {
        const auto args = argv();
        const auto at = std::find(args.begin(), args.end(), flag);
        return at == args.end() || at + 1 == args.end() ? std::string("(none)") : *(at + 1);
    }
    // The ASSERT macros need a void function, so start(), which returns a bool, leaves the waiting
    // to this one. A failed wait ends only finish(), not the test. The drain runs what is still
    // queued once the runner has stopped, so statuses are read after it.
    void finish()
    {
        ASSERT_TRUE(scheduler.pumpUntil([&] { return !model->runner().isRunning(); }));
        scheduler.drain();
    }
    // The result says whether the launch was accepted, not whether the run went well: a tool that
    // exits with 2 still gives true. A refused launch is not waited for.
    bool start(const SpatialVisionConnection& connection, const std::string& instruction = "Push", int64_t camera = 1)
    {
        const bool started = model->runVisionTask(facts, connection, instruction, camera);
        if (started)
            finish();
        return started;
    }
};

// Each row departs from a valid launch in one respect, with both sides of each tick limit covered:
// 60 and 721 are refused, 61 and 720 pass.
TEST_F(SpatialVisionRuns, TicksSeedsAndCamerasHaveTheirBounds)
{
    const struct {
        const char* name;
        std::function<void(Json&)> task;
        // The seed as typed. It must fit in 64 unsigned bits: 18446744073709551615, which is 2^64
        // − 1, passes, and one more is refused.
        const char* seed;
        int64_t camera;
        // The --seed text the tool must get, or null for a refusal. The seed is parsed and written
        // out again, so "+7" and "007" both arrive as "7".
        const char* passed;
    } cases[] = {
        {"60 ticks", [](Json& t) { t["max_episode_steps"] = 60; }, "7", 1, nullptr},
        {"61 ticks", [](Json& t) { t["max_episode_steps"] = 61; }, "7", 1, "7"},
        {"720 ticks", [](Json& t) { t["max_episode_steps"] = 720; }, "7", 1, "7"},
        {"721 ticks", [](Json& t) { t["max_episode_steps"] = 721; }, "7", 1, nullptr},
        {"fractional ticks", [](Json& t) { t["max_episode_steps"] = 100.5; }, "7", 1, nullptr},
        {"seed +7", [](Json&) {}, "+7", 1, "7"},
        {"seed 007", [](Json&) {}, "007", 1, "7"},
        {"seed with a space", [](Json&) {}, " 7", 1, nullptr},
        {"negative seed", [](Json&) {}, "-1", 1, nullptr},
        {"seed past 64 bits", [](Json&) {}, "18446744073709551616", 1, nullptr},
        {"largest seed", [](Json&) {}, "18446744073709551615", 1, "18446744073709551615"},
        {"a camera the task lacks", [](Json&) {}, "7", 2, nullptr},
        {"a camera that is no object", [](Json& t) { t["cameras"].push_back(3); }, "7", 1, nullptr},
        {"no source", [](Json& t) { t.erase("source"); }, "7", 1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so a change such as the erased source doesn't reach the next
        // one.
        Json task = worldTask();
        c.task(task);
        model->editTask(task.dump());
        model->seed.set(c.seed);
        const int before = named;
        EXPECT_EQ(start(api, "Push", c.camera), c.passed != nullptr);
        if (c.passed) {
            EXPECT_EQ(after("--seed"), c.passed);
        } else {
            EXPECT_EQ(model->status(), kVisionTaskRefused);
            // A refusal has to come before a run name is taken; otherwise the counter would have
            // moved.
            EXPECT_EQ(named, before);
        }
    }
}

// The scene has to lie in the project by its real path and be a .sscene file, and the tool gets
// its path relative to the project.
TEST_F(SpatialVisionRuns, TheSceneMustBeASavedSceneFileOfTheProject)
{
    // A second way to the same project. The scene path through it must resolve to the same file
    // and give the same relative --scene.
    fs::create_symlink(project, temp.path() / "Linked");
    // A plain text comparison of prefixes would take this folder for a part of the project, so
    // containment has to go by whole path components.
    const fs::path sibling = temp.path() / "Project Copy";
    writeFile((sibling / "Scenes/Main.sscene").string(), "scene");
    projectFile("Scenes/Notes.txt", "x");
    const struct {
        const char* name;
        std::optional<fs::path> scene;
        std::optional<fs::path> root;
        const char* status;
    } cases[] = {
        {"inside", project / "Scenes/Main.sscene", project, nullptr},
        {"through a linked project", temp.path() / "Linked/Scenes/Main.sscene", project, nullptr},
        {"a sibling with the name as prefix", sibling / "Scenes/Main.sscene", project, kVisionTaskRefused},
        {"no scene file", project / "Scenes/Notes.txt", project, kVisionTaskRefused},
        {"never saved", std::nullopt, project, "Save World and stop Play before running a vision model."},
        {"another project", project / "Scenes/Main.sscene", sibling,
            "Save World and stop Play before running a vision model."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        facts.sceneURL = c.scene;
        facts.projectRootURL = c.root;
        EXPECT_EQ(start(api), c.status == nullptr);
        if (c.status) {
            EXPECT_EQ(model->status(), c.status);
        } else {
            EXPECT_EQ(after("--scene"), "Scenes/Main.sscene");
        }
    }
    // The last row left the sibling folder as the root. With the valid state back, each refusal
    // below comes from its one changed fact.
    facts.projectRootURL = project;
    facts.sceneURL = project / "Scenes/Main.sscene";
    // The unary plus turns each lambda into a plain function pointer. The list needs one element
    // type, and three lambdas have three.
    for (const auto& refuse : {+[](SpatialVisionEditorFacts& f) { f.isPlaying = true; },
             +[](SpatialVisionEditorFacts& f) { f.sceneDirty = true; },
             +[](SpatialVisionEditorFacts& f) { f.activeOperation = "Baking"; }}) {
        SpatialVisionEditorFacts changed = facts;
        refuse(changed);
        EXPECT_FALSE(model->runVisionTask(changed, api, "Push", 1));
        EXPECT_EQ(model->status(), "Save World and stop Play before running a vision model.");
    }
}

// A source with a scene_uuid ties the task to a saved scene, so it needs a scene_sha256 equal to
// the current digest. A source without one, such as the sample, runs even when the scene has no
// digest. Leaving out the source altogether is refused, as the bounds test shows.
TEST_F(SpatialVisionRuns, AWorldBoundTaskMustMatchTheSavedScene)
{
    const struct {
        const char* name;
        Json source;
        std::optional<std::string> digest;
        const char* status;
    } cases[] = {
        {"matching", {{"scene_uuid", "u"}, {"scene_sha256", "abc"}}, "abc", nullptr},
        {"no digest", {{"scene_uuid", "u"}}, "abc", "Save World and recapture this task before using a vision model."},
        {"stale", {{"scene_uuid", "u"}, {"scene_sha256", "abd"}}, "abc",
            "The saved World changed. Recapture the task from the current scene."},
        {"scene never digested", {{"scene_uuid", "u"}, {"scene_sha256", "abc"}}, std::nullopt,
            "The saved World changed. Recapture the task from the current scene."},
        {"not World-bound", {{"kind", "sample"}}, std::nullopt, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json task = worldTask();
        task["source"] = c.source;
        model->editTask(task.dump());
        facts.savedSceneDigest = c.digest;
        EXPECT_EQ(start(api), c.status == nullptr);
        if (c.status) {
            EXPECT_EQ(model->status(), c.status);
        }
    }
}

TEST_F(SpatialVisionRuns, HandsTheToolItsCommandLineInputsAndToken)
{
    // The added newline makes the text differ from a fresh dump of the same JSON, so the
    // comparison with taskText() below would catch a tool input that had been parsed and written
    // again.
    model->editTask(worldTask().dump() + "\n");
    ASSERT_TRUE(start(api, "  Push the crate  ", 1));
    const auto& launch = model->toolLaunch();
    // The order counts too, as the whole list is compared. The paths behind --task and
    // --instruction are taken from the call itself because the test can't foresee them; the
    // contents of those files are checked below.
    std::vector<std::string> expected {"--library", launch.spatialLibrary().string(), "--renderer",
        launch.locations().runtimeLibrary->string(), "--metallib", launch.locations().shaderLibrary->string(),
        "--project", (project / "Project.sproj").string(), "--scene", "Scenes/Main.sscene", "--task",
        after("--task"), "--instruction", after("--instruction"), "--camera", "1", "--seed", "7", "--task-name",
        "World Task", "--output", runFolder(1).string(), "--endpoint", "https://models.example/v1/chat/completions",
        "--model-id", "vision-1", "--endpoint-profile", "openai", "--token-env", "SOLVARIN_EDITOR_MODEL_TOKEN"};
    EXPECT_EQ(argv(), expected);
    EXPECT_EQ(lastCall()["token"], "secret");
    // The unsaved text in memory, as typed; the input folder is gone once the tool ended.
    EXPECT_EQ(lastCall()["task"], model->taskText());
    EXPECT_EQ(lastCall()["instruction"], "  Push the crate  ");
    EXPECT_FALSE(fs::exists(fs::path(after("--task")).parent_path()));
    ASSERT_TRUE(model->previousVisionInput);
    EXPECT_EQ(model->previousVisionInput->instruction, "  Push the crate  ");

    // Plain http passes here because no token goes with it. An empty token and an unset profile
    // must drop their flags altogether instead of passing empty values.
    ASSERT_TRUE(start(SpatialVisionConnection {SpatialVisionConnection::API {"http://127.0.0.1:9/v1", "m", std::nullopt, ""}}));
    const auto plain = argv();
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "--token-env"), plain.end());
    EXPECT_TRUE(lastCall()["token"].is_null());
    EXPECT_EQ(std::find(plain.begin(), plain.end(), "--endpoint-profile"), plain.end());

    // A connection made elsewhere is held to the same rule: no token over plain http to another host.
    EXPECT_FALSE(model->runVisionTask(facts,
        SpatialVisionConnection {SpatialVisionConnection::API {"http://models.example/v1", "m", std::nullopt, "secret"}},
        "Push", 1));
    EXPECT_EQ(model->status(), "Use an https endpoint to send an API token.");
}

TEST_F(SpatialVisionRuns, LocalRunsNeedAnExecutableLlamaServer)
{
    // Neither model file is created, and the launch is still accepted below: the paths are passed
    // on as they are.
    const SpatialVisionConnection local {SpatialVisionConnection::Local {temp.path() / "w.gguf", temp.path() / "p.gguf"}};
    const fs::path server = temp.path() / "llama-server";
    // Written without the executable bit, so the first attempt is refused although the file
    // exists. The chmod further down is all that changes before the second.
    writeFile(server.string(), "#!/bin/sh\n");
    model->toolLaunch().setLocalLlamaFiles(server, std::nullopt);
    EXPECT_FALSE(model->runVisionTask(facts, local, "Push", 1));
    EXPECT_EQ(model->status(), "Choose an installed llama-server in Task → Local Llama Settings.");
    // The refusal comes before the run folder is made, so a failed attempt leaves nothing on disk.
    EXPECT_FALSE(fs::exists(*model->runFolder()));
    ::chmod(server.c_str(), 0755);
    ASSERT_TRUE(start(local));
    const auto args = argv();
    const auto output = std::find(args.begin(), args.end(), "--output");
    ASSERT_NE(output, args.end());
    // Skips --output and its value; what is left belongs to the local connection alone and takes
    // the place of the endpoint arguments.
    EXPECT_EQ(std::vector<std::string>(output + 2, args.end()),
        (std::vector<std::string> {"--server", server.string(), "--model", (temp.path() / "w.gguf").string(),
            "--projector", (temp.path() / "p.gguf").string()}));
}

// Goes through the ways a run can end: archived and opened, archived with an error, archived while
// the list is open, and failed with nothing to archive.
TEST_F(SpatialVisionRuns, AFinishedRunIsArchivedAndOpens)
{
    ASSERT_TRUE(start(api));
    ASSERT_FALSE(model->runs().empty());
    EXPECT_EQ(model->runs().front().directory, runFolder(1));
    EXPECT_EQ(model->latestRunID(), runFolder(1));
    EXPECT_TRUE(model->inspectingRecording());
    ASSERT_TRUE(model->recordedVision());
    EXPECT_EQ(model->recordedVision()->frames.size(), 1u);
    EXPECT_EQ(model->visionRuns().size(), 1u);
    EXPECT_TRUE(model->canRepeatVisionRecording());
    // The kept input is compared with the recording exactly, so one added space is enough to rule
    // out a repeat.
    model->previousVisionInput->task += " ";
    EXPECT_FALSE(model->canRepeatVisionRecording());

    // A run that ends in a model error is archived all the same: it heads the list as the second
    // run, which is shown in place of the recording.
    behave({{"error", "the model endpoint could not be reached"}});
    ASSERT_TRUE(start(api));
    EXPECT_EQ(model->status(), "the model endpoint could not be reached");
    EXPECT_TRUE(model->showRuns());
    EXPECT_EQ(model->runs().front().directory, runFolder(2));

    behave(Json::object());
    // Launched without start(), as the list has to be opened between the launch and the end of the
    // tool.
    ASSERT_TRUE(model->runVisionTask(facts, api, "Push", 1));
    model->showRuns.set(true);
    finish();
    EXPECT_EQ(model->status(), "Vision run archived.");

    // The last failure line wins over the earlier one and the trailing blank is passed over. The
    // status keeps the whole line with its prefix, unlike verification and comparison, which show
    // only what follows it.
    behave({{"exit", 2}, {"lines", {"Spatial vision task failed: first", "Spatial vision task failed: the task has no camera 1", ""}}});
    const size_t listed = model->runs().size();
    ASSERT_TRUE(start(api));
    EXPECT_EQ(model->status(), "Spatial vision task failed: the task has no camera 1");
    // The tool was launched, hence true from start(), but it left no recording, so the list must
    // not grow.
    EXPECT_EQ(model->runs().size(), listed);
    behave({{"exit", 2}});
    ASSERT_TRUE(start(api));
    EXPECT_EQ(model->status(), "Vision run failed. See tool output for details.");
}

// Two archived runs serve both halves: the first is verified under several tool outcomes, then the
// two are compared.
TEST_F(SpatialVisionRuns, VerificationAndComparisonReportTheirOutcome)
{
    ASSERT_TRUE(start(api));
    model->returnToTask();
    ASSERT_TRUE(start(api));
    const auto runs = model->visionRuns();
    ASSERT_EQ(runs.size(), 2u);

    // Exit 130 is the shell's 128 + 2 for SIGINT and counts as a cancel, not a failure. On success
    // "Verified 4 frames" is shown, not the blank or the bare "Verified" after it; with no lines a
    // fixed text stands in.
    const struct {
        Json behaviour;
        const char* status;
    } verifications[] = {
        {Json::object(), "Camera and physics recording verified."},
        {{{"lines", {"Verified 4 frames", "", "Verified"}}}, "Verified 4 frames"},
        {{{"exit", 2}, {"lines", {"Spatial vision task failed: the camera frame at tick 84 differs"}}},
            "the camera frame at tick 84 differs"},
        {{{"exit", 2}}, "Verification failed. See tool output for details."},
        {{{"exit", 130}}, "Verification cancelled."},
    };
    for (const auto& v : verifications) {
        SCOPED_TRACE(v.status);
        behave(v.behaviour);
        model->verifyVisionRun(runs[0]);
        finish();
        EXPECT_EQ(model->status(), v.status);
        EXPECT_EQ(after("--verify"), runs[0].directory.string());
    }

    std::optional<SpatialTaskVisionComparison> comparison;
    std::optional<std::string> message;
    int calls = 0;
    // The callback writes to locals by reference, so finish() has to run before the values are
    // read. A refused comparison starts no tool, and finish() then returns without waiting. calls
    // is reset each time to show that the callback comes exactly once.
    const auto compare = [&](const SpatialArchivedRun& a, const SpatialArchivedRun& b) {
        calls = 0;
        model->compareVisionRuns(a, b, [&](auto c, auto m) {
            comparison = std::move(c);
            message = std::move(m);
            ++calls;
        });
        finish();
    };
    // A run can't be compared with itself.
    compare(runs[0], runs[0]);
    EXPECT_EQ(message, "Choose two vision recordings from this project and check that the Spatial runtime is installed.");
    // Keeps the folder name of a real run under another parent, so a check of the name alone would
    // let it through.
    SpatialArchivedRun foreign = runs[1];
    foreign.directory = temp.path() / "elsewhere" / runs[1].directory.filename();
    compare(runs[0], foreign);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(comparison);

    behave({{"comparison", {{"version", 1}, {"seed", "7"}, {"camera_id", 1}, {"instruction", "Push"},
        {"matched_actions", 1}, {"execution_error", false}, {"model_settings_differ", Json::array()},
        {"baseline", {{"model_name", "a"}, {"success", true}, {"ticks", 90}, {"reward", 1}}},
        {"candidate", {{"model_name", "b"}, {"success", true}, {"ticks", 90}, {"reward", 1}}}}}});
    // The first argument is the baseline. The runs are passed in reverse of list order, so
    // --baseline must follow the call and not the list.
    compare(runs[1], runs[0]);
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(comparison);
    EXPECT_FALSE(message);
    EXPECT_EQ(after("--baseline"), runs[1].directory.string());
    EXPECT_EQ(fs::path(after("--output")).parent_path(), *model->runFolder() / "comparisons");

    behave({{"exit", 2}, {"lines", {"Spatial task comparison failed: the runs used different seeds"}}});
    compare(runs[1], runs[0]);
    EXPECT_EQ(message, "the runs used different seeds");
    // 143 is 128 + 15, a process ended by SIGTERM, and is reported as a cancel as 130 is above.
    behave({{"exit", 143}});
    compare(runs[1], runs[0]);
    EXPECT_EQ(message, "Comparison cancelled.");
}

// With inputs at ticks 0, 30 and 60, a frame at tick 45 shows the input of 30, one at 60 shows
// that of 60 itself, and one at −1 has none, as it lies before the first.
TEST_F(SpatialVisionRuns, TheCameraInputInForceIsTheLastAtOrBeforeTheShownTick)
{
    // The recording is set directly, with no tool run. Its folder is never created, so the lookup
    // has to work from the tick list alone.
    model->recordedVisionDirectory.set(temp.path() / "run");
    model->recordedVision.set(SpatialVisionRecording {{{0, "frames/000000.png", "a", true},
        {30, "frames/000030.png", std::nullopt, true}, {60, "frames/000060.png", "c", false}}});
    std::vector<SpatialFrame> frames(3);
    frames[0].tick = 45;
    frames[1].tick = 60;
    frames[2].tick = -1;
    model->frames.set(frames);
    const struct {
        size_t index;
        std::optional<int64_t> tick;
    } cases[] = {{0, 30}, {1, 60}, {2, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        model->frameIndex.set(c.index);
        const auto input = model->currentVisionInput();
        // Stops here on a mismatch, so that *c.tick below is read only when both sides hold a
        // value.
        ASSERT_EQ(input.has_value(), c.tick.has_value());
        if (input) {
            EXPECT_EQ(input->first.tick, *c.tick);
            EXPECT_EQ(input->second, temp.path() / "run" / input->first.path);
        }
    }
}

} // namespace
} // namespace Solvarin::Testing
