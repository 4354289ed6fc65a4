/*
 * Exercises the volume effect inspector and the sheet that imports volume files, both over the
 * fake bridge, dialogs and scheduler. The inspector keeps its state as one JSON object, which a
 * full read replaces and a tick updates only in its live keys, while edits send single keys and
 * controls send actions. A chosen file either goes straight to the effect or becomes an import
 * selection. The sheet starts one import at a time and acts on the result when the bridge's
 * completion runs, which the tests trigger by hand to place events in between.
 */
#include "Editor/UI/Kit/EditorModelFakes.h"
#include "UI/Inspector/Sections/VolumeEffectInspectorModel.h"
#include "UI/Inspector/Sections/VolumeImportSheetModel.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Solvarin;
using namespace Solvarin::Testing;
using nlohmann::json;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

namespace {

/// The volume inspector's and the import sheet's models over the fakes, inspecting "fx".
struct VolumeModelFixture : ModelFixture {
    // Members are built in the order of declaration, after the base, so e must stay above the
    // model that is constructed from it.
    EditorState& e = make();
    VolumeEffectInspectorModel model {e, "fx"};

    void answer(const json& info) { bridge.inspectorAnswers["volume"] = {{"info", info}}; }
    /// The calls made since the last take, without the entity reads of a refresh.
    Calls calls()
    {
        Calls out;
        for (std::string& call : bridge.takeCalls())
            if (!call.starts_with("readInspector"))
                out.push_back(std::move(call));
        return out;
    }
    // Empties the log whether or not the call is found, so a second question about the same
    // stretch would find nothing.
    bool called(const std::string& call)
    {
        const Calls all = bridge.takeCalls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }
};

TEST(VolumeInspectorModel, ReadOutsAndTheTickThatRefreshesOnlyTheLiveKeys)
{
    VolumeModelFixture f;
    // 3145728 bytes are 3 * 1048576, shown as 3.0 MiB, and the times are shown with two decimals.
    f.answer({{"asset", "Volumes/Plume.svol"}, {"time", 1.5}, {"duration", 4}, {"frameCount", 120},
        {"residentBytes", 3145728}, {"playing", true}, {"densityScale", 5}, {"error", ""}});
    f.model.shown();
    f.scheduler.drain();
    EXPECT_EQ(f.model.timeLine(), "1.50 / 4.00 s \u00b7 120 frames");
    EXPECT_EQ(f.model.cacheLine(), "Decoded frame cache: 3.0 MiB");
    EXPECT_TRUE(f.model.showsTimeline());
    EXPECT_EQ(f.model.text("asset"), "Volumes/Plume.svol");

    // An edit is kept by the tick; the asset's keys leave with its failed load and the error arrives.
    f.model.set("densityScale", 9);
    // This answer lacks duration, frameCount and residentBytes. The tick drops those live keys,
    // which hides the timeline and brings the cache line to 0.0. The asset and the density are not
    // live keys, so their new values here must be left alone.
    f.answer({{"asset", "other.svol"}, {"time", 0}, {"playing", false}, {"densityScale", 1}, {"error", "bad"}});
    f.scheduler.advance(VolumeEffectInspectorModel::kTickSeconds);
    f.scheduler.drain();
    EXPECT_EQ(f.model.number("densityScale"), 9.0);
    EXPECT_EQ(f.model.text("asset"), "Volumes/Plume.svol");
    EXPECT_FALSE(f.model.showsTimeline());
    EXPECT_FALSE(f.model.state.contains("frameCount"));
    EXPECT_EQ(f.model.cacheLine(), "Decoded frame cache: 0.0 MiB");
    EXPECT_EQ(f.model.text("error"), "bad");

    // A full read replaces everything; "info" of another kind empties the state to the fallbacks.
    f.model.load();
    f.scheduler.drain();
    EXPECT_EQ(f.model.text("asset"), "other.svol");
    // An array is valid JSON but no record, so the state becomes an empty object and the getters
    // return their fallbacks.
    f.bridge.inspectorAnswers["volume"] = {{"info", json::array()}};
    f.model.load();
    f.scheduler.drain();
    EXPECT_EQ(f.model.state, json::object());
    EXPECT_TRUE(f.model.flag("enabled", true));
    EXPECT_EQ(f.model.color("smokeColor"), (std::array<float, 3> {1.0f, 1.0f, 1.0f}));
}

TEST(VolumeInspectorModel, EditsSendOneKeyAndControlsSendTheirActions)
{
    VolumeModelFixture f;
    f.bridge.takeCalls();
    struct Case {
        const char* name;
        std::function<void(VolumeEffectInspectorModel&)> act;
        Calls expected;
    };
    // Each case starts from an empty state, so a missing "playing" key counts as paused, and the
    // pause case sets the key itself. Typed numbers are trimmed and keep their form: " 300 " is
    // sent as 300 with no limit applied, "0.5" as 0.5, and empty text as null.
    const std::vector<Case> cases = {
        {"restart plays from 0", [](auto& m) { m.restart(); }, {"controlVolumeEffect fx play 0"}},
        {"paused shows resume", [](auto& m) { m.togglePause(); }, {"controlVolumeEffect fx resume 0"}},
        {"playing shows pause",
            [](auto& m) {
                m.state["playing"] = true;
                m.togglePause();
            },
            {"controlVolumeEffect fx pause 0"}},
        {"stop", [](auto& m) { m.stop(); }, {"controlVolumeEffect fx stop 0"}},
        {"the slider seeks", [](auto& m) { m.seek(1.25); }, {"controlVolumeEffect fx seek 1.25"}},
        {"300 ray steps go out unclamped", [](auto& m) { m.commitNumber("raySteps", " 300 "); },
            {"setVolumeEffect fx {\"raySteps\":300}"}},
        {"a fraction goes out as typed", [](auto& m) { m.commitNumber("anisotropy", "0.5"); },
            {"setVolumeEffect fx {\"anisotropy\":0.5}"}},
        {"a cleared field sends null", [](auto& m) { m.commitNumber("densityScale", ""); },
            {"setVolumeEffect fx {\"densityScale\":null}"}},
        {"a colour sends three numbers", [](auto& m) { m.setColor("smokeColor", 0.5f, 0.25f, 1.0f); },
            {"setVolumeEffect fx {\"smokeColor\":[0.5,0.25,1.0]}"}},
        {"a toggle", [](auto& m) { m.set("looping", false); }, {"setVolumeEffect fx {\"looping\":false}"}},
        {"reload, then a read", [](auto& m) { m.reloadAsset(); }, {"controlVolumeEffect fx reload 0"}},
        {"remove", [](auto& m) { m.remove(); }, {"removeVolumeEffect fx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this reset, the playing flag set by one case would carry over into the next
        // ones.
        f.model.state = json::object();
        c.act(f.model);
        // Runs any work an action queued, so that its calls are in the log before it is taken.
        f.scheduler.drain();
        const Calls all = f.bridge.takeCalls();
        Calls calls;
        // Reads are left out of the comparison; the one that reloading causes is checked on its
        // own after the loop.
        std::copy_if(all.begin(), all.end(), std::back_inserter(calls),
            [](const std::string& call) { return !call.starts_with("readInspector"); });
        EXPECT_EQ(calls, c.expected);
    }
    // Seeking changes the shown time at once, without waiting for a read.
    f.model.seek(2.5);
    EXPECT_EQ(f.model.number("time"), 2.5);
    EXPECT_EQ(f.model.number("densityScale"), 0.0) << "a cleared field reads as 0";
    f.model.reloadAsset();
    f.scheduler.drain();
    EXPECT_TRUE(f.called("readInspector fx/volume"));
}

TEST(VolumeInspectorModel, AChosenManifestInsideTheAssetsIsSentAndAnyOtherOpensTheSheet)
{
    VolumeModelFixture f;
    const fs::path assets = "/work/Game/Assets";
    struct Case {
        const char* name;
        std::optional<fs::path> projectAssets;
        std::optional<fs::path> assetRoot;
        std::string chosen;
        bool sent;
    };
    // Being inside is decided by whole path parts: "/work/Game/AssetsOld" begins with the same
    // text as the root but lies beside it. Dots are resolved first, which turns
    // "/work/Game/Assets/../x.svol" into "/work/Game/x.svol", outside the root. The asset root is
    // used here where no project assets folder is set.
    const std::vector<Case> cases = {
        {"inside the assets", assets, std::nullopt, "/work/Game/Assets/Volumes/x.svol", true},
        {"a sibling starting with the root's name", assets, std::nullopt, "/work/Game/AssetsOld/x.svol", false},
        {"dot segments resolved first", assets, std::nullopt, "/work/Game/Assets/../x.svol", false},
        {"the asset root stands in", std::nullopt, fs::path("/work/Root"), "/work/Root/x.svol", true},
        {"no root at all", std::nullopt, std::nullopt, "/work/Game/Assets/x.svol", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.e.projectAssetsURL.set(c.projectAssets);
        f.e.assetRootURL.set(c.assetRoot);
        // A selection left by an earlier case would spoil the check that a sent file opens no
        // sheet.
        f.model.importSelection.reset();
        // The fake panel takes its answers from this queue, so the choice has to be there before
        // the call.
        f.dialogs.panelAnswers.push_back(c.chosen);
        f.bridge.takeCalls();
        f.model.chooseAsset();
        const Calls calls = f.calls();
        EXPECT_EQ(f.dialogs.openPanels.back().allowedFileTypes, std::vector<std::string> {"svol"});
        if (c.sent) {
            EXPECT_EQ(calls, Calls {"setVolumeEffect fx " + json({{"asset", c.chosen}}).dump()});
            EXPECT_FALSE(f.model.importSelection);
        } else {
            EXPECT_TRUE(calls.empty());
            // Must be an ASSERT, since the next line dereferences the optional.
            ASSERT_TRUE(f.model.importSelection);
            EXPECT_EQ(f.model.importSelection->url, c.chosen);
        }
    }
    // A source: a file or a folder, every choice a new selection; a cancelled panel changes nothing.
    f.dialogs.panelAnswers.push_back("/data/fire");
    f.model.chooseSource();
    EXPECT_TRUE(f.dialogs.openPanels.back().canChooseDirectories);
    const std::string first = f.model.importSelection->id;
    // The same path again, so only the id can tell the second choice from the first.
    f.dialogs.panelAnswers.push_back("/data/fire");
    f.model.chooseSource();
    EXPECT_NE(f.model.importSelection->id, first);
    // No answer is queued this time, which stands for a cancelled panel.
    f.model.chooseSource();
    EXPECT_EQ(f.model.importSelection->url, "/data/fire");
}

/// The sheet's model over the fakes, with its import answered by hand.
struct SheetFixture : ModelFixture {
    // Declared before the sheet, so that it is bound when the constructor body builds the sheet
    // from it.
    EditorState& e = make();
    int closed = 0;
    std::unique_ptr<VolumeImportSheetModel> sheet;

    SheetFixture(const std::string& source, std::optional<std::string> target)
    {
        e.projectAssetsURL.set(fs::path("/work/Game/Assets"));
        sheet = std::make_unique<VolumeImportSheetModel>(e, source, std::move(target));
        // The callback holds this fixture's address, so the fixture must stay where it was
        // constructed.
        sheet->onClose = [this] { ++closed; };
        // Runs the work left from setting up and then clears the console, so that later checks of
        // the messages are not met by older lines.
        scheduler.drain();
        e.consoleLogs.set({});
    }
    void answer(const json& result)
    {
        // A failed ASSERT leaves only this helper, not the test that called it, but it keeps
        // back() from being used on an empty list.
        ASSERT_FALSE(bridge.volumeImports.empty());
        bridge.volumeImports.back().completion(result);
        scheduler.drain();
    }
    bool called(const std::string& call)
    {
        const Calls all = bridge.takeCalls();
        return std::find(all.begin(), all.end(), call) != all.end();
    }
    // The path lies inside the project assets folder that the constructor sets.
    static json success() { return {{"success", true}, {"manifest", "/work/Game/Assets/Volumes/fire/fire.svol"}, {"error", ""}}; }
};

TEST(VolumeImportSheetModel, CookOptionsShowForSourcesThatAreNotManifests)
{
    struct Case {
        const char* source;
        bool cook;
    };
    // Only the last extension counts, whatever its case: "fire.SVol" is a manifest and
    // "fire.svol.vdb" is not. A folder without an extension gets the cook options too.
    for (const Case c : {Case {"/d/fire.svol", false}, Case {"/d/fire.SVol", false}, Case {"/d/fire.vdb", true},
             Case {"/d/frames", true}, Case {"/d/fire.svol.vdb", true}}) {
        SCOPED_TRACE(c.source);
        SheetFixture f(c.source, std::nullopt);
        EXPECT_EQ(f.sheet->showsCookOptions(), c.cook);
        EXPECT_TRUE(f.sheet->showsSceneToggles());
    }
    // The trailing slash is deliberate: std::filesystem gives such a path an empty file name, yet
    // the sheet must show "frames". A target also hides the scene toggles.
    SheetFixture f("/d/frames/", "fx");
    EXPECT_EQ(f.sheet->sourceName(), "frames");
    EXPECT_FALSE(f.sheet->showsSceneToggles());
    // The same ten options go out for every source, unchecked.
    f.sheet->count = -4;
    f.sheet->startImport();
    const json options = f.bridge.volumeImports.back().options;
    EXPECT_EQ(options.size(), 10u);
    EXPECT_EQ(options["count"], -4);
    EXPECT_EQ(options["upAxis"], "Z");
    EXPECT_EQ(options["fps"], 30.0);
}

TEST(VolumeImportSheetModel, ASuccessfulImportFeedsTheTargetOrCreatesAnEffect)
{
    struct Case {
        const char* name;
        std::optional<std::string> target;
        bool addToScene;
        bool fireLight;
        std::string entityCall;
    };
    const std::string manifest = SheetFixture::success()["manifest"];
    // A target takes the manifest whatever the toggles say. Without one, addToScene decides
    // whether an effect is created, and fireLight matters only then; an empty string means that no
    // such call is expected.
    const std::vector<Case> cases = {
        {"a target takes the manifest", std::string("fx"), true, true,
            "setVolumeEffect fx " + json({{"asset", manifest}}).dump()},
        {"a new effect with its light", std::nullopt, true, true, "createVolumeEffect " + manifest + " light"},
        {"a new effect without a light", std::nullopt, true, false, "createVolumeEffect " + manifest + " nolight"},
        {"nothing added", std::nullopt, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SheetFixture f("/d/fire.vdb", c.target);
        f.sheet->addToScene = c.addToScene;
        f.sheet->fireLight = c.fireLight;
        f.sheet->startImport();
        EXPECT_TRUE(f.sheet->importing());
        // Drops the calls made by starting, so that the search below sees only what the completion
        // causes.
        f.bridge.takeCalls();
        f.answer(SheetFixture::success());
        const Calls calls = f.bridge.takeCalls();
        const auto madeEntity = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.starts_with("setVolumeEffect") || call.starts_with("createVolumeEffect");
        });
        EXPECT_EQ(madeEntity != calls.end() ? *madeEntity : std::string(), c.entityCall);
        EXPECT_EQ(f.messages(), Calls {"Imported volume: fire.svol"});
        // The sheet closes once on success, even when nothing was added to the scene.
        EXPECT_EQ(f.closed, 1);
        EXPECT_FALSE(f.sheet->importing());
    }
}

TEST(VolumeImportSheetModel, CancelAndFailureKeepTheSheetOpenAndImportClearsTheError)
{
    SheetFixture f("/d/fire.vdb", std::nullopt);
    f.sheet->startImport();
    EXPECT_STREQ(f.sheet->cancelTitle(), "Cancel Import");
    f.sheet->startImport();
    EXPECT_EQ(f.bridge.volumeImports.size(), 1u) << "a second import while one runs";
    // During an import, cancelling only asks the bridge to stop. The sheet stays open and
    // importing until the completion arrives.
    f.sheet->cancel();
    EXPECT_TRUE(f.called("cancelVolumeImport"));
    EXPECT_EQ(f.closed, 0);
    EXPECT_TRUE(f.sheet->importing());
    f.answer({{"success", false}, {"manifest", ""}, {"error", "Volume import cancelled"}});
    EXPECT_EQ(f.sheet->error, "Volume import cancelled");
    EXPECT_STREQ(f.sheet->cancelTitle(), "Cancel");
    EXPECT_EQ(f.closed, 0);

    // "Import" again clears the error before the new import answers; an answer without text is generic.
    f.sheet->startImport();
    EXPECT_EQ(f.sheet->error, "");
    // Neither a true success nor an error text is given, so the generic message stands in.
    f.answer({{"success", 0}});
    EXPECT_EQ(f.sheet->error, "Volume import failed.");
    EXPECT_TRUE(f.messages().empty());
    // With no import running, the same button closes the sheet and makes no request to wait for.
    f.sheet->cancel();
    EXPECT_EQ(f.closed, 1);
}

TEST(VolumeImportSheetModel, AProjectThatChangedDuringTheImportTouchesNothing)
{
    SheetFixture f("/d/fire.vdb", std::nullopt);
    f.sheet->startImport();
    // The switch falls between the start and the answer. Although the import itself succeeds, its
    // result must not enter the new project; the sheet stays open and tells where the file lies.
    f.e.projectAssetsURL.set(fs::path("/work/Other/Assets"));
    f.bridge.takeCalls();
    f.answer(SheetFixture::success());
    EXPECT_EQ(f.sheet->error,
        "The project changed during import. The imported asset remains at /work/Game/Assets/Volumes/fire/fire.svol.");
    const Calls calls = f.bridge.takeCalls();
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(),
        [](const std::string& call) { return call.starts_with("createVolumeEffect"); }));
    EXPECT_TRUE(f.messages().empty());
    EXPECT_EQ(f.closed, 0);

    // A completion after the sheet is gone is dropped.
    f.sheet->startImport();
    // The bridge still holds the completion after the sheet is destroyed, so the completion must
    // notice this and not use the sheet.
    f.sheet.reset();
    f.bridge.volumeImports.back().completion(SheetFixture::success());
    f.scheduler.drain();
    EXPECT_TRUE(f.messages().empty());
}

} // namespace
