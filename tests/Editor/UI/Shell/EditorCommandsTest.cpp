/*
 * Drives the editor's command palette, menus, entity rename and build output text, checking both
 * the rows offered and the calls that reach a fake engine bridge. The palette, menu and rename
 * tests make an EditorState from a ModelFixture, set its observable values, then query or build
 * the rows again. The fixture's scheduler runs deferred work on drain() and the bridge's log is
 * emptied by takeCalls(), so a test drains and takes before the step it measures. Menu groups are
 * values that show the state at the time they were built, so a change of title or enabled flag
 * shows only in a new build.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "Support/TempFolder.h"
#include "UI/Build/BuildOutput.h"
#include "UI/Project/ProjectHubModel.h"
#include "UI/Shell/EditorMenuCommands.h"
#include "UI/Shell/EditorPaletteModel.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using Titles = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// Keeps the order of the rows, so one comparison of the result checks content, order and count
// together.
Titles titles(const std::vector<EditorPaletteCommand>& rows)
{
    Titles out;
    for (const auto& row : rows)
        out.push_back(row.title);
    return out;
}

// Returns a reference into the vector passed in. With a temporary, as in group(build(),
// "History"), it holds only to the end of that full expression; anything kept longer needs the
// vector in a named variable. A missing name throws, which fails the test with the name in the
// message.
const EditorMenuGroup& group(const std::vector<EditorMenuGroup>& groups, const std::string& name)
{
    for (const auto& g : groups)
        if (g.name == name)
            return g;
    throw std::runtime_error("no group " + name);
}

// The reference lives as long as the group's items. The first match wins, so of two items with one
// title the second can't be reached this way. Finding an item by title also proves that title,
// since a miss throws.
const EditorMenuItem& item(const EditorMenuGroup& g, const std::string& title)
{
    for (const auto& i : g.items)
        if (i.title == title)
            return i;
    throw std::runtime_error("no item " + title);
}

} // namespace

TEST(EditorPalette, RowCountsFollowGameplayAndSpatialTools)
{
    ModelFixture f;
    EditorState& e = f.make();
    EditorPaletteModel palette(e);
    // A query of nothing but white space filters nothing out, so the counts below are those of the
    // full list.
    palette.setQuery(" \n  ");
    // Each flag adds one row of its own: 34 with both off, 35 with either one, 36 with both. The
    // palette and its query stay the same through the loop, so the rows must follow the flags
    // without a new setQuery().
    for (auto [gameplay, spatial, count] : {std::tuple {true, true, 36}, {true, false, 35}, {false, true, 35}, {false, false, 34}}) {
        SCOPED_TRACE(count);
        e.gameplayEnabled.set(gameplay);
        e.spatialEnabled.set(spatial);
        EXPECT_EQ(palette.filteredCommands().size(), size_t(count));
    }
}

TEST(EditorPalette, Filter)
{
    ModelFixture f;
    EditorState& e = f.make();
    EditorPaletteModel palette(e);
    // Words match in either order, without regard to case, and inside longer words: "light" also
    // finds "Bake Static Lighting". "create cube" finds the row titled just "Cube", so more than
    // the title is searched. "scene.new" finds nothing although New Scene holds both words, so a
    // dot doesn't separate words.
    const std::vector<std::pair<const char*, Titles>> cases = {
        {"create cube", {"Cube"}},
        {"  cube    create ", {"Cube"}},
        {"light", {"Directional Light", "Point Light", "Spot Light", "Bake Static Lighting"}},
        {"SCENE", {"New Scene", "Open Scene\u2026", "Save Scene", "Save Scene As\u2026"}},
        {"scene.new", {}},
    };
    for (const auto& [query, expected] : cases) {
        SCOPED_TRACE(query);
        palette.setQuery(query);
        EXPECT_EQ(titles(palette.filteredCommands()), expected);
    }
}

TEST(EditorPalette, HighlightStopsAtTheEndsAndTypingResetsIt)
{
    ModelFixture f;
    EditorState& e = f.make();
    EditorPaletteModel palette(e);
    // This query gives four rows, as the Filter test shows, so the valid selections are 0 to 3.
    // One step up from 0 stays at 0, and six steps down stop at 3.
    palette.setQuery("light");
    palette.moveUp();
    EXPECT_EQ(palette.selection(), 0);
    for (int i = 0; i < 6; ++i)
        palette.moveDown();
    EXPECT_EQ(palette.selection(), 3);
    // The selection goes back from 3 to 0 on a new query; an index kept from the old rows could
    // point past the end of the new ones.
    palette.setQuery("lights");
    EXPECT_EQ(palette.selection(), 0);
    // With no rows, moving must leave the selection at 0, and executing must do nothing at all:
    // the palette request stays true, so the palette isn't closed either.
    palette.setQuery("nothing matches");
    palette.moveDown();
    EXPECT_EQ(palette.selection(), 0);
    e.commandPaletteRequested.set(true);
    palette.executeSelected();
    EXPECT_TRUE(e.commandPaletteRequested());
}

TEST(EditorPalette, CubeFromSourceClosesThenOpensWorldCreatesAndRefreshes)
{
    ModelFixture f;
    EditorState& e = f.make();
    // Starting in Source gives the command a document to leave; from World the switch would not be
    // there to record.
    e.openDocument(EditorDocument::Source);
    e.commandPaletteRequested.set(true);
    // Runs and discards what opening the document and the palette caused, so the log starts empty
    // for the command itself.
    f.scheduler.drain();
    f.bridge.takeCalls();
    // The observers write into the bridge's own call log, which puts state changes and engine
    // calls into one sequence. Only that lets the comparison below prove the order: the palette
    // closes, the world opens, then the entity is created.
    e.commandPaletteRequested.observe([&](const bool& open) { f.bridge.record(open ? "palette open" : "palette closed"); });
    e.activeDocument.observe([&](const EditorDocument& d) { f.bridge.record("document " + std::string(rawValue(d))); });
    const int readsBefore = f.bridge.entityReads;
    EditorPaletteModel palette(e);
    palette.setQuery("create cube");
    palette.executeSelected();
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"palette closed", "document world",
                                         "create " + std::to_string(static_cast<int>(EditorCreateKind::Cube))}));
    // The count is compared after the drain, when queued refreshes have run. Exactly one more read
    // means one refresh for one creation.
    f.scheduler.drain();
    EXPECT_EQ(f.bridge.entityReads, readsBefore + 1);
}

TEST(EditorPalette, PlayRowAndSpaceToggle)
{
    ModelFixture f;
    EditorState& e = f.make();
    EditorPaletteModel palette(e);
    palette.setQuery("play mode");
    EXPECT_EQ(titles(palette.filteredCommands()), (Titles {"Enter Play Mode"}));
    // The query stays "play mode" while the state changes, so the same row must change its title
    // and image by itself.
    e.isPlaying.set(true);
    // Stops the test here if the row is gone, because the next lines index element 0.
    ASSERT_EQ(palette.filteredCommands().size(), 1u);
    EXPECT_EQ(palette.filteredCommands()[0].title, "Stop Play Mode");
    EXPECT_EQ(palette.filteredCommands()[0].systemImage, "stop.fill");
    f.bridge.takeCalls();
    palette.setQuery("world / local");
    // Executing twice in a row works because the query and the selection outlive the first run.
    // The space goes from World to the other value (1) and back (0), and both steps reach the
    // engine.
    palette.executeSelected();
    palette.executeSelected();
    EXPECT_EQ(e.gizmoSpace(), GizmoCoordinateSpace::World);
    EXPECT_EQ(f.bridge.takeCalls(), (std::vector<std::string> {"gizmoSpace 1", "gizmoSpace 0"}));
}

TEST(EditorMenus, HistoryTitlesAndRouting)
{
    ModelFixture f;
    EditorState& e = f.make();
    std::vector<std::string> textActions;
    // Builds the menus afresh from the current state on each call. The callback stands in for the
    // focused text editor and collects the action names sent to it.
    auto build = [&] { return editorMenuCommands(e, [&](const std::string& a) { textActions.push_back(a); }); };
    EXPECT_EQ(group(build(), "History").items[0].title, "Undo");
    e.undoEditorActionLabel.set("Create Cube");
    e.canUndoEditorAction.set(true);
    // The two histories disagree on purpose: the editor can undo, the source text can't. The
    // enabled flag then tells which of them was asked.
    e.sourceCanUndo.set(false);
    auto groups = build();
    EXPECT_EQ(group(groups, "History").items[0].title, "Undo Create Cube");
    EXPECT_TRUE(group(groups, "History").items[0].enabled);

    // In Source the text editor's own history decides, whatever the editor history holds.
    e.openDocument(EditorDocument::Source);
    groups = build();
    // Refers into groups, so groups must not be assigned again while undo is in use. The title
    // still comes from the editor history; only the enabled flag and the action follow the text
    // editor.
    const EditorMenuItem& undo = group(groups, "History").items[0];
    EXPECT_EQ(undo.title, "Undo Create Cube");
    EXPECT_FALSE(undo.enabled);
    EXPECT_EQ(item(group(groups, "File"), "Save Source").shortcut, "Ctrl+S");
    EXPECT_FALSE(item(group(groups, "File"), "Save Scene As...").enabled);
    EXPECT_TRUE(item(group(groups, "Edit additions"), "Find in Source").enabled);
    // The action runs although the item is disabled: the flag is for the menu to honour, and the
    // action itself doesn't check it.
    undo.action();
    EXPECT_EQ(textActions, (std::vector<std::string> {"undo:"}));
    group(groups, "History").items[1].action();
    EXPECT_EQ(textActions, (std::vector<std::string> {"undo:", "redo:"}));
    // Each Find asks once more.
    const auto finds = e.sourceFindRequest();
    item(group(groups, "Edit additions"), "Find in Source").action();
    EXPECT_EQ(e.sourceFindRequest(), finds + 1);
    e.sourceCanUndo.set(true);
    EXPECT_TRUE(group(build(), "History").items[0].enabled);

    // Back in the world the editor history takes both.
    e.openDocument(EditorDocument::World);
    groups = build();
    group(groups, "History").items[0].action();
    group(groups, "History").items[1].action();
    // Still the two entries from Source, so neither action went to the text callback this time.
    EXPECT_EQ(textActions.size(), 2u);
}

TEST(EditorMenus, TheDesktopShortcutsRenamePlayAndRedo)
{
    ModelFixture f;
    EditorState& e = f.make();
    // The empty callback is enough here because no undo or redo action is run.
    auto groups = editorMenuCommands(e, {});
    EXPECT_EQ(group(groups, "History").items[1].shortcut, "Ctrl+Shift+Z; Ctrl+Y");
    // A pointer rather than a reference, so it can be aimed at the new item after groups is built
    // again. Between that assignment and the next lookup it points at a destroyed item and must
    // not be read.
    const EditorMenuItem* rename = &item(group(groups, "Edit additions"), "Rename");
    EXPECT_EQ(rename->shortcut, "F2");
    EXPECT_FALSE(rename->enabled) << "nothing selected";
    EXPECT_FALSE(item(group(groups, "Edit additions"), "Play").enabled) << "no project";

    e.hasProject.set(true);
    e.primarySelectionUUID.set(std::string("a"));
    groups = editorMenuCommands(e, {});
    rename = &item(group(groups, "Edit additions"), "Rename");
    ASSERT_TRUE(rename->enabled);
    // The request is a counter, so what matters is the step of one and not its value.
    const uint64_t asked = e.renameRequest();
    rename->action();
    EXPECT_EQ(e.renameRequest(), asked + 1);
    const EditorMenuItem& play = item(group(groups, "Edit additions"), "Play");
    EXPECT_EQ(play.shortcut, "Ctrl+P");
    EXPECT_TRUE(play.enabled);
    // While playing, the item is titled "Stop" and keeps its shortcut. The lookup itself checks
    // the new title, since item() throws if there is none.
    e.isPlaying.set(true);
    EXPECT_EQ(item(group(editorMenuCommands(e, {}), "Edit additions"), "Stop").shortcut, "Ctrl+P");
}

TEST(EditorMenus, OpenRecentListsTheLastProjectsAndAnUnreadableListIsIgnoredOnceAndWrittenAnew)
{
    ModelFixture f;
    EditorState& e = f.make();
    f.scheduler.drain();
    // Taken after a drain, so lines logged while the editor starts don't count against the single
    // line expected later.
    const size_t lines = e.consoleLogs().size();
    // Cut off before the closing bracket, so the text as a whole doesn't parse. A list that parses
    // but holds bad records is handled differently, as a later test shows.
    f.settings.setBytes(ProjectHubModel::kRecentProjectsKey, "[{\"path\": 3}");
    // Returns the projects part of the submenu, which ends at the divider. It drains before
    // returning, so work queued by building the menu is done when the caller reads the console or
    // the settings.
    auto recent = [&] {
        Titles out;
        const std::vector<EditorMenuGroup> groups = editorMenuCommands(e, {});
        for (const EditorMenuItem& entry : item(group(groups, "File"), "Open Recent").children) {
            if (entry.kind == EditorMenuItem::Kind::Divider)
                break; // the scenes follow
            out.push_back(entry.title);
        }
        f.scheduler.drain();
        return out;
    };
    EXPECT_EQ(recent(), (Titles {"No Recent Projects"}));
    // By now the stored bytes are "[]", so the second build reads a good, empty list and has
    // nothing to report.
    EXPECT_EQ(recent(), (Titles {"No Recent Projects"}));
    ASSERT_EQ(e.consoleLogs().size(), lines + 1) << "one line, however often the menu is built";
    EXPECT_EQ(e.consoleLogs().back().message,
        "The recent projects list could not be read; it is ignored and written anew");
    EXPECT_EQ(f.settings.bytesValue(ProjectHubModel::kRecentProjectsKey), std::string("[]"));

    // Beta's time is 100 later than Alpha's, so it comes first. The menu reads the settings on
    // each build and needs no notice of the change.
    ProjectHubModel::record(f.settings, "/work/A", "Alpha", "project", 2000000000.0);
    ProjectHubModel::record(f.settings, "/work/B", "Beta", "project", 2000000100.0);
    EXPECT_EQ(recent(), (Titles {"Beta \u2014 /work/B", "Alpha \u2014 /work/A"}));
}

TEST(EditorMenus, OpenRecentListsTheLastScenesOpensEachWithItsProjectAndDropsOneThatIsGone)
{
    ModelFixture f;
    TempFolder temp;
    const fs::path project = temp.path() / "P";
    const fs::path main = project / "Scenes/Main.sscene", side = project / "Scenes/Side.sscene";
    writeFile((project / "Project.sproj").string(), R"({"startupScene": "Scenes/Main.sscene"})");
    writeFile(main.string(), "{}");
    writeFile(side.string(), "{}");
    f.bridge.projectInfo = {{"name", "Demo"}, {"rootPath", project.string()}};
    // Returns the part of the submenu after the divider, which is there even when no scene is
    // stored. The items are copied because the groups end with the lambda, so the tests below can
    // run an action on the result.
    const auto scenes = [&](EditorState& e) {
        std::vector<EditorMenuItem> out;
        const std::vector<EditorMenuGroup> groups = editorMenuCommands(e, {});
        const std::vector<EditorMenuItem>& all = item(group(groups, "File"), "Open Recent").children;
        const auto divider = std::find_if(all.begin(), all.end(),
            [](const EditorMenuItem& entry) { return entry.kind == EditorMenuItem::Kind::Divider; });
        out.assign(divider + 1, all.end());
        f.scheduler.drain();
        return out;
    };
    // Within this test the name hides the file's titles() function, which takes palette rows.
    const auto titles = [&](EditorState& e) {
        Titles out;
        for (const EditorMenuItem& entry : scenes(e))
            out.push_back(entry.title);
        return out;
    };
    // Takes the whole log and keeps only project and scene openings, so each call reports what
    // happened since the one before.
    const auto loads = [&] {
        Titles out;
        for (const std::string& call : f.bridge.takeCalls())
            if (call.rfind("load ", 0) == 0 || call.rfind("openProject ", 0) == 0)
                out.push_back(call);
        return out;
    };
    {
        EditorState& e = f.make();
        EXPECT_EQ(titles(e), (Titles {"No Recent Scenes"}));
        // Opening the project loads its startup scene, Main, which is recorded too. The drain
        // finishes that before Side is loaded, so Side is the newer of the two.
        e.openProject(project);
        f.scheduler.drain();
        e.loadScene(side, false);
        f.scheduler.drain();
    }
    // The list is the settings' own, so a new editor (a restart) finds it.
    EditorState& e = f.make();
    const Titles both {"Side \u2014 " + side.string(), "Main \u2014 " + main.string()};
    ASSERT_EQ(titles(e), both);
    f.bridge.takeCalls();
    // Without its project open, a scene opens with it, in place of the startup scene.
    scenes(e)[0].action();
    f.scheduler.drain();
    EXPECT_EQ(loads(), (Titles {"openProject " + (project / "Project.sproj").string(), "load " + side.string()}));
    EXPECT_EQ(e.sceneURL(), side);
    // With its project open, it is only loaded.
    scenes(e)[1].action();
    f.scheduler.drain();
    EXPECT_EQ(loads(), (Titles {"load " + main.string()}));
    // Loading Main moved it to the front, so index 1 now means Side. The assertion stops the test
    // if not, since the action below depends on it.
    ASSERT_EQ(titles(e), (Titles {"Main \u2014 " + main.string(), "Side \u2014 " + side.string()}));

    fs::remove(side);
    const size_t lines = e.consoleLogs().size();
    scenes(e)[1].action();
    f.scheduler.drain();
    EXPECT_TRUE(loads().empty());
    ASSERT_EQ(e.consoleLogs().size(), lines + 1);
    EXPECT_EQ(e.consoleLogs().back().message, "Recent scene not found: " + side.string() + "; it is removed from the list");
    EXPECT_EQ(titles(e), (Titles {"Main \u2014 " + main.string()}));

    // This is valid JSON but an object instead of a list, so no record can be saved from it and
    // the menu falls back to its placeholder.
    f.settings.setBytes(ProjectHubModel::kRecentScenesKey, "{\"path\": \"a\"}");
    EXPECT_EQ(titles(e), (Titles {"No Recent Scenes"}));
    EXPECT_EQ(titles(e), (Titles {"No Recent Scenes"}));
    EXPECT_EQ(e.consoleLogs().back().message, "The recent scenes list could not be read; it is ignored and written anew");
    // One line for the scene that was gone and one for the unreadable list; the second build adds
    // none.
    EXPECT_EQ(e.consoleLogs().size(), lines + 2);
}

// One record that does not read costs only itself: the others stay in the menu and in the hub, and the line
// names the record skipped, once.
TEST(EditorMenus, AnUnreadableRecentRecordIsSkippedAndTheOthersKept)
{
    ModelFixture f;
    EditorState& e = f.make();
    f.scheduler.drain();
    // One damaged list: the settings key, the raw bytes stored there, the titles the menu must
    // still show, the exact console line, and how many records must be left.
    struct Case {
        const char* key;
        std::string stored;
        Titles shown;
        std::string line;
        size_t kept;
    };
    // Records are numbered from 1 in the message. Of the four projects, number 2 has a number for
    // its path and number 4 is no object, so 2 are kept. In the scenes list a record without
    // "project" is skipped, while one with an empty "project" is kept. The message prints a record
    // parsed and written out again, with its keys sorted, so "opened" comes before "path" there
    // although it was stored the other way round.
    const Case cases[] = {
        {ProjectHubModel::kRecentProjectsKey,
            R"([{"path":"/work/A","name":"Alpha","kind":"game","opened":2},{"path":3},)"
            R"({"path":"/work/B","name":"Beta","kind":"game","opened":1},7])",
            {"Alpha \u2014 /work/A", "Beta \u2014 /work/B"},
            R"(The recent projects list had unreadable records; skipped record 2 ({"path":3}), record 4 (7); )"
            "2 kept",
            2},
        {ProjectHubModel::kRecentScenesKey,
            R"([{"path":"/work/A/Scenes/Main.sscene","opened":2},{"path":"/work/B/Scenes/Side.sscene","project":"","opened":1}])",
            {"Side \u2014 /work/B/Scenes/Side.sscene"},
            R"(The recent scenes list had unreadable records; skipped record 1 ({"opened":2,"path":"/work/A/Scenes/Main.sscene"}); )"
            "1 kept",
            1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Empties both lists first: the projects kept by the first case would otherwise show up
        // among the titles of the second.
        f.settings.setBytes(ProjectHubModel::kRecentProjectsKey, "[]");
        f.settings.setBytes(ProjectHubModel::kRecentScenesKey, "[]");
        f.settings.setBytes(c.key, c.stored);
        // The key is a plain C string, so == between two of them would compare addresses; the
        // std::string makes it compare the text.
        if (c.key == std::string(ProjectHubModel::kRecentProjectsKey)) {
            // Read before any menu is built, from the damaged bytes, so stored() has to skip the
            // bad records itself.
            EXPECT_EQ(ProjectHubModel::stored(f.settings).size(), c.kept) << "the hub keeps them too";
        }
        e.consoleLogs.set({});
        // The first pass reports and rewrites the list; the second reads the rewritten one and
        // must show the same titles without another line.
        for (int pass = 0; pass < 2; ++pass) {
            Titles shown;
            const std::vector<EditorMenuGroup> groups = editorMenuCommands(e, {});
            for (const EditorMenuItem& entry : item(group(groups, "File"), "Open Recent").children)
                if (entry.kind == EditorMenuItem::Kind::Item && entry.enabled)
                    shown.push_back(entry.title);
            f.scheduler.drain();
            EXPECT_EQ(shown, c.shown);
        }
        ASSERT_EQ(f.messages(), (Titles {c.line})) << "one line, however often the menu is built";
        EXPECT_EQ(e.consoleLogs()[0].type, ConsoleLog::LogType::Warning);
        const nlohmann::json rewritten = nlohmann::json::parse(*f.settings.bytesValue(c.key));
        EXPECT_EQ(rewritten.size(), c.kept);
    }
}

// The settings keep 24 of each; the menu shows the ten newest projects, then the ten newest scenes.
TEST(EditorMenus, OpenRecentShowsTheTenNewestProjectsAndScenes)
{
    ModelFixture f;
    EditorState& e = f.make();
    f.scheduler.drain();
    Titles projects, scenes;
    // Eleven of each are recorded at rising times. Number 0 is the oldest and is left out of the
    // expected titles; inserting at the front puts 10 first and 1 last.
    for (int i = 0; i < 11; ++i) {
        const std::string n = std::to_string(i);
        ProjectHubModel::record(f.settings, "/work/P" + n, "P" + n, "project", 2000000000.0 + i);
        ProjectHubModel::recordScene(f.settings, "/work/P" + n + "/S" + n + ".sscene", "/work/P" + n, 2000000000.0 + i);
        if (i > 0) {
            projects.insert(projects.begin(), "P" + n + " \u2014 /work/P" + n);
            scenes.insert(scenes.begin(), "S" + n + " \u2014 /work/P" + n + "/S" + n + ".sscene");
        }
    }
    // Index 0 collects the projects and index 1 the scenes. The divider moves from one to the
    // other, so the array allows for exactly one divider.
    Titles shown[2];
    int part = 0;
    const std::vector<EditorMenuGroup> groups = editorMenuCommands(e, {});
    for (const EditorMenuItem& entry : item(group(groups, "File"), "Open Recent").children) {
        if (entry.kind == EditorMenuItem::Kind::Divider)
            ++part;
        else
            shown[part].push_back(entry.title);
    }
    EXPECT_EQ(shown[0], projects);
    EXPECT_EQ(shown[1], scenes);
}

TEST(EditorState, ARenameSendsTheTrimmedNameUnlessItIsEmptyOrUnchangedAndAnotherEntitysNameIsAllowed)
{
    ModelFixture f;
    EditorState& e = f.make();
    // The fake engine and the editor start from the same two entities, so a refresh alone changes
    // no name.
    f.bridge.entities = {{{"uuid", "a"}, {"name", "Crate"}}, {{"uuid", "b"}, {"name", "Lamp"}}};
    e.entityList.set({{"a", "Crate", ""}, {"b", "Lamp", ""}});
    f.scheduler.drain();
    f.bridge.takeCalls();
    auto renames = [&] {
        std::vector<std::string> out;
        for (const std::string& call : f.bridge.takeCalls())
            if (call.rfind("name ", 0) == 0)
                out.push_back(call);
        return out;
    };
    // A null in the last field means that no name may be sent. The cases share entity "a" and
    // build on each other: "Crate" counts as unchanged only while no earlier case has renamed it,
    // so it has to come before " Lamp ". That one is accepted although "b" has the same name.
    const struct {
        const char* text;
        bool renamed;
        const char* sent;
    } cases[] = {{"", false, nullptr}, {"  \t\n ", false, nullptr}, {"Crate", false, nullptr},
        {" Lamp ", true, "name a = Lamp"}, {"  Box ", true, "name a = Box"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.text);
        const size_t lines = e.consoleLogs().size();
        const int reads = f.bridge.entityReads;
        EXPECT_EQ(e.renameEntity("a", test.text), test.renamed);
        f.scheduler.drain();
        EXPECT_EQ(renames(), test.sent ? std::vector<std::string> {test.sent} : std::vector<std::string> {});
        EXPECT_EQ(e.consoleLogs().size(), lines) << "a rename reports nothing";
        EXPECT_EQ(f.bridge.entityReads > reads, test.renamed) << "only a rename the engine took refreshes";
    }
    // The name from the last case, trimmed, has reached the editor's own list.
    EXPECT_EQ(e.entityList()[0].name, "Box");
}

TEST(EditorMenus, ProjectDocumentsAndBuildItems)
{
    ModelFixture f;
    EditorState& e = f.make();
    auto documents = [&] {
        Titles out;
        bool enabled = true;
        const auto groups = editorMenuCommands(e, {});
        const auto& window = group(groups, "Window additions").items;
        // The documents start at index 4 of the group and run up to the next entry that isn't a
        // plain item, which must be there to end the loop. The flag is true only if each of them
        // is enabled.
        for (size_t i = 4; window[i].kind == EditorMenuItem::Kind::Item; ++i) {
            out.push_back(window[i].title);
            enabled = enabled && window[i].enabled;
        }
        return std::make_pair(out, enabled);
    };
    auto buildEnabled = [&] {
        const auto groups = editorMenuCommands(e, {});
        return item(group(groups, "Build"), "Build Debug").enabled && item(group(groups, "Build"), "Build Release").enabled;
    };
    EXPECT_EQ(documents().first, (Titles {"World", "Source", "Animation", "Build & Bake", "Project Settings"}));
    // False says that at least one document is disabled, not that all are; the same holds for
    // buildEnabled().
    EXPECT_FALSE(documents().second);
    EXPECT_FALSE(buildEnabled());
    e.hasProject.set(true);
    e.spatialEnabled.set(true);
    EXPECT_EQ(documents().first, (Titles {"World", "Source", "Experiments", "Animation", "Build & Bake", "Project Settings"}));
    EXPECT_TRUE(documents().second);
    EXPECT_TRUE(buildEnabled());
    // A running build disables the build items even though the project is still open.
    e.isBuildingGame.set(true);
    EXPECT_FALSE(buildEnabled());

    // Hides the console in both ways, so the menu action has to show it, select its tab and open
    // the dock.
    e.dockCollapsed.set(true);
    e.showConsole.set(false);
    const auto groups = editorMenuCommands(e, {});
    item(group(groups, "Window additions"), "Console").action();
    EXPECT_TRUE(e.showConsole());
    EXPECT_EQ(e.dockTab(), DockTab::Console);
    EXPECT_FALSE(e.dockCollapsed());
    item(group(groups, "Window additions"), "Hierarchy").action();
    item(group(groups, "Window additions"), "Hierarchy").action();
    EXPECT_TRUE(e.showHierarchy());
    EXPECT_EQ(e.activeDocument(), EditorDocument::World);
}

TEST(BuildOutputText, EmptyWholeAndErrorsOnly)
{
    EXPECT_EQ(BuildOutput::displayText("", false), "No build output yet.");
    EXPECT_EQ(BuildOutput::displayText("", true), "No build output yet.");
    // Mixes three line breaks: \n, \r\n and a lone \r. The full text comes back byte for byte,
    // while the filtered text is joined again with \n and has none at the end.
    const std::string output = "Compiling\nwarning: x\r\nERROR y\rBuild FAILED\n";
    EXPECT_EQ(BuildOutput::displayText(output, false), output);
    EXPECT_EQ(BuildOutput::displayText(output, true), "warning: x\nERROR y\nBuild FAILED");
    // Output without a matching line gives an empty text; the "No build output yet." message is
    // kept for when there is no output.
    EXPECT_EQ(BuildOutput::displayText("Compiling\nLinking\n", true), "");
    // Words that straddle the folding's 16-byte blocks, and near misses.
    EXPECT_EQ(BuildOutput::errorsOnly("0123456789abcdeWarNing here\nnothing to see in this line\nerro r\nfaile\nxFAILEDx"),
        "0123456789abcdeWarNing here\nxFAILEDx");
}

TEST(BuildOutputText, LinesSplitAtEveryBreakAndDropEmptyOnes)
{
    // The multi-byte breaks are the UTF-8 forms of U+0085, U+2028 and U+2029. The letters after
    // them, g, h and i, are no hex digits and so end the \x escapes; a letter from a to f there
    // would be read as part of the number.
    const std::string text = "a\nb\vc\fd\re\r\nf\xC2\x85g\xE2\x80\xA8h\xE2\x80\xA9i\n\n\r\n";
    const auto lines = BuildOutput::lines(text);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.end()),
        (std::vector<std::string> {"a", "b", "c", "d", "e", "f", "g", "h", "i"}));
    // The final break doesn't count as a line of its own, so the last two of three are 2 and 3.
    // Asking for more lines than there are returns them all.
    EXPECT_EQ(BuildOutput::lastLines("1\n2\n3\n", 2), "2\n3");
    EXPECT_EQ(BuildOutput::lastLines("1\n2\n", 12), "1\n2");
}
