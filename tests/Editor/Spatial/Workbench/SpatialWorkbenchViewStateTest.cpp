/*
 * Checks the workbench's pure view logic: functions that take the model, and sometimes editor
 * facts, and return menu items, header texts, playback readouts, task source rows or preview
 * boxes. Most tests follow one pattern: put the model into a state, ask for the derived value,
 * compare it with a table row. The fixture supplies the model and a scheduler advanced by hand, so
 * playback timing never waits on a real clock. Statements inside a test are order dependent, since
 * a model field keeps its value until it is set again. The preview scene tests at the end need no
 * model and pass JSON or plain numbers straight in.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Bridge/SpatialPreviewScene.h"
#include "Spatial/Workbench/SpatialTaskPanelState.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchViewState.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

using Rules = SpatialMenuItem::Action;

// Leaves sceneURL unset, which the rules treat as a scene that was never saved. Tests that need a
// saved scene add the path themselves.
SpatialEditorFacts openProject()
{
    SpatialEditorFacts facts;
    facts.projectOpen = true;
    return facts;
}

// Builds a recording whose readouts can be worked out from the index: frame i has tick 2i and
// reward 0.25i. With count 5 the last frame has tick 8 and reward 1.0, which is where "8 / 8" and
// "Reward 1.0" come from in the playback table.
std::vector<SpatialFrame> framesOf(size_t count)
{
    std::vector<SpatialFrame> frames;
    for (size_t i = 0; i < count; ++i) {
        SpatialFrame frame;
        // Doubling keeps the tick apart from the index, so a readout that printed the frame index
        // by mistake would fail: frame 2 must show tick 4.
        frame.tick = int64_t(i * 2);
        frame.reward = 0.25 * double(i);
        frame.hash = "h" + std::to_string(i);
        frame.entities.push_back({2, {double(i), 0.5, 0}, {0, 0, 0, 1}, {1, 0, 0}});
        frames.push_back(frame);
    }
    return frames;
}

// The result refers into the vector passed in. Callers pass a temporary menu, so the item has to
// be read within the same expression, as in item(menu, action).enabled; keeping the reference for
// a later statement would leave it dangling.
const SpatialMenuItem& item(const std::vector<SpatialMenuItem>& items, Rules action)
{
    for (const SpatialMenuItem& entry : items)
        if (entry.action == action)
            return entry;
    // Static so that the returned reference outlives the call. ADD_FAILURE marks the test failed
    // without stopping it, so the caller still goes on to read an item.
    static SpatialMenuItem none;
    ADD_FAILURE() << "no such item";
    return none;
}

using SpatialWorkbenchRulesTest = SpatialWorkbenchFixture;

// Authoring needs an open project and an editor that is neither playing nor busy. A vision run
// needs all that plus a saved scene without pending edits and a task whose cameras value is a
// non-empty array.
TEST_F(SpatialWorkbenchRulesTest, AuthoringAndVisionRulesFollowEditorAndTask)
{
    model->editTask(R"({"cameras": [{"name": "Eye"}], "bodies": []})");
    struct Case {
        const char* what;
        SpatialEditorFacts facts;
        const char* task;
        bool author, vision;
    };
    // Each variant below copies this baseline and changes one fact, so a failing row points at a
    // single condition.
    SpatialEditorFacts saved = openProject();
    saved.sceneURL = "/p/Scenes/Main.sscene";
    SpatialEditorFacts playing = saved;
    playing.isPlaying = true;
    SpatialEditorFacts building = saved;
    building.operationActive = true;
    SpatialEditorFacts dirtyScene = saved;
    dirtyScene.sceneDirty = true;
    SpatialEditorFacts noProject = saved;
    noProject.projectOpen = false;
    const Case cases[] = {
        {"saved scene with a camera", saved, R"({"cameras": [{"name": "Eye"}]})", true, true},
        {"no project", noProject, R"({"cameras": [{"name": "Eye"}]})", false, false},
        {"playing", playing, R"({"cameras": [{"name": "Eye"}]})", false, false},
        {"operation", building, R"({"cameras": [{"name": "Eye"}]})", false, false},
        {"unsaved edits", dirtyScene, R"({"cameras": [{"name": "Eye"}]})", true, false},
        {"never saved", openProject(), R"({"cameras": [{"name": "Eye"}]})", true, false},
        {"empty cameras", saved, R"({"cameras": []})", true, false},
        {"one object, not an array", saved, R"({"cameras": {"name": "Eye"}})", true, false},
        {"no cameras", saved, R"({})", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model->editTask(c.task);
        EXPECT_EQ(SpatialWorkbenchRules::canAuthorTask(*model, c.facts), c.author);
        EXPECT_EQ(SpatialWorkbenchRules::canRunVisionTask(*model, c.facts), c.vision);
        // The menu entry is held to the same column as canRunVisionTask, so the menu and the rule
        // cannot drift apart unnoticed.
        EXPECT_EQ(item(SpatialWorkbenchRules::taskMenu(*model, c.facts), Rules::RunVisionModel).enabled, c.vision);
    }
    // The last row left the task as an empty object without cameras, so this also shows that
    // comparing earlier vision runs does not depend on the current task having one.
    EXPECT_TRUE(item(SpatialWorkbenchRules::compareMenu(*model), Rules::CompareVisionRuns).enabled);
}

// Creating a custom task and running the vision model share their scene conditions but differ on
// recordings: showing one blocks the vision run and leaves custom task creation available.
TEST_F(SpatialWorkbenchRulesTest, CustomTaskAuthoringNeedsASavedCleanSceneAndVisionRunsNoRecording)
{
    model->editTask(R"({"cameras": [{"name": "Eye"}], "bodies": []})");
    SpatialEditorFacts saved = openProject();
    saved.sceneURL = "/p/Scenes/Main.sscene";
    SpatialEditorFacts dirty = saved;
    dirty.sceneDirty = true;
    SpatialEditorFacts playing = saved;
    playing.isPlaying = true;
    SpatialEditorFacts noProject = saved;
    noProject.projectOpen = false;
    struct Case {
        const char* what;
        SpatialEditorFacts facts;
        bool inspecting;
        bool createCustomTask, runVisionModel;
    };
    const Case cases[] = {
        {"saved and clean", saved, false, true, true},
        {"saved and clean, a recording shown", saved, true, true, false},
        {"never saved", openProject(), false, false, false},
        {"unsaved edits", dirty, false, false, false},
        {"playing", playing, false, false, false},
        {"no project", noProject, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set for every row, because the second row turns it on and the rows after it expect it
        // off.
        model->inspectingRecording.set(c.inspecting);
        EXPECT_EQ(item(SpatialWorkbenchRules::benchmarkMenu(*model, c.facts), Rules::CreateCustomTask).enabled,
            c.createCustomTask);
        EXPECT_EQ(item(SpatialWorkbenchRules::taskMenu(*model, c.facts), Rules::RunVisionModel).enabled, c.runVisionModel);
    }
}

// The runs list takes precedence over a shown recording, and a recording over the task text. With
// both flags on, the title is "Runs", the subtitle falls back to the task file name instead of the
// recording title, and the recording shows up only in the button text "Back to Replay".
TEST_F(SpatialWorkbenchRulesTest, HeaderTextsAndContentFollowTheModelsMode)
{
    struct Case {
        bool showRuns, inspecting;
        const char* text;
        std::optional<fs::path> url;
        std::optional<std::string> recordingTitle;
        const char* title;
        const char* subtitle;
        const char* mode;
        SpatialWorkbenchContent content;
    };
    const Case cases[] = {
        {false, false, "", std::nullopt, std::nullopt, "Experiment", "NO TASK SELECTED", "Runs", SpatialWorkbenchContent::Empty},
        {false, false, "{}", std::nullopt, std::nullopt, "Experiment", "UNSAVED WORLD TASK", "Runs", SpatialWorkbenchContent::Task},
        // A task file whose text was emptied shows the empty state but keeps its name.
        {false, false, "", fs::path("/t/Push.spatial.json"), std::nullopt, "Experiment", "Push.spatial.json", "Runs",
            SpatialWorkbenchContent::Empty},
        {false, true, "", std::nullopt, std::nullopt, "Replay", "Recorded trial", "Runs", SpatialWorkbenchContent::Task},
        {false, true, "{}", std::nullopt, std::string("Push · seed 4"), "Replay", "Push · seed 4", "Runs",
            SpatialWorkbenchContent::Task},
        {true, true, "{}", fs::path("/t/Push.spatial.json"), std::string("R"), "Runs", "Push.spatial.json",
            "Back to Replay", SpatialWorkbenchContent::Runs},
        {true, false, "", std::nullopt, std::nullopt, "Runs", "NO TASK SELECTED", "Back to Experiment",
            SpatialWorkbenchContent::Runs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " " + c.subtitle);
        // The fields are set directly rather than through editTask, which allows combinations such
        // as a file path with empty text. All five are written for each row, so nothing carries
        // over from the row before.
        model->taskText.set(c.text);
        model->taskURL.set(c.url);
        model->showRuns.set(c.showRuns);
        model->inspectingRecording.set(c.inspecting);
        model->recordingTitle.set(c.recordingTitle);
        EXPECT_EQ(SpatialWorkbenchRules::title(*model), c.title);
        EXPECT_EQ(SpatialWorkbenchRules::subtitle(*model), c.subtitle);
        EXPECT_EQ(SpatialWorkbenchRules::modeButtonTitle(*model), c.mode);
        EXPECT_EQ(SpatialWorkbenchRules::content(*model), c.content);
    }
}

// Walks one model through its states in sequence. Each flag is switched back off before the next
// is tried, so that every refusal has one cause.
TEST_F(SpatialWorkbenchRulesTest, RunControlsAndTheOutputDrawer)
{
    EXPECT_FALSE(SpatialWorkbenchRules::runEnabled(*model)) << "no task";
    EXPECT_TRUE(SpatialWorkbenchRules::pickerEnabled(*model));
    model->editTask(taskText());
    EXPECT_TRUE(SpatialWorkbenchRules::runEnabled(*model));
    model->inspectingRecording.set(true);
    EXPECT_FALSE(SpatialWorkbenchRules::runEnabled(*model)) << "a recording is shown";
    model->inspectingRecording.set(false);
    model->loadingTrajectory.set(true);
    EXPECT_FALSE(SpatialWorkbenchRules::runEnabled(*model));
    EXPECT_FALSE(SpatialWorkbenchRules::pickerEnabled(*model));
    EXPECT_FALSE(SpatialWorkbenchRules::showsCancel(*model)) << "loading is no process";
    model->loadingTrajectory.set(false);

    // Local Llama without its files opens the settings instead and leaves the status alone.
    settings.setString(SpatialToolLaunch::kLlamaModelKey, (temp.path() / "missing.gguf").string());
    const std::string status = model->status();
    int opened = 0;
    // The callback stands for opening the settings. Counting its calls shows that it ran exactly
    // once, and the status comparison shows that no error text was written on the way.
    SpatialWorkbenchRules::run(*model, SpatialController::Llama, [&] { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(model->status(), status);

    EXPECT_EQ(SpatialWorkbenchRules::toolOutputText(""), "No output yet.");
    EXPECT_EQ(SpatialWorkbenchRules::toolOutputText("line\n"), "line\n");
    SpatialWorkbenchViewState state;
    // An absent exit status and 0 leave the drawer closed; any other value in the table opens it,
    // including a negative one.
    for (const auto& [exit, opens] : std::vector<std::pair<std::optional<int32_t>, bool>> {
             {std::nullopt, false}, {0, false}, {1, true}, {130, true}, {-1, true}}) {
        // Reset before each call, since an earlier failing status would otherwise leave the drawer
        // open and hide a case that should not open it.
        state.showOutput = false;
        state.noteExitStatus(exit);
        // The 999 only labels the row without an exit status in the failure message; it never
        // reaches the code under test.
        EXPECT_EQ(state.showOutput, opens) << exit.value_or(999);
    }
}

// Follows the menus as the model gains a task, a recording and an exported suite. Later checks
// rely on the state set by earlier ones, so moving a block changes what it tests.
TEST_F(SpatialWorkbenchRulesTest, MenuItemsFollowTaskRecordingAndSuite)
{
    const SpatialEditorFacts facts = openProject();
    EXPECT_FALSE(item(SpatialWorkbenchRules::compareMenu(*model), Rules::CompareControllers).enabled) << "empty task";
    EXPECT_FALSE(item(SpatialWorkbenchRules::taskMenu(*model, facts), Rules::SaveTask).enabled);
    EXPECT_TRUE(item(SpatialWorkbenchRules::taskMenu(*model, facts), Rules::OpenTask).enabled);
    // World tasks: authoring needs an idle editor with a project; capturing also a selected entity.
    SpatialEditorFacts world = facts;
    EXPECT_TRUE(item(SpatialWorkbenchRules::taskMenu(*model, world), Rules::CreateTaskFromWorld).enabled);
    EXPECT_FALSE(item(SpatialWorkbenchRules::taskMenu(*model, world), Rules::CaptureSelectedAgent).enabled);
    world.hasPrimarySelection = true;
    EXPECT_TRUE(item(SpatialWorkbenchRules::taskMenu(*model, world), Rules::CaptureSelectedAgent).enabled);
    // The selection stays set here, so play mode alone must be what disables both actions.
    world.isPlaying = true;
    for (Rules action : {Rules::CreateTaskFromWorld, Rules::CaptureSelectedAgent})
        EXPECT_FALSE(item(SpatialWorkbenchRules::taskMenu(*model, world), action).enabled);
    model->editTask(taskText());
    EXPECT_TRUE(item(SpatialWorkbenchRules::compareMenu(*model), Rules::CompareControllers).enabled);
    EXPECT_TRUE(item(SpatialWorkbenchRules::taskMenu(*model, facts), Rules::SaveTaskAs).enabled);
    // A shown recording blocks saving and comparing controllers even though a task is loaded.
    // Settings, episode verification, custom tasks and the engine build comparison remain enabled.
    model->inspectingRecording.set(true);
    for (Rules action : {Rules::SaveTask, Rules::SaveTaskAs})
        EXPECT_FALSE(item(SpatialWorkbenchRules::taskMenu(*model, facts), action).enabled);
    EXPECT_FALSE(item(SpatialWorkbenchRules::compareMenu(*model), Rules::CompareControllers).enabled);
    EXPECT_TRUE(item(SpatialWorkbenchRules::taskMenu(*model, facts), Rules::LocalLlamaSettings).enabled);
    EXPECT_TRUE(item(SpatialWorkbenchRules::taskMenu(*model, facts), Rules::VerifyRecordedEpisode).enabled);
    EXPECT_TRUE(item(SpatialWorkbenchRules::benchmarkMenu(*model, facts), Rules::CustomTasks).enabled);
    // The engine-build comparison stays open while a recording is shown.
    EXPECT_TRUE(item(SpatialWorkbenchRules::compareMenu(*model), Rules::CompareEngineBuilds).enabled);

    // This item is missing from the menu, not merely disabled, when there is no suite. Looking it
    // up through item() would record a failure in that case, hence a separate search that just
    // answers yes or no.
    auto reveal = [&] {
        for (const SpatialMenuItem& entry : SpatialWorkbenchRules::benchmarkMenu(*model, facts))
            if (entry.action == Rules::RevealExportedSuite)
                return true;
        return false;
    };
    EXPECT_FALSE(reveal());
    model->benchmarkSuite.set(temp.path());
    EXPECT_TRUE(reveal());
    model->useProject(project);
    // The check comes after the scheduler has drained, so it covers the state once work queued by
    // the project change has run.
    scheduler.drain();
    EXPECT_FALSE(reveal()) << "a project change clears the suite";

    EXPECT_TRUE(SpatialWorkbenchRules::menusEnabled(*model));
    model->loadingTrajectory.set(true);
    EXPECT_FALSE(SpatialWorkbenchRules::menusEnabled(*model));
}

TEST_F(SpatialWorkbenchRulesTest, RunAgentsNeedsAReadableProjectTask)
{
    model->useProject(project);
    scheduler.drain();
    EXPECT_FALSE(SpatialWorkbenchRules::hasProjectCustomTask(*model));
    // There is no second useProject or drain after the file is written, so the answer has to
    // reflect the file's presence at the time of the call and not a result remembered from the
    // first check.
    projectFile("task.json", "{}");
    EXPECT_TRUE(SpatialWorkbenchRules::hasProjectCustomTask(*model));
}

// --- playback bar --------------------------------------------------------------------------------------

TEST_F(SpatialWorkbenchRulesTest, PlaybackBarTextsAndEnabling)
{
    struct Case {
        size_t frames, index;
        bool playing;
        const char* play;
        bool enabled;
        int sliderMax;
        const char* tick;
        const char* badge;
    };
    const Case cases[] = {
        {0, 0, false, "Play", false, 1, "0 / 0", "Initial state"},
        {1, 0, false, "Replay", false, 1, "0 / 0", "Tick 0 · Reward 0.0"},
        {5, 2, false, "Play", true, 4, "4 / 8", "Tick 4 · Reward 0.5"},
        {5, 4, false, "Replay", true, 4, "8 / 8", "Tick 8 · Reward 1.0"},
        {5, 9, false, "Play", true, 4, "0 / 8", "Tick 0 · Reward 0.0"},
        {5, 1, true, "Pause", true, 4, "2 / 8", "Tick 2 · Reward 0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames at " + std::to_string(c.index));
        model->frames.set(framesOf(c.frames));
        model->frameIndex.set(c.index);
        model->playing.set(c.playing);
        const SpatialPlaybackBar bar = SpatialPlaybackBar::of(*model);
        EXPECT_EQ(bar.playTitle, c.play);
        EXPECT_EQ(bar.playSymbol, c.playing ? "pause.fill" : "play.fill");
        // One frame is not enough to enable the controls, because there is nothing to move to,
        // although its title already says "Replay" as the first frame is also the last.
        EXPECT_EQ(bar.enabled, c.enabled);
        // The maximum is the last index but never below 1: five frames give 4, while zero or one
        // frame still give 1, so the slider keeps a non-empty range.
        EXPECT_EQ(bar.sliderMaximum, c.sliderMax);
        EXPECT_EQ(bar.tickReadout, c.tick);
        // The last row has a reward of 0.25, which binary stores exactly. Formatting to one
        // decimal with ties going to even gives "0.2"; rounding halves up would give "0.3" and
        // fail.
        EXPECT_EQ(bar.badgeText, c.badge);
    }
    model->playing.set(false);
    model->frames.set(framesOf(5));
    // Five frames are loaded at this point, so the controls would be enabled if loading did not
    // override them.
    model->loadingTrajectory.set(true);
    const SpatialPlaybackBar loading = SpatialPlaybackBar::of(*model);
    EXPECT_FALSE(loading.enabled);
    EXPECT_EQ(loading.overlay, "Opening recording…");
    model->loadingTrajectory.set(false);
    EXPECT_EQ(SpatialPlaybackBar::of(*model).badgeLabel, "PHYSICS PREVIEW");
    EXPECT_FALSE(SpatialPlaybackBar::of(*model).showsSpeed);
    model->inspectingRecording.set(true);
    EXPECT_EQ(SpatialPlaybackBar::of(*model).badgeLabel, "PHYSICS REPLAY");
    EXPECT_TRUE(SpatialPlaybackBar::of(*model).showsSpeed);
}

TEST_F(SpatialWorkbenchRulesTest, DoubleSpeedAdvancesFourFramesATickAndStopsOnTheLast)
{
    model->frames.set(framesOf(10));
    model->playbackRate.set(2.0);
    model->togglePlayback();
    std::vector<size_t> seen;
    // The limit of six ticks ends the loop even if playback never stops; the comparison of the
    // visited indices then fails instead of the test hanging.
    for (int tick = 0; tick < 6 && model->playing(); ++tick) {
        scheduler.advance(SpatialWorkbenchModel::kPlaybackIntervalSeconds);
        seen.push_back(model->frameIndex());
    }
    // At four frames a tick the index goes 4, 8 and then would reach 12, so it is held at 9, the
    // last of ten frames, and playback ends there.
    EXPECT_EQ(seen, (std::vector<size_t> {4, 8, 9}));
    EXPECT_FALSE(model->playing());
    EXPECT_EQ(SpatialPlaybackBar::of(*model).playTitle, "Replay");
}

TEST_F(SpatialWorkbenchRulesTest, MovingTheSliderPausesWhereReleased)
{
    model->frames.set(framesOf(10));
    model->togglePlayback();
    ASSERT_TRUE(model->playing());
    // A fractional slider position drops its fraction: 6.7 selects frame 6, where rounding would
    // select 7.
    SpatialPlaybackBar::moveSlider(*model, 6.7);
    EXPECT_FALSE(model->playing());
    EXPECT_EQ(model->frameIndex(), 6u);
    scheduler.advance(1.0);
    EXPECT_EQ(model->frameIndex(), 6u) << "the timer is gone";
    EXPECT_EQ(SpatialPlaybackBar::speedTitle(2.0), "2×");
    EXPECT_EQ(SpatialPlaybackBar::speedTitle(0.5), "0.5×");
}

// --- task source panel ---------------------------------------------------------------------------------

TEST_F(SpatialWorkbenchRulesTest, BodyRowsGiveKindNameAndOneRoleMarker)
{
    model->editTask(R"({"bodies": [{"id": 1, "mass": 0}, {"id": 2, "mass": 1}, {"id": "x"}, {"id": 3},
        {"id": 4, "mass": 2.5}, {"id": 5, "mass": -1}],
        "goal": {"entity_id": 4}, "forbidden_contacts": [3, 4],
        "source": {"entity_names": {"2": "Pusher"}}})");
    model->selectedEntity.set(2);
    const SpatialTaskSource panel = SpatialTaskSource::of(*model, {});
    // Stops the test on a wrong count before the rows are compared one by one.
    ASSERT_EQ(panel.bodies.size(), 5u);
    using Marker = SpatialBodyRow::Marker;
    const std::vector<SpatialBodyRow> expected {
        {1, "square.3.layers.3d", "Entity 1", Marker::None, false},
        {2, "shippingbox", "Pusher", Marker::None, true},
        {3, "square.3.layers.3d", "Entity 3", Marker::Forbidden, false},
        {4, "shippingbox", "Entity 4", Marker::Goal, false},
        {5, "square.3.layers.3d", "Entity 5", Marker::None, false},
    };
    EXPECT_EQ(panel.bodies, expected);
    // The source object is present but names no scene, so the title is the general one for a
    // capture rather than "Standalone task".
    EXPECT_EQ(panel.title, "World snapshot");
    EXPECT_EQ(panel.caption, "Captured World physics");
    // A forbidden list holding anything but integers counts as empty.
    model->editTask(R"({"bodies": [{"id": 3}], "forbidden_contacts": [3, "4"]})");
    EXPECT_EQ(SpatialTaskSource::of(*model, {}).bodies.front().marker, Marker::None);
}

// The title comes from the task's source, while the active world comes from the open scene's file
// name without its extension. Offering to create a task needs an open scene, a task without a
// source and no recording on show.
TEST_F(SpatialWorkbenchRulesTest, SourceLinesFollowTheTaskAndTheOpenWorld)
{
    SpatialEditorFacts facts = openProject();
    model->editTask(R"({"bodies": []})");
    SpatialTaskSource panel = SpatialTaskSource::of(*model, facts);
    EXPECT_EQ(panel.title, "Standalone task");
    EXPECT_FALSE(panel.caption);
    EXPECT_FALSE(panel.activeWorld);
    EXPECT_FALSE(panel.showsCreateTask);
    facts.sceneURL = "/p/Scenes/Arena.sscene";
    panel = SpatialTaskSource::of(*model, facts);
    EXPECT_EQ(panel.activeWorld, "Arena");
    EXPECT_TRUE(panel.showsCreateTask);
    model->inspectingRecording.set(true);
    EXPECT_FALSE(SpatialTaskSource::of(*model, facts).showsCreateTask);
    model->inspectingRecording.set(false);
    model->editTask(R"({"source": {"scene_name": "Arena"}})");
    panel = SpatialTaskSource::of(*model, facts);
    EXPECT_EQ(panel.title, "Arena");
    EXPECT_FALSE(panel.showsCreateTask) << "a World capture";
    // A scene name that is not a string is ignored, yet the source still counts as a capture, so
    // the title does not go back to "Standalone task".
    model->editTask(R"({"source": {"scene_name": 7}})");
    EXPECT_EQ(SpatialTaskSource::of(*model, facts).title, "World snapshot");
}

// --- preview scene -------------------------------------------------------------------------------------

TEST(SpatialPreviewSceneTest, BodiesFallBackOrAreLeftOut)
{
    using Box = SpatialPreviewScene::Box;
    // JSON text has no NaN, so these bodies are built as values in code; the library keeps the
    // double as it is in memory.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        nlohmann::json body;
        std::optional<Box> drawn;
    };
    const Case cases[] = {
        {"no half extents", {{"id", 1}}, Box {1, {0.25, 0.25, 0.25}, {0, 0, 0}, false}},
        {"extents not numbers", {{"id", 1}, {"half_extents", "big"}}, Box {1, {0.25, 0.25, 0.25}, {0, 0, 0}, false}},
        {"0.005", {{"id", 1}, {"half_extents", {0.005, 1, 1}}}, std::nullopt},
        {"0.01 is the smallest", {{"id", 1}, {"half_extents", {0.01, 1, 1}}}, Box {1, {0.01, 1, 1}, {0, 0, 0}, false}},
        {"1001", {{"id", 1}, {"half_extents", {1, 1001, 1}}}, std::nullopt},
        {"two components", {{"id", 1}, {"half_extents", {1, 1}}}, std::nullopt},
        {"NaN extent", {{"id", 1}, {"half_extents", {1, nan, 1}}}, std::nullopt},
        {"far position", {{"id", 1}, {"position", {2000000, 0, 0}}}, Box {1, {0.25, 0.25, 0.25}, {0, 0, 0}, false}},
        {"position", {{"id", 1}, {"position", {1, 2, 3}}}, Box {1, {0.25, 0.25, 0.25}, {1, 2, 3}, false}},
        {"integer mass 1", {{"id", 1}, {"mass", 1}}, Box {1, {0.25, 0.25, 0.25}, {0, 0, 0}, true}},
        {"mass 0", {{"id", 1}, {"mass", 0}}, Box {1, {0.25, 0.25, 0.25}, {0, 0, 0}, false}},
        {"no id", {{"mass", 2}}, Box {0, {0.25, 0.25, 0.25}, {0, 0, 0}, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SpatialPreviewScene scene = SpatialPreviewScene::build({c.body}, nlohmann::json::object());
        if (c.drawn) {
            // Must be an ASSERT, because front() on an empty vector is undefined behaviour.
            ASSERT_EQ(scene.boxes.size(), 1u);
            EXPECT_EQ(scene.boxes.front(), *c.drawn);
        } else {
            EXPECT_TRUE(scene.boxes.empty());
        }
    }
    // 25 bodies of which every fifth has NaN extents: the other 20 are drawn.
    std::vector<nlohmann::json> many;
    // Indices 0, 5, 10, 15 and 20 get the NaN, so five bodies drop out. One bad body must not stop
    // those after it from being drawn.
    for (int i = 0; i < 25; ++i)
        many.push_back({{"id", i}, {"half_extents", {i % 5 == 0 ? nan : 0.5, 0.5, 0.5}}});
    EXPECT_EQ(SpatialPreviewScene::build(many, {}).boxes.size(), 20u);
}

// The radius must be above 0 and at most 1000, with no default when it is missing. Unlike a body,
// a goal with a short or far away position is dropped instead of being moved to the origin.
TEST(SpatialPreviewSceneTest, AGoalSphereOnlyForARadiusUpTo1000)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<nlohmann::json, bool> cases[] = {
        {{{"position", {1, 0, 0}}, {"radius", 0.5}}, true},
        {{{"position", {1, 0, 0}}, {"radius", 1000}}, true},
        {{{"position", {1, 0, 0}}, {"radius", 1000.001}}, false},
        {{{"position", {1, 0, 0}}, {"radius", 0}}, false},
        {{{"position", {1, 0, 0}}, {"radius", -1}}, false},
        {{{"position", {1, 0, 0}}, {"radius", inf}}, false},
        {{{"position", {1, 0, 0}}}, false},
        {{{"position", {1, 0}}, {"radius", 1}}, false},
        {{{"position", {3000000, 0, 0}}, {"radius", 1}}, false},
    };
    for (const auto& [goal, drawn] : cases) {
        // An infinite radius prints as null in this trace, since JSON cannot express it.
        SCOPED_TRACE(goal.dump());
        const SpatialPreviewScene scene = SpatialPreviewScene::build({{{"id", 1}}}, goal);
        EXPECT_EQ(scene.goal.has_value(), drawn);
        EXPECT_EQ(scene.boxes.size(), 1u) << "bodies are drawn either way";
    }
}

// A recorded pose is taken whole or refused: a far position does not fall back to the origin as it
// does for a body. Rotation values may exceed 1 slightly, so 1.001 passes and 1.002 does not, and
// both lists must have their full length of three and four.
TEST(SpatialPreviewSceneTest, RecordedPosesNeedFiniteBoundedComponents)
{
    EXPECT_TRUE(SpatialPreviewScene::pose(1, {0, 0, 0}, {1.0005, 0, 0, 0}));
    EXPECT_TRUE(SpatialPreviewScene::pose(1, {0, 0, 0}, {0, 0, 0, 1.001}));
    EXPECT_FALSE(SpatialPreviewScene::pose(1, {0, 0, 0}, {1.002, 0, 0, 0}));
    EXPECT_FALSE(SpatialPreviewScene::pose(1, {0, 0}, {0, 0, 0, 1}));
    EXPECT_FALSE(SpatialPreviewScene::pose(1, {0, 0, 0}, {0, 0, 1}));
    EXPECT_FALSE(SpatialPreviewScene::pose(1, {2000000, 0, 0}, {0, 0, 0, 1}));
    EXPECT_FALSE(SpatialPreviewScene::pose(1, {std::nan(""), 0, 0}, {0, 0, 0, 1}));
}

} // namespace
} // namespace Solvarin::Testing
