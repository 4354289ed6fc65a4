/*
 * Drives the state objects behind the workbench's inspectors, runs browser, sheets and editor
 * binding without drawing any interface. An inspector is a snapshot built by `of(*model)`, so the
 * tests change the model first and build a new one to see the effect; edits go back through `save`
 * or `editAdvanced` and are then read from the spec, the status and the files. The runs browser
 * and the compare sheet work on plain values and need no model. The last test joins an editor
 * state to the model and follows a task from opening the project to saving and closing it.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Workbench/SpatialRunsBrowserState.h"
#include "Spatial/Workbench/SpatialTaskPanelState.h"
#include "Spatial/Tools/SpatialToolLaunch.h"
#include "Spatial/Workbench/SpatialWorkbenchBinding.h"
#include "Spatial/Workbench/SpatialWorkbenchSheets.h"
#include "Spatial/Workbench/SpatialWorkbenchViewState.h"
#include "UI/State/EditorState.h"

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace Solvarin::Testing {
namespace {

using SpatialInspectorsTest = SpatialWorkbenchFixture;

// The cameras range from complete to empty, so the label fallbacks are met one after the other.
// Body 2 is the goal's entity and body 7 is not, which decides whether the forbidden contact
// switch is shown. Of the top-level keys, max_episode_steps and gravity get task rows; the version
// and the nested parts do not.
const char* const kInspectedTask = R"({"version": 1, "max_episode_steps": 600, "gravity": null,
    "cameras": [{"name": "Eye", "width": 64, "height": 48}, {"id": 9, "width": 64}, {}],
    "source": {"omitted_cameras": [{"name": "Wide", "reason": "Orthographic"}, {}], "goal_marker": {"name": "Flag"}},
    "goal": {"entity_id": 2, "position": [1, 0, 0], "radius": 0.5},
    "bodies": [{"id": 2, "mass": 1}, {"id": 7, "mass": 3, "friction": 0.5, "half_extents": [1, 1, 1]}]})";

TEST_F(SpatialInspectorsTest, RowsCamerasAndGoalOfTheTask)
{
    model->editTask(kInspectedTask);
    model->selectedEntity.set(7);
    const SpatialTaskInspector inspector = SpatialTaskInspector::of(*model);
    ASSERT_EQ(inspector.taskRows.size(), 2u);
    EXPECT_EQ(inspector.taskRows[0].json, "600");
    EXPECT_EQ(inspector.taskRows[1].json, "null") << "a null value still has its row";
    // The identity joins scope, body id and key. A row of the task itself has the scope body with
    // id 0, and a goal row has the scope goal with id 0.
    EXPECT_EQ(inspector.taskRows[1].identity(), "body:0:gravity");
    EXPECT_TRUE(inspector.showsCameras);
    EXPECT_EQ(inspector.cameraCount, 3u);
    // A camera is labelled by its name, else by its id, else by its position counted from 1, so
    // the empty third one is Camera 3. The size text needs both width and height; Camera 9 has a
    // width of 64 alone and gets none. The two omitted cameras follow with their flag set and the
    // reason joined to the label, and they are not part of the count of 3.
    const std::vector<SpatialCameraRow> cameras {
        {"Eye", std::string("64 × 48 · Collision geometry"), false},
        {"Camera 9", std::nullopt, false},
        {"Camera 3", std::nullopt, false},
        {"Wide · Orthographic", std::nullopt, true},
        {"Camera · Unsupported camera", std::nullopt, true},
    };
    EXPECT_EQ(inspector.cameras, cameras);
    EXPECT_EQ(inspector.goalMarker, "Flag");
    ASSERT_EQ(inspector.goalRows.size(), 3u);
    EXPECT_EQ(inspector.goalRows[0].identity(), "goal:0:entity_id");
    EXPECT_EQ(inspector.entity, 7);
    // Body 7 has four keys but three rows. They follow an order of their own: half_extents is
    // first, though friction precedes it both in the text and by name.
    ASSERT_EQ(inspector.bodyRows.size(), 3u);
    EXPECT_EQ(inspector.bodyRows[0].key, "half_extents");
    EXPECT_EQ(inspector.bodyRows[0].identity(), "body:7:half_extents");
    EXPECT_TRUE(inspector.showsForbiddenSwitch);
    EXPECT_FALSE(inspector.forbidden);

    model->selectedEntity.set(2);
    EXPECT_FALSE(SpatialTaskInspector::of(*model).showsForbiddenSwitch) << "the goal's body";
    // No body has the id 5, so the inspector reports no entity instead of repeating the selection.
    model->selectedEntity.set(5);
    EXPECT_FALSE(SpatialTaskInspector::of(*model).entity);

    // Text that is no JSON object hides every document row.
    model->editTask("not json");
    const SpatialTaskInspector empty = SpatialTaskInspector::of(*model);
    EXPECT_TRUE(empty.taskRows.empty());
    EXPECT_FALSE(empty.showsCameras);
    EXPECT_TRUE(empty.goalRows.empty());
}

TEST_F(SpatialInspectorsTest, EditsGoThroughTheModel)
{
    model->editTask(kInspectedTask);
    model->selectedEntity.set(7);
    // The row names its target: key, present JSON, optional group and optional body id. With no
    // group and id 7 the edit goes to that body, which is bodies[1] here. `save` returns nothing
    // on success and a message on refusal, and a refused text leaves the old value in place.
    const SpatialPropertyRow mass {"mass", "3", std::nullopt, 7};
    EXPECT_EQ(SpatialTaskInspector::save(*model, mass, "2"), std::nullopt);
    // The typed 2 has to stay an integer. The equality check that follows would accept 2.0 as
    // well, so the type is tested separately.
    EXPECT_TRUE(model->spec()["bodies"][1]["mass"].is_number_integer());
    EXPECT_EQ(model->spec()["bodies"][1]["mass"], 2);
    EXPECT_EQ(SpatialTaskInspector::save(*model, mass, "abc"), "Invalid value");
    EXPECT_EQ(model->spec()["bodies"][1]["mass"], 2);

    // Turning the switch on for body 7 writes the list and version 3.
    model->setForbiddenContact(7, true);
    EXPECT_EQ(model->spec()["forbidden_contacts"], nlohmann::json::array({7}));
    EXPECT_EQ(model->spec()["version"], 3);
    EXPECT_TRUE(SpatialTaskInspector::of(*model).forbidden);
    // The body becomes the goal: it leaves the list and loses its switch.
    const SpatialPropertyRow goalBody {"entity_id", "2", std::string("goal"), std::nullopt};
    EXPECT_EQ(SpatialTaskInspector::save(*model, goalBody, "7"), std::nullopt);
    // Taking out the last id leaves an empty array in the document, not a missing key.
    EXPECT_EQ(model->spec()["forbidden_contacts"], nlohmann::json::array());
    EXPECT_FALSE(SpatialTaskInspector::of(*model).showsForbiddenSwitch);
    // A new goal position drops the goal marker row.
    const SpatialPropertyRow goalPosition {"position", "[1,0,0]", std::string("goal"), std::nullopt};
    SpatialTaskInspector::save(*model, goalPosition, "[2, 0, 0]");
    EXPECT_FALSE(SpatialTaskInspector::of(*model).goalMarker);
}

TEST_F(SpatialInspectorsTest, AdvancedTextGoesToTheTaskAsTypedAndIsRefusedOnlyWhenSaved)
{
    const fs::path file = projectFile("Tasks/Push.spatial.json", taskText());
    // Bound before the load because `save(false)` writes straight to a file inside the bound
    // project; with no project it would open a save panel.
    model->useProject(project);
    model->load(file);
    ASSERT_EQ(model->taskURL(), file) << model->status();
    const std::string onDisk = readFile(file.string());

    // Every text, parsed or not, becomes the task text; one that is no object empties the rows.
    for (const char* text : {R"({"version": 1, "bodies": [)", "[1, 2]"}) {
        SCOPED_TRACE(text);
        SpatialTaskInspector::editAdvanced(*model, text);
        EXPECT_EQ(model->taskText(), text);
        EXPECT_TRUE(model->dirty());
        EXPECT_EQ(model->status(), "Task edited. Run again to validate and record a new trajectory.");
        EXPECT_TRUE(SpatialTaskInspector::of(*model).goalRows.empty());
    }

    // A text cut in half is refused by Save with the parser's message; the file keeps its bytes.
    SpatialTaskInspector::editAdvanced(*model, taskText().substr(0, taskText().size() / 2));
    model->save(false);
    EXPECT_NE(model->status().find("parse error"), std::string::npos) << model->status();
    // The text is parsed before the file is touched; in the other order the file would already be
    // damaged when the error is reported.
    EXPECT_EQ(readFile(file.string()), onDisk);
    EXPECT_TRUE(model->dirty());

    // Completed again, the text on screen is the text saved.
    SpatialTaskInspector::editAdvanced(*model, R"({"version": 1, "bodies": [], "gravity": 2})");
    model->save(false);
    EXPECT_EQ(model->status(), "Saved Push.spatial.json");
    EXPECT_EQ(nlohmann::json::parse(readFile(file.string()))["gravity"], 2);
}

TEST_F(SpatialInspectorsTest, RecordedStateOfTheSelectedBody)
{
    // Entity 3 is recorded in the first frame alone, entity 2 in the second alone and there with
    // an empty position. With frame 1 shown, this covers a body missing from the shown frame and a
    // body that is present without coordinates.
    SpatialFrame first;
    first.tick = 0;
    first.hash = "aa";
    first.entities.push_back({3, {1, 2, 3}, {0, 0, 0, 1}, {0.5, 0, -0.25}});
    SpatialFrame second;
    second.tick = 7;
    second.hash = "bb";
    second.entities.push_back({2, {}, {0, 0, 0, 1}, {1}});
    model->frames.set({first, second});
    model->frameIndex.set(1);
    model->selectedEntity.set(3);
    // Caption and hash belong to the shown frame, tick 7 and bb, even when the position and
    // velocity beside them come from another frame. Numbers are written with three decimals.
    SpatialRecordingInspector recording = SpatialRecordingInspector::of(*model, {});
    EXPECT_EQ(recording.caption, "Tick 7 · 2 frames");
    EXPECT_EQ(recording.hash, "bb");
    EXPECT_EQ(recording.position, "Position  1.000, 2.000, 3.000") << "from the first frame";
    EXPECT_EQ(recording.velocity, "Velocity  0.500, 0.000, -0.250");
    model->selectedEntity.set(2);
    recording = SpatialRecordingInspector::of(*model, {});
    // An empty vector leaves the label with nothing behind it, not zeros.
    EXPECT_EQ(recording.position, "Position  ");
    EXPECT_EQ(SpatialTaskInspector::of(*model).recordedPosition, "Position: ");
    EXPECT_EQ(SpatialTaskInspector::of(*model).stateLine, "STATE bb");
    // Index 5 is past the two frames. The caption is then absent; the index is not clamped to the
    // last frame.
    model->frameIndex.set(5);
    EXPECT_FALSE(SpatialRecordingInspector::of(*model, {}).caption);
}

// --- runs browser --------------------------------------------------------------------------------------

SpatialRunReport::Trial trialOf(const char* controller, std::optional<std::string> trajectory = std::nullopt)
{
    // Success, error, termination and ticks keep their defaults, so a plain trial counts as
    // neither reached nor failed.
    SpatialRunReport::Trial trial;
    trial.controller = controller;
    trial.seed = "4";
    trial.trajectory = std::move(trajectory);
    return trial;
}

TEST(SpatialRunsBrowserStateTest, TableHeightsAndTheDefaultTrial)
{
    // The heights fit 34 plus 26 per row: 34 + 26 = 60 and 34 + 12 × 26 = 346. Thirteen rows would
    // come to 372 and are held at 360.
    EXPECT_EQ(SpatialRunsBrowserState::tableHeight(1), 60);
    EXPECT_EQ(SpatialRunsBrowserState::tableHeight(12), 346);
    EXPECT_EQ(SpatialRunsBrowserState::tableHeight(13), 360);
    EXPECT_EQ(SpatialRunsBrowserState::tableHeight(24), 360);

    SpatialArchivedRun run;
    run.directory = "/runs/A";
    // The default is index 3. It passes over trial 1, which has the same controller but no
    // trajectory, and over trial 2, which has a trajectory but another controller.
    run.report.cases = {trialOf("reference"), trialOf("llama"), trialOf("policy", "trajectory-p.json"),
        trialOf("llama", "trajectory-l.json")};
    SpatialRunsBrowserState state;
    EXPECT_EQ(SpatialRunsBrowserState::defaultTrial(run.report), 3u);
    EXPECT_EQ(state.trajectoryURL(run), fs::path("/runs/A/trajectory-l.json"));
    state.selectedTrial = 0;
    EXPECT_FALSE(state.trajectoryURL(run)) << "the first row has no trajectory";
    state.selectedTrial = 9;
    EXPECT_EQ(state.shownTrial(run), 3u) << "an index past the trials falls back";
    // The default goes by whether a trial names a trajectory; the name itself is judged later, in
    // `trajectoryURL`. Trial 1 is therefore still the default, but its name climbs out of the
    // run's folder and yields no path.
    run.report.cases = {trialOf("reference"), trialOf("policy", "../trajectory-x.json")};
    EXPECT_EQ(SpatialRunsBrowserState::defaultTrial(run.report), 1u);
    state.selectedTrial.reset();
    EXPECT_FALSE(state.trajectoryURL(run)) << "an unacceptable name gives no file";
}

TEST(SpatialRunsBrowserStateTest, CardsOutcomesAndFooter)
{
    SpatialRunReport report;
    auto reached = trialOf("reference");
    reached.success = true;
    // This trial carries both a success and an error, and the error wins: its card counts 0 of 2
    // reached and 1 failed.
    auto failed = trialOf("llama");
    failed.success = true;
    failed.error = "timeout";
    report.cases = {reached, reached, trialOf("reference"), failed, trialOf("llama")};
    const auto cards = SpatialRunsBrowserState::cards(report);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].title, "Reference PD");
    EXPECT_EQ(cards[0].reached, "2 / 3 reached");
    EXPECT_FALSE(cards[0].failed);
    EXPECT_EQ(cards[1].reached, "0 / 2 reached");
    EXPECT_EQ(cards[1].failed, "1 failed to run");

    EXPECT_EQ(SpatialRunsBrowserState::outcome(failed), "Error");
    EXPECT_EQ(SpatialRunsBrowserState::outcome(reached), "Reached");
    auto timed = trialOf("policy");
    timed.success = false;
    timed.termination = SpatialTermination {"time_limit", std::nullopt};
    EXPECT_EQ(SpatialRunsBrowserState::outcome(timed), "Time limit reached");
    // A termination reason with no text of its own falls back to a general word; the raw reason is
    // not shown.
    timed.termination = SpatialTermination {"mystery", std::nullopt};
    EXPECT_EQ(SpatialRunsBrowserState::outcome(timed), "Stopped");

    EXPECT_EQ(SpatialRunsBrowserState::ticksText(timed), "\u2014");
    timed.reward = 1.005;
    timed.decisionMedianMs = 12.25;
    timed.ticks = 90;
    timed.replayVerified = true;
    EXPECT_EQ(SpatialRunsBrowserState::ticksText(timed), "90");
    // 12.25 is exact in binary, so rounding to one decimal is a tie and goes to the even digit:
    // 12.2, not 12.3.
    EXPECT_EQ(SpatialRunsBrowserState::decisionText(timed), "12.2");
    EXPECT_EQ(SpatialRunsBrowserState::verificationText(timed), "Verified");

    // Digests are cut to 12 characters, and a shorter one is shown whole.
    report.taskSha256 = "0123456789abcdef0123";
    report.runtimeSha256 = "short";
    EXPECT_EQ(SpatialRunsBrowserState::footer(report), "Task 0123456789ab · Runtime short");
    EXPECT_FALSE(SpatialRunsBrowserState::cadenceNote(report));
    // The note depends on the model name: the llama trials alone did not bring it up just before.
    report.modelName = "qwen";
    EXPECT_TRUE(SpatialRunsBrowserState::cadenceNote(report));
    report.cases = {trialOf("vision")};
    EXPECT_TRUE(SpatialRunsBrowserState::isVisionRun(report));
    EXPECT_FALSE(SpatialRunsBrowserState::cadenceNote(report)) << "a vision run has its model row instead";
    EXPECT_EQ(SpatialRunsBrowserState::dateLabel("yesterday"), "yesterday");
    // Fractional seconds are returned unchanged, like a text that is no date. Whole seconds with
    // an offset are reformatted, and the test does not fix the resulting wording.
    EXPECT_EQ(SpatialRunsBrowserState::dateLabel("2026-12-28T10:00:00.5Z"), "2026-12-28T10:00:00.5Z");
    EXPECT_NE(SpatialRunsBrowserState::dateLabel("2026-12-28T10:00:00+01:00"), "2026-12-28T10:00:00+01:00");
}

TEST(SpatialRunsBrowserStateTest, ANewRecordingIsSelectedAndClearsTheTrial)
{
    std::vector<SpatialArchivedRun> runs(2);
    runs[0].directory = "/runs/new";
    runs[1].directory = "/runs/old";
    SpatialRunsBrowserState state;
    EXPECT_EQ(state.shownRun(runs)->directory, "/runs/new");
    state.appear(std::nullopt);
    state.select(fs::path("/runs/old"));
    state.selectedTrial = 1;
    EXPECT_EQ(state.shownRun(runs)->directory, "/runs/old");
    // The trial index belongs to the run shown before. Kept across the change, 1 would point at an
    // unrelated trial of the new run.
    state.latestRunChanged(fs::path("/runs/new"));
    EXPECT_EQ(state.shownRun(runs)->directory, "/runs/new");
    EXPECT_FALSE(state.selectedTrial);
    state.select(fs::path("/runs/gone"));
    EXPECT_EQ(state.shownRun(runs)->directory, "/runs/new") << "a run that left the list shows the first";
    // An empty list gives a null pointer, which a caller must test before reading the directory.
    EXPECT_EQ(state.shownRun({}), nullptr);
}

// --- sheets --------------------------------------------------------------------------------------------

TEST(SpatialCompareSheetStateTest, ControllersCountAndSeeds)
{
    SpatialCompareSheetState sheet;
    EXPECT_TRUE(sheet.isOn(SpatialController::Reference));
    EXPECT_TRUE(sheet.isOn(SpatialController::Policy));
    EXPECT_FALSE(sheet.isOn(SpatialController::Llama));
    EXPECT_EQ(sheet.count, 3);
    sheet.setCount(8);
    EXPECT_EQ(sheet.count, 8);
    // Llama lowers the limit from 8 to 4, and the count is cut to the new limit at once.
    sheet.setController(SpatialController::Llama, true);
    EXPECT_EQ(sheet.count, 4);
    EXPECT_EQ(sheet.maximumCount(), 4);
    sheet.setController(SpatialController::Llama, false);
    EXPECT_EQ(sheet.count, 4) << "turning llama off keeps the count";
    EXPECT_EQ(sheet.maximumCount(), 8);

    sheet.controllers = {SpatialController::Llama, SpatialController::Policy, SpatialController::Reference};
    EXPECT_EQ(sheet.ordered(), (std::vector<SpatialController> {SpatialController::Reference,
                                   SpatialController::Policy, SpatialController::Llama}));

    // The last seed of a series, seed + count - 1, must fit in 64 unsigned bits, whose largest
    // value is 18446744073709551615. Starting one below it, two trials fit and three do not. A
    // sign is accepted if the value is not negative, so -0 and +5 pass; empty text, letters, a
    // trailing space and a lone sign do not.
    const std::tuple<const char*, int, bool> seeds[] = {
        {"18446744073709551614", 2, true},
        {"18446744073709551614", 3, false},
        {"18446744073709551615", 1, true},
        {"18446744073709551616", 1, false},
        {"-0", 1, true},
        {"-1", 1, false},
        {"+5", 1, true},
        {"", 1, false},
        {"4a", 1, false},
        {"4 ", 1, false},
        {"-", 1, false},
    };
    for (const auto& [seed, count, valid] : seeds)
        EXPECT_EQ(SpatialCompareSheetState::seedIsValid(seed, count), valid) << seed << " x" << count;
}

TEST_F(SpatialInspectorsTest, LlamaSheetChoosesAndStoresOnlyWhatWasChosen)
{
    const fs::path server = temp.path() / "llama-server";
    const fs::path plain = temp.path() / "notes.txt";
    const fs::path weights = temp.path() / "model.gguf";
    writeFile(server.string(), "#!/bin/sh\n");
    ::chmod(server.c_str(), 0755);
    writeFile(plain.string(), "x");
    writeFile(weights.string(), "gguf");
    // Stored beforehand, so the sheet has a server to show although nothing was chosen in it.
    model->toolLaunch().setLocalLlamaFiles(server, std::nullopt);

    SpatialLocalLlamaSheetState sheet;
    EXPECT_EQ(sheet.shownServer(model->toolLaunch()), server);
    EXPECT_FALSE(sheet.canSave()) << "nothing chosen yet";
    sheet.chooseServer(std::nullopt);
    EXPECT_FALSE(sheet.issue);
    // A file without execute permission sets the issue and leaves the sheet's own server empty, so
    // there is still nothing to save.
    sheet.chooseServer(plain);
    EXPECT_EQ(sheet.issue, SpatialLocalLlamaSheetState::kNotExecutable);
    EXPECT_FALSE(sheet.server);
    EXPECT_FALSE(sheet.canSave());
    // A valid choice clears the earlier issue, and one chosen file is enough to save.
    sheet.chooseWeights(weights);
    EXPECT_FALSE(sheet.issue);
    EXPECT_TRUE(sheet.canSave());
    sheet.save(model->toolLaunch());
    EXPECT_EQ(settings.stringValue(SpatialToolLaunch::kLlamaModelKey), weights.string());
    EXPECT_EQ(settings.stringValue(SpatialToolLaunch::kLlamaServerKey), server.string()) << "left as it was";
    EXPECT_EQ(model->localLlamaModelPath(), weights.string());
}

// --- the editor binding --------------------------------------------------------------------------------

TEST_F(SpatialInspectorsTest, TheBindingFollowsTheEditorsProjectAndSave)
{
    FakeEditorBridge bridge;
    EditorState editor(EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
    projectFile("Project.sproj", R"({"spatial": {"startupTask": "Tasks/Start.spatial.json"}})");
    projectFile("Tasks/Start.spatial.json", taskText());
    // The binding has to exist before the project is published, since it reacts to the editor's
    // values. Declared last, it is also destroyed before the editor.
    SpatialWorkbenchBinding binding(editor, *model);
    editor.projectRootURL.set(project);
    scheduler.drain();
    // The startup path is resolved against the project folder. The comparison uses the canonical
    // form because a temporary folder may itself be reached through a link.
    EXPECT_EQ(model->taskURL(), fs::canonical(project / "Tasks/Start.spatial.json"));
    model->editTask(taskText(2));
    EXPECT_TRUE(editor.experimentHasUnsavedChanges());
    // The editor re-publishing the same folder keeps the edits.
    editor.projectRootURL.set(project);
    EXPECT_EQ(model->taskText(), taskText(2));
    // The request is a counter, so a save is asked for by raising it. The file lies in the bound
    // project, which means no panel opens, and the save is finished without draining the
    // scheduler.
    editor.experimentSaveRequest.set(editor.experimentSaveRequest() + 1);
    EXPECT_FALSE(model->dirty());
    EXPECT_FALSE(editor.experimentHasUnsavedChanges());
    EXPECT_EQ(readFile((project / "Tasks/Start.spatial.json").string()),
        SpatialWorkbenchModel::normalisedText(nlohmann::json::parse(taskText(2))));
    editor.projectRootURL.set(std::nullopt);
    EXPECT_TRUE(model->taskText().empty());
}

} // namespace
} // namespace Solvarin::Testing
