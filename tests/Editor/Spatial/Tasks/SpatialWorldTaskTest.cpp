/*
 * Checks how a World scene becomes a spatial task, either captured from the engine's export or
 * authored in a sheet and then installed in the workbench model. A fake bridge supplies canned
 * engine answers and can hold them back, so a test decides when a reply lands and what has changed
 * by then. The scheduler has to be drained for loads and inspector reads to take effect, whereas
 * author replies arrive without it. The model's dirty flag is shared by these paths: while it is
 * set, replacing the task asks the user first.
 */
#include "Editor/Spatial/SpatialWorkbenchFixture.h"

#include "Spatial/Tasks/SpatialTaskAuthoringModel.h"
#include "UI/State/EditorState.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// The workbench beside an editor over the fake bridge, with a World scene file the editor has loaded.
struct SpatialWorldTaskTest : SpatialWorkbenchFixture {
    FakeEditorBridge bridge;
    std::unique_ptr<EditorState> editor;
    fs::path sceneFile;

    void SetUp() override
    {
        SpatialWorkbenchFixture::SetUp();
        editor = std::make_unique<EditorState>(
            EditorServices {bridge, scheduler, dialogs, settings, scheduler, SOLVARIN_SOURCE_ROOT});
        sceneFile = projectFile("Scenes/Push.sscene", "{\"scene\": 1}\n");
    }
    void TearDown() override
    {
        // The model belongs to the base fixture, so left alone it would be destroyed after this
        // struct's editor and bridge. Resetting it by hand, ahead of the editor, keeps it from
        // outliving them.
        model.reset();
        editor.reset();
        scheduler.drain();
    }
    void loadWorld()
    {
        // The digest is there only once the drain has run the load. A failed ASSERT_TRUE leaves
        // just this helper, not the test that called it.
        editor->loadScene(sceneFile, false);
        scheduler.drain();
        ASSERT_TRUE(editor->savedSceneDigest());
    }
    /// An export answer of `bodies` boxes, `cameras` cameras, the goal on body 1, at `revision`.
    static Json exportSpec(size_t bodies, size_t cameras = 1, Json revision = 5, Json steps = 600)
    {
        // Ids start at 1, so the goal's entity_id 1 is the first body, and with zero bodies it
        // points at nothing. Revision and steps are Json so that a case can pass the wrong type,
        // such as the text "600".
        Json spec = {{"version", 1}, {"max_episode_steps", steps}, {"goal", {{"entity_id", 1}, {"radius", 0.5}}},
            {"bodies", Json::array()}, {"cameras", Json::array()},
            {"source", {{"scene_uuid", "00000000000000aa"}, {"revision", revision}}}};
        for (size_t i = 0; i < bodies; ++i)
            spec["bodies"].push_back({{"id", i + 1}});
        for (size_t i = 0; i < cameras; ++i)
            spec["cameras"].push_back({{"id", i + 1}});
        return spec;
    }
    void answerExport(const Json& info) { bridge.inspectorAnswers["spatialExport"] = {{"info", info}}; }
};

TEST_F(SpatialWorldTaskTest, CaptureAsksFirstThenNeedsAnAgentAndListsEveryRefusal)
{
    model->editTask(taskText());
    dialogs.alertAnswers = {1}; // Discard
    model->captureWorld(*editor, std::nullopt);
    EXPECT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_EQ(model->status(), "Select a dynamic box agent in World first.");

    answerExport({{"ok", false},
        {"errors", {{{"entity", "Crate"}, {"reasons", {"r1", "r2"}}}, {{"entity", "Wall"}, {"reasons", {"r3"}}},
                       {{"reasons", {"Spatial tasks support at most 256 physics boxes."}}}}}});
    model->captureWorld(*editor, std::string("00000000000000c1"));
    scheduler.drain();
    // Reasons are joined with ", " and each entity gets its own line. The third error has no
    // "entity" and is listed under World.
    EXPECT_EQ(model->status(), "Crate: r1, r2\nWall: r3\nWorld: Spatial tasks support at most 256 physics boxes.");
    EXPECT_EQ(model->taskText(), taskText()) << "the task stays";
    EXPECT_TRUE(bridge.calls.back() == "readInspector 00000000000000c1/spatialExport");
}

TEST_F(SpatialWorldTaskTest, CaptureBindsTheSavedWorldOnlyWhileNothingChangedSinceTheExport)
{
    loadWorld();
    const std::string digest = *editor->savedSceneDigest();
    EXPECT_EQ(digest, *EditorState::sceneFileDigest(sceneFile));
    struct Case {
        const char* name;
        std::function<void()> spoil;
        bool bound;
    };
    // The export carries revision 5, so a mutationSerial of 5 means no edit since and 6 means one.
    // A spoiled case still captures the task; it just lacks scene_sha256, the tie to the saved
    // file.
    const std::vector<Case> cases = {
        {"saved and unchanged", [] {}, true},
        {"edited since", [&] { bridge.history["mutationSerial"] = 6; }, false},
        {"engine dirty", [&] { bridge.history["dirty"] = true; }, false},
        {"scene dirty", [&] { editor->sceneDirty.set(true); }, false},
        {"playing", [&] { editor->isPlaying.set(true); }, false},
        {"busy editor", [&] { editor->activeOperation.set(std::string("Baking")); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.history["mutationSerial"] = 5;
        bridge.history["dirty"] = false;
        editor->sceneDirty.set(false);
        editor->isPlaying.set(false);
        editor->activeOperation.set(std::nullopt);
        // Runs after the resets, which would otherwise undo it, and before the capture, so the
        // model meets the spoiled state when the answer arrives.
        c.spoil();
        answerExport({{"ok", true}, {"spec", exportSpec(2, 1)}});
        model->dirty.set(false);
        model->captureWorld(*editor, std::string("00000000000000c1"));
        scheduler.drain();
        EXPECT_EQ(model->status(), "Captured World physics and 1 sensor cameras. Set the goal, then Save Task As.");
        EXPECT_TRUE(model->dirty());
        // A captured task has no file behind it yet, which is why the status asks for Save Task
        // As.
        EXPECT_FALSE(model->taskURL());
        EXPECT_FALSE(model->diskVersion());
        EXPECT_EQ(model->selectedEntity(), 1);
        const Json source = model->spec().at("source");
        EXPECT_EQ(source.contains("scene_sha256"), c.bound);
        if (c.bound) {
            EXPECT_EQ(source.at("scene_sha256"), digest);
        }
        EXPECT_EQ(source.at("revision"), 5);
    }
}

TEST_F(SpatialWorldTaskTest, AnAnswerAfterLoadOrAnotherCaptureIsDropped)
{
    answerExport({{"ok", true}, {"spec", exportSpec(1, 0)}});
    bridge.holdReads = true;
    model->captureWorld(*editor, std::string("00000000000000c1"));
    scheduler.drain();
    model->load(projectFile("Tasks/Other.spatial.json", taskText()));
    const std::string loaded = model->taskText();
    // Answering one read may queue another, so the loop drains after each and goes on until none
    // is held. The callable is popped only after it has run, since popping destroys it.
    while (!bridge.heldReads.empty()) {
        bridge.heldReads.front()();
        bridge.heldReads.pop_front();
        scheduler.drain();
    }
    EXPECT_EQ(model->taskText(), loaded);
    EXPECT_TRUE(model->taskURL());
}

TEST_F(SpatialWorldTaskTest, InstallationKeepsTheWorkbenchLimitsAndTheCurrentTaskOnCancel)
{
    const std::string limit = "Reduce the episode limit for this scene\u2019s body count.";
    struct Case {
        Json spec;
        bool installed;
    };
    Json noBodies = exportSpec(0);
    Json textLimit = exportSpec(3, 0, 5, "600");
    // 24 bodies at 10000 steps make 240000 body steps and pass; 25 make 250000 and fail. 3 bodies
    // at 10001 steps make only 30003 and still fail, so the range of 1 to 10000 steps holds on its
    // own. Text steps and an empty body list get the same refusal.
    const std::vector<Case> cases = {
        {exportSpec(24, 0, 5, 10000), true},
        {exportSpec(25, 0, 5, 10000), false},
        {exportSpec(3, 0, 5, 0), false},
        {exportSpec(3, 0, 5, 10001), false},
        {textLimit, false},
        {noBodies, false},
        {exportSpec(3, 0, 5, 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec.dump().substr(0, 80));
        // An earlier case may have installed a task and left the model dirty, which would bring up
        // the prompt about unsaved work in this one.
        model->dirty.set(false);
        model->status.set("");
        EXPECT_EQ(model->installWorldTask(c.spec, *editor), c.installed);
        EXPECT_EQ(model->status(), c.installed
                ? "Physics task created. Save World and recapture the task to use a vision model."
                : limit);
    }
    loadWorld();
    // Matches the revision 5 in exportSpec. With the scene loaded as well, the task can be bound
    // to the saved file, so the status no longer asks for a recapture.
    bridge.history["mutationSerial"] = 5;
    model->dirty.set(false);
    EXPECT_TRUE(model->installWorldTask(exportSpec(2), *editor));
    EXPECT_EQ(model->status(), "Task created from the saved World.");
    EXPECT_EQ(model->spec()["source"]["scene_sha256"], *editor->savedSceneDigest());

    const std::string kept = model->taskText();
    dialogs.alertAnswers = {0}; // Cancel
    // The task just installed is unsaved, so this call asks first. The new spec has 4 bodies
    // against the kept 2, so a replacement would show in the text.
    EXPECT_FALSE(model->installWorldTask(exportSpec(4), *editor));
    EXPECT_EQ(model->status(), "The current task was kept.");
    EXPECT_EQ(model->taskText(), kept);
    EXPECT_TRUE(model->dirty());
}

// --- the authoring sheet's rules ------------------------------------------------------------------------

Json catalogueAnswer(Json agents, Json markers, Json obstacles, uint64_t revision = 4)
{
    return {{"info", {{"ok", true}, {"scene_uuid", "00000000000000aa"}, {"scene_name", "Push"}, {"revision", revision},
                         {"agents", agents}, {"markers", markers}, {"obstacles", obstacles}, {"cameras", Json::array()}}}};
}

Json entry(const char* uuid, const char* name)
{
    return {{"uuid", uuid}, {"name", name}};
}

TEST_F(SpatialWorldTaskTest, TheSheetReadsTheCatalogueDropsStaleRepliesAndReconcilesItsChoices)
{
    const Json crate = entry("00000000000000c1", "Crate"), wall = entry("00000000000000c2", "Wall"),
               marker = entry("00000000000000c3", "Marker");
    const Json none = Json::array();
    // The first read answers a World without entities; it is stale before it lands.
    bridge.inspectorAnswers["spatialTaskCatalog"] = catalogueAnswer(none, none, none);
    SpatialTaskAuthoringModel sheet(*editor, *model);
    bridge.holdReads = true;
    sheet.refresh();
    EXPECT_TRUE(sheet.reading);
    sheet.refresh();
    scheduler.drain();
    // Reads do not overlap: a refresh during a read is remembered and sent once the first reply is
    // in. That reply is then out of date, so the catalogue stays empty until the second one lands.
    ASSERT_EQ(bridge.heldReads.size(), 1u) << "the second read waits behind the first";
    bridge.inspectorAnswers["spatialTaskCatalog"] = catalogueAnswer({crate}, {crate, wall, marker}, {crate, wall});
    while (!bridge.heldReads.empty()) {
        bridge.heldReads.front()();
        bridge.heldReads.pop_front();
        scheduler.drain();
        if (!bridge.heldReads.empty()) {
            EXPECT_FALSE(sheet.catalog) << "a stale reply is not applied";
        }
    }
    ASSERT_TRUE(sheet.catalog) << sheet.status;
    EXPECT_FALSE(sheet.reading);
    EXPECT_EQ(sheet.agent, "00000000000000c1") << "the only agent";
    EXPECT_EQ(sheet.marker, "") << "never chosen by itself";
    EXPECT_FALSE(sheet.canCreate());
    sheet.setMarker("00000000000000c3");
    EXPECT_TRUE(sheet.canCreate()) << "defaults 0.5 m and 600 ticks";
    // Both ends of each range count as valid: a radius from 0.01 to 1000 and 1 to 10000 steps.
    for (const auto& [radius, steps, ok] : std::vector<std::tuple<double, int64_t, bool>> {
             {0.01, 10000, true}, {1000, 1, true}, {0.0099, 600, false}, {1000.5, 600, false},
             {0.5, 10001, false}, {0.5, 0, false}}) {
        sheet.radius = radius;
        sheet.steps = steps;
        EXPECT_EQ(sheet.canCreate(), ok) << radius << " " << steps;
    }
    sheet.radius = 0.5;
    sheet.steps = 600;
    // Crate is an obstacle too, but as the chosen agent it is left out.
    EXPECT_EQ(sheet.forbiddenCandidates(), std::vector<SpatialTaskCatalog::Entity>({{"00000000000000c2", "Wall"}}));
    sheet.setForbidden("00000000000000c2", true);
    // The keys come out in alphabetical order, as nlohmann::json sorts them by default. The
    // revision and scene_uuid are those of the catalogue, which tie the request to the World the
    // choices were made in.
    EXPECT_EQ(sheet.requestText(),
        R"({"agent":"00000000000000c1","avoid":["00000000000000c2"],"marker":"00000000000000c3","radius":0.5,"revision":4,"scene_uuid":"00000000000000aa","steps":600})");

    // A marker that left the World is unchosen; a wrong-shaped reply leaves no catalogue.
    bridge.holdReads = false;
    // Wall is gone as well, so its forbidden mark is dropped, and the one obstacle left is the
    // agent itself.
    bridge.inspectorAnswers["spatialTaskCatalog"] = catalogueAnswer({crate}, {crate, wall}, {crate});
    sheet.refresh();
    scheduler.drain();
    EXPECT_EQ(sheet.marker, "");
    EXPECT_TRUE(sheet.forbidden.empty());
    EXPECT_TRUE(sheet.forbiddenCandidates().empty()) << "No other box bodies to mark for forbidden contact.";
    bridge.inspectorAnswers["spatialTaskCatalog"] = {{"info", {{"ok", true}, {"scene_uuid", 7}}}};
    sheet.refresh();
    scheduler.drain();
    EXPECT_FALSE(sheet.catalog);
    EXPECT_EQ(sheet.status, "World entities could not be read.");
}

TEST_F(SpatialWorldTaskTest, TheBodyFilterIgnoresLetterCaseBeyondASCII)
{
    SpatialTaskAuthoringModel sheet(*editor, *model);
    SpatialTaskCatalog catalog;
    catalog.obstacles = {{"00000000000000c1", "Caisse Étroite"}, {"00000000000000c2", "Mur"},
        {"00000000000000c3", "ÉTAGÈRE Haute"}};
    sheet.catalog = catalog;
    // The filter finds substrings, and an empty one shows every body. In UTF-8, É and é differ in
    // their second byte, so lowering ASCII letters alone would miss "étroite". Accents still
    // count, as "etroite" finds nothing, and so do spaces: "mur " does not match "Mur".
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {"Caisse Étroite", "Mur", "ÉTAGÈRE Haute"}}, {"étroite", {"Caisse Étroite"}},
        {"CAISSE ÉTROITE", {"Caisse Étroite"}}, {"étagère", {"ÉTAGÈRE Haute"}}, {"etroite", {}}, {"mur ", {}}};
    for (const auto& [filter, names] : cases) {
        SCOPED_TRACE(filter);
        sheet.obstacleFilter = filter;
        std::vector<std::string> shown;
        for (const auto& entity : sheet.shownCandidates())
            shown.push_back(entity.name);
        EXPECT_EQ(shown, names);
    }
}

TEST_F(SpatialWorldTaskTest, TheSheetInstallsTheAuthoredTaskOrShowsTheReasons)
{
    const Json crate = entry("00000000000000c1", "Crate"), marker = entry("00000000000000c3", "Marker");
    bridge.inspectorAnswers["spatialTaskCatalog"] = catalogueAnswer({crate}, {crate, marker}, {crate});
    SpatialTaskAuthoringModel sheet(*editor, *model);
    int dismissed = 0;
    sheet.dismiss = [&] { ++dismissed; };
    sheet.refresh();
    scheduler.drain();
    sheet.setMarker("00000000000000c3");

    bridge.authorAnswer = {{"ok", false},
        {"errors", {{{"entity", "World"}, {"reasons", {"World changed. Refresh the entity list and review your choices."}}},
                       {{"reasons", {"a", "b"}}}, {{"entity", "Avoid contact"}}}}};
    sheet.create();
    // The sheet joins reasons with a space, unlike the comma in the capture status. A missing
    // entity reads as World, and missing reasons leave the text after the dot empty.
    EXPECT_EQ(sheet.status,
        "World · World changed. Refresh the entity list and review your choices.\nWorld · a b\nAvoid contact · ");
    // An ok answer without a spec cannot be installed, so it ends in the general message.
    bridge.authorAnswer = {{"ok", true}};
    sheet.create();
    EXPECT_EQ(sheet.status, "The task could not be created.");

    // A reply that arrives after the scene changed is dropped.
    bridge.holdAuthors = true;
    bridge.authorAnswer = {{"ok", true}, {"spec", exportSpec(2)}};
    sheet.create();
    EXPECT_TRUE(sheet.request);
    EXPECT_FALSE(sheet.canCreate());
    sheet.sceneChanged();
    // Lets the work queued by the scene change run first, so that the held reply is the late one.
    // Its spec is valid, and only its age keeps it from being installed.
    scheduler.drain();
    bridge.heldAuthors.front()();
    bridge.heldAuthors.clear();
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(model->taskText().empty());

    sheet.setMarker("00000000000000c3");
    sheet.create();
    bridge.heldAuthors.front()();
    bridge.heldAuthors.clear();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(model->status(), "Physics task created. Save World and recapture the task to use a vision model.");
    EXPECT_EQ(model->spec()["bodies"].size(), 2u);

    // 30 bodies at 10000 steps make 300000 body steps. The engine's ok is not final: installing
    // applies the workbench limit, its message appears in the sheet, and the sheet is not
    // dismissed.
    bridge.authorAnswer = {{"ok", true}, {"spec", exportSpec(30, 0, 5, 10000)}};
    sheet.create();
    bridge.heldAuthors.front()();
    EXPECT_EQ(sheet.status, "Reduce the episode limit for this scene\u2019s body count.");
    EXPECT_EQ(dismissed, 1);
}

TEST(SpatialTaskAuthoringRules, LabelsCountNamesPerListAndTheListHeightIsCapped)
{
    using Entity = SpatialTaskCatalog::Entity;
    // Box occurs twice, so its labels add the last six characters of the uuid: "0000000000d4e5f6"
    // gives "d4e5f6". An id shorter than that, like "12", is shown whole, and the single Wall
    // needs no suffix.
    const std::vector<Entity> list = {{"00000000000000a1b2c3", "Box"}, {"0000000000d4e5f6", "Box"}, {"12", "Wall"}};
    const auto counts = SpatialTaskAuthoringModel::nameCounts(list);
    EXPECT_EQ(SpatialTaskAuthoringModel::label(list[0], counts), "Box · a1b2c3");
    EXPECT_EQ(SpatialTaskAuthoringModel::label(list[1], counts), "Box · d4e5f6");
    EXPECT_EQ(SpatialTaskAuthoringModel::label(list[2], counts), "Wall");
    EXPECT_EQ(SpatialTaskAuthoringModel::label({"12", "Box"}, counts), "Box · 12");
    // Each row takes 24, with at least one row counted: 5 rows give 120, while 6 would give 144
    // and are cut to 142.
    for (const auto& [rows, height] : std::vector<std::pair<size_t, int>> {{0, 24}, {1, 24}, {5, 120}, {6, 142}, {40, 142}})
        EXPECT_EQ(SpatialTaskAuthoringModel::listHeight(rows), height) << rows;
    EXPECT_EQ(SpatialTaskAuthoringModel::errors(Json::object(), "fallback"), "fallback");
    EXPECT_EQ(SpatialTaskAuthoringModel::errors({{"errors", Json::array()}}, "fallback"), "fallback");
}

} // namespace
