/*
 * Drives an EditorState against scripted fakes and checks what it publishes, logs and sends to the
 * engine bridge. A test gets the model from a ModelFixture's make(), then plays the outside world
 * by setting fields of the fake bridge, settings or dialogs. Work that the model queues stands
 * still until the fixture's scheduler is moved by drain(), advance(), runMain() or
 * runBackground(), so a polled or refreshed value can be checked only after one of these. Results
 * are read back from the observable values, the bridge's recorded calls and the console lines.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;

// Each key of a row is read by itself: a missing or mistyped value gives that field its default
// and the rest of the row still counts. A list is stricter, since one element that is not an
// object costs the whole list.
TEST(EditorRecords, RowsFallBackPerKeyAndOneBadElementEmptiesTheList)
{
    // The name is a number, so "Entity" takes its place, and the absent uuid becomes "". Numbers
    // do pass where they can be converted: skinned 1 reads as true and clipCount 3.0 as 3.
    const EntityInfo odd = EntityInfo::fromDictionary({{"name", 5}, {"skinned", 1}, {"animator", true}, {"clipCount", 3.0}});
    EXPECT_EQ(odd.name, "Entity");
    EXPECT_EQ(odd.uuid, "");
    EXPECT_TRUE(odd.hasSkinned);
    EXPECT_TRUE(odd.hasAnimator);
    EXPECT_EQ(odd.clipCount, 3);
    EXPECT_EQ(EntityInfo::fromDictionary(json::object()).name, "Entity");

    // An empty object is still a row, because every key has a fallback, so two rows come back. The
    // 7 added below is not an object, and the result is then empty rather than the two good rows.
    json rows = json::array({ModelFixture::row("a", "A"), json::object()});
    EXPECT_EQ(EntityInfo::listFromArray(rows).size(), 2u);
    rows.push_back(7);
    EXPECT_TRUE(EntityInfo::listFromArray(rows).empty());

    // The two values differ in the clip count alone. Comparison has to see that, or a refresh
    // could not tell that the list changed.
    EntityInfo clip = EntityInfo::fromDictionary(ModelFixture::row("a", "A"));
    EntityInfo more = clip;
    more.clipCount = 1;
    EXPECT_NE(clip, more);
}

// The configurations follow the values that are set at the time of the call, so each check changes
// one value and asks again.
TEST(EditorRecords, BrushConfigurationsFollowThePublishedSettings)
{
    ModelFixture f;
    EditorState& e = f.make();
    // The limits are set the wrong way round on purpose: 1.2 as minimum and 0.85 as maximum come
    // out ordered, as 0.85 to 1.2.
    e.foliageMinimumScale.set(1.2f);
    e.foliageMaximumScale.set(0.85f);
    // The flag alone does not enable foliage painting. Without a model path there is nothing to
    // place, so the configuration stays off until the path is set below.
    e.foliagePaintEnabled.set(true);
    FoliagePaintConfig foliage = e.foliagePaintConfig();
    EXPECT_FLOAT_EQ(foliage.minimumScale, 0.85f);
    EXPECT_FLOAT_EQ(foliage.maximumScale, 1.2f);
    EXPECT_FALSE(foliage.enabled);
    e.foliageModelPath.set("Models/Tree.glb");
    EXPECT_TRUE(e.foliagePaintConfig().enabled);
    EXPECT_EQ(e.foliagePaintConfig().targetEntityUUID, "");

    e.terrainPaintEnabled.set(true);
    EXPECT_TRUE(e.terrainPaintConfig().enabled);
    // Terrain painting needs its flag, the Scene view and a stopped game. The view goes back to
    // Scene before isPlaying is set, so the second refusal can come only from playing.
    e.viewMode.set(ViewMode::Game);
    EXPECT_FALSE(e.terrainPaintConfig().enabled);
    e.viewMode.set(ViewMode::Scene);
    e.isPlaying.set(true);
    EXPECT_FALSE(e.terrainPaintConfig().enabled);
    // The raw form has spaces around the x, as in "1920 x 1080"; without them there is no match
    // and the result is empty.
    EXPECT_FALSE(renderTargetResolutionFromRaw("1920x1080"));
}

// The settings are filled before make(), because the constructor reads them and may write them
// back. Each case pairs what was stored with what the model then shows and what is stored
// afterwards.
TEST(EditorState, UserDefaultsAtConstruction)
{
    struct Case {
        const char* name;
        // An empty optional leaves the key unset, which is a different start from a stored false.
        std::optional<bool> flag;
        std::optional<std::string> scene, game;
        RenderTargetResolution expectScene, expectGame;
        // Here an empty optional means that the key must still be absent after construction.
        std::optional<std::string> storedScene, storedGame;
    };
    // Without the flag, construction stores "1920 x 1080" for both views, even over a stored
    // "Native". With the flag true the stored texts stay as they are: "3840x2160" has no spaces
    // and matches nothing, so the game view shows Hd1080 while the text remains, and an absent
    // game key stays absent.
    const std::vector<Case> cases = {
        {"first launch", std::nullopt, std::nullopt, std::nullopt, RenderTargetResolution::Hd1080,
            RenderTargetResolution::Hd1080, "1920 x 1080", "1920 x 1080"},
        {"flag true, 4K scene", true, "3840 x 2160", std::nullopt, RenderTargetResolution::Uhd2160,
            RenderTargetResolution::Hd1080, "3840 x 2160", std::nullopt},
        {"flag absent, Native stored", std::nullopt, "Native", "Native", RenderTargetResolution::Hd1080,
            RenderTargetResolution::Hd1080, "1920 x 1080", "1920 x 1080"},
        {"flag true, Native stored", true, "Native", "3840x2160", RenderTargetResolution::Native,
            RenderTargetResolution::Hd1080, "Native", "3840x2160"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelFixture f;
        if (c.flag)
            f.settings.setBool("solvarin.editor.performanceDefaultsV2", *c.flag);
        if (c.scene)
            f.settings.setString("solvarin.editor.sceneRenderResolution", *c.scene);
        if (c.game)
            f.settings.setString("solvarin.editor.gameRenderResolution", *c.game);
        // A foreign value is ignored.
        f.settings.setString("solvarin.editor.physicsDebugDraw", "yes");
        EditorState& e = f.make();
        EXPECT_EQ(e.sceneRenderResolution(), c.expectScene);
        EXPECT_EQ(e.gameRenderResolution(), c.expectGame);
        EXPECT_EQ(f.settings.stringValue("solvarin.editor.sceneRenderResolution"), c.storedScene);
        EXPECT_EQ(f.settings.stringValue("solvarin.editor.gameRenderResolution"), c.storedGame);
        // The flag is true after every case, so the reset to the defaults happens once and a later
        // launch keeps the user's choice, "Native" included.
        EXPECT_EQ(f.settings.boolValue("solvarin.editor.performanceDefaultsV2"), true);
        EXPECT_FALSE(e.physicsDebugDraw());
    }
}

// The two startup lines are queued for the main thread instead of being added in the constructor,
// so the console is empty until runMain(). Tests that index console lines therefore count from 2
// for their own.
TEST(EditorState, FirstConsoleLinesArriveAfterConstructionAndNoTimerOutlivesTheModel)
{
    ModelFixture f;
    EditorState& e = f.make();
    EXPECT_TRUE(e.consoleLogs().empty());
    f.scheduler.runMain();
    ASSERT_EQ(e.consoleLogs().size(), 2u);
    EXPECT_EQ(e.consoleLogs()[0].message, "Solvarin Engine Editor Started");
    EXPECT_EQ(e.consoleLogs()[1].message, "Initializing Renderer (GPU layer on OpenGL 4.5)...");
    EXPECT_EQ(e.consoleLogs()[0].type, ConsoleLog::LogType::Info);
    EXPECT_NE(e.consoleLogs()[0].id, e.consoleLogs()[1].id);

    EXPECT_EQ(f.scheduler.timerCount(), 5u);
    // Destroying the model has to cancel its five timers. Thirty seconds of scheduler time and a
    // drain then show that no leftover callback still reads the bridge.
    f.editor.reset();
    EXPECT_EQ(f.scheduler.timerCount(), 0u);
    f.scheduler.advance(30.0);
    f.scheduler.drain();
    EXPECT_EQ(f.bridge.entityReads, 0);
}

// A tick under a modal dialog must queue no background work. The timers themselves keep running:
// once the dialog is gone, a tick within 0.2 seconds queues work again.
TEST(EditorState, TimersSkipTicksUnderAModalDialog)
{
    ModelFixture f;
    f.make();
    f.dialogs.modal = true;
    f.scheduler.advance(1.0);
    EXPECT_EQ(f.scheduler.backgroundCount(), 0u);
    f.dialogs.modal = false;
    f.scheduler.advance(0.2);
    EXPECT_GT(f.scheduler.backgroundCount(), 0u);
}

// Requests that arrive while a read is pending are merged into one follow-up, giving 2 reads here
// instead of 11. The follow-up is needed because the pending read may miss a change that led to a
// later request.
TEST(EditorState, TenRefreshesDuringOneReadCauseExactlyOneMoreRead)
{
    ModelFixture f;
    EditorState& e = f.make();
    f.bridge.entities = json::array({ModelFixture::row("a", "A")});
    // Nothing is run before the drain, so this first read is still open during the whole loop.
    e.refreshEntityList();
    for (int i = 0; i < 10; ++i)
        e.refreshEntityList();
    f.scheduler.drain();
    EXPECT_EQ(f.bridge.entityReads, 2);
    EXPECT_EQ(e.entityList().size(), 1u);
}

TEST(EditorState, AnUnchangedListIsNotRepublishedAClipCountChangeIs)
{
    ModelFixture f;
    EditorState& e = f.make();
    int published = 0;
    // Registering does not call the observer: the count is 1 after the first list arrives and the
    // second, equal one is dropped.
    e.entityList.observe([&](const std::vector<EntityInfo>&) { ++published; });
    f.bridge.entities = json::array({ModelFixture::row("a", "A")});
    e.refreshEntityList();
    f.scheduler.drain();
    e.refreshEntityList();
    f.scheduler.drain();
    EXPECT_EQ(published, 1);
    // Same entity, same name, other clip count: this must count as a change, or views of the list
    // would keep showing the old number.
    f.bridge.entities[0]["clipCount"] = 2;
    e.refreshEntityList();
    f.scheduler.drain();
    EXPECT_EQ(published, 2);
}

// Opening a scene publishes the list even when its rows are equal, since the same rows may now
// stand for other entities. The number in entityListScene goes up by one with it, which lets an
// observer tell a new scene from a plain refresh.
TEST(EditorState, OnlyAnOpenedSceneRepublishesAnUnchangedListUnderANewScene)
{
    // The engine lists the same row before and after each action.
    struct Case {
        const char* action;
        std::function<void(ModelFixture&, EditorState&)> run;
        bool opensScene;
    };
    // The folder outlives all the cases, whose lambdas hold the scene path by reference.
    const TempFolder temp;
    const std::string scene = (temp.path() / "S.sscene").string();
    const std::vector<Case> cases = {
        {"new scene", [](ModelFixture&, EditorState& e) { e.newScene(); }, true},
        {"load", [&](ModelFixture&, EditorState& e) { e.loadScene(scene, false); }, true},
        {"failed load",
            [&](ModelFixture& f, EditorState& e) {
                // The bridge refuses the load, so the old scene stays open: no publication and no
                // step of the scene number.
                f.bridge.loadResult = false;
                e.loadScene(scene, false);
            },
            false},
        {"save as",
            [&](ModelFixture& f, EditorState& e) {
                // This answers the save panel with the path. Saving under a new name keeps the
                // same scene open, so the refresh after it finds nothing new to publish.
                f.dialogs.panelAnswers = {scene};
                e.saveSceneAs();
                e.refreshEntityList();
            },
            false},
        {"refresh", [](ModelFixture&, EditorState& e) { e.refreshEntityList(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        ModelFixture f;
        EditorState& e = f.make();
        f.bridge.entities = json::array({ModelFixture::row("a", "A")});
        e.refreshEntityList();
        // The first list is delivered before the observer is attached, so the count below belongs
        // to the action alone.
        f.scheduler.drain();
        int published = 0;
        e.entityList.observe([&](const std::vector<EntityInfo>&) { ++published; });
        // The number is compared with its value before the action, so the test does not depend on
        // where the counting starts.
        const uint64_t before = e.entityListScene();
        c.run(f, e);
        f.scheduler.drain();
        EXPECT_EQ(published, c.opensScene ? 1 : 0);
        EXPECT_EQ(e.entityListScene(), before + (c.opensScene ? 1 : 0));
        ASSERT_EQ(e.entityList().size(), 1u);
    }
}

// The engine receives the primary entity first, then the other selected ones in list order, then
// those that the list does not contain.
TEST(EditorState, SelectionOrderSentToTheEngine)
{
    ModelFixture f;
    EditorState& e = f.make();
    // The list order C, A, B is not alphabetical, so sorting by UUID could not pass for list
    // order.
    f.bridge.entities = json::array({ModelFixture::row("C", "c"), ModelFixture::row("A", "a"), ModelFixture::row("B", "b")});
    e.refreshEntityList();
    f.scheduler.drain();

    // With false the UUID replaces the selection; with true it is toggled within it, and one that
    // is added becomes primary. After these three calls B leads, and C comes before A as in the
    // list, although A was selected first.
    e.selectEntity("A", false);
    e.selectEntity("C", true);
    e.selectEntity("B", true);
    EXPECT_EQ(f.bridge.sentSelections.back(), (std::vector<std::string> {"B", "C", "A"}));

    // Unlisted UUIDs go last, ascending.
    e.selectEntity("Z", true);
    e.selectEntity("Y", true);
    // B is switched off and on again to make it primary once more; otherwise Y, added last, would
    // lead.
    e.selectEntity("B", true);
    e.selectEntity("B", true);
    EXPECT_EQ(f.bridge.sentSelections.back(), (std::vector<std::string> {"B", "C", "A", "Y", "Z"}));

    // Toggling the primary off picks the earliest remaining in list order; a non-primary leaves it.
    e.selectEntity("B", true);
    EXPECT_EQ(e.primarySelectionUUID(), "C");
    e.selectEntity("A", true);
    EXPECT_EQ(e.primarySelectionUUID(), "C");
    // Y and Z stay selected after the queued work has run, although the list never contained them.
    f.scheduler.drain();
    EXPECT_EQ(e.selectedEntityUUIDs(), (std::set<std::string> {"C", "Y", "Z"}));
}

// The selection can also change on the engine's side. The model takes it over on a timer, and a
// list read removes entities that are gone.
TEST(EditorState, EngineSelectionIsAdoptedAndVanishedEntitiesDropOut)
{
    ModelFixture f;
    EditorState& e = f.make();
    f.bridge.entities = json::array({ModelFixture::row("A", "a"), ModelFixture::row("B", "b"), ModelFixture::row("X", "x")});
    e.refreshEntityList();
    f.scheduler.drain();
    // Set only in the fake engine, without a call to the model: the timer has to notice it within
    // the 0.2 seconds that follow.
    f.bridge.selection = {"X"};
    f.scheduler.advance(0.2);
    f.scheduler.drain();
    EXPECT_EQ(e.selectedEntityUUIDs(), std::set<std::string> {"X"});
    EXPECT_EQ(e.primarySelectionUUID(), "X");

    e.selectEntity("B", false);
    e.selectEntity("A", true);
    e.selectEntity("B", true);
    e.selectEntity("B", true); // B primary again, A still selected
    f.bridge.entities = json::array({ModelFixture::row("A", "a")});
    e.refreshEntityList();
    // The engine still names B as selected while its list no longer has it. The list wins: B drops
    // out and the primary role passes to A, the one that is left.
    f.bridge.locked([&] { f.bridge.selection = {"A", "B"}; return 0; });
    // One background step and one main step, so the result has to come from this single round.
    f.scheduler.runBackground();
    f.scheduler.runMain();
    EXPECT_EQ(e.selectedEntityUUIDs(), std::set<std::string> {"A"});
    EXPECT_EQ(e.primarySelectionUUID(), "A");
}

// Checks the effect of each edit on the selection and the console line it writes.
TEST(EditorState, DeleteDuplicateUndoLines)
{
    ModelFixture f;
    EditorState& e = f.make();
    f.bridge.entities = json::array({ModelFixture::row("1", "Cube"), ModelFixture::row("2", "Light"), ModelFixture::row("3", "Cam")});
    e.refreshEntityList();
    f.scheduler.drain();

    // Light is selected first and Cube second, yet Cube comes first both in the UUIDs sent and in
    // the log line.
    e.selectEntity("2", false);
    e.selectEntity("1", true);
    e.deleteSelected();
    // The selection is empty at once, before anything queued has run.
    EXPECT_TRUE(e.selectedEntityUUIDs().empty());
    EXPECT_EQ(f.bridge.deleted.back(), (std::vector<std::string> {"1", "2"}));

    // The bridge reports these as the new UUIDs. They become the selection with the first as
    // primary, although the list has not been read again and does not know them.
    f.bridge.duplicates = {"7", "8", "9"};
    e.selectEntity("3", false);
    e.duplicateSelected();
    EXPECT_EQ(e.selectedEntityUUIDs(), (std::set<std::string> {"7", "8", "9"}));
    EXPECT_EQ(e.primarySelectionUUID(), "7");

    e.undoEditorAction();
    // The same result also governs the redo, which is refused here and must write no line.
    f.bridge.undoResult = false;
    e.redoEditorAction();
    f.scheduler.drain();
    const auto lines = f.messages();
    // Checked first so that the indexes below exist; the exact count at the end shows that the
    // refused redo added nothing. The test's own lines start at 2, behind the two startup lines.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[2], "Deleted: Cube, Light");
    EXPECT_EQ(e.consoleLogs()[2].type, ConsoleLog::LogType::Warning);
    EXPECT_EQ(lines[3], "Duplicated 3 object(s)");
    EXPECT_EQ(lines[4], "Undo: Edit");
    EXPECT_EQ(lines.size(), 5u);
}

// After a creation or an import the model does not pick the new entity by itself. It keeps its
// selection unless the engine's own selection has changed.
TEST(EditorState, ACreationOrAModelImportLeavesTheSelectionToTheEngine)
{
    ModelFixture f;
    EditorState& e = f.make();
    // This is also called from inside the creation and import callbacks, so the rows are swapped
    // under the bridge's lock.
    const auto list = [&](json rows) {
        f.bridge.locked([&] {
            f.bridge.entities = std::move(rows);
            return 0;
        });
    };
    const json crate = ModelFixture::row("A", "Crate"), cube = ModelFixture::row("B", "Cube"),
               proxy = ModelFixture::row("P", "Box Collider Proxy"), ship = ModelFixture::row("S", "Ship");
    list(json::array({crate}));
    e.refreshEntityList();
    f.scheduler.drain();
    e.selectEntity("A", false);
    f.scheduler.drain();

    // The engine changes no selection: the editor's stays, and nothing is sent to the engine.
    f.bridge.sentSelections.clear();
    e.createEntities([&](EditorBridge& bridge) {
        bridge.create(EditorCreateKind::Cube);
        list(json::array({crate, cube}));
    });
    f.scheduler.drain();
    EXPECT_EQ(e.entityList().size(), 2u);
    EXPECT_EQ(e.selectedEntityUUIDs(), (std::set<std::string> {"A"}));
    EXPECT_EQ(e.primarySelectionUUID(), "A");
    EXPECT_TRUE(f.bridge.sentSelections.empty());

    // A model import leaves it too.
    TempFolder temp;
    const std::string model = (temp.path() / "ship.glb").string();
    writeFile(model, "m");
    // Runs within the fake import, so the ship is in the engine's list by the time the import
    // ends.
    f.bridge.duringImport = [&](std::stop_token) { list(json::array({crate, cube, ship})); };
    e.importModel(model);
    // The import is awaited before the drain, so that whatever it queues at its end is there to be
    // run.
    f.awaitModelImports();
    f.scheduler.drain();
    EXPECT_EQ(e.entityList().size(), 3u);
    EXPECT_EQ(e.selectedEntityUUIDs(), (std::set<std::string> {"A"}));
    EXPECT_TRUE(f.bridge.sentSelections.empty());

    // A creation that selects what it made in the engine: the editor takes that selection over.
    e.createEntities([&](EditorBridge& bridge) {
        bridge.createPhysicsProxyWithShape("Box");
        // The new row and the selection change under one lock, so a read cannot see P selected
        // while it is still missing from the list.
        f.bridge.locked([&] {
            f.bridge.entities.push_back(proxy);
            f.bridge.selection = {"P"};
            return 0;
        });
    });
    f.scheduler.drain();
    // P replaces A instead of joining it: the engine's selection is taken over whole.
    EXPECT_EQ(e.selectedEntityUUIDs(), (std::set<std::string> {"P"}));
    EXPECT_EQ(e.primarySelectionUUID(), "P");
}

// Polling the same history twice must cause nothing the second time: no note, no revision and no
// list read.
TEST(EditorState, HistoryPollPublishesOnlyChangesAndAMutationRefreshesTheList)
{
    ModelFixture f;
    EditorState& e = f.make();
    int dirtyNotes = 0;
    e.sceneDirty.observe([&](bool) { ++dirtyNotes; });
    // The number 1 counts as true for canUndo. The serial 4 matters only as a change from the last
    // one seen: it raises the inspector revision by one, not by four, and starts one list read.
    f.bridge.history = {{"canUndo", 1}, {"dirty", true}, {"mutationSerial", 4}, {"undoLabel", "Transform"}};
    e.refreshEditorHistoryState();
    f.scheduler.drain();
    EXPECT_TRUE(e.canUndoEditorAction());
    EXPECT_TRUE(e.sceneDirty());
    EXPECT_EQ(e.undoEditorActionLabel(), "Transform");
    EXPECT_EQ(e.inspectorRevision(), 1u);
    EXPECT_EQ(f.bridge.entityReads, 1);
    e.refreshEditorHistoryState();
    f.scheduler.drain();
    EXPECT_EQ(dirtyNotes, 1);
    EXPECT_EQ(e.inspectorRevision(), 1u);
    EXPECT_EQ(f.bridge.entityReads, 1);
}

// The mode belongs to the primary entity, so selecting the same entity again keeps it and
// selecting another one ends it.
TEST(EditorState, ColliderEditModeEndsWhenAnotherEntityBecomesPrimary)
{
    ModelFixture f;
    EditorState& e = f.make();
    e.selectEntity("A", false);
    e.setColliderEditMode(true);
    EXPECT_EQ(e.gizmoSpace(), GizmoCoordinateSpace::Local);
    e.selectEntity("A", false);
    EXPECT_TRUE(e.colliderEditMode());
    e.selectEntity("B", false);
    EXPECT_FALSE(e.colliderEditMode());
    // The whole call log is compared. Enabling sends two calls, selecting A again sends none, and
    // moving to B sends the last two; no call among them changes the gizmo space back.
    EXPECT_EQ(f.bridge.calls, (std::vector<std::string> {"colliderGizmo 1", "gizmoSpace 1", "colliderGizmo 0", "cancelRampFit"}));
}

TEST(EditorState, ConsoleKeepsTheLastThousandLinesAndEchoesOnlyForVerboseOne)
{
    ModelFixture f;
    EditorState& e = f.make();
    for (int i = 0; i < 1001; ++i)
        e.addLog(ConsoleLog::LogType::Info, "line " + std::to_string(i));
    f.scheduler.runMain();
    ASSERT_EQ(e.consoleLogs().size(), 1000u);
    EXPECT_EQ(e.consoleLogs().front().message, "line 1");

    for (const char* value : {"1", "true"}) {
        SCOPED_TRACE(value);
        // The variable is set after the model was built and still takes effect, so it is read when
        // a line is logged. Only "1" of the two values turns the echo on.
        EnvGuard verbose("SOLVARIN_EDITOR_VERBOSE", value);
        testing::internal::CaptureStdout();
        e.addLog(ConsoleLog::LogType::Error, "hello");
        // The capture ends without a scheduler step, so the echo has to be printed within addLog()
        // itself.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, std::string(value) == "1" ? "[Editor] hello\n" : "");
    }
}

// Follows the open documents through opening, switching and closing, with the question asked
// before unsaved changes are dropped.
TEST(EditorDocuments, OpenCloseAndTheirQuestions)
{
    ModelFixture f;
    EditorState& e = f.make();
    // Experiments does not join the open documents; the one counted here is World.
    e.openDocument(EditorDocument::Experiments);
    EXPECT_EQ(e.openDocuments().size(), 1u);
    e.showProjectHub.set(true);
    e.openDocument(EditorDocument::Build);
    e.openDocument(EditorDocument::Source);
    // Build is open already, so this only makes it active again and adds no second entry.
    e.openDocument(EditorDocument::Build);
    EXPECT_FALSE(e.showProjectHub());
    EXPECT_EQ(e.openDocuments(), (std::vector<EditorDocument> {EditorDocument::World, EditorDocument::Build, EditorDocument::Source}));
    EXPECT_EQ(e.activeDocument(), EditorDocument::Build);

    // Closing a document that is not active leaves the active one alone.
    e.closeDocument(EditorDocument::Source);
    EXPECT_EQ(e.activeDocument(), EditorDocument::Build);
    // World cannot be closed: it is what becomes active once Build is gone, and it is one of the
    // two documents counted further down.
    e.closeDocument(EditorDocument::World);
    e.closeDocument(EditorDocument::Build);
    EXPECT_EQ(e.activeDocument(), EditorDocument::World);

    e.openDocument(EditorDocument::Source);
    e.sourceHasUnsavedChanges.set(true);
    // The answers are button positions, used up in order: first 0, "Keep Editing", then 1,
    // "Discard Changes".
    f.dialogs.alertAnswers = {0, 1};
    e.closeDocument(EditorDocument::Source);
    EXPECT_TRUE(e.sourceHasUnsavedChanges());
    EXPECT_EQ(e.openDocuments().size(), 2u);
    e.closeDocument(EditorDocument::Source);
    EXPECT_FALSE(e.sourceHasUnsavedChanges());
    // Two attempts to close raise this number by one in all, so the answer to keep editing asks
    // for no discard.
    EXPECT_EQ(e.sourceDiscardRequest(), 1u);
    EXPECT_EQ(e.openDocuments().size(), 1u);
    EXPECT_EQ(f.dialogs.alerts[0].buttons, (std::vector<std::string> {"Keep Editing", "Discard Changes"}));

    e.openDocument(EditorDocument::Animation);
    e.animationHasUnsavedChanges.set(true);
    f.dialogs.alertAnswers = {1};
    e.closeDocument(EditorDocument::Animation);
    EXPECT_FALSE(e.animationHasUnsavedChanges());
    EXPECT_EQ(f.dialogs.alerts.back().message, "Discard unapplied animation graph changes?");
}
