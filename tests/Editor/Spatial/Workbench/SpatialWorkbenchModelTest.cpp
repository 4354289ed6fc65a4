/*
 * Pins down the workbench model's rules for task documents, running tools, archived runs and
 * delivery reports, with recorded dialogs, a scheduler pumped by hand and settings kept in memory.
 * A test binds a project or loads a task, changes it through the model, and reads the effect from
 * the status text, the dirty flag, the recorded panels and the files. Background reads end when
 * the test drains the scheduler, so a project switch or the end of the model can be placed before
 * a pending read finishes. The argument of the fixture's `taskText` is the version of the task it
 * builds.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include <nlohmann/json.hpp>

namespace Solvarin::Testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Status texts are compared in full. This one answers a bad version, a bad shape and an oversized
// file alike; text that is not UTF-8 or not JSON has messages of its own.
const char* const kRefused = "Choose a .spatial.json task with version 1, 2, or 3.";
const char* const kLoaded = "Task loaded. Run Reference to validate and inspect its trajectory.";
const char* const kEdited = "Task edited. Run again to validate and record a new trajectory.";

/// Runs a tool that waits until it is stopped.
void startSleepingTool(SpatialWorkbenchModel& model, std::optional<int32_t>& finished)
{
    // The callback holds a reference to `finished`, so the caller's variable must live until the
    // run has ended.
    model.runner().run({"python3", "-c", "import time; time.sleep(600)"}, SOLVARIN_SOURCE_ROOT, {},
        [&finished](int32_t status) { finished = status; });
    // A failed ASSERT leaves this helper but not the calling test, which would go on with an idle
    // model.
    ASSERT_TRUE(model.isBusy());
}

using SpatialTaskDocument = SpatialWorkbenchFixture;

TEST(SpatialWorkbenchModel, StartsWithTheInitialState)
{
    ManualEditorScheduler scheduler;
    MemorySettings settings;
    // Stored before the model is built, which shows that the server path is picked up from the
    // settings. No path for the model file is stored, so that one stays empty.
    settings.setString(SpatialWorkbenchModel::kLlamaServerKey, "/opt/llama-server");
    SpatialWorkbenchModel model(scheduler, settings,
        std::make_unique<EditorTaskRunner>(scheduler, fs::path(SOLVARIN_SOURCE_ROOT) / "scripts/editor_task_host.py"),
        {"/tmp", SOLVARIN_SOURCE_ROOT, std::nullopt});
    EXPECT_EQ(model.status(), "Open a Spatial task or start with the reference scene.");
    EXPECT_EQ(model.seed(), "42");
    EXPECT_EQ(model.selectedEntity(), 2);
    EXPECT_EQ(model.benchmarkStatus(), "Open an exported suite to begin.");
    EXPECT_EQ(model.localLlamaServerPath(), std::optional<std::string>("/opt/llama-server"));
    EXPECT_EQ(model.localLlamaModelPath(), std::nullopt);
    EXPECT_FALSE(model.isBusy());
    EXPECT_EQ(model.operationSerial(), 0u);
    EXPECT_EQ(model.runFolder(), std::nullopt);
}

TEST_F(SpatialTaskDocument, RefusesATaskFileFromOneMebibyteUp)
{
    const std::string body = taskText();
    // The limit itself is already too large: limit - 1 loads, limit and limit + 7 are refused.
    // JSON allows spaces after the closing brace, so the rounds differ in size alone.
    for (const size_t size : {SpatialWorkbenchModel::kTaskLimitBytes - 1, SpatialWorkbenchModel::kTaskLimitBytes,
             SpatialWorkbenchModel::kTaskLimitBytes + 7}) {
        SCOPED_TRACE(size);
        // A new model for each round. Otherwise the task loaded in the first round would stay
        // open, and the refused rounds could not expect an empty URL and text.
        model = make();
        const fs::path file = projectFile("Tasks/Big.spatial.json", body + std::string(size - body.size(), ' '));
        ASSERT_EQ(fs::file_size(file), size);
        model->load(file);
        if (size < SpatialWorkbenchModel::kTaskLimitBytes) {
            EXPECT_EQ(model->status(), kLoaded);
            EXPECT_EQ(model->taskURL(), std::optional<fs::path>(file));
            // The disk version is the file's full bytes, padding included, not the normalised
            // text.
            EXPECT_EQ(model->diskVersion()->size(), size);
        } else {
            EXPECT_EQ(model->status(), kRefused);
            EXPECT_EQ(model->taskURL(), std::nullopt);
            EXPECT_EQ(model->taskText(), "");
        }
    }
}

TEST_F(SpatialTaskDocument, RefusesTasksOfTheWrongShapeAndKeepsTheOpenOne)
{
    // Opened first, because a refused load has to leave this task's text, URL and clean state as
    // they were.
    const fs::path good = projectFile("Tasks/Good.spatial.json", taskText(2));
    model->load(good);
    const std::string text = model->taskText();
    // The version must be a JSON integer: neither the text "1" nor 1.5 is converted. In the UTF-8
    // row, C3 opens a two-byte sequence and 28 is no continuation byte, so the text is refused as
    // undecodable with its own message, not with a parse error.
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> status; // none: the parser's own description
    } cases[] = {
        {"version 0", R"({"version": 0, "bodies": [], "goal": {}})", kRefused},
        {"version 4", R"({"version": 4, "bodies": [], "goal": {}})", kRefused},
        {"version as text", R"({"version": "1", "bodies": [], "goal": {}})", kRefused},
        {"version fraction", R"({"version": 1.5, "bodies": [], "goal": {}})", kRefused},
        {"no version", R"({"bodies": [], "goal": {}})", kRefused},
        {"no goal", R"({"version": 1, "bodies": []})", kRefused},
        {"goal a list", R"({"version": 1, "bodies": [], "goal": []})", kRefused},
        {"bodies an object", R"({"version": 1, "bodies": {}, "goal": {}})", kRefused},
        {"a body not an object", R"({"version": 1, "bodies": [3], "goal": {}})", kRefused},
        {"a list at top", R"([1, 2])", kRefused},
        {"not UTF-8", "{\"version\": 1, \"bodies\": [], \"goal\": {\"n\": \"\xC3\x28\"}}",
            "The data couldn't be read because it isn't in the correct format."},
        {"not JSON", R"({"version": 1,)", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->load(projectFile("Tasks/Bad.spatial.json", c.text));
        if (c.status)
            EXPECT_EQ(model->status(), *c.status);
        else
            EXPECT_NE(model->status().find("parse error"), std::string::npos) << model->status();
        EXPECT_EQ(model->taskText(), text);
        EXPECT_EQ(model->taskURL(), std::optional<fs::path>(good));
        EXPECT_FALSE(model->dirty());
    }
    // An empty body list and an empty goal pass. The check asks for a list and an object, not for
    // content in them.
    model->load(projectFile("Tasks/Empty.spatial.json", R"({"version": 3, "bodies": [], "goal": {}})"));
    EXPECT_EQ(model->status(), kLoaded);
    model->load(project / "Tasks/Missing.spatial.json");
    EXPECT_NE(model->status().find("no such file"), std::string::npos) << model->status();
}

TEST_F(SpatialTaskDocument, NormalisesTheTextKeepsTheBytesAndSavesTheNormalForm)
{
    // With the project bound and the file inside it, the save below needs no panel.
    model->useProject(project);
    const std::string bytes = R"({"goal":{"position":[1,0,0],"entity_id":2},"version":1,"bodies":[{"id":2,"b":1,"a":0}]})";
    const fs::path file = projectFile("Tasks/Push.spatial.json", bytes);
    model->load(file);
    // The normal form is the library's dump with an indent of 2. Its default object type sorts
    // keys, so a comes before b and bodies before goal, although the file has them the other way
    // round.
    const std::string expected = json::parse(bytes).dump(2);
    EXPECT_EQ(model->taskText(), expected);
    EXPECT_LT(model->taskText().find("\"a\""), model->taskText().find("\"b\""));
    EXPECT_LT(model->taskText().find("\"bodies\""), model->taskText().find("\"goal\""));
    // The bytes are kept as read because a save compares the file with them. If the normalised
    // text were kept instead, this file would look changed from outside straight away.
    EXPECT_EQ(model->diskVersion(), std::optional<std::string>(bytes));
    // The save writes even though nothing was edited. It then takes the written text as the new
    // disk version; without that, the next save would be refused as an external change.
    model->save(false);
    EXPECT_EQ(model->status(), "Saved Push.spatial.json");
    EXPECT_TRUE(dialogs.savePanels.empty());
    EXPECT_EQ(readFile(file.string()), expected);
    EXPECT_EQ(model->diskVersion(), std::optional<std::string>(expected));
}

TEST_F(SpatialTaskDocument, RefusesToSaveOverAFileChangedOrRemovedOutside)
{
    model->useProject(project);
    const fs::path file = projectFile("Tasks/Push.spatial.json", taskText());
    model->load(file);
    model->updateProperty("mass", 2.0, std::nullopt, 1);
    ASSERT_TRUE(model->dirty());
    // One digit is swapped for another, so the file keeps its length and a check of the size alone
    // would miss the change.
    std::string changed = taskText();
    changed[changed.find('1')] = '2';
    writeFile(file.string(), changed);
    model->save(false);
    EXPECT_EQ(model->status(), "Task changed externally. Reopen it before saving.");
    EXPECT_TRUE(model->dirty());
    EXPECT_EQ(readFile(file.string()), changed);
    // One byte more than was read counts as changed too.
    writeFile(file.string(), taskText() + " ");
    model->save(false);
    EXPECT_EQ(model->status(), "Task changed externally. Reopen it before saving.");
    // A removed file is not written anew: the save ends with the file system's error, and the edit
    // stays in the model.
    fs::remove(file);
    model->save(false);
    EXPECT_NE(model->status().find("no such file"), std::string::npos) << model->status();
    EXPECT_TRUE(model->dirty());
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(SpatialTaskDocument, SavesThroughThePanelOutsideTheProjectOrAsACopy)
{
    const fs::path outside = temp.path() / "Outside.spatial.json";
    writeFile(outside.string(), taskText());
    // Writing without a panel takes a bound project, a task inside it and no request for a copy.
    // Each row breaks one of these three conditions.
    const struct {
        const char* name;
        std::optional<fs::path> bound;
        bool asCopy;
        fs::path task;
    } cases[] = {
        {"no project", std::nullopt, false, project / "Tasks/A.spatial.json"},
        {"file outside the project", project, false, outside},
        {"a copy", project, true, project / "Tasks/A.spatial.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that the panel count of one belongs to this round.
        dialogs.savePanels.clear();
        model->useProject(c.bound);
        if (c.task != outside)
            writeFile(c.task.string(), taskText());
        model->load(c.task);
        ASSERT_EQ(model->status(), kLoaded);
        // No answer is queued yet, so this panel counts as cancelled.
        model->save(c.asCopy);
        ASSERT_EQ(dialogs.savePanels.size(), 1u);
        // The proposed name is the same in the three rows, though the open files are called A and
        // Outside.
        EXPECT_EQ(dialogs.savePanels[0].proposedName, "Task.spatial.json");
        EXPECT_EQ(dialogs.savePanels[0].allowedFileTypes, std::vector<std::string> {"json"});
        EXPECT_EQ(model->status(), kLoaded) << "a cancelled panel changes nothing";
        const fs::path copy = temp.path() / (std::string(c.name) + ".spatial.json");
        dialogs.panelAnswers.push_back(copy.string());
        model->save(c.asCopy);
        // The chosen file becomes the open task, in the copy case too.
        EXPECT_EQ(model->taskURL(), std::optional<fs::path>(copy));
        EXPECT_EQ(readFile(copy.string()), model->taskText());
    }
}

TEST_F(SpatialTaskDocument, KeepsTaskTextThatIsNotJSONUnsaved)
{
    model->useProject(project);
    const fs::path file = projectFile("Tasks/Push.spatial.json", taskText());
    model->load(file);
    // `editTask` takes text that does not parse. `spec()` then answers with an empty object, so
    // its readers find no fields instead of meeting an exception.
    model->editTask("{\"version\": ");
    EXPECT_EQ(model->status(), kEdited);
    EXPECT_EQ(model->spec(), json::object());
    model->save(false);
    EXPECT_NE(model->status().find("parse error"), std::string::npos) << model->status();
    EXPECT_EQ(readFile(file.string()), taskText());
    EXPECT_TRUE(model->dirty());
}

TEST_F(SpatialTaskDocument, ForbiddenContactsAreSortedUniqueAndMakeVersionThree)
{
    model->load(projectFile("Tasks/Push.spatial.json", taskText(1)));
    const std::string before = model->taskText();
    // Body 2 is the goal's entity in the fixture's task. The call is dropped before anything
    // changes, so the version stays 1 and the task stays clean.
    model->setForbiddenContact(2, true);
    EXPECT_EQ(model->taskText(), before) << "the goal body is never a forbidden contact";
    EXPECT_FALSE(model->dirty());
    // The ids come out of order and 9 comes twice; the list ends as 1, 3, 9. The change also lifts
    // the version from 1 to 3.
    for (const int64_t id : {9, 3, 9, 1})
        model->setForbiddenContact(id, true);
    EXPECT_EQ(model->forbiddenContacts(), (std::vector<int64_t> {1, 3, 9}));
    EXPECT_EQ(model->spec()["version"], 3);
    EXPECT_EQ(model->status(), kEdited);
    EXPECT_TRUE(model->dirty());
    model->setForbiddenContact(3, false);
    // 5 is not in the list, so removing it has no effect: 1, 3, 9 without 3 leaves 1, 9.
    model->setForbiddenContact(5, false);
    EXPECT_EQ(model->spec()["forbidden_contacts"], json::array({1, 9}));
    // After an edit the text is the normal form of the changed spec, so the two agree.
    EXPECT_EQ(model->taskText(), SpatialWorkbenchModel::normalisedText(model->spec()));
}

TEST_F(SpatialTaskDocument, GoalEditsDropTheForbiddenGoalAndTheMarker)
{
    json task = json::parse(taskText(3));
    // 3 is listed twice, so the removal has to take out both copies; erasing one match would leave
    // 1, 3.
    task["forbidden_contacts"] = {1, 3, 3};
    task["source"] = {{"goal_marker", "Flag"}, {"entity_names", {{"1", "Crate"}}}};
    model->load(projectFile("Tasks/Push.spatial.json", task.dump()));
    model->updateProperty("entity_id", 3, std::string("goal"));
    EXPECT_EQ(model->spec()["forbidden_contacts"], json::array({1}));
    EXPECT_EQ(model->spec()["goal"]["entity_id"], 3);
    // Moving the goal removes goal_marker alone. The entity_names beside it stay, as the name
    // Crate shows, and a body without an entry there is named by its id.
    model->updateProperty("position", json::array({0, 1, 2}), std::string("goal"));
    EXPECT_FALSE(model->spec()["source"].contains("goal_marker"));
    EXPECT_EQ(model->bodyName(1), "Crate");
    EXPECT_EQ(model->bodyName(3), "Entity 3");
    // Group and body id decide where a value goes: the group goal writes into the goal, an id
    // writes into that body, and with neither the value lands at the top level, as gravity does.
    model->updateProperty("mass", 4, std::nullopt, 3);
    EXPECT_EQ(model->bodies()[2]["mass"], 4);
    model->updateProperty("gravity", -9.8);
    EXPECT_EQ(model->spec()["gravity"], -9.8);

    model->load(projectFile("Tasks/Plain.spatial.json", taskText()));
    const std::string status = model->status();
    // An unknown id must not fall through to the top level, where mass would become a field of the
    // task itself.
    model->updateProperty("mass", 4, std::nullopt, 42);
    EXPECT_FALSE(model->dirty()) << "no body 42: nothing changes";
    EXPECT_EQ(model->status(), status);
    EXPECT_EQ(model->bodyName(3), "Entity 3");
}

TEST_F(SpatialTaskDocument, AsksBeforeDiscardingEdits)
{
    model->load(projectFile("Tasks/A.spatial.json", taskText()));
    model->editTask(taskText(2));
    // Answers are button indexes, 0 for Cancel and 1 for Discard. Cancel keeps the edited version
    // 2; the second attempt, answered with 1, lets version 3 in.
    dialogs.alertAnswers = {0};
    model->load(projectFile("Tasks/B.spatial.json", taskText(3)));
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(dialogs.alerts[0].message, "Discard unsaved task edits?");
    EXPECT_EQ(dialogs.alerts[0].buttons, (std::vector<std::string> {"Cancel", "Discard"}));
    EXPECT_EQ(model->taskText(), taskText(2));
    dialogs.alertAnswers = {1};
    model->load(project / "Tasks/B.spatial.json");
    EXPECT_EQ(model->spec()["version"], 3);
}

TEST_F(SpatialTaskDocument, OpensTheStartupTaskOnlyInsideTheProject)
{
    // The task out here is a valid one, so its refusal comes from its place and not from its
    // content.
    const fs::path outside = temp.path() / "Outside";
    fs::create_directories(outside);
    writeFile((outside / "T.spatial.json").string(), taskText());
    projectFile("Tasks/Push.spatial.json", taskText(3));
    // The link lies inside the project but points out of it. A check of the written path would let
    // it through, so the target has to be resolved.
    fs::create_symlink(outside / "T.spatial.json", project / "Tasks/Link.spatial.json");
    // Dots are fine as long as the path ends inside the folder. A project file that is broken or
    // names no usable path counts as having no startup task, and gives the same status as a
    // refused path.
    const struct {
        const char* name;
        std::string projectFile;
        bool loads;
    } cases[] = {
        {"inside", R"({"spatial": {"startupTask": "Tasks/Push.spatial.json"}})", true},
        {"dots inside", R"({"spatial": {"startupTask": "Tasks/../Tasks/Push.spatial.json"}})", true},
        {"parent step out", R"({"spatial": {"startupTask": "../Outside/T.spatial.json"}})", false},
        {"absolute", R"({"spatial": {"startupTask": ")" + (outside / "T.spatial.json").string() + R"("}})", false},
        {"link out", R"({"spatial": {"startupTask": "Tasks/Link.spatial.json"}})", false},
        {"not text", R"({"spatial": {"startupTask": 3}})", false},
        {"no spatial", R"({"name": "P"})", false},
        {"not JSON", R"({"spatial": )", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        projectFile("Project.sproj", c.projectFile);
        // Binding the same folder again reads the project file anew and drops the former task, so
        // a row that loads cannot hide the failure of a later one.
        model->useProject(project);
        EXPECT_EQ(model->taskURL().has_value(), c.loads);
        EXPECT_EQ(model->status(), c.loads ? kLoaded : "Open a project task or create a physics task from World.");
    }
    fs::remove(project / "Project.sproj");
    model->useProject(project);
    EXPECT_EQ(model->taskURL(), std::nullopt);
}

TEST_F(SpatialTaskDocument, ProjectSwitchCancelsTheRunningToolAndClearsTheTask)
{
    model->load(projectFile("Tasks/A.spatial.json", taskText()));
    model->editTask(taskText(2));
    model->showRuns.set(true);
    std::optional<int32_t> finished;
    // Read before the start, because starting the tool must already raise it.
    const uint64_t announced = model->runnerRevision();
    startSleepingTool(*model, finished);
    EXPECT_GT(model->runnerRevision(), announced) << "the runner's changes reach the model's observers";
    // Taken after the start: the refused calls below must leave the serial alone, and the project
    // switch must raise it.
    const uint64_t serial = model->operationSerial();
    model->load(projectFile("Tasks/B.spatial.json", taskText(3)));
    EXPECT_EQ(model->taskText(), taskText(2)) << "busy: load does nothing";
    dialogs.panelAnswers.push_back((project / "Tasks/B.spatial.json").string());
    model->open();
    ASSERT_EQ(dialogs.openPanels.size(), 1u) << "the panel itself does not test busy";
    EXPECT_EQ(dialogs.openPanels[0].message, "Open a .spatial.json task");
    EXPECT_EQ(dialogs.openPanels[0].allowedFileTypes, std::vector<std::string> {"json"});
    EXPECT_EQ(model->taskText(), taskText(2)) << "busy: the chosen file is not loaded";
    model->editTask("{}");
    EXPECT_EQ(model->taskText(), taskText(2)) << "busy: edits do nothing";
    EXPECT_EQ(model->operationSerial(), serial);
    // A running tool does not hold back the switch. The task fields are cleared at once, while the
    // end of the tool arrives later through the scheduler, so they are checked before it is
    // pumped.
    model->useProject(project);
    EXPECT_GT(model->operationSerial(), serial);
    EXPECT_TRUE(dialogs.alerts.empty()) << "a project switch discards without asking";
    EXPECT_EQ(model->taskText(), "");
    EXPECT_FALSE(model->dirty());
    EXPECT_FALSE(model->showRuns());
    EXPECT_EQ(model->diskVersion(), std::nullopt);
    // The interrupt ends the tool however early it lands in its start (SIGINT is at its default there even
    // when this program ignores it); its end is a post to the main queue.
    constexpr size_t kEndTurns = 20000;
    // The wait is bounded, so a tool that does not stop fails the test instead of hanging it.
    ASSERT_TRUE(scheduler.pumpFor(kEndTurns, [&] { return finished.has_value(); }))
        << "the sleeping tool never ended after the project switch cancelled it (no end of run in " << kEndTurns
        << " turns of the main queue)";
    // 130 is 128 + 2, the usual exit status for an end by SIGINT.
    EXPECT_EQ(*finished, 130);
    EXPECT_FALSE(model->isBusy());
}

TEST_F(SpatialTaskDocument, ParsesOncePerTextAndShowsARecordingsScene)
{
    model->editTask(taskText());
    // The same address on the second call shows that the stored document is handed out, not a
    // fresh copy.
    const json* first = &model->spec();
    EXPECT_EQ(&model->spec(), first);
    EXPECT_EQ(model->goal()["entity_id"], 2);
    // While a result with a scene is set, `bodies()` and `goal()` answer from that scene: one body
    // and entity 7 instead of the task's three bodies and entity 2.
    model->result.set({{"scene", {{"bodies", json::array({{{"id", 7}}})}, {"goal", {{"entity_id", 7}}}}}});
    EXPECT_EQ(model->bodies().size(), 1u);
    EXPECT_EQ(model->goal()["entity_id"], 7);
    model->returnToTask();
    EXPECT_EQ(model->bodies().size(), 3u);
}

} // namespace
} // namespace Solvarin::Testing

namespace Solvarin::Testing {
namespace {

using SpatialWorkbenchRuns = SpatialWorkbenchFixture;

TEST_F(SpatialWorkbenchRuns, ReloadKeepsOnlyTheResultOfTheProjectBoundNow)
{
    const fs::path other = temp.path() / "Other";
    fs::create_directories(other);
    // The run folder is derived from the state directory and the project, which lets the test put
    // a report where the model will look for it.
    const fs::path folder = SpatialRunArchive::directory(toolState, project);
    const nlohmann::json report = {{"version", 1}, {"task_name", "Push"}, {"created_at", "2026-12-01T10:00:00Z"},
        {"task_sha256", "a"}, {"runtime_sha256", "b"},
        {"cases", {{{"controller", "reference"}, {"seed", "1"}, {"elapsed_ms", 2}}}}};
    writeFile((folder / "00000000-0000-4000-8000-000000000001/run.json").string(), report.dump());

    model->useProject(project);
    EXPECT_EQ(model->runFolder(), std::optional<fs::path>(folder));
    // The first project's read is still queued here. Its result has to be discarded when it ends,
    // or Push would appear under the other project.
    model->useProject(other);
    scheduler.drain();
    EXPECT_TRUE(model->runs().empty()) << "the first project's list arrived after the switch";

    model->useProject(project);
    // A run a completion inserted meanwhile stays beside the runs read from disk.
    SpatialArchivedRun inserted {folder / "00000000-0000-4000-8000-000000000002", {}};
    inserted.report.createdAt = "2026-12-02T10:00:00Z";
    // This run is not on disk, so it survives the reload only if the model merges the list it read
    // with the one it holds.
    model->runs.set({inserted});
    bool reloaded = false;
    // Two reads of the folder are pending by now, one from binding the project and one from this
    // call, yet Push must appear once.
    model->reloadRuns([&] { reloaded = true; });
    scheduler.drain();
    EXPECT_TRUE(reloaded);
    ASSERT_EQ(model->runs().size(), 2u);
    // The run with the later creation time comes first.
    EXPECT_EQ(model->runs()[0].directory, inserted.directory);
    EXPECT_EQ(model->runs()[1].report.taskName, "Push");

    model->useProject(std::nullopt);
    scheduler.drain();
    EXPECT_TRUE(model->runs().empty());
    EXPECT_EQ(model->runFolder(), std::nullopt);
}

TEST_F(SpatialWorkbenchRuns, ABackgroundReadEndingAfterTheModelChangesNothing)
{
    model->useProject(project);
    // Proves that a read is really waiting. Without it the test could pass with nothing left to
    // outlive the model.
    ASSERT_EQ(scheduler.backgroundCount(), 1u);
    model.reset();
    // No expectation follows: the read ends with the model gone, and the test passes if it does
    // not touch it.
    scheduler.drain();
}

} // namespace
} // namespace Solvarin::Testing

namespace Solvarin::Testing {
namespace {

using SpatialDeliveryReports = SpatialWorkbenchFixture;

TEST_F(SpatialDeliveryReports, FollowTheBoundProjectThroughTheUserDefaults)
{
    // The archive path holds a space, so the stored URL has something to escape.
    const auto record = [](const std::string& name, double at) {
        return SpatialDeliveryReportRecord {"/runs/archive " + name, "/reports/" + name + "/", at};
    };
    model->recordDeliveryReport(record("a", 1));
    EXPECT_EQ(model->recentDeliveryReports().size(), 1u);
    EXPECT_TRUE(settings.values.empty()) << "without a project the list lives in memory only";

    model->useProject(project);
    // The key is there because a project is bound. It ends in the name of the run folder, which
    // ties the list to that project.
    const std::string key = *model->deliveryReportsKey();
    EXPECT_EQ(key, "solvarin.spatial.deliveryReports." + model->runFolder()->filename().string());
    // The report kept in memory before is not carried over into the project's list.
    EXPECT_TRUE(model->recentDeliveryReports().empty());
    // The list holds eight, newest first: after 0 to 9 it is 9 down to 2. Recording 5 again
    // replaces its entry, which gives 5, 9, 8, 7, 6, 4, 3, 2.
    for (int i = 0; i < 10; ++i)
        model->recordDeliveryReport(record(std::to_string(i), i));
    model->recordDeliveryReport(record("5", 50));
    ASSERT_EQ(model->recentDeliveryReports().size(), 8u);
    EXPECT_EQ(model->recentDeliveryReports()[0], record("5", 50)) << "a re-verified report moves to the front";
    EXPECT_EQ(model->recentDeliveryReports()[1], record("9", 9));
    // The time 0 differs from the recorded 9, so a report is matched without regard to its time.
    model->forgetDeliveryReport(record("9", 0));
    EXPECT_EQ(model->recentDeliveryReports().size(), 7u);

    const auto stored = model->recentDeliveryReports();
    // A second model on the same settings. Equal lists show that order, paths and times came
    // through the storage.
    auto reopened = make();
    reopened->useProject(project);
    EXPECT_EQ(reopened->recentDeliveryReports(), stored);
    const auto saved = settings.bytesValue(key);
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("\"file:///runs/archive%205\""), std::string::npos) << *saved;

    // Entries whose URLs are not file URLs are dropped; data that does not decode gives nothing.
    settings.setBytes(key, R"([{"archive": "https://x/", "folder": "file:///r/", "verifiedAt": 1},
        {"archive": "file:///a/", "folder": "file:///b/", "verifiedAt": 2}])");
    // Binding reads the settings again even for the project already bound, which is how the
    // replaced data gets in.
    reopened->useProject(project);
    ASSERT_EQ(reopened->recentDeliveryReports().size(), 1u);
    EXPECT_EQ(reopened->recentDeliveryReports()[0].folder, fs::path("/b/"));
    // Here the entry lacks its folder and time. That makes the data undecodable, where a foreign
    // URL cost one entry.
    settings.setBytes(key, R"([{"archive": "file:///a/"}])");
    reopened->useProject(project);
    EXPECT_TRUE(reopened->recentDeliveryReports().empty());
}

} // namespace
} // namespace Solvarin::Testing
