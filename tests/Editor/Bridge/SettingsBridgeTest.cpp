/*
 * Tests how project and scene settings travel between JSON dictionaries and the engine's records.
 * The table tests call the dictionary functions directly on local records: they apply a partial
 * dictionary, then look at the record or read it back, which pins down defaults, clamps and the
 * handling of values of the wrong kind. The fixture tests send the same kind of dictionaries
 * through a running bridge and also check the project file, the undo history, stderr and the
 * inspector's replies. Those share one engine, so state set on its queue has to be set before the
 * read that depends on it.
 */
#include "BridgeFixture.h"

#include "Assets/Project.h"
#include "Assets/ProjectSettings.h"
#include "Bridge/SettingsDictionaries.h"
#include "Host/MainQueue.h"
#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <gmock/gmock.h>

#include <filesystem>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Infinity passes a plain "is it a number" test, so the clamp rows use it to show that a value
// that is not finite leaves the default in place.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The nine quality keys that project profiles and scene settings have in common. The scene's
// quality group holds one more, realtimeShadows, which makes ten.
const char* const kQualityKeys[] = {"overrideProject", "shadowQuality", "shadowResolution", "msaaSamples",
    "anisotropy", "renderScale", "lodBias", "textureQuality", "upscaler"};

// The settings come by value, so a call without them starts from fresh defaults and no row sees
// what another wrote. The result has passed through both the write and the read, so it shows what
// a caller of the bridge would get back.
nlohmann::json applyScene(const nlohmann::json& dictionary, SceneSettings settings = {})
{
    SettingsDictionaries::applySceneSettingsDictionary(dictionary, settings);
    return SettingsDictionaries::sceneSettingsDictionary(settings);
}

// The quality a fresh profile reads back with; a profile entry that leaves fields out falls back
// to these values. realtimeShadows is absent because the project dictionary does not expose it.
nlohmann::json newProfileQuality(int msaa = 1)
{
    return {{"overrideProject", false}, {"shadowQuality", 2}, {"shadowResolution", 1024}, {"msaaSamples", msaa},
        {"anisotropy", 8}, {"renderScale", 1.0}, {"lodBias", 0.0}, {"textureQuality", 2}, {"upscaler", 0}};
}

} // namespace

// Each row applies one partial dictionary and checks the record. Lists are replaced as a whole and
// their unusable elements dropped, but an empty list means something different for each key:
// assetPaths falls back to "Assets", renderProfiles stays as it was, and inputBindings is cleared.
TEST(SettingsDictionaries, ProjectWriteTable)
{
    // The first profile differs from a new one on purpose (8 samples against 1, anisotropy 16
    // against 8, no realtime shadows against on), so a row can tell whether an entry was built
    // afresh or merged into the old profile.
    ProjectSettings base;
    base.renderProfiles = {{"Ultra", {}}, {"Low", {}}};
    base.renderProfiles[0].quality.msaaSamples = 8;
    base.renderProfiles[0].quality.anisotropy = 16;
    base.renderProfiles[0].quality.realtimeShadows = false;
    base.inputBindings = {{"Jump", "Space", "", 1.0f, false}};
    base.assetPaths = {"Assets", "Extra"};

    const struct {
        const char* name;
        nlohmann::json write;
        std::function<void(const ProjectSettings&)> check;
    } rows[] = {
        {"assetPaths [] becomes Assets", {{"assetPaths", nlohmann::json::array()}},
            [](const ProjectSettings& s) { EXPECT_EQ(s.assetPaths, std::vector<std::string> {"Assets"}); }},
        {"assetPaths without text", {{"assetPaths", {1, nullptr}}},
            [](const ProjectSettings& s) { EXPECT_EQ(s.assetPaths, std::vector<std::string> {"Assets"}); }},
        {"assetPaths not an array", {{"assetPaths", "Other"}},
            [](const ProjectSettings& s) { EXPECT_EQ(s.assetPaths.size(), 2u); }},
        {"renderProfiles [] unchanged", {{"renderProfiles", nlohmann::json::array()}},
            [](const ProjectSettings& s) { EXPECT_EQ(s.renderProfiles.size(), 2u); }},
        {"renderProfiles [5] leaves none", {{"renderProfiles", {5}}},
            [](const ProjectSettings& s) { EXPECT_TRUE(s.renderProfiles.empty()); }},
        {"inputBindings [] empties", {{"inputBindings", nlohmann::json::array()}},
            [](const ProjectSettings& s) { EXPECT_TRUE(s.inputBindings.empty()); }},
        {"a profile {} is a new High", {{"renderProfiles", {nlohmann::json::object(), 3, {{"name", "Two"}}}}},
            [](const ProjectSettings& s) {
                // Three elements were written; the bare 3 is no dictionary and is dropped, so
                // "Two" moves up to index 1.
                ASSERT_EQ(s.renderProfiles.size(), 2u);
                EXPECT_EQ(s.renderProfiles[0].name, "High");
                EXPECT_EQ(s.renderProfiles[1].name, "Two");
                const QualitySettingsRecord& q = s.renderProfiles[0].quality;
                // Same values and order as newProfileQuality, without overrideProject, which is
                // checked below.
                EXPECT_EQ(std::tuple(q.shadowQuality, q.shadowResolution, q.msaaSamples, q.anisotropy,
                              q.renderScale, q.lodBias, q.textureQuality, q.upscaler),
                    std::tuple(2, 1024, 1, 8, 1.0f, 0.0f, 2, 0));
                EXPECT_TRUE(q.realtimeShadows);
                EXPECT_FALSE(q.overrideProject);
            }},
        {"quality with only msaa starts from a new profile",
            {{"renderProfiles", {{{"name", "Ultra"}, {"quality", {{"msaaSamples", 4}}}}}}},
            [](const ProjectSettings& s) {
                // The written entry has the name of an existing profile, yet anisotropy comes out
                // as 8 and not that profile's 16: entries are not matched by name with what was
                // there before.
                ASSERT_EQ(s.renderProfiles.size(), 1u);
                EXPECT_EQ(s.renderProfiles[0].quality.msaaSamples, 4);
                EXPECT_EQ(s.renderProfiles[0].quality.anisotropy, 8);
                EXPECT_TRUE(s.renderProfiles[0].quality.realtimeShadows);
            }},
        {"a binding with only action", {{"inputBindings", {"x", {{"action", "Fire"}}}}},
            [](const ProjectSettings& s) {
                // The text "x" is dropped, and the fields missing from the other element take a
                // new binding's defaults.
                ASSERT_EQ(s.inputBindings.size(), 1u);
                EXPECT_EQ(s.inputBindings[0].action, "Fire");
                EXPECT_EQ(s.inputBindings[0].key, "");
                EXPECT_EQ(s.inputBindings[0].scale, 1.0f);
                EXPECT_FALSE(s.inputBindings[0].invert);
            }},
        {"wrong kinds are ignored field by field",
            {{"productName", 5}, {"buildTarget", "Linux"}, {"runtimeFrontend", "0"}},
            [](const ProjectSettings& s) {
                // One bad field does not reject the dictionary: the number and the text "0" are
                // passed over, while buildTarget from the same write is taken.
                EXPECT_EQ(s.productName, "");
                EXPECT_EQ(s.buildTarget, "Linux");
                EXPECT_FALSE(s.runtimeFrontend);
            }},
        {"huge numbers saturate integer fields",
            {{"qualityPresets", {{{"quality", {{"shadowResolution", 1e300}, {"msaaSamples", -1e300}}}}}}},
            [](const ProjectSettings& s) {
                // Converting a double outside the range of int32_t is undefined in C++, so the
                // value has to be limited before the cast: 1e300 becomes 2147483647 and -1e300
                // becomes -2147483648.
                ASSERT_EQ(s.qualityPresets.size(), 1u);
                EXPECT_EQ(s.qualityPresets[0].quality.shadowResolution, std::numeric_limits<int32_t>::max());
                EXPECT_EQ(s.qualityPresets[0].quality.msaaSamples, std::numeric_limits<int32_t>::min());
            }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row keeps the rows independent, and leaves base untouched for the
        // read after the loop.
        ProjectSettings settings = base;
        SettingsDictionaries::applyProjectSettingsDictionary(row.write, settings);
        row.check(settings);
    }

    // The first profile has realtimeShadows set to false, yet its dictionary has nine keys and not
    // that one. The second was left at its defaults and must equal newProfileQuality.
    const nlohmann::json read = SettingsDictionaries::projectSettingsDictionary(base);
    EXPECT_EQ(read.size(), 10u);
    EXPECT_EQ(read["renderProfiles"][0]["name"], "Ultra");
    EXPECT_EQ(read["renderProfiles"][0]["quality"].size(), 9u);
    EXPECT_FALSE(read["renderProfiles"][0]["quality"].contains("realtimeShadows"));
    EXPECT_EQ(read["inputBindings"][0].size(), 5u);
    EXPECT_EQ(read["renderProfiles"][1]["quality"], newProfileQuality());
}

TEST(SettingsDictionaries, SceneGroupsKeysAndDefaults)
{
    const nlohmann::json read = SettingsDictionaries::sceneSettingsDictionary(SceneSettings {});
    // Exact key counts, so adding or removing a scene setting means updating the number of its
    // group here.
    const std::pair<const char*, size_t> groups[] = {{"environment", 24}, {"fog", 14}, {"ambientDust", 15},
        {"postProcess", 38}, {"quality", 10}, {"staticLighting", 38}};
    ASSERT_EQ(read.size(), 6u);
    for (const auto& [group, count] : groups)
        EXPECT_EQ(read[group].size(), count) << group;
    EXPECT_EQ(read["environment"]["skyboxPath"], "Builtin Sky");
    EXPECT_EQ(read["environment"]["ambientColor"], nlohmann::json({1.0, 1.0, 1.0}));
    EXPECT_EQ(read["ambientDust"]["seed"], 1337);
    // JSON equality treats 1337 and 1337.0 as equal, so the integer kind needs a check of its own.
    EXPECT_TRUE(read["ambientDust"]["seed"].is_number_integer());
    EXPECT_EQ(read["staticLighting"]["outputDirectory"], "Library/BakedLighting");
    EXPECT_EQ(read["quality"]["realtimeShadows"], true);
    EXPECT_FLOAT_EQ(read["fog"]["density"].get<float>(), 0.0045f);
    for (const char* key : kQualityKeys)
        EXPECT_TRUE(read["quality"].contains(key)) << key;
}

TEST(SettingsDictionaries, SceneClampTable)
{
    // On a const json, operator[] requires the key to exist, so a row may only name a group and
    // key that the dictionary holds.
    const auto at = [](const nlohmann::json& read, const char* group, const char* key) { return read[group][key]; };
    const auto vec = [](float x, float y, float z) { return nlohmann::json::array({x, y, z}); };
    // What happens to a bad value depends on the key. Numbers out of range are clamped: a
    // particleCount of 100000 gives 8192 and -3 gives 0. Text leaves particleCount at its default
    // of 512, but volumetricQuality parses it, so "3" gives 3 and "high" gives 0. volumeSize wants
    // exactly three finite numbers or keeps 14, 7, 14, whereas ambientColor takes the first three
    // of four and accepts "0.5" as text. contactShadows ignores the text "false" but takes the
    // number 0 as false.
    const struct {
        const char* name;
        nlohmann::json write;
        const char* group;
        const char* key;
        // The JSON kind of this value selects the comparison below, so a float setting needs a
        // float literal here: 12.0, not 12.
        nlohmann::json expected;
    } rows[] = {
        {"particleCount high", {{"ambientDust", {{"particleCount", 100000}}}}, "ambientDust", "particleCount", 8192},
        {"particleCount low", {{"ambientDust", {{"particleCount", -3}}}}, "ambientDust", "particleCount", 0},
        {"particleCount text", {{"ambientDust", {{"particleCount", "9"}}}}, "ambientDust", "particleCount", 512},
        {"probeCountY", {{"staticLighting", {{"probeCountY", 0}}}}, "staticLighting", "probeCountY", 1},
        {"probe resolution", {{"staticLighting", {{"reflectionProbeResolution", 8}}}}, "staticLighting",
            "reflectionProbeResolution", 16},
        {"blend count", {{"staticLighting", {{"reflectionProbeMaxBlendCount", 7}}}}, "staticLighting",
            "reflectionProbeMaxBlendCount", 3},
        {"spacing infinite", {{"staticLighting", {{"reflectionProbeMaxSpacing", kInf}}}}, "staticLighting",
            "reflectionProbeMaxSpacing", 12.0},
        {"volumeSize clamped", {{"ambientDust", {{"volumeSize", {20, 0, 5}}}}}, "ambientDust", "volumeSize",
            vec(20, 0.01f, 5)},
        {"volumeSize two", {{"ambientDust", {{"volumeSize", {20, 3}}}}}, "ambientDust", "volumeSize", vec(14, 7, 14)},
        {"volumeSize four", {{"ambientDust", {{"volumeSize", {1, 2, 3, 4}}}}}, "ambientDust", "volumeSize",
            vec(14, 7, 14)},
        {"volumeSize text", {{"ambientDust", {{"volumeSize", {20, "3", 5}}}}}, "ambientDust", "volumeSize",
            vec(14, 7, 14)},
        {"volumeSize infinite", {{"ambientDust", {{"volumeSize", {20, kInf, 5}}}}}, "ambientDust", "volumeSize",
            vec(14, 7, 14)},
        {"ambientColor four", {{"environment", {{"ambientColor", {0.5, 0.5, 0.5, 9}}}}}, "environment",
            "ambientColor", vec(0.5f, 0.5f, 0.5f)},
        {"ambientColor text element", {{"environment", {{"ambientColor", {"0.5", 2, 3}}}}}, "environment",
            "ambientColor", vec(0.5f, 2, 3)},
        {"ambientColor two", {{"environment", {{"ambientColor", {0.5, 0.5}}}}}, "environment", "ambientColor",
            vec(1, 1, 1)},
        {"contactShadows text", {{"postProcess", {{"contactShadows", "false"}}}}, "postProcess", "contactShadows",
            true},
        {"contactShadows number", {{"postProcess", {{"contactShadows", 0}}}}, "postProcess", "contactShadows",
            false},
        {"any reads numeric text", {{"fog", {{"volumetricQuality", "3"}}}}, "fog", "volumetricQuality", 3},
        {"any reads other text as 0", {{"fog", {{"volumetricQuality", "high"}}}}, "fog", "volumetricQuality", 0},
        {"huge integer saturates", {{"staticLighting", {{"atlasSize", 1e300}}}}, "staticLighting", "atlasSize",
            std::numeric_limits<int32_t>::max()},
        {"group not a dictionary", {{"fog", 3}}, "fog", "enabled", false},
        {"ssrQuality clamp", {{"postProcess", {{"ssrQuality", 9}}}}, "postProcess", "ssrQuality", 3},
        {"seed at least 0", {{"ambientDust", {{"seed", -5}}}}, "ambientDust", "seed", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const nlohmann::json read = applyScene(row.write);
        if (row.expected.is_array()) {
            const nlohmann::json value = at(read, row.group, row.key);
            // The size is checked before indexing. A failure here ends the whole test, so the rows
            // after it are not run.
            ASSERT_EQ(value.size(), 3u);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_FLOAT_EQ(value[i].get<float>(), row.expected[i].get<float>());
        } else if (row.expected.is_number_float()) {
            // Compared as float, since a value kept in single precision and widened again need not
            // equal the double literal.
            EXPECT_FLOAT_EQ(at(read, row.group, row.key).get<float>(), row.expected.get<float>());
        } else {
            EXPECT_EQ(at(read, row.group, row.key), row.expected);
        }
    }
}

// A skyboxPath that names a texture switches skyMode to 1, unless the same dictionary gives
// skyMode itself, which then wins. "Builtin Sky" and a path that is not text give 0.
TEST(SettingsDictionaries, SkyModeRule)
{
    const struct {
        nlohmann::json environment;
        int32_t expected;
    } rows[] = {
        {{{"skyboxPath", "Textures/sky.hdr"}}, 1},
        {{{"skyboxPath", "Textures/sky.hdr"}, {"skyMode", 0}}, 0},
        {{{"skyboxPath", "Builtin Sky"}}, 0},
        {{{"skyboxPath", ""}}, 0},
        {{{"skyboxPath", 5}}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.environment.dump());
        EXPECT_EQ(applyScene({{"environment", row.environment}})["environment"]["skyMode"], row.expected);
    }
}

TEST_F(BridgeEditingTest, ProjectSettingsAreWrittenAndSaved)
{
    nlohmann::json settings = bridge.getProjectSettings();
    ASSERT_EQ(settings.size(), 10u);
    // Taken before the write, to show that a dictionary with only productName leaves the profiles
    // alone.
    const size_t profiles = settings["renderProfiles"].size();
    bridge.setProjectSettings({{"productName", "Orbit"}});
    settings = bridge.getProjectSettings();
    EXPECT_EQ(settings["productName"], "Orbit");
    EXPECT_EQ(settings["renderProfiles"].size(), profiles);
    // No save is requested anywhere in this test: setting the project settings also writes the
    // project file, so the new name must already be on disk.
    const std::string file = readFile((folder.path() / "Game" / "Project.sproj").string());
    EXPECT_NE(file.find("Orbit"), std::string::npos) << file;
}

TEST_F(BridgeEditingTest, AFailedProjectSaveNamesTheFile)
{
    // The flag is set on the engine's queue, and the same trip brings back the path expected in
    // the message. With packaged set, the save that follows a settings write fails.
    const std::string projectFile = bridge.performSyncObject([] {
        auto project = ProjectManager::getInstance().getCurrentProject();
        project->packaged = true;
        return nlohmann::json(project->projectFilePath);
    });
    // Capturing has to start before the write, or the message would go to the real stderr and be
    // missed.
    testing::internal::CaptureStderr();
    bridge.setProjectSettings({{"productName", "Stays In Memory"}});
    // A failed save does not roll the settings back; the new name stays readable in memory.
    EXPECT_EQ(bridge.getProjectSettings()["productName"], "Stays In Memory");
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_THAT(errors, testing::HasSubstr(projectFile));
    // The project object belongs to the running engine, so the flag is cleared before the fixture
    // goes on to use it.
    bridge.performSync([] { ProjectManager::getInstance().getCurrentProject()->packaged = false; });
}

TEST_F(BridgeEditingTest, SceneSettingsRecordOneStepOnlyWhenChangedAndReadBackThroughTheRenderer)
{
    nlohmann::json read = bridge.getSceneSettings();
    ASSERT_EQ(read.size(), 6u);
    const std::string serial = history("mutationSerial");
    // Fog is already off in this scene, so the write changes nothing: the serial stays the same
    // and there is nothing to undo.
    bridge.setSceneSettings({{"fog", {{"enabled", false}}}});
    EXPECT_EQ(history("mutationSerial"), serial);
    EXPECT_EQ(history("canUndo"), "false");

    bridge.setSceneSettings({{"quality", {{"overrideProject", true}}}});
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Scene Settings");
    EXPECT_EQ(bridge.getSceneSettings()["quality"]["overrideProject"], true);

    // Hours wrap around the day instead of being clamped: 25 - 24 = 1 and -2 + 24 = 22. The
    // tolerance allows for single-precision storage.
    for (const auto& [hours, expected] : {std::pair {25.0, 1.0}, {-2.0, 22.0}}) {
        SCOPED_TRACE(hours);
        bridge.setSceneSettings({{"environment", {{"timeOfDayHours", hours}}}});
        EXPECT_NEAR(bridge.getSceneSettings()["environment"]["timeOfDayHours"].get<double>(), expected, 1e-4);
    }
    // These two are clamped at their lower limits, 0 for iblIntensity and 1 for dayLengthSeconds.
    bridge.setSceneSettings({{"environment", {{"iblIntensity", -4}, {"dayLengthSeconds", 0.2}}}});
    read = bridge.getSceneSettings();
    EXPECT_EQ(read["environment"]["iblIntensity"], 0.0);
    EXPECT_EQ(read["environment"]["dayLengthSeconds"], 1.0);

    // With no scene left, a read gives an empty object, and the write at the end has nothing to
    // apply to and only has to return.
    bridge.performSync([] { SceneManager::getInstance().destroyAllScenes(); });
    EXPECT_EQ(bridge.getSceneSettings(), nlohmann::json::object());
    bridge.setSceneSettings({{"fog", {{"enabled", true}}}});
}

TEST_F(BridgeEditingTest, InspectorSectionsWithoutAnEntity)
{
    // Waits for the engine queue's answer (the queue runs reads in call order), then delivers it.
    auto read = [&](const std::string& section) {
        nlohmann::json answer;
        // The callback holds a reference to the local answer, so it must run before this lambda
        // returns. Without the sync and the pump after it, the answer would still be null.
        bridge.readInspectorForEntity("", section, [&](nlohmann::json reply) { answer = std::move(reply); });
        bridge.performSync([] {});
        Solvarin::MainQueue::pump();
        return answer;
    };
    bridge.setProjectSettings({{"renderProfiles", {{{"name", "Low"}, {"quality", {{"renderScale", 0.85}}}}}}});
    const nlohmann::json project = read("projectSettings");
    // The reply wraps the section: the entity's id and the time taken sit at the top level, and
    // the settings themselves under info.
    EXPECT_EQ(project["entityUUID"], "");
    EXPECT_TRUE(project["readMs"].is_number());
    // The engine keeps a single-precision scale.
    EXPECT_EQ(project["info"]["renderProfiles"][0]["quality"]["renderScale"].get<double>(), 0.8500000238418579);

    // Without an audio backend the section still carries its status keys and an empty event list,
    // so a reader need not test for missing keys.
    const nlohmann::json audio = read("audioBackend")["info"];
    EXPECT_EQ(audio["available"], false);
    EXPECT_EQ(audio["events"], nlohmann::json::array());
    for (const char* key : {"initialized", "banksReady", "bankCount", "diagnostic"})
        EXPECT_TRUE(audio.contains(key)) << key;
    EXPECT_TRUE(read("sceneSettings")["info"].contains("quality"));
    // Unlike the sections above, this one puts its values at the top level, not under info.
    EXPECT_TRUE(read("viewportSettings")["speed"].is_number());
    // An unknown section is still answered, so a caller waiting for its callback is not left
    // hanging.
    EXPECT_EQ(read("Unknown").size(), 2u);
    EXPECT_TRUE(bridge.getFMODStudioEventPaths().empty());
    EXPECT_FALSE(bridge.reloadFMODStudioBanks());
}
