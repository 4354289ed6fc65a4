/*
 * Tests two units against fakes: a reader that limits concurrent inspector fetches, and a view
 * model that loads, edits and sends project settings. Answers come from a table in the fake
 * bridge, writes are read back from its call log, and time moves when a test drains or advances
 * the scheduler. A settings test therefore prepares its answer first, builds the model or calls
 * refresh, drains, and then checks fields or sent JSON. Reading the call log empties it, so the
 * order of the checks matters: each count covers what was sent since the previous look.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "UI/Inspector/InspectorReadback.h"
#include "UI/Project/ProjectSettingsViewModel.h"

#include <gtest/gtest.h>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
using Calls = std::vector<std::string>;

namespace {

/// A readback over a fetch whose completions the test calls.
struct HeldFetch {
    // Each entry pairs "uuid|section" with the completion to call, in the order the fetches were
    // started.
    std::vector<std::pair<std::string, InspectorReadback::Completion>> reads;
    // The returned function captures this, so the HeldFetch must stay in place and outlive every
    // reader that can still start a fetch.
    InspectorReadback::Fetch fetch()
    {
        return [this](const std::string& uuid, const std::string& section, InspectorReadback::Completion done) {
            reads.emplace_back(uuid + "|" + section, std::move(done));
        };
    }
    // The answer carries the fetch's own index as "n", which lets a test tell which fetch supplied
    // the data a callback received.
    void complete(size_t i) { reads[i].second(json {{"n", int(i)}}); }
};

// Takes the bridge's whole call log and returns the JSON text of the project settings writes, in
// order. Calls of other kinds are discarded with it, so a second look starts from nothing. The
// prefix "projectSettings " is 16 characters long, hence substr(16).
std::vector<std::string> sentSettings(FakeEditorBridge& bridge)
{
    std::vector<std::string> sent;
    for (const std::string& call : bridge.takeCalls())
        if (call.rfind("projectSettings ", 0) == 0)
            sent.push_back(call.substr(16));
    return sent;
}

std::vector<std::string> names(const std::vector<RenderProfileItem>& items)
{
    std::vector<std::string> out;
    for (const RenderProfileItem& i : items)
        out.push_back(i.name);
    return out;
}

// Gives a test an editor state on top of the fakes in ModelFixture. The base is constructed before
// e, so make() can already use them.
struct SettingsFixture : ModelFixture {
    EditorState& e = make();
    // Replaces the stored answer under the "info" key. A model sees it at its next read, not at
    // once.
    void answer(json info) { bridge.inspectorAnswers["projectSettings"] = {{"info", std::move(info)}}; }
};

} // namespace

TEST(InspectorReadback, KeepsOneReadInFlightOneWaitingAndAppliesOnlyTheNewestKey)
{
    struct Step {
        const char* label;
        std::vector<std::pair<std::string, std::string>> reads; // uuid, section, all made while read 0 is in flight
        std::vector<std::string> fetched;                       // after every read completed
        std::vector<std::string> applied;
    };
    // Applied entries read "request:fetch". With A, B, A, request 0 is in flight, B waits and is
    // then replaced by request 2. Answer 0 is dropped although its key equals the newest one,
    // because B was asked for in between, so "2:1" alone remains. With the same key three times
    // nothing intervened, so request 0 still gets its answer, and request 2 takes the place of
    // request 1.
    const Step steps[] = {
        {"same key three times", {{"A", "s"}, {"A", "s"}, {"A", "s"}}, {"A|s", "A|s"}, {"0:0", "2:1"}},
        {"another entity", {{"A", "s"}, {"B", "s"}}, {"A|s", "B|s"}, {"1:1"}},
        {"A, B, A", {{"A", "s"}, {"B", "s"}, {"A", "s"}}, {"A|s", "A|s"}, {"2:1"}},
        {"keys keep uuid and section apart", {{"ab", "c"}, {"a", "bc"}}, {"ab|c", "a|bc"}, {"1:1"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.label);
        HeldFetch held;
        InspectorReadback reader(held.fetch());
        std::vector<std::string> applied;
        // The index is captured by value because the callbacks run after this loop has ended.
        for (size_t i = 0; i < step.reads.size(); ++i)
            reader.read(step.reads[i].first, step.reads[i].second,
                [&applied, i](const json& a) { applied.push_back(std::to_string(i) + ":" + a["n"].dump()); });
        EXPECT_EQ(held.reads.size(), 1u); // the others wait
        held.complete(0);
        // This has to be an ASSERT, since completing fetch 1 would otherwise index past the end of
        // the list.
        ASSERT_EQ(held.reads.size(), 2u); // the newest waiting request started before the answer was handed on
        held.complete(1);
        std::vector<std::string> fetched;
        for (auto& r : held.reads)
            fetched.push_back(r.first);
        EXPECT_EQ(fetched, step.fetched);
        EXPECT_EQ(applied, step.applied);
    }

    // Cancel and teardown apply nothing that was asked before.
    HeldFetch held;
    // Declared outside the block, like held, so both still exist when a completion arrives after
    // the reader is destroyed.
    int applied = 0;
    {
        InspectorReadback reader(held.fetch());
        reader.read("", "x", [&](const json&) { ++applied; });
        // The requests before and after the cancel share one key, so comparing keys could not tell
        // them apart. Answer 0 must be dropped because of the cancel, and answer 1 makes the count
        // 1.
        reader.cancel();
        reader.read("", "x", [&](const json&) { ++applied; });
        held.complete(0);
        held.complete(1);
        EXPECT_EQ(applied, 1);
        reader.read("", "x", [&](const json&) { ++applied; });
        reader.read("", "y", [&](const json&) { ++applied; });
    }
    // Fetch 2 finishes after its reader is gone. Nothing is applied, and the waiting "y" request
    // is not started, so the fetch count stays at 3.
    held.complete(2);
    EXPECT_EQ(held.reads.size(), 3u);
    EXPECT_EQ(applied, 1);
}

TEST(ProjectSettingsModel, AStoredMacOSOrEmptyBuildTargetStandsForThisBuildsLinuxTarget)
{
    // The match is exact: "macos" in lower case is passed through unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"macOS", "Linux"}, {"", "Linux"}, {"Linux", "Linux"}, {"iOS", "iOS"}, {"macos", "macos"}};
    for (const auto& [stored, shown] : cases)
        EXPECT_EQ(ProjectSettingsViewModel::shownBuildTarget(stored), shown) << stored;
}

TEST(ProjectSettingsModel, RefreshFillsFallbacksAndDefaultsAndWritesNothingBack)
{
    SettingsFixture f;
    // Without "info" strings keep their values and the lists get their defaults.
    f.bridge.inspectorAnswers["projectSettings"] = {{"other", 1}};
    ProjectSettingsViewModel model(f.e);
    f.scheduler.drain();
    EXPECT_EQ(model.defaultRenderProfile(), "High");
    // The stored value stays "macOS" in the model; the mapping to the Linux target is a separate
    // step for display.
    EXPECT_EQ(model.buildTarget(), "macOS");
    EXPECT_EQ(model.assetPaths(), (std::vector<std::string> {"Assets"}));
    EXPECT_EQ(names(model.renderProfiles()), (std::vector<std::string> {"Low", "Medium", "High", "Ultra"}));
    EXPECT_EQ(names(model.qualityPresets()), names(model.renderProfiles()));
    EXPECT_EQ(model.renderProfiles()[0].quality, (QualitySettings {0, 512, 1, 2, 0.85, 1.0, 0, 0}));
    ASSERT_EQ(model.inputBindings().size(), 7u);
    EXPECT_EQ(model.inputBindings()[6].action, "Jump");
    EXPECT_EQ(model.inputBindings()[6].key, "Space");
    // Compares the whole log, so filling in defaults must cause neither a write nor a second read.
    EXPECT_EQ(f.bridge.takeCalls(), (Calls {"readInspector /projectSettings"}));

    f.answer({{"defaultRenderProfile", "Cinematic"}, {"productName", "Game"}, {"assetPaths", json::array()},
        {"renderProfiles", {{{"quality", {{"shadowResolution", "big"}, {"renderScale", 0.5}}}}, {{"name", "Low"}}}},
        {"qualityPresets", {1, 2}}, {"inputBindings", {{{"action", "Fire"}, {"scale", 0.5}, {"invert", 1}}}}});
    // Kept to show that the list is left alone: a rebuilt list with equal names could still carry
    // new ids.
    const uint64_t oldId = model.qualityPresets()[0].id;
    model.refresh();
    f.scheduler.drain();
    EXPECT_EQ(names(model.renderProfiles()), (std::vector<std::string> {"Profile", "Low"}));
    // "big" is not a number, so the shadow resolution falls back to 2048, while the valid 0.5
    // beside it is kept.
    EXPECT_EQ(model.renderProfiles()[0].quality, (QualitySettings {2, 2048, 4, 8, 0.5, 0.0, 2, 0}));
    EXPECT_EQ(model.defaultRenderProfile(), "Profile"); // "Cinematic" names no profile: the first one is the default
    EXPECT_EQ(model.productName(), "Game");
    EXPECT_EQ(model.assetPaths(), (std::vector<std::string> {"Assets"}));
    EXPECT_EQ(model.qualityPresets()[0].id, oldId); // a list of non-objects keeps the current list
    ASSERT_EQ(model.inputBindings().size(), 1u);
    // The id is copied from the item itself, so the comparison tests the other fields. The number
    // 1 is not accepted as a boolean, which leaves invert false.
    EXPECT_EQ(model.inputBindings()[0], (InputBindingItem {model.inputBindings()[0].id, "Fire", "", "", 0.5, false}));
    EXPECT_TRUE(sentSettings(f.bridge).empty());
}

TEST(ProjectSettingsModel, ApplySendsNineKeysTextWritesWaitForThePauseAndAreFlushed)
{
    SettingsFixture f;
    // Held by pointer so that the last flush case can destroy the model while a write is pending.
    auto model = std::make_unique<ProjectSettingsViewModel>(f.e);
    f.scheduler.drain();
    f.bridge.takeCalls();
    model->apply();
    const auto sent = sentSettings(f.bridge);
    ASSERT_EQ(sent.size(), 1u);
    const json settings = json::parse(sent[0]);
    EXPECT_EQ(settings.size(), 9u);
    EXPECT_EQ(settings["renderProfiles"][0]["quality"].size(), 8u);
    EXPECT_EQ(settings["inputBindings"][0],
        (json {{"action", "MoveForward"}, {"key", "W"}, {"mouseButton", ""}, {"scale", 1.0}, {"invert", false}}));

    // Three keystrokes 0.2 s apart write once, 0.5 s after the last.
    for (const char* text : {"a", "ab", "abc"}) {
        model->productName.set(text);
        model->applySoon();
        f.scheduler.advance(0.2);
    }
    EXPECT_TRUE(sentSettings(f.bridge).empty());
    // The last keystroke came at 0.4 s and the loop ended at 0.6 s, so the write is due at 0.9 s.
    // This step reaches 0.89 s, the next one 0.91 s.
    f.scheduler.advance(0.29);
    EXPECT_TRUE(sentSettings(f.bridge).empty());
    f.scheduler.advance(0.02);
    ASSERT_EQ(sentSettings(f.bridge).size(), 1u);
    f.scheduler.advance(1.0);
    EXPECT_TRUE(sentSettings(f.bridge).empty());

    // A held write goes out before a project opens, before the editor closes and when the model goes.
    for (int way = 0; way < 3; ++way) {
        // Destroying the model must stay the last case, as the other two need it alive.
        SCOPED_TRACE(way);
        model->productName.set("held " + std::to_string(way));
        model->applySoon();
        if (way == 0)
            f.e.openProject("/nowhere/Project.txt");
        else if (way == 1)
            f.e.canCloseEditor();
        else
            model.reset();
        const auto flushed = sentSettings(f.bridge);
        ASSERT_EQ(flushed.size(), 1u);
        EXPECT_EQ(json::parse(flushed[0])["productName"], "held " + std::to_string(way));
    }
    // Lets any leftover timer run out: a flushed write must not be sent a second time, even with
    // the model gone.
    f.scheduler.advance(1.0);
    EXPECT_TRUE(sentSettings(f.bridge).empty());
}

TEST(ProjectSettingsModel, PathsProfilesAndSceneQuality)
{
    SettingsFixture f;
    f.e.projectRootURL.set(std::filesystem::path("/p/Game"));
    ProjectSettingsViewModel model(f.e);
    f.scheduler.drain();
    // The root itself yields its folder name, and a trailing slash makes no difference.
    // "/p/GameExtras" begins with the root's text but lies outside the folder, so it stays
    // absolute.
    for (auto [chosen, expected] : {std::pair {"/p/Game/Art/Models", "Art/Models"}, {"/p/Game/Art/Models/", "Art/Models"},
             {"/p/Game", "Game"}, {"/p/Game/", "Game"}, {"/q/Other", "/q/Other"}, {"/p/GameExtras", "/p/GameExtras"}}) {
        SCOPED_TRACE(chosen);
        EXPECT_EQ(model.makeRelativePath(chosen), expected);
    }
    f.bridge.takeCalls();
    f.dialogs.panelAnswers = {"/p/Game/Art", "/p/Game/Art/"};
    model.addAssetPath();
    model.addAssetPath(); // already listed: nothing sent
    EXPECT_EQ(model.assetPaths(), (std::vector<std::string> {"Assets", "Art"}));
    EXPECT_EQ(sentSettings(f.bridge).size(), 1u);
    EXPECT_EQ(f.dialogs.openPanels.back().prompt, "Add Path");
    // Removing both entries empties the list, which falls back to "Assets", and that fallback is
    // what gets sent.
    model.removeAssetPaths({0, 1});
    EXPECT_EQ(json::parse(sentSettings(f.bridge).at(0))["assetPaths"], json::array({"Assets"}));

    // Removing the default makes the first remaining one the default; removing the last refills with "High".
    model.defaultRenderProfile.set("Medium");
    model.removeRenderProfile(1);
    EXPECT_EQ(model.defaultRenderProfile(), "Low");
    model.removeRenderProfile(7);
    model.removeRenderProfile(-1);
    // The single write belongs to the removal of "Medium". Indices 7 and -1 are out of range and
    // send nothing.
    EXPECT_EQ(sentSettings(f.bridge).size(), 1u);
    while (model.renderProfiles().size() > 1)
        model.removeRenderProfile(0);
    model.removeRenderProfile(0);
    EXPECT_EQ(names(model.renderProfiles()), (std::vector<std::string> {"Low", "Medium", "High", "Ultra"}));
    EXPECT_EQ(model.defaultRenderProfile(), "High");
    model.addRenderProfile();
    model.addRenderProfile();
    EXPECT_EQ(model.renderProfiles().back().name, "Custom");
    EXPECT_EQ(model.renderProfiles().back().quality, QualitySettings());

    // Emptied presets and bindings stay empty and are sent so.
    while (!model.qualityPresets().empty())
        model.removeQualityPreset(0);
    while (!model.inputBindings().empty())
        model.removeInputBinding(0);
    // Taking the last write also clears the log, which the exact count after applySceneQuality
    // relies on.
    const json last = json::parse(sentSettings(f.bridge).back());
    EXPECT_EQ(last["qualityPresets"], json::array());
    EXPECT_EQ(last["inputBindings"], json::array());

    model.applySceneQuality(QualitySettings(), false);
    const auto calls = f.bridge.takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    const json scene = json::parse(calls[0].substr(std::string("sceneSettings ").size()));
    // The eight quality fields plus overrideProject.
    EXPECT_EQ(scene["quality"].size(), 9u);
    EXPECT_EQ(scene["quality"]["overrideProject"], false);
    f.scheduler.drain();
    EXPECT_EQ(f.messages().back(), "Applied quality to active scene");

    // The first case sets the startup scene. The other two lie outside the project root and must
    // leave that value standing, so the order of the cases matters.
    for (auto [scene, expected] : {std::pair {"/p/Game/Scenes/Level1.sscene", "Scenes/Level1.sscene"},
             {"/p/GameOld/Level1.sscene", "Scenes/Level1.sscene"}, {"/elsewhere/L.sscene", "Scenes/Level1.sscene"}}) {
        SCOPED_TRACE(scene);
        f.e.sceneURL.set(std::filesystem::path(scene));
        model.useCurrentSceneAsStartup();
        EXPECT_EQ(model.startupScene(), expected);
    }
}
