/*
 * Compares two views of the scene's environment: what the bridge reports through
 * getEnvironmentSettings and what the active scene stores. The plain setters mark the scene dirty
 * without adding an undo step, while loading a sky map and resetting the environment are steps
 * with labels of their own.
 */
#include "BridgeFixture.h"

#include "Scene/Scene.h"
#include "Scene/SceneSettings.h"

#include <filesystem>
#include <functional>

using namespace Solvarin;
namespace fs = std::filesystem;

namespace {

// Copies the settings on the engine queue and returns them by value, so the checks can read them
// outside it.
SceneEnvironmentSettings storedEnvironment(SolvarinEngineBridge& bridge)
{
    SceneEnvironmentSettings copy;
    bridge.performSync([&] { copy = SceneManager::getInstance().getActiveScene()->getSettings().environment; });
    return copy;
}

// The path keeps its ".." segments, which matters when the stored path is compared after an undo.
const fs::path kSky = fs::path(SOLVARIN_FIXTURES_DIR) / ".." / ".." / "samples" / "SampleProject" / "Assets"
    / "Textures" / "Sky.hdr";

} // namespace

// An out-of-range value is stored as given but reported with the limit applied: an iblIntensity of
// -1 stays -1 in the scene and reads as 0.
TEST_F(BridgeEditingTest, EnvironmentSettersStoreTheRendererLimitAndTheRawValue)
{
    const nlohmann::json before = bridge.getEnvironmentSettings();
    ASSERT_EQ(before.size(), 22u);
    // These flags cross as integers, not JSON booleans, which is why the skyboxVisible row below
    // expects 0.
    for (const char* flag : {"skyboxVisible", "dayNightCycle", "dayNightAnimate", "skyMode"})
        EXPECT_TRUE(before[flag].is_number_integer()) << flag;

    using Setter = std::function<void()>;
    // Exposure may be negative, so -2 reads back as -2. The ambient colour is limited from below
    // only: (-0.5, 0.25, 1.5) reads as (0, 0.25, 1.5).
    const struct {
        const char* key;
        Setter set;
        nlohmann::json reported;
        std::function<void(const SceneEnvironmentSettings&)> stored;
    } rows[] = {
        {"iblIntensity", [&] { bridge.setEnvironmentIBLIntensity(-1); }, 0.0,
            [](const SceneEnvironmentSettings& s) { EXPECT_EQ(s.iblIntensity, -1.0f); }},
        {"exposure", [&] { bridge.setEnvironmentExposure(-2); }, -2.0,
            [](const SceneEnvironmentSettings& s) { EXPECT_EQ(s.exposureEV, -2.0f); }},
        {"blur", [&] { bridge.setEnvironmentBlur(-3); }, 0.0,
            [](const SceneEnvironmentSettings& s) { EXPECT_EQ(s.blurLevel, -3.0f); }},
        {"sunBounceIntensity", [&] { bridge.setEnvironmentSunBounceIntensity(0.75f); }, 0.75,
            [](const SceneEnvironmentSettings& s) { EXPECT_EQ(s.sunBounceIntensity, 0.75f); }},
        {"ambientColor", [&] { bridge.setEnvironmentAmbientColorWithR(-0.5f, 0.25f, 1.5f); }, {0.0, 0.25, 1.5},
            [](const SceneEnvironmentSettings& s) { EXPECT_EQ(s.ambientColor, Math::Vector3(-0.5f, 0.25f, 1.5f)); }},
        {"tint", [&] { bridge.setEnvironmentTintWithR(0.5f, 0.5f, 0.25f); }, {0.5, 0.5, 0.25},
            [](const SceneEnvironmentSettings& s) { EXPECT_EQ(s.tint, Math::Vector3(0.5f, 0.5f, 0.25f)); }},
        {"skyboxVisible", [&] { bridge.setEnvironmentSkyboxVisible(false); }, 0,
            [](const SceneEnvironmentSettings& s) { EXPECT_FALSE(s.skyboxVisible); }},
        {"contrast", [&] { bridge.setEnvironmentContrast(1.5f); }, 1.5,
            [](const SceneEnvironmentSettings& s) { EXPECT_EQ(s.contrast, 1.5f); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        // Clears the dirty flag, so the flag found below was set by this row's setter and not by
        // an earlier one.
        bridge.performSync([] { Engine::getInstance().markEditorSceneSaved(); });
        row.set();
        EXPECT_EQ(bridge.getEnvironmentSettings()[row.key], row.reported);
        row.stored(storedEnvironment(bridge));
        EXPECT_TRUE(bridge.getEditorHistoryState()["dirty"].get<bool>());
        EXPECT_FALSE(bridge.getEditorHistoryState()["canUndo"].get<bool>());
    }
}

TEST_F(BridgeEditingTest, LoadingAndResettingTheEnvironmentMap)
{
    EXPECT_FALSE(bridge.loadEnvironmentMap(""));
    bool loaded = false;
    // The first load only probes whether a map can be loaded here; if not, the rest of the test is
    // skipped.
    quietly([&] { loaded = bridge.loadEnvironmentMap(kSky.string()); });
    if (!loaded)
        GTEST_SKIP() << "no environment map support here";
    // Hidden on purpose, so the second load has to make the skybox visible again.
    bridge.setEnvironmentSkyboxVisible(false);
    quietly([&] { loaded = bridge.loadEnvironmentMap(kSky.string()); });
    ASSERT_TRUE(loaded);
    nlohmann::json environment = bridge.getEnvironmentSettings();
    EXPECT_EQ(environment["skyMode"], 1);
    EXPECT_EQ(environment["path"], kSky.string());
    SceneEnvironmentSettings stored = storedEnvironment(bridge);
    EXPECT_EQ(stored.skyMode, 1);
    EXPECT_TRUE(stored.skyboxVisible);
    EXPECT_EQ(stored.skyboxPath, kSky.string());
    EXPECT_EQ(environment["skyboxVisible"], 1);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Set Sky");

    // Moves one more value off its default, so the reset has more than the sky to restore.
    bridge.setEnvironmentSaturation(0.5f);
    bridge.resetEnvironment();
    environment = bridge.getEnvironmentSettings();
    EXPECT_EQ(environment["path"], "Builtin Sky");
    EXPECT_EQ(environment["skyMode"], 0);
    EXPECT_EQ(environment["saturation"], SceneEnvironmentSettings {}.saturation);
    // The reset is a step, and a step's document is what the renderer shows: the scene keeps the reset
    // values.
    stored = storedEnvironment(bridge);
    EXPECT_EQ(stored.skyboxPath, "Builtin Sky");
    EXPECT_EQ(stored.saturation, SceneEnvironmentSettings {}.saturation);
    EXPECT_EQ(bridge.getEditorHistoryState()["undoLabel"], "Reset Environment");
    ASSERT_TRUE(bridge.undoEditorTransform());
    // The path that undo restores has its ".." segments resolved, so it is compared with the
    // normalised form. Path equality compares segment by segment and would not match the raw one.
    EXPECT_EQ(fs::path(storedEnvironment(bridge).skyboxPath), kSky.lexically_normal());
}
