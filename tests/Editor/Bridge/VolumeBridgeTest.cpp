#include "BridgeFixture.h"

#include "Assets/AssetDatabase.h"
#include "Assets/Volumes/VolumeAsset.h"
#include "Bridge/BridgeProgress.h"
#include "Host/MainQueue.h"
#include "Scene/Components/Effects/VolumeEffect.h"
#include "Scene/Entity.h"
#include "Scene/Scene.h"
#include "Scene/SelectionSystem.h"
#include "Support/CapturedLog.h"
#include "Support/ScopedEnv.h"
#include "Support/VolumeEffectFiles.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

using namespace Solvarin;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

/// One entity "Smoke" with a default effect, and a cooked 12-frame, 24 fps effect in the project's assets.
class VolumeBridgeTest : public BridgeEditingTest {
protected:
    void SetUp() override
    {
        BridgeEditingTest::SetUp();
        if (IsSkipped())
            return;
        bridge.performSync([&] {
            assets = AssetDatabase::getInstance().getRootPath();
            smoke = scene()->createEntity("Smoke");
            effect = smoke->addComponent<VolumeEffect>();
            uuid = smoke->getUUIDString();
        });
        VolumeTestFiles::Effect cooked;
        cooked.frames = 12;
        cooked.resolution[0] = cooked.resolution[1] = cooked.resolution[2] = 8;
        manifest = VolumeTestFiles::write((fs::path(assets) / "Volumes/Plume").string(), "Plume.svol", cooked);
    }
    void TearDown() override
    {
        MainQueue::discardPending();
        BridgeEditingTest::TearDown();
    }

    bool dirty() { return bridge.getEditorHistoryState()["dirty"].get<bool>(); }
    void markClean()
    {
        ASSERT_TRUE(bridge.saveSceneAtPath((folder.path() / "s.sscene").string()));
        ASSERT_FALSE(dirty());
    }
    /// Reads the effect on the engine queue, after every queued write.
    template<typename Read> auto read(Read r)
    {
        decltype(r(*effect)) value {};
        bridge.performSync([&] { value = r(*effect); });
        return value;
    }
    /// Runs the main queue until `done`, at most a bounded number of turns.
    bool pumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 60000 && !done(); ++i) {
            MainQueue::pump();
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    /// A stand-in cooker: `body` runs with the cooker's arguments ($4 is the manifest to write).
    std::string fakeCooker(const std::string& body)
    {
        const fs::path path = folder.path() / "cooker";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        fs::permissions(path, fs::perms::owner_all);
        return path.string();
    }

    std::string assets;
    std::string manifest;
    Entity* smoke = nullptr;
    VolumeEffect* effect = nullptr;
    std::string uuid;
};

TEST_F(VolumeBridgeTest, AddingKeepsAnExistingEffectAndMissingTargetsAnswerNothing)
{
    bridge.setVolumeEffect(uuid, {{"densityScale", 20}});
    EXPECT_TRUE(bridge.addVolumeEffect(uuid));
    EXPECT_EQ(read([](VolumeEffect& v) { return v.densityScale; }), 20.0f);
    EXPECT_EQ(read([&](VolumeEffect& v) { return &v == smoke->getComponent<VolumeEffect>(); }), true);

    EXPECT_FALSE(bridge.addVolumeEffect(kUnknownUuid));
    EXPECT_EQ(bridge.getVolumeEffect(kUnknownUuid), json::object());
    bridge.removeVolumeEffect(uuid);
    EXPECT_EQ(bridge.getVolumeEffect(uuid), json::object());
    bridge.controlVolumeEffect(uuid, "play", 0.0f);
    bridge.setVolumeEffect(uuid, {{"densityScale", 3}});
    EXPECT_EQ(bridge.getVolumeEffect(uuid), json::object());
}

TEST_F(VolumeBridgeTest, WritesApplyTheKeysPresentAndKeepTheRanges)
{
    struct Case {
        const char* name;
        json settings;
        std::function<void(const VolumeEffect&)> check;
    };
    const std::vector<Case> cases = {
        {"ray steps below the floor", {{"raySteps", 4}}, [](const VolumeEffect& v) { EXPECT_EQ(v.raySteps, 16u); }},
        {"a ray step fraction is cut, then clamped", {{"raySteps", 300.7}},
            [](const VolumeEffect& v) { EXPECT_EQ(v.raySteps, 256u); }},
        {"ray steps just inside", {{"raySteps", 255.9}}, [](const VolumeEffect& v) { EXPECT_EQ(v.raySteps, 255u); }},
        {"negative shadow steps", {{"shadowSteps", -3}}, [](const VolumeEffect& v) { EXPECT_EQ(v.shadowSteps, 0u); }},
        {"shadow steps just past the top", {{"shadowSteps", 13}},
            [](const VolumeEffect& v) { EXPECT_EQ(v.shadowSteps, 12u); }},
        {"negative density", {{"densityScale", -1}}, [](const VolumeEffect& v) { EXPECT_EQ(v.densityScale, 0.0f); }},
        {"a two-element colour is ignored", {{"smokeColor", {0.1, 0.2}}},
            [](const VolumeEffect& v) { EXPECT_EQ(v.smokeColor, Math::Vector3(0.42f, 0.44f, 0.46f)); }},
        {"colour values above 1 clamp", {{"smokeColor", {2, 3, 0.5}}},
            [](const VolumeEffect& v) { EXPECT_EQ(v.smokeColor, Math::Vector3(1.0f, 1.0f, 0.5f)); }},
        {"a number past float range keeps the field", {{"lightIntensity", 1e300}},
            [](const VolumeEffect& v) { EXPECT_EQ(v.lightIntensity, 80.0f); }},
        {"playing alone keeps the time and finished flag", {{"playing", false}},
            [](const VolumeEffect& v) {
                EXPECT_FALSE(v.playing);
                EXPECT_EQ(v.time, 1.5f);
                EXPECT_FALSE(v.finished);
            }},
        {"enabled is applied", {{"enabled", false}}, [](const VolumeEffect& v) { EXPECT_FALSE(v.isEnabled()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bridge.performSync([&] {
            smoke->removeComponent(effect);
            effect = smoke->addComponent<VolumeEffect>();
            effect->restorePlayback(1.5f, true, false);
        });
        bridge.setVolumeEffect(uuid, c.settings);
        bridge.performSync([&] { c.check(*effect); });
    }
}

TEST_F(VolumeBridgeTest, AWrongKindStopsTheWriteButTheEffectIsStillSanitisedAndDirtied)
{
    markClean();
    CapturedLog::beginErrors();
    // "densityScale" comes before "linkedLight" in the apply order, "lightIntensity" after it.
    bridge.setVolumeEffect(uuid, {{"densityScale", -1}, {"linkedLight", 5}, {"lightIntensity", 9}, {"looping", false}});
    bridge.performSync([] {});
    const std::string errors = CapturedLog::endErrors();
    EXPECT_NE(errors.find("Volume settings: "), std::string::npos) << errors;
    EXPECT_EQ(read([](VolumeEffect& v) { return v.densityScale; }), 0.0f);
    EXPECT_FALSE(read([](VolumeEffect& v) { return v.looping; }));
    EXPECT_EQ(read([](VolumeEffect& v) { return v.lightIntensity; }), 80.0f);
    EXPECT_TRUE(dirty());

    CapturedLog::beginErrors();
    bridge.setVolumeEffect(uuid, json::array({1, 2}));
    bridge.performSync([] {});
    EXPECT_NE(CapturedLog::endErrors().find("Volume settings: "), std::string::npos);
    // Text that is not UTF-8 is never applied.
    bridge.setVolumeEffect(uuid, {{"densityScale", 4}, {"asset", "\xff\xfe"}});
    EXPECT_EQ(read([](VolumeEffect& v) { return v.densityScale; }), 0.0f);
}

TEST_F(VolumeBridgeTest, AnAbsoluteAssetInsideTheAssetsIsStoredRelativeAndReloadsOnce)
{
    bridge.setVolumeEffect(uuid, {{"asset", manifest}});
    EXPECT_EQ(read([](VolumeEffect& v) { return v.asset; }), "Volumes/Plume/Plume.svol");
    const auto first = read([](VolumeEffect& v) { return v.getAsset(); });
    ASSERT_TRUE(first);
    bridge.setVolumeEffect(uuid, {{"asset", manifest}});
    EXPECT_EQ(read([](VolumeEffect& v) { return v.getAsset(); }), first) << "the same path reloaded";

    const json d = bridge.getVolumeEffect(uuid);
    EXPECT_EQ(d.size(), 27u) << d.dump();
    EXPECT_EQ(d["asset"], "Volumes/Plume/Plume.svol");
    EXPECT_FLOAT_EQ(d["duration"].get<float>(), 0.5f);
    EXPECT_EQ(d["frameCount"], 12);
    EXPECT_TRUE(d["residentBytes"].is_number_unsigned());
    EXPECT_EQ(d["error"], "");
    EXPECT_EQ(d["raySteps"], 256);
    EXPECT_EQ(d["smokeColor"].size(), 3u);
    EXPECT_EQ(d["enabled"], true);

    // The inspector's section carries the same dictionary.
    json section;
    bridge.readInspectorForEntity(uuid, "volume", [&](json reply) { section = std::move(reply); });
    ASSERT_TRUE(pumpUntil([&] { return !section.is_null(); }));
    EXPECT_EQ(section["info"]["frameCount"], 12);
}

TEST_F(VolumeBridgeTest, AnAssetThatFailsHasNoTimingKeysAndCarriesItsLoadError)
{
    bridge.setVolumeEffect(uuid, {{"asset", "Volumes/Missing.svol"}});
    const json d = bridge.getVolumeEffect(uuid);
    for (const char* key : {"duration", "frameCount", "residentBytes"})
        EXPECT_FALSE(d.contains(key)) << key;
    EXPECT_FALSE(d["error"].get<std::string>().empty());
    EXPECT_EQ(d["error"], read([](VolumeEffect& v) { return v.getAssetError(); }));
}

TEST_F(VolumeBridgeTest, PlaybackControlsFollowTheEffectsClock)
{
    bridge.setVolumeEffect(uuid, {{"asset", manifest}});
    struct Step {
        const char* action;
        float seconds;
        bool playing;
        bool finished;
        float time;
    };
    // A pause keeps the time for "resume"; a stop finishes, so "resume" stays stopped; unknown text does nothing.
    const std::vector<Step> steps = {
        {"play", 0.0f, true, false, 0.0f},
        {"seek", 0.25f, true, false, 0.25f},
        {"pause", 0.0f, false, false, 0.25f},
        {"resume", 0.0f, true, false, 0.25f},
        {"Pause", 0.0f, true, false, 0.25f},
        {"stop", 0.0f, false, true, 0.0f},
        {"resume", 0.0f, false, true, 0.0f},
        {"seek", -2.0f, false, false, 0.0f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.action) + " " + std::to_string(s.seconds));
        bridge.controlVolumeEffect(uuid, s.action, s.seconds);
        const json d = bridge.getVolumeEffect(uuid);
        EXPECT_EQ(d["playing"], s.playing);
        EXPECT_EQ(d["finished"], s.finished);
        EXPECT_FLOAT_EQ(d["time"].get<float>(), s.time);
    }
    markClean();
    bridge.controlVolumeEffect(uuid, "reload", 0.0f);
    EXPECT_TRUE(read([](VolumeEffect& v) { return bool(v.getAsset()); }));
    EXPECT_FALSE(dirty());
}

TEST_F(VolumeBridgeTest, CreatingAtAManifestMakesTheSelectedEntityWithItsLight)
{
    const std::string created = bridge.createVolumeEffectAtPath(manifest, true);
    ASSERT_FALSE(created.empty());
    EXPECT_EQ(bridge.getSelectedEntityUUID(), created);
    EXPECT_EQ(bridge.getVolumeEffect(created)["asset"], "Volumes/Plume/Plume.svol");
    EXPECT_FALSE(bridge.getVolumeEffect(created)["linkedLight"].get<std::string>().empty());
    EXPECT_EQ(rowNamed("Plume")["uuid"], created);
    EXPECT_EQ(history("undoLabel"), "\"Create Volume Effect\"");

    const std::string bare = bridge.createVolumeEffectAtPath("", true);
    EXPECT_EQ(rowNamed("Volume Effect")["uuid"], bare);
    EXPECT_EQ(bridge.getVolumeEffect(bare)["asset"], "");
}

TEST_F(VolumeBridgeTest, ACancelledImportAnswersOnceWithTheCancelText)
{
    const fs::path started = folder.path() / "started";
    const std::string cooker = fakeCooker("trap 'exit 3' TERM\ntouch '" + started.string()
        + "'\ni=0\nwhile [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n");
    ScopedEnv variable("SOLVARIN_VOLUME_COOKER", cooker.c_str());
    std::ofstream(folder.path() / "fire.vdb") << "vdb";

    int calls = 0;
    json reply;
    int64_t completedAtReply = -1;
    std::shared_ptr<BridgeProgress> progress;
    progress = bridge.importVolumeAtPath((folder.path() / "fire.vdb").string(), {{"fps", 24}}, [&](json r) {
        ++calls;
        reply = std::move(r);
        completedAtReply = progress->completedUnitCount();
    });
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->totalUnitCount(), 1);
    EXPECT_TRUE(progress->isCancellable());
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(started); })) << "the stand-in cooker never started";
    progress->cancel();
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; })) << "no completion";
    for (int i = 0; i < 5; ++i)
        MainQueue::pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(completedAtReply, 1);
    EXPECT_EQ(reply, json({{"success", false}, {"manifest", ""}, {"error", "Volume import cancelled"}}));
    EXPECT_FALSE(fs::exists(fs::path(assets) / "Volumes/fire"));
}

TEST_F(VolumeBridgeTest, AnImportRegistersItsManifestOnlyWhileTheSameProjectIsOpen)
{
    // The stand-in cooker writes the cooked plume once the test lets it go.
    const fs::path go = folder.path() / "go";
    const fs::path plume = fs::path(manifest).parent_path();
    const std::string cooker = fakeCooker("i=0\nwhile [ ! -e '" + go.string() + "' ] && [ $i -lt 6000 ]; do sleep 0.01; i=$((i+1)); done\n"
        "cp -r '" + (plume / "frames").string() + "' \"$(dirname \"$4\")/\"\ncp '" + manifest + "' \"$4\"\n");
    ScopedEnv variable("SOLVARIN_VOLUME_COOKER", cooker.c_str());
    std::ofstream(folder.path() / "fire.vdb") << "vdb";

    struct Case {
        const char* name;
        bool switchProject;
    };
    for (const Case c : {Case {"same project", false}, Case {"another project opened", true}}) {
        SCOPED_TRACE(c.name);
        fs::remove(go);
        json reply;
        const auto progress = bridge.importVolumeAtPath(
            (folder.path() / "fire.vdb").string(), json::object(), [&](json r) { reply = std::move(r); });
        const fs::path other = folder.path() / "Other/Assets";
        if (c.switchProject) {
            fs::create_directories(other);
            bridge.performSync([&] { AssetDatabase::getInstance().setRootPath(other.string()); });
        }
        std::ofstream(go) << "go";
        ASSERT_TRUE(pumpUntil([&] { return reply.is_object(); })) << "no completion";
        ASSERT_EQ(reply["success"], true) << reply.dump();
        const std::string imported = reply["manifest"].get<std::string>();
        EXPECT_TRUE(fs::exists(imported));
        AssetRecord record;
        bool registered = false;
        bridge.performSync([&] { registered = AssetDatabase::getInstance().getRecordForPath(imported, record); });
        EXPECT_EQ(registered, !c.switchProject);
        if (registered) {
            EXPECT_EQ(record.type, "volume");
        }
        if (c.switchProject)
            bridge.performSync([&] { AssetDatabase::getInstance().setRootPath(assets); });
    }
}

} // namespace
